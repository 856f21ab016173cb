// Wiring of "Color Control": the menu opens the dialog, the boxes feed the records, "Apply" changes the
// layer with a history step (on the layer or the selected area) and Edit > Undo gives it back.
#include "velarium/ui/main_form.h"

#include "velarium/canvas/canvas_controller.h"
#include "velarium/ui/colour_control_dialog.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/new_surface_dialog.h"
#include "tests/ui/form_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QMouseEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace vlr;

class ColourControlDialogTest : public test::FormTest {
protected:
    const MainActions& menu() { return form->menu_actions(); }
    void new_surface() {
        open_form();
        menu().new_document->trigger();
        form->new_surface_dialog()->width_edit()->setText("24");
        form->new_surface_dialog()->height_edit()->setText("12");
        QTest::mouseClick(form->new_surface_dialog()->ok_button(), Qt::LeftButton);
        layer& l = doc().layers[0];
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 24; ++x) l.bitmap(x, y) = Rgb{uint8_t(x * 10), uint8_t(y * 20), uint8_t(x * y)};
    }
};

TEST_F(ColourControlDialogTest, MenuOpensTheDialogAndApplyIsUndone) {
    new_surface();
    const RgbMap rgb = doc().layers[0].bitmap;
    ASSERT_EQ(menu().colour_control->title(), "Color Control");
    menu().colour_control_classic->trigger();
    ColourControlDialog* d = form->colour_control_dialog();
    ASSERT_TRUE(d->isVisible());
    // The radio choices of one group box keep their own defaults, and a click in one leaves the others.
    EXPECT_TRUE(d->classic_tool->isChecked());
    EXPECT_TRUE(d->pick_white->isChecked());
    EXPECT_TRUE(d->post_processing->isChecked());
    EXPECT_TRUE(d->rgb_result->isChecked());
    d->equation_tool->click();
    EXPECT_TRUE(d->rgb_result->isChecked());
    d->pick_grey->click();
    EXPECT_TRUE(d->post_processing->isChecked());
    d->classic_tool->click();
    d->pick_white->click();
    EXPECT_FALSE(d->equation_tool->isChecked());
    // The layer histogram is counted on showing: 24 x 12 pixels in the red table.
    uint32_t counted = 0;
    for (uint32_t c : d->layer_histogram.counts[1]) counted += c;
    EXPECT_EQ(counted, 24u * 12u);

    // Typed boxes store into the current record, clamped to keep black < grey < white.
    d->gamma->setText("");
    QTest::keyClicks(d->gamma, "2");
    EXPECT_EQ(d->records[0].gamma, 2);
    d->in_black->setText("");
    QTest::keyClicks(d->in_black, "200");
    EXPECT_EQ(d->records[0].in_black, 127);
    d->in_black->setText("");
    QTest::keyClicks(d->in_black, "0");

    // "Pick" puts the document on the pick tool; a picked colour sets the chosen in-level.
    d->pick_black->setChecked(true);
    d->pick->click();
    EXPECT_EQ(doc().active_tool, kToolColourPick);
    form->colour_picked(Rgb{60, 60, 60});
    EXPECT_EQ(d->records[0].in_black, 60);
    EXPECT_EQ(d->in_black->text(), "60");
    d->pick->click();
    EXPECT_EQ(doc().active_tool, kToolNone);
    form->colour_picked(Rgb{30, 30, 30});  // released: ignored
    EXPECT_EQ(d->records[0].in_black, 60);
    d->in_black->setText("");
    QTest::keyClicks(d->in_black, "0");
    // A double click on "Grey:" "Out:" sets it halfway: (255 + 0) >> 1.
    d->out_grey->setText("");
    QTest::keyClicks(d->out_grey, "200");
    EXPECT_EQ(d->records[0].out_grey, 200);
    QTest::mouseDClick(d->out_grey, Qt::LeftButton);
    EXPECT_EQ(d->records[0].out_grey, 127);
    EXPECT_EQ(d->out_grey->text(), "127");
    d->out_grey->setText("");
    QTest::keyClicks(d->out_grey, "128");

    QTest::mouseClick(d->apply, Qt::LeftButton);
    ASSERT_EQ(doc().history.size(), 1u);
    EXPECT_EQ(doc().history[0].description, "Color Control");
    EXPECT_EQ(doc().layers[0].bitmap(8, 0).r, 143);  // 80 through gamma 2: 255 sqrt(80 / 255) = 142.83
    menu().undo->trigger();
    EXPECT_EQ(doc().layers[0].bitmap, rgb);
}

