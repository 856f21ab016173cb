#pragma once
// Where a new document window goes in the work area: plain arithmetic, no widgets.
#include <optional>

namespace vlr {

struct PlacedWindow {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PlacedWindow&) const = default;
};

struct WindowPlacementInput {
    int area_width = 0, area_height = 0;  // the visible work area; windows lie in [0, area)
    std::optional<PlacedWindow> last;     // the window placed before, while it is open
    int step = 0;                         // the cascade offset: one title bar's height
    int wanted_width = 0, wanted_height = 0;    // the picture at the view scale plus the window's frame
    int minimum_width = 0, minimum_height = 0;  // the smallest useful window
};

// The size is the wanted size or the area, whichever is smaller (at least the minimum while the area
// holds it). The first window goes to the top-left corner; each later one one step right of and below
// the last; a window that would then reach past the area's right or bottom edge starts again at the
// top-left corner.
PlacedWindow place_new_window(const WindowPlacementInput& in);

} // namespace vlr
