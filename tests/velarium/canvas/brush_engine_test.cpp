/*
 * Tests the brush engine that paints opacity bytes into a document's selection map and updates its
 * shown image: combine rules, mask stamps clipped to the surface, stroke rasterising,
 * minimum-distance gating, random jitter, spray, airbrush and particle ticks, and the stamp brush.
 * The helpers build a Document whose selection, clean and shown maps share one size, so any pixel
 * can be compared across maps. Jitter and spray draws come from the process generator in
 * base/random, so every test that compares two calls reseeds it before each one. The fast routines
 * are checked pixel by pixel against their reference twins on the same random input.
 */
#include "velarium/canvas/brush_engine.h"

#include "base/random.h"
#include "velarium/canvas/selection.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace vlr {
namespace {

// A small deterministic source for fixtures (the process generator is left to the code under test).
struct Lcg {
    // Whole generator state; each fixture starts it from a literal so rounds repeat exactly.
    uint32_t s;
    // One linear congruential step; the low 8 bits are dropped from the result.
    uint32_t next() { return (s = s * 1103515245u + 12345u) >> 8; }
    uint8_t byte() { return uint8_t(next() >> 4); }
    // n must be positive: n = 0 would divide by zero. Every call here passes at least 1.
    int below(int n) { return int(next() % uint32_t(n)); }
};

// Selection takes the given fill, while clean and shown get two different colours, so a test can
// tell pixels the engine rewrote in shown from ones it left.
Document surface(int w, int h, uint8_t fill = 0) {
    Document doc;
    doc.surface_width = w;
    doc.surface_height = h;
    doc.selection = OpacityMap(w, h, fill);
    doc.clean = RgbMap(w, h, Rgb{10, 120, 230});
    doc.shown = RgbMap(w, h, Rgb{1, 2, 3});
    return doc;
}

OpacityMap one_pixel_mask(uint8_t v) { return OpacityMap(1, 1, v); }

// Every other BrushParams field keeps its default; the distance tests rely on the default minimum
// distance.
BrushParams brush_of(OpacityMap mask, CombineRule rule = CombineRule::Max) {
    BrushParams b;
    b.mask = std::move(mask);
    b.combine = rule;
    return b;
}

// Sizes are compared first so the pixel loop never reads past either map.
bool same(const OpacityMap& a, const OpacityMap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a(x, y) != b(x, y)) return false;
    return true;
}

bool same(const RgbMap& a, const RgbMap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!(a(x, y) == b(x, y))) return false;
    return true;
}

// Min acts as min(old, 255 - b): 200 with 100 gives 155, and 100 with 100 stays 100. Add saturates
// at 255, Subtract stops at 0.
TEST(BrushEngine, CombineRules) {
    struct Case {
        CombineRule rule;
        uint8_t old, b, result;
    };
    const Case cases[] = {
        {CombineRule::Max, 40, 200, 200},     {CombineRule::Max, 200, 40, 200},
        {CombineRule::Min, 200, 255, 0},      // "MIN" with a full mask erases
        {CombineRule::Min, 200, 100, 155},    {CombineRule::Min, 100, 100, 100},
        {CombineRule::Add, 200, 100, 255},    {CombineRule::Add, 20, 30, 50},
        {CombineRule::Subtract, 20, 30, 0},   {CombineRule::Subtract, 200, 30, 170},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(combine(c.rule, c.old, c.b), c.result) << int(c.rule) << " " << int(c.old) << " " << int(c.b);
        // the same through a stamp of a 3 x 1 mask whose centre is b
        OpacityMap sel(5, 1, c.old);
        OpacityMap mask(3, 1, 0);
        mask(1, 0) = c.b;
        stamp_mask(sel, mask, 2, 0, c.rule);
        EXPECT_EQ(sel(2, 0), c.result);
        EXPECT_EQ(sel(0, 0), c.old);
        EXPECT_EQ(sel(4, 0), c.old);
    }
}

