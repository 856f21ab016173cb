// Wiring of "Color Control": the menu opens the dialog, the boxes feed the records, "Apply" changes the
// layer with a history step (on the layer or the selected area) and Edit > Undo gives it back.
#include "velarium/ui/main_form.h"

#include "velarium/canvas/canvas_controller.h"
#include "velarium/ui/colour_control_dialog.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/new_surface_dialog.h"
#include "tests/ui/form_fixture.h"

#include <QCheckBox>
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
