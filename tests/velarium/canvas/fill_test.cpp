#include "velarium/canvas/fill.h"

#include <gtest/gtest.h>

#include <functional>

namespace vlr {
namespace {

// A w x h surface whose clean composite is paint(x, y) and whose selection is `sel` everywhere.
Document surface(int w, int h, const std::function<Rgb(int, int)>& paint, uint8_t sel = 0) {
    Document doc;
    doc.surface_width = w;
    doc.surface_height = h;
    doc.clean = RgbMap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) doc.clean(x, y) = paint(x, y);
    doc.shown = doc.clean;
    doc.selection = OpacityMap(w, h, sel);
    return doc;
}

Document uniform(int w, int h, Rgb c, uint8_t sel = 0) {
    return surface(w, h, [c](int, int) { return c; }, sel);
}

FillSettings boolean_settings(int value = 255, int tolerance = 25) {
    FillSettings s;
    s.adaptive = false;
    s.value = value;
    s.tolerance = tolerance;
    return s;
}

TEST(FillComponents, HueSaturationAndMaximumBytes) {
    struct Case {
        Rgb c, hsl;
    };
    const Case cases[] = {
        {{255, 0, 0}, {0, 255, 255}},      // red: hue 0
        {{0, 255, 0}, {85, 255, 255}},     // green: 120 degrees
        {{0, 0, 255}, {170, 255, 255}},    // blue: 240 degrees
        {{255, 255, 0}, {42, 255, 255}},   // 60 degrees: 42.5 goes to the even 42
        {{0, 255, 255}, {128, 255, 255}},  // 180 degrees: 127.5 goes to 128
        {{255, 0, 255}, {212, 255, 255}},  // 300 degrees: 212.5 goes to 212
        {{255, 0, 1}, {255, 255, 255}},    // 359.76 degrees rounds up to 255
        {{255, 128, 0}, {21, 255, 255}},   // 30.1 degrees
        {{200, 100, 100}, {0, 128, 200}},  // saturation 127.5 goes to 128
        {{0, 0, 0}, {170, 0, 0}},          // black: no saturation, hue 170
        {{128, 128, 128}, {170, 0, 128}},  // grey
        {{10, 20, 30}, {149, 170, 30}},    // 210 degrees = 148.75; (20 / 30) 255 = 170
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fill_components(c.c, true), c.hsl) << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
        EXPECT_EQ(fill_components(c.c, false), c.c);
    }
}

TEST(FillOverlay, EveryMethodOnOneByte) {
    const uint8_t s = 0xAC, m = 0x35;  // 172 and 53
    struct Case {
        FillOverlay method;
        uint8_t out, out_unreached;  // overlay(s, m) and overlay(s, 0)
    };
    const Case cases[] = {
        {FillOverlay::Adunare, 225, 172}, {FillOverlay::Scadere, 119, 172}, {FillOverlay::And, 0x24, 0},
        {FillOverlay::Or, 0xBD, 172},     {FillOverlay::Xor, 0x99, 172},    {FillOverlay::AndNot, 0x88, 172},
        {FillOverlay::OrNot, 0xEE, 255},  {FillOverlay::XorNot, 0x66, 0x53}, {FillOverlay::Min, 53, 0},
        {FillOverlay::Max, 172, 172},     {FillOverlay::Subst, 53, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fill_overlay(c.method, s, m), c.out) << int(c.method);
        EXPECT_EQ(fill_overlay(c.method, s, 0), c.out_unreached) << int(c.method);
        EXPECT_EQ(fill_overlay_keeps_unreached(c.method), c.out_unreached == s) << int(c.method);
    }
    EXPECT_EQ(fill_overlay(FillOverlay::Adunare, 200, 100), 255);
    EXPECT_EQ(fill_overlay(FillOverlay::Scadere, 100, 200), 0);
}

TEST(FloodFill, UniformSurfaceWithMaxSelectsEverythingAtTheValue) {
    for (bool adaptive : {false, true}) {
        Document doc = uniform(9, 7, Rgb{40, 80, 120}, 10);
        FillSettings s;
        s.adaptive = adaptive;
        s.value = 200;
        // from the far corner, so the flood has to reach row 0 and column 0
        EXPECT_EQ(flood_fill(doc, 8, 6, Rgb{40, 80, 120}, s), (SurfaceRect{0, 0, 8, 6}));
        EXPECT_EQ(doc.selection, OpacityMap(9, 7, 200)) << adaptive;
    }
}

TEST(FloodFill, SeedOutsideTheSurfaceDoesNothing) {
    Document doc = uniform(5, 4, Rgb{1, 2, 3}, 9);
    for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {5, 0}, {0, 4}}) {
        EXPECT_TRUE(flood_fill(doc, x, y, Rgb{1, 2, 3}, FillSettings{}).empty());
        EXPECT_EQ(doc.selection, OpacityMap(5, 4, 9));
    }
}

