// Wiring of the "Fill" dialog: its controls make up the fill settings.
#include "velarium/ui/fill_dialog.h"

#include "velarium/ui/main_form.h"
#include "tests/ui/form_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vlr;

// Only the main form is opened: the Fill dialog is read without any document window.
class FillDialogTest : public test::FormTest {
protected:
    FillDialog* dialog = nullptr;

    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
        dialog = form->fill_dialog();
    }
};

TEST_F(FillDialogTest, DefaultsAreTheFillDefaults) {
    EXPECT_EQ(dialog->windowTitle(), "Fill");
    // d is a default-constructed FillSettings, so the adaptive flag is checked against the
    // struct's own default rather than a literal.
    const FillSettings s = dialog->settings(), d;
    EXPECT_EQ(s.adaptive, d.adaptive);
    EXPECT_EQ(s.value, 255);
    EXPECT_EQ(s.tolerance, 25);
    EXPECT_EQ(s.overlay, FillOverlay::Max);
    EXPECT_EQ(dialog->overlay->currentText(), "Max");
    EXPECT_EQ(dialog->overlay->count(), 11);
    EXPECT_FALSE(s.hsl);
    EXPECT_EQ(s.distance, FillDistance::Euclid);
    // Each channel weight starts at 1 and is shown with three decimals.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.weights[i], 1.0);
    EXPECT_EQ(dialog->weight_labels[0]->text(), "1.000");
    EXPECT_EQ(dialog->channels[2]->text(), "B");
}

TEST_F(FillDialogTest, ControlsMakeUpTheSettings) {
    // Checking this box is expected to clear the adaptive setting (see the check below).
    dialog->boolean_dispersion->setChecked(true);
    dialog->value->setValue(100);
    dialog->tolerance->setValue(10);
    dialog->overlay->setCurrentIndex(int(FillOverlay::Subst));
    // Combo index 2 maps to FillDistance::Chess.
    dialog->distance->setCurrentIndex(2);
    // Turning HSL on relabels the channel boxes, from R G B to H … L.
    dialog->hsl->setChecked(true);
    EXPECT_EQ(dialog->channels[0]->text(), "H");
    EXPECT_EQ(dialog->channels[2]->text(), "L");

    // unchecking gives weight 0; the last checked box stays checked with weight 1
    dialog->channels[0]->setChecked(false);
    dialog->channels[1]->setChecked(false);
    dialog->channels[2]->setChecked(false);
    EXPECT_TRUE(dialog->channels[2]->isChecked());
    EXPECT_EQ(dialog->weight_labels[0]->text(), "0.000");

    // Shift + left drag over a weight label: x / 200, held to 0..2
    QMouseEvent drag(QEvent::MouseMove, QPointF(150, 3), QPointF(150, 3), Qt::NoButton, Qt::LeftButton,
                     Qt::ShiftModifier);
    QApplication::sendEvent(dialog->weight_labels[2], &drag);
    EXPECT_EQ(dialog->weight_labels[2]->text(), "0.750");
    QMouseEvent far(QEvent::MouseMove, QPointF(900, 3), QPointF(900, 3), Qt::NoButton, Qt::LeftButton,
                    Qt::ShiftModifier);
    QApplication::sendEvent(dialog->weight_labels[1], &far);

    // the direction grid is read when the dialog hides
    dialog->directions->item(0, 0)->setText("0.4");
    dialog->directions->item(2, 1)->setText("x");
    EXPECT_TRUE(dialog->settings().directions[0][0]);
    // Showing and then hiding the dialog makes it read the grid. Afterwards "0.4" reads as false,
    // and "x" raises one conversion error.
    dialog->show();
    dialog->hide();

    const FillSettings s = dialog->settings();
    EXPECT_FALSE(s.adaptive);
    EXPECT_EQ(s.value, 100);
    EXPECT_EQ(s.tolerance, 10);
    EXPECT_EQ(s.overlay, FillOverlay::Subst);
    EXPECT_EQ(s.distance, FillDistance::Chess);
    EXPECT_TRUE(s.hsl);
    EXPECT_EQ(s.weights[0], 0.0);
    EXPECT_EQ(s.weights[1], 2.0);
    EXPECT_EQ(s.weights[2], 0.75);
    EXPECT_FALSE(s.directions[0][0]);
    EXPECT_TRUE(s.directions[2][1]);  // not a number: the error is shown, the cell keeps its meaning
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_EQ(answers.errors[0], "'x' is not a valid floating point value");
}

} // namespace
