/*
 * Checks the geometry operations on a single layer: exact quarter turns and flips, free rotation,
 * cropping, growing, reducing to the opaque bounding box, negating and resetting opacity, and
 * loading a picture into a layer's opacity or bitmap through an edge mode. Each operation edits
 * the bitmap and the opacity map together, so the tests compare both through same_maps, and
 * numbered gives pixels distinct values so that a misplaced pixel shows. Operations that return
 * bool give false when they would change nothing and then leave the layer as it was. The text
 * parsers throw Error on text that is not a number.
 */
#include "velarium/document/layer_geometry.h"

#include "base/error.h"
#include "imaging/picture.h"
#include "base/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vlr {
namespace {

// A layer whose every pixel is different: rgb (x, y, 7x + 3y), opacity 1 + 10y + x (all non-zero).
layer numbered(int w, int h, int x = 0, int y = 0) {
    layer l = make_white_layer("L", w, h, 1);
    l.x = x;
    l.y = y;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            l.bitmap(i, j) = Rgb{uint8_t(i), uint8_t(j), uint8_t(7 * i + 3 * j)};
            l.opacity_map(i, j) = uint8_t(1 + 10 * j + i);
        }
    return l;
}

// Compares the size and both maps but not the position, name or id, so callers check x and y on
// their own.
bool same_maps(const layer& a, const layer& b) {
    return a.width == b.width && a.height == b.height && a.bitmap == b.bitmap && a.opacity_map == b.opacity_map;
}

using T = LayerTransform;

// Each case applies two sequences to copies of one 5 × 3 layer and expects the same size and maps,
// and no transform moves the layer's x or y.
TEST(LayerTransform, InversesAndCompositions) {
    struct Case {
        const char* name;
        std::vector<T> steps;
        std::vector<T> same_as;  // empty: the original layer
    };
    const Case cases[] = {
        {"flip h twice", {T::FlipHorizontal, T::FlipHorizontal}, {}},
        {"flip v twice", {T::FlipVertical, T::FlipVertical}, {}},
        {"pivot twice", {T::Pivot, T::Pivot}, {}},
        {"cw then trig", {T::Rotate90Clockwise, T::Rotate90Trigonometrical}, {}},
        {"trig then cw", {T::Rotate90Trigonometrical, T::Rotate90Clockwise}, {}},
        {"180 twice", {T::Rotate180, T::Rotate180}, {}},
        {"cw four times", {T::Rotate90Clockwise, T::Rotate90Clockwise, T::Rotate90Clockwise, T::Rotate90Clockwise}, {}},
        {"180 = flips", {T::Rotate180}, {T::FlipHorizontal, T::FlipVertical}},
        {"cw twice = 180", {T::Rotate90Clockwise, T::Rotate90Clockwise}, {T::Rotate180}},
        {"pivot then flip h = cw", {T::Pivot, T::FlipHorizontal}, {T::Rotate90Clockwise}},
    };
    const layer original = numbered(5, 3, 4, -2);
    for (const Case& c : cases) {
        layer a = original, b = original;
        for (T t : c.steps) transform_layer(a, t);
        for (T t : c.same_as) transform_layer(b, t);
        EXPECT_TRUE(same_maps(a, b)) << c.name;
        EXPECT_EQ(a.x, 4) << c.name;
        EXPECT_EQ(a.y, -2) << c.name;
    }
}

