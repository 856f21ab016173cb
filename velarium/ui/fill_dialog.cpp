#include "velarium/ui/fill_dialog.h"

#include "velarium/ui/main_form.h"

namespace vlr {

FillDialog::FillDialog(TMainForm& form) : QDialog(&form), form_(form) { setWindowTitle("Fill"); }

} // namespace vlr
