/*
 * Tests apply_pixel_formulas, which rewrites a layer's RGB and opacity maps from four formulas,
 * one for each of R, G, B and alpha. In the formulas, x and y are pixel coordinates, and a, b, c
 * and d are the pixel's old red, green, blue and opacity. Results are compared with
 * formula_reference under the same random seed, so random draws must happen in the same order.
 * Other tests cover errors, progress reports and cancelling. A run that fails or is cancelled must
 * leave both maps as they were.
 */
#include "velarium/effects/pixel_formula.h"

#include "tests/velarium/effects/formula_reference.h"

#include "expr/parser.h"
#include "imaging/numbers.h"
#include "base/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace {

using vlr::OpacityMap;
using vlr::PixelFormulas;
using vlr::Rgb;
using vlr::RgbMap;

using Layer = vlr::test::LayerMaps;
using vlr::test::random_layer;
using vlr::test::formula_reference;

TEST(PixelFormula, DefaultsLeaveTheLayerUnchanged) {
    Layer l = random_layer(37, 23);
    const Layer before = l;
    // Default-constructed PixelFormulas must be an identity on both maps.
    vlr::apply_pixel_formulas(l.rgb, l.opacity, PixelFormulas{});
    EXPECT_EQ(l.rgb, before.rgb);
    EXPECT_EQ(l.opacity, before.opacity);
}

TEST(PixelFormula, XGivesAGreyRampAndAlphaFormulasSetOpacity) {
    Layer l = random_layer(256, 3);
    // x runs from 0 at the first column to 1 at the last, so on a 256-wide layer column 37 gets
    // 37/255 and is stored as 37.
    vlr::apply_pixel_formulas(l.rgb, l.opacity, PixelFormulas{"x", "x", "x", "1-d"});
    // This builds the same input again, relying on random_layer(256, 3) giving the same layer on
    // every call; l itself has already been overwritten.
    const Layer before = random_layer(256, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 256; ++x) {
            ASSERT_EQ(l.rgb(x, y), (Rgb{uint8_t(x), uint8_t(x), uint8_t(x)}));
            ASSERT_EQ(l.opacity(x, y), 255 - before.opacity(x, y));
        }
    // Out-of-range results are clamped: 2 gives 255 and -1 gives 0.
    for (auto [formula, value] : {std::pair{"2", 255}, {"-1", 0}}) {
        vlr::apply_pixel_formulas(l.rgb, l.opacity, PixelFormulas{"a", "b", "c", formula});
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 256; ++x) ASSERT_EQ(l.opacity(x, y), value) << formula;
    }
}

TEST(PixelFormula, EveryFormulaSeesThePixelsOldValues) {
    Layer l = random_layer(9, 5);
    const Layer before = l;
    // The channels are swapped in a cycle, so if any formula read a channel already written for
    // this pixel, a swapped value would show up here.
    vlr::apply_pixel_formulas(l.rgb, l.opacity, PixelFormulas{"b", "a", "d", "c"});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(l.rgb(x, y).r, before.rgb(x, y).g);
            EXPECT_EQ(l.rgb(x, y).g, before.rgb(x, y).r);
            EXPECT_EQ(l.rgb(x, y).b, before.opacity(x, y));
            EXPECT_EQ(l.opacity(x, y), before.rgb(x, y).b);
        }
}

TEST(PixelFormula, RowPathEqualsThePlainRuleIncludingRandomDrawOrder) {
    // The third case draws random numbers, so it can only match the reference if both draw in the
    // same order.
    const PixelFormulas cases[] = {
        {"sin(x*7)*cos(y*3)+a/2", "sqrt((x-0.5)^2+(y-0.5)^2)", "b*c-d", "max(a,x)^2"},
        {"a*(1-d)+x*d", "5DIV2*c", "hypot(a,b)", "sharpnl(x-0.5,3)"},
        {"random(0)", "a", "rnd(2)*b", "whatever(x,y)"},  // draws in column order, R G B alpha per pixel
    };
    for (const PixelFormulas& f : cases) {
        // Single pixels, single columns and single rows catch edge cases in how work is split; the
        // larger size gives several rows.
        for (auto [w, h] : {std::pair{1, 1}, {1, 17}, {17, 1}, {64, 45}}) {
            // The seed depends on the size, for example 64x45 gives 6445.
            const Layer in = random_layer(w, h, unsigned(w * 100 + h));
            vlr::random::seed(99);
            const Layer expected = formula_reference(in, f);
            Layer got = in;
            vlr::random::seed(99);
            vlr::apply_pixel_formulas(got.rgb, got.opacity, f);
            ASSERT_EQ(got.rgb, expected.rgb) << f.r << " " << w << "x" << h;
            ASSERT_EQ(got.opacity, expected.opacity) << f.r << " " << w << "x" << h;
        }
    }
}

