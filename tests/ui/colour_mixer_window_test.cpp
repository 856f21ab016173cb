// Wiring of the "Mixer": the "&Window" item toggles it, fields recompute from their set, the hue bar,
// the square and the mix set the mixer colour that "GetMixerColor" copies, and the canvas pick tool
// (252) fills a mixing colour.
#include "velarium/ui/colour_mixer_window.h"

#include "velarium/canvas/canvas_controller.h"
#include "velarium/ui/associated_effect_window.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/tool_panel.h"
#include "tests/ui/form_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using namespace vlr;

class ColourMixerWindowTest : public test::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
    }
    ColourMixerWindow* mixer() { return form->mixer_window(); }
    QString text(int set, int k) { return mixer()->fields[set][k]->text(); }
    void type(int set, int k, const QString& t) {
        QLineEdit* f = mixer()->fields[set][k];
        f->setFocus();
        QFocusEvent in(QEvent::FocusIn);
        QApplication::sendEvent(f, &in);
        f->selectAll();
        QTest::keyClicks(f, t);
    }
};

TEST_F(ColourMixerWindowTest, MenuItemFieldsAndMixerColour) {
    EXPECT_FALSE(mixer()->isVisible());
    QAction* item = form->menu_actions().mixer;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence("F5"));
    EXPECT_FALSE(item->isChecked());
    item->trigger();
    ASSERT_TRUE(mixer()->isVisible());
    EXPECT_EQ(mixer()->windowTitle(), "Mixer");
    // White at start in every form; the square shows hue 2.
    EXPECT_EQ(text(0, 0), "255");
    EXPECT_EQ(text(1, 1), "1.0000");
    EXPECT_EQ(text(2, 0), "0");
    EXPECT_EQ(text(2, 2), "255");
    EXPECT_EQ(text(3, 2), "1.0000");
    EXPECT_EQ(mixer()->square_hue(), 2);
    EXPECT_EQ(form->mixer_colour(), (Rgb{0, 0, 0}));

    // Typing into "R:" recomputes the other forms; 300 is limited to 255, -5 to 0.
    type(0, 0, "-5");
    EXPECT_EQ(mixer()->colour().R, 0);
    EXPECT_EQ(text(1, 0), "0.0000");
    EXPECT_EQ(text(2, 0), "180");  // cyan
    type(0, 0, "300");
    EXPECT_EQ(mixer()->colour().swatch, (Rgb{255, 255, 255}));
    // Real hue 0.5 while the real HSV set is the source: "H:" 180.
    type(3, 1, "1");
    type(3, 0, "0.5");
    EXPECT_EQ(mixer()->source(), MixerSource::RealHsv);
    EXPECT_EQ(text(2, 0), "180");
    EXPECT_EQ(text(0, 0), "0");

    // The hue bar at row 128: "H:" 181, and the mixer colour follows.
    QTest::mouseClick(mixer()->hue_bar, Qt::LeftButton, {}, QPoint(5, 128));
    EXPECT_EQ(text(2, 0), "181");
    EXPECT_EQ(mixer()->source(), MixerSource::IntegerHsv);
    EXPECT_EQ(form->mixer_colour(), mixer()->colour().swatch);
    EXPECT_EQ(mixer()->square_hue(), 181);
    // The square: S from the row, L from the column.
    QTest::mouseClick(mixer()->square, Qt::LeftButton, {}, QPoint(200, 0));
    EXPECT_EQ(text(2, 1), "0");
    EXPECT_EQ(text(2, 2), "200");
    EXPECT_EQ(form->mixer_colour(), (Rgb{200, 200, 200}));

    // "GetMixerColor" of the associated effect copies it.
    form->associated_effect_window()->mixer_button->click();
    EXPECT_EQ(form->associated_effect_window()->colour_text->text(), "(200,200,200)");

    // Closing the window unchecks the item.
    mixer()->hide();
    EXPECT_FALSE(item->isChecked());
}

TEST_F(ColourMixerWindowTest, MixingAndCanvasPick) {
    form->menu_actions().mixer->trigger();
    // Right button on the first mixing colour takes the current colour (white); the dialog gives black
    // to the second.
    answers.colour = Rgb{0, 0, 0};
    QTest::mouseClick(mixer()->mixing[1], Qt::LeftButton);
    EXPECT_EQ(mixer()->second_colour(), (Rgb{0, 0, 0}));
    QTest::mouseClick(mixer()->mixing[0], Qt::RightButton);
    EXPECT_EQ(mixer()->first_colour(), (Rgb{255, 255, 255}));
    QTest::keyClick(mixer()->slider, Qt::Key_L);
    EXPECT_EQ(mixer()->slider->value(), 500);
    EXPECT_EQ(form->mixer_colour(), (Rgb{128, 128, 128}));
    EXPECT_EQ(text(0, 0), "128");
    EXPECT_EQ(mixer()->source(), MixerSource::IntegerRgb);

    // "Pick" with a document: tool 252; a left drag on the canvas picks into the second colour when
    // its "Pick" is down.
    TMDIChild* child = form->CreateMDIChild("x", 40, 30);  // white
    ASSERT_NE(child, nullptr);
    QCoreApplication::processEvents();
    child->document().clean(3, 4) = Rgb{10, 20, 30};
    mixer()->pick_buttons[1]->click();
    EXPECT_EQ(child->document().active_tool, kToolMixerPick);
    mixer()->pick_buttons[0]->click();
    EXPECT_FALSE(mixer()->pick_buttons[1]->isChecked());
    mixer()->pick_buttons[1]->click();
    EXPECT_FALSE(mixer()->pick_buttons[0]->isChecked());
    auto send = [&](QEvent::Type t, Qt::MouseButton b, Qt::MouseButtons bs, QPoint p) {
        QMouseEvent e(t, QPointF(p), QPointF(p), b, bs, Qt::NoModifier);
        QApplication::sendEvent(child->canvas(), &e);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, QPoint(3, 4));
    send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, QPoint(3, 4));
    send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, QPoint(3, 4));
    EXPECT_EQ(mixer()->second_colour(), (Rgb{10, 20, 30}));
    EXPECT_EQ(mixer()->first_colour(), (Rgb{255, 255, 255}));
    EXPECT_EQ(form->mixer_colour(), (Rgb{132, 138, 142}));  // halfway: 132.5, 137.5, 142.5 round to even
    mixer()->pick_buttons[1]->click();
    EXPECT_EQ(child->document().active_tool, kToolNone);
    // Choosing another tool raises the "Pick" buttons.
    mixer()->pick_buttons[0]->click();
    form->tool_panel()->tool_button(kToolRectangle)->click();
    EXPECT_EQ(child->document().active_tool, kToolRectangle);
    EXPECT_FALSE(mixer()->pick_buttons[0]->isChecked());
}

} // namespace
