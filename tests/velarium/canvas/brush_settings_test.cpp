#include "velarium/canvas/brush_settings.h"
#include "velarium/canvas/brush_tool.h"

#include "base/error.h"
#include "base/random.h"
#include "expr/parser.h"
#include "imaging/picture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace vlr {
namespace {

// The presets profile straight from its rule, with the jitter drawn after seeding as the settings do.
float preset_value(uint32_t seed, const PresetControls& c, int w, int h, int i, int j) {
    random::seed(seed);
    const long double rh = (random::next_int(3) + c.hardness - 1) / 1000.0L;
    const long double rr = (random::next_int(3) + c.roundness - 1) / 1000.0L;
    const long double e = c.ellipticity / 1000.0L;
    const long double u = std::fabs(2.0L * i / (w - 1) - 1), v = std::fabs(2.0L * j / (h - 1) - 1);
    long double s;
    if (!c.thick)
        s = std::max(0.0L, 1 - std::pow(u / e, rr) - std::pow(v / e, rr));
    else
        s = std::pow(std::max(0.0L, 1 - std::pow(u, rr) - std::pow(v / e, rr)), 1 / rr);
    return float(std::min(255 * std::min(1.0L, rh * s), 255.0L));
}

TEST(BrushSettings, DefaultsAtStart) {
    random::seed(5);
    BrushSettings b;
    EXPECT_EQ(b.mask().width(), 41);
    EXPECT_EQ(b.mask().height(), 41);
    EXPECT_EQ(b.mask_rx(), 20);
    EXPECT_EQ(b.minimum_distance(), 1.0L);
    EXPECT_EQ(b.applies(), 1);
    EXPECT_EQ(b.deviation(), 0);
    EXPECT_EQ(b.rule(), CombineRule::Max);
    EXPECT_EQ(b.mode(), BrushMode::Selection);
    EXPECT_EQ(b.source(), ProfileSource::Presets);
    b.set_random_deviation(true, 20);
    EXPECT_EQ(b.deviation(), 20);
    b.set_distance(2.5L);
    EXPECT_EQ(b.minimum_distance(), 2.5L + 0.0001L);
    // "Stamp (effect)" writes rx + ry into "Distance:".
    b.set_mode(BrushMode::Stamp);
    EXPECT_EQ(b.distance(), 40.0L);
}

TEST(BrushSettings, CombineRules) {
    struct Case { CombineRule rule; uint8_t old, b, expected; } cases[] = {
        {CombineRule::Max, 100, 200, 200}, {CombineRule::Max, 200, 100, 200},
        {CombineRule::Min, 200, 255, 0},   {CombineRule::Min, 100, 50, 100}, {CombineRule::Min, 250, 50, 205},
        {CombineRule::Add, 200, 100, 255}, {CombineRule::Add, 20, 30, 50},
        {CombineRule::Subtract, 20, 30, 0}, {CombineRule::Subtract, 200, 30, 170},
    };
    for (const Case& c : cases) EXPECT_EQ(combine(c.rule, c.old, c.b), c.expected) << int(c.rule) << " " << int(c.old);
}

TEST(BrushSettings, PresetProfileValuesWithASeededGenerator) {
    struct Case {
        PresetControls controls;
        std::vector<std::pair<int, int>> points;
    } cases[] = {
        {{}, {{20, 20}, {30, 30}, {30, 20}, {35, 25}, {40, 20}, {0, 0}, {28, 22}}},
        {{1500, 2000, 500, false, true}, {{20, 20}, {25, 20}, {30, 20}, {20, 30}}},
        {{1500, 2000, 500, true, true}, {{20, 20}, {30, 20}, {38, 20}, {20, 30}}},
        {{4000, 600, 1000, false, true}, {{5, 7}, {33, 12}, {20, 39}}},
    };
    for (const Case& c : cases) {
        random::seed(99);
        BrushSettings b;
        b.presets = c.controls;
        random::seed(1234);
        b.evaluate_presets();
        for (auto [i, j] : c.points) {
            const float expected = preset_value(1234, c.controls, 41, 41, i, j);
            EXPECT_EQ(b.profile()(i, j), expected) << i << "," << j;
            EXPECT_EQ(b.mask()(i, j), std::nearbyint(expected)) << i << "," << j;
        }
    }
    // The pins of the default brush: full at the centre and where 1.5 (1 - u^2 - v^2) >= 1, zero at
    // u^2 + v^2 = 1 and in the corners.
    random::seed(1234);
    BrushSettings b;
    EXPECT_EQ(b.mask()(20, 20), 255);
    EXPECT_EQ(b.mask()(24, 24), 255);   // u = v = 0.2
    EXPECT_EQ(b.mask()(40, 20), 0);     // u = 1
    EXPECT_EQ(b.mask()(0, 0), 0);
    EXPECT_GT(b.mask()(30, 30), 0);     // u = v = 0.5: between
    EXPECT_LT(b.mask()(30, 30), 255);
    // Ellipticity 0.5 halves the brush in both directions in the plain profile, only vertically
    // with "Thick".
    b.presets.ellipticity = 500;
    b.evaluate_presets();
    EXPECT_EQ(b.mask()(30, 20), 0);
    EXPECT_EQ(b.mask()(20, 30), 0);
    b.presets.thick = true;
    b.evaluate_presets();
    EXPECT_GT(b.mask()(30, 20), 0);
    EXPECT_EQ(b.mask()(20, 30), 0);
}

TEST(BrushSettings, SeededJitterRepeats) {
    random::seed(77);
    BrushSettings a;
    random::seed(77);
    BrushSettings b;
    EXPECT_EQ(a.profile(), b.profile());
    // Formulas drawing random numbers repeat too, on any thread count.
    a.update();
    a.equation.formula = "random(0)";
    b.equation = a.equation;
    random::seed(3);
    a.evaluate_equation();
    random::seed(3);
    b.evaluate_equation();
    EXPECT_EQ(a.profile(), b.profile());
    EXPECT_NE(a.profile()(0, 0), a.profile()(1, 0));
    // And in point order, row after row: cell (1, 0) is the second draw.
    random::seed(3);
    random::next_real();
    EXPECT_EQ(a.profile()(1, 0), float(random::next_real() * 255.0L));
}

TEST(BrushSettings, LockAndUpdate) {
    random::seed(1);
    BrushSettings b;
    b.set_radius_x(30);
    EXPECT_EQ(b.radius_y(), 30);
    b.set_lock(false);
    b.set_radius_y(10);
    EXPECT_EQ(b.radius_x(), 30);
    EXPECT_EQ(b.mask().width(), 41);  // nothing resized before "Update"
    const uint8_t centre = b.mask()(20, 10);
    b.update();
    EXPECT_EQ(b.mask().width(), 61);
    EXPECT_EQ(b.mask().height(), 21);
    EXPECT_EQ(b.mask()(20, 10), centre);  // kept
    EXPECT_EQ(b.mask()(50, 10), 0);      // new
    EXPECT_EQ(b.profile().width(), 61);
    b.set_radius_x(0);
    EXPECT_EQ(b.radius_x(), 1);
    b.set_radius_y(6000);
    EXPECT_EQ(b.radius_y(), 5000);
}

TEST(BrushSettings, OpacityScalesTheMaskNotTheProfile) {
    random::seed(1);
    BrushSettings b;
    b.equation.formula = "(x+1)/2";  // a ramp 0..255 across the columns
    b.evaluate_equation();
    const BrushProfile profile = b.profile();
    b.set_opacity(500);
    EXPECT_TRUE(b.profile().shares_with(profile));
    for (int i = 0; i < 41; ++i) EXPECT_EQ(b.mask()(i, 3), std::nearbyint(0.5L * profile(i, 3))) << i;
    EXPECT_EQ(b.mask()(40, 3), 128);  // round(127.5) to even
    b.set_opacity(1);
    EXPECT_EQ(b.opacity(), 5);
}

TEST(BrushSettings, ShapedMaskIsStampedAsGivenAndTheProfileStays) {
    random::seed(1);
    BrushSettings b;
    const BrushProfile profile = b.profile();
    OpacityMap shaped(9, 5, 255);
    shaped(4, 2) = 0;
    shaped(0, 0) = 17;
    b.set_shaped_mask(shaped);
    EXPECT_TRUE(b.mask() == shaped);
    EXPECT_EQ(b.mask_rx(), 4);
    EXPECT_EQ(b.mask_ry(), 2);
    // The radius fields follow the mask even with "Lock" on.
    EXPECT_TRUE(b.lock());
    EXPECT_EQ(b.radius_x(), 4);
    EXPECT_EQ(b.radius_y(), 2);
    EXPECT_TRUE(b.profile().shares_with(profile));
    // The brush engine stamps the shaped mask.
    EXPECT_TRUE(brush_params(b).mask == shaped);
    // A new opacity builds the mask from the profile again.
    b.set_opacity(1000);
    EXPECT_EQ(b.mask().width(), 41);
}

TEST(BrushSettings, EquationProfile) {
    random::seed(1);
    BrushSettings b;
    b.equation.formula = "x*y";
    b.equation.z0 = -1;
    b.equation.z1 = 3;
    b.evaluate_equation();
    EXPECT_EQ(b.source(), ProfileSource::Equation);
    // x = -1 + 2 i / 40; f = x y; profile = (f + 1) / 4 x 255, unclamped.
    EXPECT_FLOAT_EQ(b.profile()(0, 0), 127.5f);
    EXPECT_FLOAT_EQ(b.profile()(30, 10), float((0.5L * -0.5L + 1) / 4 * 255));
    b.equation.z0 = 0.5;
    b.equation.z1 = 0.75;
    b.evaluate_equation();
    EXPECT_FLOAT_EQ(b.profile()(0, 0), float((1 - 0.5L) / 0.25L * 255));  // beyond 255 in the profile
    EXPECT_EQ(b.mask()(0, 0), 255);

    // Z0 = Z1 without Auto-Fit: the message, and the profile stays.
    const BrushProfile before = b.profile();
    b.equation.z1 = 0.5;
    b.equation.formula = "1";
    try {
        b.evaluate_equation();
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Minimal and maximal values for Z are identical.");
    }
    EXPECT_TRUE(b.profile().shares_with(before));
    // A formula the evaluator rejects: its error, nothing changed.
    b.equation.z1 = 1;
    b.equation.formula = "x+*";
    EXPECT_THROW(b.evaluate_equation(), EMathParserError);
    EXPECT_TRUE(b.profile().shares_with(before));

    // Auto-Fit: a constant 0.5 fills with round(127.5) = 128; a ramp spans 0..255.
    b.equation.auto_fit = true;
    b.equation.formula = "0.5";
    b.evaluate_equation();
    EXPECT_EQ(b.mask()(0, 0), 128);
    EXPECT_EQ(b.mask()(33, 17), 128);
    b.equation.formula = "x+5";
    b.evaluate_equation();
    EXPECT_EQ(b.mask()(0, 9), 0);
    EXPECT_EQ(b.mask()(40, 9), 255);
    EXPECT_EQ(b.mask()(20, 9), 128);
}

TEST(BrushSettings, EquationOnSeveralThreadsMatchesOnePointAtATime) {
    random::seed(1);
    BrushSettings b;
    b.set_lock(false);
    b.set_radius_x(70);
    b.set_radius_y(100);  // 141 x 201: many bands, shared between the workers
    b.update();
    b.equation.formula = "sin(x*3)*cos(y*2)+x/y";  // y = 0 falls on row 100: division by zero there
    b.equation.x0 = -2;
    b.equation.z0 = -1;
    b.evaluate_equation();
    TParser p;
    p.set_expression(b.equation.formula);
    auto f = [&](long double x, long double y) -> long double {
        p.X = x;
        p.Y = y;
        try {
            return p.value();
        } catch (const EEvaluationError&) {
            return 0;
        }
    };
    long double zmin = f(0, 0), zmax = zmin;
    for (int j = 0; j < 201; ++j)
        for (int i = 0; i < 141; ++i) {
            const long double v = f(-2 + 3.0L * i / 140, -1 + 2.0L * j / 200);
            zmin = std::min(zmin, v);
            zmax = std::max(zmax, v);
            ASSERT_EQ(b.profile()(i, j), float((v - -1) / (1 - -1) * 255)) << i << "," << j;
        }
    // Auto-Fit scales the exact values between their extremes.
    b.equation.auto_fit = true;
    b.evaluate_equation();
    for (int j = 0; j < 201; ++j)
        for (int i = 0; i < 141; ++i) {
            const long double v = f(-2 + 3.0L * i / 140, -1 + 2.0L * j / 200);
            ASSERT_EQ(b.profile()(i, j), float((v - zmin) / (zmax - zmin) * 255)) << i << "," << j;
        }
}

TEST(BrushSettings, FormulaValuesThatAreNotFiniteCountAsZero) {
    random::seed(1);
    BrushSettings b;
    // Column 20 has x = 0, columns 0..19 negative x.
    struct Case { const char* formula; int zero_column, good_column; bool fit; } cases[] = {
        {"1/x", 20, 40, true},          // division by zero at x = 0
        {"sqrt(x)", 10, 40, true},      // invalid operation for x < 0
        {"ln(x)*0+1", 5, 30, true},     // ln of a negative number
        {"exp(x*100000)", 40, 20, false},  // overflow for x = 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        b.equation = {};
        b.equation.formula = c.formula;
        b.evaluate_equation();
        EXPECT_EQ(b.profile()(c.zero_column, 7), 0.0f);
        EXPECT_GT(b.profile()(c.good_column, 7), 0.0f);
        // The same with Auto-Fit: the bad points count as 0 among the others.
        if (!c.fit) continue;
        b.equation.auto_fit = true;
        b.evaluate_equation();
        EXPECT_GT(b.profile()(c.good_column, 7), 0.0f);
    }
}

TEST(BrushSettings, FormulaPresetTexts) {
    struct Case { FormulaPreset preset; std::vector<long double> values; const char* text; } cases[] = {
        {FormulaPreset::Supersphere, {2, 3, 4}, "(max(0,1-abs(x)^3-abs(y)^4))^2"},
        {FormulaPreset::Supersphere, {0, 0.5, 2}, "(max(0,1-abs(x)^0.5-abs(y)^2))^0.01"},
        {FormulaPreset::Gauss, {2, 0.25}, "exp(0-sqr(x)/2-sqr(y)/0.25)"},
        {FormulaPreset::Wave, {3.1415L, 0}, "sin(sqrt(sqr(x)*3.1415+sqr(y)*0))"},
        {FormulaPreset::GaussWave, {3.1415L, 1.5, 0, 2},
         "sin(sqrt(sqr(x)*3.1415+sqr(y)*1.5))*exp(0-sqr(x)/0.01-sqr(y)/2)"},
        {FormulaPreset::Weibull, {1, 2, 3, 4}, "exp(0-(abs(x)^3)/1-(abs(y)^4)/2)"},
        {FormulaPreset::Wave, {0.00001L, 1e20L}, "sin(sqrt(sqr(x)*1E-5+sqr(y)*1E20))"},
    };
    // Whatever the locale says about decimal commas.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    for (const Case& c : cases) {
        const std::string text = formula_preset_text(c.preset, c.values);
        EXPECT_EQ(text, c.text);
        TParser p;
        EXPECT_NO_THROW(p.set_expression(text)) << text;
    }
    std::setlocale(LC_NUMERIC, old.c_str());
    if (!comma) GTEST_LOG_(INFO) << "no locale with a decimal comma installed";
    EXPECT_THROW(formula_preset_text(FormulaPreset::Gauss, {1}), Error);
    EXPECT_STREQ(formula_preset_info(FormulaPreset::GaussWave).title, "Wave-Gauss");
    EXPECT_STREQ(formula_preset_info(FormulaPreset::GaussWave).prompts[3].prompt, "Vertical vartiation:");
    // Each additional function compiles.
    for (const std::string& f : additional_functions()) {
        TParser p;
        EXPECT_NO_THROW(p.set_expression(f)) << f;
    }
}