TEST(FloodFill, UnreachedPixelsUnderSubstAndOrNot) {
    // left half black, right half white: a flood from the left stops at the edge
    auto halves = [](int x, int) { return x < 3 ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; };
    Document doc = surface(6, 4, halves, 77);
    FillSettings s = boolean_settings(100);
    s.overlay = FillOverlay::Subst;
    EXPECT_EQ(flood_fill(doc, 0, 0, Rgb{0, 0, 0}, s), (SurfaceRect{0, 0, 5, 3}));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(doc.selection(x, y), x < 3 ? 100 : 0) << x << "," << y;

    doc = surface(6, 4, halves, 77);
    s.overlay = FillOverlay::OrNot;
    flood_fill(doc, 0, 0, Rgb{0, 0, 0}, s);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(doc.selection(x, y), x < 3 ? (77 | uint8_t(~100)) : 255);

    // Max touches only the marks: the rectangle is their bounding box
    doc = surface(6, 4, halves, 0);
    s.overlay = FillOverlay::Max;
    EXPECT_EQ(flood_fill(doc, 4, 2, Rgb{255, 255, 255}, s), (SurfaceRect{3, 0, 5, 3}));
}

TEST(FloodFill, DirectionGridDecidesWhatADiagonalLineStops) {
    // a one-pixel anti-diagonal x + y = 6 of black on white
    auto line = [](int x, int y) { return x + y == 6 ? Rgb{0, 0, 0} : Rgb{255, 255, 255}; };
    FillSettings s = boolean_settings();
    s.directions[0][0] = s.directions[0][2] = s.directions[2][0] = s.directions[2][2] = false;
    Document doc = surface(7, 7, line, 0);
    flood_fill(doc, 0, 0, Rgb{255, 255, 255}, s);
    EXPECT_EQ(doc.selection(1, 1), 255);
    EXPECT_EQ(doc.selection(6, 6), 0);
    EXPECT_EQ(doc.selection(3, 3), 0);  // on the line

    FillSettings all = boolean_settings();
    doc = surface(7, 7, line, 0);
    flood_fill(doc, 0, 0, Rgb{255, 255, 255}, all);
    EXPECT_EQ(doc.selection(6, 6), 255);
    EXPECT_EQ(doc.selection(3, 3), 0);

    // only "one step right": the flood runs along its row to the right edge
    FillSettings right = boolean_settings();
    for (auto& row : right.directions)
        for (bool& cell : row) cell = false;
    right.directions[1][2] = true;
    doc = uniform(6, 3, Rgb{5, 5, 5});
    EXPECT_EQ(flood_fill(doc, 2, 1, Rgb{5, 5, 5}, right), (SurfaceRect{2, 1, 5, 1}));
    EXPECT_EQ(doc.selection(1, 1), 0);
    EXPECT_EQ(doc.selection(5, 1), 255);
    EXPECT_EQ(doc.selection(2, 0), 0);
}

TEST(FloodFill, ToleranceOneTakesOnlyTheSeedColour) {
    // a checkerboard of the seed colour and colours one step away, all 8 directions
    auto board = [](int x, int y) { return (x + y) % 2 == 0 ? Rgb{50, 60, 70} : Rgb{51, 60, 70}; };
    Document doc = surface(6, 6, board, 0);
    flood_fill(doc, 0, 0, Rgb{50, 60, 70}, boolean_settings(255, 1));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(doc.selection(x, y), (x + y) % 2 == 0 ? 255 : 0);
}

TEST(FloodFill, AdaptiveMarksFallWithTheDistance) {
    // distance 25 = T / 2 gives round(0.5 x 254) + 1 = 128; the seed itself gets V
    Document doc = surface(4, 3, [](int x, int y) { return x == 0 && y == 0 ? Rgb{100, 100, 100} : Rgb{125, 100, 100}; }, 0);
    FillSettings s;
    s.tolerance = 50;
    flood_fill(doc, 0, 0, Rgb{100, 100, 100}, s);
    EXPECT_EQ(doc.selection(0, 0), 255);
    EXPECT_EQ(doc.selection(3, 2), 128);

    // Manhattan and Chess distances with weights; a zero weight ignores its channel
    struct Case {
        FillDistance distance;
        double w[3];
        Rgb pixel;
        uint8_t mark;
    };
    const Case cases[] = {
        {FillDistance::Manhattan, {1, 1, 1}, {110, 105, 100}, 179},  // d 15: round(0.7 x 254) + 1
        {FillDistance::Chess, {1, 1, 1}, {110, 105, 100}, 204},      // d 10: round(0.8 x 254) + 1
        {FillDistance::Chess, {1, 2, 1}, {110, 105, 100}, 204},      // max(10, 2 x 5)
        {FillDistance::Euclid, {0, 1, 1}, {250, 100, 100}, 255},     // red ignored: d 0
        {FillDistance::Euclid, {1, 1, 1}, {130, 140, 100}, 0},       // d 50 is not below T
    };
    for (const Case& c : cases) {
        Document d2 = surface(2, 1, [&](int x, int) { return x == 0 ? Rgb{100, 100, 100} : c.pixel; }, 0);
        FillSettings st;
        st.tolerance = 50;
        st.distance = c.distance;
        std::copy(c.w, c.w + 3, st.weights);
        flood_fill(d2, 0, 0, Rgb{100, 100, 100}, st);
        EXPECT_EQ(d2.selection(1, 0), c.mark) << int(c.distance);
    }
}

