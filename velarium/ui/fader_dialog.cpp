#include "velarium/ui/fader_dialog.h"

#include "velarium/ui/main_form.h"

namespace vlr {

FaderDialog::FaderDialog(TMainForm& form) : QDialog(&form), form_(form) { setWindowTitle("Fader"); }

} // namespace vlr