TEST(LayerTransform, PixelRules) {
    const layer l = numbered(3, 2);
    // A 3 x 2 layer turned clockwise is 2 x 3 with its old bottom-left pixel at the new top-left.
    layer cw = l;
    transform_layer(cw, T::Rotate90Clockwise);
    ASSERT_EQ(cw.width, 2);
    ASSERT_EQ(cw.height, 3);
    EXPECT_EQ(cw.bitmap(0, 0), l.bitmap(0, 1));
    EXPECT_EQ(cw.opacity_map(0, 0), l.opacity_map(0, 1));
    EXPECT_EQ(cw.bitmap(1, 0), l.bitmap(0, 0));   // old top-left at the new top-right
    EXPECT_EQ(cw.bitmap(0, 2), l.bitmap(2, 1));   // old bottom-right at the new bottom-left
    layer trig = l;
    transform_layer(trig, T::Rotate90Trigonometrical);
    EXPECT_EQ(trig.bitmap(0, 0), l.bitmap(2, 0));  // old top-right at the new top-left
    layer pivot = l;
    // Pivot transposes: the new (1, 2) takes the old (2, 1).
    transform_layer(pivot, T::Pivot);
    EXPECT_EQ(pivot.bitmap(1, 2), l.bitmap(2, 1));
    layer fh = l;
    // A horizontal flip mirrors columns, new x = width - 1 - x, so column 0 takes column 2.
    transform_layer(fh, T::FlipHorizontal);
    EXPECT_EQ(fh.bitmap(0, 1), l.bitmap(2, 1));
    EXPECT_EQ(fh.opacity_map(0, 1), l.opacity_map(2, 1));
}

// Rotating by 0 or 360 degrees reproduces both maps exactly, with no resampling loss.
TEST(LayerRotate, ZeroDegreesIsExact) {
    for (auto [w, h] : {std::pair{2, 2}, {5, 3}, {4, 7}}) {
        const layer l = numbered(w, h);
        layer r = l;
        ASSERT_TRUE(rotate_layer(r, 0));
        EXPECT_TRUE(same_maps(r, l)) << w << "x" << h;
        layer full = l;
        ASSERT_TRUE(rotate_layer(full, 360));
        EXPECT_TRUE(same_maps(full, l));
    }
}

// Multiples of 90 degrees match the exact transforms, with positive angles clockwise, and keep the
// position; -270 acts as 90 and 270 as -90.
TEST(LayerRotate, QuarterTurnsMatchTheExactTransforms) {
    const layer l = numbered(5, 3, 8, 9);
    const std::pair<long double, T> turns[] = {
        {90, T::Rotate90Clockwise}, {-270, T::Rotate90Clockwise}, {-90, T::Rotate90Trigonometrical},
        {270, T::Rotate90Trigonometrical}, {180, T::Rotate180}, {-180, T::Rotate180}};
    for (auto [deg, t] : turns) {
        layer r = l, e = l;
        ASSERT_TRUE(rotate_layer_maps(r, deg));
        transform_layer(e, t);
        EXPECT_TRUE(same_maps(r, e)) << double(deg);
        EXPECT_EQ(r.x, 8);
        EXPECT_EQ(r.y, 9);
    }
}

