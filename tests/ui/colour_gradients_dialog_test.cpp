// Wiring of "Color Gradients": the Effects menu opens it, key points are added from the swatch, saved
// and loaded, "Apply" paints the layer with a history step and Edit > Undo gives it back.
#include "velarium/ui/main_form.h"

#include "velarium/effects/gradient.h"
#include "velarium/ui/colour_gradients_dialog.h"
#include "velarium/ui/colour_mixer_window.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/new_surface_dialog.h"
#include "tests/ui/form_fixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace vlr;

class ColourGradientsWindow : public test::FormTest {};

TEST_F(ColourGradientsWindow, BuildSaveLoadApplyThenUndo) {
    open_form();
    const MainActions& menu = form->menu_actions();
    menu.new_document->trigger();
    form->new_surface_dialog()->width_edit()->setText("32");
    form->new_surface_dialog()->height_edit()->setText("16");
    QTest::mouseClick(form->new_surface_dialog()->ok_button(), Qt::LeftButton);
    const RgbMap before = doc().layers[0].bitmap;

    menu.colour_gradients->trigger();
    ColourGradientsDialog* d = form->colour_gradients_dialog();
    ASSERT_TRUE(d->isVisible());
    QTest::mouseClick(d->clear_keys, Qt::LeftButton);
    // Red at the left end, blue at the right, taken from the Mixer through "GetMixerColor".
    form->mixer_window()->pick(Rgb{255, 0, 0});
    QTest::mouseClick(d->get_mixer, Qt::LeftButton);
    d->position->setValue(0);
    QTest::mouseClick(d->add_key, Qt::LeftButton);
    form->mixer_window()->pick(Rgb{0, 0, 255});
    QTest::mouseClick(d->get_mixer, Qt::LeftButton);
    d->position->setValue(10000);
    QTest::mouseClick(d->add_key, Qt::LeftButton);
    ASSERT_EQ(d->key_list->count(), 2);
    EXPECT_EQ(d->key_list->item(0)->text(), "C:(255,0,0)");

    // Saved under the name with ".grd", cleared, loaded back with the first entry shown.
    answers.save_name = path("ramp.txt");
    QTest::mouseClick(d->save, Qt::LeftButton);
    ASSERT_TRUE(std::filesystem::exists(path("ramp.grd")));
    QTest::mouseClick(d->clear_keys, Qt::LeftButton);
    EXPECT_EQ(d->key_list->count(), 0);
    answers.open_name = path("ramp.grd");
    QTest::mouseClick(d->load, Qt::LeftButton);
    ASSERT_EQ(d->key_list->count(), 2);
    EXPECT_EQ(d->key_list->currentRow(), 0);
    EXPECT_EQ(d->swatch_colour(), (Rgb{255, 0, 0}));

    d->formula->setEditText("x");
    d->xmin->setText("0");
    d->xmax->setText("1");
    d->zmin->setText("0");
    d->zmax->setText("1");
    d->extrapolation->setCurrentText("Boundary");
    QTest::mouseClick(d->apply, Qt::LeftButton);
    EXPECT_TRUE(answers.errors.empty()) << answers.errors.front();
    EXPECT_EQ(doc().layers[0].bitmap(0, 3), (Rgb{255, 0, 0}));
    EXPECT_EQ(doc().layers[0].bitmap(31, 3), (Rgb{0, 0, 255}));
    ASSERT_EQ(doc().history.size(), 1u);
    EXPECT_EQ(doc().history[0].description, "Gradient Color");

    menu.undo->trigger();
    EXPECT_EQ(doc().layers[0].bitmap, before);

    // A box that holds no number keeps the dialog open on closing.
    d->zmax->setText("one");
    d->close();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(answers.errors.size(), 1u);
    d->zmax->setText("1");
    d->close();
    EXPECT_FALSE(d->isVisible());
    gradient_state() = GradientState{};
}

} // namespace
