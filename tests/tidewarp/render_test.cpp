/*
 * Tests the warp model's renderer. The integer and real extrapolation rules are checked directly.
 * Bilinear sampling is checked against a literal transcription of the rule. Rendering is covered
 * in the RGB, Alfa and RGBA displays with frozen tint and backdrop. Further tests cover the plain
 * output picture, errors on non-finite positions, and open_picture's progress and cancelling. The
 * fast render_all is held against render_rect_reference on random maps. Pictures come from a
 * seeded generator, so a model and a separately built copy of its source agree pixel for pixel.
 */
#include "tidewarp/core/render.h"

#include "expr/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tidewarp {
namespace {

using E = Extrapolation;

// The same seed, size and alpha flag give the same picture, so a test can rebuild a model's
// source. Asking for alpha adds an opacity plane and a 32-bit depth.
vlr::Picture random_picture(int w, int h, bool alpha, uint32_t seed) {
    std::mt19937 rng(seed);
    vlr::Picture p;
    p.rgb = vlr::RgbMap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.rgb(x, y) = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    if (alpha) {
        p.opacity = vlr::OpacityMap(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) (*p.opacity)(x, y) = uint8_t(rng());
        p.bit_depth = 32;
    }
    return p;
}

Model opened(int w, int h, bool alpha, uint32_t seed = 1) {
    Model m;
    open_picture(m, random_picture(w, h, alpha, seed));
    return m;
}

// Round half to even of num / den for non-negative integers.
int round_ratio(int num, int den) {
    const int q = num / den, r2 = 2 * (num % den);
    // Rounds up when twice the remainder exceeds the divisor, and on an exact tie only when the
    // quotient is odd: 5 / 2 gives 2, 7 / 2 gives 4.
    return r2 > den || (r2 == den && (q & 1)) ? q + 1 : q;
}

TEST(TidewarpExtrapolation, IntegerForm) {
    struct Case { E mode; int64_t a, b, want; };
    // Boundary clamps to 0..b. Mirror reflects at 0 and b with period 2b (13 and 27 give 7) and
    // treats a negative index as its magnitude (-13 gives 7). Wrap repeats with period b + 1 (11
    // gives 0, 25 gives 3) and also takes the magnitude of a negative index (-12 gives 1). An
    // upper bound of 0 yields 0 in every mode.
    const Case cases[] = {
        {E::Boundary, -5, 10, 0}, {E::Boundary, 3, 10, 3}, {E::Boundary, 15, 10, 10},
        {E::Mirror, 3, 10, 3},    {E::Mirror, 10, 10, 10}, {E::Mirror, 13, 10, 7},   {E::Mirror, 20, 10, 0},
        {E::Mirror, 27, 10, 7},   {E::Mirror, -3, 10, 3},  {E::Mirror, -13, 10, 7},  {E::Mirror, 2, 1, 0},
        {E::Wrap, 10, 10, 10},    {E::Wrap, 11, 10, 0},    {E::Wrap, 25, 10, 3},     {E::Wrap, -12, 10, 1},
        {E::Boundary, 7, 0, 0},   {E::Mirror, 7, 0, 0},    {E::Wrap, 7, 0, 0},       {E::Mirror, -7, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extrapolate_index(c.mode, c.a, c.b), c.want) << int(c.mode) << " a=" << c.a << " b=" << c.b;
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    // The lowest int64 has no positive counterpart, so the expected magnitude 2^63 is formed in
    // uint64 before taking it modulo the period 11.
    EXPECT_EQ(extrapolate_index(E::Wrap, lowest, 10), int64_t((uint64_t(1) << 63) % 11));
    EXPECT_EQ(extrapolate_index(E::Boundary, lowest, 10), 0);
}

TEST(TidewarpExtrapolation, RealForm) {
    struct Case { E mode; long double v, B, want; };
    // The real Wrap has period B itself, unlike the integer one: with B = 10, both 12.5 and -12.5
    // land on 2.5. Mirror keeps period 2B (25 gives 5), and negatives again map through their
    // magnitude.
    const Case cases[] = {
        {E::Boundary, -3.7L, 10, 0},  {E::Boundary, 4.25L, 10, 4.25L}, {E::Boundary, 12.5L, 10, 10},
        {E::Mirror, 4.25L, 8, 4.25L}, {E::Mirror, 12.5L, 10, 7.5L},     {E::Mirror, 25, 10, 5},
        {E::Mirror, -2.5L, 10, 2.5L}, {E::Mirror, -12.5L, 10, 7.5L},
        {E::Wrap, 4.25L, 8, 4.25L},   {E::Wrap, 12.5L, 10, 2.5L},       {E::Wrap, -12.5L, 10, 2.5L},
        {E::Boundary, 3, 0, 0},       {E::Mirror, 3.5L, 0, 0},          {E::Wrap, -3.5L, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extrapolate_real(c.mode, c.v, c.B), c.want) << int(c.mode) << " v=" << double(c.v);
}

TEST(TidewarpRender, IdentityReproducesTheSourceInEveryMode) {
    Model m = opened(23, 17, true, 7);
    const vlr::Picture src = random_picture(23, 17, true, 7);
    m.display = DisplayMode::RGB;
    render_all(m);
    // Under the identity map every pixel samples exactly its own source pixel, so RGB shows the
    // source unchanged.
    EXPECT_EQ(m.shown, src.rgb);
    m.display = DisplayMode::Alfa;
    render_all(m);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
            const uint8_t a = (*src.opacity)(x, y);
            ASSERT_EQ(m.shown(x, y), (Rgb{a, a, a}));
        }
    m.display = DisplayMode::RGBA;
    m.backdrop = {0, 0, 0};
    render_all(m);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
            const Rgb c = src.rgb(x, y);
            const int a = (*src.opacity)(x, y);
            // over black: Round(c x a / 255)
            ASSERT_EQ(m.shown(x, y), (Rgb{uint8_t(round_ratio(c.r * a, 255)), uint8_t(round_ratio(c.g * a, 255)),
                                          uint8_t(round_ratio(c.b * a, 255))}));
        }
    // The output picture ignores display mode and backdrop and gives back colour and opacity
    // untouched.
    const vlr::Picture out = output_picture(m);
    EXPECT_EQ(out.rgb, src.rgb);
    EXPECT_EQ(out.opacity, src.opacity);
}

TEST(TidewarpRender, BilinearWeights) {
    Model m = opened(16, 8, false, 3);
    // (10.25, 4.5): 0.375 of (10,4) and (10,5), 0.125 of (11,4) and (11,5)
    m.map(0, 0) = {10.25L, 4.5L};
    // Rectangle corners are inclusive, so {0, 0, 0, 0} renders pixel (0, 0) alone.
    render_rect(m, {0, 0, 0, 0});
    const Rgb a = m.colour(10, 4), b = m.colour(10, 5), c = m.colour(11, 4), d = m.colour(11, 5);
    const auto want = [](int a, int b, int c, int d) { return uint8_t(round_ratio(3 * (a + b) + c + d, 8)); };
    EXPECT_EQ(m.shown(0, 0), (Rgb{want(a.r, b.r, c.r, d.r), want(a.g, b.g, c.g, d.g), want(a.b, b.b, c.b, d.b)}));
}

TEST(TidewarpRender, EdgePositions) {
    struct Case { E mode; int W; long double sx; int xa, xb; };  // shows the mean of columns xa and xb of row 2
    // Each position lands half way between two columns, so the expected colour is their rounded
    // mean. For Wrap on 16 columns, 16.5 floors to 16, which wraps to column 0; its neighbour is
    // 1, and the real form's 1.5 gives the fraction 0.5. For Mirror, -2.5 samples like 2.5.
    const Case cases[] = {
        {E::Boundary, 16, -3.7L, 0, 0}, {E::Boundary, 16, 40.2L, 15, 15}, {E::Boundary, 16, 15.0L, 15, 15},
        {E::Wrap, 16, 16.5L, 0, 1},     {E::Wrap, 3, 3.5L, 0, 1},         {E::Wrap, 7, 7.5L, 0, 1},
        {E::Mirror, 16, -0.5L, 0, 1},   {E::Wrap, 16, -0.5L, 0, 1},       {E::Mirror, 16, -2.5L, 2, 3},
    };
    for (const Case& c : cases) {
        Model m = opened(c.W, 5, false, uint32_t(c.W));
        m.extrapolation = c.mode;
        m.map(0, 0) = {c.sx, 2};
        render_rect(m, {0, 0, 0, 0});
        const Rgb p = m.colour(c.xa, 2), q = m.colour(c.xb, 2);
        EXPECT_EQ(m.shown(0, 0), (Rgb{uint8_t(round_ratio(p.r + q.r, 2)), uint8_t(round_ratio(p.g + q.g, 2)),
                                      uint8_t(round_ratio(p.b + q.b, 2))}))
            << int(c.mode) << " W=" << c.W << " sx=" << double(c.sx);
    }
}

// The rule's four steps taken literally: x0 from Floor(s) itself.
Rgb literal_sample(const Model& m, SourcePos p) {
    const auto axis = [&](long double s, int size, int& i0, int& i1, long double& f) {
        // The low index is the integer form of Floor(s). The high index is the integer form of the
        // low index plus one, so it wraps or reflects on its own.
        i0 = int(extrapolate_index(m.extrapolation, int64_t(std::floor(s)), size - 1));
        i1 = int(extrapolate_index(m.extrapolation, i0 + 1, size - 1));
        const long double r = extrapolate_real(m.extrapolation, s, size - 1);
        // The fraction comes from the real form, which is non-negative for the positions this is
        // compared on, so truncation leaves the fractional part.
        f = r - std::trunc(r);
    };
    int x0, x1, y0, y1;
    long double fx, fy;
    axis(p.x, m.W, x0, x1, fx);
    axis(p.y, m.H, y0, y1, fy);
    const auto ch = [&](auto get) {
        // fx weights column x1 and fy weights row y1. The four products are summed in long double
        // and rounded once by nearbyint, which in the default rounding mode sends ties to even.
        const long double v = fx * (fy * get(m.colour(x1, y1)) + (1 - fy) * get(m.colour(x1, y0))) +
                              (1 - fx) * ((1 - fy) * get(m.colour(x0, y0)) + fy * get(m.colour(x0, y1)));
        return uint8_t(std::nearbyint(v));
    };
    return {ch([](Rgb c) { return c.r; }), ch([](Rgb c) { return c.g; }), ch([](Rgb c) { return c.b; })};
}

// Negative positions in Mirror and Wrap sample where their real form lies (-0.25 like 0.25, not
// like 1.25); everywhere else the sample is the rule's own.
TEST(TidewarpRender, NegativePositionsFollowTheRealForm) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(-60, 60);
    for (E mode : {E::Boundary, E::Mirror, E::Wrap}) {
        Model m = opened(13, 9, false, 5);
        m.extrapolation = mode;
        for (int i = 0; i < 2000; ++i) {
            // Coordinates are whole eighths in -60..60, so rounding ties and exact integers occur
            // often.
            SourcePos p{std::round(pos(rng) * 8) / 8, std::round(pos(rng) * 8) / 8};
            const Rgb got = sample_colour(m, p);
            if (mode == E::Boundary || (p.x >= 0 && p.y >= 0)) {
                ASSERT_EQ(got, literal_sample(m, p)) << int(mode) << " " << double(p.x) << "," << double(p.y);
            } else {
                // A negative coordinate in Mirror or Wrap is checked against sampling at the
                // absolute values, not against the transcription.
                ASSERT_EQ(got, sample_colour(m, {std::fabs(p.x), std::fabs(p.y)}))
                    << int(mode) << " " << double(p.x) << "," << double(p.y);
            }
        }
        if (mode != E::Boundary) {
            // -0.25: 0.75 of column 0 and 0.25 of column 1
            const Rgb a = m.colour(0, 3), b = m.colour(1, 3);
            EXPECT_EQ(sample_colour(m, {-0.25L, 3}).g, uint8_t(round_ratio(3 * a.g + b.g, 4))) << int(mode);
        }
    }
}