TEST(LayerRotate, FortyFiveDegrees) {
    layer l = make_white_layer("L", 11, 11, 1);
    // rotate_layer_maps keeps the whole turned box, while rotate_layer below may trim it.
    ASSERT_TRUE(rotate_layer_maps(l, 45));
    // box: Ceil(10 cos 45 + 10 sin 45) + 1 = 16 on both sides
    EXPECT_EQ(l.width, 16);
    EXPECT_EQ(l.height, 16);
    EXPECT_EQ(l.opacity_map(0, 0), 0);                 // a corner of the box lies outside the turned square
    EXPECT_EQ(l.bitmap(0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(l.opacity_map(8, 8), 255);               // the centre is inside
    // A turn that is not a quarter shrinks nothing here: Reduce leaves the opaque diamond.
    layer r = make_white_layer("L", 11, 11, 1);
    ASSERT_TRUE(rotate_layer(r, 45));
    // Only a range from 14 to 16 is checked for the trimmed width.
    EXPECT_LE(r.width, 16);
    EXPECT_GE(r.width, 14);
}

TEST(LayerRotate, ClockwiseForPositiveAngles) {
    // A bright pixel at the right end of a horizontal bar goes down under a small clockwise turn.
    layer l = make_white_layer("L", 21, 3, 1);
    for (int x = 0; x < 21; ++x)
        for (int y = 0; y < 3; ++y) l.bitmap(x, y) = Rgb{0, 0, 0};
    l.bitmap(19, 1) = Rgb{255, 255, 255};
    ASSERT_TRUE(rotate_layer_maps(l, 30));
    // Finds the brightest pixel whose opacity is non-zero, which should land in the lower-right
    // quarter.
    int best_x = 0, best_y = 0, best = -1;
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x)
            if (l.opacity_map(x, y) && l.bitmap(x, y).r > best) best = l.bitmap(x, y).r, best_x = x, best_y = y;
    EXPECT_GT(best_x, l.width / 2);
    EXPECT_GT(best_y, l.height / 2);
}

// A layer one pixel wide is refused and left unchanged, but a NaN angle throws Error instead of
// returning false.
TEST(LayerRotate, OnePixelWideLayerIsLeftAlone) {
    layer l = numbered(1, 6);
    const layer before = l;
    EXPECT_FALSE(rotate_layer(l, 30));
    EXPECT_TRUE(same_maps(l, before));
    EXPECT_THROW(rotate_layer(l, std::nanl("")), Error);
}

// A positive side amount adds columns or rows and a negative one removes them. With keep set, the
// position shifts by -left and -up so the content stays in place on the surface, and without it
// the position is unchanged. Added area is white and transparent: -10 left and 5 down on 100 × 100
// give 90 × 105 at x 10.
TEST(LayerCrop, RedefineBoundaries) {
    struct Case {
        int left, right, up, down;
        bool keep;
        int w, h, x, y;
    };
    const Case cases[] = {
        {-10, 0, 0, 5, true, 90, 105, 10, 0},
        {-10, 0, 0, 5, false, 90, 105, 0, 0},
        {3, 2, 1, 0, true, 105, 101, -3, -1},
        {0, 0, 0, 0, true, 100, 100, 0, 0},
    };
    const layer original = numbered(100, 100);
    for (const Case& c : cases) {
        layer l = original;
        ASSERT_TRUE(crop_layer(l, c.left, c.right, c.up, c.down, c.keep));
        EXPECT_EQ(l.width, c.w);
        EXPECT_EQ(l.height, c.h);
        EXPECT_EQ(l.x, c.x);
        EXPECT_EQ(l.y, c.y);
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x) {
                // Maps a result pixel back to the source by undoing the left and up amounts.
                const int ox = x - c.left, oy = y - c.up;
                const bool inside = ox >= 0 && oy >= 0 && ox < 100 && oy < 100;
                ASSERT_EQ(l.bitmap(x, y), (inside ? original.bitmap(ox, oy) : Rgb{255, 255, 255}));
                ASSERT_EQ(l.opacity_map(x, y), inside ? original.opacity_map(ox, oy) : 0);
            }
    }
    // The -10/0/0/5 case: the last 5 rows white and transparent, the content moved 10 pixels left.
    layer l = original;
    crop_layer(l, -10, 0, 0, 5, false);
    EXPECT_EQ(l.bitmap(0, 0), original.bitmap(10, 0));
    EXPECT_EQ(l.opacity_map(50, 102), 0);
}

// A crop that would leave no width or height returns false and touches nothing: 10 - 5 - 5 = 0
// wide, or 10 - 11 rows tall.
TEST(LayerCrop, NothingLeftChangesNothing) {
    layer l = numbered(10, 10, 3, 4);
    const layer before = l;
    EXPECT_FALSE(crop_layer(l, -5, -5, 0, 0, true));
    EXPECT_FALSE(crop_layer(l, 0, 0, -11, 0, true));
    EXPECT_TRUE(same_maps(l, before));
    EXPECT_EQ(l.x, 3);
    // Far too large: refused before allocating.
    EXPECT_THROW(crop_layer(l, 2000000000, 2000000000, 0, 0, true), Error);
    EXPECT_TRUE(same_maps(l, before));
}

