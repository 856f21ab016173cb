/*
 * Tests fade_layers, which merges a layer's current bitmap and opacity with its history snapshot
 * under FaderSettings, and fader_preview_picture, which shows a result over a checkerboard. The
 * Faded fixture makes every snapshot pixel differ from the current one, so each check can tell
 * which source a result pixel came from. The tests vary the selection weight, alpha rule, canvas
 * offsets and user equations, and check that bad equations or canvas sizes throw.
 */
#include "velarium/canvas/fader.h"

#include "expr/parser.h"
#include "velarium/canvas/history.h"
#include "velarium/document/blend.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

// A 4 x 3 layer with a kind-1 snapshot, then changed everywhere: new colours and opacities differ
// from the old ones at every pixel.
struct Faded {
    // A blank 4 x 3 document; its first layer is the one faded.
    Document doc = make_blank_document(4, 3);
    layer& now() { return doc.layers[0]; }
    const layer_history& old() const { return doc.history[0]; }
    Faded() {
        layer& l = doc.layers[0];
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                // Snapshot colours are (20x, 30y, 40) and snapshot opacities are 60 + x.
                l.bitmap(x, y) = Rgb{uint8_t(20 * x), uint8_t(30 * y), 40};
                l.opacity_map(x, y) = uint8_t(60 + x);
            }
        // The snapshot is history[0] and holds the colours and opacities set just above.
        new_history_item(doc, 0, kHistoryBoth, "Blur");
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                // Current opacities are 220 - y, so row 0 is 220 and row 2 is 218.
                l.bitmap(x, y) = Rgb{200, uint8_t(100 + x), uint8_t(50 + y)};
                l.opacity_map(x, y) = uint8_t(220 - y);
            }
    }
    // The canvas matches the layer; every other setting keeps its default.
    FaderSettings settings() const {
        FaderSettings s;
        s.canvas_width = 4;
        s.canvas_height = 3;
        return s;
    }
};

TEST(Fader, NewLayerNormalWithoutSelectionReproducesTheLayer) {
    Faded f;
    FaderSettings s = f.settings();
    // With defaults and both selection flags off, the result is exactly the current layer.
    s.selected_rgb = s.selected_opacity = false;
    const FaderResult r = fade_layers(f.doc, f.now(), f.old(), s);
    EXPECT_EQ(r.bitmap, f.now().bitmap);
    EXPECT_EQ(r.opacity_map, f.now().opacity_map);
}

TEST(Fader, EmptySelectionGivesTheLayersColoursAndTheSnapshotsOpacity) {
    Faded f;
    // Defaults with an empty selection: colours come from the current layer, opacities from the
    // snapshot.
    const FaderResult r = fade_layers(f.doc, f.now(), f.old(), f.settings());
    EXPECT_EQ(r.bitmap, f.now().bitmap);
    EXPECT_EQ(r.opacity_map, f.old().opacity_map);
}

TEST(Fader, OldLayerAtOpacityZeroReproducesTheSnapshot) {
    Faded f;
    FaderSettings s = f.settings();
    s.alpha = FaderAlpha::OldLayer;
    s.opacity = 0;
    s.selected_rgb = s.selected_opacity = false;
    const FaderResult r = fade_layers(f.doc, f.now(), f.old(), s);
    EXPECT_EQ(r.bitmap, f.old().bitmap);
    EXPECT_EQ(r.opacity_map, f.old().opacity_map);
}

TEST(Fader, FullySelectedPixelKeepsTheOldColourAndTheRulesOpacity) {
    Faded f;
    f.doc.selection(1, 2) = 255;
    f.doc.selection(2, 2) = 51;  // w = 0.8
    const FaderResult r = fade_layers(f.doc, f.now(), f.old(), f.settings());
    EXPECT_EQ(r.bitmap(1, 2), f.old().bitmap(1, 2));
    // The fully selected pixel (1, 2) gets the snapshot colour and the current opacity 218.
    EXPECT_EQ(r.opacity_map(1, 2), f.now().opacity_map(1, 2));
    // alpha = Round(218 x 0.2 + 62 x 0.8) = Round(93.2); colour = Normal at weight 0.8
    EXPECT_EQ(r.opacity_map(2, 2), 93);
    const Rgb expect = blend_normal(f.old().bitmap(2, 2), f.now().bitmap(2, 2), 0.8L, 0.8L, 0.8L, 0.8L, {});
    EXPECT_EQ(r.bitmap(2, 2), expect);
}