TEST(TidewarpRender, FrozenTintAndBackdrop) {
    Model m = opened(4, 4, true, 9);
    m.colour(1, 1) = {100, 51, 200};
    m.frozen(1, 1) = 255;  // J = 0.5 with "Visible selection": half way to the tint (128, 0, 0)
    render_all(m);
    // Half way from (100, 51, 200) to (128, 0, 0) is (114, 25.5, 100), and the tie rounds to 26.
    EXPECT_EQ(m.shown(1, 1), (Rgb{114, 26, 100}));
    m.tint_strength = 0;
    render_all(m);
    // Strength 0 leaves a frozen pixel at its own colour.
    EXPECT_EQ(m.shown(1, 1), (Rgb{100, 51, 200}));

    m.tint_strength = 0.5L;
    m.frozen(1, 1) = 0;
    m.alpha(2, 2) = 0;
    m.display = DisplayMode::RGBA;
    render_all(m);
    EXPECT_EQ(m.shown(2, 2), (Rgb{255, 255, 255}));  // transparent over the white backdrop
    m.backdrop = {10, 20, 30};
    render_all(m);
    EXPECT_EQ(m.shown(2, 2), (Rgb{10, 20, 30}));
}

TEST(TidewarpRender, AlphaModesWithoutAlphaFallBackToRgb) {
    Model m = opened(5, 4, true);
    m.display = DisplayMode::Alfa;
    open_picture(m, random_picture(6, 3, true, 2));
    EXPECT_EQ(m.display, DisplayMode::Alfa);
    open_picture(m, random_picture(6, 3, false, 2));
    // Opening a picture without opacity drops the alpha data and resets an alpha display to RGB.
    EXPECT_EQ(m.display, DisplayMode::RGB);
    EXPECT_FALSE(m.alpha_mode);
    EXPECT_TRUE(m.alpha.empty());
    m.display = DisplayMode::RGBA;
    m.map(2, 1) = {4.5L, 0.5L};
    render_all(m);
    // Asking for RGBA without opacity also falls back to RGB and shows the plain colour sample.
    EXPECT_EQ(m.display, DisplayMode::RGB);
    EXPECT_EQ(m.shown(2, 1), sample_colour(m, {4.5L, 0.5L}));
}