TEST(FloodFill, HslComparesHueSaturationAndMaximum) {
    // dark red and bright red differ only in the maximum; with L ignored they are one region
    Document doc = surface(4, 1, [](int x, int) { return x < 2 ? Rgb{100, 0, 0} : Rgb{250, 0, 0}; }, 0);
    FillSettings s = boolean_settings();
    s.hsl = true;
    s.weights[2] = 0;
    flood_fill(doc, 0, 0, Rgb{100, 0, 0}, s);
    EXPECT_EQ(doc.selection, OpacityMap(4, 1, 255));
    s.weights[2] = 1;
    doc.selection.fill(0);
    flood_fill(doc, 0, 0, Rgb{100, 0, 0}, s);
    EXPECT_EQ(doc.selection(1, 0), 255);
    EXPECT_EQ(doc.selection(2, 0), 0);
}

// The fast path against the plain rule on random pictures, for every distance, overlay, colour model
// and dispersion, with random direction grids, weights, tolerances and seeds.
TEST(FloodFill, FastPathEqualsThePlainRule) {
    uint32_t state = 2024;
    auto next = [&](uint32_t n) { return uint32_t((uint64_t(state = state * 134775813u + 1u) * n) >> 32); };
    int filled = 0;
    for (int model = 0; model < 2; ++model)
        for (int dist = 0; dist < 3; ++dist)
            for (int ov = 0; ov < 11; ++ov)
                for (int adaptive = 0; adaptive < 2; ++adaptive) {
                    const int w = 20 + int(next(30)), h = 10 + int(next(30));
                    // a few levels per channel, so regions connect and differences repeat
                    const int levels = 2 + int(next(6));
                    RgbMap clean(w, h);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            clean(x, y) = Rgb{uint8_t(next(levels) * 255 / levels), uint8_t(next(levels) * 255 / levels),
                                              uint8_t(next(levels) * 255 / levels)};
                    FillSettings s;
                    s.hsl = model == 1;
                    s.distance = FillDistance(dist);
                    s.overlay = FillOverlay(ov);
                    s.adaptive = adaptive == 1;
                    s.value = 1 + int(next(255));
                    s.tolerance = 1 + int(next(255));
                    for (auto& row : s.directions)
                        for (bool& cell : row) cell = next(4) != 0;
                    for (double& wt : s.weights) wt = next(3) == 0 ? 1.0 : next(401) / 200.0;
                    Document a;
                    a.surface_width = w, a.surface_height = h;
                    a.clean = clean;
                    a.selection = OpacityMap(w, h);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) a.selection(x, y) = uint8_t(next(256));
                    Document b = a;
                    const int sx = int(next(uint32_t(w))), sy = int(next(uint32_t(h)));
                    const Rgb seed = next(2) ? clean(sx, sy) : Rgb{uint8_t(next(256)), uint8_t(next(256)), uint8_t(next(256))};
                    const SurfaceRect ra = flood_fill(a, sx, sy, seed, s);
                    const SurfaceRect rb = flood_fill_reference(b, sx, sy, seed, s);
                    ASSERT_EQ(ra, rb) << model << " " << dist << " " << ov << " " << adaptive;
                    ASSERT_EQ(a.selection, b.selection) << model << " " << dist << " " << ov << " " << adaptive;
                    filled += ra.width() * ra.height() > 1;
                }
    EXPECT_GT(filled, 40);  // most cases spread beyond the seed
}

// A flood over more pixels than the queue keeps before it drops its consumed front.
TEST(FloodFill, LargeFloodEqualsThePlainRule) {
    uint32_t state = 77;
    auto next = [&] { return uint8_t((state = state * 134775813u + 1u) >> 31); };
    Document a = surface(420, 330, [&](int, int) { return next() ? Rgb{200, 10, 10} : Rgb{190, 20, 12}; }, 3);
    Document b = a;
    FillSettings s;
    s.overlay = FillOverlay::Adunare;
    const SurfaceRect ra = flood_fill(a, 210, 165, Rgb{200, 10, 10}, s);
    EXPECT_EQ(ra, flood_fill_reference(b, 210, 165, Rgb{200, 10, 10}, s));
    EXPECT_EQ(ra, (SurfaceRect{0, 0, 419, 329}));
    EXPECT_EQ(a.selection, b.selection);
}

} // namespace
} // namespace vlr
