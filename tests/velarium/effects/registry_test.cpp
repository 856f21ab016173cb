/*
 * Tests the effect registry: effects found by name, their parameter lists, and how typed KEY=VALUE
 * text is parsed and checked against each parameter's description. It also tests the "formula"
 * effect on a region of a layer. There the expected result comes from formula_reference or
 * apply_pixel_formulas, and random numbers are re-seeded before each run so that random draws
 * match. Error text is compared word for word through error_of.
 */
#include "velarium/effects/registry.h"

#include "base/error.h"
#include "base/random.h"
#include "expr/parser.h"
#include "imaging/numbers.h"
#include "velarium/effects/pixel_formula.h"

#include "tests/velarium/effects/formula_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace vlr {
namespace {

// Returns the message of a vlr::Error thrown by f, or "(no error)" when f returns normally.
// Exceptions of other types propagate to the test.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(EffectRegistry, ListsEffectsByUniqueShortNames) {
    std::set<std::string> names;
    for (const Effect* e : all_effects()) {
        // insert().second is false for a duplicate, which would fail this check for the repeated
        // name.
        EXPECT_TRUE(names.insert(e->name).second) << e->name;
        EXPECT_EQ(find_effect(e->name), e);
        EXPECT_TRUE(e->apply) << e->name;
    }
    const Effect& formula = effect_named("formula");
    EXPECT_EQ(all_effects().front(), &formula);
    EXPECT_EQ(formula.title, "... advanced");
    EXPECT_EQ(formula.description, "... advanced");
    EXPECT_EQ(formula.writes, EffectWrites::Both);
    EXPECT_EQ(effect_synopsis(formula), "formula r=a g=b b=c a=d");
    // Lookup matches case exactly: "Formula" is not found.
    EXPECT_EQ(find_effect("Formula"), nullptr);
    EXPECT_EQ(error_of([] { effect_named("blurr"); }), "Unknown effect \"blurr\"");

    const EffectParams defaults = default_effect_params(formula);
    EXPECT_EQ(defaults.formula("r"), "a");
    EXPECT_EQ(defaults.formula("a"), "d");
    // Parameters that are not given keep their defaults, so g stays "b". Their order in the list
    // does not matter.
    const EffectParams given = parse_effect_params(formula, {{"a", "1-d"}, {"r", "x"}});
    EXPECT_EQ(given.formula("r"), "x");
    EXPECT_EQ(given.formula("g"), "b");
    EXPECT_EQ(given.formula("a"), "1-d");
}

// An effect with one parameter of each kind, to check values against their descriptions.
Effect typed_effect() {
    Effect e;
    e.name = "probe";
    // Each entry gives a name, type, default text, label, minimum, maximum and choices. Per the
    // error cases below: radius must lie in 1..100, gain must be at least 0, and floor at most
    // 2.5.
    e.params = {
        {"radius", ParamType::Integer, "3", "Radius:", 1, 100, {}},
        {"gain", ParamType::Real, "1.0", "Gain:", 0, {}, {}},
        {"floor", ParamType::Real, "0", "Floor:", {}, 2.5L, {}},
        {"auto", ParamType::Boolean, "true", "Automatic", {}, {}, {}},
        {"preset", ParamType::Choice, "Gauss", "Presets:", {}, {}, {"Gauss", "Weibull", "Blur (soft)"}},
        {"f", ParamType::Formula, "exp(0-hypot(x,y))", "Equation:", {}, {}, {}},
    };
    return e;
}

