#include "velarium/ui/window_placement.h"

#include <algorithm>

namespace vlr {

namespace {
// min(wanted, area), raised to the minimum when the area has room for it, never below 1.
int fitted(int wanted, int minimum, int area) {
    const int room = std::max(area, 1);
    return std::clamp(std::max(wanted, std::min(minimum, room)), 1, room);
}
} // namespace

PlacedWindow place_new_window(const WindowPlacementInput& in) {
    PlacedWindow w;
    w.width = fitted(in.wanted_width, in.minimum_width, in.area_width);
    w.height = fitted(in.wanted_height, in.minimum_height, in.area_height);
    if (in.last) {
        w.x = std::max(in.last->x, 0) + in.step;
        w.y = std::max(in.last->y, 0) + in.step;
        if (w.x + w.width > in.area_width || w.y + w.height > in.area_height) w.x = w.y = 0;
    }
    return w;
}

} // namespace vlr
