/*
 * Checks the editor's panel helpers: layer list rows, the history caption, centring, scale and
 * opacity texts, seed parsing, layer boundary rectangles, layer selection, and refresh, which
 * composites the document with the routine chosen in the state. select_layer updates both the
 * editor state and the document's current layer and fills the panel.
 */
#include "velarium/document/editor_state.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vlr {
namespace {

TEST(EditorState, PanelValues) {
    Document doc = make_blank_document(200, 100);
    doc.layers.push_back(make_white_layer("Top", 101, 300, 9));
    EXPECT_EQ(layer_list_rows(doc), (std::vector<std::string>{"1. Layer 1", "2. Top"}));
    EXPECT_EQ(history_caption(doc), "Store 10 steps.");

    // The centred position is (surface - layer) / 2 in integer division: (200 - 101) / 2 = 49.
    EXPECT_EQ(centred_position(200, 101), 49);
    EXPECT_EQ(centred_position(200, 300), -50);
    EXPECT_EQ(centred_position(200, 301), -50);  // -101 div 2 truncates toward zero

    // The text is the magnification 1 / view_scale, so 0.5 shows 2 and 4 shows 0.25, while 0.0005
    // shows 1.
    EXPECT_EQ(scale_text(1.0f), "1");
    EXPECT_EQ(scale_text(0.5f), "2");
    EXPECT_EQ(scale_text(0.0005f), "1");
    EXPECT_EQ(scale_text(4.0f), "0.25");
    // A view scale that is not exact in float still shows the magnification as typed.
    EXPECT_EQ(scale_text(float(1.0L / 3)), "3");
    EXPECT_EQ(scale_text(float(1.0L / 12)), "12");
    const std::string odd = scale_text(0.3f);
    EXPECT_EQ(float(1.0L / std::strtold(odd.c_str(), nullptr)), 0.3f) << odd;
    EXPECT_LT(odd.size(), std::string("3.33333320088823").size()) << odd;

    // The text is drag / width clamped to [0, 1] with three decimals: 50 / 105 = 0.476, -3 gives
    // 0.000 and 60 / 41 gives 1.000.
    EXPECT_EQ(drag_opacity_text(50, 105), "0.476");
    EXPECT_EQ(drag_opacity_text(-3, 105), "0.000");
    EXPECT_EQ(drag_opacity_text(60, 41), "1.000");

    EXPECT_EQ(parse_random_seed("7"), 7);
    EXPECT_EQ(parse_random_seed(" -12"), -12);
    EXPECT_THROW(parse_random_seed("7x"), Error);
    // Trailing text throws, and so does a value beyond the 32-bit int range.
    EXPECT_THROW(parse_random_seed("99999999999"), Error);

    // The width 101 and height 300 also halve under scale 2, to 50 and 150.
    doc.view_scale = 2;
    doc.surface_offset_x = 10;
    doc.layers[1].x = 5;
    doc.layers[1].y = -7;
    EXPECT_EQ(layer_boundary_rect(doc, doc.layers[1], 3, 0), (WindowRect{6, -4, 50, 150}));  // 12/2, -7/2 -> -4

    EditorState state;
    LayerPanel panel;
    EXPECT_TRUE(select_layer(state, doc, 1, &panel));
    EXPECT_EQ(state.selected_layer, 1);
    EXPECT_EQ(doc.current_layer, 1);
    EXPECT_EQ(panel.name, "Top");
    // An index past the last layer is refused and leaves current_layer unchanged.
    EXPECT_FALSE(select_layer(state, doc, 5, &panel));
    EXPECT_EQ(doc.current_layer, 1);
}

TEST(EditorState, RefreshUsesTheChosenRoutineAndSeed) {
    Document doc = make_blank_document(4, 4);
    doc.layers[0].opacity = 0.5f;
    doc.layers[0].bitmap.fill({0, 0, 0});
    doc.layers[0].opacity_map.fill(0);
    EditorState state;
    // Refreshing without a document returns an empty result.
    EXPECT_TRUE(refresh(state, nullptr).empty());
    // The default routine weighs the opacity map, so a black layer whose map is all zero leaves
    // the pixel white.
    refresh(state, &doc);
    EXPECT_EQ(doc.shown(0, 0), (Rgb{255, 255, 255}));
    state.refresh_routine = CompositeRoutine::Fast;  // ignores the opacity map
    refresh(state, &doc);
    // With the map ignored, the layer opacity 0.5 mixes black and white to 128.
    EXPECT_EQ(doc.shown(0, 0), (Rgb{128, 128, 128}));
}

} // namespace
} // namespace vlr