TEST(TidewarpRender, RectangleIsClamped) {
    Model m = opened(9, 7, false);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) m.map(x, y) = {8.0L - x, 6.0L - y};
    m.shown.fill({1, 2, 3});
    // The map x' = 8 - x, y' = 6 - y reverses the 9 x 7 picture. Clamping {-5, 5, 3, 40} leaves
    // columns 0..3 of rows 5..6, and that clamped rectangle is returned.
    EXPECT_EQ(render_rect(m, {-5, 5, 3, 40}), (Rect{0, 5, 3, 6}));
    EXPECT_EQ(m.shown(0, 5), m.colour(8, 1));
    // Pixels outside the clamped rectangle keep the fill colour.
    EXPECT_EQ(m.shown(4, 5), (Rgb{1, 2, 3}));
    EXPECT_EQ(m.shown(3, 4), (Rgb{1, 2, 3}));
    // A rectangle wholly outside the picture, or with its left past its right, renders nothing.
    EXPECT_TRUE(render_rect(m, {20, 0, 30, 6}).empty());
    EXPECT_TRUE(render_rect(m, {4, 3, 2, 5}).empty());
}

TEST(TidewarpRender, NonFinitePositionRaises) {
    const long double inf = std::numeric_limits<long double>::infinity();
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    for (SourcePos p : {SourcePos{inf, 1}, SourcePos{1, -inf}, SourcePos{nan, 0}}) {
        for (E mode : {E::Boundary, E::Mirror, E::Wrap}) {
            Model m = opened(200, 100, false);
            m.extrapolation = mode;
            m.map(150, 80) = p;
            try {
                render_all(m);
                FAIL() << "no error";
            } catch (const vlr::EInvalidOp& e) {
                // render_all raises EInvalidOp with this exact text. The reference renderer, the
                // single-position sampler and the output picture must raise the same type.
                EXPECT_EQ(std::string(e.what()), "Invalid floating point operation");
            }
            EXPECT_THROW(render_rect_reference(m, m.whole()), vlr::EInvalidOp);
            EXPECT_THROW(sample_colour(m, p), vlr::EInvalidOp);
            EXPECT_THROW(output_picture(m), vlr::EInvalidOp);
        }
    }
}

