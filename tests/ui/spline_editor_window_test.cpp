// Wiring of the spline tools and the "Spline Editor": the tool buttons, the editor following a curve
// drawn on the canvas, the overlay painted over the picture only, "Render", and the density question.
#include "velarium/ui/spline_editor_window.h"

#include "velarium/canvas/brush_tool.h"
#include "velarium/canvas/canvas_controller.h"
#include "velarium/ui/brush_settings_window.h"
#include "velarium/ui/spray_settings_window.h"
#include "velarium/ui/tool_panel.h"
#include "tests/ui/form_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace {

using namespace vlr;

// Fixture that opens the main form with one 200 by 150 document window, so every test has a canvas
// to stroke on and a "Spline Editor" to inspect.
class SplineEditorTest : public test::FormTest {
protected:
    TMDIChild* child = nullptr;

    void SetUp() override {
        FormTest::SetUp();
        // A fatal failure in the base set-up leaves no form, so the rest of the set-up is skipped
        // rather than dereferencing it.
        if (HasFatalFailure()) return;
        open_form();
        child = form->CreateMDIChild("x", 200, 150);
        ASSERT_NE(child, nullptr);
        // Lets the freshly created window finish its pending events before the tests send mouse
        // events to its canvas.
        QCoreApplication::processEvents();
    }

    SplineEditorWindow* editor() { return form->spline_editor_window(); }
    // Builds the event with both the local point and its global position and delivers it with
    // sendEvent, which is synchronous, so the controller has handled it before the call returns.
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p) {
        QMouseEvent e(type, QPointF(p), child->canvas()->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(child->canvas(), &e);
    }
    // A pen stroke through the points (window coordinates at view scale 1).
    void stroke(std::initializer_list<QPoint> points) {
        // The list must hold at least one point: the first is dereferenced unconditionally. A
        // single point gives a press and a release at the same place with no move.
        auto it = points.begin();
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, *it);
        for (++it; it != points.end(); ++it) mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, *it);
        // Every point after the first is a move with the left button held; the release repeats the
        // last point.
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, *(points.end() - 1));
    }
    // Sets the pen's distance to 30 and an open curve before stroking, so the five stroke points
    // yield a known four-point curve.
    void draw_curve() {
        form->tool_panel()->tool_button(kToolSplinePen)->click();
        editor()->distance->setValue(30);
        editor()->closed->setChecked(false);
        stroke({{20, 20}, {60, 20}, {70, 25}, {100, 60}, {140, 60}});
    }
    // Grabs the widget as painted, overlays included, unlike doc().shown, which holds only the
    // image.
    QImage canvas_image() { return child->canvas()->grab().toImage(); }
};

TEST_F(SplineEditorTest, ToolButtonsChooseTheSplineToolsAndTheRightButtonOpensTheEditor) {
    // Captions and tool codes 12 to 15; each click must make its code the active tool and leave
    // its button checked.
    const std::pair<const char*, uint8_t> buttons[] = {
        {"SplinePen", 12}, {"Translate KP", 13}, {"T. Spline", 14}, {"T. Tangent", 15}};
    for (const auto& [caption, code] : buttons) {
        QToolButton* b = form->tool_panel()->tool_button(code);
        ASSERT_NE(b, nullptr) << caption;
        EXPECT_EQ(b->text(), caption);
        b->click();
        EXPECT_EQ(doc().active_tool, code);
        EXPECT_TRUE(b->isChecked());
    }
    EXPECT_FALSE(editor()->isVisible());
    // The right button on "T. Tangent" opens the editor.
    QTest::mouseClick(form->tool_panel()->tool_button(kToolTranslateTangent), Qt::RightButton);
    EXPECT_TRUE(editor()->isVisible());
    // The right button on the editor's "Brush" and "Spray" opens their settings.
    QTest::mouseClick(editor()->render_brush, Qt::RightButton);
    EXPECT_TRUE(form->brush_settings_window()->isVisible());
    QTest::mouseClick(editor()->render_spray, Qt::RightButton);
    EXPECT_TRUE(form->spray_settings_window()->isVisible());
    // Right-clicking "Spray" opens its settings but does not select it as the render mode.
    EXPECT_FALSE(editor()->render_spray->isChecked());
}

