/*
 * These tests cover how text fields for width, height, offsets, scale, name and ID become the
 * document's worksurface. Fields are rounded half to even. A bad field makes the function throw
 * Error with a fixed message before the document or the callback is touched. An optional callback
 * hears each change before it happens, with whether the size changes. Further tests cover fitting
 * to one layer or to all layers, the list of saved worksurfaces, the scale drag text and choosing
 * an area by drag. The sample selection holds x + y, so after a resize its values show which
 * pixels were kept.
 */
#include "velarium/canvas/worksurface.h"

#include "base/error.h"
#include "velarium/canvas/history.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

namespace vlr {
namespace {

// A 40 x 30 blank document whose selection holds x + y.
Document document() {
    // Every pixel's selection value is x + y, at most 39 + 29 = 68, so the cast to uint8_t never
    // wraps.
    Document doc = make_blank_document(40, 30);
    doc.surface_name = "Surface";
    doc.surface_id = "AB12CD34E";
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) doc.selection(x, y) = uint8_t(x + y);
    return doc;
}

// These are defaults for the optional fields. The name and ID are fixed so that tests can see
// whether they were replaced.
WorksurfaceFields fields(std::string w, std::string h, std::string tx = "0", std::string ty = "0", std::string scale = "1") {
    WorksurfaceFields f;
    f.width = std::move(w), f.height = std::move(h), f.tx = std::move(tx), f.ty = std::move(ty), f.scale = std::move(scale);
    f.name = "Named";
    f.id = "ZZ99ZZ99Z";
    return f;
}

TEST(Worksurface, ApplyRoundsTheFieldsAndKeepsTheSelectionOverlap) {
    Document doc = document();
    // Trace: 50.5 becomes 50, 20.4 becomes 20, -3.5 becomes -4 and 2.5 becomes 2.
    const SurfaceApplied a = apply_worksurface(doc, fields("50.5", "20.4", "-3.5", "2.5"));
    EXPECT_TRUE(a.size_changed);
    EXPECT_FALSE(a.view_scale_changed);
    EXPECT_EQ(doc.surface_width, 50);  // halves go to the even neighbour
    EXPECT_EQ(doc.surface_height, 20);
    EXPECT_EQ(doc.surface_offset_x, -4);
    EXPECT_EQ(doc.surface_offset_y, 2);
    EXPECT_EQ(doc.surface_name, "Named");
    EXPECT_EQ(doc.surface_id, "ZZ99ZZ99Z");
    ASSERT_EQ(doc.selection.width(), 50);
    ASSERT_EQ(doc.selection.height(), 20);
    // (39,19) lies in both the old 40 x 30 and the new 50 x 20 map, so it keeps 39 + 19 = 58.
    // Column 40 is new and holds 0.
    EXPECT_EQ(doc.selection(39, 19), 58);
    EXPECT_EQ(doc.selection(40, 0), 0);
    EXPECT_EQ(doc.shown.width(), 50);
    EXPECT_EQ(doc.clean.height(), 20);
    // the fields of the activation refresh show it back
    const WorksurfaceFields shown = worksurface_fields_of(doc);
    EXPECT_EQ(shown.width, "50");
    EXPECT_EQ(shown.tx, "-4");
    EXPECT_EQ(shown.scale, "1");
}

TEST(Worksurface, ScaleGivesTheViewScale) {
    struct Case {
        const char* scale;
        float view;
    };
    // The cases fit view scale = 1 / |scale|, held at 0.025 (Scale 40) and above. "2" gives 0.5
    // and "-4" gives 0.25, while both "100" and "40" give 0.025. "0" leaves the view scale as it
    // was.
    const Case cases[] = {{"2", 0.5f}, {"-4", 0.25f}, {"100", 0.025f}, {"40", 0.025f}, {"0.5", 2.0f}, {"0", 0.5f}};
    Document doc = document();
    for (const Case& c : cases) {
        apply_worksurface(doc, fields("40", "30", "0", "0", c.scale));
        EXPECT_EQ(doc.view_scale, c.view) << c.scale;
        // The view scale is reset after each case, so the "0" case expects exactly this 0.5.
        doc.view_scale = 0.5f;  // what "0" keeps
    }
}

TEST(Worksurface, ApplyRefusesBadFieldsAndChangesNothing) {
    struct Case {
        WorksurfaceFields f;
        std::string message;
    };
    // "0.4" rounds to 0 and is refused like "0". The non-number messages quote the text as typed,
    // including an empty scale.
    const Case cases[] = {
        {fields("0", "30"), kSurfaceWidthTooSmall},
        {fields("0.4", "30"), kSurfaceWidthTooSmall},
        {fields("-7", "30"), kSurfaceWidthTooSmall},
        {fields("40", "0"), kSurfaceHeightTooSmall},
        {fields("abc", "30"), "'abc' is not a valid floating point value"},
        {fields("40", "30", "1x"), "'1x' is not a valid floating point value"},
        {fields("40", "30", "0", "0", ""), "'' is not a valid floating point value"},
        {fields("40", "30", "3e9"), kSurfaceOffsetOutOfRange},
        {fields("100000000", "100000000"), kSurfaceTooLarge},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh document, so one case's outcome cannot leak into the next.
        Document doc = document();
        const OpacityMap before = doc.selection;
        bool told = false;
        try {
            // The callback only records that it ran. If nothing throws, the case fails with the
            // fields that were accepted.
            apply_worksurface(doc, c.f, [&](bool) { told = true; });
            ADD_FAILURE() << "accepted " << c.f.width << " " << c.f.height;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(doc.surface_width, 40);
        EXPECT_EQ(doc.surface_height, 30);
        EXPECT_EQ(doc.surface_name, "Surface");
        EXPECT_EQ(doc.selection, before);
        EXPECT_FALSE(told);  // refused before the change was announced
    }
}

TEST(Worksurface, EachChangeIsAnnouncedWithWhetherTheSizeChanges) {
    // The announcement comes before the change: the surface is still the old one when it is heard.
    Document doc = document();
    std::vector<std::pair<bool, int>> heard;  // (size changes, surface width at that moment)
    const BeforeSurfaceChange before = [&](bool size_changes) { heard.push_back({size_changes, doc.surface_width}); };
    apply_worksurface(doc, fields("40", "30", "7", "7"), before);
    apply_worksurface(doc, fields("20", "10", "1", "2"), before);
    WorksurfaceFields f = fields("1", "1");
    ASSERT_TRUE(show_all_layers(doc, f, before));
    ASSERT_TRUE(select_surface_area(doc, f, 0, 0, 5, 6, before));
    EXPECT_EQ(heard, (std::vector<std::pair<bool, int>>{{false, 40}, {true, 40}, {true, 20}, {true, 40}}));
}

// Layer 0 covers x 10..110 and y 20..70. The second layer covers x -5..5 and y 0..10.
TEST(Worksurface, FitToLayerAndShowAll) {
    Document doc = document();
    doc.layers[0].x = 10, doc.layers[0].y = 20;
    doc.layers[0].width = 100, doc.layers[0].height = 50;
    layer second = make_white_layer("Layer 2", 10, 10, 5);
    second.x = -5, second.y = 0;
    doc.layers.push_back(std::move(second));

    WorksurfaceFields f = fields("1", "1");
    // The union spans x -5..110 and y 0..70. The width is 115 and the height 70, and the offset is
    // the negated corner: tx = 5, ty = 0.
    ASSERT_TRUE(show_all_layers(doc, f));
    EXPECT_EQ(f.tx, "5");
    EXPECT_EQ(f.ty, "0");
    EXPECT_EQ(f.width, "115");
    EXPECT_EQ(f.height, "70");
    EXPECT_EQ(doc.surface_width, 115);
    EXPECT_EQ(doc.surface_offset_x, 5);

    // The surface takes the layer's size, and its offset is the negated layer position: (-10,
    // -20).
    ASSERT_TRUE(fit_surface_to_layer(doc, f, 0));
    EXPECT_EQ(doc.surface_offset_x, -10);
    EXPECT_EQ(doc.surface_offset_y, -20);
    EXPECT_EQ(doc.surface_width, 100);
    EXPECT_EQ(doc.surface_height, 50);

    // mends: no layer, or no such layer, changes nothing
    EXPECT_FALSE(fit_surface_to_layer(doc, f, 2));
    EXPECT_FALSE(fit_surface_to_layer(doc, f, -1));
    Document empty;
    WorksurfaceFields g = fields("3", "3");
    EXPECT_FALSE(show_all_layers(empty, g));
    EXPECT_FALSE(fit_surface_to_layer(empty, g, 0));
    EXPECT_EQ(g.width, "3");
    EXPECT_EQ(empty.surface_width, 0);
}

TEST(Worksurface, AddNamesLoadRemoveAndClear) {
    Document doc = document();
    WorksurfaceFields f = fields("64", "48", "-2", "3", "2");
    f.name = "";
    // wsset's positional fields are name, ID, zoom, offset x, offset y, width and height, as the
    // checks on the added entry show.
    doc.worksurfaces.push_back(wsset{"Surface #3", "A", 1, 0, 0, 1, 1});
    doc.worksurfaces.push_back(wsset{"Surface #4", "B", 1, 0, 0, 1, 1});
    // The return value is the new entry's index, 2, after the two entries added above.
    EXPECT_EQ(add_worksurface(doc, f), 2);
    const wsset& added = doc.worksurfaces[2];
    // An empty name is replaced with the next numbered name, "Surface #5" here, since #3 and #4
    // exist.
    EXPECT_EQ(added.name, "Surface #5");
    // The new ID is written back into f, so the fields and the list agree.
    EXPECT_EQ(added.id, f.id);  // "Random" ran first and filled "ID:"
    EXPECT_EQ(added.id.size(), 9u);
    EXPECT_NE(added.id, "ZZ99ZZ99Z");
    EXPECT_EQ(added.zoom, 2.0f);
    EXPECT_EQ((std::array{added.surface_offset_x, added.surface_offset_y, added.surface_width, added.surface_height}),
              (std::array{-2, 3, 64, 48}));
    EXPECT_EQ(worksurface_rows(doc)[2], "Surface #5 [" + added.id + "]");
    // With #5 now taken, a blank name gives #6; a non-blank name is kept as typed.
    EXPECT_EQ(new_worksurface_name(doc, " "), "Surface #6");
    EXPECT_EQ(new_worksurface_name(doc, "Mine"), "Mine");

    WorksurfaceFields bad = fields("64", "48", "x");
    // The offset "x" is refused, so nothing is added. bad.id keeps its old text, which shows that
    // no new ID was made.
    EXPECT_THROW(add_worksurface(doc, bad), Error);
    EXPECT_EQ(doc.worksurfaces.size(), 3u);
    EXPECT_EQ(bad.id, "ZZ99ZZ99Z");

    WorksurfaceFields shown = fields("1", "1");
    // Loading entry 2 shows its zoom with three decimals ("2.000"), makes it current and sets view
    // scale 1 / 2 = 0.5. Index 3 is past the end and gives an empty result.
    const auto applied = load_worksurface(doc, shown, 2);
    ASSERT_TRUE(applied);
    EXPECT_TRUE(applied->view_scale_changed);
    EXPECT_EQ(shown.scale, "2.000");
    EXPECT_EQ(shown.name, "Surface #5");
    EXPECT_EQ(doc.current_worksurface, 2);
    EXPECT_EQ(doc.surface_width, 64);
    EXPECT_EQ(doc.surface_offset_x, -2);
    EXPECT_EQ(doc.view_scale, 0.5f);
    EXPECT_FALSE(load_worksurface(doc, shown, 3));

    // Removing index 0 shifts "Surface #4" to the front; index 5 is out of range and refused.
    EXPECT_TRUE(remove_worksurface(doc, 0));
    EXPECT_FALSE(remove_worksurface(doc, 5));
    EXPECT_EQ(doc.worksurfaces[0].name, "Surface #4");
    clear_worksurfaces(doc);
    EXPECT_TRUE(doc.worksurfaces.empty());
}

TEST(Worksurface, ScaleDragRunsFromATenthToTen) {
    // The cases fit 0.1 + 0.02 x value held to 0.1..10. Trace: 7 gives 0.1 + 0.14 = 0.24, 45 gives
    // 1, 495 gives 10.
    EXPECT_EQ(scale_drag_text(-20), "0.1");
    EXPECT_EQ(scale_drag_text(0), "0.1");
    EXPECT_EQ(scale_drag_text(45), "1");
    EXPECT_EQ(scale_drag_text(7), "0.24");
    EXPECT_EQ(scale_drag_text(495), "10");
    EXPECT_EQ(scale_drag_text(2000), "10");
}

TEST(Worksurface, SelectAreaTakesTheDraggedRectangle) {
    Document doc = document();
    doc.surface_offset_x = 3, doc.surface_offset_y = 4;
    WorksurfaceFields f = fields("40", "30");
    // The drag from (50,40) to (10,10) gives a 40 x 30 area. The new offset is the old one minus
    // the smaller corner: 3 - 10 = -7 and 4 - 10 = -6.
    ASSERT_TRUE(select_surface_area(doc, f, 50, 40, 10, 10));
    EXPECT_EQ(doc.surface_width, 40);
    EXPECT_EQ(doc.surface_height, 30);
    EXPECT_EQ(doc.surface_offset_x, -7);
    EXPECT_EQ(doc.surface_offset_y, -6);
    EXPECT_EQ(f.width, "40");
    EXPECT_EQ(f.tx, "-7");
    // The selection ends at the new size with every value 0.
    EXPECT_EQ(doc.selection, OpacityMap(40, 30, 0));  // emptied, then fitted

    // both components must exceed 1 in absolute value
    for (auto [rx, ry] : {std::pair{11, 30}, {30, 11}, {9, 9}, {10, 10}}) {
        EXPECT_FALSE(select_surface_area(doc, f, 10, 10, rx, ry)) << rx << "," << ry;
        EXPECT_EQ(doc.surface_width, 40);
    }
}

} // namespace
} // namespace vlr
