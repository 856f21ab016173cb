#pragma once
// "Export Rendered Surface": writes the clean composite as BMP, JPEG or PNG, with a JPEG preview.
#include <QDialog>

namespace vlr {

class TMainForm;

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportDialog(TMainForm& form);

private:
    TMainForm& form_;
};

} // namespace vlr
