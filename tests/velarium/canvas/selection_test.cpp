#include "velarium/canvas/selection.h"

#include "base/random.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

Document random_document(int w, int h) {
    Document doc;
    doc.surface_width = w;
    doc.surface_height = h;
    doc.clean = RgbMap(w, h);
    doc.selection = OpacityMap(w, h);
    uint32_t state = 12345;
    auto next = [&] { return uint8_t((state = state * 1103515245u + 12345u) >> 24); };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            doc.clean(x, y) = Rgb{next(), next(), next()};
            doc.selection(x, y) = next();
        }
    doc.shown = RgbMap(w, h, Rgb{1, 2, 3});
    return doc;
}

TEST(SelectionView, ExactRoundingOfTheViewFormulas) {
    struct Case {
        Rgb c;
        uint8_t grey;
    };
    // 0.299 R + 0.587 G + 0.114 B: ties go to the even level.
    const Case greys[] = {{{0, 0, 0}, 0}, {{255, 255, 255}, 255}, {{255, 0, 0}, 76}, {{0, 255, 0}, 150},
                          {{0, 0, 255}, 29}, {{10, 0, 0}, 3}, {{0, 0, 5}, 1}};  // 2.99, 0.57
    for (const Case& c : greys) EXPECT_EQ(selection_grey(c.c), c.grey) << int(c.c.r) << "," << int(c.c.g) << "," << int(c.c.b);
    // (s t + (510 - s) c) / 510: s = 255 is the half-way tint; 255 * 1 + 255 * 0 = 0.5 goes to 0, 1.5 to 2.
    EXPECT_EQ(selection_tint(0, 200, 17), 17);
    EXPECT_EQ(selection_tint(255, 1, 0), 0);
    EXPECT_EQ(selection_tint(255, 3, 0), 2);
    EXPECT_EQ(selection_tint(255, 164, 0), 82);
    EXPECT_EQ(selection_tint(255, 255, 255), 255);
}

TEST(SelectionView, TablesEqualThePlainRuleAndKeepTheCleanComposite) {
    for (int view : {0, 1, 2}) {
        Document fast = random_document(67, 41);
        fast.selection_view = uint8_t(view);
        fast.selection_tint_r = 9, fast.selection_tint_g = 250, fast.selection_tint_b = 128;
        Document plain = fast;
        const RgbMap clean_before = fast.clean;
        const SurfaceRect r{5, 3, 60, 39};
        draw_selection_view(fast, r);
        draw_selection_view_reference(plain, r);
        EXPECT_EQ(fast.shown, plain.shown) << view;
        EXPECT_EQ(fast.clean, clean_before) << view;
        // Outside the rectangle nothing is drawn.
        EXPECT_EQ(fast.shown(4, 3), (Rgb{1, 2, 3}));
        EXPECT_EQ(fast.shown(61, 39), (Rgb{1, 2, 3}));
        // Drawing again gives the same picture: the view is taken from the clean composite, not from
        // what is shown (no darkening by repetition).
        const RgbMap once = fast.shown;
        draw_selection_view(fast, r);
        EXPECT_EQ(fast.shown, once) << view;
    }
    // A rectangle reaching past the surface is clipped; images of another size are left alone.
    Document doc = random_document(8, 8);
    doc.selection_view = 1;
    draw_selection_view(doc, SurfaceRect{-5, -5, 100, 100});
    EXPECT_EQ(doc.shown(7, 7).b, doc.selection(7, 7));
    doc.selection = OpacityMap(4, 4);
    const RgbMap before = doc.shown;
    draw_selection_view(doc);
    EXPECT_EQ(doc.shown, before);
}

} // namespace
} // namespace vlr
