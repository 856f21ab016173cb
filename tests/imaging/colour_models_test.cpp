/*
 * Checks conversions between 0–255 RGB, unit-scaled RGB and HSV, where hue is a fraction of a full
 * turn and S and V run 0–1. Exact expected values pin several rules: RGB scaling never clamps,
 * ties between channels pick red first, and a zero saturation yields a fixed sentinel hue. Hues
 * whose sector index falls outside the table leave the outputs unwritten. A grey sweep confirms
 * RGB_to_HSV then HSV_to_RGB returns equal channels.
 */
#include "imaging/colour_models.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

// RGB_to_HSV reports this hue whenever saturation is zero (greys and black), and HsvToRgb feeds it
// back with S = 0 to show the hue is then ignored.
constexpr long double kUndefinedHue = 2147483647 / 360.0L;

TEST(ColourModels, RgbScalings) {
    long double r, g, b;
    // The expectations use the same reciprocal product as the code, so EXPECT_EQ can compare
    // exactly; negative input stays negative.
    RGB_to_RGB1(255, 0, -51, r, g, b);
    EXPECT_EQ(r, 255 * (1 / 255.0L));
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, -51 * (1 / 255.0L));
    RGB_to_RGB2(1, 0.5L, 2, r, g, b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 127.5L);
    EXPECT_EQ(b, 510);  // no clamping
}

TEST(ColourModels, RgbToHsv) {
    const struct {
        long double r, g, b, h, s, v;
    } cases[] = {
        {255, 0, 0, 0, 1, 1},
        {0, 255, 0, 120 / 360.0L, 1, 1},
        {0, 0, 255, 240 / 360.0L, 1, 1},
        {128, 128, 128, kUndefinedHue, 0, 128 / 255.0L},
        {0, 0, 0, kUndefinedHue, 0, 0},
        {255, 255, 0, 60 / 360.0L, 1, 1},   // tie of red and green: red first
        {255, 0, 255, 300 / 360.0L, 1, 1},  // negative hue plus a full turn
    };
    for (const auto& c : cases) {
        long double h, s, v;
        RGB_to_HSV(c.r, c.g, c.b, h, s, v);
        EXPECT_EQ(h, c.h) << double(c.r) << "," << double(c.g) << "," << double(c.b);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(v, c.v);
    }
}

TEST(ColourModels, HsvToRgb) {
    // Outputs are pre-filled with this value so the cases show which hues write nothing: 1.5, -0.5
    // and -1/6 leave all three channels as they were, while -0.1 below still writes.
    const long double untouched = -7;
    const struct {
        long double h, s, v;
        long double r, g, b;
    } cases[] = {
        {1, 1, 1, 255, 0, 0},                         // H = 1 is H = 0
        {0, 1, 1, 255, 0, 0},
        {1 / 3.0L, 1, 1, 0, 255, 0},
        {kUndefinedHue, 0, 0.5L, 127.5L, 127.5L, 127.5L},  // S = 0 ignores H
        {1.5L, 0.5L, 1, untouched, untouched, untouched},
        {-0.5L, 0.5L, 1, untouched, untouched, untouched},
        {-1 / 6.0L, 0.5L, 1, untouched, untouched, untouched},
    };
    for (const auto& c : cases) {
        long double r = untouched, g = untouched, b = untouched;
        HSV_to_RGB(c.h, c.s, c.v, r, g, b);
        EXPECT_NEAR(double(r), double(c.r), 1e-12) << double(c.h);
        EXPECT_NEAR(double(g), double(c.g), 1e-12) << double(c.h);
        EXPECT_NEAR(double(b), double(c.b), 1e-12) << double(c.h);
    }
    // H = -0.1: index 0 with f = -0.6, giving (v, t, p)
    long double r = untouched, g = untouched, b = untouched;
    HSV_to_RGB(-0.1L, 0.5L, 1, r, g, b);
    EXPECT_EQ(r, 255);
    // g is t = v(1 - s(1 - f)) = 255 × (1 - 0.5 × 1.6) = 51.
    EXPECT_NEAR(double(g), 255 * (1 - 0.5 * (1 + 0.6)), 1e-9);
    EXPECT_EQ(b, 127.5L);
}

TEST(ColourModels, GreyRoundTrip) {
    // Each grey has S = 0, so the sentinel hue is never used and all three channels come back
    // equal to v.
    for (int v = 0; v < 256; ++v) {
        long double h, s, vv, r, g, b;
        RGB_to_HSV(v, v, v, h, s, vv);
        HSV_to_RGB(h, s, vv, r, g, b);
        EXPECT_NEAR(double(r), v, 1e-12);
        EXPECT_EQ(r, g);
        EXPECT_EQ(g, b);
    }
}

} // namespace
} // namespace vlr
