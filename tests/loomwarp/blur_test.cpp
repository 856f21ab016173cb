/*
 * Tests plan_blur, which turns BlurSettings into per-cell weights, and run_motion_blur and
 * auto_fit_blur, which apply that plan with MappingSettings. picture fills a map with
 * pseudo-random red and green and a blue of 3x + y. pixel_frames sets both frames to the pixel
 * indices, so one plane unit is one pixel. The tests cover the default weights and their limits,
 * one cell per step for the differential kind, worked averages, equality of the threaded fast path
 * with the plain rule, and the frame auto_fit_blur finds.
 */
#include "loomwarp/core/blur.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace loomwarp;

vlr::RgbMap picture(int w, int h) {
    vlr::RgbMap m(w, h);
    uint32_t s = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A linear congruential step from a fixed seed, so every run gets the same picture.
            s = s * 1103515245u + 12345u;
            m(x, y) = {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(3 * x + y)};
        }
    return m;
}

MappingSettings pixel_frames(const vlr::RgbMap& src) {
    // plane units are source pixels: the rectangles span the pixel indices
    MappingSettings s;
    s.width = src.width(), s.height = src.height();
    // Spanning 0..w-1 maps pixel x to plane x exactly, e.g. 0..5 for a width of 6.
    s.source = s.dest = {0, 0, static_cast<long double>(src.width() - 1), static_cast<long double>(src.height() - 1)};
    return s;
}

TEST(LoomwarpBlurWeights, InitialSettingsAndConstants) {
    vlr::TParser p;
    MappingSettings s;
    BlurPlan plan = plan_blur(s, BlurSettings{}, p);
    ASSERT_EQ(plan.weights.size(), 7u);
    // Each weight is its cell's P divided by the sum over all seven cells; they grow as k squared,
    // and 0 + 1 + 4 + 9 + 16 + 25 + 36 = 91.
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(double(plan.weights[size_t(k)]), k * k / 91.0, 1e-14) << k;
    EXPECT_EQ(plan.weights[0], 0);           // the first time sample contributes nothing
    EXPECT_EQ(plan.cells[6], "0.25");        // P(1/2), in the general format
    EXPECT_EQ(plan.cells[1], "0.00694444444444444");  // (1/12)^2 to 15 digits
    plan = plan_blur(s, BlurSettings{0, 0.5L, 7, "1"}, p);
    // A constant P over seven cells gives each cell the same share, 1/7.
    for (long double w : plan.weights) EXPECT_NEAR(double(w), 1 / 7.0, 1e-15);
    // cell counts stay within 2..the maximum; a sum of 0 is refused
    EXPECT_EQ(plan_blur(s, BlurSettings{0, 1, 1, "1"}, p).weights.size(), 2u);
    EXPECT_EQ(plan_blur(s, BlurSettings{0, 1, 1 << 30, "1"}, p).weights.size(), size_t(kMaxBlurCells));
    try {
        // "t-t" is zero everywhere, so normalising would divide by zero; plan_blur throws instead.
        plan_blur(s, BlurSettings{0, 1, 5, "t-t"}, p);
        ADD_FAILURE();
    } catch (const vlr::Error& e) {
        EXPECT_STREQ(e.what(), "The weights P(t) add up to 0.");
    }
}

TEST(LoomwarpBlurWeights, DifferentialKindTakesOneCellPerStep) {
    vlr::TParser p;
    MappingSettings s;
    s.kind = Kind::Ode;  // t0 = 0.1, t1 = 1, dt = 0.1
    const BlurPlan plan = plan_blur(s, BlurSettings{}, p);
    // (1 - 0.1) / 0.1 = 9 steps give 10 cells, one per time point.
    EXPECT_EQ(plan.shown.cells, 10);
    EXPECT_EQ(plan.shown.tm0, 0.1L);
    EXPECT_EQ(plan.shown.tm1, 1);
    EXPECT_EQ(plan.weights[0], 0);
    long double sum = 0;
    for (size_t k = 1; k < 10; ++k) {
        EXPECT_GT(plan.weights[k], 0) << k;
        sum += plan.weights[k];
    }
    EXPECT_NEAR(double(sum), 1, 1e-15);
}