// Shift + left drag in a box sets it from the mouse position; moving over a group box hides the
// marker lines.
TEST_F(ColourControlDialogTest, ShiftDragSetsTheBoxesAndGroupBoxesHideTheMarkers) {
    new_surface();
    menu().colour_control_classic->trigger();
    ColourControlDialog* d = form->colour_control_dialog();
    ASSERT_TRUE(d->isVisible());
    auto shift_drag = [](QWidget* w, int x) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 5), w->mapToGlobal(QPointF(x, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::ShiftModifier);
        QApplication::sendEvent(w, &press);
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 5), w->mapToGlobal(QPointF(x, 5)), Qt::NoButton, Qt::LeftButton,
                         Qt::ShiftModifier);
        QApplication::sendEvent(w, &move);
    };
    // Every record box is on top where it lies (no caption over it takes its clicks).
    for (QLineEdit* box : {d->in_white, d->out_white, d->in_black, d->out_black, d->in_grey, d->out_grey, d->gamma,
                           d->contrast})
        EXPECT_EQ(d->childAt(box->mapTo(d, QPoint(box->width() / 2, box->height() / 2))), box);
    shift_drag(d->in_white, 40);  // Round((40/81 + 1) 128) = 191
    EXPECT_EQ(d->records[0].in_white, 191);
    EXPECT_EQ(d->in_white->text(), "191");
    shift_drag(d->gamma, 97);
    EXPECT_EQ(d->records[0].gamma, 3);
    EXPECT_EQ(d->gamma->text(), "3.00000");
    // Without Shift the drag does nothing to the value.
    QMouseEvent plain(QEvent::MouseMove, QPointF(10, 5), d->contrast->mapToGlobal(QPointF(10, 5)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d->contrast, &plain);
    EXPECT_EQ(d->records[0].contrast, 0);

    // A move over the curve shows its marker; one over the group box around it hides it.
    QWidget* curve = d->curve_view();
    QMouseEvent over_curve(QEvent::MouseMove, QPointF(50, 50), curve->mapToGlobal(QPointF(50, 50)), Qt::NoButton,
                           Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(curve, &over_curve);
    EXPECT_TRUE(d->markers_shown());
    QWidget* group = curve->parentWidget();
    QMouseEvent over_group(QEvent::MouseMove, QPointF(2, 2), group->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                           Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(group, &over_group);
    EXPECT_FALSE(d->markers_shown());
}

TEST_F(ColourControlDialogTest, TheEquationsApplyOnTheSelectedAreaOnly) {
    new_surface();
    const RgbMap rgb = doc().layers[0].bitmap;
    doc().selection.fill(0);
    for (int y = 2; y <= 4; ++y)
        for (int x = 3; x <= 6; ++x) doc().selection(x, y) = 255;
    menu().colour_control_equations->trigger();
    ColourControlDialog* d = form->colour_control_dialog();
    d->selected_area->click();
    ASSERT_TRUE(d->selected_area->isChecked());
    d->formulas[0]->setText("0");
    QTest::mouseClick(d->apply_eq, Qt::LeftButton);
    ASSERT_EQ(doc().history.size(), 1u);
    EXPECT_EQ(doc().history[0].description, "Advanced Color Control");
    const RgbMap& now = doc().layers[0].bitmap;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 24; ++x) {
            const bool inside = x >= 3 && x <= 6 && y >= 2 && y <= 4;
            Rgb want = rgb(x, y);
            if (inside) want.r = 0;
            ASSERT_EQ(now(x, y), want) << x << "," << y;
        }
    menu().undo->trigger();
    EXPECT_EQ(doc().layers[0].bitmap, rgb);
}

} // namespace
