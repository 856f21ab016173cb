/*
 * Checks edits to the document's layer stack: adding a layer from panel text, removing,
 * exchanging, copying one layer into another, choosing a layer by typed number, and preview
 * pictures. add_layer reads the name, mode, position, opacities and formulas from panel text,
 * sizes the layer from separate width and height texts, gives it a fresh id, appends it and
 * returns its index. panel_with fills every field with awkward values so that several panel rules
 * are tested at once, and three_layers builds a stack whose layers differ in each field the
 * exchange test compares.
 */
#include "velarium/document/layer_stack.h"

#include "base/error.h"
#include "base/random.h"

#include <gtest/gtest.h>

#include <set>

namespace vlr {
namespace {

// Each value tests a rule, and TakesThePanelValues shows what each one is stored as.
LayerPanel panel_with(std::string name) {
    LayerPanel p;
    p.name = std::move(name);
    p.blend_mode = BlendMode::Saturation;
    p.parameters = "params";
    p.x = "12";
    p.y = "-3";
    p.opacity = "-0.5";
    p.opacity_r = "2";
    p.opacity_g = "x";
    p.opacity_b = "0.25";
    p.equation_r = "a*0";
    p.equation_g = "((";
    p.equation_b = "c";
    return p;
}

// Three layers with distinct properties, maps and formulas.
Document three_layers() {
    Document doc = make_blank_document(40, 30);
    // Both added layers are 5 × 4; the loop then sets x, blend mode, opacity, one pixel and two
    // formulas on each of the three layers.
    for (int i = 0; i < 2; ++i) add_layer(doc, panel_with("L" + std::to_string(i + 2)), {"5", "4"});
    for (int i = 0; i < 3; ++i) {
        layer& l = doc.layers[size_t(i)];
        l.x = 10 * i;
        l.blend_mode = BlendMode(i);
        l.opacity = 0.1f * float(i + 1);
        l.bitmap(0, 0) = Rgb{uint8_t(i), 0, 0};
        // R computes (i + 1) * a and B computes c + i, so each layer's evaluators give distinct
        // results.
        l.equation_r.set_expression(std::to_string(i + 1) + "*a");
        l.equation_b.set_expression("c+" + std::to_string(i));
    }
    return doc;
}

// Sets the evaluator's inputs A, B and C and returns its value, and only A varies in these tests.
long double eval(TParser& eq, long double a) {
    eq.A = a;
    eq.B = 0;
    eq.C = 0;
    return eq.value();
}

// No notes are produced here even though R and G fall back to their defaults a and b.
TEST(LayerStackNew, TakesThePanelValues) {
    random::seed(5);
    Document doc = make_blank_document(640, 480);
    std::vector<std::string> notes;
    // Index 1: the new layer is appended above the blank document's single layer.
    const int i = add_layer(doc, panel_with("Sky"), {"30", "20"}, &notes);
    ASSERT_EQ(i, 1);
    EXPECT_TRUE(notes.empty());
    const layer& l = doc.layers[1];
    EXPECT_EQ(l.name, "Sky");
    EXPECT_EQ(l.x, 12);
    EXPECT_EQ(l.y, -3);
    EXPECT_EQ(l.width, 30);
    EXPECT_EQ(l.height, 20);
    EXPECT_EQ(l.blend_mode, BlendMode::Saturation);
    EXPECT_EQ(l.parameters, "params");
    EXPECT_FLOAT_EQ(l.opacity, 0.5f);
    EXPECT_FLOAT_EQ(l.opacity_r, 1.0f);
    EXPECT_FLOAT_EQ(l.opacity_g, 1.0f);
    EXPECT_FLOAT_EQ(l.opacity_b, 0.25f);
    EXPECT_EQ(l.equation_r.expression(), "a");
    EXPECT_EQ(l.equation_g.expression(), "b");
    EXPECT_EQ(l.equation_b.expression(), "c");
    EXPECT_EQ(l.bitmap, RgbMap(30, 20, Rgb{255, 255, 255}));
    EXPECT_EQ(l.opacity_map, OpacityMap(30, 20, 255));
    EXPECT_NE(l.id, doc.layers[0].id);
    EXPECT_LE(l.id, 0x7FFFFFFEu);
    EXPECT_EQ(doc.layers[0].blend_mode, BlendMode::Normal);  // the others are untouched
}

// A requested name that a layer already has is replaced with "Layer " and the new layer count, and
// the comparison is case-sensitive.
TEST(LayerStackNew, NameRule) {
    Document doc = make_blank_document(10, 10);
    add_layer(doc, panel_with("Top"), {"1", "1"});
    add_layer(doc, panel_with("Layer 1"), {"1", "1"});  // taken: "Layer " + new count
    EXPECT_EQ(doc.layers[2].name, "Layer 3");
    add_layer(doc, panel_with("top"), {"1", "1"});  // names compare exactly
    EXPECT_EQ(doc.layers[3].name, "top");
}

// A size that parses but is below 1 takes the surface size and adds a note. Empty or unparsable
// text takes the surface size with no note, and spaces and a plus sign are accepted.
TEST(LayerStackNew, SizesThatAreNotLayerSizesTakeTheSurface) {
    struct Case {
        const char *w, *h;
        int ew, eh;
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {"0", "5", 640, 5, {"Width 0 is not a layer size: the new layer takes the surface width 640."}},
        {"7", "-2", 7, 480, {"Height -2 is not a layer size: the new layer takes the surface height 480."}},
        {"abc", "", 640, 480, {}},
        {" 8 ", "+9", 8, 9, {}},
    };
    for (const Case& c : cases) {
        Document doc = make_blank_document(640, 480);
        std::vector<std::string> notes;
        add_layer(doc, LayerPanel{}, {c.w, c.h}, &notes);
        EXPECT_EQ(doc.layers[1].width, c.ew) << c.w;
        EXPECT_EQ(doc.layers[1].height, c.eh) << c.h;
        EXPECT_EQ(notes, c.notes);
    }
    Document doc = make_blank_document(10, 10);
    // An oversized request throws Error and leaves the stack unchanged.
    EXPECT_THROW(add_layer(doc, LayerPanel{}, {"2000000000", "2000000000"}), Error);
    EXPECT_EQ(doc.layers.size(), 1u);
}

// Twenty new ids never repeat each other, the first layer's id or history id 99.
TEST(LayerStackNew, IdsAvoidLayersAndHistory) {
    Document doc = make_blank_document(4, 4);
    layer_history h;
    h.id = 99;
    doc.history.push_back(h);
    std::set<uint32_t> ids{doc.layers[0].id, 99u};
    for (int i = 0; i < 20; ++i) {
        const int k = add_layer(doc, LayerPanel{}, {"1", "1"});
        EXPECT_TRUE(ids.insert(doc.layers[size_t(k)].id).second);
    }
}

// Removing an index outside the stack returns false. Removing the only layer leaves an empty
// stack, after which add_layer with empty sizes takes the 8 × 6 surface and returns index 0.
TEST(LayerStackRemove, OnlyLayerThenNew) {
    Document doc = make_blank_document(8, 6);
    EXPECT_FALSE(remove_layer(doc, 1));
    EXPECT_FALSE(remove_layer(doc, -1));
    ASSERT_TRUE(remove_layer(doc, 0));
    EXPECT_TRUE(doc.layers.empty());
    EXPECT_EQ(add_layer(doc, LayerPanel{}, {"", ""}), 0);
    EXPECT_EQ(doc.layers[0].width, 8);
    EXPECT_EQ(doc.layers[0].height, 6);

    Document three = three_layers();
    const uint32_t top = three.layers[2].id;
    ASSERT_TRUE(remove_layer(three, 1));
    ASSERT_EQ(three.layers.size(), 2u);
    // Layers above the removed one move down a place and keep their ids and formulas.
    EXPECT_EQ(three.layers[1].id, top);
    EXPECT_EQ(three.layers[1].equation_r.expression(), "3*a");
}

// exchange_layers swaps whole layers, ids and maps included, and layer 1 between them is
// unaffected.
TEST(LayerStackExchange, EverythingMovesAndFormulasStillEvaluate) {
    Document doc = three_layers();
    const Document before = doc;
    ASSERT_TRUE(exchange_layers(doc, 0, 2));
    for (auto [now, was] : {std::pair{0, 2}, {2, 0}, {1, 1}}) {
        const layer& a = doc.layers[size_t(now)];
        const layer& b = before.layers[size_t(was)];
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.blend_mode, b.blend_mode);
        EXPECT_EQ(a.opacity, b.opacity);
        EXPECT_EQ(a.parameters, b.parameters);
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.bitmap, b.bitmap);
        EXPECT_EQ(a.opacity_map, b.opacity_map);
        EXPECT_EQ(a.equation_r.expression(), b.equation_r.expression());
        EXPECT_EQ(a.equation_b.expression(), b.equation_b.expression());
    }
    // Each evaluator computes its new formula.
    EXPECT_EQ(eval(doc.layers[0].equation_r, 2), 6);
    EXPECT_EQ(eval(doc.layers[2].equation_r, 2), 2);
    // Exchanging 0 and 1 gives layer 0 the formula 2*a (4) and layer 1 the formula 3*a (6).
    ASSERT_TRUE(exchange_layers(doc, 0, 1));
    EXPECT_EQ(eval(doc.layers[0].equation_r, 2), 4);
    EXPECT_EQ(eval(doc.layers[1].equation_r, 2), 6);
    EXPECT_EQ(eval(doc.layers[1].equation_b, 0), 2);  // "c+2"