TEST(LoomwarpBlur, TwoCellsAverageTwoPositions) {
    const vlr::RgbMap src = picture(6, 4);
    MappingSettings s = pixel_frames(src);
    // x + t moves the sample one pixel right by t = 1, so the two cells read pixels x and x + 1.
    s.analytic = {"x+t", "y", Conversion::Cartesian};
    vlr::TParser wp;
    // P = 1 + t at t = 0 and t = 1 gives 1 and 2, which normalise to 1/3 and 2/3.
    const BlurPlan plan = plan_blur(s, BlurSettings{0, 1, 2, "1+t"}, wp);  // weights 1/3 and 2/3
    Evaluators ev;
    vlr::RgbMap dest;
    const RunOutcome out = run_motion_blur(src, s, plan, ev, dest, {});
    EXPECT_FALSE(out.stopped);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const vlr::Rgb a = src(x, y), b = src(x + 1, y);
            // Rounds the weighted mix to nearest, which the blur's output must match exactly.
            const auto mix = [](int p, int q) { return int(std::nearbyint((long double)p / 3 + (long double)q * 2 / 3)); };
            EXPECT_EQ(int(dest(x, y).r), mix(a.r, b.r)) << x << "," << y;
            EXPECT_EQ(int(dest(x, y).b), mix(a.b, b.b)) << x << "," << y;
        }
}

TEST(LoomwarpBlur, StepsBeyondTheWeightRowCountNothing) {
    const vlr::RgbMap src = picture(9, 7);
    MappingSettings s = pixel_frames(src);
    s.kind = Kind::Ode;
    s.ode.f1 = "0", s.ode.f2 = "0";
    s.ode.t0 = 0, s.ode.t1 = 1, s.ode.dt = 0.3L;  // 4 cells (3 weights) but 4 steps
    vlr::TParser wp;
    const BlurPlan plan = plan_blur(s, BlurSettings{0, 0.5L, 7, "1"}, wp);
    ASSERT_EQ(plan.weights.size(), 4u);
    Evaluators ev;
    vlr::RgbMap dest;
    const RunOutcome out = run_motion_blur(src, s, plan, ev, dest, {});
    EXPECT_FALSE(out.errors);
    EXPECT_TRUE(dest == src);  // a still flow: three samples of the pixel itself, weights summing to 1
    // a gate after the start drops the first steps' samples: the sums lose their weights
    BlurPlan gated = plan;
    gated.gate = 0.5L;
    run_motion_blur(src, s, gated, ev, dest, {});
    EXPECT_FALSE(dest == src);
}

TEST(LoomwarpBlur, FastRowsEqualThePlainRule) {
    const vlr::RgbMap src = picture(37, 29);
    std::vector<MappingSettings> cases;
    MappingSettings s;
    s.width = 41, s.height = 45;
    s.analytic = {"x+t*sin(3*y)", "y+t*d", Conversion::Cartesian};
    cases.push_back(s);
    s.analytic = {"d*(1+t)", "a+t", Conversion::Polar};
    s.sampling.extrapolate = false;
    cases.push_back(s);
    s.kind = Kind::Ode;
    cases.push_back(s);
    s.ode.f1 = "1/trunc(y*3)";  // failing trajectories stop contributing
    cases.push_back(s);
    // The plain rule on one thread and the fast path on four must give identical pixels and the
    // same error count.
    for (size_t i = 0; i < cases.size(); ++i) {
        vlr::TParser wp;
        const BlurPlan plan = plan_blur(cases[i], BlurSettings{}, wp);
        Evaluators e1, e2;
        vlr::RgbMap plain, fast;
        RunControl many;
        many.threads = 4;
        const RunOutcome a = run_motion_blur(src, cases[i], plan, e1, plain, {}, /*plain=*/true);
        const RunOutcome b = run_motion_blur(src, cases[i], plan, e2, fast, many);
        EXPECT_TRUE(plain == fast) << i;
        EXPECT_EQ(a.errors, b.errors) << i;
        // The destination takes its size from s.width, not from the 37-pixel source.
        EXPECT_EQ(plain.width(), 41);
    }
}

TEST(LoomwarpBlur, AutoCoversEverySample) {
    MappingSettings s;
    s.analytic = {"x+t", "y", Conversion::Cartesian};
    Evaluators ev;
    vlr::TParser wp;
    const BlurPlan plan = plan_blur(s, BlurSettings{0, 0.5L, 7, "1"}, wp);
    const AutoOutcome a = auto_fit_blur(s, plan, ev, 5, 5);
    ASSERT_TRUE(a.source);
    // With t up to 0.5, x + t pushes the right edge half a unit past 1, while the other edges stay
    // at -1 and 1.
    EXPECT_EQ(*a.source, (Frame{-1, -1, 1.5L, 1}));
    s.kind = Kind::Height;  // the integral solution computes nothing
    EXPECT_FALSE(auto_fit_blur(s, plan, ev, 5, 5).source);
}

} // namespace