// The mask has radius 2 and clipped rectangles are inclusive. (0, 0) covers 0..2 on both axes;
// (-2, 1) leaves only column 0, with rows -1..3 cut to 0..3. (-3, 1) lies wholly off the left edge
// and gives an empty rectangle. The INT_MIN and INT_MAX centres must clip without overflow.
TEST(BrushEngine, StampsClipAtTheSurfaceEdges) {
    // 5 x 5 mask of distinct bytes on a 6 x 4 surface.
    OpacityMap mask(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) mask(x, y) = uint8_t(10 * y + x + 1);
    struct Case {
        int cx, cy;
        SurfaceRect clipped;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 2, 2}},        {5, 3, {3, 1, 5, 3}},       {-2, 1, {0, 0, 0, 3}},
        {-3, 1, {}},                 {3, 10, {}},                {INT_MAX, INT_MAX, {}},
        {INT_MIN, 0, {}},            {INT_MAX - 1, INT_MIN + 1, {}},
    };
    for (const Case& c : cases) {
        // Both the fast and the reference stamp are checked against the same rectangle and pixels.
        for (bool reference : {false, true}) {
            OpacityMap sel(6, 4, 0);
            const SurfaceRect r = reference ? stamp_mask_reference(sel, mask, c.cx, c.cy, CombineRule::Max)
                                            : stamp_mask(sel, mask, c.cx, c.cy, CombineRule::Max);
            EXPECT_EQ(r, c.clipped) << c.cx << "," << c.cy << (reference ? " reference" : "");
            EXPECT_EQ(stamp_rect_clipped(6, 4, c.cx, c.cy, 2, 2), c.clipped);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 6; ++x) {
                    const bool in = !c.clipped.empty() && x >= c.clipped.x1 && x <= c.clipped.x2 &&
                                    y >= c.clipped.y1 && y <= c.clipped.y2;
                    // Max onto a zero selection copies the mask, so an inside pixel must equal the
                    // mask byte at its offset from the centre.
                    EXPECT_EQ(sel(x, y), in ? mask(x - c.cx + 2, y - c.cy + 2) : 0) << x << "," << y;
                }
        }
    }
    // The unclipped rectangle reaches outside (the stamp brush's bounding box grows by it).
    EXPECT_EQ(stamp_rect_unclipped(0, 0, 2, 3), (SurfaceRect{-2, -3, 2, 3}));
    // The unclipped rectangle saturates at the int limits: INT_MAX + 2 stays INT_MAX and INT_MIN -
    // 2 stays INT_MIN.
    EXPECT_EQ(stamp_rect_unclipped(INT_MAX, INT_MIN, 2, 2), (SurfaceRect{INT_MAX - 2, INT_MIN, INT_MAX, INT_MIN + 2}));
}

// Sixty random rounds: surfaces 1..40 on each side, masks up to 23 x 23, and four calls per round
// at points up to rx + 5 beyond each edge. Every rule, both views, show on and off, and forced and
// gated calls all occur.
TEST(BrushEngine, FastEqualsReference) {
    Lcg g{2024};
    const CombineRule rules[] = {CombineRule::Max, CombineRule::Min, CombineRule::Add, CombineRule::Subtract};
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + g.below(40), h = 1 + g.below(40);
        const int rx = g.below(12), ry = g.below(12);
        OpacityMap mask(2 * rx + 1, 2 * ry + 1);
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x) mask(x, y) = g.byte();
        Document a = surface(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                a.selection(x, y) = g.byte();
                a.clean(x, y) = Rgb{g.byte(), g.byte(), g.byte()};
            }
        a.selection_tint_r = g.byte(), a.selection_tint_g = g.byte(), a.selection_tint_b = g.byte();
        // Set to 0, 1 or 2 and checked again after the round: the brush call must not change it.
        a.selection_view = uint8_t(round % 3);  // the brush's own view decides, whatever the document shows
        Document b = a;
        BrushParams brush = brush_of(mask, rules[round % 4]);
        brush.applies = 1 + g.below(3);
        brush.deviation = g.below(4);
        const BrushView view = round % 3 ? BrushView::Tinted : BrushView::Grey;
        const bool show = round % 2;
        BrushPoints pa, pb;
        const uint32_t seed = g.next();
        for (int k = 0; k < 4; ++k) {
            const int x = g.below(w + 2 * rx + 10) - rx - 5, y = g.below(h + 2 * ry + 10) - ry - 5;
            const bool force = g.below(2);
            // Same seed before each twin, so their jitter draws match.
            random::seed(seed + k);
            const SurfaceRect ra = brush_call(a, brush, view, pa, x, y, force, show);
            random::seed(seed + k);
            const SurfaceRect rb = brush_call_reference(b, brush, view, pb, x, y, force, show);
            // ASSERT stops at the first divergence, so later calls don't report follow-on
            // mismatches.
            ASSERT_EQ(ra, rb) << round << "/" << k;
            ASSERT_TRUE(same(a.selection, b.selection)) << round << "/" << k;
            ASSERT_TRUE(same(a.shown, b.shown)) << round << "/" << k;
        }
        EXPECT_EQ(a.selection_view, round % 3);
    }
}

