/*
 * Tests for the selection tools that write into an OpacityMap: filling rectangles, ellipses and
 * superellipses, drawing soft lines, negating, parsing values from text, finding bounds, and
 * growing or cropping a layer to fit a region. The ellipse and superellipse fills are checked
 * pixel by pixel against their reference versions over many box sizes and orders. The shape
 * functions return the canvas rectangle they touched, and the region tests feed such rectangles
 * into the layer growth and crop functions.
 */
#include "velarium/canvas/selection_shapes.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vlr {
namespace {

// Counts the pixels equal to v, so fills can be compared by their area.
int count_value(const OpacityMap& m, uint8_t v) {
    int n = 0;
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) n += m(x, y) == v;
    return n;
}

TEST(SelectionShapes, RectangleIsClampedOrderedAndClosed) {
    OpacityMap m(10, 8, 7);
    // Corners given right-to-left and bottom-to-top, one of them outside the map.
    const SurfaceRect r = fill_selection_rectangle(m, 12, 5, 3, -4, 200);
    // The corners (12,5) and (3,-4) are ordered into x 3..12 and y -4..5, then clamped to the 10x8
    // map, giving x 3..9 and y 0..5; both end rows and columns are filled.
    EXPECT_EQ(r, (SurfaceRect{3, 0, 9, 5}));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(m(x, y), (x >= 3 && y <= 5) ? 200 : 7) << x << "," << y;
    // A default map has no pixels, so each shape touches nothing and returns an empty rectangle.
    OpacityMap none;
    EXPECT_TRUE(fill_selection_rectangle(none, 0, 0, 5, 5, 1).empty());
    EXPECT_TRUE(fill_selection_ellipse(none, 0, 0, 5, 5, 1).empty());
    EXPECT_TRUE(draw_selection_line(none, 0, 0, 5, 5, 1).empty());
}

TEST(SelectionShapes, EllipseTouchingTheEdgesLeavesTheCorners) {
    OpacityMap m(21, 15);
    // The box is inclusive, so 0..20 by 0..14 covers all 21x15 pixels and is returned whole.
    EXPECT_EQ(fill_selection_ellipse(m, 0, 0, 20, 14, 255), (SurfaceRect{0, 0, 20, 14}));
    // The four edge midpoints and the centre are inside; the corners and their neighbours are not.
    for (auto [x, y] : {std::pair{0, 7}, {20, 7}, {10, 0}, {10, 14}, {10, 7}}) EXPECT_EQ(m(x, y), 255) << x << "," << y;
    for (auto [x, y] : {std::pair{0, 0}, {20, 0}, {0, 14}, {20, 14}, {1, 1}, {19, 13}}) EXPECT_EQ(m(x, y), 0) << x << "," << y;
    // Symmetric in both axes.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 21; ++x) {
            EXPECT_EQ(m(x, y), m(20 - x, y));
            EXPECT_EQ(m(x, y), m(x, 14 - y));
        }
}

TEST(SelectionShapes, FastSpansEqualThePerPixelRule) {
    // Negative, zero and NaN orders are included; here only fast and reference are required to
    // agree, whatever shape they produce.
    const long double orders[] = {2, 4, 0.5L, 1, 3.7L, 0.01L, 50, -1, -2.5L, 0, std::numeric_limits<long double>::quiet_NaN()};
    for (int w = 0; w < 23; w += 1)
        for (int h = 0; h < 19; h += 3) {
            OpacityMap fast(30, 24, 9), ref(30, 24, 9);
            // Corners come in reversed x order; w = 0 and h = 0 give boxes one pixel wide or high.
            EXPECT_EQ(fill_selection_ellipse(fast, 3 + w, 2, 3, 2 + h, 99), fill_selection_ellipse_reference(ref, 3 + w, 2, 3, 2 + h, 99));
            ASSERT_EQ(fast, ref) << "ellipse " << w << " x " << h;
            for (long double p : orders) {
                OpacityMap f2(30, 24, 9), r2(30, 24, 9);
                fill_selection_superellipse(f2, 3, 2 + h, 3 + w, 2, p, 77);
                fill_selection_superellipse_reference(r2, 3, 2 + h, 3 + w, 2, p, 77);
                ASSERT_EQ(f2, r2) << "superellipse " << w << " x " << h << " order " << double(p);
            }
        }
    // Larger uneven boxes, where the search starts from an estimate of each row's span.
    for (long double p : {3.3L, 0.5L, 9.0L, -1.0L}) {
        OpacityMap fast(301, 203), ref(301, 203);
        fill_selection_superellipse(fast, 1, 2, 299, 200, p, 1);
        fill_selection_superellipse_reference(ref, 1, 2, 299, 200, p, 1);
        EXPECT_EQ(fast, ref) << double(p);
    }
    // A tall box 598 wide and 402 high.
    OpacityMap fast(601, 403), ref(601, 403);
    fill_selection_ellipse(fast, 600, 0, 3, 401, 1);
    fill_selection_ellipse_reference(ref, 600, 0, 3, 401, 1);
    EXPECT_EQ(fast, ref);
}

