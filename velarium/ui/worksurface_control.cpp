#include "velarium/ui/worksurface_control.h"

#include "velarium/ui/main_form.h"

namespace vlr {

WorksurfaceControl::WorksurfaceControl(TMainForm& form, QWidget* parent)
    : QGroupBox("Worksurface Control", parent), form_(form) {}

void WorksurfaceControl::rebuild() {}

void WorksurfaceControl::select_area(int press_x, int press_y, int release_x, int release_y) {
    (void)press_x, (void)press_y, (void)release_x, (void)release_y;
}

} // namespace vlr
