// Mapping fields: the polar and Cartesian application, the weight window, the "Real" and "Mapped"
// tests, freezing, E, the batch path against the point-by-point reference, refusals; the presets.
#include "tidewarp/core/field.h"
#include "tidewarp/core/presets.h"

#include "base/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <typeinfo>

namespace tidewarp {
namespace {

// A model with only what the field reads: the displacement map and the frozen map.
Model bare_model(int w, int h) {
    // Only the size, identity positions and an all-zero frozen map are filled, because the field
    // reads nothing else.
    Model m;
    m.W = w;
    m.H = h;
    m.map = vlr::identity_positions(w, h);
    m.frozen = vlr::OpacityMap(w, h, 0);
    return m;
}

// Identity positions moved by up to +-3 pixels and random frozen bytes.
Model scrambled_model(int w, int h, uint32_t seed) {
    // A quarter of the draws freeze a pixel fully. The others take a fresh random byte, which can
    // also be 255.
    Model m = bare_model(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-3, 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            m.map(x, y).x += jitter(rng);
            m.map(x, y).y += jitter(rng);
            m.frozen(x, y) = uint8_t(rng() % 4 == 0 ? 255 : rng() % 256);
        }
    return m;
}

// Compares the first 10 bytes, which on x86 hold the whole 80-bit extended value and leave out the
// padding after it. Unlike ==, this tells -0 from 0 and finds a NaN equal to the same NaN.
bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

::testing::AssertionResult same_maps(const vlr::PositionMap& a, const vlr::PositionMap& b) {
    // Reports the first pixel that differs, scanning row by row, with both positions narrowed to
    // double for printing.
    if (a.width() != b.width() || a.height() != b.height()) return ::testing::AssertionFailure() << "sizes differ";
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!same_bits(a(x, y).x, b(x, y).x) || !same_bits(a(x, y).y, b(x, y).y))
                return ::testing::AssertionFailure()
                       << "at (" << x << ", " << y << "): (" << double(a(x, y).x) << ", " << double(a(x, y).y)
                       << ") vs (" << double(b(x, y).x) << ", " << double(b(x, y).y) << ")";
    return ::testing::AssertionSuccess();
}

MappingField field_with(FieldForm form, const std::string& first, const std::string& second) {
    MappingField f;
    f.set_formulas(form, first, second);
    return f;
}

// ---- the application -----------------------------------------------------------------------------

TEST(MappingField, DefaultPolarFieldMovesHalfDistanceToItsFormulaValue) {
    // The default radius is 60, a 121-wide window, so centred on (60, 60) it covers the whole
    // picture. There field X = -1 + 2 x x / 120, which puts column 90 at X = 0.5.
    Model m = bare_model(121, 121);
    MappingField f;
    const Rect r = f.apply(m, 60, 60, true);
    EXPECT_EQ(r, (Rect{0, 0, 120, 120}));
    // pixel (90, 60) sits at field position (0.5, 0): d = 0.5 becomes sqr(d)+(1-d)*d^1.05
    const long double u = -1 + 2 * (m.map(90, 60).x - 0) / 120;
    EXPECT_NEAR(double(u), 0.491484, 5e-7);
    EXPECT_NEAR(double(u), 0.25 + 0.5 * std::pow(0.5, 1.05), 1e-15);
    EXPECT_TRUE(same_bits(m.map(90, 60).y, 60));  // the angle 0 keeps the row
    // on the axis the other way, d = 0.5 at angle pi
    EXPECT_NEAR(double(-1 + 2 * m.map(30, 60).x / 120), -0.491484, 5e-7);
    // Dreal = 1 (x = 120) and the corners (Dreal = sqrt 2) lie outside Dmax = 1
    EXPECT_TRUE(same_bits(m.map(120, 60).x, 120));
    EXPECT_TRUE(same_bits(m.map(0, 0).x, 0));
}

// Identity formulas run on a scrambled map with a shifted domain, Dmax 3, unequal radii, both
// freezing settings and alternating paths. They must leave every bit in place, so each conversion
// into field units and back has to round-trip exactly.
TEST(MappingField, IdentityFormulasLeaveTheMapBitForBit) {
    struct Case {
        FieldForm form;
        const char* first;
        const char* second;
    };
    for (const Case& c : {Case{FieldForm::Polar, "d", "a"}, Case{FieldForm::Cartesian, "x", "y"}}) {
        SCOPED_TRACE(c.first);
        Model m = scrambled_model(70, 50, 3);
        const vlr::PositionMap before = m.map;
        MappingField f = field_with(c.form, c.first, c.second);
        f.settings.domain = {-1.5L, -0.3L, 2.25L, 0.7L};
        f.settings.mapped_test = true;
        f.settings.dmax = 3;
        f.set_radii(23, 31);
        for (int pass = 0; pass < 3; ++pass) {
            for (bool use_freezing : {true, false}) {
                f.apply(m, 5 + 20 * pass, 40 - 9 * pass, use_freezing);
                // Switches to the other evaluation path before the next application, so every pass
                // uses both paths.
                f.set_plain(!use_freezing);
            }
        }
        EXPECT_TRUE(same_maps(m.map, before));
    }
}

// Sets up a checkerboard of fully frozen and free pixels. The 0.1234 shift changes the y of every
// free pixel, so an unchanged y marks exactly the frozen ones.
TEST(MappingField, FrozenPixelsStayUnlessFreezingIsOff) {
    Model m = bare_model(41, 41);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) m.frozen(x, y) = (x + y) % 2 ? 255 : 0;
    MappingField f = field_with(FieldForm::Cartesian, "x*0.5", "y*0.5+0.1234");
    f.settings.real_test = false;
    const Model start = m;
    f.apply(m, 20, 20, true);
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 41; ++x) {
            const bool frozen = (x + y) % 2;
            EXPECT_EQ(same_bits(m.map(x, y).y, start.map(x, y).y), frozen) << x << "," << y;
        }
    m = start;
    f.apply(m, 20, 20, false);
    EXPECT_FALSE(same_bits(m.map(1, 0).y, start.map(1, 0).y));
    // partly frozen, T = 51 / 255 = 0.2: sy = (1 - k) q(r2) + k sy
    m = start;
    m.frozen(20, 10) = 51;
    f.apply(m, 20, 20, true);
    // With T = 0.2, k equals T. Then v = -1 + 2 x 50 / 120 = -1/6 and q = -40 + 60 x 1.04007 ≈
    // 22.40, so the expected y is 0.8 x 22.40 + 2 ≈ 19.92.
    const long double v = -1 + 2 * (10 - 20 + 60) / 120.0L;               // v(10)
    const long double q = (20 - 60) + 120 * ((0.5L * v + 0.1234L) + 1) / 2;  // q(r2)
    EXPECT_NEAR(double(m.map(20, 10).y), double(0.8L * q + 0.2L * 10), 1e-12);
}

