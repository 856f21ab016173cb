#pragma once
// The "Worksurface Control" group of the control panel: the surface's size, offset, scale, name and
// identifier, fitting it to layers, and the document's stored surface views.
#include <QGroupBox>

namespace vlr {

class TMainForm;

class WorksurfaceControl : public QGroupBox {
    Q_OBJECT
public:
    WorksurfaceControl(TMainForm& form, QWidget* parent = nullptr);

    // Activation refresh: the list of stored views and the fields, from the active document.
    void rebuild();
    // The "Select Area" tool released after a drag from (press_x, press_y) to (release_x, release_y)
    // in surface coordinates.
    void select_area(int press_x, int press_y, int release_x, int release_y);

private:
    TMainForm& form_;
};

} // namespace vlr
