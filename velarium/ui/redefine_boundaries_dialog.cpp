#include "velarium/ui/redefine_boundaries_dialog.h"

#include "velarium/ui/main_form.h"

namespace vlr {

RedefineBoundariesDialog::RedefineBoundariesDialog(TMainForm& form) : QDialog(&form), form_(form) {
    setWindowTitle("Redefine boundaries");
}

} // namespace vlr