// Growing adds rows and columns and moves the position back by left and top, so the content keeps
// its place on the surface: width 4 + 1 + 3 = 8, height 3 + 2 + 0 = 5, x 10 - 3 = 7 and y 20 - 2 =
// 18.
TEST(LayerGrow, KeepsContentInPlace) {
    layer l = numbered(4, 3, 10, 20);
    const layer before = l;
    EXPECT_FALSE(grow_layer(l, 0, 0, -1, 0));  // all below 1
    EXPECT_TRUE(same_maps(l, before));
    ASSERT_TRUE(grow_layer(l, 2, 1, 3, 0));    // top, right, left, bottom
    EXPECT_EQ(l.width, 8);
    EXPECT_EQ(l.height, 5);
    EXPECT_EQ(l.x, 7);
    EXPECT_EQ(l.y, 18);
    // The old (0, 0) now sits at (left, top) = (3, 2), and the added area is transparent.
    EXPECT_EQ(l.bitmap(3, 2), before.bitmap(0, 0));
    EXPECT_EQ(l.opacity_map(0, 0), 0);
    EXPECT_FALSE(grow_layer(l, 1, 0, 0, -10));  // the height would fall below 1
}

// Reduce trims to the smallest box holding every pixel with non-zero opacity, and x and y stay as
// they were even though the kept pixel moved from (5, 7) to (0, 0).
TEST(LayerReduce, BoundingBox) {
    layer l = make_white_layer("L", 20, 20, 1);
    l.x = 3;
    l.y = 4;
    l.opacity_map.fill(0);
    l.opacity_map(5, 7) = 9;
    l.bitmap(5, 7) = Rgb{1, 2, 3};
    ASSERT_TRUE(reduce_layer(l));
    EXPECT_EQ(l.width, 1);
    EXPECT_EQ(l.height, 1);
    EXPECT_EQ(l.x, 3);
    EXPECT_EQ(l.y, 4);
    EXPECT_EQ(l.bitmap(0, 0), (Rgb{1, 2, 3}));
    EXPECT_EQ(l.opacity_map(0, 0), 9);

    // Opaque pixels at (2, 5) and (6, 1) span columns 2 to 6 and rows 1 to 5, a 5 × 5 box, and
    // they land at (0, 4) and (4, 0).
    layer box = make_white_layer("L", 10, 8, 1);
    box.opacity_map.fill(0);
    box.opacity_map(2, 5) = 1;
    box.opacity_map(6, 1) = 1;
    ASSERT_TRUE(reduce_layer(box));
    EXPECT_EQ(box.width, 5);
    EXPECT_EQ(box.height, 5);
    EXPECT_EQ(box.opacity_map(0, 4), 1);
    EXPECT_EQ(box.opacity_map(4, 0), 1);

    layer clear = make_white_layer("L", 6, 6, 1);
    clear.opacity_map.fill(0);
    // A fully transparent layer has no box, so reduce returns false and keeps its size.
    EXPECT_FALSE(reduce_layer(clear));
    EXPECT_EQ(clear.width, 6);
}

// Negation maps each opacity v to 255 - v, so two negations restore the map.
TEST(LayerOpacity, NegativeResetAndTypedValues) {
    layer l = numbered(4, 4);
    const layer before = l;
    negate_opacity(l);
    EXPECT_EQ(l.opacity_map(3, 2), 255 - before.opacity_map(3, 2));
    negate_opacity(l);
    EXPECT_EQ(l.opacity_map, before.opacity_map);

    // Reset text accepts a comma decimal mark and spaces, drops the sign, rounds halves to even
    // and caps at 255: 254.5 gives 254, 253.5 gives 254, -12,6 gives 13 and -300 gives 255.
    const std::pair<const char*, int> resets[] = {{"-300", 255}, {"0.4", 0}, {"255", 255}, {"254.5", 254},
                                                  {"253.5", 254}, {"-12,6", 13}, {" 100 ", 100}, {"0", 0}};
    for (auto [text, v] : resets) EXPECT_EQ(reset_value_from_text(text), v) << text;
    EXPECT_THROW(reset_value_from_text("abc"), Error);
    try {
        reset_value_from_text("x1");
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "'x1' is not a valid floating point value");
    }
    reset_opacity(l, 17);
    EXPECT_EQ(l.opacity_map, OpacityMap(4, 4, 17));

    // Outside values clamp instead of dropping the sign, so -5 gives 0 and 300 gives 255, and
    // halves still round to even.
    const std::pair<const char*, int> outsides[] = {{"-5", 0}, {"300", 255}, {"12.5", 12}, {"13.5", 14}};
    for (auto [text, v] : outsides) EXPECT_EQ(outside_value_from_text(text), v) << text;
    // Empty text throws here.
    EXPECT_THROW(outside_value_from_text(""), Error);
}

