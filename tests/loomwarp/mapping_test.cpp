/*
 * Exercises run_mapping from settings to output: each test builds a seeded picture, runs a mapping
 * and checks the destination picture, the source position kept for each destination pixel, and the
 * outcome flags. The run helper puts the thread count and an optional per-row check into a
 * RunControl, so most tests need only settings. Tests that need a prefilled destination, a reused
 * Evaluators object or a thrown exception call run_mapping directly. run_rows is tested on its own
 * for the way several threads stop, and auto_fit for the source rectangle it proposes.
 */
#include "loomwarp/core/mapping.h"

#include "base/error.h"
#include "loomwarp/core/rows.h"

#include <gtest/gtest.h>

#include <atomic>

#include <cmath>
#include <vector>

namespace {

using namespace loomwarp;

// A picture with a distinct colour at every pixel.
vlr::RgbMap picture(int w, int h) {
    vlr::RgbMap m(w, h);
    // Fixed seed: every call with the same size gives the same picture, so runs made at different
    // times can be compared pixel for pixel.
    uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One linear congruential step per pixel. Red and green take the high bytes of the
            // state, and blue depends on the position, so a mapping that moves pixels changes the
            // destination.
            s = s * 1103515245u + 12345u;
            m(x, y) = {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(x * 7 + y)};
        }
    return m;
}

// Holds the three outputs of run_mapping, so a case can compare them between runs.
struct MapResult {
    vlr::RgbMap dest;
    DisplacementMap positions;
    RunOutcome outcome;
};

// threads defaults to 1. check is moved into RunControl as given, and an empty one is passed on
// unchanged.
MapResult run(const vlr::RgbMap& src, const MappingSettings& s, int threads = 1, std::function<bool(int)> check = {}) {
    MapResult r;
    Evaluators ev;
    RunControl c;
    c.threads = threads;
    c.check = std::move(check);
    // run_mapping writes dest and positions through references and returns the outcome. A fresh
    // Evaluators object is built on every call.
    r.outcome = run_mapping(src, s, ev, r.dest, r.positions, c);
    return r;
}

// Gives a destination the size of the source, so that definitions meaning "no movement" can
// reproduce it pixel for pixel. All other settings keep their defaults.
MappingSettings same_size(const vlr::RgbMap& src) {
    MappingSettings s;
    s.width = src.width();
    s.height = src.height();
    return s;
}

// Each case sets definitions that should send every destination pixel to the same source pixel.
// The destination must equal the source, with no error flag.
TEST(LoomwarpMapping, IdentityDefinitionsReproduceTheSource) {
    const vlr::RgbMap src = picture(23, 17);
    struct Case { const char* name; std::function<void(MappingSettings&)> set; };
    const Case cases[] = {
        {"analytic x, y", [](MappingSettings& s) { s.analytic = {"x", "y", Conversion::Cartesian}; }},
        {"polar d, a", [](MappingSettings& s) { s.analytic = {"d", "a", Conversion::Polar}; }},
        {"analytic, other equal rectangles", [](MappingSettings& s) {
             s.analytic = {"x", "y", Conversion::Cartesian};
             // Source and destination share one rectangle, {-3, 2, 5, -7}, with y running
             // downwards from 2 to -7. The identity holds for any rectangle as long as both are
             // equal.
             s.source = s.dest = {-3, 2, 5, -7};
         }},
        {"analytic, extrapolation off", [](MappingSettings& s) {
             s.analytic = {"x", "y", Conversion::Cartesian};
             // Identity positions fall on source pixels, so the background is never mixed in.
             s.sampling.extrapolate = false;
         }},
        {"flow of a still system", [](MappingSettings& s) {
             s.kind = Kind::Ode;
             // Zero derivatives leave every trajectory where it started.
             s.ode.f1 = "0", s.ode.f2 = "0";
         }},
        {"constant height, differential solution", [](MappingSettings& s) {
             s.kind = Kind::Height;
             // A constant height has a zero gradient, so the differential solution moves nothing.
             s.height_map = {"0", HeightSolution::Differential};
         }},
    };
    for (const Case& c : cases) {
        MappingSettings s = same_size(src);
        c.set(s);
        const MapResult r = run(src, s);
        EXPECT_TRUE(r.dest == src) << c.name;
        EXPECT_FALSE(r.outcome.errors) << c.name;
    }
}