TEST(MappingField, RealAndMappedTestsChooseByPixelOrBySource) {
    // pixel (0, 0) lies outside the disc, but its source sits near the centre
    Model m = bare_model(61, 61);
    // (0, 0) is about 42 pixels from the centre (30, 30), outside radius 30, but its source (31,
    // 32) is near the centre. (30, 55) is 25 away and inside, but its source is at the far corner.
    m.map(0, 0) = {31, 32};
    m.map(30, 55) = {0, 0};  // inside the disc, source in the corner
    MappingField f = field_with(FieldForm::Cartesian, "x*0.5", "y*0.5");
    f.set_radii(30, 30);
    struct Case {
        bool real, mapped;
        bool corner_moves, inner_moves;
    };
    // Real alone moves pixels inside the disc, and Mapped alone moves pixels whose source is
    // inside. With both on, a pixel must pass both tests. With neither, every pixel in the window
    // moves.
    for (const Case& c : {Case{true, false, false, true}, Case{false, true, true, false},
                          Case{true, true, false, false}, Case{false, false, true, true}}) {
        Model t = m;
        f.settings.real_test = c.real;
        f.settings.mapped_test = c.mapped;
        f.apply(t, 30, 30, true);
        EXPECT_EQ(!(t.map(0, 0) == m.map(0, 0)), c.corner_moves) << c.real << c.mapped;
        EXPECT_EQ(!(t.map(30, 55) == m.map(30, 55)), c.inner_moves) << c.real << c.mapped;
    }
}

