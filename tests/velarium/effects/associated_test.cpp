// The associated effect: the alpha rules, texture sampling, the user-defined blend, the row kernels
// against the plain rule, and the command that applies it through the selection.
#include "velarium/effects/associated.h"

#include "base/random.h"
#include "velarium/canvas/history.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/commands/associated_commands.h"
#include "velarium/document/blend.h"
#include "tests/velarium/effects/formula_reference.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

TEST(AssociatedEffect, AlphaRuleTable) {
    struct Case {
        AlphaRule rule;
        uint8_t s, o, threshold;
        AlphaResult expected;
    };
    const Case cases[] = {
        {AlphaRule::Neuter, 100, 30, 2, {30, 100}},
        {AlphaRule::Foreground, 100, 30, 2, {100, 100}},
        {AlphaRule::Foreground, 128, 200, 2, {200, 128}},
        {AlphaRule::Background, 255, 200, 2, {0, 255}},
        {AlphaRule::Background, 100, 200, 2, {155, 100}},
        {AlphaRule::SmartSudden, 100, 2, 2, {100, 100}},  // o >= θ
        {AlphaRule::SmartSudden, 1, 0, 2, {0, 0}},        // o < θ, s <= 1
        {AlphaRule::SmartSudden, 9, 0, 2, {9, 255}},      // o < θ, s > 1
        {AlphaRule::SmartLinear, 50, 10, 2, {50, 50}},    // o > θ
        // o <= θ: round(255 + (0 - 2)(255 - 55) / 253) = round(253.419...) = 253
        {AlphaRule::SmartLinear, 55, 0, 2, {55, 253}},
        // θ = 255 would divide by zero: full weight at o = 255, none below
        {AlphaRule::SmartLinear, 40, 255, 255, {255, 255}},
        {AlphaRule::SmartLinear, 40, 100, 255, {100, 0}},
        // (128 x 0 + 128 x 255) div 256 = 127; (200 x 155 + 128 x 100) div 256 = 171
        {AlphaRule::Imprint, 255, 0, 2, {127, 0}},
        {AlphaRule::Imprint, 100, 200, 2, {171, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(alpha_rule(c.rule, c.s, c.o, c.threshold, 128), c.expected)
            << int(c.rule) << " s=" << int(c.s) << " o=" << int(c.o);
}

// One layer at canvas (left, top) with its selection.
struct Fixture {
    RgbMap bitmap;
    OpacityMap opacity;
    OpacityMap selection;
    AssociatedTarget target(int left = 0, int top = 0) {
        AssociatedTarget t;
        t.bitmap = &bitmap, t.opacity = &opacity, t.selection = &selection;
        t.left = left, t.top = top;
        return t;
    }
};

Fixture random_fixture(int w, int h, unsigned seed) {
    test::LayerMaps m = test::random_layer(w, h, seed);
    test::LayerMaps s = test::random_layer(w, h, seed + 1);
    return Fixture{m.rgb, m.opacity, s.opacity};
}

TEST(AssociatedEffect, PartExamples) {
    // "Foreground" with the constant colour over a transparent layer: full selection gives the colour at
    // full opacity; 128 gives opacity 128 and the colour at weight 128 / 255 over white.
    Fixture f{RgbMap(2, 1, Rgb{255, 255, 255}), OpacityMap(2, 1, 0), OpacityMap(2, 1)};
    f.selection(0, 0) = 255, f.selection(1, 0) = 128;
    AssociatedRun(AssociatedSettings{}).apply(SurfaceRect{0, 0, 1, 0}, f.target());
    EXPECT_EQ(f.bitmap(0, 0), (Rgb{95, 112, 255}));
    EXPECT_EQ(f.opacity(0, 0), 255);
    EXPECT_EQ(f.opacity(1, 0), 128);
    EXPECT_EQ(f.bitmap(1, 0), (Rgb{175, 183, 255}));  // round(95 x 128/255 + 255 x 127/255) = 175

    // "Background" (which blends with "Invisible"): a full selection makes the layer transparent and
    // keeps its colours. "Imprint": opacity 127, colours kept; strength 0 leaves the pixel alone.
    AssociatedSettings bg;
    bg.choose_alpha(AlphaRule::Background);
    EXPECT_EQ(bg.mode, BlendMode::Invisible);
    Fixture g{RgbMap(2, 1, Rgb{10, 20, 30}), OpacityMap(2, 1, 200), OpacityMap(2, 1, 255)};
    AssociatedRun(bg).apply(SurfaceRect{0, 0, 1, 0}, g.target());
    EXPECT_EQ(g.opacity(0, 0), 0);
    EXPECT_EQ(g.bitmap(0, 0), (Rgb{10, 20, 30}));
    AssociatedSettings imprint;
    imprint.choose_alpha(AlphaRule::Imprint);
    EXPECT_EQ(imprint.mode, BlendMode::Normal);
    Fixture h{RgbMap(2, 1, Rgb{10, 20, 30}), OpacityMap(2, 1, 0), OpacityMap(2, 1, 255)};
    h.opacity(1, 0) = 90;
    h.selection(1, 0) = 0;
    AssociatedRun(imprint).apply(SurfaceRect{0, 0, 1, 0}, h.target());
    EXPECT_EQ(h.opacity(0, 0), 127);
    EXPECT_EQ(h.bitmap(0, 0), (Rgb{10, 20, 30}));
    EXPECT_EQ(h.opacity(1, 0), 90);  // not (90 x 255) div 256 = 89
}

TEST(AssociatedEffect, RowKernelsEqualThePlainRule) {
    // Every mode that draws nothing, under every alpha rule, with channel opacities, on an odd region of
    // a layer placed off the origin; the user-defined rule and the drawing modes go by the plain rule.
    int checked = 0;
    for (const BlendModeInfo& info : blend_table()) {
        for (int rule = 0; rule < 7; ++rule) {
            if ((info.mode != BlendMode::Normal && info.mode != BlendMode::Multiply && rule != 1) || checked > 400)
                if ((int(info.mode) + rule) % 5 != 0) continue;  // a spread of the pairs
            AssociatedSettings s;
            s.mode = info.mode;
            s.alpha = AlphaRule(rule);
            s.opacity_g = 0.5L;
            s.global_opacity = 0.9L;
            s.alfa_l = "x*y+0.1", s.alfa_b = "max(x,y)";
            s.equation_r = "a*x", s.equation_g = "1-y", s.equation_b = "(c+t)/2";
            Fixture a = random_fixture(37, 23, unsigned(checked));
            Fixture b = a;
            const SurfaceRect region{5, 4, 40, 27};  // the layer lies at (4, 3): partly outside
            random::seed(9);
            AssociatedRun(s).apply(region, a.target(4, 3));
            random::seed(9);
            AssociatedRun(s).apply_reference(region, b.target(4, 3));
            ASSERT_TRUE(a.bitmap == b.bitmap) << info.name << " rule " << rule;
            ASSERT_TRUE(a.opacity == b.opacity) << info.name << " rule " << rule;
            ++checked;
        }
    }
    EXPECT_GT(checked, 60);
    // The effect changed something (the comparison above is not between two untouched layers).
    Fixture a = random_fixture(20, 10, 3), before = a;
    AssociatedRun(AssociatedSettings{}).apply(SurfaceRect{0, 0, 19, 9}, a.target());
    EXPECT_FALSE(a.bitmap == before.bitmap);
}

TEST(AssociatedEffect, TextureSamplingByEdgeModeAndReference) {
    AssociatedSettings s;
    s.source = EffectSource::Texture;
    s.texture = RgbMap(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) s.texture(x, y) = Rgb{uint8_t(x), uint8_t(y), 0};
    auto at = [&](int x, int y) -> std::optional<std::pair<int, int>> {
        const std::optional<Rgb> c = texture_sample(s, x, y, /*x0*/ 10, /*y0*/ 20, /*layer*/ 100, 200);
        if (!c) return std::nullopt;
        return std::pair<int, int>{c->r, c->g};
    };
    using P = std::pair<int, int>;
    s.edge = EdgeMode::Mirror;
    EXPECT_EQ(at(4, 0), (P{1, 0}));  // 4: 3 - 1 - 1
    EXPECT_EQ(at(-1, 3), (P{1, 0}));
    s.edge = EdgeMode::Wrap;
    EXPECT_EQ(at(4, 3), (P{1, 1}));  // tiles
    s.edge = EdgeMode::Boundary;
    EXPECT_EQ(at(9, -5), (P{2, 0}));
    s.edge = EdgeMode::Neglijate;
    EXPECT_EQ(at(2, 1), (P{2, 1}));
    EXPECT_FALSE(at(3, 0));
    EXPECT_FALSE(at(0, -1));
    // References: the offset applies in all; "Layer" subtracts the layer position, "Point of appliance"
    // the region's corner.
    s.offset_x = 1;
    s.edge = EdgeMode::Neglijate;
    EXPECT_EQ(at(1, 1), (P{2, 1}));
    s.reference = TextureReference::Layer;
    EXPECT_EQ(at(100, 201), (P{1, 1}));
    s.reference = TextureReference::Point;
    EXPECT_EQ(at(11, 20), (P{2, 0}));
    // A neglected pixel of the texture leaves the layer pixel untouched.
    Fixture f{RgbMap(5, 1, Rgb{9, 9, 9}), OpacityMap(5, 1, 0), OpacityMap(5, 1, 255)};
    AssociatedSettings n = s;
    n.reference = TextureReference::Surface;
    n.offset_x = 0;
    AssociatedRun(n).apply(SurfaceRect{0, 0, 4, 0}, f.target());
    EXPECT_EQ(f.bitmap(2, 0), (Rgb{2, 0, 0}));
    EXPECT_EQ(f.bitmap(3, 0), (Rgb{9, 9, 9}));
    EXPECT_EQ(f.opacity(3, 0), 0);
    // Without a texture: the message, nothing changed.
    AssociatedSettings none;
    none.source = EffectSource::Texture;
    const Fixture kept = f;
    try {
        AssociatedRun(none).apply(SurfaceRect{0, 0, 4, 0}, f.target());
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), kNoTextureLoaded);
    }
    EXPECT_TRUE(f.bitmap == kept.bitmap);
}

TEST(AssociatedEffect, UserDefinedBlendInBothModels) {
    AssociatedSettings s;
    s.mode = BlendMode::UserDefined;
    s.colour = Rgb{200, 100, 50};
    // RGB: each channel from its equation, held to 0..255 (not folded: -2 gives 0, not 255).
    s.equation_r = "1-a", s.equation_g = "x", s.equation_b = "-2";
    Fixture f{RgbMap(1, 1, Rgb{30, 60, 90}), OpacityMap(1, 1, 0), OpacityMap(1, 1, 255)};
    AssociatedRun(s).apply(SurfaceRect{0, 0, 0, 0}, f.target());
    EXPECT_EQ(f.bitmap(0, 0), (Rgb{55, 30, 0}));
    // HSL: the upper colour's hue, saturation and value give it back unchanged.
    s.model = ColourModel::Hsl;
    s.equation_r = "a", s.equation_g = "b", s.equation_b = "c";
    Fixture g{RgbMap(1, 1, Rgb{30, 60, 90}), OpacityMap(1, 1, 0), OpacityMap(1, 1, 255)};
    AssociatedRun(s).apply(SurfaceRect{0, 0, 0, 0}, g.target());
    EXPECT_EQ(g.bitmap(0, 0), (Rgb{200, 100, 50}));
    // A hue HSV_to_RGB does not write keeps the lower colour.
    s.equation_r = "1000";
    Fixture h{RgbMap(1, 1, Rgb{30, 60, 90}), OpacityMap(1, 1, 0), OpacityMap(1, 1, 255)};
    AssociatedRun(s).apply(SurfaceRect{0, 0, 0, 0}, h.target());
    EXPECT_EQ(h.bitmap(0, 0), (Rgb{30, 60, 90}));
    // Fields name compile errors.
    s.equation_g = "(";
    try {
        AssociatedRun run(s);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()).rfind("S: ", 0), 0u) << e.what();
    }
}