// Default settings shift the picture by small sine and cosine terms. The recorded position of a
// corner pixel is checked against the same formula evaluated in long double.
TEST(LoomwarpMapping, DefaultFormulasMoveThePictureAndKeepPositions) {
    const vlr::RgbMap src = picture(30, 20);
    const MapResult r = run(src, same_size(src));
    EXPECT_FALSE(r.dest == src);
    // pixel (0, 0): x = y = -1; sx = -1 + sin(-4)/10, sy = -1 + cos(-4)/10 in source pixels
    const long double sx = -1 + std::sin(-4.0L) / 10, sy = -1 + std::cos(-4.0L) / 10;
    // A source coordinate s in [-1, 1] becomes pixel (s + 1) / 2 * (w - 1). Here sx is about
    // -0.924, so x is about 0.076 / 2 * 29, roughly 1.10. sy is about -1.065, which gives a y near
    // -0.62, above the picture.
    EXPECT_NEAR(r.positions(0, 0).x, double((sx + 1) / 2 * 29), 1e-12);
    EXPECT_NEAR(r.positions(0, 0).y, double((sy + 1) / 2 * 19), 1e-12);
    EXPECT_EQ(r.dest.width(), 30);
}

// Checks how an angle is chosen at the origin, where it is undefined: it takes the angle of the
// pixel mapped just before. Formula x = a with a source of width 8 units over 8 pixels gives
// position (a + 4) / 8 * 7.
TEST(LoomwarpMapping, AngleAtTheOriginIsThePreviousPixels) {
    const vlr::RgbMap src = picture(8, 8);
    MappingSettings s = same_size(src);
    s.width = s.height = 3;  // pixel (1, 1) is the origin
    s.analytic = {"a", "0", Conversion::Cartesian};
    s.source = {-4, -1, 4, 1};
    const MapResult r = run(src, s);
    // pixel (0, 1) is (-1, 0): angle pi, which the origin keeps
    EXPECT_EQ(r.positions(1, 1).x, r.positions(0, 1).x);
    // With a = pi: (3.1416 + 4) / 8 * 7, about 6.249.
    EXPECT_NEAR(r.positions(1, 1).x, double((M_PIl + 4) / 8 * 7), 1e-12);
    // the origin as the first pixel of the run sees 0
    s.dest = {0, 0, 1, 1};
    const MapResult first = run(src, s);
    EXPECT_NEAR(first.positions(0, 0).x, 3.5, 1e-15);
    // the origin opening a row that starts a band of its own (row 21) still sees the angle of the
    // last pixel of row 20, on one thread or several
    s.width = 5, s.height = 41;
    // Forty-one rows from y = -21 to 19 put y = 0 on row 21. Pixel (0, 21) is the origin, and the
    // pixel before it is (4, 20), the point (4, -1). Its angle, atan2(-1, 4) = -acos(4 / sqrt 17),
    // gives a position of about 3.286.
    s.dest = {0, -21, 4, 19};  // x = f, y = c - 21
    // On four threads the pixel before the origin can lie in a band that another thread maps. The
    // shared result must still equal the single-thread one.
    for (int threads : {1, 4}) {
        const MapResult r = run(src, s, threads);
        EXPECT_EQ(r.positions(0, 21).x, r.positions(4, 20).x) << threads;
        EXPECT_NEAR(r.positions(0, 21).x, double((-std::acos(4 / std::sqrt(17.0L)) + 4) / 8 * 7), 1e-12);
    }
}