TEST(BrushSettings, LoadedPictureIsResampledAndShaped) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vlr_brush_load_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "grey.bmp").string();
    // 2 x 2 greys 200, 100 / 50, 0 (a colour pixel reads as (B + G + R) div 3).
    RgbMap rgb(2, 2);
    rgb(0, 0) = {200, 200, 200};
    rgb(1, 0) = {100, 101, 101};  // 302 div 3 = 100
    rgb(0, 1) = {50, 50, 50};
    save_picture(file, rgb, nullptr);

    random::seed(1);
    BrushSettings b;
    b.load.file = (dir / "missing.bmp").string();
    EXPECT_FALSE(b.load_texture());
    EXPECT_EQ(b.source(), ProfileSource::Presets);

    b.load.file = file;
    b.load.resize_to_fit = true;  // rx = 2 div 2 + 0 = 1: 3 x 3
    ASSERT_TRUE(b.load_texture());
    ASSERT_EQ(b.mask().width(), 3);
    // sx = i 2 / 3, bilinear, with a zero column and row beyond the data.
    EXPECT_FLOAT_EQ(b.profile()(0, 0), 200.0f);
    EXPECT_FLOAT_EQ(b.profile()(1, 0), float(200.0L / 3 + 100.0L * 2 / 3));
    EXPECT_FLOAT_EQ(b.profile()(2, 0), float(100.0L * 2 / 3));
    EXPECT_FLOAT_EQ(b.profile()(0, 1), float(200.0L / 3 + 50.0L * 2 / 3));
    EXPECT_EQ(b.mask()(2, 0), 67);

    // "Additional function" 1 - t: 255 - value.
    b.load.additional_function = true;
    b.load.function = "1-t";
    ASSERT_TRUE(b.load_texture());
    EXPECT_FLOAT_EQ(b.profile()(0, 0), 55.0f);
    EXPECT_FLOAT_EQ(b.profile()(2, 2), 255.0f);

    // "Consider Hardness/Roundness/Ellipticity": the corners (u = v = 1) go to 0.
    b.load.additional_function = false;
    b.load.consider_shape = true;
    ASSERT_TRUE(b.load_texture());
    EXPECT_EQ(b.profile()(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(b.profile()(1, 1), float(200.0L / 9 + 100.0L * 2 / 9 + 50.0L * 2 / 9));  // centre: weight 1
    fs::remove_all(dir);
}

TEST(BrushSettings, LargestMaskReportsProgressAndCancels) {
    random::seed(1);
    BrushSettings b;
    b.set_radius_x(5000);
    b.update();
    ASSERT_EQ(b.mask().width(), 10001);
    const BrushProfile profile = b.profile();
    const OpacityMap mask = b.mask();
    std::vector<double> reports;
    const ProgressFn stop_early = [&](double done) {
        reports.push_back(done);
        return done < 0.05;
    };
    EXPECT_THROW(b.evaluate_presets(stop_early), Cancelled);
    EXPECT_TRUE(b.profile().shares_with(profile));
    EXPECT_TRUE(b.mask().shares_with(mask));
    ASSERT_GE(reports.size(), 2u);
    EXPECT_LT(reports.back(), 1.0);
    EXPECT_THROW(b.set_opacity(500, stop_early), Cancelled);
    EXPECT_EQ(b.opacity(), 1000);
    EXPECT_TRUE(b.mask().shares_with(mask));
    b.equation.formula = "x";
    EXPECT_THROW(b.evaluate_equation(stop_early), Cancelled);
    EXPECT_TRUE(b.profile().shares_with(profile));
}

} // namespace
} // namespace vlr