// ---- the command ----

class AssociatedCommand : public ::testing::Test {
protected:
    Document doc = make_blank_document(20, 12);
    EditorState state;
    UnattendedPrompts prompts;
    DirectRunner runner;
    Session session{state, prompts, runner};
    void SetUp() override {
        session.document = &doc;
        state.selected_layer = 0;
        doc.layers[0] = make_white_layer("Layer 1", 10, 8, 1);
        doc.layers[0].x = 5, doc.layers[0].y = 2;
        doc.selection = OpacityMap(20, 12);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) doc.selection(2 + x, 3 + y) = 255;  // (2..5, 3..6)
    }
};

TEST_F(AssociatedCommand, RestrictExpandAndAuto) {
    AssociatedEffect restrict;
    Change c = commands::apply_effect_through_selection(session, restrict);
    EXPECT_EQ(c.redraw, Change::Redraw::Area);
    EXPECT_EQ(c.area, (SurfaceRect{5, 3, 5, 6}));  // clipped to the layer
    EXPECT_TRUE(c.history);
    ASSERT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history[0].description, "Constant Color");
    EXPECT_EQ(doc.layers[0].bitmap(0, 1), (Rgb{95, 112, 255}));
    EXPECT_EQ(doc.layers[0].bitmap(1, 1), (Rgb{255, 255, 255}));
    // Undo gives the layer back.
    undo_history_entry(doc, 0, [] { return true; });
    EXPECT_EQ(doc.layers[0].bitmap(0, 1), (Rgb{255, 255, 255}));

    AssociatedSettings s;
    s.restrict_to_layer = false;
    AssociatedEffect expand(s);
    c = commands::apply_effect_through_selection(session, expand, /*clear_after*/ true);
    EXPECT_EQ(c.redraw, Change::Redraw::Surface);
    const layer& l = doc.layers[0];
    EXPECT_EQ(l.x, 1);  // grown by 5 - 2 + 1
    EXPECT_EQ(l.bitmap(1, 1), (Rgb{95, 112, 255}));  // canvas (2, 3)
    EXPECT_EQ(selection_bounds(doc.selection, 0).empty(), true);  // "Auto" cleared it
}

