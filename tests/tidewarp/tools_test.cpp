// The tool controller fed with synthetic mouse events and timer ticks.
#include "tidewarp/core/tools.h"

#include "tidewarp/core/render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace tidewarp {
namespace {

// Random pixels from a generator seeded with 11, so every run opens the same 40 x 30 picture;
// after opening, the model's map is the identity, as the overflow test relies on.
Model opened(int w, int h) {
    std::mt19937 rng(11);
    vlr::Picture p;
    p.rgb = vlr::RgbMap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.rgb(x, y) = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    Model m;
    open_picture(m, std::move(p));
    return m;
}

// The shown picture is what a whole render of the model's maps gives.
::testing::AssertionResult shown_in_step(const Model& m) {
    // Renders a copy of the whole model and compares: a tool that re-renders only its returned
    // rectangle must leave the same shown picture as a full render.
    Model again = m;
    render_all(again);
    if (again.shown == m.shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the shown picture lags behind the maps";
}

// The controller holds the model, field and brushes by reference, so it is declared last and
// constructed after them.
struct Tools : ::testing::Test {
    Model m = opened(40, 30);
    MappingField field;
    Brushes brushes;
    ToolController tools{m, field, brushes};

    // Cartesian formulas with a small radius; "Real" off so that the whole window takes part.
    void use_field(const char* first, const char* second, int radius = 3) {
        field.set_formulas(FieldForm::Cartesian, first, second);
        field.settings.real_test = false;
        field.set_radii(radius, radius);
    }
};

TEST_F(Tools, ClickAppliesOnceForAnyButton) {
    use_field("x*0.5", "y*0.5", 5);
    tools.set_tool(Tool::Click);
    EXPECT_FALSE(tools.timer_running());
    // Radius 5 around (10, 10) gives the rectangle 5..15 on both axes; the right button works for
    // "Click".
    EXPECT_EQ(tools.mouse_down(kRightButton, 10, 10), (Rect{5, 5, 15, 15}));
    EXPECT_NEAR(double(m.map(5, 5).x), 7.5, 1e-15);
    EXPECT_TRUE(shown_in_step(m));
    const vlr::PositionMap once = m.map;
    // After the one application, ticks, drags and the release change nothing.
    EXPECT_TRUE(tools.tick().empty());
    EXPECT_TRUE(tools.mouse_move(20, 10, kRightButton).empty());
    EXPECT_TRUE(tools.mouse_up(kRightButton, 20, 10).empty());
    EXPECT_TRUE(m.map == once);
}

TEST_F(Tools, AirbrushAppliesOnTicksWhileTheLeftButtonIsHeldInside) {
    use_field("x+0.01", "y");  // each application moves x by RX x 0.01 = 0.03
    EXPECT_EQ(tools.tool(), Tool::Airbrush);
    EXPECT_TRUE(tools.timer_running());
    EXPECT_TRUE(tools.mouse_down(kLeftButton, 10, 10).empty());
    EXPECT_EQ(m.map(10, 10).x, 10);
    // Radius 3 around (10, 10): the rectangle 7..13 is applied on each tick, not on the press.
    EXPECT_EQ(tools.tick(), (Rect{7, 7, 13, 13}));
    EXPECT_EQ(tools.tick(), (Rect{7, 7, 13, 13}));
    // Two ticks of 0.03 each: 10 + 0.06.
    EXPECT_NEAR(double(m.map(10, 10).x), 10.06, 1e-15);
    EXPECT_TRUE(tools.mouse_move(0, 29, kLeftButton).empty());
    // Near the corner (0, 29) the rectangle is clipped to the picture: x 0..3, y 26..29.
    EXPECT_EQ(tools.tick(), (Rect{0, 26, 3, 29}));
    EXPECT_TRUE(shown_in_step(m));
    const vlr::PositionMap before = m.map;
    // Leaving stops the ticks; entering again resumes them while the left button is still held.
    tools.mouse_leave();
    EXPECT_FALSE(tools.wants_ticks());
    EXPECT_TRUE(tools.tick().empty());
    tools.mouse_enter();
    EXPECT_FALSE(tools.tick().empty());
    tools.mouse_up(kLeftButton, 0, 29);
    const vlr::PositionMap released = m.map;
    EXPECT_FALSE(released == before);
    EXPECT_TRUE(tools.tick().empty());
    tools.mouse_down(kRightButton, 5, 5);  // only the left button drives the airbrush
    EXPECT_TRUE(tools.tick().empty());
    EXPECT_TRUE(m.map == released);
}

TEST_F(Tools, FreezeStrokesOnDownAndOnLeftDrags) {
    tools.set_tool(Tool::Freeze);
    EXPECT_FALSE(tools.timer_running());
    // The default freeze radius of 50 covers the whole 40 x 30 picture, so the rectangle is 0..39
    // by 0..29.
    EXPECT_EQ(tools.mouse_down(kMiddleButton, 5, 5), (Rect{0, 0, 39, 29}));  // radius 50 covers it all
    EXPECT_EQ(m.frozen(5, 5), 255);
    EXPECT_TRUE(shown_in_step(m));
    // A radius-1 brush, a cleared freeze map and a full render, so the next stroke is checked on
    // its own.
    brushes.freeze.xrad = brushes.freeze.yrad = 1;
    brushes.update_freeze_mask();
    m.frozen.fill(0);
    render_all(m);
    // A middle-button drag does nothing; a left drag strokes a 3 x 3 rectangle at (20, 20).
    EXPECT_TRUE(tools.mouse_move(20, 20, kMiddleButton).empty());
    EXPECT_EQ(m.frozen(20, 20), 0);
    EXPECT_EQ(tools.mouse_move(20, 20, kLeftButton), (Rect{19, 19, 21, 21}));
    EXPECT_EQ(m.frozen(20, 20), 255);
    EXPECT_TRUE(shown_in_step(m));
}

TEST_F(Tools, UndoStrokesOnTicks) {
    // Every position is offset by +2, so the undo brush's effect shows as a return to the
    // identity.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) m.map(x, y) = {x + 2.0L, y + 2.0L};
    render_all(m);
    brushes.undo.formula = "1";
    brushes.undo.xrad = brushes.undo.yrad = 2;
    brushes.undo.strength = 1;
    brushes.update_undo_mask();
    tools.set_tool(Tool::Undo);
    EXPECT_TRUE(tools.timer_running());
    EXPECT_TRUE(tools.mouse_down(kLeftButton, 39, 0).empty());
    // Radius 2 at the corner (39, 0) is clipped to 37..39 by 0..2; (38, 1) inside goes back to 38,
    // while (36, 1) outside keeps 36 + 2.
    EXPECT_EQ(tools.tick(), (Rect{37, 0, 39, 2}));
    EXPECT_EQ(m.map(38, 1).x, 38);
    EXPECT_EQ(m.map(36, 1).x, 38);
    EXPECT_TRUE(shown_in_step(m));
}

TEST_F(Tools, ATickThatFailsIsReportedOnceUntilTheNextMouseDown) {
    // fails in column 23 (X = 0.25) after the columns before it were moved
    use_field("x+0.01/(x-0.25)", "y", 12);
    tools.mouse_down(kLeftButton, 20, 15);
    EXPECT_THROW(tools.tick(), vlr::EZeroDivide);
    // Column 20 comes before the failing column 23, so it was moved before the throw.
    EXPECT_NE(m.map(20, 15).x, 20);
    EXPECT_TRUE(shown_in_step(m));
    EXPECT_FALSE(tools.timer_running());
    const vlr::PositionMap after = m.map;
    // After a failure the timer stays off: ticks and drags do nothing until the next mouse_down
    // restarts it, which fails once more and then goes quiet.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tools.tick().empty());
    EXPECT_TRUE(m.map == after);
    tools.mouse_move(21, 15, kLeftButton);
    EXPECT_TRUE(tools.tick().empty());
    tools.mouse_down(kLeftButton, 20, 15);
    EXPECT_TRUE(tools.timer_running());
    EXPECT_THROW(tools.tick(), vlr::EZeroDivide);
    EXPECT_TRUE(tools.tick().empty());
}

TEST_F(Tools, HugeAndNonFinitePositions) {
    tools.set_tool(Tool::Click);
    use_field("1e4932", "y");
    // The failing click leaves the map as it was opened.
    EXPECT_THROW(tools.mouse_down(kLeftButton, 20, 15), vlr::EOverflow);
    EXPECT_TRUE(m.map == vlr::identity_positions(40, 30));
    use_field("x*1e4000", "y*-1e4000");
    // Finite but huge factors are stored as they are, and the render still matches a full one.
    EXPECT_EQ(tools.mouse_down(kLeftButton, 20, 15), (Rect{17, 12, 23, 18}));
    EXPECT_GT(std::fabs(m.map(17, 12).x), 1e3999L);
    EXPECT_TRUE(shown_in_step(m));
}

TEST_F(Tools, ConstantAndNegativeRenderTheWholePicture) {
    // constant(300) freezes every pixel and negative() then inverts the freeze map to 0; both
    // return the whole picture.
    EXPECT_EQ(tools.constant(300), m.whole());
    EXPECT_EQ(m.frozen(3, 3), 255);
    EXPECT_TRUE(shown_in_step(m));
    EXPECT_EQ(tools.negative(), m.whole());
    EXPECT_EQ(m.frozen(3, 3), 0);
    EXPECT_TRUE(shown_in_step(m));
}

// With no picture open, every tool and negative() return empty rectangles.
TEST(ToolsWithoutPicture, EventsChangeNothing) {
    Model m;
    MappingField field;
    Brushes brushes;
    ToolController tools(m, field, brushes);
    for (Tool t : {Tool::Click, Tool::Airbrush, Tool::Freeze, Tool::Undo}) {
        tools.set_tool(t);
        EXPECT_TRUE(tools.mouse_down(kLeftButton, 0, 0).empty());
        EXPECT_TRUE(tools.mouse_move(1, 1, kLeftButton).empty());
        EXPECT_TRUE(tools.tick().empty());
        tools.mouse_up(kLeftButton, 1, 1);
    }
    EXPECT_TRUE(tools.negative().empty());
    EXPECT_FALSE(m.has_picture());
}

} // namespace
} // namespace tidewarp
