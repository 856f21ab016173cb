// Wiring of the tool panel: buttons and one-key shortcuts choose the tools, the canvas hands mouse
// events to them, the rubber band is painted over the image only, and the selection commands reach the
// document.
#include "velarium/ui/tool_panel.h"

#include "velarium/canvas/brush_tool.h"
#include "velarium/canvas/canvas_controller.h"
#include "velarium/canvas/selection.h"
#include "velarium/ui/brush_settings_window.h"
#include "velarium/ui/fill_dialog.h"
#include "velarium/ui/spray_settings_window.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "tests/ui/form_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vlr;

// Fixture that opens the main form with one 40 by 30 document window, small enough to check single
// pixels of the canvas and the selection.
class ToolPanelTest : public test::FormTest {
protected:
    TMDIChild* child = nullptr;

    void SetUp() override {
        FormTest::SetUp();
        // Stops the set-up when the base set-up failed fatally.
        if (HasFatalFailure()) return;
        open_form();
        child = form->CreateMDIChild("x", 40, 30);
        ASSERT_NE(child, nullptr);
        // Lets the new window handle its pending events before the tests use it.
        QCoreApplication::processEvents();
    }

    // The document of this fixture's window, not of whichever window is active.
    Document& doc() { return child->document(); }
    ToolPanel* panel() { return form->tool_panel(); }
    QToolButton* tool(uint8_t code) {
        QToolButton* b = panel()->tool_button(code);
        // EXPECT rather than ASSERT, since ASSERT_* can only return from a void function; the tool
        // code is printed on failure.
        EXPECT_NE(b, nullptr) << int(code);
        return b;
    }
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Same delivery as a real click: local and global positions, synchronous sendEvent to the
        // canvas.
        QMouseEvent e(type, QPointF(p), child->canvas()->mapToGlobal(QPointF(p)), button, buttons, mods);
        QApplication::sendEvent(child->canvas(), &e);
    }
    // Reads the painted canvas, including any band or outline drawn over the image.
    QColor canvas_pixel(int x, int y) { return child->canvas()->grab().toImage().pixelColor(x, y); }
};

TEST_F(ToolPanelTest, ShortcutKeysAndButtonsChooseTheTools) {
    struct Case {
        Qt::Key key;
        const char* caption;
        uint8_t code;
    };
    // Each case is a one-letter shortcut, the button caption and the tool code; the tooltip must
    // read "caption (key)".
    const Case cases[] = {{Qt::Key_M, "T. Surface", 0}, {Qt::Key_V, "T. Layer", 1},    {Qt::Key_R, "Rectangle", 3},
                          {Qt::Key_E, "Ellipse", 4},    {Qt::Key_S, "SuperEllipse", 5}, {Qt::Key_L, "Line", 11},
                          {Qt::Key_F, "Fill", 8},       {Qt::Key_A, "Select Area", 9},  {Qt::Key_B, "Brush", 2},
                          {Qt::Key_P, "Spray", 10},     {Qt::Key_K, "Select Layer", 16}};
    for (const Case& c : cases) {
        QToolButton* b = tool(c.code);
        EXPECT_EQ(b->text(), c.caption);
        EXPECT_EQ(b->toolTip(), QString("%1 (%2)").arg(c.caption, QKeySequence(c.key).toString()));
        QTest::keyClick(child->canvas(), c.key);
        EXPECT_EQ(doc().active_tool, c.code) << c.caption;
        EXPECT_TRUE(b->isChecked()) << c.caption;
        // The tool buttons are exclusive: choosing one leaves every other one raised.
        for (const Case& other : cases) {
            if (other.code != c.code) {
                EXPECT_FALSE(tool(other.code)->isChecked()) << other.caption;
            }
        }
    }
    // The key again (or the button) raises it: no tool.
    QTest::keyClick(child->canvas(), Qt::Key_K);
    EXPECT_EQ(doc().active_tool, kToolNone);
    EXPECT_FALSE(tool(kToolSelectLayer)->isChecked());
    tool(kToolEllipse)->click();
    EXPECT_EQ(doc().active_tool, kToolEllipse);
    // With Ctrl the letter is no shortcut.
    QTest::keyClick(child->canvas(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(doc().active_tool, kToolEllipse);
    // Escape reaches the tools.
    QTest::keyClick(child->canvas(), Qt::Key_Escape);
    // Keys that are not shortcuts are passed on to the controller.
    EXPECT_EQ(child->controller()->last_key, kKeyEscape);
}

TEST_F(ToolPanelTest, RubberBandIsPaintedOverTheImageOnly) {
    tool(kToolRectangle)->click();
    const RgbMap shown = doc().shown;
    // The pixel starts white, like the whole new document.
    EXPECT_EQ(canvas_pixel(5, 10), QColor(Qt::white));
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(5, 5));
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(20, 15));
    EXPECT_TRUE(child->controller()->band().visible());
    EXPECT_EQ(doc().shown, shown);  // not drawn into the image
    // (5, 10) is on the band's left edge, where the inverting pen turns white into black; (12, 10)
    // is inside and stays white.
    EXPECT_EQ(canvas_pixel(5, 10), QColor(Qt::black));  // the inverting pen over white
    EXPECT_EQ(canvas_pixel(12, 10), QColor(Qt::white));
    // While the band is drawn, the status panel reports the cursor point, its colour and its
    // selection value.
    EXPECT_TRUE(form->status_panel(1)->text().startsWith("X: 20 Y: 15 R: 255 G: 255 B: 255 Sel: 0"));
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(20, 15));
    EXPECT_FALSE(child->controller()->band().visible());
    // Releasing stores the rectangle from (5,5) to (20,15): (12, 10) inside is 255, (4, 10) just
    // left of it is 0.
    EXPECT_EQ(doc().selection(12, 10), 255);
    EXPECT_EQ(doc().selection(4, 10), 0);
    // The tinted view shows the new selection; nothing of the band remains.
    const QColor tinted = canvas_pixel(5, 10);
    EXPECT_EQ(tinted, canvas_pixel(12, 10));
    // Every selected pixel gets the same tint, computed from value 255 and the document's tint
    // colour.
    EXPECT_EQ(tinted, QColor(selection_tint(255, 164, 255), selection_tint(255, 0, 255), selection_tint(255, 56, 255)));
    EXPECT_EQ(canvas_pixel(4, 10), QColor(Qt::white));
}