TEST_F(AssociatedCommand, FailureLeavesLayerAndHistoryWhole) {
    AssociatedSettings s;
    s.alpha = AlphaRule::UserDefined;
    s.alfa_l = "1/(x-1)";  // x = o / 255 = 1 on the white layer: division by zero
    s.restrict_to_layer = false;
    AssociatedEffect failing(s);
    const layer before = doc.layers[0];
    EXPECT_THROW(commands::apply_effect_through_selection(session, failing), std::exception);
    EXPECT_EQ(doc.layers[0].width, before.width);
    EXPECT_EQ(doc.layers[0].x, before.x);
    EXPECT_TRUE(doc.layers[0].bitmap == before.bitmap);
    EXPECT_TRUE(doc.history.empty());
    // An empty selection applies nothing and records nothing.
    doc.selection.fill(1);  // bytes of 1 do not count
    AssociatedEffect plain;
    EXPECT_EQ(commands::apply_effect_through_selection(session, plain).redraw, Change::Redraw::None);
    EXPECT_TRUE(doc.history.empty());
}

TEST(AssociatedEffect, ShapeBrushMask) {
    RgbMap tex(6, 4, Rgb{0, 0, 0});
    tex(1, 1) = Rgb{3, 4, 0};  // distance 5 from the black key: 255 x 5 / 10
    tex(2, 2) = Rgb{200, 0, 0};
    const OpacityMap m = shape_brush_mask(tex, Rgb{0, 0, 0}, 10);
    EXPECT_EQ(m.width(), 5);  // rx = 6 div 2 - 1 = 2
    EXPECT_EQ(m.height(), 3);  // ry = 1
    EXPECT_EQ(m(0, 0), 0);
    EXPECT_EQ(m(1, 1), 128);
    EXPECT_EQ(m(2, 2), 255);
    EXPECT_THROW(shape_brush_mask(RgbMap(3, 8), Rgb{}, 5), Error);
    EXPECT_THROW(shape_brush_mask(RgbMap(), Rgb{}, 5), Error);
}

} // namespace
} // namespace vlr

namespace vlr {
namespace {

TEST_F(AssociatedCommand, OtherEffectsRunWithTheWindowsBlending) {
    // A blur of a striped layer through the selection: with "Normal" the colours change; with the
    // window's "Invisible" blend (what "Background" picks) the blur's colours are not taken.
    layer& l = doc.layers[0];
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) l.bitmap(x, y) = x % 2 ? Rgb{0, 0, 0} : Rgb{250, 250, 250};
    const RgbMap striped = l.bitmap;
    doc.selection.fill(255);
    AssociatedSettings s;
    s.source = EffectSource::Other;
    s.other_effect = "box";
    AssociatedEffect normal(s);
    commands::apply_effect_through_selection(session, normal);
    EXPECT_FALSE(doc.layers[0].bitmap == striped);
    doc.layers[0].bitmap = striped;
    s.choose_alpha(AlphaRule::Background);
    AssociatedEffect invisible(s);
    commands::apply_effect_through_selection(session, invisible);
    EXPECT_TRUE(doc.layers[0].bitmap == striped);
    EXPECT_EQ(doc.layers[0].opacity_map(3, 3), 0);  // "Background" with a full selection
}

} // namespace
} // namespace vlr
