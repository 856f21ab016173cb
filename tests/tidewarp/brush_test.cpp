// Freeze and undo brushes: masks from formulas, freeze rules and strokes, undo strokes, "Constant",
// "Negative" and "Strength:".
#include "tidewarp/core/brush.h"

#include "base/random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tidewarp {
namespace {

// Fills only what the brushes read: the size, identity positions and an all-zero frozen map, so
// any non-zero frozen byte seen after a stroke was put there by the stroke.
Model bare_model(int w, int h) {
    Model m;
    m.W = w;
    m.H = h;
    m.map = vlr::identity_positions(w, h);
    m.frozen = vlr::OpacityMap(w, h, 0);
    return m;
}

MaskSettings mask_of(const char* formula, int xrad, int yrad) {
    MaskSettings s;
    s.formula = formula;
    s.xrad = xrad;
    s.yrad = yrad;
    return s;
}

TEST(BrushMask, DefaultMaskCentreAndCorners) {
    Brushes b;
    for (const vlr::OpacityMap* mask : {&b.freeze_mask(), &b.undo_mask()}) {
        ASSERT_EQ(mask->width(), 101);
        ASSERT_EQ(mask->height(), 101);
        EXPECT_EQ((*mask)(50, 50), 255);
        for (auto [x, y] : {std::pair{0, 0}, {100, 0}, {0, 100}, {100, 100}}) EXPECT_EQ((*mask)(x, y), 0);
    }
    EXPECT_NEAR(double(b.undo.strength), std::exp(-1.0), 1e-16);
}

// The mask is 2 x radius + 1 wide, so xrad 1 gives 3 columns and yrad 2 gives 5 rows. Each byte is
// Round(255 x value), with the value limited to 0..1, so the negative X of columns 0 and 1 give 0.
TEST(BrushMask, CoordinatesStopOneStepShortOfX1) {
    // w = 3: X = -1, -1/3, 1/3 (divided by w, not w - 1)
    const vlr::OpacityMap mx = build_mask(mask_of("x", 1, 2));
    ASSERT_EQ(mx.width(), 3);
    ASSERT_EQ(mx.height(), 5);
    EXPECT_EQ(mx(0, 0), 0);
    EXPECT_EQ(mx(1, 4), 0);
    EXPECT_EQ(mx(2, 3), 85);  // Round(255 / 3)
    // h = 5 over 0..2: Y = 0, 0.4, 0.8, 1.2, 1.6
    MaskSettings s = mask_of("y", 1, 2);
    // Y0 = 0 and Y1 = 2, so the rows step by 2 / 5 = 0.4. That gives 0.4 x 255 = 102 and 0.8 x 255
    // = 204, while 1.2 and 1.6 are limited to 1 and give 255.
    s.domain = {-1, 0, 1, 2};
    const vlr::OpacityMap my = build_mask(s);
    const uint8_t expect[5] = {0, 102, 204, 255, 255};
    for (int j = 0; j < 5; ++j) EXPECT_EQ(my(1, j), expect[j]) << j;
    EXPECT_EQ(build_mask(mask_of("0.5", 1, 1))(0, 0), 128);  // Round(127.5), halves to even
    // radii limited to 1..500
    EXPECT_EQ(build_mask(mask_of("1", 0, 900)).width(), 3);
    EXPECT_EQ(build_mask(mask_of("1", 0, 900)).height(), 1001);
}

// Three failures come in turn: a parse error, a division by zero at X = -1, and a domain with X1 =
// X0. After all of them the mask must still equal the copy taken first.
TEST(BrushMask, FailedUpdateKeepsThePreviousMask) {
    Brushes b;
    const vlr::OpacityMap before = b.freeze_mask();
    b.freeze.formula = "(1-sqr(x)";
    b.freeze.xrad = 3;
    EXPECT_THROW(b.update_freeze_mask(), vlr::EMathParserError);
    b.freeze.formula = "1/(x+1)";  // division by zero in column 0
    EXPECT_THROW(b.update_freeze_mask(), vlr::EEvaluationError);
    b.freeze.formula = "1";
    b.freeze.domain = {0, 0, 0, 1};
    EXPECT_THROW(b.update_freeze_mask(), vlr::Error);
    EXPECT_TRUE(b.freeze_mask() == before);
}

// The second argument picks one of two evaluation paths. Reseeding with 3 before each gives
// random(1) the same draws, so equal masks also require both paths to take the draws in the same
// pixel order.
TEST(BrushMask, BatchesMatchPointByPoint) {
    for (const char* f : {kDefaultShapeFormula, "sin(x*9)+y*y-0.2", "random(1)*(1-x*x)"}) {
        MaskSettings s = mask_of(f, 17, 9);
        s.domain = {-2, 0.5L, 1.5L, -1};
        vlr::random::seed(3);
        const vlr::OpacityMap a = build_mask(s, false);
        vlr::random::seed(3);
        EXPECT_TRUE(a == build_mask(s, true)) << f;
    }
}

TEST(FreezeStroke, RulesAndCornerClipping) {
    Model m = bare_model(200, 150);
    Brushes b;
    // at the corner only the quarter of the mask inside the picture is used
    Rect r = b.freeze_stroke(m, 0, 0);
    EXPECT_EQ(r, (Rect{0, 0, 50, 50}));
    // With the stroke centred on (0, 0), picture pixel (x, y) lies at mask (50 + x, 50 + y). The
    // loops sample every third column and every seventh row.
    for (int y = 0; y < 150; y += 7)
        for (int x = 0; x < 200; x += 3)
            EXPECT_EQ(m.frozen(x, y), x <= 50 && y <= 50 ? b.freeze_mask()(50 + x, 50 + y) : 0) << x << "," << y;
    // MAX keeps the larger byte
    m.frozen.fill(100);
    b.freeze_stroke(m, 100, 75);
    EXPECT_EQ(m.frozen(100, 75), 255);
    // (60, 40) is 40 left of and 35 above the centre (100, 75), which is mask (10, 15). MAX keeps
    // the 100 already there because the mask byte there is no higher.
    EXPECT_EQ(m.frozen(60, 40), 100);  // mask corner 0
    // MIN with a full mask clears under the centre: min(F, 255 - m)
    b.freeze.rule = FreezeRule::Min;
    m.frozen.fill(200);
    r = b.freeze_stroke(m, 199, 149);
    EXPECT_EQ(r, (Rect{149, 99, 199, 149}));
    EXPECT_EQ(m.frozen(199, 149), 0);
    const uint8_t mb = b.freeze_mask()(50 - 20, 50 - 10);
    EXPECT_EQ(m.frozen(179, 139), std::min(200, 255 - mb));
    // the radius fields act only after "Update"
    b.freeze.xrad = 2;
    // The new xrad 2 is not used yet, so the rectangle still spans 100 ± 50 and 75 ± 50. After the
    // update the mask is 5 wide, giving columns 98..102.
    EXPECT_EQ(b.freeze_stroke(m, 100, 75), (Rect{50, 25, 150, 125}));
    b.update_freeze_mask();
    EXPECT_EQ(b.freeze_stroke(m, 100, 75), (Rect{98, 25, 102, 125}));
    // no picture: nothing
    Model empty;
    EXPECT_TRUE(b.freeze_stroke(empty, 0, 0).empty());
    EXPECT_TRUE(b.undo_stroke(empty, 0, 0).empty());
}

// With every mask byte 255, the pull is g = strength, times (255 - frozen) / 255 when
// consider_frozen is set. For example, strength 0.5 and frozen 51 give 0.5 x 204 / 255 = 0.4, so x
// at (3, 4) goes to 3 + 4 x 0.6 = 5.4.
TEST(UndoStroke, PullsTowardsIdentityByStrengthMaskAndFrozen) {
    Brushes b;
    b.undo.formula = "1";  // every mask byte 255
    b.undo.xrad = b.undo.yrad = 2;
    b.update_undo_mask();
    struct Case {
        long double strength;
        bool consider;
        uint8_t frozen;
        long double g;  // expected pull
    };
    const Case cases[] = {
        {1, true, 0, 1},        // identity in one step
        {1, true, 255, 0},      // fully frozen: nothing
        {1, false, 255, 1},     // frozen areas ignored
        {0.5L, true, 51, 0.5L * 204 / 255},
        {0.25L, false, 51, 0.25L},
    };
    for (const Case& c : cases) {
        Model m = bare_model(10, 10);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) m.map(x, y) = {x + 4.0L, y - 8.0L};
        m.frozen.fill(c.frozen);
        b.undo.strength = c.strength;
        b.undo.consider_frozen = c.consider;
        EXPECT_EQ(b.undo_stroke(m, 3, 4), (Rect{1, 2, 5, 6}));
        // sx = (1 - g) sx + g x
        EXPECT_NEAR(double(m.map(3, 4).x), double(3 + 4 * (1 - c.g)), 1e-15);
        EXPECT_NEAR(double(m.map(5, 6).y), double(6 - 8 * (1 - c.g)), 1e-15);
        EXPECT_EQ(m.map(6, 4).x, 10);  // outside the brush
        if (c.g == 1) {
            EXPECT_EQ(m.map(1, 2).x, 1);
        }
        if (c.g == 0) {
            EXPECT_EQ(m.map(1, 2).x, 5);
        }
    }
    // the mask byte weighs the pull: "0.5" gives 128
    b.undo.formula = "0.5";
    b.update_undo_mask();
    b.undo.strength = 1;
    Model m = bare_model(10, 10);
    // Only x at (3, 3) is moved, 10 away from the identity. The pull g = 128 / 255 takes it to 13
    // - 10 x 128 / 255 ≈ 7.98.
    m.map(3, 3).x = 13;
    b.undo_stroke(m, 3, 3);
    EXPECT_NEAR(double(m.map(3, 3).x), double(13 - 10 * 128 / 255.0L), 1e-15);
}

