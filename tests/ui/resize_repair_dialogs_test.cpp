// Wiring of "Resizing" and "Gaussian JPEG Repair": the menu items open the dialogs, "Apply" changes the
// layer with a history step and Edit > Undo gives it back.
#include "velarium/ui/main_form.h"

#include "velarium/ui/jpeg_repair_dialog.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/new_surface_dialog.h"
#include "velarium/ui/preview_window.h"
#include "velarium/ui/resize_dialog.h"
#include "tests/ui/form_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace vlr;

class ResizeRepairDialogs : public test::FormTest {
protected:
    // Shortcut to the form's menu actions; form and open_form come from test::FormTest.
    const MainActions& menu() { return form->menu_actions(); }
    // A 32 x 16 surface whose layer holds blocks with noise.
    void new_surface() {
        open_form();
        // The new-document action opens the size dialog; its edits are filled in and OK is
        // clicked, which leaves the new document with one layer at index 0.
        menu().new_document->trigger();
        form->new_surface_dialog()->width_edit()->setText("32");
        form->new_surface_dialog()->height_edit()->setText("16");
        QTest::mouseClick(form->new_surface_dialog()->ok_button(), Qt::LeftButton);
        layer& l = doc().layers[0];
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                // Red alternates between 8 x 8 blocks, (x / 8 + y / 8) % 2 picking 0 or 150, plus
                // a 0 to 22 term; for (9, 0) that is 150 + 63 % 23 = 167. Green y * 16 reaches 240
                // at y 15 and blue x * 5 reaches 155 at x 31, so no channel wraps.
                l.bitmap(x, y) = Rgb{uint8_t(((x / 8 + y / 8) % 2) * 150 + (x * 7 + y * 3) % 23), uint8_t(y * 16), uint8_t(x * 5)};
                // Opacity falls from 255 at x 0 to 224 at x 31, so the undo check covers the
                // opacity map as well as the colours.
                l.opacity_map(x, y) = uint8_t(255 - x);
            }
    }
};

TEST_F(ResizeRepairDialogs, ResizeALayerThenUndo) {
    new_surface();
    // Copies taken before any change, compared with the layer after undo.
    const RgbMap rgb = doc().layers[0].bitmap;
    const OpacityMap opacity = doc().layers[0].opacity_map;
    menu().resizing->trigger();
    ResizeDialog* d = form->resize_dialog();
    ASSERT_TRUE(d->isVisible());
    EXPECT_EQ(d->layer_group.width_label->text(), "Width: 32");
    // 32 / 16 = 2, shown with four decimals.
    EXPECT_EQ(d->layer_group.ratio_label->text(), "Ratio: 2.0000");
    EXPECT_EQ(d->space_filter->currentText(), "Lanczos Sharpest");
    // "Box" holds the slider at 100 at most.
    d->space_filter->setCurrentText("Box");
    // Switching to "Bilinear" raises the slider's maximum to 195.
    EXPECT_EQ(d->sharpness->maximum(), 100);
    d->space_filter->setCurrentText("Bilinear");
    EXPECT_EQ(d->sharpness->maximum(), 195);
    // With "Keep aspect", 50 % of the width sets the height's percent and both pixel boxes.
    d->layer_group.keep_aspect->setChecked(true);
    d->layer_group.width_percent->setText("50");
    EXPECT_EQ(d->layer_group.height_percent->text(), "50");
    // Half of 32 is 16 pixels; with the aspect kept, half of 16 is 8.
    EXPECT_EQ(d->layer_group.width_pixels->text(), "16");
    EXPECT_EQ(d->layer_group.height_pixels->text(), "8");
    QTest::mouseClick(d->layer_group.apply, Qt::LeftButton);
    EXPECT_EQ(doc().layers[0].width, 16);
    EXPECT_EQ(doc().layers[0].height, 8);
    // The resize adds exactly one history entry; its description is compared as the code sets it.
    ASSERT_EQ(doc().history.size(), 1u);
    EXPECT_EQ(doc().history[0].description, "Redimensionare");
    EXPECT_EQ(d->layer_group.width_label->text(), "Width: 16");  // the references are taken again
    // The same size again: nothing happens, not even a history entry.
    QTest::mouseClick(d->layer_group.apply, Qt::LeftButton);
    EXPECT_EQ(doc().history.size(), 1u);

    // Undo must give back the size and both maps exactly, byte for byte.
    menu().undo->trigger();
    EXPECT_EQ(doc().layers[0].width, 32);
    EXPECT_EQ(doc().layers[0].bitmap, rgb);
    EXPECT_EQ(doc().layers[0].opacity_map, opacity);
    // No error reached the fixture's answers during the whole sequence.
    EXPECT_TRUE(answers.errors.empty());
}

