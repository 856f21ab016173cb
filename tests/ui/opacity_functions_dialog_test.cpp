// Wiring of "Opacity functions": the right button on "Selection A" shows it, its tools reshape the
// active document's selection and its view, "Pick" (tool 254) adds the canvas colour to the chosen
// list, and the channel boxes and kernel list drive their fields.
#include "velarium/ui/opacity_functions_dialog.h"

#include "velarium/canvas/canvas_controller.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/tool_panel.h"
#include "tests/ui/form_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using namespace vlr;

class OpacityFunctionsTest : public test::FormTest {
protected:
    TMDIChild* child = nullptr;
    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
        child = form->CreateMDIChild("x", 12, 10);
        ASSERT_NE(child, nullptr);
        QCoreApplication::processEvents();
    }
    OpacityFunctionsDialog* dialog() { return form->opacity_functions_dialog(); }
    Document& doc() { return child->document(); }
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p) {
        QMouseEvent e(type, QPointF(p), QPointF(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(child->canvas(), &e);
    }
};

TEST_F(OpacityFunctionsTest, RightButtonOpensAndToolsReshapeTheSelection) {
    EXPECT_FALSE(dialog()->isVisible());
    QTest::mouseClick(form->tool_panel()->view_button(1), Qt::RightButton);
    ASSERT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dialog()->windowTitle(), "Opacity functions");
    EXPECT_EQ(dialog()->formula->text(), "sqrt((1-x)*x)");
    EXPECT_TRUE(dialog()->edge_buttons[1]->isChecked());
    // The two choices of "Color selection" hold their defaults side by side, and choosing one does
    // not clear the other.
    EXPECT_TRUE(dialog()->rgb_space->isChecked());
    EXPECT_TRUE(dialog()->selected->isChecked());
    dialog()->entire->click();
    EXPECT_TRUE(dialog()->rgb_space->isChecked());
    dialog()->hsl_space->click();
    EXPECT_TRUE(dialog()->entire->isChecked());
    dialog()->rgb_space->click();
    dialog()->selected->click();
    EXPECT_EQ(dialog()->kernel[4]->text(), "0");  // "Blur (hard)"
    EXPECT_EQ(dialog()->kernel[0]->text(), "2");
    EXPECT_EQ(dialog()->grow_count->value(), 5);

    // Grow once: a single selected pixel becomes a 3 x 3 square, drawn in the grey view.
    form->tool_panel()->view_button(1)->click();
    doc().selection(5, 5) = 255;
    dialog()->grow_count->setValue(1);
    dialog()->grow->click();
    EXPECT_EQ(doc().selection(4, 4), 255);
    EXPECT_EQ(doc().selection(6, 6), 255);
    EXPECT_EQ(doc().selection(7, 7), 0);
    EXPECT_EQ(doc().shown(4, 4).b, 255);  // the grey view's blue byte is the selection
    dialog()->shrink->click();
    EXPECT_EQ(doc().selection(4, 4), 0);
    EXPECT_EQ(doc().selection(5, 5), 255);

    // "Simple function": 1 everywhere, Boundary: every byte 255 (the border too).
    dialog()->formula->setText("1");
    dialog()->edge_buttons[0]->setChecked(true);
    dialog()->function_apply->click();
    EXPECT_EQ(doc().selection, OpacityMap(12, 10, 255));
    // A formula that does not compile changes nothing.
    dialog()->formula->setText("x+");
    doc().selection.fill(3);
    dialog()->function_apply->click();
    EXPECT_EQ(doc().selection, OpacityMap(12, 10, 3));

    // "Blur/Sharpen" with "Identity" and neither toggle keeps the interior; the kernel list fills the grid.
    dialog()->kernel_list->setCurrentText("Sharpen");
    EXPECT_EQ(dialog()->kernel[4]->text(), "16");
    dialog()->kernel_grow->setChecked(false);
    dialog()->kernel_shrink->setChecked(true);
    dialog()->kernel_grow->setChecked(true);
    EXPECT_FALSE(dialog()->kernel_shrink->isChecked());
}

TEST_F(OpacityFunctionsTest, PickAddsToTheChosenListAndColourSelectionApplies) {
    QTest::mouseClick(form->tool_panel()->view_button(2), Qt::RightButton);
    ASSERT_TRUE(dialog()->isVisible());
    doc().clean(2, 3) = Rgb{200, 10, 10};
    dialog()->radius->setText("30");
    dialog()->pick->click();
    EXPECT_EQ(doc().active_tool, kToolOpacityPick);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(2, 3));
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(2, 3));
    ASSERT_EQ(dialog()->attraction().size(), 1u);
    EXPECT_EQ(dialog()->attraction()[0].colour, (Rgb{200, 10, 10}));
    EXPECT_EQ(dialog()->lists[0]->item(0)->text(), "[200,10,10] [0,242,200] [30]");
    // "R" chooses the rejection list for "Add".
    dialog()->list_r->click();
    answers.colour = Rgb{0, 0, 255};
    dialog()->swatch->click();
    dialog()->add->click();
    ASSERT_EQ(dialog()->rejection().size(), 1u);
    EXPECT_EQ(dialog()->attraction().size(), 1u);
    // Radius 0 is refused.
    dialog()->radius->setText("0");
    dialog()->add->click();
    EXPECT_EQ(dialog()->rejection().size(), 1u);
    // Hiding gives up the pick tool.
    dialog()->hide();
    EXPECT_EQ(doc().active_tool, kToolNone);
    dialog()->show();

    // "Entire surface" with x: only the sample's colour is selected.
    dialog()->entire->setChecked(true);
    dialog()->output->setText("x");
    dialog()->colour_apply->click();
    EXPECT_EQ(doc().selection(2, 3), 255);
    EXPECT_EQ(doc().selection(0, 0), 0);  // white lies far from the sample

    // Unchecking "R" sets W1 to 0; the last checked box checks itself again.
    dialog()->channels[0]->setChecked(false);
    EXPECT_EQ(dialog()->weights[0]->text(), "0.000");
    EXPECT_EQ(dialog()->colour_selection().weights[0], 0);
    dialog()->channels[1]->setChecked(false);
    dialog()->channels[2]->setChecked(false);
    EXPECT_TRUE(dialog()->channels[2]->isChecked());
    EXPECT_EQ(dialog()->weights[2]->text(), "1.000");
    dialog()->hsl_space->setChecked(true);
    EXPECT_EQ(dialog()->channels[2]->text(), "L");
}

} // namespace