    const Document kept = doc;
    // Equal indices, or an index outside 0 to size - 1, are refused and change nothing.
    EXPECT_FALSE(exchange_layers(doc, 1, 1));
    EXPECT_FALSE(exchange_layers(doc, 2, 3));  // the top layer has nothing above it
    EXPECT_FALSE(exchange_layers(doc, -1, 0));  // nor the bottom layer below it
    EXPECT_EQ(doc.layers[2].name, kept.layers[2].name);
}

// Layer 0 receives every field of layer 1 except its own id, and its evaluator computes the copied
// formula.
TEST(LayerStackInherit, CopiesAllButTheId) {
    Document doc = three_layers();
    const uint32_t own = doc.layers[0].id;
    ASSERT_TRUE(inherit_layer(doc, 0, 1));
    const layer& l = doc.layers[0];
    EXPECT_EQ(l.id, own);
    EXPECT_EQ(l.name, doc.layers[1].name);
    EXPECT_EQ(l.width, 5);
    EXPECT_EQ(l.height, 4);
    EXPECT_EQ(l.bitmap, doc.layers[1].bitmap);
    EXPECT_EQ(l.equation_r.expression(), "2*a");
    EXPECT_EQ(eval(doc.layers[0].equation_r, 1), 2);
    // The copy is its own: writing it leaves the source alone.
    doc.layers[0].bitmap(1, 1) = Rgb{1, 1, 1};
    EXPECT_EQ(doc.layers[1].bitmap(1, 1), (Rgb{255, 255, 255}));
    // A layer cannot inherit from itself.
    EXPECT_FALSE(inherit_layer(doc, 1, 1));
}