TEST_F(ResizeRepairDialogs, ResizeTheSurface) {
    new_surface();
    menu().resizing->trigger();
    ResizeDialog* d = form->resize_dialog();
    // 48 / 32 = 1.5, so the height becomes 16 * 1.5 = 24 and the percent reads 150.0000.
    d->surface_group.width_pixels->setText("48");  // keep aspect: 24 high
    EXPECT_EQ(d->surface_group.height_pixels->text(), "24");
    EXPECT_EQ(d->surface_group.width_percent->text(), "150.0000");
    QTest::mouseClick(d->surface_group.apply, Qt::LeftButton);
    // Google Test evaluates the streamed message only when the check fails, that is when errors is
    // not empty, so front() is read only then.
    EXPECT_TRUE(answers.errors.empty()) << answers.errors.front();
    EXPECT_EQ(doc().surface_width, 48);
    EXPECT_EQ(doc().surface_height, 24);
    // Resizing the surface also resizes its layer to 48 x 24.
    EXPECT_EQ(doc().layers[0].width, 48);
    EXPECT_EQ(doc().layers[0].height, 24);
    EXPECT_EQ(doc().history.back().description, "Redimensionare");
    // Applying the surface group closes the dialog, which is why the menu item is triggered again
    // below.
    EXPECT_FALSE(d->isVisible());
    // A box that holds no number: the error, and nothing changes.
    menu().resizing->trigger();
    d->surface_group.width_pixels->setText("wide");
    QTest::mouseClick(d->surface_group.apply, Qt::LeftButton);
    // One error, and the surface keeps the 48 pixels it already had.
    EXPECT_EQ(answers.errors.size(), 1u);
    EXPECT_EQ(doc().surface_width, 48);
}

TEST_F(ResizeRepairDialogs, JpegRepairThenUndo) {
    new_surface();
    const RgbMap rgb = doc().layers[0].bitmap;
    menu().jpeg_repair->trigger();
    JpegRepairDialog* d = form->jpeg_repair_dialog();
    ASSERT_TRUE(d->isVisible());
    // The horizontal kernel table starts with 11 columns and "Gaussian" chosen.
    EXPECT_EQ(d->kernel_h->columnCount(), 11);
    EXPECT_EQ(d->blur_kind->currentText(), "Gaussian");
    // A cell that is not a whole number: the error before any history entry.
    const QString cell = d->kernel_h->item(0, 3)->text();
    d->kernel_h->item(0, 3)->setText("x");
    QTest::mouseClick(d->apply, Qt::LeftButton);
    EXPECT_EQ(answers.errors.size(), 1u);
    EXPECT_TRUE(doc().history.empty());
    d->kernel_h->item(0, 3)->setText(cell);

    QTest::mouseClick(d->apply, Qt::LeftButton);
    // Still one error: the valid apply reports nothing new.
    EXPECT_EQ(answers.errors.size(), 1u);
    EXPECT_NE(doc().layers[0].bitmap, rgb);
    ASSERT_EQ(doc().history.size(), 1u);
    EXPECT_EQ(doc().history[0].description, "Gaussian JPEG Repair");
    // Applying also shows the preview window holding the layer's 32 x 16 bitmap.
    EXPECT_TRUE(form->preview_window()->isVisible());
    EXPECT_EQ(form->preview_window()->image().size(), QSize(32, 16));

    menu().undo->trigger();
    // Undo gives back the bitmap taken before the repair.
    EXPECT_EQ(doc().layers[0].bitmap, rgb);
}

TEST_F(ResizeRepairDialogs, CalculateAsksTheUniformityPerDirection) {
    new_surface();
    menu().jpeg_repair->trigger();
    JpegRepairDialog* d = form->jpeg_repair_dialog();
    d->horizontal->setValue(6);
    // Setting horizontal to 6 gives the table 13 columns.
    EXPECT_EQ(d->kernel_h->columnCount(), 13);
    answers.texts = {std::string("2"), std::nullopt};  // horizontal 10^2, vertical cancelled: kept
    QTest::mouseClick(d->calculate, Qt::LeftButton);
    ASSERT_EQ(answers.text_prompts.size(), 2u);
    // The horizontal prompt is asked first, with 3 at the end of its recorded text.
    EXPECT_EQ(answers.text_prompts[0], "Uniformity|Insert uniformity order:|3");
    // The horizontal answer "2" gives 100, while the vertical target stays 1000 after its prompt
    // is cancelled.
    EXPECT_EQ(d->target_h, 100u);
    EXPECT_EQ(d->target_v, 1000u);
    // The outermost kernel cell is positive and below the horizontal target of 100.
    const int outer = d->kernel_h->item(0, 0)->text().toInt();
    EXPECT_GT(outer, 0);
    EXPECT_LT(outer, 100);
    // Switching to "Linear" disables "Calculate".
    d->blur_kind->setCurrentText("Linear");
    EXPECT_FALSE(d->calculate->isEnabled());
}

} // namespace