TEST(SelectionShapes, SuperellipseOfOrderTwoIsTheEllipse) {
    for (int w : {1, 2, 5, 8, 13, 40})
        for (int h : {1, 3, 6, 11, 29}) {
            OpacityMap e(50, 40), s(50, 40);
            fill_selection_ellipse(e, 4, 5, 4 + w, 5 + h, 255);
            // Order 2 must give exactly the ellipse's pixels for every listed width and height.
            fill_selection_superellipse(s, 4, 5, 4 + w, 5 + h, 2, 255);
            EXPECT_EQ(e, s) << w << " x " << h;
        }
    // A higher order fills more of the box, a lower one less.
    OpacityMap o4(41, 41), o2(41, 41), o1(41, 41);
    fill_selection_superellipse(o4, 0, 0, 40, 40, 4, 1);
    fill_selection_superellipse(o2, 0, 0, 40, 40, 2, 1);
    fill_selection_superellipse(o1, 0, 0, 40, 40, 1, 1);
    // Over the same 41x41 box, order 4 fills strictly more pixels than order 2, and order 2
    // strictly more than order 1.
    EXPECT_GT(count_value(o4, 1), count_value(o2, 1));
    EXPECT_GT(count_value(o2, 1), count_value(o1, 1));
}

TEST(SelectionShapes, ZeroWidthOrHeightFillsTheSegment) {
    OpacityMap a(12, 12), b(12, 12), c(12, 12);
    // Width zero: the column x = 4 from y 2 to 9 inclusive, which is 8 pixels.
    EXPECT_EQ(fill_selection_ellipse(a, 4, 9, 4, 2, 50), (SurfaceRect{4, 2, 4, 9}));
    EXPECT_EQ(count_value(a, 50), 8);
    for (int y = 2; y <= 9; ++y) EXPECT_EQ(a(4, y), 50);
    // Height zero: row 6 from x 1 to 10 is 10 pixels.
    EXPECT_EQ(fill_selection_superellipse(b, 1, 6, 10, 6, 4, 60), (SurfaceRect{1, 6, 10, 6}));
    EXPECT_EQ(count_value(b, 60), 10);
    // A point, and a box squeezed flat against the edge by clamping.
    fill_selection_ellipse(c, 3, 3, 3, 3, 70);
    EXPECT_EQ(count_value(c, 70), 1);
    // The box -5..40 by 11..30 clamps to 0..11 by 11..11, a single row of 12 pixels.
    fill_selection_superellipse(c, -5, 11, 40, 30, 4, 80);
    EXPECT_EQ(count_value(c, 80), 12);
}

