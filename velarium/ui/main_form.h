#pragma once
// The editor's main window: frames the document windows and carries the menus and the control panel.
#include <QMainWindow>

class QMdiArea;

namespace vlr {

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* parent = nullptr);

    QMdiArea* mdi_area() const { return mdi_; }

private:
    QMdiArea* mdi_ = nullptr;
};

} // namespace vlr
