#pragma once
// "Redefine boundaries": crops or expands the selected layer on its four sides.
#include <QDialog>

namespace vlr {

class TMainForm;

class RedefineBoundariesDialog : public QDialog {
    Q_OBJECT
public:
    explicit RedefineBoundariesDialog(TMainForm& form);

private:
    TMainForm& form_;
};

} // namespace vlr
