#pragma once
// The "History" group of the control panel: the active document's history list and its commands.
#include <QGroupBox>

namespace vlr {

class TMainForm;

class HistoryPanel : public QGroupBox {
    Q_OBJECT
public:
    HistoryPanel(TMainForm& form, QWidget* parent = nullptr);

    // Activation refresh: the "Store n steps." caption, the "Activate" state and the list, from the
    // active document (empty without one).
    void rebuild();
    // After a command recorded or removed entries: shows the document's list lines as they stand.
    void update_list();

private:
    TMainForm& form_;
};

} // namespace vlr