// Grey without show leaves shown alone. Grey with show expects (1, 2, 200): the byte 200 lands in
// blue while red and green keep the marker. Tinted rewrites shown even without show, only at the
// stamped pixel, each channel from selection_tint of the byte, a tint component and the clean
// colour.
TEST(BrushEngine, ShownImageFollowsTheView) {
    const Rgb clean{10, 120, 230};
    Document grey = surface(8, 8);
    BrushPoints pts;
    brush_call(grey, brush_of(one_pixel_mask(200)), BrushView::Grey, pts, 3, 3, true, false);
    EXPECT_EQ(grey.shown(3, 3), (Rgb{1, 2, 3}));  // grey brush without show: the view stays
    brush_call(grey, brush_of(one_pixel_mask(200)), BrushView::Grey, pts, 4, 4, true, true);
    EXPECT_EQ(grey.shown(4, 4), (Rgb{1, 2, 200}));
    Document tinted = surface(8, 8);
    brush_call(tinted, brush_of(one_pixel_mask(200)), BrushView::Tinted, pts, 4, 4, true, false);
    EXPECT_EQ(tinted.shown(4, 4), (Rgb{selection_tint(200, 164, clean.r), selection_tint(200, 0, clean.g),
                                       selection_tint(200, 56, clean.b)}));
    EXPECT_EQ(tinted.shown(3, 3), (Rgb{1, 2, 3}));
}

// The press is forced and stamps at (5, 5). (6, 5) is 1 away, below 1.0001, so nothing happens and
// stamp_x stays 5. (6, 6) is about 1.414 away, so it stamps and moves the stamp point. Force
// ignores the gate even at distance 0.
TEST(BrushEngine, MinimumDistanceGatesCalls) {
    Document doc = surface(12, 12);
    BrushParams brush = brush_of(one_pixel_mask(255));  // distance 1: minimum 1.0001
    BrushPoints pts;
    EXPECT_FALSE(brush_call(doc, brush, BrushView::Grey, pts, 5, 5, true, false).empty());  // the press
    EXPECT_TRUE(brush_call(doc, brush, BrushView::Grey, pts, 6, 5, false, false).empty());  // 1 < 1.0001
    EXPECT_EQ(doc.selection(6, 5), 0);
    EXPECT_EQ(pts.stamp_x, 5);
    EXPECT_EQ(brush_call(doc, brush, BrushView::Grey, pts, 6, 6, false, false), (SurfaceRect{6, 6, 6, 6}));  // 1.414
    EXPECT_EQ(pts.stamp_x, 6);
    EXPECT_EQ(brush_call(doc, brush, BrushView::Grey, pts, 6, 6, true, false), (SurfaceRect{6, 6, 6, 6}));  // forced

    // A stroke with "Distance:" 2 stamps every third pixel from the last stamp.
    Document line = surface(12, 12);
    // With Distance 2 the stroke 0 -> 10 stamps at 3, 6 and 9. Pixel 10 is only 1 past 9. The
    // returned rectangle covers just the stroke's stamps, since 0 came from the press.
    brush.min_distance = brush_min_distance(2);
    BrushPoints p2;
    brush_call(line, brush, BrushView::Grey, p2, 0, 5, true, false);
    EXPECT_EQ(brush_stroke(line, brush, BrushView::Grey, p2, 0, 5, 10, 5, false), (SurfaceRect{3, 5, 9, 5}));
    for (int x = 0; x < 12; ++x) EXPECT_EQ(line.selection(x, 5), (x % 3 == 0 && x < 10) ? 255 : 0) << x;
}