TEST(Fader, SelectionFollowsTheLayersSurfacePosition) {
    Faded f;
    f.now().x = 1;  // sample (0, 0) of the layer shows at surface pixel (1, 0)
    f.doc.selection(1, 0) = 255;
    const FaderResult r = fade_layers(f.doc, f.now(), f.old(), f.settings());
    EXPECT_EQ(r.bitmap(0, 0), f.old().bitmap(0, 0));
    // Layer column 1 shows at unselected surface pixel (2, 0), so it keeps the current colour.
    EXPECT_EQ(r.bitmap(1, 0), f.now().bitmap(1, 0));
}

TEST(Fader, AlphaRules) {
    // new opacity 220 (row 0), old opacity 60 (column 0)
    struct Case {
        FaderAlpha rule;
        const char* equation;
        int alpha;
    };
    // Worked values: Additive gives 220 + 60 = 280, capped at 255. SubtractNewOld gives 160, and
    // SubtractOldNew would be -160, clamped to 0. The constant "2" and "-x" clamp to 255 and 0.
    const Case cases[] = {
        {FaderAlpha::Max, "", 220},          {FaderAlpha::Min, "", 60},
        {FaderAlpha::Additive, "", 255},     {FaderAlpha::SubtractNewOld, "", 160},
        {FaderAlpha::SubtractOldNew, "", 0}, {FaderAlpha::NewLayer, "", 220},
        {FaderAlpha::OldLayer, "", 60},      {FaderAlpha::UserDefined, "x*y", 52},  // Round(220 x 60 / 255) = 51.76
        {FaderAlpha::UserDefined, "2", 255}, {FaderAlpha::UserDefined, "-x", 0},
    };
    for (const Case& c : cases) {
        Faded f;
        FaderSettings s = f.settings();
        s.selected_opacity = false;
        s.alpha = c.rule;
        // An empty case string leaves the default alpha equation.
        if (*c.equation) s.alpha_equation = c.equation;
        EXPECT_EQ(fade_layers(f.doc, f.now(), f.old(), s).opacity_map(0, 0), c.alpha) << int(c.rule) << c.equation;
    }
}

TEST(Fader, OffsetsPlaceBothMapsOnTheCanvas) {
    Faded f;
    FaderSettings s = f.settings();
    s.canvas_width = 7;
    s.canvas_height = 4;
    s.old_x = 3;  // old in columns 3..6, rows 0..2; new in columns 0..3, rows 1..3
    s.new_y = 1;
    const FaderResult r = fade_layers(f.doc, f.now(), f.old(), s);
    // A pixel covered by neither map is white with opacity 0.
    EXPECT_EQ(r.bitmap(0, 0), (Rgb{255, 255, 255}));  // neither
    EXPECT_EQ(r.opacity_map(0, 0), 0);
    EXPECT_EQ(r.bitmap(5, 1), f.old().bitmap(2, 1));  // only old
    EXPECT_EQ(r.opacity_map(5, 1), f.old().opacity_map(2, 1));
    EXPECT_EQ(r.bitmap(1, 3), f.now().bitmap(1, 2));  // only new
    EXPECT_EQ(r.opacity_map(1, 3), f.now().opacity_map(1, 2));
    EXPECT_EQ(r.bitmap(3, 1), f.now().bitmap(3, 0));  // both: Normal at weight 1 (selection empty)
    // The overlap takes the snapshot's opacity, as in the empty-selection test.
    EXPECT_EQ(r.opacity_map(3, 1), f.old().opacity_map(0, 1));
}

