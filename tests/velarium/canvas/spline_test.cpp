#include "velarium/canvas/spline.h"

#include "base/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vlr {
namespace {

spline_curve curve_of(std::vector<std::pair<int, int>> pts, bool closed, long double t = 0, long double b = 0,
                      long double c = 0) {
    spline_curve s = make_spline_curve("c", t, b, c, closed);
    for (auto [x, y] : pts) append_key_point(s, x, y);
    compute_all_tangents(s);
    return s;
}

TEST(SplineTest, WeightsFollowTensionBiasContinuity) {
    struct Case {
        long double t, b, c;
        long double k1, k2, k3, k4;
    };
    const Case cases[] = {
        {0, 0, 0, 0.5L, 0.5L, 0.5L, 0.5L},
        {1, 0.3L, -0.7L, 0, 0, 0, 0},
        {0, 0.5L, 0, 0.75L, 0.25L, 0.75L, 0.25L},
        {0, 0, -1, 1, 0, 0, 1},
        {0.5L, -1, 1, 0, 1, 0, 0},
    };
    for (const Case& k : cases) {
        const spline_curve s = make_spline_curve("x", k.t, k.b, k.c, false);
        EXPECT_NEAR(double(s.k1), double(k.k1), 1e-15) << double(k.t) << " " << double(k.b) << " " << double(k.c);
        EXPECT_NEAR(double(s.k2), double(k.k2), 1e-15);
        EXPECT_NEAR(double(s.k3), double(k.k3), 1e-15);
        EXPECT_NEAR(double(s.k4), double(k.k4), 1e-15);
    }
}

TEST(SplineTest, ZeroWeightsGiveCatmullRomTangents) {
    const spline_curve s = curve_of({{0, 0}, {10, 0}, {20, 10}, {40, 10}}, false);
    // outgoing at 1 = (P2 - P0) / 2; incoming at 2 (stored at 1) = (P3 - P1) / 2
    EXPECT_EQ(s.points[1].lx, 10);
    EXPECT_EQ(s.points[1].ly, 5);
    EXPECT_EQ(s.points[1].rx, 15);
    EXPECT_EQ(s.points[1].ry, 5);
    for (const spline_key_point& k : s.points) EXPECT_TRUE(k.computed);
}

TEST(SplineTest, OpenCurvesClampAndClosedCurvesWrapTheNeighbours) {
    const std::vector<std::pair<int, int>> pts{{0, 0}, {10, 0}, {10, 10}, {0, 20}};
    const spline_curve open = curve_of(pts, false);
    // First point: p clamps to 0, so outgoing = K2 (P1 - P0). Last point: q = r = 3, incoming 0.
    EXPECT_EQ(open.points[0].lx, 5);
    EXPECT_EQ(open.points[0].ly, 0);
    EXPECT_EQ(open.points[3].lx, -5);  // K1 (P3 - P2)
    EXPECT_EQ(open.points[3].ly, 5);
    EXPECT_EQ(open.points[3].rx, 0);
    EXPECT_EQ(open.points[3].ry, 0);
    // Incoming stored at 2 (at point 3): r = 4 clamps to 3: K3 (P3 - P2) + 0.
    EXPECT_EQ(open.points[2].rx, -5);
    EXPECT_EQ(open.points[2].ry, 5);

    const spline_curve closed = curve_of(pts, true);
    // Around the ends: p = -1 is the last point, so the first point's outgoing tangent is
    // (P1 - P3) / 2 (the edge mode "Wrap" would take P2 and leave a corner). Last point: q = 4 wraps to
    // 0, r = 5 to 1.
    EXPECT_EQ(closed.points[0].lx, 5);
    EXPECT_EQ(closed.points[0].ly, -10);
    EXPECT_EQ(closed.points[3].rx, 5);  // (P1 - P3) / 2 at point 0
    EXPECT_EQ(closed.points[3].ry, -10);
}

TEST(SplineTest, SegmentCountsOpenAndClosed) {
    struct Case {
        int n;
        int open, closed;
    };
    const Case cases[] = {{0, 0, 0}, {1, 0, 1}, {2, 1, 2}, {3, 2, 3}, {7, 6, 7}};
    for (const Case& c : cases) {
        std::vector<std::pair<int, int>> pts;
        for (int i = 0; i < c.n; ++i) pts.push_back({i * 10, (i % 2) * 10});
        EXPECT_EQ(spline_segment_count(curve_of(pts, false)), c.open) << c.n;
        EXPECT_EQ(spline_segment_count(curve_of(pts, true)), c.closed) << c.n;
    }
}

TEST(SplineTest, SegmentsRunFromKeyPointToKeyPoint) {
    const spline_curve s = curve_of({{0, 0}, {10, 0}, {20, 10}}, true, 0.2L, 0.1L, -0.3L);
    for (int i = 0; i < 3; ++i) {
        const SplinePoint a = spline_segment_point(s, i, 0), b = spline_segment_point(s, i, 1);
        EXPECT_EQ(a.x, s.points[size_t(i)].x);
        EXPECT_EQ(a.y, s.points[size_t(i)].y);
        EXPECT_EQ(b.x, s.points[size_t((i + 1) % 3)].x);
        EXPECT_EQ(b.y, s.points[size_t((i + 1) % 3)].y);
    }
}

TEST(SplineTest, SamplingStepsATenthOfAPixelOfChord) {
    const spline_curve s = curve_of({{0, 0}, {10, 0}}, false);
    const std::vector<SplinePoint> samples = spline_samples(s);
    // t = 0, 0.01, ... while t < 1: about 100 samples, the first at P0, none at P1.
    ASSERT_GE(samples.size(), 100u);
    ASSERT_LE(samples.size(), 101u);
    EXPECT_EQ(samples.front(), (SplinePoint{0, 0}));
    for (const SplinePoint& p : samples) {
        EXPECT_LT(p.x, 10);
        EXPECT_NEAR(double(p.y), 0, 1e-12);
    }
    // An open curve of one point has no segment; a closed curve of two draws there and back.
    EXPECT_TRUE(spline_samples(curve_of({{3, 4}}, false)).empty());
    const std::vector<SplinePoint> both = spline_samples(curve_of({{0, 0}, {10, 0}}, true));
    EXPECT_GE(both.size(), 200u);
    EXPECT_EQ(both[both.size() / 2 + 1].x > 9, true);  // the way back starts at P1
}

TEST(SplineTest, FullTensionGivesStraightSegments) {
    const spline_curve s = curve_of({{0, 0}, {30, 10}, {10, 40}, {-5, 7}}, true, 1);
    for (const spline_key_point& k : s.points) {
        EXPECT_EQ(k.lx, 0);
        EXPECT_EQ(k.ly, 0);
        EXPECT_EQ(k.rx, 0);
        EXPECT_EQ(k.ry, 0);
    }
    // Every sample of segment 0 lies on the chord from (0, 0) to (30, 10).
    for (long double t = 0; t < 1; t += 0.05L) {
        const SplinePoint p = spline_segment_point(s, 0, t);
        EXPECT_NEAR(double(p.x * 10 - p.y * 30), 0, 1e-9);
    }
}

TEST(SplineTest, ZeroLengthSegmentsAreSafe) {
    // A closed curve of one point: one segment of length 0 with zero tangents samples its point once.
    const std::vector<SplinePoint> one = spline_samples(curve_of({{7, 9}}, true));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (SplinePoint{7, 9}));
    // Two equal consecutive points whose tangents do not vanish: the segment follows its control
    // polygon (a small loop) and ends.
    const spline_curve dup = curve_of({{5, 5}, {5, 5}, {15, 5}}, false);
    EXPECT_NE(dup.points[0].rx, 0);
    size_t from_first = 0;
    bool finite = true;
    for_each_spline_sample(dup, [&](long double x, long double y) {
        finite = finite && std::isfinite(double(x)) && std::isfinite(double(y));
        ++from_first;
    });
    EXPECT_TRUE(finite);
    EXPECT_GT(from_first, 100u);  // segment 1 alone gives 100
    EXPECT_LT(from_first, 200u);
}