TEST_F(SplineEditorTest, TheListAndFieldsFollowACurveDrawnOnTheCanvas) {
    // The tension is typed before drawing because the new curve takes the editor's field values
    // (checked as 0.5 below).
    editor()->tension->setText("0.5");
    draw_curve();
    ASSERT_EQ(doc().splines.size(), 1u);
    const spline_curve& c = doc().splines[0];
    // Worked case: (70, 25) is about 11.2 from (60, 20), under 30, so it is dropped; the curve
    // keeps (20,20), (60,20), (100,60) and (140,60).
    ASSERT_EQ(c.points.size(), 4u);  // (70, 25) lies within 30 of (60, 20)
    EXPECT_EQ(c.tension, 0.5L);
    EXPECT_EQ(c.closed, 0);
    EXPECT_TRUE(child->modified());
    ASSERT_EQ(editor()->curve_list->count(), 1);
    EXPECT_EQ(editor()->curve_list->item(0)->text(), "Curve #1");
    EXPECT_EQ(editor()->curve_list->currentRow(), 0);
    EXPECT_EQ(editor()->kp_count->text(), "KP Count: 4");
    // The key point spin is 1-based and starts on the last point, so 4 shows (140, 60).
    EXPECT_EQ(editor()->selected_kp->value(), 4);
    EXPECT_EQ(editor()->kp_x->text(), "140");
    EXPECT_EQ(editor()->kp_y->text(), "60");
    // Choosing key point 2 shows it; "Update" moves it; "Delete" removes it.
    editor()->selected_kp->setValue(2);
    EXPECT_EQ(editor()->kp_x->text(), "60");
    EXPECT_EQ(editor()->lx->text(), QString::number(double(c.points[1].lx), 'g', 15));
    editor()->kp_y->setText("30");
    editor()->update_kp_button->click();
    // c is a reference into doc().splines, so it sees the update in place.
    EXPECT_EQ(c.points[1].y, 30);
    // Deletes the selected point 2, which was moved to (60, 30) just above.
    editor()->delete_button->click();
    EXPECT_EQ(doc().splines[0].points.size(), 3u);
    EXPECT_EQ(editor()->kp_count->text(), "KP Count: 3");

    // "Translate KP" drags the nearest point; the fields follow.
    form->tool_panel()->tool_button(kToolTranslateKeyPoint)->click();
    // The remaining points are (20,20), (100,60), (140,60); the press at (101,61) is nearest
    // (100,60), point 2, and the drag of (9, 19) moves it to (109, 79).
    stroke({{101, 61}, {110, 80}});
    EXPECT_EQ(editor()->selected_kp->value(), 2);
    EXPECT_EQ(editor()->kp_x->text(), "109");
    EXPECT_EQ(editor()->kp_y->text(), "79");

    // "Add", "Remove", "Clear".
    editor()->name->setText("Mine");
    // "Add" appends an empty curve with the typed name and makes it current, so the count shows 0.
    editor()->add_button->click();
    ASSERT_EQ(editor()->curve_list->count(), 2);
    EXPECT_EQ(editor()->curve_list->item(1)->text(), "Mine");
    EXPECT_EQ(doc().current_spline, 1);
    EXPECT_EQ(editor()->kp_count->text(), "KP Count: 0");
    // Removing the current curve falls back to the first one, so its three points show again.
    editor()->remove_button->click();
    EXPECT_EQ(editor()->curve_list->count(), 1);
    EXPECT_EQ(editor()->kp_count->text(), "KP Count: 3");
    editor()->clear_button->click();
    EXPECT_EQ(editor()->curve_list->count(), 0);
    EXPECT_TRUE(doc().splines.empty());
}

TEST_F(SplineEditorTest, CurveUpdateTakesTheFieldsOrSaysWhichIsNotANumber) {
    draw_curve();
    // A copy, not a reference, so the comparison below can prove the failed update changed
    // nothing.
    const spline_curve before = doc().splines[0];
    editor()->tension->setText("1");
    editor()->closed->setChecked(true);
    editor()->bias->setText("x");
    editor()->update_curve_button->click();
    // One error, and its text quotes the field's value.
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_NE(answers.errors[0].find("'x'"), std::string::npos);
    // The tension and closed fields were valid, yet nothing is stored when any field fails.
    EXPECT_EQ(doc().splines[0], before);
    editor()->bias->setText("0");
    // "Calculate" takes the corrected fields too: tension 1 and closed are stored, and with
    // tension 1 every key point's lx is 0.
    editor()->calculate_button->click();
    const spline_curve& c = doc().splines[0];
    EXPECT_EQ(c.tension, 1);
    EXPECT_EQ(c.closed, 1);
    EXPECT_EQ(c.k1, 0);
    for (const spline_key_point& k : c.points) EXPECT_EQ(k.lx, 0);
}