// Points come in ascending order along the major axis, whichever end comes first, and |m| = 1
// steps along y. For m = 0.5, x = 1 gives 0.5 -> 0 and x = 3 gives 1.5 -> 2 (ties to even). For m
// = 2.5, y = 2 gives 0.8 -> 1. The extreme cases must step to INT_MAX without overflow.
TEST(BrushEngine, StrokePoints) {
    using Pts = std::vector<std::pair<int, int>>;
    struct Case {
        int x0, y0, x1, y1;
        Pts points;
    };
    const Case cases[] = {
        {2, 4, 2, 1, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
        // m = 0.5: y = Round(0.5 x), halves to even
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}}},
        {4, 2, 0, 0, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}}},
        // m = 2.5: x = Round(y / 2.5)
        {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
        // m = -1
        {0, 2, 2, 0, {{2, 0}, {1, 1}, {0, 2}}},
        {3, 3, 3, 3, {{3, 3}}},
        {INT_MAX, 0, INT_MAX, 1, {{INT_MAX, 0}, {INT_MAX, 1}}},
        {INT_MAX - 1, INT_MIN, INT_MAX, INT_MIN, {{INT_MAX - 1, INT_MIN}, {INT_MAX, INT_MIN}}},
    };
    for (const Case& c : cases) {
        Pts got;
        for_each_stroke_point(c.x0, c.y0, c.x1, c.y1, [&](int x, int y) { got.emplace_back(x, y); });
        EXPECT_EQ(got, c.points) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

// Five applies with deviation 3: equal seeds must give equal maps, and the expected map is rebuilt
// from the same draws, x first then y per apply.
TEST(BrushEngine, RandomDeviationRepeatsWithASeed) {
    BrushParams brush = brush_of(one_pixel_mask(255));
    brush.applies = 5;
    brush.deviation = 3;
    Document a = surface(20, 20), b = surface(20, 20);
    BrushPoints pa, pb;
    random::seed(77);
    brush_call(a, brush, BrushView::Grey, pa, 10, 10, true, false);
    random::seed(77);
    brush_call(b, brush, BrushView::Grey, pb, 10, 10, true, false);
    EXPECT_TRUE(same(a.selection, b.selection));
    // Each apply lands at x + RandInt(6) - 3, y + RandInt(6) - 3, x drawn first.
    Document want = surface(20, 20);
    random::seed(77);
    for (int k = 0; k < 5; ++k) {
        const int cx = 10 + int(random::next_int(6)) - 3;
        const int cy = 10 + int(random::next_int(6)) - 3;
        want.selection(cx, cy) = 255;
    }
    EXPECT_TRUE(same(a.selection, want.selection));

    // Without deviation every apply lands on the point; with "MAX" extra applies change nothing, and the
    // generator still moves two draws per apply.
    brush.deviation = 0;
    Document c = surface(20, 20);
    random::seed(1);
    EXPECT_EQ(brush_call(c, brush, BrushView::Grey, pa, 4, 4, true, false), (SurfaceRect{4, 4, 4, 4}));
    int set = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) set += c.selection(x, y) != 0;
    EXPECT_EQ(set, 1);
    random::seed(1);
    for (int k = 0; k < 10; ++k) random::next_int(0);
    const uint32_t after = random::state();
    random::seed(1);
    brush_call(c, brush, BrushView::Grey, pa, 4, 4, true, false);
    EXPECT_EQ(random::state(), after);
}