TEST(EffectRegistry, ValuesAreCheckedAgainstTheirDescriptions) {
    const Effect e = typed_effect();
    // Defaults, and values as typed (a decimal comma, blanks, any letter case for choices and flags).
    const EffectParams d = default_effect_params(e);
    EXPECT_EQ(d.integer("radius"), 3);
    EXPECT_EQ(d.real("gain"), 1.0L);
    EXPECT_TRUE(d.boolean("auto"));
    // A choice is read as its index in the list: "Gauss" is 0.
    EXPECT_EQ(d.choice("preset"), 0);
    EXPECT_EQ(d.formula("f"), "exp(0-hypot(x,y))");
    const EffectParams p = parse_effect_params(
        e, {{"radius", " 100 "}, {"gain", "2,5"}, {"floor", "-7"}, {"auto", "Off"}, {"preset", "blur (SOFT)"}});
    EXPECT_EQ(p.integer("radius"), 100);
    EXPECT_EQ(p.real("gain"), 2.5L);
    EXPECT_EQ(p.real("floor"), -7.0L);
    EXPECT_FALSE(p.boolean("auto"));
    EXPECT_EQ(p.choice("preset"), 2);
    // text returns the value exactly as typed, with the comma unconverted.
    EXPECT_EQ(p.text("gain"), "2,5");
    // Reading a parameter as the wrong type, or one that does not exist, throws std::logic_error
    // rather than vlr::Error.
    EXPECT_THROW(p.real("radius"), std::logic_error);  // a programming error, not the user's
    EXPECT_THROW(p.formula("g"), std::logic_error);

    struct Case {
        std::vector<ParamText> given;
        std::string error;
    };
    const Case cases[] = {
        {{{"sigma", "1"}}, "Effect \"probe\" has no parameter \"sigma\" (its parameters: radius, gain, floor, auto, preset, f)"},
        {{{"Radius", "1"}}, "Effect \"probe\" has no parameter \"Radius\" (its parameters: radius, gain, floor, auto, preset, f)"},
        {{{"radius", "4"}, {"radius", "5"}}, "Parameter \"radius\" of \"probe\" is given twice"},
        {{{"gain", "abc"}}, "Parameter \"gain\" of \"probe\": \"abc\" is not a number"},
        {{{"gain", ""}}, "Parameter \"gain\" of \"probe\": \"\" is not a number"},
        {{{"radius", "2.5"}}, "Parameter \"radius\" of \"probe\": \"2.5\" is not a whole number"},
        {{{"radius", "0"}}, "Parameter \"radius\" of \"probe\": 0 is out of range 1..100"},
        {{{"radius", "101"}}, "Parameter \"radius\" of \"probe\": 101 is out of range 1..100"},
        {{{"gain", "-0.5"}}, "Parameter \"gain\" of \"probe\": -0.5 is less than 0"},
        {{{"floor", "2.6"}}, "Parameter \"floor\" of \"probe\": 2.6 is more than 2.5"},
        {{{"auto", "maybe"}}, "Parameter \"auto\" of \"probe\": \"maybe\" is not true or false"},
        {{{"preset", "Box"}}, "Parameter \"preset\" of \"probe\": \"Box\" is not one of: Gauss, Weibull, Blur (soft)"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of([&] { parse_effect_params(e, c.given); }), c.error);
    EXPECT_EQ(error_of([&] { parse_effect_params(effect_named("formula"), {{"alpha", "1"}}); }),
              "Effect \"formula\" has no parameter \"alpha\" (its parameters: r, g, b, a)");

    // KEY=VALUE splits at the first "=".
    EXPECT_EQ(split_param("r=a=b"), (ParamText{"r", "a=b"}));
    // An empty value is allowed, but an empty key or a missing "=" is refused.
    EXPECT_EQ(split_param("r="), (ParamText{"r", ""}));
    EXPECT_EQ(error_of([] { split_param("r"); }), "\"r\" is not KEY=VALUE");
    EXPECT_EQ(error_of([] { split_param("=1"); }), "\"=1\" is not KEY=VALUE");
}

using Maps = test::LayerMaps;

using test::formula_reference;
using test::random_layer;

TEST(FormulaEffect, ChangesOnlyItsRegionWithCoordinatesAcrossTheLayer) {
    const Effect& effect = effect_named("formula");
    const PixelFormulas cases[] = {
        {"x", "1-b", "y*c+a/3", "1-d"},
        {"rnd(2)*a", "x", "random(0)", "whatever(x,y)"},  // the column-by-column path, draws in region order
    };
    // Regions are inclusive corner pairs x1, y1, x2, y2: the second is column 0 of a 45-row layer,
    // and the third is the single bottom-right pixel of the 64x45 layer.
    const LayerRect regions[] = {{3, 2, 40, 30}, {0, 0, 0, 44}, {63, 44, 63, 44}, {10, 5, 10, 5}};
    const Maps in = random_layer(64, 45, 3);
    for (const PixelFormulas& f : cases)
        for (const LayerRect& r : regions) {
            // The same seed before the reference and before the effect lets the random case match
            // draw for draw.
            random::seed(5);
            const Maps expected = formula_reference(in, f, r);
            random::seed(5);
            EffectMaps got{in.rgb, in.opacity};
            EffectJob job;
            job.region = r;
            effect.apply(parse_effect_params(effect, {{"r", f.r}, {"g", f.g}, {"b", f.b}, {"a", f.alpha}}), got, job);
            ASSERT_EQ(got.rgb, expected.rgb) << f.r << " " << r.x1 << "," << r.y1;
            ASSERT_EQ(got.opacity, expected.opacity) << f.r << " " << r.x1 << "," << r.y1;
            // Each case must change some pixel, so an apply that did nothing would fail.
            ASSERT_FALSE(got.rgb == in.rgb);
        }
}

TEST(FormulaEffect, OverTheWholeLayerItIsApplyPixelFormulas) {
    const Effect& effect = effect_named("formula");
    const PixelFormulas f{"sin(x*7)*cos(y*3)+a/2", "1-b", "sqrt(c)", "max(d,x)"};
    Maps expected = random_layer(37, 23, 9);
    // got is built before expected is overwritten, so it starts from the original layer.
    EffectMaps got{expected.rgb, expected.opacity};
    apply_pixel_formulas(expected.rgb, expected.opacity, f);
    EffectJob job;
    job.region = whole_rect(37, 23);
    effect.apply(parse_effect_params(effect, {{"r", f.r}, {"g", f.g}, {"b", f.b}, {"a", f.alpha}}), got, job);
    EXPECT_EQ(got.rgb, expected.rgb);
    EXPECT_EQ(got.opacity, expected.opacity);
}

TEST(FormulaEffect, OnlyTheRegionIsEvaluated) {
    // 1/(x-1) divides by zero in the last column only: a region without it succeeds.
    Maps m = random_layer(8, 4, 1);
    const Maps before = m;
    const PixelFormulas f{"1/(x-1)", "b", "c", "d"};
    EXPECT_THROW(apply_pixel_formulas(m.rgb, m.opacity, f, LayerRect{2, 0, 7, 3}), EZeroDivide);
    EXPECT_EQ(m.rgb, before.rgb);
    EXPECT_EQ(m.opacity, before.opacity);
    // The region stops at column 6, so 1/(x-1) never meets x = 1.
    apply_pixel_formulas(m.rgb, m.opacity, f, LayerRect{2, 0, 6, 3});
    // With width 8, x = 6/7 and 1/(6/7-1) = -7, which clamps to 0.
    EXPECT_EQ(m.rgb(6, 0).r, 0);  // 1/(6/7-1) = -7 gives 0
    EXPECT_EQ(m.rgb(7, 0), before.rgb(7, 0));
    // A region outside the maps changes nothing, but the formulas are still compiled.
    EXPECT_THROW(apply_pixel_formulas(m.rgb, m.opacity, PixelFormulas{"(", "b", "c", "d"}, LayerRect{20, 0, 30, 3}),
                 EMathParserError);
}

} // namespace
} // namespace vlr