TEST(TidewarpRender, OutputPictureIsThePlainSample) {
    for (bool alpha : {false, true}) {
        Model m = opened(12, 10, alpha, 4);
        m.map(3, 4) = {7.3L, 2.6L};
        // All pixels frozen and an RGBA display over black would change the shown picture, yet the
        // output must keep the plain sample.
        m.frozen.fill(255);
        m.display = alpha ? DisplayMode::RGBA : DisplayMode::RGB;
        m.backdrop = {0, 0, 0};
        const vlr::Picture out = output_picture(m);
        EXPECT_EQ(out.bit_depth, alpha ? 32 : 24);
        ASSERT_EQ(out.opacity.has_value(), alpha);
        EXPECT_EQ(out.rgb(3, 4), sample_colour(m, {7.3L, 2.6L}));
        EXPECT_EQ(out.rgb(5, 5), m.colour(5, 5));
        if (alpha) {
            EXPECT_EQ((*out.opacity)(3, 4), sample_alpha(m, {7.3L, 2.6L}));
            EXPECT_EQ((*out.opacity)(5, 5), m.alpha(5, 5));
        }
    }
}

// The fast render equals the reference on maps full of awkward positions: halves (rounding ties),
// whole numbers, negatives, positions near and far beyond the edges, huge and tiny values.
TEST(TidewarpRender, FastPathEqualsReference) {
    struct Size { int w, h; };
    // Single rows and columns and a 2 x 2 picture put nearly every pixel at an edge.
    const Size sizes[] = {{150, 130}, {1, 40}, {40, 1}, {2, 2}, {3, 200}};
    std::mt19937 rng(2024);
    // Signed zeros, tiny and huge magnitudes, values near the limits of 32- and 64-bit integers
    // with fractions, the number just below 1, the smallest denormal and the largest finite
    // values.
    const long double specials[] = {0.0L, -0.0L, 1e-30L, -1e-30L, 1e30L, -1e30L, 1e4000L, -1e4000L,
                                    2147483647.5L, 4294967296.25L, 9.2233720368547758e18L, 1.0L - 1e-19L,
                                    std::numeric_limits<long double>::denorm_min(),
                                    std::numeric_limits<long double>::max(), -std::numeric_limits<long double>::max()};
    for (const Size& sz : sizes) {
        for (E mode : {E::Boundary, E::Mirror, E::Wrap})
            for (bool mostly_inside : {false, true}) {
            Model m = opened(sz.w, sz.h, true, uint32_t(sz.w * 1000 + sz.h));
            m.extrapolation = mode;
            for (int y = 0; y < sz.h; ++y)
                for (int x = 0; x < sz.w; ++x) {
                    const auto coord = [&](int size, int own) -> long double {
                        const long double edge = size - 1;
                        if (mostly_inside && rng() % 64 != 0) {
                            // inside the picture or a little past its far edge, so that long runs of
                            // pixels take the vector path; quarters give exact rounding ties
                            const long double v = (long double)(rng() % uint32_t(4 * size + 8)) / 4 + 1;
                            switch (rng() % 3) {
                            case 0: return v;
                            case 1: return v + (long double)(rng()) / 4294967296.0L / 4;
                            // A step of 2^-20 to 2^-59 either way lands beside a quarter, giving
                            // near-ties that must not round as ties.
                            default: return v + std::ldexp(rng() % 2 ? 1.0L : -1.0L, -int(20 + rng() % 40));  // next to a tie
                            }
                        }
                        // Otherwise, or always when mostly_inside is false, nine kinds are drawn:
                        // the own index, eighths, halves, values within 2e-18 of B, specials, wide
                        // random values, multiples of B plus 0, 0.5 or 1, and random offsets from
                        // the own index.
                        switch (rng() % 9) {
                        case 0: return own;
                        case 1: return std::ldexp((long double)(int(rng() % 4096) - 2048), -3) * size / 64;  // eighths
                        case 2: return (long double)(int(rng() % 2001) - 1000) / 2;                          // halves
                        case 3: return edge + (long double)(int(rng() % 5) - 2) * 1e-18L;                    // around B
                        case 4: return specials[rng() % std::size(specials)];
                        case 5: return (long double)(rng()) / 4294967296.0L * 8 * size - 4 * size;
                        case 6: return edge * (long double)(rng() % 7) + (long double)(rng() % 3) / 2;     // multiples of B
                        default: return own + (long double)(rng()) / 4294967296.0L * 40 - 20;
                        }
                    };
                    m.map(x, y) = {coord(sz.w, x), coord(sz.h, y)};
                    // About a third of the pixels get a random frozen value, so tinted and
                    // untinted pixels mix.
                    m.frozen(x, y) = rng() % 3 == 0 ? uint8_t(rng()) : 0;
                }
            for (DisplayMode d : {DisplayMode::RGB, DisplayMode::Alfa, DisplayMode::RGBA})
                for (long double strength : {0.5L, 0.0L}) {
                    m.display = d;
                    m.tint_strength = strength;
                    // The copy is taken before either render, so both start from the same map and
                    // settings.
                    Model ref = m;
                    render_all(m);
                    render_rect_reference(ref, ref.whole());
                    ASSERT_EQ(m.shown, ref.shown)
                        << sz.w << "x" << sz.h << " mode " << int(mode) << " display " << int(d);
                }
            // the output picture goes through the same fast sampler
            const vlr::Picture out = output_picture(m);
            for (int y = 0; y < sz.h; ++y)
                for (int x = 0; x < sz.w; ++x) {
                    ASSERT_EQ(out.rgb(x, y), sample_colour(m, m.map(x, y)));
                    ASSERT_EQ((*out.opacity)(x, y), sample_alpha(m, m.map(x, y)));
                }
        }
    }
}

} // namespace
} // namespace tidewarp