TEST_F(ToolPanelTest, LayerToolsReachTheMainWindow) {
    tool(kToolTranslateLayer)->click();
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(10, 10));
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(13, 8));
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(13, 8));
    // The drag from (10, 10) to (13, 8) moves layer 0 by (3, -2), and the layer panel shows the
    // new position.
    EXPECT_EQ(doc().layers[0].x, 3);
    EXPECT_EQ(doc().layers[0].y, -2);
    EXPECT_EQ(form->layer_control()->x_pos->text(), "3");
    EXPECT_EQ(form->layer_control()->y_pos->text(), "-2");
    EXPECT_TRUE(child->modified());

    // "Select Layer" selects the layer under the point into the panel.
    doc().layers.push_back(make_white_layer("Top", 5, 5, 77));
    // Refreshes the form so the layer panel knows about the layer just pushed.
    form->activation_refresh();
    tool(kToolSelectLayer)->click();
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(2, 2));
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(2, 2));
    // The layer under (2, 2) is index 1; the panel's spin box is 1-based and shows 2.
    EXPECT_EQ(form->state().selected_layer, 1);
    EXPECT_EQ(form->layer_control()->layer_spin->value(), 2);
    EXPECT_EQ(form->layer_control()->name->text(), "Top");
}

TEST_F(ToolPanelTest, SelectionCommands) {
    // Ctrl+K clears the selection and its view.
    doc().selection.fill(90);
    // Rebuilds the tinted view, so shown now differs from clean.
    form->refresh();
    EXPECT_NE(doc().shown, doc().clean);
    // Makes the form the active window so its Ctrl+K shortcut is delivered.
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(child->canvas(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(doc().selection, OpacityMap(40, 30, 0));
    EXPECT_EQ(doc().shown, doc().clean);

    // "Const." and "Neg."
    answers.texts = {std::string("12.5")};
    panel()->constant_button->click();
    EXPECT_EQ(answers.text_prompts.back(), "Constant selection|Insert the constant value of selection:|0");
    // The answer 12.5 ends up as 12 in every selection pixel, and "Neg." then gives 255 - 12 =
    // 243.
    EXPECT_EQ(doc().selection, OpacityMap(40, 30, 12));
    panel()->negate_button->click();
    EXPECT_EQ(doc().selection, OpacityMap(40, 30, 243));
    EXPECT_EQ(doc().shown(3, 3).r, selection_tint(243, 164, 255));
    // A value that is not a number gives one error and leaves the selection at 243.
    answers.texts = {std::string("abc")};
    panel()->constant_button->click();
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_EQ(answers.errors[0], "'abc' is not a valid floating point value");
    EXPECT_EQ(doc().selection, OpacityMap(40, 30, 243));

    // "Val" and "R" show the present values and keep the answers.
    answers.texts = {std::string("300"), std::string("2.5")};
    panel()->value_button->click();
    panel()->order_button->click();
    EXPECT_EQ(answers.text_prompts[answers.text_prompts.size() - 2], "Valoarea selectie|Introduceti valoarea selectiei:|255");
    EXPECT_EQ(answers.text_prompts.back(), "Rotunjimea superelipsei|Introduceti ordinul superelipsei:|4");
    // The answer 300 ends up as a shape value of 255, and the order is stored as 2.5.
    EXPECT_EQ(doc().shape_value, 255);
    EXPECT_EQ(doc().superellipse_order, 2.5L);

    // The views: grey view after "Selection A", none after "No Selection"; "C" takes the tint.
    panel()->view_button(1)->click();
    EXPECT_EQ(doc().selection_view, 1);
    // The grey view of selection A shows value 243 as (255, 255, 243) at that pixel.
    EXPECT_EQ(doc().shown(3, 3), (Rgb{255, 255, 243}));
    panel()->view_button(0)->click();
    EXPECT_EQ(doc().selection_view, 0);
    // "No Selection" shows the clean image again and raises the other view buttons.
    EXPECT_EQ(doc().shown, doc().clean);
    EXPECT_FALSE(panel()->view_button(1)->isChecked());
    panel()->view_button(2)->click();
    answers.colour = Rgb{0, 0, 255};
    // "C" asks for a colour and stores its blue part in the tint, which the view then uses.
    panel()->tint_button->click();
    EXPECT_EQ(doc().selection_tint_b, 255);
    EXPECT_EQ(doc().shown(3, 3).b, 255);
    EXPECT_EQ(doc().shown(3, 3).r, selection_tint(243, 0, 255));

    // Right button on "Fill" opens the fill options.
    QTest::mouseClick(tool(kToolFill), Qt::RightButton);
    EXPECT_TRUE(form->fill_dialog()->isVisible());
    EXPECT_FALSE(tool(kToolFill)->isChecked());
}

} // namespace

namespace {

TEST_F(ToolPanelTest, BrushDragPaintsTheSelectionAsTheScriptedStroke) {
    BrushSettings& brush = form->brush_tools().brush;
    // The brush is set up before the stroke, so both the window stroke and the scripted stroke use
    // the same radius and presets.
    brush.set_radius_x(4);
    brush.update();
    brush.evaluate_presets();
    // A copy of the document before the stroke, for replaying the same stroke without a window.
    Document before = doc();
    QTest::keyClick(child->canvas(), Qt::Key_B);
    ASSERT_EQ(doc().active_tool, kToolBrush);
    const QImage shown_before = child->canvas()->grab().toImage();
    // A move with no button shows the brush outline before any painting.
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, QPoint(8, 8));
    EXPECT_TRUE(child->controller()->outline().visible);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(8, 8));
    mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(30, 20));
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(30, 20));
    // The same stroke painted by the brush tool without a window.
    const StrokePoint points[] = {{8, 8}, {30, 20}};
    // Replaying the press and release points on the copy must yield exactly the selection the
    // mouse produced.
    paint_brush_stroke(before, form->brush_tools(), points);
    EXPECT_TRUE(doc().selection == before.selection);
    EXPECT_GT(doc().selection(20, 14), 0);
    // The tinted view shows it; once the mouse leaves, no outline remains over the image.
    QEvent leave(QEvent::Leave);
    // A Leave event hides the outline, so the grab below shows only the image and its tint.
    QApplication::sendEvent(child->canvas(), &leave);
    EXPECT_FALSE(child->controller()->outline().visible);
    EXPECT_NE(canvas_pixel(20, 14), shown_before.pixelColor(20, 14));
    // (38, 2) is far from the stroke and keeps its earlier colour.
    EXPECT_EQ(canvas_pixel(38, 2), shown_before.pixelColor(38, 2));
}