TEST(FrozenMap, ConstantNegativeAndStrength) {
    // frozen_constant rounds halves to even and limits the result to 0..255. So 127.5 and 128.5
    // both give 128, and 1e4000 and -infinity go to the two ends.
    const std::pair<long double, uint8_t> constants[] = {
        {300, 255}, {-4, 0}, {127.5L, 128}, {128.5L, 128}, {254.6L, 255}, {1e4000L, 255}, {-INFINITY, 0}};
    for (auto [answer, byte] : constants) EXPECT_EQ(frozen_constant(answer), byte) << double(answer);
    EXPECT_THROW(frozen_constant(NAN), vlr::EInvalidOp);

    Model m = bare_model(7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) m.frozen(x, y) = uint8_t(x * 37 + y * 11);
    const vlr::OpacityMap start = m.frozen;
    EXPECT_EQ(negate_frozen(m), (Rect{0, 0, 6, 4}));
    EXPECT_EQ(m.frozen(2, 3), 255 - (2 * 37 + 3 * 11));
    negate_frozen(m);
    EXPECT_TRUE(m.frozen == start);
    fill_frozen(m, 9);
    EXPECT_TRUE(m.frozen == vlr::OpacityMap(7, 5, 9));

    UndoSettings u;
    // Accepted numbers are limited to 0.01..1, so 5 gives 1 and both 0 and -3 give 0.01. Text that
    // does not parse, or parses to NaN, returns false and leaves the strength at the 0.01 set from
    // "-3".
    const std::pair<const char*, long double> typed[] = {{"5", 1}, {"0", 0.01L}, {"0.35", 0.35L}, {"-3", 0.01L}};
    for (auto [text, value] : typed) {
        EXPECT_TRUE(set_undo_strength(u, text));
        EXPECT_EQ(u.strength, value) << text;
    }
    EXPECT_FALSE(set_undo_strength(u, "abc"));
    EXPECT_FALSE(set_undo_strength(u, "NAN"));
    EXPECT_FALSE(set_undo_strength(u, ""));
    EXPECT_EQ(u.strength, 0.01L);
}

} // namespace
} // namespace tidewarp