namespace tidewarp {
namespace {

// Opening builds the identity map in bands across the workers, reporting how far it has come; a
// progress that asks to stop leaves the previous picture, map and frozen map as they were.
TEST(TidewarpOpen, ReportsProgressAndCancelKeepsThePreviousPicture) {
    Model m = opened(7, 5, false);
    m.map(1, 1) = {3.5L, 2.25L};
    m.frozen(2, 2) = 200;
    const Model before = m;
    // Only the calling thread reports, so a busy machine may hand every band to the other worker: the
    // second report (after a band, or the final 1) is the one that always comes.
    int calls = 0;
    // The callback returns false on its second call, and open_picture then throws Cancelled.
    EXPECT_THROW(open_picture(m, random_picture(90, 700, true, 3), [&](double) { return ++calls < 2; }),
                 vlr::Cancelled);
    // The cancelled open leaves the 7 x 5 picture's size, alpha mode, map, frozen map and colours
    // in place.
    EXPECT_EQ(m.W, 7);
    EXPECT_FALSE(m.alpha_mode);
    EXPECT_EQ(m.map, before.map);
    EXPECT_EQ(m.frozen, before.frozen);
    EXPECT_EQ(m.colour, before.colour);

    std::vector<double> reports;
    open_picture(m, random_picture(90, 700, true, 3), [&](double done) {
        reports.push_back(done);
        return true;
    });
    ASSERT_GE(reports.size(), 2u);
    // A completed open reports 0 first and 1 last without going backwards, and sets an identity
    // map and an all-zero frozen map at the new size.
    EXPECT_EQ(reports.front(), 0);
    EXPECT_EQ(reports.back(), 1);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    ASSERT_EQ(m.W, 90);
    ASSERT_EQ(m.H, 700);
    EXPECT_TRUE(m.alpha_mode);
    EXPECT_EQ(m.map, vlr::identity_positions(90, 700));
    EXPECT_EQ(m.frozen, vlr::OpacityMap(90, 700, 0));
}

} // namespace
} // namespace tidewarp