TEST_F(ToolPanelTest, RightButtonOpensTheBrushAndSprayWindows) {
    EXPECT_FALSE(form->brush_settings_window()->isVisible());
    QTest::mouseClick(tool(kToolBrush), Qt::RightButton);
    EXPECT_TRUE(form->brush_settings_window()->isVisible());
    // A right click opens the settings window but chooses no tool.
    EXPECT_EQ(doc().active_tool, kToolNone);  // the right button chooses no tool
    EXPECT_FALSE(form->spray_settings_window()->isVisible());
    QTest::mouseClick(tool(kToolSpray), Qt::RightButton);
    EXPECT_TRUE(form->spray_settings_window()->isVisible());
    EXPECT_EQ(form->spray_settings_window()->windowTitle(), "Spray Brush Settings");
}

TEST_F(ToolPanelTest, SprayTimerRunsOnlyWithTheSprayTool) {
    EXPECT_FALSE(child->spray_timer_running());
    QTest::keyClick(child->canvas(), Qt::Key_P);
    ASSERT_EQ(doc().active_tool, kToolSpray);
    EXPECT_TRUE(child->spray_timer_running());
    // Held on the canvas, the timer's ticks spray the selection.
    form->brush_tools().spray.mode = SprayMode::Airbrush;
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(20, 15));
    // Waits while the button is held so the spray timer ticks and sprays at the point.
    QTest::qWait(30);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(20, 15));
    EXPECT_GT(doc().selection(20, 15), 0);
    // Another tool, or another document window, stops it.
    QTest::keyClick(child->canvas(), Qt::Key_B);
    EXPECT_FALSE(child->spray_timer_running());
    QTest::keyClick(child->canvas(), Qt::Key_P);
    EXPECT_TRUE(child->spray_timer_running());
    // Opening a second document window stops the first window's spray timer.
    TMDIChild* second = form->CreateMDIChild("y", 20, 20);
    ASSERT_NE(second, nullptr);
    QCoreApplication::processEvents();
    EXPECT_FALSE(child->spray_timer_running());
}

} // namespace