TEST(PixelFormula, FailuresLeaveTheMapsAsTheyWere) {
    Layer l = random_layer(5, 4);
    const Layer before = l;
    // Does not compile: nothing runs.
    // Errors are named by their field and keep their class.
    try {
        vlr::apply_pixel_formulas(l.rgb, l.opacity, PixelFormulas{"a", "b+", "c", "d"});
        FAIL() << "no error";
    } catch (const vlr::ESyntaxError& e) {
        // An rfind at position 0 checks that the message starts with the G field's label and the
        // parser's message.
        EXPECT_EQ(std::string(e.what()).rfind("G: Error parsing expression", 0), 0u) << e.what();
    }
    // x = 0.5 in column 2 divides by zero part-way through the picture.
    try {
        // On this 5-wide layer x is column/4, so column 2 gives x = 0.5.
        vlr::apply_pixel_formulas(l.rgb, l.opacity, PixelFormulas{"x", "1/(x-0.5)", "c", "d"});
        FAIL() << "no error";
    } catch (const vlr::EZeroDivide& e) {
        EXPECT_STREQ(e.what(), "G: Floating point division by zero");
    }
    // The first failing pixel in column order decides the message: G overflows in column 0
    // before R divides by zero in column 2.
    try {
        // exp(20000) in column 0 overflows before column 2 is reached.
        vlr::apply_pixel_formulas(l.rgb, l.opacity, PixelFormulas{"1/(x-0.5)", "exp(20000*(1-x))", "c", "d"});
        FAIL() << "no error";
    } catch (const vlr::EOverflow& e) {
        EXPECT_STREQ(e.what(), "G: Floating point overflow");
    }
    // The alpha field is named by its label too.
    try {
        vlr::apply_pixel_formulas(l.rgb, l.opacity, PixelFormulas{"a", "b", "c", "1/(x-0.5)"});
        FAIL() << "no error";
    } catch (const vlr::EZeroDivide& e) {
        EXPECT_STREQ(e.what(), "\u03B1: Floating point division by zero");
    }
    // After all four failures, both maps must still equal the input.
    EXPECT_EQ(l.rgb, before.rgb);
    EXPECT_EQ(l.opacity, before.opacity);
}

// Records progress reports; asks to stop at report number `stop_at` (counted from 1; 0: never).
struct ProgressLog {
    // Every reported fraction, in the order received.
    std::vector<double> values;
    size_t stop_at = 0;
    // Set if any report arrives on a thread other than the one that created the log.
    bool off_thread = false;
    std::thread::id caller = std::this_thread::get_id();

    // The lambda captures this, so the log must outlive the apply call. Returning false asks the
    // caller to stop; with stop_at = 2 the second report returns false.
    vlr::ProgressFn fn() {
        return [this](double v) {
            values.push_back(v);
            off_thread |= std::this_thread::get_id() != caller;
            return stop_at == 0 || values.size() < stop_at;
        };
    }
};

// Row path (threads) and column path (formulas drawing random numbers), each over several bands.
const PixelFormulas kBandedCases[] = {
    {"sin(x*7)*cos(y*3)+a/2", "b*c-d", "hypot(a,b)", "max(a,x)^2"},
    {"rnd(1)", "a", "b*y", "d"},
};

TEST(PixelFormula, ProgressChangesNothing) {
    for (const PixelFormulas& f : kBandedCases) {
        const Layer in = random_layer(300, 200);
        Layer plain = in, watched = in;
        vlr::random::seed(5);
        vlr::apply_pixel_formulas(plain.rgb, plain.opacity, f);
        // Random state after the plain run; the watched run must end on the same state, so
        // progress must not change how many numbers are drawn.
        const uint32_t state = vlr::random::state();
        vlr::random::seed(5);
        ProgressLog log;
        vlr::apply_pixel_formulas(watched.rgb, watched.opacity, f, log.fn());
        EXPECT_EQ(vlr::random::state(), state);
        EXPECT_EQ(watched.rgb, plain.rgb) << f.r;
        EXPECT_EQ(watched.opacity, plain.opacity) << f.r;
        // Reports between the bands (on threads the calling thread may finish its bands last).
        ASSERT_GE(log.values.size(), &f == &kBandedCases[1] ? 3u : 2u) << f.r;
        EXPECT_EQ(log.values.front(), 0.0);
        EXPECT_EQ(log.values.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(log.values.begin(), log.values.end()));
        EXPECT_LE(log.values.size(), 300u);
        EXPECT_FALSE(log.off_thread);
    }
}

TEST(PixelFormula, CancelLeavesTheMapsAsTheyWere) {
    for (const PixelFormulas& f : kBandedCases)
        for (size_t stop_at : {1, 2}) {
            Layer l = random_layer(300, 200);
            const Layer before = l;
            ProgressLog log;
            log.stop_at = stop_at;
            EXPECT_THROW(vlr::apply_pixel_formulas(l.rgb, l.opacity, f, log.fn()), vlr::Cancelled);
            EXPECT_EQ(log.values.size(), stop_at);
            EXPECT_EQ(l.rgb, before.rgb) << f.r << " " << stop_at;
            EXPECT_EQ(l.opacity, before.opacity) << f.r << " " << stop_at;
        }
}

} // namespace