TEST(SplineTest, NearestKeyPointTakesTheFirstOnTies) {
    const spline_curve s = curve_of({{0, 0}, {10, 0}, {10, 10}, {0, 0}}, false);
    EXPECT_EQ(nearest_key_point(s, 5, 0), 0);   // tie between 0 and 1
    EXPECT_EQ(nearest_key_point(s, 9, 9), 2);
    EXPECT_EQ(nearest_key_point(s, -1, 1), 0);  // tie between 0 and 3
    EXPECT_EQ(nearest_key_point(spline_curve{}, 1, 1), -1);
    spline_curve far = curve_of({{-2147483647, -2147483647}, {2147483647, 2147483647}}, false);
    EXPECT_EQ(nearest_key_point(far, 2147483647, 2147483000), 1);
}

TEST(SplineTest, PenDistance) {
    const spline_curve s = curve_of({{0, 0}, {100, 0}}, false);
    EXPECT_FALSE(pen_accepts(s, 100 + 86, 87, 123));  // 122.3 from the last point
    EXPECT_TRUE(pen_accepts(s, 223, 0, 123));
    EXPECT_FALSE(pen_accepts(s, 1, 0, 123));  // near the first point only counts the last
    EXPECT_TRUE(pen_accepts(spline_curve{}, 5, 5, 123));
}