TEST(SelectionShapes, SoftLineAddsTheDotAlongTheSegment) {
    // value 100: the centre adds 100, a side neighbour Round(100 e^-4) = 2, a diagonal Round(100 e^-8) = 0.
    OpacityMap m(10, 10);
    // The rectangle reaches one pixel past the segment 2..6 on every side. In row 5, x = 2 gets
    // 100 plus 2 from x = 3, which makes 102; x = 3 gets 2 from each side, which makes 104; x = 1
    // gets only the 2 from x = 2.
    EXPECT_EQ(draw_selection_line(m, 6, 5, 2, 5, 100), (SurfaceRect{1, 4, 7, 6}));
    const int row5[10] = {0, 2, 102, 104, 104, 104, 102, 2, 0, 0};
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(m(x, 5), row5[x]) << x;
        // Rows 4 and 6 get 2 from the centre directly below or above; the diagonal neighbours add
        // 0.
        EXPECT_EQ(m(x, 4), (x >= 2 && x <= 6) ? 2 : 0) << x;
        EXPECT_EQ(m(x, 6), m(x, 4));
        EXPECT_EQ(m(x, 3), 0);
    }
    // Drawn twice over the same pixels the added values double, up to 255.
    for (auto [x0, y0, x1, y1] : {std::tuple{0, 0, 9, 3}, {2, 9, 4, 0}, {5, 1, 5, 8}, {0, 9, 9, 0}}) {
        OpacityMap once(10, 10), twice(10, 10);
        draw_selection_line(once, x0, y0, x1, y1, 140);
        draw_selection_line(twice, x0, y0, x1, y1, 140);
        draw_selection_line(twice, x0, y0, x1, y1, 140);
        bool saturated = false;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // Values add and stop at 255, so a second pass doubles each pixel with saturation.
                EXPECT_EQ(twice(x, y), std::min(255, 2 * once(x, y))) << x << "," << y;
                saturated |= twice(x, y) == 255;
            }
        // 2 * 140 exceeds 255, so at least the centre pixels must saturate.
        EXPECT_TRUE(saturated);
    }
    // Far-away end points are clamped into the map first.
    OpacityMap edge(6, 6);
    // The end points clamp to x 0..5, and the rectangle spans rows 2..4 around row 3.
    EXPECT_EQ(draw_selection_line(edge, -1000000, 3, 2000000, 3, 255), (SurfaceRect{0, 2, 5, 4}));
    for (int x = 0; x < 6; ++x) EXPECT_EQ(edge(x, 3), 255);
}

TEST(SelectionCommands, NegateTwiceRestoresAndBytesFromText) {
    OpacityMap m(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) m(x, y) = uint8_t(x * 37 + y * 11);
    const OpacityMap before = m;
    negate_selection(m);
    // Pixel (1,1) held 37 + 11 = 48, which negates to 207.
    EXPECT_EQ(m(1, 1), 255 - 48);
    negate_selection(m);
    EXPECT_EQ(m, before);

    struct Case {
        const char* text;
        int value;
    };
    // Values clamp to 0..255 and round half to even (12.5 gives 12, 13.5 gives 14, and "0,5" read
    // as 0.5 gives 0). Spaces and exponents are accepted.
    for (const Case& c : {Case{"300", 255}, {"-5", 0}, {"12.5", 12}, {"13.5", 14}, {"0,5", 0}, {" 254.6 ", 255}, {"1e2", 100}})
        EXPECT_EQ(selection_byte_from_text(c.text), c.value) << c.text;
    // Empty, non-numeric, trailing-garbage and "nan" texts throw Error with the text quoted in the
    // message.
    for (const char* junk : {"", "abc", "12x", "nan"}) {
        try {
            selection_byte_from_text(junk);
            ADD_FAILURE() << junk;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + junk + "' is not a valid floating point value");
        }
    }
    // A comma is taken as the decimal point; the formatter drops a trailing ".0" and round-trips
    // 0.1.
    EXPECT_EQ(superellipse_order_from_text("2,5"), 2.5L);
    EXPECT_EQ(superellipse_order_text(4.0L), "4");
    EXPECT_EQ(superellipse_order_text(superellipse_order_from_text("0.1")), "0.1");
    EXPECT_EQ(superellipse_order_text(-2.5L), "-2.5");
}