TEST(BrushEngine, SimpleSprayDrawsPerPixel) {
    OpacityMap mask(5, 5, 100);
    BrushParams brush = brush_of(mask, CombineRule::Add);
    Document forced = surface(10, 10);
    BrushPoints pts;
    random::seed(3);
    EXPECT_EQ(spray_call(forced, brush, BrushView::Grey, pts, 0, 5, 5, true, false), (SurfaceRect{3, 3, 7, 7}));
    EXPECT_EQ(forced.selection(3, 3), 100);
    EXPECT_EQ(forced.selection(7, 7), 100);

    // Unforced, each pixel of the clipped rectangle (3 x 3 at the corner) combines when its draw is below
    // the density; the draws follow the two of the jitter, row by row.
    Document doc = surface(10, 10);
    random::seed(11);
    // Two draws are skipped to match the jitter before the per-pixel draws.
    random::next_int(0), random::next_int(0);
    std::vector<double> draws;
    for (int k = 0; k < 9; ++k) draws.push_back(random::next_real());
    random::seed(11);
    // At (0, 0) the stamp clips to 0..2 x 0..2. Each pixel takes one next_real in row order and
    // adds 100 when its draw is below 0.5.
    spray_call(doc, brush, BrushView::Grey, pts, 0.5L, 0, 0, false, false);
    EXPECT_EQ(pts.stamp_x, 0);
    int combined = 0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const bool hit = draws[size_t(y * 3 + x)] < 0.5;
            combined += hit;
            EXPECT_EQ(doc.selection(x, y), hit ? 100 : 0) << x << "," << y;
        }
    // Seed 11 must hit some pixels and miss others, so both branches are exercised.
    EXPECT_GT(combined, 0);
    EXPECT_LT(combined, 9);
}

// Centre 60 and edges 10 under Add. The centre goes 60, 120, ... until 300 saturates to 255 at
// tick 5, and the corner reaches 60 at tick 6.
TEST(BrushEngine, AirbrushTicks) {
    OpacityMap mask(3, 3, 10);
    mask(1, 1) = 60;
    BrushParams brush = brush_of(mask, CombineRule::Add);
    SpraySettings spray;
    spray.mode = SprayMode::Airbrush;
    ParticleState particles;
    Document doc = surface(20, 20);
    BrushPoints pts;
    pts.stroke_x = pts.stamp_x = 5;
    pts.stroke_y = pts.stamp_y = 5;
    SprayMouse mouse{true, 5, 5, 0, 0};
    // Held still, every tick stamps in place: the centre rises by 60 a tick until 255.
    for (int tick = 1; tick <= 6; ++tick) {
        EXPECT_EQ(spray_tick(doc, brush, BrushView::Tinted, pts, spray, particles, mouse), (SurfaceRect{4, 4, 6, 6}));
        EXPECT_EQ(doc.selection(5, 5), std::min(255, 60 * tick)) << tick;
        EXPECT_EQ(doc.selection(4, 4), 10 * tick);
    }
    // The tick does nothing once the button is up.
    mouse.mouse_held = false;
    EXPECT_TRUE(spray_tick(doc, brush, BrushView::Tinted, pts, spray, particles, mouse).empty());
    EXPECT_EQ(doc.selection(4, 4), 60);
    // Moved, the tick strokes from the stroke point to the current point, gated by the minimum distance
    // 1.0001 from the last stamp at (5, 5): stamps at 7 and 9 only.
    mouse = {true, 9, 5, 4, 0};
    EXPECT_EQ(spray_tick(doc, brush, BrushView::Tinted, pts, spray, particles, mouse), (SurfaceRect{6, 4, 10, 6}));
    EXPECT_EQ(pts.stroke_x, 9);
    EXPECT_EQ(pts.stamp_x, 9);
    EXPECT_EQ(doc.selection(6, 5), 60 + 10);
    EXPECT_EQ(doc.selection(7, 5), 60);
    EXPECT_EQ(doc.selection(8, 5), 10 + 10);
    EXPECT_EQ(doc.selection(9, 5), 60);
    EXPECT_EQ(doc.selection(10, 5), 10);
}