TEST(MappingField, WindowCutByTheEdgeUsesTheWeightsAlignedOnItsCentre) {
    Model m = bare_model(30, 30);
    // x moves by B in field units: RX x B pixels
    MappingField f = field_with(FieldForm::Cartesian, "x+b", "y");
    f.settings.real_test = false;
    f.set_radii(10, 6);
    // Around (3, 28), radii 10 and 6 would span columns -7..13 and rows 22..34. The 30 x 30
    // picture clips this to 0..13 and 22..29, while the weights stay 21 x 13 and are indexed from
    // the centre.
    const Rect r = f.apply(m, 3, 28, true);
    EXPECT_EQ(r, (Rect{0, 22, 13, 29}));
    ASSERT_EQ(f.weights().width(), 21);
    ASSERT_EQ(f.weights().height(), 13);
    for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x)
            EXPECT_NEAR(double(m.map(x, y).x - x), double(10 * f.weights()(x - 3 + 10, y - 28 + 6)), 1e-12);
    EXPECT_GT(m.map(3, 28).x - 3, 9.99);  // the centre weight is 1
    // A window lying wholly off the picture clips to an empty Rect.
    EXPECT_EQ(clip_window(m, -40, 5, 10, 10), Rect{});
}

TEST(MappingField, EIsOneDrawPerApplicationSharedByAllPixels) {
    Model m = bare_model(21, 21);
    MappingField f = field_with(FieldForm::Cartesian, "x+e", "y-e");
    f.settings.real_test = false;
    f.set_radii(10, 10);
    // Building the window before seeding leaves E as the only draw inside apply, which the state
    // check below relies on.
    f.update_weights();
    vlr::random::seed(77);
    f.apply(m, 10, 10, true);
    // The state after the application equals the state after one next_real from the same seed, so
    // E is drawn once. Every pixel then moves by +10 x E in x and -10 x E in y.
    const uint32_t after = vlr::random::state();
    vlr::random::seed(77);
    const long double e = vlr::random::next_real();
    EXPECT_EQ(vlr::random::state(), after);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 21; ++x) {
            EXPECT_NEAR(double(m.map(x, y).x - x), double(10 * e), 1e-12);
            EXPECT_NEAR(double(m.map(x, y).y - y), double(-10 * e), 1e-12);
        }
}

