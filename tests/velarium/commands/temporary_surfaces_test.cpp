#include "velarium/commands/temporary_surfaces.h"

#include "base/error.h"
#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "tests/support/temp_dir.h"
#include "velarium/canvas/history.h"
#include "velarium/document/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace vlr {
namespace {

using commands::PasteBitmapBits;
using commands::PasteOpacityBits;
using commands::TemporarySurfaces;

// A 30 x 12 surface: the bottom layer covers it; the top layer, 8 x 6, lies at (4, 3). Every pixel differs.
class TemporarySurfacesTest : public ::testing::Test {
protected:
    void SetUp() override {
        doc = make_blank_document(30, 12);
        layer top = make_white_layer("Top", 8, 6, 77);
        top.x = 4;
        top.y = 3;
        doc.layers.push_back(std::move(top));
        for (layer& l : doc.layers)
            for (int y = 0; y < l.height; ++y)
                for (int x = 0; x < l.width; ++x) {
                    l.bitmap(x, y) = Rgb{uint8_t(7 * x + 3), uint8_t(20 * y + 1), uint8_t(x * y)};
                    l.opacity_map(x, y) = uint8_t(100 + 3 * x + y);
                }
        doc.clean = RgbMap(30, 12, Rgb{1, 2, 3});
        doc.clean(15, 6) = Rgb{9, 9, 9};
        session.document = &doc;
    }
    void select(int x1, int y1, int x2, int y2, uint8_t v = 200) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) doc.selection(x, y) = uint8_t(v + x - y);
    }
    Document doc;
    EditorState editor;
    UnattendedPrompts prompts;
    DirectRunner runner;
    Session session{editor, prompts, runner};
    TemporarySurfaces t;
};

TEST_F(TemporarySurfacesTest, CaptionsOfTheSlotButtons) {
    EXPECT_EQ(t.choose(0), "Temporary surfaces; [1] free");
    EXPECT_EQ(t.choose(8), "Temporary surfaces; [9] lfree");
    EXPECT_EQ(t.choose(9), "Temporary surfaces; [10] free");
    ASSERT_TRUE(t.copy_bitmap(session, 1));
    EXPECT_EQ(t.choose(9), "Temporary surfaces; [10], loaded, W: 8 H: 6");
    t.remove();
    EXPECT_EQ(t.choose(9), "Temporary surfaces; [10] free");
}

TEST_F(TemporarySurfacesTest, CopyBitmapThenPasteRebuildsOrCopiesTheOpacity) {
    // No option: the colours only; pasting with "32" down gives the colours, the opacity rebuilt from
    // the target's own old opacity through the edge mode.
    ASSERT_TRUE(t.copy_bitmap(session, 1));
    EXPECT_FALSE(t.slot().has_opacity);
    editor.edge_mode = EdgeMode::Neglijate;
    editor.outside_value = 17;
    doc.layers[0].opacity_map = OpacityMap(30, 12);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 30; ++x) doc.layers[0].opacity_map(x, y) = uint8_t(x + 10 * y);
    layer small = make_white_layer("Small", 3, 2, 5);
    small.opacity_map(2, 1) = 66;
    doc.layers.push_back(small);
    const Change c = t.paste_bitmap(session, 2);
    EXPECT_TRUE(c.history);
    const layer& pasted = doc.layers[2];
    EXPECT_EQ(pasted.width, 8);
    EXPECT_EQ(pasted.bitmap, doc.layers[1].bitmap);
    EXPECT_EQ(pasted.opacity_map(2, 1), 66);  // inside the old 3 x 2
    EXPECT_EQ(pasted.opacity_map(3, 1), 17);  // outside: "Neglijate" writes the outside value
    EXPECT_EQ(doc.history.back().description, "Lipire ");
    EXPECT_EQ(doc.history.back().kind, kHistoryBoth);
    // With the layer's opacity too, the round trip copies the opacity exactly; with "24" down it is
    // rebuilt again.
    t.options.layer_opacity = true;
    ASSERT_TRUE(t.copy_bitmap(session, 1));
    EXPECT_TRUE(t.slot().has_opacity);
    t.paste_bitmap(session, 0);
    EXPECT_EQ(doc.layers[0].opacity_map, doc.layers[1].opacity_map);
    t.options.paste_bitmap = PasteBitmapBits::Bits24;
    editor.edge_mode = EdgeMode::Wrap;
    doc.layers[2].opacity_map.fill(5);
    t.paste_bitmap(session, 2);
    EXPECT_EQ(doc.layers[2].opacity_map, OpacityMap(8, 6, 5));
}

