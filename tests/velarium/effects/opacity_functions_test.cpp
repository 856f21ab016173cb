// The opacity functions on selection maps: the simple function and its edge modes, colour
// attraction and rejection with per-channel weights, grow/shrink and the kernels, borders kept.
#include "velarium/effects/opacity_functions.h"

#include "base/error.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace vlr;

OpacityMap ramp() {
    OpacityMap m(256, 1);
    for (int x = 0; x < 256; ++x) m(x, 0) = uint8_t(x);
    return m;
}

TEST(SelectionFunction, EdgeModesOverAFullByte) {
    // f(x) = x keeps every byte, also 255, in every edge mode.
    for (EdgeMode mode : {EdgeMode::Boundary, EdgeMode::Mirror, EdgeMode::Wrap}) {
        OpacityMap m = ramp();
        apply_selection_function(m, "x", mode);
        EXPECT_EQ(m, ramp()) << int(mode);
    }
    // 2x - 0.6 (255 f = 2 s - 153) runs past both ends: each mode brings the value back its own way.
    struct Case { EdgeMode mode; int s; int want; };
    const Case cases[] = {
        {EdgeMode::Boundary, 0, 0}, {EdgeMode::Boundary, 255, 255}, {EdgeMode::Mirror, 0, 153},
        {EdgeMode::Mirror, 255, 154}, {EdgeMode::Wrap, 0, 102},     {EdgeMode::Wrap, 255, 101},
        {EdgeMode::Wrap, 200, 247},
    };
    for (const Case& k : cases) {
        OpacityMap m = ramp();
        apply_selection_function(m, "2*x-0.6", k.mode);
        EXPECT_EQ(m(k.s, 0), k.want) << int(k.mode) << " s=" << k.s;
    }
    // The default formula: sqrt((1 - x) x) peaks at 0.5 in the middle.
    OpacityMap m = ramp();
    apply_selection_function(m, "sqrt((1-x)*x)", EdgeMode::Mirror);
    EXPECT_EQ(m(0, 0), 0);
    EXPECT_EQ(m(128, 0), 127);  // 255 sqrt(0.2498...) = 127.49...
}

TEST(SelectionFunction, ErrorsLeaveTheMapAlone) {
    OpacityMap m = ramp();
    EXPECT_THROW(apply_selection_function(m, "x+", EdgeMode::Mirror), std::exception);
    EXPECT_THROW(apply_selection_function(m, "sqrt(x-2)", EdgeMode::Mirror), std::exception);
    EXPECT_EQ(m, ramp());
}

TEST(ColourSelection, HsvAndFilters) {
    long double h, s, v;
    colour_hsv255(Rgb{0, 0, 255}, h, s, v);
    EXPECT_DOUBLE_EQ(double(h), 240 * 255 / 360.0);
    EXPECT_EQ(s, 255);
    EXPECT_EQ(v, 255);
    colour_hsv255(Rgb{255, 0, 128}, h, s, v);  // magenta side: negative hue wraps by 360
    EXPECT_NEAR(double(h), (360 - 60 * 128 / 255.0) * 255 / 360, 1e-12);
    EXPECT_EQ(sample_line(make_sample(Rgb{0, 0, 255}, 25)), "[0,0,255] [170,255,255] [25]");
    EXPECT_EQ(sample_line(make_sample(Rgb{1, 2, 3}, 2.5L)), "[1,2,3] [149,170,3] [2.5]");
    EXPECT_DOUBLE_EQ(double(sample_filter(SampleFilter::Liniar, 0.25L, 0)), 0.75);
    EXPECT_DOUBLE_EQ(double(sample_filter(SampleFilter::Square, 0.5L, 0)), 0.25);
    EXPECT_DOUBLE_EQ(double(sample_filter(SampleFilter::SquareRootl, 0.75L, 0)), 0.5);
    EXPECT_DOUBLE_EQ(double(sample_filter(SampleFilter::Lanczos, 0.5L, 0)), 2 / 3.14159265358979323846);
    EXPECT_EQ(sample_filter(SampleFilter::Lanczos, 1, 0), 0);
    EXPECT_NEAR(double(sample_filter(SampleFilter::Gaussian, 1, 1.4959965L)), std::exp(-1.4959965 * 1.4959965), 1e-12);
}