// Height-map solutions on a 12 x 9 source with the default rectangle. A flat or tilted plane gives
// fixed positions, and the differential solution moves points along the gradient.
TEST(LoomwarpMapping, HeightMapIdentities) {
    const vlr::RgbMap src = picture(12, 9);
    MappingSettings s = same_size(src);
    s.kind = Kind::Height;
    s.height_map = {"0", HeightSolution::Integral};
    const MapResult flat = run(src, s);
    for (int c : {0, 4, 8})
        for (int f : {0, 5, 11}) {
            // Pixel f lands at (f + 1) / 12 * 11. Column 0 goes to about 0.917 and column 5 to
            // 5.5, which is a fractional shift of every pixel.
            EXPECT_NEAR(flat.positions(f, c).x, (f + 1) / 12.0 * 11, 1e-12);
            EXPECT_NEAR(flat.positions(f, c).y, (c + 1) / 9.0 * 8, 1e-12);
        }
    // the last column and row land on the last source column and row exactly
    for (int c = 0; c < 9; ++c) EXPECT_EQ(flat.positions(11, c).x, 11.0);
    for (int f = 0; f < 12; ++f) EXPECT_EQ(flat.positions(f, 8).y, 8.0);
    // Only the last pixel reads its own source pixel whole. Every other pixel blends neighbours,
    // so the picture as a whole differs.
    EXPECT_EQ(flat.dest(11, 8), src(11, 8));
    EXPECT_FALSE(flat.dest == src);
    // a tilted plane has the same slope everywhere: the same positions as a flat one
    s.height_map.formula = "x";
    const MapResult tilted = run(src, s);
    for (int c = 0; c < 9; ++c)
        for (int f = 0; f < 12; ++f) {
            EXPECT_NEAR(tilted.positions(f, c).x, flat.positions(f, c).x, 1e-9);
            EXPECT_NEAR(tilted.positions(f, c).y, flat.positions(f, c).y, 1e-9);
        }
    // by its gradient, f = x moves every point one unit to the right (half the source width here)
    s.height_map.solution = HeightSolution::Differential;
    const MapResult moved = run(src, s);
    // One unit is half of the 2-unit source width, that is 5.5 of the 11 pixel steps. Pixel (0, 3)
    // starts at x = -1, moves to 0, and so lands at (0 + 1) / 2 * 11 = 5.5. The y gradient is
    // zero, so row 3 stays at 3.
    EXPECT_NEAR(moved.positions(0, 3).x, 5.5, 1e-9);
    EXPECT_NEAR(moved.positions(0, 3).y, 3.0, 1e-12);
}

// Each setting is run on one thread and on four. The destination, the positions and the error flag
// must match exactly, and every setting must change the picture.
TEST(LoomwarpMapping, ThreadedRowsEqualSequential) {
    const vlr::RgbMap src = picture(61, 47);
    std::vector<MappingSettings> settings;
    MappingSettings s = same_size(src);
    s.width = 77, s.height = 93;
    // A flipped rectangle with an odd number of rows, 93, so that one row lies exactly on y = 0.
    s.dest = {-1.5L, 0.7L, 1.5L, -0.7L};  // passes through y = 0, so the origin rule shows
    settings.push_back(s);
    s.analytic = {"d*1.2+sin(a*3)/9", "a+d", Conversion::Polar};
    s.dest = {-1, -1, 1, 1};
    settings.push_back(s);
    // The analytic fields from the entry before are kept, and only the kind changes. The same
    // holds for the later entries.
    s.kind = Kind::Ode;
    settings.push_back(s);
    s.ode.method = Method::Euler;
    // Euler is set on this entry and kept by the two height-map entries that follow it.
    s.ode.f1 = "1/trunc(y*3)";  // trajectories fail where |y| < 1/3
    settings.push_back(s);
    s.kind = Kind::Height;
    settings.push_back(s);
    s.height_map.solution = HeightSolution::Differential;
    settings.push_back(s);
    s.kind = Kind::Analytic;
    s.analytic = {"x+1.7", "y*3", Conversion::Cartesian};
    // Points that fall outside the source get the background, because x + 1.7 and y * 3 leave the
    // rectangle.
    s.sampling.extrapolate = false;
    settings.push_back(s);
    for (size_t i = 0; i < settings.size(); ++i) {
        const MapResult one = run(src, settings[i], 1);
        const MapResult many = run(src, settings[i], 4);
        EXPECT_TRUE(one.dest == many.dest) << i;
        EXPECT_TRUE(one.positions == many.positions) << i;
        EXPECT_EQ(one.outcome.errors, many.outcome.errors) << i;
        EXPECT_FALSE(one.dest == src) << i;
    }
    // settings[3] is the entry with the failing trajectories, so its error flag must be set.
    EXPECT_TRUE(run(src, settings[3]).outcome.errors);
}