TEST_F(SplineEditorTest, ThePreviewIsPaintedOverThePictureOnly) {
    // With tension 1 the segments are straight, so (40, 20) lies on the segment from (20, 20) to
    // (60, 20).
    editor()->tension->setText("1");  // straight segments
    draw_curve();
    const RgbMap shown = doc().shown;
    // The pen marked its points with crosses.
    const QImage with_crosses = canvas_image();
    // The pen leaves a cross at (20, 20), the first key point.
    EXPECT_NE(with_crosses.pixelColor(20, 20), QColor(Qt::white));
    editor()->clear_canvas_button->click();
    // Lets the queued repaint run before the canvas is grabbed.
    QCoreApplication::processEvents();
    const QImage cleared = canvas_image();
    EXPECT_EQ(cleared.pixelColor(20, 20), QColor(Qt::white));
    editor()->redraw_button->click();
    QCoreApplication::processEvents();
    const QImage preview = canvas_image();
    EXPECT_NE(preview.pixelColor(40, 20), QColor(Qt::white));  // a sample between the first two points
    // The preview only paints over the picture; the document's shown image is untouched.
    EXPECT_TRUE(doc().shown == shown);  // nothing went into the image
    editor()->show_active->setChecked(true);
    // "Show active" adds a circle at the current key point, the last one at x = 140.
    ASSERT_TRUE(child->controller()->spline_overlay().circle.has_value());
    EXPECT_EQ(child->controller()->spline_overlay().circle->x, 140);
    editor()->show_active->setChecked(false);
    EXPECT_FALSE(child->controller()->spline_overlay().circle.has_value());
}

TEST_F(SplineEditorTest, RenderChangesTheSelection) {
    editor()->tension->setText("1");  // straight segments
    draw_curve();
    // (40, 20) is on the first straight segment and starts unselected.
    ASSERT_EQ(doc().selection(40, 20), 0);
    editor()->render_value->setValue(200);
    editor()->render_button->click();
    EXPECT_EQ(doc().selection(40, 20), 200);
    // (40, 40) is 20 below the line, so plain line rendering leaves it alone.
    EXPECT_EQ(doc().selection(40, 40), 0);
    // "MIN" carves the line out of a full selection.
    doc().selection.fill(255);
    // With "MIN", rendering value 200 into a full 255 selection leaves 0 on the line and 255 off
    // it.
    editor()->min_button->setChecked(true);
    editor()->render_button->click();
    EXPECT_EQ(doc().selection(40, 20), 0);
    EXPECT_EQ(doc().selection(40, 40), 255);
    // "Brush" stamps the brush along the curve.
    doc().selection.fill(0);
    editor()->render_brush->setChecked(true);
    editor()->render_button->click();
    EXPECT_GT(doc().selection(40, 20), 0);
    // (40, 30) is 10 from the line, inside the brush radius of 20, so the brush reaches it.
    EXPECT_GT(doc().selection(40, 30), 0);  // the brush's radius is 20
}

TEST_F(SplineEditorTest, TheDensityQuestionLowersTheFlowOnYes) {
    BrushTools& tools = form->brush_tools();
    // The flow must start above 50 so the drop to 10 is observable.
    ASSERT_GT(tools.spray.flow, 50);
    const int flow = tools.spray.flow;
    // The queued answer is No: the question is asked once and the flow stays.
    answers.yes_queue = {false};
    editor()->render_spray->setChecked(true);
    ASSERT_EQ(answers.questions.size(), 1u);
    // The two sentences of the question are joined by "\r".
    EXPECT_EQ(answers.questions[0], "Due to point density issues a spray density of 10 is recommended.\r"
                                    "If, however, you want to preserve current density, click NO.");
    EXPECT_EQ(tools.spray.flow, flow);
    // Switching to "Line" first makes the next check of "Spray" a real change, so the question is
    // asked again.
    editor()->render_line->setChecked(true);
    answers.yes_queue = {true};
    editor()->render_spray->setChecked(true);
    // A Yes sets the flow to 10, shows it in the spray window's field and leaves Spray as the
    // render mode.
    EXPECT_EQ(tools.spray.flow, 10);
    EXPECT_EQ(form->spray_settings_window()->flow->value(), 10);
    EXPECT_EQ(editor()->tools().render, SplineRender::Spray);
}

} // namespace