TEST(SelectionRegions, BoundsClipAndGrowth) {
    OpacityMap m(20, 10);
    // An empty map yields the inverted rectangle {width, height, 0, 0}, which counts as empty.
    EXPECT_EQ(selection_bounds(m, 0), (SurfaceRect{20, 10, 0, 0}));
    EXPECT_TRUE(selection_bounds(m, 0).empty());
    m(3, 7) = 2;
    m(15, 2) = 1;
    m(9, 4) = 200;
    EXPECT_EQ(selection_bounds(m, 0), (SurfaceRect{3, 2, 15, 7}));
    // Only 2 and 200 exceed 1, so the bounds cover (3,7) and (9,4).
    EXPECT_EQ(selection_bounds(m, 1), (SurfaceRect{3, 4, 9, 7}));  // strictly above the threshold
    EXPECT_EQ(selection_bounds(m, 2), (SurfaceRect{9, 4, 9, 4}));
    EXPECT_TRUE(selection_bounds(m, 255).empty());

    Document doc;
    doc.surface_offset_x = 5, doc.surface_offset_y = -3;
    doc.layers.push_back(make_white_layer("a", 20, 10, 1));
    doc.layers[0].x = 10, doc.layers[0].y = 6;  // canvas rectangle 15..34 x 3..12
    // Canvas x is 10 + 5 = 15 to 15 + 20 - 1 = 34; canvas y is 6 - 3 = 3 to 3 + 10 - 1 = 12.
    EXPECT_EQ(layer_canvas_rect(doc, doc.layers[0]), (SurfaceRect{15, 3, 34, 12}));
    // Clipping {0,5,20,50} to 15..34 by 3..12 gives {15,5,20,12}.
    EXPECT_EQ(clip_to_layer(doc, doc.layers[0], SurfaceRect{0, 5, 20, 50}), (SurfaceRect{15, 5, 20, 12}));

    // Growth is measured on the canvas, whatever the view scale.
    const SurfaceRect region{10, 0, 40, 12};
    for (float scale : {1.0f, 0.5f, 0.025f}) {
        doc.view_scale = scale;
        // The same growth is expected at every view scale.
        EXPECT_EQ(layer_growth_for_region(doc, doc.layers[0], region), (LayerGrowth{6, 6, 4, 0})) << scale;
    }
    // The region lies inside the layer, so it needs no growth.
    EXPECT_EQ(layer_growth_for_region(doc, doc.layers[0], SurfaceRect{20, 5, 30, 8}), (LayerGrowth{0, 0, 0, 0}));

    const SurfaceRect grown = grow_layer_for_region(doc, 0, region);
    const layer& l = doc.layers[0];
    // After growth the layer is 20 + 6 + 6 wide and 10 + 4 high, and it sits at 10 - 6, 6 - 4.
    EXPECT_EQ(l.width, 32);
    EXPECT_EQ(l.height, 14);
    EXPECT_EQ(l.x, 4);
    EXPECT_EQ(l.y, 2);
    EXPECT_EQ(l.opacity_map.width(), 32);
    EXPECT_EQ(l.opacity_map(0, 0), 0);    // new pixels are transparent white
    // Old pixel (0,0) moves by the left and top growth to (6,4).
    EXPECT_EQ(l.opacity_map(6, 4), 255);  // the old content keeps its place
    EXPECT_EQ(grown, region);
    const SurfaceRect c = layer_canvas_rect(doc, l);
    // The new canvas rectangle, 9..40 by -1..12, contains the region.
    EXPECT_TRUE(c.x1 <= grown.x1 && c.y1 <= grown.y1 && c.x2 >= grown.x2 && c.y2 >= grown.y2);

    // No such layer: nothing changes; an empty region is only clipped.
    EXPECT_EQ(grow_layer_for_region(doc, 3, region), region);
    EXPECT_TRUE(grow_layer_for_region(doc, 0, SurfaceRect{}).empty());
    EXPECT_EQ(l.width, 32);
}

} // namespace
} // namespace vlr

namespace vlr {
namespace {

TEST(SelectionRegions, CropMarginsCoverTheSelectionBoundsExactly) {
    Document doc;
    doc.surface_width = 40, doc.surface_height = 30;
    doc.surface_offset_x = 5, doc.surface_offset_y = -3;
    doc.selection = OpacityMap(40, 30);
    doc.layers.push_back(make_white_layer("a", 20, 10, 1));
    doc.layers[0].x = 10, doc.layers[0].y = 6;  // canvas rectangle 15..34 x 3..12
    EXPECT_FALSE(selection_crop_margins(doc, doc.layers[0]));
    // A value of 2 is not above the threshold, so there is still no selection to crop to.
    doc.selection(20, 8) = 2;  // not above the threshold 2
    EXPECT_FALSE(selection_crop_margins(doc, doc.layers[0]));
    doc.selection(12, 9) = 3;
    doc.selection(37, 20) = 255;
    const auto m = selection_crop_margins(doc, doc.layers[0]);
    ASSERT_TRUE(m);
    // The selection bounds are 12..37 by 9..20 against the layer's 15..34 by 3..12. That gives
    // left 15 - 12 = 3, right 37 - 34 = 3, up 3 - 9 = -6 (a negative margin trims rows) and down
    // 20 - 12 = 8.
    EXPECT_EQ(*m, (CropMargins{3, 3, -6, 8}));
    // Applied with "Keep real position", the layer covers columns 12..37 and rows 9..20.
    EXPECT_EQ(m->left + m->right + 20, 37 - 12 + 1);
    EXPECT_EQ(m->up + m->down + 10, 20 - 9 + 1);
}

} // namespace
} // namespace vlr