TEST(LoomwarpMapping, StopEndsTheRunAtARowCheck) {
    const vlr::RgbMap src = picture(20, 20);
    MappingSettings s = same_size(src);
    // A hundred rows give the check several chances to run, so the test can see where the run
    // stops.
    s.width = 10, s.height = 100;
    // Rows not drawn keep this colour, which the picture never produces at the checked pixels.
    vlr::RgbMap before(10, 100, vlr::Rgb{1, 2, 3});
    std::vector<int> checked;
    MapResult r;
    r.dest = before;
    Evaluators ev;
    RunControl c;
    c.threads = 1;
    // The check gets the index of the next row to draw. It is called after row 0 and then after
    // every 20 rows.
    c.check = [&](int row) {
        checked.push_back(row);
        // The first false comes at 41, so rows 0 to 40 are drawn and rows_done is 41.
        return row < 41;
    };
    r.outcome = run_mapping(src, s, ev, r.dest, r.positions, c);
    EXPECT_EQ(checked, (std::vector<int>{1, 21, 41}));
    EXPECT_TRUE(r.outcome.stopped);
    EXPECT_EQ(r.outcome.rows_done, 41);
    EXPECT_FALSE(r.dest(3, 40) == (vlr::Rgb{1, 2, 3}));
    EXPECT_EQ(r.dest(3, 41), (vlr::Rgb{1, 2, 3}));  // not drawn
    // on several threads the calling thread checks before each band it takes: the rows done are a
    // prefix that reaches at least the row where the check said stop
    std::atomic<int> rows{0};
    std::vector<char> done(100, 0);
    std::atomic<bool> odd_check{false};
    // run_rows with 100 rows and 4 threads. The per-row callback can be called from several
    // threads.
    const RowRun many = run_rows(100, 4, [&](int row) {
        // Any check at a row other than 1, 21, 41 and so on sets this flag.
        if (row % 20 != 1) odd_check = true;
        return row < 41;
    }, [&](int, int c) { ++rows, done[size_t(c)] = 1; });
    EXPECT_FALSE(odd_check);
    EXPECT_TRUE(many.stopped);  // the other threads cannot run to the end past the checks
    EXPECT_EQ(rows.load(), many.rows_done);
    EXPECT_GE(many.rows_done, 41);
    EXPECT_LT(many.rows_done, 100);
    // The rows drawn are exactly 0 to rows_done - 1, with no gap.
    for (int c = 0; c < 100; ++c) EXPECT_EQ(done[size_t(c)] != 0, c < many.rows_done) << c;
}

// Each case must throw vlr::Error before dest is touched. A second part shows that a 1-pixel-wide
// source is accepted once extrapolation is off.
TEST(LoomwarpMapping, RefusesBadRunsBeforeChangingAnything) {
    const vlr::RgbMap src = picture(10, 10);
    struct Case { const char* name; std::function<void(MappingSettings&)> set; };
    const Case cases[] = {
        {"destination 1 wide", [](MappingSettings& s) { s.width = 1; }},
        {"destination 0 high", [](MappingSettings& s) { s.height = 0; }},
        {"destination too big", [](MappingSettings& s) { s.width = s.height = 30000; }},
        {"source without width", [](MappingSettings& s) { s.source.x2 = s.source.x1; }},
        {"source without height", [](MappingSettings& s) { s.source.y2 = s.source.y1; }},
        {"source 1 pixel wide while extrapolating", [](MappingSettings& s) { s.source_width = 1; }},
        {"dt 0", [](MappingSettings& s) { s.kind = Kind::Ode, s.ode.dt = 0; }},
        {"dt below 0", [](MappingSettings& s) { s.kind = Kind::Ode, s.ode.dt = -1; }},
        {"steps without end", [](MappingSettings& s) { s.kind = Kind::Ode, s.ode.t1 = 1e12L; }},
        {"rectangle not finite", [](MappingSettings& s) { s.dest.x1 = INFINITY; }},
    };
    for (const Case& c : cases) {
        MappingSettings s = same_size(src);
        c.set(s);
        MapResult r;
        // A 3 x 3 map that differs from any 10 x 10 output, so any write at all would show.
        r.dest = vlr::RgbMap(3, 3, vlr::Rgb{4, 5, 6});
        const vlr::RgbMap kept = r.dest;
        Evaluators ev;
        // An empty RunControl is enough, because the refusal comes before any row is drawn.
        EXPECT_THROW(run_mapping(src, s, ev, r.dest, r.positions, {}), vlr::Error) << c.name;
        EXPECT_TRUE(r.dest == kept) << c.name;
    }
    // a source 1 pixel wide is fine with a background
    MappingSettings s = same_size(src);
    s.source_width = 1;
    s.sampling.extrapolate = false;
    EXPECT_NO_THROW(run(src, s));
}