// Each case runs on both paths with the same seed and frozen pattern, over three passes where the
// middle pass ignores freezing. The paths must match in random state, error type and message, and
// map bits, including work done before an error.
TEST(MappingField, BatchesMatchThePointByPointReference) {
    struct Case {
        FieldForm form;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {FieldForm::Polar, "sqr(d)+(1-d)*d^1.05", "a"},
        {FieldForm::Polar, "d*(1-b*0.1)+t*0.01", "a+sin(3*pi*d)*(e/50)"},
        {FieldForm::Cartesian, "x*d+(1-d)*(x+sin(y*pi*2*1.5)*(2/50))", "y-b*0.05+t*0.02"},
        {FieldForm::Cartesian, "x+random(1)*0.01", "y+random(1)*0.01"},  // both draw: pixel by pixel
        {FieldForm::Cartesian, "x+random(1)*0.01", "y"},
        // errors: the first formula at X = 0.25, the second at Y = 0.25, both
        {FieldForm::Cartesian, "x+0.01/(x-0.25)", "y"},
        {FieldForm::Cartesian, "x", "y+0.01/(y-0.25)"},
        {FieldForm::Polar, "d+0.01/(x-0.25)", "a+0.01/(y+0.5)"},
        {FieldForm::Cartesian, "x+0.01/(x-0.25)", "y+0.01/(y-0.25)"},
        // in one column the first fails at Y > 0.3 (row 79), the second earlier at Y = -0.5 (row 30)
        {FieldForm::Cartesian, "x+sqrt(0.3-y)*0.01", "y+0.01/(y+0.5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        Model results[2];
        std::string errors[2];
        uint32_t states[2] = {};
        for (int plain = 0; plain < 2; ++plain) {
            // With radius 60 centred on column 60, column 75 has X = -1 + 2 x 75 / 120 = 0.25.
            // That is where the x - 0.25 cases divide by zero.
            Model m = bare_model(150, 130);  // identity: X = 0.25 exactly in column 75
            for (int y = 0; y < 130; ++y)
                for (int x = 0; x < 150; ++x) m.frozen(x, y) = uint8_t((x * 7 + y * 13) % 256);
            MappingField f = field_with(c.form, c.first, c.second);
            f.set_plain(plain);
            f.settings.dmax = 1.2L;
            vlr::random::seed(5);
            try {
                // Passes 0 and 2 use freezing and pass 1 ignores it, at centres (60, 60), (62, 59)
                // and (64, 58).
                for (int pass = 0; pass < 3; ++pass) f.apply(m, 60 + 2 * pass, 60 - pass, pass != 1);
            } catch (const vlr::EEvaluationError& e) {
                errors[plain] = std::string(typeid(e).name()) + e.what();
            }
            results[plain] = m;
            states[plain] = vlr::random::state();
        }
        EXPECT_EQ(states[0], states[1]);
        EXPECT_EQ(errors[0], errors[1]);
        EXPECT_TRUE(same_maps(results[0].map, results[1].map));
    }
}

TEST(MappingField, EvaluationErrorKeepsThePixelsAlreadyDone) {
    // column by column: the first failing pixel is in column 75 (X = 0.25): earlier columns are done
    Model m = bare_model(121, 121);
    const Model start = m;
    MappingField f = field_with(FieldForm::Cartesian, "x+0.01/(x-0.25)", "y");
    EXPECT_THROW(f.apply(m, 60, 60, true), vlr::EZeroDivide);
    // Column 74 is changed on rows 60 and 100, while column 75 row 30 and column 76 are not. So
    // the failure stopped the sweep with finished columns kept and later ones untouched.
    EXPECT_FALSE(m.map(74, 60) == start.map(74, 60));
    EXPECT_FALSE(m.map(74, 100) == start.map(74, 100));
    EXPECT_TRUE(m.map(75, 30) == start.map(75, 30));
    EXPECT_TRUE(m.map(76, 60) == start.map(76, 60));
}

// ---- refusals -------------------------------------------------------------------------------------

TEST(MappingField, RefusesFormulasThatDoNotCompileAndLeavesTheMap) {
    Model m = bare_model(31, 31);
    const Model start = m;
    {
        MappingField f;  // polar: the text is compiled by Update only
        // An unclosed bracket makes update_formulas throw and leaves the field uncompiled. apply
        // then refuses with its own message.
        f.set_first("sqr(d");
        EXPECT_THROW(f.update_formulas(), vlr::EMathParserError);
        EXPECT_FALSE(f.compiled());
        try {
            f.apply(m, 15, 15, true);
            ADD_FAILURE() << "applied";
        } catch (const vlr::Error& e) {
            EXPECT_STREQ(e.what(), "A mapping formula does not compile: correct it and press Update");
        }
        // An empty text compiles without error, yet apply still throws vlr::Error.
        f.set_first("");
        f.update_formulas();
        EXPECT_THROW(f.apply(m, 15, 15, true), vlr::Error);
    }
    {
        MappingField f;  // Cartesian with "Automatic": the edited text is compiled at every application
        f.settings.form = FieldForm::Cartesian;
        f.set_second("y+");
        // With Automatic on, each apply compiles the edited text again, so the parse error repeats
        // until the texts are corrected.
        EXPECT_THROW(f.apply(m, 15, 15, true), vlr::EMathParserError);
        EXPECT_THROW(f.apply(m, 15, 15, true), vlr::EMathParserError);
        f.set_first("x");
        f.set_second("y*0.5");
        EXPECT_NO_THROW(f.apply(m, 15, 15, true));
        EXPECT_FALSE(m.map == start.map);
    }
    m = start;
    {
        MappingField f;  // "Automatic" off: the last compiled formulas stay in force
        f.settings.form = FieldForm::Cartesian;
        f.settings.automatic = false;
        f.set_first("x");
        f.set_second("y");
        f.apply(m, 15, 15, true);  // still "sqr(d)+(1-d)*d^1.05" and "a" read as x and y
        EXPECT_FALSE(m.map == start.map);
    }
    EXPECT_TRUE(start.map == bare_model(31, 31).map);
}

TEST(MappingField, RefusesDegenerateDomains) {
    struct Case {
        Domain d;
        const char* message;
    };
    // X1 = X0 or Y1 = Y0 would make a span of zero. Infinite and NaN values are refused with one
    // shared message.
    const Case cases[] = {
        {{0.5L, -1, 0.5L, 1}, "X1 must differ from X0."},
        {{-1, 2, 1, 2}, "Y1 must differ from Y0."},
        {{-1, -1, INFINITY, 1}, "Domain values must be finite numbers."},
        {{NAN, -1, 1, 1}, "Domain values must be finite numbers."},
    };
    for (const Case& c : cases) {
        Model m = bare_model(31, 31);
        MappingField f;
        f.settings.domain = c.d;
        vlr::random::seed(1);
        try {
            f.apply(m, 15, 15, true);
            ADD_FAILURE() << c.message;
        } catch (const vlr::Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_TRUE(m.map == bare_model(31, 31).map);
        EXPECT_EQ(vlr::random::state(), 1u);  // refused before E is drawn
        f.settings.domain = {};
        // The same bad domain, used as the weight domain, is refused by update_weights.
        f.settings.weight_domain = c.d;
        EXPECT_THROW(f.update_weights(), vlr::Error);
    }
}

TEST(MappingField, NonFinitePositionStopsWithTheFloatingPointError) {
    Model m = bare_model(31, 31);
    // Field X 1e4931 times the 60-pixel default radius exceeds the largest long double, about
    // 1.19e4932. So the position overflows and the map is left as it was.
    MappingField f = field_with(FieldForm::Cartesian, "1e4931", "y");
    f.settings.real_test = false;
    try {
        f.apply(m, 15, 15, true);
        ADD_FAILURE() << "applied";
    } catch (const vlr::EOverflow& e) {
        EXPECT_STREQ(e.what(), "Floating point overflow");
    }
    EXPECT_TRUE(m.map == bare_model(31, 31).map);
    // huge but finite positions are kept as they are
    f.set_first("x*1e4000");
    // (0, 0) sits at X = -1 + 2 x 45 / 120 = -0.25. That gives about -2.5e3999 in field units and
    // -1.5e4001 pixels, which is huge but finite.
    f.apply(m, 15, 15, true);
    EXPECT_GT(std::fabs(m.map(0, 0).x), 1e3990L);
    EXPECT_TRUE(std::isfinite(m.map(0, 0).x));
}

// ---- weight window --------------------------------------------------------------------------------

TEST(WeightWindow, SizeValuesAndRebuildOnRadiusChange) {
    // Radii 2 and 1 give a 5 x 3 window, and each value is the formula at X, here x itself.
    const auto w = build_weight_window("x", {-1, -1, 1, 1}, 2, 1);
    ASSERT_EQ(w.width(), 5);
    ASSERT_EQ(w.height(), 3);
    // X = X0 + (X1 - X0) x i / (2RX + 1): -1, -0.6, -0.2, 0.2, 0.6, limited to 0..1
    const long double expect[5] = {0, 0, 0, 0.2L, 0.6L};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(double(w(i, 0)), double(expect[i]), 1e-18) << i;
    const vlr::OpacityMap grey = grey_of(w);
    EXPECT_EQ(grey(3, 1), 51);   // Round(255 x 0.2)
    EXPECT_EQ(grey(4, 2), 153);  // Round(255 x 0.6)

    MappingField f;
    // The default window is 121 wide (radius 60), full at the centre and 0 in the corner.
    EXPECT_EQ(f.weights().width(), 121);
    EXPECT_EQ(f.weight_preview()(60, 60), 255);
    EXPECT_EQ(f.weight_preview()(0, 0), 0);
    Model m = bare_model(50, 50);
    f.settings.weight_formula = "0.5";
    // set_radii only records the radii, and the next apply rebuilds the window, so its size is
    // checked after that apply.
    f.set_radii(7, 700);  // limited to 500
    f.apply(m, 10, 10, true);
    EXPECT_EQ(f.weights().width(), 15);
    EXPECT_EQ(f.weights().height(), 1001);
    EXPECT_EQ(f.weight_preview()(3, 3), 128);  // Round(127.5), halves to even
    // a rebuild that fails leaves the previous window (and refuses the application)
    f.settings.weight_formula = "(";
    f.set_radii(3, 3);
    EXPECT_THROW(f.apply(m, 10, 10, true), vlr::EMathParserError);
    EXPECT_EQ(f.weights().width(), 15);
}

TEST(WeightWindow, BatchesMatchPointByPoint) {
    // x / (y + 1) divides by zero on row 0, where Y = -1, so both paths must also fail with the
    // same message.
    for (const char* formula : {kDefaultShapeFormula, "sin(x*7)*cos(y*3)+0.5", "random(1)", "x/(y+1)"}) {
        SCOPED_TRACE(formula);
        std::string err[2];
        vlr::Map<long double> grid[2];
        for (int plain = 0; plain < 2; ++plain) {
            vlr::random::seed(9);
            try {
                // The last argument picks the evaluation path. Radii 37 and 20 give a 75 x 41
                // grid.
                grid[plain] = build_weight_window(formula, {-1, -1, 1, 1}, 37, 20, plain);
            } catch (const vlr::EEvaluationError& e) {
                err[plain] = e.what();
            }
        }
        EXPECT_EQ(err[0], err[1]);
        ASSERT_EQ(grid[0].size(), grid[1].size());
        for (size_t k = 0; k < grid[0].size(); ++k) ASSERT_TRUE(same_bits(grid[0].data()[k], grid[1].data()[k])) << k;
    }
}

// ---- presets --------------------------------------------------------------------------------------

TEST(Presets, NumberFormat) {
    // Numbers are rounded to four significant digits with ties to even, then written with three
    // decimals. So 12345 gives 12340, 12355 gives 12360, 0.0625 gives 0.062, and a negative that
    // rounds to zero loses its sign.
    const std::pair<long double, const char*> cases[] = {
        {1.05L, "1.050"},     {2, "2.000"},          {0.5L, "0.500"},        {-0.25L, "-0.250"},
        {3.14159L, "3.142"},  {12345, "12340.000"},  {12355, "12360.000"},   {999.96L, "1000.000"},
        {0.0625L, "0.062"},   {0.1875L, "0.188"},    {0.00012345L, "0.000"}, {-0.0001L, "0.000"},
        {0, "0.000"},         {2.0625L, "2.062"},    {9.9996L, "10.000"},    {0.99996L, "1.000"},
        {1e20L, "100000000000000000000.000"},        {0.12345L, "0.123"},    {50, "50.000"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(preset_number(n), text) << double(n);
    // Infinity and NaN are refused with the floating point error types.
    EXPECT_THROW(preset_number(INFINITY), vlr::EOverflow);
    EXPECT_THROW(preset_number(NAN), vlr::EInvalidOp);
}

TEST(Presets, FormulasFromAnswers) {
    struct Case {
        Preset p;
        std::vector<long double> answers;
        FieldForm form;
        const char* first;
        const char* second;
    };
    // Each answer is written with preset_number. Water current puts 1 / n into its exponents, so
    // 0.5 gives 2.000, 3 gives 0.333, and 0 divides by zero.
    const Case cases[] = {
        {Preset::SpherizePower, {2}, FieldForm::Polar, "sqr(d)+(1-d)*d^2.000", "a"},
        {Preset::SpherizePower, {1.05L}, FieldForm::Polar, "sqr(d)+(1-d)*d^1.050", "a"},
        {Preset::RotateSin, {3, 0.5L}, FieldForm::Polar, "d", "a+sin(3.000*pi*d)*(0.500/50)"},
        {Preset::RotateLinear, {-2}, FieldForm::Polar, "d", "a+(1-d)*(-2.000/50)"},
        {Preset::WaveOscillatory, {1, 2}, FieldForm::Cartesian,
         "x*d+(1-d)*(x+sin(y*pi*2*1.000)*(2.000/50))", "y*d+(1-d)*(y+sin(x*pi*2*1.000)*(2.000/50))"},
        {Preset::WaveCircular, {1, 2}, FieldForm::Cartesian, "x*d+(1-d)*(x+sin(y*pi*2*1.000)*(2.000/50))",
         "y*d+(1-d)*(y-cos(x*pi*2*1.000)*(2.000/50))"},
        {Preset::WaterCurrent, {0.5L}, FieldForm::Cartesian, "x+0.05*(1-d)*(d^(2.000))*cos(2.000*a)",
         "y+0.05*(1-d)*(d^(2.000))*sin(2.000*a)"},
        {Preset::WaterCurrent, {3}, FieldForm::Cartesian, "x+0.05*(1-d)*(d^(0.333))*cos(0.333*a)",
         "y+0.05*(1-d)*(d^(0.333))*sin(0.333*a)"},
        {Preset::CircularMotion, {1, 4}, FieldForm::Cartesian, "x+(1-d)*(1.000/50)", "y+(1-d)*(4.000/50)"},
        {Preset::AsymptoticMotion, {1, 4}, FieldForm::Cartesian, "x+(1-d)*(4.000/50*y)",
         "y+(1-d)*(1.000/50*x)"},
    };
    for (const Case& c : cases) {
        const PresetFormulas f = preset_formulas(c.p, c.answers);
        EXPECT_EQ(f.form, c.form) << c.first;
        EXPECT_EQ(f.first, c.first);
        EXPECT_EQ(f.second, c.second);
    }
    EXPECT_THROW(preset_formulas(Preset::WaterCurrent, std::vector<long double>{0}), vlr::EZeroDivide);
    // Rotate (sin) needs two answers, so a single one is refused. Text answers are parsed first,
    // and an unparsable one is reported by its text.
    EXPECT_THROW(preset_formulas(Preset::RotateSin, std::vector<long double>{1}), vlr::Error);
    try {
        preset_formulas_from_text(Preset::RotateLinear, std::vector<std::string>{"abc"});
        ADD_FAILURE();
    } catch (const vlr::Error& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
}

TEST(Presets, TableAndEveryPresetCompilesWithItsDefaults) {
    const auto& table = presets();
    // The table holds kPresetCount entries in a fixed order, checked here by name at four indices
    // and by three question texts.
    ASSERT_EQ(table.size(), size_t(kPresetCount));
    const char* names[] = {"Spherize (power)", "Wave (oscillatory)", "Water current", "Asymptotic motion"};
    EXPECT_EQ(table[0].name, names[0]);
    EXPECT_EQ(table[3].name, names[1]);
    EXPECT_EQ(table[5].name, names[2]);
    EXPECT_EQ(table[7].name, names[3]);
    EXPECT_EQ(table[0].questions[0].prompt, "Insert spherization degree\n>1 dilatation\n<1 contraction");
    EXPECT_EQ(table[1].questions[1].title, "Oscilation magnitude");
    EXPECT_EQ(table[6].questions[1].prompt, "Insert effect Y magnitude:");
    // The default answers of every preset must parse and give formulas that compile in the table's
    // form. They must also apply without throwing on a 40 x 40 model.
    for (const PresetInfo& info : table) {
        SCOPED_TRACE(info.name);
        std::vector<std::string> answers;
        for (const PresetQuestion& q : info.questions) answers.push_back(q.default_answer);
        const PresetFormulas pf = preset_formulas_from_text(info.preset, answers);
        MappingField f;
        f.set_formulas(pf.form, pf.first, pf.second);
        EXPECT_TRUE(f.compiled());
        EXPECT_EQ(f.settings.form, info.form);
        Model m = bare_model(40, 40);
        EXPECT_NO_THROW(f.apply(m, 20, 20, true));
    }
}

} // namespace
} // namespace tidewarp