// The typed number is one-based and clamped into the stack: 1 gives 0, 3 gives 2, 0 and -7 give 0,
// and 99 gives 2. A leading space is allowed, but a fraction throws Error.
TEST(LayerStackChoice, ClampsAndRejects) {
    const std::pair<const char*, int> cases[] = {{"1", 0}, {"3", 2}, {"0", 0}, {"-7", 0}, {"99", 2}, {" 2", 1}};
    for (auto [text, want] : cases) EXPECT_EQ(chosen_layer_index(text, 3), want) << text;
    try {
        chosen_layer_index("1.5", 3);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "'1.5' is not a valid integer value");
    }
}

TEST(LayerStackPreview, PicturesCaptionAndSize) {
    // Id 4000000000 is beyond the int32 range, and the caption prints it as unsigned.
    layer l = make_white_layer("L", 1000, 300, 4000000000u);
    l.opacity_map(3, 2) = 77;
    l.bitmap(3, 2) = Rgb{1, 2, 3};
    EXPECT_EQ(layer_bitmap_preview(l)(3, 2), (Rgb{1, 2, 3}));
    // The opacity preview shows each opacity value as a grey pixel.
    EXPECT_EQ(layer_opacity_preview(l)(3, 2), (Rgb{77, 77, 77}));
    EXPECT_EQ(layer_preview_caption(2, 4000000000u), "Preview - Layer [2] [4000000000]");
    // Each side is capped on its own, width at 800 and height at 600: 1000 × 300 gives 800 × 300
    // and 20 × 900 gives 20 × 600.
    EXPECT_EQ(layer_preview_size(l), (PreviewSize{800, 300}));
    EXPECT_EQ(layer_preview_size(make_white_layer("s", 20, 900, 1)), (PreviewSize{20, 600}));
}

} // namespace
} // namespace vlr