// source_colour_map cuts a box of the requested size from the picture's top-left corner. A size
// larger than the picture is reduced to the picture's size.
TEST(LoomwarpMapping, SourceSizeBoxesAreClampedToThePicture) {
    const vlr::RgbMap src = picture(10, 6);
    EXPECT_EQ(source_colour_map(src, 50, 60).width(), 10);
    EXPECT_EQ(source_colour_map(src, 4, 60).width(), 4);
    // In a 4 x 3 box, pixel (3, 2) is the same pixel as in the full picture.
    EXPECT_EQ(source_colour_map(src, 4, 3)(3, 2), src(3, 2));
    MappingSettings s = same_size(src);
    s.source_width = 500, s.source_height = 500;
    s.analytic = {"x", "y", Conversion::Cartesian};
    // A 500 x 500 box is reduced to 10 x 6, so the identity still reproduces the source.
    EXPECT_TRUE(run(src, s).dest == src);
}

TEST(LoomwarpMapping, EvaluationErrorKeepsTheRowsDrawn) {
    const vlr::RgbMap src = picture(10, 10);
    MappingSettings s = same_size(src);
    // y - y is 0 at every pixel, so evaluation fails on division by zero.
    s.analytic = {"x", "1/(y-y)+y", Conversion::Cartesian};
    vlr::RgbMap dest;
    DisplacementMap pos;
    Evaluators ev;
    EXPECT_THROW(run_mapping(src, s, ev, dest, pos, {}), vlr::EEvaluationError);
    // The same Evaluators object is reused after the failed run. The expression is now incomplete,
    // and parsing fails before any evaluation.
    s.analytic.x = "x+";
    EXPECT_THROW(run_mapping(src, s, ev, dest, pos, {}), vlr::EMathParserError);
}

TEST(LoomwarpMapping, OverflowingPositionsEndTheRun) {
    const vlr::RgbMap src = picture(10, 10);
    MappingSettings s = same_size(src);
    // Multiplying by 1e38 makes the source positions too large, and the run ends with an error.
    s.analytic = {"x*1e38", "y", Conversion::Cartesian};
    Evaluators ev;
    vlr::RgbMap dest;
    DisplacementMap pos;
    try {
        run_mapping(src, s, ev, dest, pos, {});
        // Reached only if run_mapping returned normally.
        ADD_FAILURE() << "no error";
    } catch (const vlr::Error& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow");
    }
}

TEST(LoomwarpAuto, FitsTheSourceRectangle) {
    MappingSettings s;
    Evaluators ev;
    // Default formulas shift points by up to one tenth, so on a 200 x 200 grid the rectangle
    // around the mapped unit square comes out near ±1.1.
    const AutoOutcome a = auto_fit(s, ev, 200, 200);
    ASSERT_TRUE(a.source);
    EXPECT_NEAR(double(a.source->x1), -1.1, 0.01);
    EXPECT_NEAR(double(a.source->y1), -1.1, 0.01);
    EXPECT_NEAR(double(a.source->x2), 1.1, 0.01);
    EXPECT_NEAR(double(a.source->y2), 1.1, 0.01);
    // the flow of x' = 1 for one time unit moves the grid one to the right
    s.kind = Kind::Ode;
    s.ode = {};
    // Four Euler steps of 0.25 with x' = 1 move x by exactly 1, so the grid [-1, 1] becomes [0, 2]
    // and y does not change.
    s.ode.f1 = "1", s.ode.f2 = "0", s.ode.t0 = 0, s.ode.t1 = 1, s.ode.dt = 0.25L;
    const AutoOutcome flow = auto_fit(s, ev, 5, 5);
    ASSERT_TRUE(flow.source);
    EXPECT_EQ(*flow.source, (Frame{0, -1, 2, 1}));
    // height maps compute nothing; a stop leaves no rectangle
    s.kind = Kind::Height;
    EXPECT_FALSE(auto_fit(s, ev, 5, 5).source);
    s.kind = Kind::Analytic;
    // The check refuses from row 2, so the fit stops early and returns no rectangle.
    const AutoOutcome stopped = auto_fit(s, ev, 5, 5, [](int row) { return row < 2; });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.source);
}

} // namespace