TEST(SplineTest, AppendingMakesTheNeighboursStale) {
    spline_curve s = curve_of({{0, 0}, {10, 0}, {20, 0}, {30, 0}}, true);
    append_key_point(s, 40, 10);
    const bool expected[] = {false, true, false, false, false};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(s.points[i].computed, expected[i]) << i;
    compute_stale_tangents(s);
    spline_curve fresh = curve_of({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 10}}, true);
    EXPECT_EQ(s, fresh);
}

TEST(SplineTest, DeletingKeyPoints) {
    spline_curve s = curve_of({{0, 0}, {10, 0}, {20, 10}, {30, 0}}, false);
    delete_key_point(s, 3);  // the last one
    ASSERT_EQ(s.points.size(), 3u);
    EXPECT_EQ(s, curve_of({{0, 0}, {10, 0}, {20, 10}}, false));
    delete_key_point(s, 1);
    EXPECT_EQ(s, curve_of({{0, 0}, {20, 10}}, false));
    delete_key_point(s, 5);  // no such point
    delete_key_point(s, -1);
    EXPECT_EQ(s.points.size(), 2u);
    delete_key_point(s, 0);
    delete_key_point(s, 0);
    EXPECT_TRUE(s.points.empty());
    delete_key_point(s, 0);
    EXPECT_TRUE(spline_samples(s).empty());
}

class SplineRenderTest : public ::testing::Test {
protected:
    Document doc;
    void SetUp() override {
        doc.surface_width = 40, doc.surface_height = 30;
        doc.selection = OpacityMap(40, 30);
        doc.clean = RgbMap(40, 30);
        doc.shown = RgbMap(40, 30);
    }
};

TEST_F(SplineRenderTest, AntialiasedLineMaxAndMin) {
    const spline_curve s = curve_of({{5, 10}, {25, 10}}, false);
    const SurfaceRect r = render_spline(doc, s, SplineRender::AntialiasedLine, {}, 128, false);
    EXPECT_EQ(doc.selection(15, 10), 128);
    EXPECT_EQ(doc.selection(5, 10), 128);
    EXPECT_GT(doc.selection(15, 11), 0);
    EXPECT_LT(doc.selection(15, 11), 128);
    EXPECT_EQ(doc.selection(15, 13), 0);
    EXPECT_EQ(doc.selection(27, 10), 0);
    EXPECT_EQ(r, (SurfaceRect{4, 9, 25, 11}));

    doc.selection.fill(255);
    render_spline(doc, s, SplineRender::AntialiasedLine, {}, 128, true);
    EXPECT_EQ(doc.selection(15, 10), 0);  // MIN: v (1 - exp(-2 d^2)) is 0 on the curve
    EXPECT_EQ(doc.selection(15, 13), 255);
}

TEST_F(SplineRenderTest, BrushAndSpray) {
    const spline_curve s = curve_of({{5, 5}, {30, 20}}, false);
    SplineRenderTools tools;
    tools.brush.mask = OpacityMap(3, 3);
    tools.brush.mask.fill(200);
    tools.view = BrushView::Grey;
    const SurfaceRect r = render_spline(doc, s, SplineRender::Brush, tools, 0, false);
    EXPECT_EQ(doc.selection(5, 5), 200);
    EXPECT_EQ(doc.selection(17, 12), 200);
    EXPECT_EQ(doc.selection(30, 5), 0);
    EXPECT_EQ(doc.selection(5, 20), 0);
    EXPECT_EQ(r.x1, 4);
    EXPECT_EQ(r.y1, 4);
    EXPECT_EQ(doc.shown(5, 5).b, 0);  // no show: the caller draws the view

    doc.selection.fill(0);
    random::seed(7);
    tools.spray.flow = 20;
    const SurfaceRect sprayed = render_spline(doc, s, SplineRender::Spray, tools, 0, false);
    ASSERT_FALSE(sprayed.empty());
    int touched = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) touched += doc.selection(x, y) != 0;
    EXPECT_GT(touched, 0);
}

TEST_F(SplineRenderTest, OverlayListsEachPreviewPixelOnce) {
    const spline_curve s = curve_of({{2, 2}, {12, 2}, {12, 50}}, false);
    SplineOverlay o;
    show_spline_in_overlay(o, s, 40, 30, true);
    EXPECT_EQ(o.crosses.size(), 3u);
    std::vector<std::pair<int, int>> sorted = o.samples;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    // The first segment bulges above the surface and the second leaves it below: those parts are left out.
    for (auto [x, y] : o.samples) {
        EXPECT_GE(y, 0);
        EXPECT_LT(y, 30);
    }
    EXPECT_NE(std::find(o.samples.begin(), o.samples.end(), std::pair{2, 2}), o.samples.end());
    EXPECT_GT(o.samples.size(), 30u);
}

} // namespace
} // namespace vlr
