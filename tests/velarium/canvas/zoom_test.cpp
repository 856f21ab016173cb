// Zoom steps, the point kept under the mouse, and fitting the surface into the window.
#include "velarium/canvas/zoom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vlr {
namespace {

TEST(Zoom, StepsInAndOutThroughTheList) {
    struct Case {
        float view_scale;
        float in, out;  // the view scales one step in and one step out
    };
    const Case cases[] = {
        {1.0f, 0.5f, 2.0f},
        {0.5f, float(1.0L / 3), 1.0f},
        {float(1.0L / 3), 0.25f, 0.5f},     // a step's own inexact float counts as that step
        {0.0625f, 0.0625f, float(1.0L / 12)},  // 16: the largest step
        {8.0f, 6.0f, 8.0f},                 // 1/8: the smallest step
        {0.7f, 0.5f, 1.0f},                 // between steps (Scale 1.43): the neighbours
        {0.025f, 0.025f, 0.0625f},          // beyond the list (Scale 40): out comes back to 16
        {20.0f, 8.0f, 20.0f},               // beyond the list the other way
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zoom::zoomed_in(c.view_scale), c.in) << c.view_scale;
        EXPECT_EQ(zoom::zoomed_out(c.view_scale), c.out) << c.view_scale;
    }
    // In and out again comes back to the same step.
    for (double m : zoom::magnification_steps()) {
        const float s = zoom::view_scale_of(m);
        if (m < 16) {
            EXPECT_EQ(zoom::zoomed_out(zoom::zoomed_in(s)), s) << m;
        }
    }
}

TEST(Zoom, ScrollKeepsThePointUnderThePointer) {
    struct Case {
        int scroll, pointer;
        float old_scale, new_scale;
        int max_scroll, expected;
    };
    const Case cases[] = {
        {0, 100, 1.0f, 0.5f, 1000, 100},     // surface x 100 moves from window 100 to 200
        {50, 100, 1.0f, 0.5f, 1000, 200},    // x 150 -> window 300, 100 from the left
        {300, 100, 0.5f, 1.0f, 1000, 100},   // zoom out: x 200 -> window 200
        {0, 40, 1.0f, 0.25f, 1000, 120},     // x 40 -> window 160
        {0, 100, 1.0f, 0.5f, 60, 60},        // held at the end of the scroll range
        {10, 5, 1.0f, 4.0f, 1000, 0},        // zoom out past the left edge: 0
        {0, 30, 1.0f, float(1.0L / 3), 1000, 60},  // x 30 -> window 90
    };
    for (const Case& c : cases)
        EXPECT_EQ(zoom::scroll_keeping_point(c.scroll, c.pointer, c.old_scale, c.new_scale, c.max_scroll), c.expected)
            << c.scroll << " " << c.pointer << " " << c.old_scale << " -> " << c.new_scale;
}

TEST(Zoom, FitShowsTheWholeSurfaceAsLargeAsItGoes) {
    struct Case {
        int width, height, view_width, view_height;
        float expected;
    };
    const Case cases[] = {
        {800, 600, 400, 600, 2.0f},     // the width decides: half size
        {800, 600, 800, 300, 2.0f},     // the height decides
        {100, 50, 400, 400, 0.25f},     // small surfaces grow: four times
        {10, 10, 1000, 1000, 0.025f},   // never beyond Scale 40
        {0, 10, 100, 100, 1.0f},        // nothing to fit
    };
    for (const Case& c : cases)
        EXPECT_EQ(zoom::fit_view_scale(c.width, c.height, c.view_width, c.view_height), c.expected) << c.width;
    // Awkward ratios: the shown surface never exceeds the area and fills it along one side.
    for (int w : {997, 1283, 333, 6000})
        for (int vw : {391, 640, 1279}) {
            const float s = zoom::fit_view_scale(w, 77, vw, 5000);
            const long double shown = std::nearbyint((long double)w / s);
            EXPECT_LE(shown, vw) << w << " in " << vw;
            EXPECT_GE(shown, vw - 1) << w << " in " << vw;
        }
}

} // namespace
} // namespace vlr