TEST_F(TemporarySurfacesTest, SelectionRegionsAndTooSmallOnes) {
    // The selection covers (10..19, 5..9) of the bottom layer at (0, 0): a 10 x 5 slot whose opacity
    // is the selection.
    select(10, 5, 19, 9);
    t.options.selection_opacity = true;
    ASSERT_TRUE(t.copy_bitmap(session, 0));
    ASSERT_EQ(t.slot().width, 10);
    ASSERT_EQ(t.slot().height, 5);
    EXPECT_TRUE(t.slot().has_opacity);
    EXPECT_EQ(t.slot().opacity(0, 0), doc.selection(10, 5));
    EXPECT_EQ(t.slot().surff_btm(3, 2), doc.layers[0].bitmap(13, 7));
    // With the layer's opacity: Round(sqrt(o s)).
    t.options.layer_opacity = true;
    ASSERT_TRUE(t.copy_bitmap(session, 0));
    const double o = doc.layers[0].opacity_map(13, 7), s = doc.selection(13, 7);
    EXPECT_EQ(t.slot().opacity(3, 2), uint8_t(std::nearbyint(std::sqrt(o * s))));
    // Clipped to the top layer (4..11, 3..8): columns 10..11, rows 5..8 in layer pixels (6..7, 2..5).
    ASSERT_TRUE(t.copy_opacity(session, 1));
    EXPECT_EQ(t.slot().width, 2);
    EXPECT_EQ(t.slot().height, 4);
    const uint8_t g = doc.layers[1].opacity_map(6, 2);
    EXPECT_EQ(t.slot().surff_btm(0, 0), (Rgb{g, g, g}));
    EXPECT_EQ(t.slot().opacity(0, 0), doc.selection(10, 5));
    // "Copy Surface": the composite under the region, not clipped.
    ASSERT_TRUE(t.copy_surface(session, 1));
    EXPECT_EQ(t.slot().width, 10);
    EXPECT_EQ(t.slot().surff_btm(5, 1), (Rgb{9, 9, 9}));
    // A selection one pixel wide: the selection-based copies do nothing and the slot stays.
    doc.selection.fill(0);
    select(20, 2, 20, 9);
    EXPECT_FALSE(t.copy_bitmap(session, 0));
    EXPECT_FALSE(t.copy_opacity(session, 0));
    EXPECT_FALSE(t.copy_surface(session, 0));
    EXPECT_EQ(t.slot().width, 10);
    // Without a layer index below the count nothing happens.
    EXPECT_FALSE(t.copy_selection(session, 2));
    EXPECT_FALSE(t.copy_selection(session, -1));
    ASSERT_TRUE(t.copy_selection(session, 0));
    EXPECT_EQ(t.slot().width, 30);
    EXPECT_EQ(t.slot().surff_btm(20, 2), (Rgb{doc.selection(20, 2), doc.selection(20, 2), doc.selection(20, 2)}));
}

