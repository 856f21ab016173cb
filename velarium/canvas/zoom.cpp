#include "velarium/canvas/zoom.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vlr::zoom {

namespace {

constexpr std::array<double, 13> kSteps = {1.0 / 8, 1.0 / 6, 1.0 / 4, 1.0 / 3, 1.0 / 2, 1, 2, 3, 4, 6, 8, 12, 16};
constexpr float kMinViewScale = 0.025f;

// The magnification of a view scale, compared with the steps with a relative margin so that a step's
// own float view scale counts as that step.
double magnification_of(float view_scale) { return 1.0 / double(view_scale); }
bool above(double a, double b) { return a > b * (1 + 1e-6); }

// Round(size / view_scale), halves to even, as the window sizes its view.
long double shown_size(int size, float view_scale) { return std::nearbyint((long double)size / view_scale); }

} // namespace

std::span<const double> magnification_steps() { return kSteps; }

float view_scale_of(double magnification) {
    return std::max(kMinViewScale, float(1.0L / (long double)magnification));
}

float zoomed_in(float view_scale) {
    if (!(view_scale > 0)) return view_scale;
    const double m = magnification_of(view_scale);
    for (double step : kSteps)
        if (above(step, m)) return view_scale_of(step);
    return view_scale;
}

float zoomed_out(float view_scale) {
    if (!(view_scale > 0)) return view_scale;
    const double m = magnification_of(view_scale);
    for (auto it = kSteps.rbegin(); it != kSteps.rend(); ++it)
        if (above(m, *it)) return view_scale_of(*it);
    return view_scale;
}

int scroll_keeping_point(int scroll, int pointer, float old_scale, float new_scale, int max_scroll) {
    if (!(old_scale > 0) || !(new_scale > 0)) return std::clamp(scroll, 0, std::max(0, max_scroll));
    // surface point u = (scroll + pointer) old_scale; new scroll = u / new_scale - pointer
    const long double u = ((long double)scroll + pointer) * old_scale;
    const long double s = std::nearbyint(u / new_scale - pointer);
    return int(std::clamp<long double>(s, 0, std::max(0, max_scroll)));
}

float fit_view_scale(int width, int height, int view_width, int view_height) {
    if (width <= 0 || height <= 0 || view_width <= 0 || view_height <= 0) return 1.0f;
    float s = float(std::max((long double)width / view_width, (long double)height / view_height));
    s = std::max(s, kMinViewScale);
    // Float rounding must not leave the shown surface a pixel wider or taller than the area.
    while (shown_size(width, s) > view_width || shown_size(height, s) > view_height)
        s = std::nextafter(s, 2 * s);
    return s;
}

} // namespace vlr::zoom