TEST(ColourSelection, RadiusZeroIsRefused) {
    EXPECT_THROW(make_sample(Rgb{}, 0), Error);
    EXPECT_THROW(sample_radius_from_text("0"), Error);
    EXPECT_THROW(sample_radius_from_text("-3"), Error);
    EXPECT_EQ(sample_radius_from_text("2,5"), 2.5L);
    ColourSelection cs;
    cs.entire = true;
    cs.attraction.push_back(SampleColour{Rgb{}, 0, 0, 0, 0});
    OpacityMap sel(2, 2, 7);
    const RgbMap clean(2, 2);
    EXPECT_THROW(apply_colour_selection(sel, clean, cs), Error);
    EXPECT_EQ(sel, OpacityMap(2, 2, 7));
}

TEST(ColourSelection, EachWeightScalesItsOwnChannel) {
    ColourSelection cs;
    cs.attraction.push_back(make_sample(Rgb{100, 100, 100}, 25));
    // At the sample: 1; 25 away (or more) in one channel: 0.
    EXPECT_EQ(sample_attraction(cs, Rgb{100, 100, 100}), 1);
    EXPECT_EQ(sample_attraction(cs, Rgb{125, 100, 100}), 0);
    EXPECT_DOUBLE_EQ(double(sample_attraction(cs, Rgb{100, 110, 100})), 0.6);
    // Unchecking "R" (W1 = 0) drops only the red difference: a green difference still counts.
    cs.weights = {0, 1, 1};
    EXPECT_EQ(sample_attraction(cs, Rgb{200, 100, 100}), 1);
    EXPECT_DOUBLE_EQ(double(sample_attraction(cs, Rgb{200, 110, 100})), 0.6);
    // Weight 4 on blue doubles the blue distance.
    cs.weights = {1, 1, 4};
    EXPECT_DOUBLE_EQ(double(sample_attraction(cs, Rgb{100, 100, 105})), 0.6);
    // Rejection ignores the weights; with no samples it is 0, attraction with none is 1.
    ColourSelection r;
    r.weights = {0, 0, 0};
    EXPECT_EQ(sample_attraction(r, Rgb{1, 2, 3}), 1);
    EXPECT_EQ(sample_rejection(r, Rgb{1, 2, 3}), 0);
    r.rejection.push_back(make_sample(Rgb{0, 0, 0}, 10));
    EXPECT_DOUBLE_EQ(double(sample_rejection(r, Rgb{0, 5, 0})), 0.5);
    // Two close samples add up but stop at 1.
    r.rejection.push_back(make_sample(Rgb{0, 0, 0}, 10));
    EXPECT_EQ(sample_rejection(r, Rgb{0, 2, 0}), 1);
}

TEST(ColourSelection, RegionsFormulaAndClamping) {
    RgbMap clean(4, 3, Rgb{0, 0, 0});
    clean(1, 1) = Rgb{255, 0, 0};
    OpacityMap sel(4, 3, 0);
    sel(1, 1) = 200, sel(2, 1) = 100, sel(3, 2) = 1;
    // Empty lists and the default formula keep the selection.
    ColourSelection cs;
    OpacityMap kept = sel;
    apply_colour_selection(kept, clean, cs);
    EXPECT_EQ(kept, sel);
    // "Selected surface": the region is the bounds of the bytes above 1 (the 1 at (3, 2) is outside).
    cs.attraction.push_back(make_sample(Rgb{255, 0, 0}, 25));
    cs.formula = "x";
    OpacityMap a = sel;
    const SelectionRect r = apply_colour_selection(a, clean, cs);
    EXPECT_EQ(r.x1, 1);
    EXPECT_EQ(r.x2, 2);
    EXPECT_EQ(r.y1, 1);
    EXPECT_EQ(r.y2, 1);
    EXPECT_EQ(a(1, 1), 255);
    EXPECT_EQ(a(2, 1), 0);
    EXPECT_EQ(a(3, 2), 1);
    // "Entire surface" with x*(1-y): everything at 255 when the lists are empty; results above 1 clamp.
    ColourSelection all;
    all.entire = true;
    all.formula = "x*(1-y)";
    OpacityMap b = sel;
    apply_colour_selection(b, clean, all);
    EXPECT_EQ(b, OpacityMap(4, 3, 255));
    all.formula = "1.5-3*t";
    b = sel;
    apply_colour_selection(b, clean, all);
    EXPECT_EQ(b(0, 0), 255);  // 382.5 clamps, not wraps
    EXPECT_EQ(b(1, 1), 0);    // below 0 clamps
}

