// Wiring of the document view: a layer move is a step of its own in the history, the canvas holds the
// keyboard focus so the tools' keys work at once, and zooming changes the view scale only.
#include "velarium/canvas/canvas_controller.h"
#include "velarium/canvas/zoom.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/tool_panel.h"
#include "velarium/ui/worksurface_control.h"
#include "tests/ui/form_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

using namespace vlr;

class ViewTest : public test::FormTest {
protected:
    TMDIChild* child = nullptr;

    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void open_document(int width, int height) {
        child = form->CreateMDIChild("x", width, height);
        ASSERT_NE(child, nullptr);
        QCoreApplication::processEvents();
    }
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p) {
        QMouseEvent e(type, QPointF(p), child->canvas()->mapToGlobal(QPointF(p)), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(child->canvas(), &e);
    }
    void drag(QPoint from, QPoint to) {
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from);
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    }
};

TEST_F(ViewTest, UndoAfterUpdateAndALayerMoveTakesBackTheMoveOnly) {
    open_document(40, 30);
    LayerControl* lc = form->layer_control();
    lc->name->setText("Renamed");
    lc->update_button->click();
    ASSERT_EQ(doc().layers[0].name, "Renamed");
    QTest::keyClick(child->canvas(), Qt::Key_V);
    ASSERT_EQ(doc().active_tool, kToolTranslateLayer);
    drag(QPoint(10, 10), QPoint(16, 7));
    ASSERT_EQ(doc().layers[0].x, 6);
    EXPECT_EQ(form->history_panel() != nullptr, true);

    form->menu_actions().undo->trigger();
    EXPECT_EQ(doc().layers[0].x, 0);
    EXPECT_EQ(doc().layers[0].y, 0);
    EXPECT_EQ(doc().layers[0].name, "Renamed");  // the "Update" before the move stays
    form->menu_actions().undo->trigger();        // and again: the move is redone
    EXPECT_EQ(doc().layers[0].x, 6);
    EXPECT_EQ(doc().layers[0].y, -3);
    EXPECT_EQ(doc().layers[0].name, "Renamed");
}

TEST_F(ViewTest, TheCanvasHasTheFocusAfterOpeningAndAfterAToolButton) {
    open_document(40, 30);
    EXPECT_EQ(QApplication::focusWidget(), child->canvas());
    // The focus frame shows beside the picture, not in it.
    const QImage focused = child->grab().toImage();
    EXPECT_EQ(focused.pixelColor(0, 0), child->palette().highlight().color());

    // The user types into a panel field, then takes a tool by its button: the next key is the canvas's.
    form->layer_control()->name->setFocus();
    QCoreApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), child->canvas());
    EXPECT_NE(child->grab().toImage().pixelColor(0, 0), child->palette().highlight().color());
    QTest::mouseClick(form->tool_panel()->tool_button(kToolRectangle), Qt::LeftButton);
    EXPECT_EQ(doc().active_tool, kToolRectangle);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_E);
    EXPECT_EQ(doc().active_tool, kToolEllipse);
    EXPECT_EQ(form->layer_control()->name->text(), "Layer 1");

    // A click on a panel button ("Update", "Repaint") leaves the focus with the canvas.
    QTest::mouseClick(form->layer_control()->update_button, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), child->canvas());
    QTest::mouseClick(form->layer_control()->repaint_button, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), child->canvas());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V);
    EXPECT_EQ(doc().active_tool, kToolTranslateLayer);

    // A second document takes the focus; activating the first again gives it back to the first.
    TMDIChild* first = child;
    open_document(20, 20);
    EXPECT_EQ(QApplication::focusWidget(), child->canvas());
    form->mdi_area()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(first->parentWidget()));
    EXPECT_EQ(QApplication::focusWidget(), first->canvas());
}

TEST_F(ViewTest, ZoomChangesTheViewScaleOnly) {
    open_document(40, 30);
    const MainActions& m = form->menu_actions();
    EXPECT_EQ(m.zoom_in->shortcuts(), (QList<QKeySequence>{QKeySequence("Ctrl++"), QKeySequence("Ctrl+=")}));
    EXPECT_EQ(m.zoom_out->shortcut(), QKeySequence("Ctrl+-"));
    EXPECT_EQ(m.zoom_fit->shortcut(), QKeySequence("Ctrl+0"));
    EXPECT_EQ(m.zoom_actual->shortcut(), QKeySequence("Ctrl+1"));

    QLineEdit* scale = form->worksurface_control()->scale;
    m.zoom_in->trigger();
    m.zoom_in->trigger();
    EXPECT_EQ(doc().view_scale, zoom::view_scale_of(3));
    EXPECT_EQ(scale->text(), "3");
    EXPECT_EQ(child->canvas()->size(), QSize(120, 90));
    m.zoom_out->trigger();
    EXPECT_EQ(doc().view_scale, 0.5f);
    EXPECT_EQ(scale->text(), "2");
    m.zoom_actual->trigger();
    EXPECT_EQ(doc().view_scale, 1.0f);
    EXPECT_EQ(scale->text(), "1");
    // The keys reach the items from the canvas.
    QTest::keyClick(child->canvas(), Qt::Key_Equal, Qt::ControlModifier);
    EXPECT_EQ(doc().view_scale, 0.5f);
    QTest::keyClick(child->canvas(), Qt::Key_Minus, Qt::ControlModifier);
    EXPECT_EQ(doc().view_scale, 1.0f);
    QTest::keyClick(child->canvas(), Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(doc().view_scale, child->fit_view_scale());
    EXPECT_LT(doc().view_scale, 1.0f);  // the small surface grows to the window
    const QSize area = child->scroll_area()->maximumViewportSize();
    EXPECT_LE(child->canvas()->width(), area.width());
    EXPECT_LE(child->canvas()->height(), area.height());
    EXPECT_TRUE(child->canvas()->width() >= area.width() - 1 || child->canvas()->height() >= area.height() - 1);

    // A view change: not modified, nothing recorded.
    EXPECT_FALSE(child->modified());
    EXPECT_TRUE(doc().history.empty());
}

TEST_F(ViewTest, CtrlWheelZoomsAboutTheMouse) {
    open_document(300, 200);
    child->parentWidget()->resize(260, 200);
    QCoreApplication::processEvents();
    auto wheel = [&](QPoint at, int delta, Qt::KeyboardModifiers mods) {
        QWheelEvent e(QPointF(at), child->canvas()->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(child->canvas(), &e);
    };
    QScrollBar* h = child->scroll_area()->horizontalScrollBar();
    QScrollBar* v = child->scroll_area()->verticalScrollBar();
    // Surface point (60, 40), 60 and 40 pixels into the visible area, stays under the mouse at twice
    // the size: the view scrolls by as much.
    wheel(QPoint(60, 40), 120, Qt::ControlModifier);
    EXPECT_EQ(doc().view_scale, 0.5f);
    EXPECT_EQ(h->value(), 60);
    EXPECT_EQ(v->value(), 40);
    EXPECT_EQ(form->worksurface_control()->scale->text(), "2");
    wheel(QPoint(120, 80), -120, Qt::ControlModifier);  // the same point, now at canvas (120, 80)
    EXPECT_EQ(doc().view_scale, 1.0f);
    EXPECT_EQ(h->value(), 0);
    // Without Ctrl the wheel scrolls as before and the scale stays.
    wheel(QPoint(60, 40), -120, Qt::NoModifier);
    EXPECT_EQ(doc().view_scale, 1.0f);
    EXPECT_FALSE(child->modified());
}

} // namespace