TEST(Fader, UserDefinedModeUsesTheFadersEquations) {
    Faded f;
    FaderSettings s = f.settings();
    s.rgb_mode = BlendMode::UserDefined;
    // UserDefined with the default equations matches Normal exactly.
    const FaderResult normal_like = fade_layers(f.doc, f.now(), f.old(), s);
    s.rgb_mode = BlendMode::Normal;
    EXPECT_EQ(normal_like.bitmap, fade_layers(f.doc, f.now(), f.old(), s).bitmap);

    // HSL: the equations see hue, saturation and value; "a", "b", "c" give the new colour back.
    s.rgb_mode = BlendMode::UserDefined;
    s.hsl = true;
    EXPECT_EQ(fade_layers(f.doc, f.now(), f.old(), s).bitmap, f.now().bitmap);
    // Lower colour through x, y, t; a negative result counts as its absolute value in RGB.
    s.hsl = false;
    s.equation_r = "-x";
    s.equation_g = "y";
    s.equation_b = "t";
    // "-x" gives the snapshot red through its absolute value, and "y" and "t" give its green and
    // blue, so the whole snapshot bitmap returns.
    EXPECT_EQ(fade_layers(f.doc, f.now(), f.old(), s).bitmap, f.old().bitmap);
}

TEST(Fader, EquationErrorsStopWithTheEvaluatorsMessage) {
    Faded f;
    FaderSettings s = f.settings();
    s.equation_b = "c+";  // compiled even when the mode does not use it
    try {
        fade_layers(f.doc, f.now(), f.old(), s);
        ADD_FAILURE() << "no error";
    } catch (const ESyntaxError& e) {
        // rfind from position 0 returning 0 checks that the message starts with the prefix.
        EXPECT_EQ(std::string(e.what()).rfind("B: Error parsing expression", 0), 0u) << e.what();
    }
    // The alpha equation is compiled first, so its error is thrown rather than the B error.
    s.alpha_equation = "max(";  // compiled first
    try {
        fade_layers(f.doc, f.now(), f.old(), s);
        ADD_FAILURE() << "no error";
    } catch (const EMathParserError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Alpha blend: ", 0), 0u) << e.what();
    }
    s.alpha_equation = "max(x,y)";
    s.equation_b = "c";
    s.rgb_mode = BlendMode::UserDefined;
    s.equation_r = "a/x";  // old red is 0 in column 0
    try {
        fade_layers(f.doc, f.now(), f.old(), s);
        ADD_FAILURE() << "no error";
    } catch (const EEvaluationError& e) {
        EXPECT_STREQ(e.what(), "R: Floating point division by zero");
    }
    // A negative width throws Error, and so does a 2^20 x 2^20 canvas.
    s.canvas_width = -1;
    EXPECT_THROW(fade_layers(f.doc, f.now(), f.old(), s), Error);
    s.canvas_width = 1 << 20;
    s.canvas_height = 1 << 20;
    EXPECT_THROW(fade_layers(f.doc, f.now(), f.old(), s), Error);
}

TEST(Fader, PreviewOverTheCheckerboard) {
    // A 12 x 1 orange result, transparent except pixel 11 (opaque) and pixel 6 (128).
    FaderResult r{RgbMap(12, 1, Rgb{200, 100, 0}), OpacityMap(12, 1, 0)};
    r.opacity_map(11, 0) = 255;
    r.opacity_map(6, 0) = 128;
    const RgbMap p = fader_preview_picture(r);
    EXPECT_EQ(p(0, 0), (Rgb{126, 126, 126}));  // cell 127: 255 x 127 div 256
    EXPECT_EQ(p(5, 0), (Rgb{254, 254, 254}));  // cell 255
    EXPECT_EQ(p(10, 0), (Rgb{126, 126, 126}));
    EXPECT_EQ(p(11, 0), (Rgb{199, 99, 0}));  // 255 x colour div 256
    // (128 x 200 + 127 x 255) div 256 = 226, (128 x 100 + 127 x 255) div 256 = 176, 127 x 255 div 256 = 126
    EXPECT_EQ(p(6, 0), (Rgb{226, 176, 126}));
}

} // namespace
} // namespace vlr
