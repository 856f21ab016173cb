/*
 * Checks how layers become Qt pictures for the clipboard and how pasted pictures come back into a
 * document. sample_layer builds the input: distinct colours, and an opacity cycling through 0, 128
 * and 255. The picture tests convert that layer to RGB, straight-alpha ARGB and grey pictures,
 * then read them back with map_of_picture, both in memory and through PNG. The paste tests cover
 * three entry paths: paste_new_layer centres a new opaque layer, paste_into_layer replaces a
 * layer's colours and takes the picture's size, and paste_as_opacity turns the picture's grey mean
 * into opacity, with the edge mode deciding what lies outside the picture.
 */
#include "velarium/document/clipboard.h"

#include "base/error.h"
#include "velarium/canvas/history.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <gtest/gtest.h>

namespace vlr {
namespace {

// A layer whose colours differ everywhere and whose opacity runs through 0, 128 and 255.
layer sample_layer(int w, int h) {
    layer l = make_white_layer("s", w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The channels differ at every pixel, so a swapped or shifted channel shows; e.g. (2,
            // 1) gives Rgb{15, 15, 5}. The uint8_t casts wrap on larger layers, such as the 100 x
            // 100 one below.
            l.bitmap(x, y) = Rgb{uint8_t(x * 7 + 1), uint8_t(y * 13 + 2), uint8_t(x * y + 3)};
            // (x + y) % 3 picks 0, 128 or 255: (0, 0) is transparent, (1, 0) is 128 and (1, 1) is
            // 255, so every picture test meets zero, partial and full alpha.
            l.opacity_map(x, y) = uint8_t((x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 128 : 255);
        }
    return l;
}

TEST(ClipboardPictures, LayerPicturesCarryColoursOpacityAndGrey) {
    const layer l = sample_layer(5, 4);
    // These are three views of one layer: colours only, colours with opacity as alpha, and opacity
    // alone.
    const QImage rgb = layer_rgb_picture(l);
    const QImage rgba = layer_rgba_picture(l);
    const QImage grey = layer_opacity_picture(l);
    ASSERT_EQ(rgb.size(), QSize(5, 4));
    EXPECT_FALSE(rgb.hasAlphaChannel());
    EXPECT_EQ(rgba.format(), QImage::Format_ARGB32);  // straight alpha, readable by other programs
    EXPECT_FALSE(grey.hasAlphaChannel());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const Rgb c = l.bitmap(x, y);
            const int o = l.opacity_map(x, y);
            EXPECT_EQ(rgb.pixel(x, y), qRgb(c.r, c.g, c.b));
            // Colours stay unweighted by alpha even where the opacity is 0; e.g. (0, 0) still
            // reads qRgba(1, 2, 3, 0).
            EXPECT_EQ(rgba.pixel(x, y), qRgba(c.r, c.g, c.b, o)) << x << "," << y;
            // Opacity appears as an equal grey on all three channels.
            EXPECT_EQ(grey.pixel(x, y), qRgb(o, o, o));
        }
}

TEST(ClipboardPictures, ColoursSurviveTheRoundTripUnderAnyAlpha) {
    const layer l = sample_layer(6, 5);
    // In memory, and through PNG as a desktop clipboard carries images between programs.
    const QImage rgba = layer_rgba_picture(l);
    // map_of_picture returns the colours without weighting them by alpha, so pixels with alpha 0
    // still give back their bitmap colours.
    EXPECT_EQ(map_of_picture(rgba), l.bitmap);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    // This writes PNG into the in-memory QByteArray, and the read below decodes it from the same
    // bytes.
    ASSERT_TRUE(QImageWriter(&out, "png").write(rgba));
    QBuffer in(&png);
    in.open(QIODevice::ReadOnly);
    const QImage back = QImageReader(&in, "png").read();
    // The colours under alpha 0 and 128 must come back unchanged after the PNG round trip as well.
    EXPECT_EQ(map_of_picture(back), l.bitmap);
    // Other formats are read through their colours.
    EXPECT_EQ(map_of_picture(rgba.convertToFormat(QImage::Format_RGB888)), map_of_picture(layer_rgb_picture(l)));
    // An indexed picture is still accepted. Its palette may merge colours, so only its width is
    // checked.
    EXPECT_EQ(map_of_picture(layer_rgb_picture(l).convertToFormat(QImage::Format_Indexed8)).width(), 6);
    // A null picture is refused with Error rather than giving an empty map.
    EXPECT_THROW(map_of_picture(QImage()), Error);
}

// Each case pastes onto a 200 x 100 surface and expects the layer centred at (surface - picture) /
// 2, truncated toward zero. For example, 101 wide gives 49, 300 wide gives -50, and 301 high gives
// (100 - 301) / 2 = -100.
TEST(PasteNewLayer, PlacementTable) {
    struct Case {
        int w, h, x, y;
    } cases[] = {{101, 50, 49, 25}, {300, 50, -50, 25}, {200, 100, 0, 0}, {1, 301, 99, -100}};
    for (const Case& c : cases) {
        Document doc = make_blank_document(200, 100);
        const RgbMap picture(c.w, c.h, Rgb{1, 2, 3});
        // The index of the new layer is returned. The blank document already holds layer 0, so the
        // paste lands at 1.
        const int i = paste_new_layer(doc, picture);
        ASSERT_EQ(i, 1);
        const layer& l = doc.layers[1];
        EXPECT_EQ(l.x, c.x) << c.w;
        EXPECT_EQ(l.y, c.y) << c.h;
        // The name counts the layers after the paste, hence "Layer 2" here and "Layer 1" in an
        // empty document.
        EXPECT_EQ(l.name, "Layer 2");
        EXPECT_EQ(l.width, c.w);
        EXPECT_EQ(l.height, c.h);
        EXPECT_EQ(l.bitmap, picture);
        // A pasted picture carries no opacity, so the new layer is opaque everywhere.
        EXPECT_EQ(l.opacity_map, OpacityMap(c.w, c.h, 255));
        EXPECT_EQ(l.blend_mode, BlendMode::Normal);
        EXPECT_EQ(l.opacity, 1.0f);
        EXPECT_EQ(l.equation_b.expression(), "c");
        // The new layer gets its own id instead of sharing the existing layer's.
        EXPECT_NE(l.id, doc.layers[0].id);
    }
}

TEST(PasteNewLayer, DocumentWithoutLayersGetsLayerOne) {
    Document doc = new_document_state();
    doc.surface_width = 10;
    doc.surface_height = 10;
    // With no layers, the paste goes to index 0 and is centred at (10 - 4) / 2 = 3.
    EXPECT_EQ(paste_new_layer(doc, RgbMap(4, 4)), 0);
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.layers[0].name, "Layer 1");
    EXPECT_EQ(doc.layers[0].x, 3);
}

TEST(PasteIntoLayer, SmallerPictureKeepsTheOldTopLeftOpacityAndUndoBringsBackTheOld) {
    Document doc = make_blank_document(100, 100);
    layer& l = doc.layers[0];
    l = sample_layer(100, 100);
    const layer before = l;
    // The command records its entry before it pastes.
    ASSERT_EQ(new_history_item(doc, 0, kHistoryBoth, "Paste"), 0);
    const RgbMap picture(50, 50, Rgb{9, 8, 7});
    // A 50 x 50 picture goes into a 100 x 100 layer. The layer takes the picture's size and keeps
    // the top-left 50 x 50 of its old opacity. No pixel falls outside the old map, so the edge
    // mode has nothing to fill.
    paste_into_layer(l, picture, EdgeMode::Mirror, 255);
    EXPECT_EQ(l.width, 50);
    EXPECT_EQ(l.height, 50);
    EXPECT_EQ(l.bitmap, picture);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(l.opacity_map(x, y), before.opacity_map(x, y));
    const layer_history& h = doc.history[0];
    EXPECT_EQ(h.description, "Paste");
    EXPECT_EQ(h.kind, 1);
    // The entry keeps the size from before the paste, which the undo below needs in order to bring
    // back a layer of another size.
    EXPECT_EQ(h.width, 100);
    EXPECT_EQ(h.height, 100);
    EXPECT_EQ(h.bitmap, before.bitmap);
    EXPECT_EQ(h.opacity_map, before.opacity_map);
    // Undoing the entry brings back the 100 x 100 layer with both old maps.
    ASSERT_EQ(undo_history_entry(doc, 0, [] { return false; }), UndoOutcome::Swapped);
    EXPECT_EQ(l.width, 100);
    EXPECT_EQ(l.height, 100);
    EXPECT_EQ(l.bitmap, before.bitmap);
    EXPECT_EQ(l.opacity_map, before.opacity_map);
}

// Here a 5 x 3 picture goes onto a 3 x 2 layer. Pixels inside the old map keep their opacity,
// while columns 3 and 4 and row 2 take theirs from the edge mode.
TEST(PasteIntoLayer, LargerPictureExtendsOpacityByTheEdgeMode) {
    layer l = sample_layer(3, 2);
    const OpacityMap old = l.opacity_map;
    // Neglijate writes the given value 77 wherever the old map has no pixel.
    paste_into_layer(l, RgbMap(5, 3), EdgeMode::Neglijate, 77);
    EXPECT_EQ(l.opacity_map(2, 1), old(2, 1));
    EXPECT_EQ(l.opacity_map(3, 0), 77);
    EXPECT_EQ(l.opacity_map(0, 2), 77);
    l = sample_layer(3, 2);
    paste_into_layer(l, RgbMap(5, 3), EdgeMode::Mirror, 77);
    EXPECT_EQ(l.opacity_map(3, 0), old(2, 0));  // 3 mirrors to 2
    // Mirror reflects about the last column and row: on the 3 x 2 map, column 4 reads column 1 and
    // row 2 reads row 1.
    EXPECT_EQ(l.opacity_map(4, 2), old(1, 1));
}

// A 50 x 50 picture whose grey value at (x, y) is x + 2y + 1 (so R, G, B differ but their mean is exact).
RgbMap grey_ramp(int n) {
    RgbMap p(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // For n = 50 the largest grey is 49 + 98 + 1 = 148, so g - 1 and g + 1 stay within a
            // byte and the mean of the three channels is exactly g.
            const int g = x + 2 * y + 1;
            p(x, y) = Rgb{uint8_t(g - 1), uint8_t(g), uint8_t(g + 1)};
        }
    return p;
}

TEST(PasteAsOpacity, MirrorRepeatsThePictureNeglijateWritesTheOutsideValue) {
    const RgbMap picture = grey_ramp(50);
    layer l = make_white_layer("l", 100, 100, 1);
    // Unlike paste_into_layer, this keeps the layer at 100 x 100, and the 50 x 50 picture is
    // extended to that size by the edge mode.
    paste_as_opacity(l, picture, EdgeMode::Mirror, OpacityLoadMode::Substitutive, 255);
    EXPECT_EQ(l.width, 100);
    for (int y : {0, 10, 49, 50, 99})
        for (int x : {0, 20, 49, 50, 51, 99}) {
            // Mirroring the 50-pixel picture maps 50 to 49 and 99 to 0, i.e. 99 - x. For example,
            // (51, 10) reads picture (48, 10), whose grey is 48 + 20 + 1 = 69.
            const int px = x < 50 ? x : 99 - x, py = y < 50 ? y : 99 - y;
            EXPECT_EQ(l.opacity_map(x, y), px + 2 * py + 1) << x << "," << y;
        }
    l = make_white_layer("l", 100, 100, 1);
    // Neglijate uses 30 for every pixel beyond the picture.
    paste_as_opacity(l, picture, EdgeMode::Neglijate, OpacityLoadMode::Substitutive, 30);
    EXPECT_EQ(l.opacity_map(49, 49), 49 + 98 + 1);
    EXPECT_EQ(l.opacity_map(50, 0), 30);
    EXPECT_EQ(l.opacity_map(0, 50), 30);
    EXPECT_EQ(l.opacity_map(99, 99), 30);
}

// Minimum keeps the smaller of the old opacity and the picture's grey, where the grey is (r + g +
// b) / 3 truncated.
TEST(PasteAsOpacity, CombinesByTheLoadModeWithTheTruncatedMean) {
    layer l = make_white_layer("l", 2, 1, 1);
    l.opacity_map(0, 0) = 100;
    l.opacity_map(1, 0) = 10;
    RgbMap picture(2, 1);
    picture(0, 0) = Rgb{10, 20, 32};  // (10 + 20 + 32) div 3 = 20
    // (200 + 200 + 201) / 3 truncates to 200, which is above the old 10, so pixel 1 keeps 10.
    picture(1, 0) = Rgb{200, 200, 201};
    paste_as_opacity(l, picture, EdgeMode::Mirror, OpacityLoadMode::Minimum, 0);
    EXPECT_EQ(l.opacity_map(0, 0), 20);
    EXPECT_EQ(l.opacity_map(1, 0), 10);
    // The opacity picture pasted back in "Substitutive" leaves the opacity as it was.
    layer s = sample_layer(7, 6);
    const OpacityMap before = s.opacity_map;
    // A grey picture has r = g = b = opacity, so the mean is exact and Substitutive writes the
    // same bytes back. The sizes match, so the outside value 9 never appears.
    paste_as_opacity(s, map_of_picture(layer_opacity_picture(s)), EdgeMode::Mirror, OpacityLoadMode::Substitutive, 9);
    EXPECT_EQ(s.opacity_map, before);
}

} // namespace
} // namespace vlr
