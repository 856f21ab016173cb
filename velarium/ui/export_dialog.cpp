#include "velarium/ui/export_dialog.h"

#include "velarium/ui/main_form.h"

namespace vlr {

ExportDialog::ExportDialog(TMainForm& form) : QDialog(&form), form_(form) { setWindowTitle("Export Rendered Surface"); }

} // namespace vlr