OpacityMap dot(int w, int h, int x, int y) {
    OpacityMap m(w, h, 0);
    m(x, y) = 255;
    return m;
}

TEST(GrowShrink, OneDotAndTheBorder) {
    const SelectionGrid ones{1, 1, 1, 1, 1, 1, 1, 1, 1};
    OpacityMap m = dot(7, 7, 3, 3);
    grow_shrink_selection(m, ones, 1, true);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(m(x, y), (std::abs(x - 3) <= 1 && std::abs(y - 3) <= 1) ? 255 : 0) << x << "," << y;
    grow_shrink_selection(m, ones, 1, false);
    EXPECT_EQ(m, dot(7, 7, 3, 3));  // erosion of the 3 x 3 square gives the centre back
    OpacityMap single = dot(7, 7, 3, 3);
    grow_shrink_selection(single, ones, 1, false);
    EXPECT_EQ(single, OpacityMap(7, 7, 0));
    // The grid acts mirrored: cell (column 0, row 1) reaches the right-hand neighbour.
    const SelectionGrid left_cell{0, 0, 0, 1, 0, 0, 0, 0, 0};
    OpacityMap l = dot(7, 7, 3, 3);
    grow_shrink_selection(l, left_cell, 1, true);
    EXPECT_EQ(l(2, 3), 255);
    EXPECT_EQ(l(4, 3), 0);
    // The outermost rows and columns never change; from the second iteration on they count as 0.
    OpacityMap full(5, 5, 255);
    grow_shrink_selection(full, ones, 2, false);
    EXPECT_EQ(full(0, 0), 255);
    EXPECT_EQ(full(4, 2), 255);
    EXPECT_EQ(full(1, 1), 0);    // the second pass sees the first pass's zero border
    EXPECT_EQ(full(2, 2), 255);
    OpacityMap grown = dot(5, 5, 0, 2);
    grow_shrink_selection(grown, ones, 3, true);
    EXPECT_EQ(grown(1, 2), 255);
    EXPECT_EQ(grown(0, 1), 0);  // the border keeps its 0
}

TEST(BlurSharpen, KernelsModesAndClamping) {
    auto kernel = [](const char* name) {
        for (const NamedKernel& k : selection_kernels())
            if (std::string(k.name) == name) {
                SelectionGrid g{};
                for (int i = 0; i < 9; ++i) g[i] = k.cells[i];
                return g;
            }
        ADD_FAILURE() << name;
        return SelectionGrid{};
    };
    EXPECT_EQ(selection_kernels().size(), 15u);
    OpacityMap m(5, 5, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) m(x, y) = uint8_t(x * 40 + y * 3);
    OpacityMap id = m;
    blur_sharpen_selection(id, kernel("Identity"), 3, KernelMode::Plain);
    EXPECT_EQ(id, m);
    // "Blur (hard)" once: the mean of the 8 neighbours, truncated.
    OpacityMap blur = dot(5, 5, 2, 2);
    blur_sharpen_selection(blur, kernel("Blur (hard)"), 1, KernelMode::Plain);
    EXPECT_EQ(blur(1, 1), 31);  // 2 x 255 / 16
    EXPECT_EQ(blur(2, 2), 0);
    OpacityMap grow = dot(5, 5, 2, 2);
    blur_sharpen_selection(grow, kernel("Blur (hard)"), 1, KernelMode::Grow);
    EXPECT_EQ(grow(2, 2), 255);
    EXPECT_EQ(grow(1, 2), 31);
    OpacityMap shrink = dot(5, 5, 2, 2);
    blur_sharpen_selection(shrink, kernel("Blur (hard)"), 1, KernelMode::Shrink);
    EXPECT_EQ(shrink(1, 2), 0);
    EXPECT_EQ(shrink(2, 2), 0);
    // "Sharpen" past 255 clamps instead of wrapping to the low 8 bits.
    OpacityMap sharp(5, 5, 100);
    sharp(2, 2) = 200;
    blur_sharpen_selection(sharp, kernel("Sharpen"), 1, KernelMode::Plain);
    EXPECT_EQ(sharp(2, 2), 255);  // (16 x 200 - 800) / 8 = 300
    EXPECT_EQ(sharp(0, 0), 100);  // border kept
    EXPECT_EQ(sharp(1, 1), 87);   // (1600 - 700 - 200) / 8 = 87.5, truncated
}

} // namespace