RgbMap grey_picture(int w, int h) {
    RgbMap p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p(x, y) = Rgb{uint8_t(x), uint8_t(y), uint8_t(x + y)};  // grey (2x+2y)/3
    return p;
}

// The edge mode decides what a layer pixel outside the 50 × 50 picture reads. Mirror reflects, so
// x = 50 reads 49, 60 reads 39 and 99 reads 0. Neglijate leaves the old opacity. Wrap repeats with
// period 50, so x = 55 reads x = 5.
TEST(LayerLoad, OpacityFromPictureThroughTheEdgeMode) {
    const RgbMap picture = grey_picture(50, 50);
    auto grey = [&](int x, int y) { return uint8_t((2 * x + 2 * y) / 3); };
    {
        layer l = make_white_layer("L", 100, 100, 1);
        l.opacity_map.fill(200);
        load_opacity_into_layer(l, picture, OpacityLoadMode::Substitutive, EdgeMode::Mirror);
        EXPECT_EQ(l.opacity_map(10, 20), grey(10, 20));
        EXPECT_EQ(l.opacity_map(50, 3), grey(49, 3));  // mirrored: 50 -> 49
        EXPECT_EQ(l.opacity_map(99, 3), grey(0, 3));
        EXPECT_EQ(l.opacity_map(60, 70), grey(39, 29));
    }
    {
        layer l = make_white_layer("L", 100, 100, 1);
        l.opacity_map.fill(200);
        load_opacity_into_layer(l, picture, OpacityLoadMode::Substitutive, EdgeMode::Neglijate);
        EXPECT_EQ(l.opacity_map(10, 20), grey(10, 20));
        EXPECT_EQ(l.opacity_map(50, 3), 200);  // outside the picture: unchanged
        EXPECT_EQ(l.opacity_map(3, 99), 200);
    }
    {
        layer l = make_white_layer("L", 60, 10, 1);
        l.opacity_map.fill(30);
        // Additive adds the grey to the current opacity and caps it at 255. Minimum keeps the
        // smaller value, which after the addition is the grey itself.
        load_opacity_into_layer(l, picture, OpacityLoadMode::Additive, EdgeMode::Wrap);
        EXPECT_EQ(l.opacity_map(5, 5), std::min(255, 30 + grey(5, 5)));
        EXPECT_EQ(l.opacity_map(55, 5), std::min(255, 30 + grey(5, 5)));
        load_opacity_into_layer(l, picture, OpacityLoadMode::Minimum, EdgeMode::Wrap);
        EXPECT_EQ(l.opacity_map(5, 5), grey(5, 5));
    }
}

// Loading a bitmap takes the picture's size, and in Wrap mode the old 100 × 100 opacity map
// repeats across the new width, so x + 100 matches x.
TEST(LayerLoad, BitmapLoadRebuildsOpacityInWrapMode) {
    layer l = numbered(100, 100);
    const OpacityMap before = l.opacity_map;
    RgbMap picture(200, 100, Rgb{9, 8, 7});
    load_bitmap_into_layer(l, picture, EdgeMode::Wrap, 255);
    ASSERT_EQ(l.width, 200);
    ASSERT_EQ(l.height, 100);
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 100; x += 3) {
            EXPECT_EQ(l.opacity_map(x, y), before(x, y));
            EXPECT_EQ(l.opacity_map(x + 100, y), before(x, y));
        }
    EXPECT_EQ(l.bitmap(150, 50), (Rgb{9, 8, 7}));
}

} // namespace
} // namespace vlr
