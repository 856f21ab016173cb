// "Shape brush": the brush mask keyed from the texture.
#include "velarium/commands/associated_effect.h"

#include "base/error.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

TEST(ShapeBrushMask, SizeAndKeyedValues) {
    // 10 x 7: rx = 10 div 2 - 1 = 4, ry = 7 div 2 - 1 = 2, so a 9 x 5 mask from the texture's corner.
    RgbMap texture(10, 7, Rgb{0, 0, 0});
    texture(0, 0) = Rgb{1, 0, 0};  // d = 1: round(255 / 6) = round(42.5), halves to even
    texture(1, 0) = Rgb{3, 4, 0};  // d = 5 < T
    texture(2, 0) = Rgb{6, 0, 0};  // d = T: 255
    texture(3, 0) = Rgb{7, 0, 0};  // d > T: 255
    texture(9, 6) = Rgb{200, 0, 0};  // outside the mask
    const OpacityMap mask = shape_brush_mask(texture, Rgb{0, 0, 0}, 6);
    ASSERT_EQ(mask.width(), 9);
    ASSERT_EQ(mask.height(), 5);
    EXPECT_EQ(mask(0, 0), 42);
    EXPECT_EQ(mask(1, 0), 212);  // round(255 * 5 / 6) = round(212.5)
    EXPECT_EQ(mask(2, 0), 255);
    EXPECT_EQ(mask(3, 0), 255);
    EXPECT_EQ(mask(4, 2), 0);  // the key colour itself is transparent
}

TEST(ShapeBrushMask, RefusesMissingAndSmallTextures) {
    struct Case { int w, h; const char* message; } cases[] = {
        {0, 0, kNoTextureLoaded}, {3, 8, kTextureTooSmallForBrush}, {8, 3, kTextureTooSmallForBrush}};
    for (const Case& c : cases) {
        try {
            shape_brush_mask(RgbMap(c.w, c.h), Rgb{}, 5);
            ADD_FAILURE() << c.w << " x " << c.h;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(shape_brush_mask(RgbMap(4, 4), Rgb{}, 5).width(), 3);
}

} // namespace
} // namespace vlr