TEST_F(TemporarySurfacesTest, PasteOpacityGreyRules) {
    // A slot copied with its opacity from a white, fully opaque layer.
    doc.layers[0].bitmap.fill(Rgb{255, 255, 255});
    doc.layers[0].opacity_map.fill(255);
    t.options.layer_opacity = true;
    ASSERT_TRUE(t.copy_bitmap(session, 0));
    t.options.paste_opacity = PasteOpacityBits::Bits32;
    t.paste_opacity(session, 1);
    EXPECT_EQ(doc.layers[1].opacity_map, OpacityMap(8, 6, 255));
    EXPECT_EQ(doc.history.back().kind, kHistoryOpacity);
    // None of the three down: the entry, no change.
    doc.layers[1].opacity_map.fill(3);
    t.options.paste_opacity = PasteOpacityBits::None;
    const size_t entries = doc.history.size();
    const Change c = t.paste_opacity(session, 1);
    EXPECT_EQ(doc.history.size(), entries + 1);
    EXPECT_EQ(c.redraw, Change::Redraw::None);
    EXPECT_EQ(doc.layers[1].opacity_map, OpacityMap(8, 6, 3));
    // "8" with the minimum rule: min(o, opacity byte); "24": (R + G + B) div 3.
    doc.layers[0].opacity_map(0, 0) = 40;
    doc.layers[0].bitmap(1, 0) = Rgb{10, 20, 31};
    ASSERT_TRUE(t.copy_bitmap(session, 0));
    editor.load_mode = OpacityLoadMode::Minimum;
    t.options.paste_opacity = PasteOpacityBits::Bits8;
    doc.layers[1].opacity_map.fill(100);
    t.paste_opacity(session, 1);
    EXPECT_EQ(doc.layers[1].opacity_map(0, 0), 40);
    EXPECT_EQ(doc.layers[1].opacity_map(1, 0), 100);
    t.options.paste_opacity = PasteOpacityBits::Bits24;
    t.paste_opacity(session, 1);
    EXPECT_EQ(doc.layers[1].opacity_map(1, 0), 20);
    // "Paste Selection": the whole surface, edge-mapped into the 30 x 12 slot (the same size here).
    editor.load_mode = OpacityLoadMode::Substitutive;
    const size_t before = doc.history.size();
    t.paste_selection(session, 0);
    EXPECT_EQ(doc.history.size(), before);
    EXPECT_EQ(doc.selection(1, 0), 20);
    EXPECT_EQ(doc.selection(29, 11), 255);
}

TEST_F(TemporarySurfacesTest, SaveAndLoadKeepAlphaIn32Bits) {
    const test::TempDir dir;
    const std::string p32 = dir.file("slot32.bmp"), p24 = dir.file("slot24.png");
    t.save(p32, true);  // an empty slot writes nothing
    EXPECT_FALSE(std::ifstream(p32).good());
    t.options.layer_opacity = true;
    ASSERT_TRUE(t.copy_bitmap(session, 1));
    t.save(p32, true);
    t.save(p24, false);  // the name exactly as chosen, a 24-bit BMP whatever the extension
    EXPECT_EQ(read_picture_info(p32).bit_depth, 32);
    EXPECT_EQ(read_picture_info(p24).format, "BMP");
    EXPECT_EQ(read_picture_info(p24).bit_depth, 24);
    t.choose(4);
    t.load(p32);
    EXPECT_TRUE(t.slot().has_opacity);
    EXPECT_EQ(t.slot().surff_btm, doc.layers[1].bitmap);
    EXPECT_EQ(t.slot().opacity, doc.layers[1].opacity_map);
    t.load(p24);
    EXPECT_FALSE(t.slot().has_opacity);
    EXPECT_EQ(t.slot().surff_btm, doc.layers[1].bitmap);
    // The 32-bit entry on a slot without opacity writes 24 bits.
    const std::string again = dir.file("again.bmp");
    t.save(again, true);
    EXPECT_EQ(read_picture_info(again).bit_depth, 24);
    // Over the pixel limit, or not a picture: refused, the slot as it was.
    const uint64_t limit = max_picture_pixels();
    set_max_picture_pixels(20);
    EXPECT_THROW(t.load(p32), Error);
    set_max_picture_pixels(limit);
    const std::string junk = dir.file("junk.bmp");
    std::ofstream(junk) << "not a picture";
    EXPECT_THROW(t.load(junk), Error);
    EXPECT_EQ(t.slot().surff_btm, doc.layers[1].bitmap);
    EXPECT_EQ(t.slot().width, 8);
}

TEST_F(TemporarySurfacesTest, VisualizationOverWhite) {
    doc.layers[1].opacity_map(0, 0) = 128;
    doc.layers[1].bitmap(0, 0) = Rgb{0, 100, 255};
    t.options.layer_opacity = true;
    ASSERT_TRUE(t.copy_bitmap(session, 1));
    EXPECT_EQ(t.visualization()(0, 0), (Rgb{0, 100, 255}));
    t.options.opacity_visualization = true;
    // f = 128 / 255: Round(f c + (1 - f) 255).
    EXPECT_EQ(t.visualization()(0, 0), (Rgb{127, 177, 255}));
}

} // namespace
} // namespace vlr