TEST(BrushEngine, StampBrushCopiesTheMaskAndGrowsTheBox) {
    OpacityMap mask(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) mask(x, y) = uint8_t(10 * y + x + 1);
    // Over a fill of 200, Max would keep 200 since every mask byte is at most 45; the expected
    // pixels show the mask replacing them.
    BrushParams brush = brush_of(mask);  // "MAX" would keep the 200s: the stamp brush copies
    Document doc = surface(6, 4, 200);
    BrushPoints pts;
    std::vector<SurfaceRect> applied;
    bool recording_inside = true;
    // The caller clips the stamp to a layer covering columns 1.. only.
    auto prepare = [&](SurfaceRect& r) { r.x1 = std::max(r.x1, 1); };
    // Records whether history recording was on inside apply; the test expects it off there and
    // back on afterwards.
    auto apply = [&](const SurfaceRect& r) {
        applied.push_back(r);
        recording_inside = doc.history_recording;
    };
    // The return value is the unclipped rectangle {-2, -2, 2, 2}, not the applied one.
    EXPECT_EQ(stamp_brush_call(doc, brush, pts, 0, 0, true, prepare, apply), (SurfaceRect{-2, -2, 2, 2}));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], (SurfaceRect{1, 0, 2, 2}));
    EXPECT_FALSE(recording_inside);
    EXPECT_TRUE(doc.history_recording);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(doc.selection(x, y), (x >= 1 && x <= 2 && y <= 2) ? mask(x + 2, y + 2) : 200) << x << "," << y;
    // Gated by distance: nothing happens.
    EXPECT_TRUE(stamp_brush_call(doc, brush, pts, 0, 0, false, prepare, apply).empty());
    EXPECT_EQ(applied.size(), 1u);
    // Off the surface: the box still grows by the unclipped rectangle, nothing is applied.
    EXPECT_EQ(stamp_brush_call(doc, brush, pts, 20, 9, true, nullptr, apply), (SurfaceRect{6, 4, 22, 11}));
    EXPECT_EQ(applied.size(), 1u);
}

TEST(BrushEngine, AirbrushCallsAnyBrushRoutine) {
    struct Call {
        int x, y;
        bool force, show;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    const BrushFn record = [&](int x, int y, bool force, bool show) {
        calls.push_back({x, y, force, show});
        return SurfaceRect{x, y, x, y};
    };
    BrushPoints pts;
    pts.stroke_x = 2, pts.stroke_y = 2;
    // At the stroke point the tick makes one forced, shown call. The move to (4, 3) then calls
    // along the stroke (2, 2), (3, 2), (4, 3), unforced and unshown; 2.5 rounds to 2. The results
    // are joined into {2, 2, 4, 3}.
    EXPECT_EQ(airbrush_tick(pts, 2, 2, false, record), (SurfaceRect{2, 2, 2, 2}));
    EXPECT_EQ(airbrush_tick(pts, 4, 3, false, record), (SurfaceRect{2, 2, 4, 3}));
    const std::vector<Call> want = {{2, 2, true, true}, {2, 2, false, false}, {3, 2, false, false}, {4, 3, false, false}};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(pts.stroke_x, 4);
    EXPECT_EQ(pts.stroke_y, 3);

    struct Pick {
        uint8_t view;
        bool stamp_mode;
        BrushMethod method;
    };
    // Views 1 and 2 pick Grey and Tinted. View 0 picks Stamp only in stamp mode, Grey otherwise.
    const Pick picks[] = {{1, true, BrushMethod::Grey},  {2, true, BrushMethod::Tinted},
                          {0, true, BrushMethod::Stamp}, {0, false, BrushMethod::Grey},
                          {2, false, BrushMethod::Tinted}};
    for (const Pick& p : picks) EXPECT_EQ(brush_method_for(p.view, p.stamp_mode), p.method) << int(p.view);
    EXPECT_EQ(spray_view_for(0), BrushView::Grey);
    EXPECT_EQ(spray_view_for(2), BrushView::Tinted);
}

TEST(BrushEngine, ParticleTickRedrawsOnlyItsBox) {
    SpraySettings spray;  // classical by default
    ParticleState particles;
    start_particle_press(particles, spray);
    Document doc = surface(120, 120);
    // A distinct colour per pixel makes any redraw outside the tick's box show up.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x) doc.clean(x, y) = Rgb{uint8_t(x), uint8_t(y), uint8_t(x ^ y)};
    draw_selection_view(doc);
    BrushPoints pts;
    random::seed(8);
    const SurfaceRect r =
        spray_tick(doc, brush_of(one_pixel_mask(1)), BrushView::Tinted, pts, spray, particles, {true, 60, 60, 2, 1});
    EXPECT_FALSE(r.empty());
    EXPECT_EQ(particles.particle_count, 500);
    const RgbMap partial = doc.shown;
    // A full redraw must leave shown unchanged: the tick's partial redraw already matched it.
    draw_selection_view(doc);
    EXPECT_TRUE(same(partial, doc.shown));
}

} // namespace
} // namespace vlr
