// Wiring of "Image retouch", "TextRender" and "Temporary surfaces": the menu items open the windows,
// the buttons run the commands on the active document, and the "&Window" toggle follows the window.
#include "velarium/ui/main_form.h"

#include "velarium/canvas/history.h"
#include "velarium/effects/associated.h"
#include "velarium/ui/image_retouch_dialog.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/new_surface_dialog.h"
#include "velarium/ui/preview_window.h"
#include "velarium/ui/temporary_surfaces_window.h"
#include "velarium/ui/text_render_dialog.h"
#include "tests/ui/form_fixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using namespace vlr;

class RetouchTextTemporary : public test::FormTest {
protected:
    // Shortcut to the form's menu actions; form and open_form come from test::FormTest.
    const MainActions& menu() { return form->menu_actions(); }
    // A 24 x 16 surface whose layer holds noisy blocks.
    void new_surface() {
        open_form();
        // The new-document action opens the size dialog; its edits are filled in and OK is
        // clicked, which leaves the new document with one layer at index 0.
        menu().new_document->trigger();
        form->new_surface_dialog()->width_edit()->setText("24");
        form->new_surface_dialog()->height_edit()->setText("16");
        QTest::mouseClick(form->new_surface_dialog()->ok_button(), Qt::LeftButton);
        layer& l = doc().layers[0];
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 24; ++x) {
                // Red alternates between 6 x 6 blocks (0 or 150) plus a 0 to 22 term, so (7, 0)
                // gives 150 + 49 % 23 = 153; blue adds (x * y) % 7 to x * 5, at most 115 + 6 =
                // 121, so no channel wraps.
                l.bitmap(x, y) = Rgb{uint8_t(((x / 6 + y / 6) % 2) * 150 + (x * 7 + y * 3) % 23), uint8_t(y * 16),
                                     uint8_t(x * 5 + (x * y) % 7)};
                // Opacity falls from 255 at x 0 to 232 at x 23.
                l.opacity_map(x, y) = uint8_t(255 - x);
            }
    }
};

TEST_F(RetouchTextTemporary, RetouchCopyFilterApplyAndFree) {
    new_surface();
    // Kept to show that applying the retouch changes only the colours.
    const OpacityMap opacity = doc().layers[0].opacity_map;
    menu().retouch_deconvolution->trigger();
    ImageRetouchDialog* d = form->image_retouch_dialog();
    ASSERT_TRUE(d->isVisible());
    // "Apply" and "Preview" stay disabled until "Initialize" has made a working copy.
    EXPECT_FALSE(d->apply->isEnabled());
    EXPECT_FALSE(d->preview->isEnabled());
    // The grids: order 2 gives 5 x 5 with "0" in the centre; order 3 writes 5 into the second level.
    EXPECT_EQ(d->grid1->rowCount(), 5);
    // In the 5 x 5 grid index 2 is the centre cell; the corner holds a value other than "0".
    EXPECT_EQ(d->grid1->item(2, 2)->text(), "0");
    EXPECT_NE(d->grid1->item(0, 0)->text(), "0");
    // Order 3 gives a grid two cells wider than order 2.
    d->su_order->setValue(3);
    EXPECT_EQ(d->grid1->columnCount(), 7);
    EXPECT_EQ(d->su_level2->text(), "5");
    d->su_space->setText("x");  // not a number: the grid stays
    // The text "x" left the grid at 7 rows.
    EXPECT_EQ(d->grid1->rowCount(), 7);
    d->su_space->setText("2.71");
    d->ee_threshold->setValue(2);
    // Setting the threshold to 2 pulls the width to 2.
    EXPECT_EQ(d->ee_width->value(), 2);

    // "Initialize" makes the working copy and enables "Apply".
    QTest::mouseClick(d->initialize, Qt::LeftButton);
    ASSERT_TRUE(d->working_copy().has_copy());
    EXPECT_TRUE(d->apply->isEnabled());
    d->su_tolerance->setText("30");
    QTest::mouseClick(d->su_calculate, Qt::LeftButton);
    QTest::mouseClick(d->ee_calculate, Qt::LeftButton);
    // The progress gauge is hidden again once both calculations have run.
    EXPECT_FALSE(d->gauge->isVisible());
    // The filtered copy must differ from the layer, or the check after "Apply" would prove
    // nothing.
    const RgbMap filtered = d->working_copy().copy();
    ASSERT_NE(filtered, doc().layers[0].bitmap);
    QTest::mouseClick(d->preview, Qt::LeftButton);
    // Only the first 15 characters of the preview's title are compared.
    EXPECT_EQ(form->preview_window()->windowTitle().left(15), "Preview retouch");
    QTest::mouseClick(d->apply, Qt::LeftButton);
    // "Apply" writes the working copy into the layer, leaves its opacity alone and adds one
    // bitmap-kind history entry.
    EXPECT_EQ(doc().layers[0].bitmap, filtered);
    EXPECT_EQ(doc().layers[0].opacity_map, opacity);
    ASSERT_EQ(doc().history.size(), 1u);
    EXPECT_EQ(doc().history[0].description, "Retouch");
    EXPECT_EQ(doc().history[0].kind, kHistoryBitmap);
    // Hiding the dialog frees the copy.
    d->hide();
    // Hiding frees the copy and disables "Apply" again.
    EXPECT_FALSE(d->working_copy().has_copy());
    EXPECT_FALSE(d->apply->isEnabled());
}

TEST_F(RetouchTextTemporary, TextRenderReplacesTheLayerWithHistory) {
    new_surface();
    menu().text_render->trigger();
    TextRenderDialog* d = form->text_render_dialog();
    ASSERT_TRUE(d->isVisible());
    // Defaults: the placeholder text and left alignment.
    EXPECT_EQ(d->memo->toPlainText(), "Insert your text...");
    EXPECT_TRUE(d->left->isChecked());
    d->memo->setPlainText("Velarium\nText");
    // The 20-point font and spacing 4 make the rendered layer larger than 40 x 40 pixels.
    d->set_text_font(QFont("DejaVu Sans", 20));
    d->spacing->setValue(4);
    // "Settings" belongs to the alignment group and checks "Texture"; its window opens.
    QTest::mouseClick(d->right, Qt::LeftButton);
    QTest::mouseClick(d->settings, Qt::LeftButton);
    // Clicking "Settings" after "Right" leaves "Right" unchecked.
    EXPECT_FALSE(d->right->isChecked());
    EXPECT_TRUE(d->texture->isChecked());
    // No texture loaded: refused before anything changes.
    const RgbMap before = doc().layers[0].bitmap;
    QTest::mouseClick(d->render, Qt::LeftButton);
    ASSERT_EQ(answers.errors.size(), 1u);
    // The error is exactly kNoTextureLoaded, with the layer and history unchanged.
    EXPECT_EQ(answers.errors[0], kNoTextureLoaded);
    EXPECT_EQ(doc().layers[0].bitmap, before);
    EXPECT_TRUE(doc().history.empty());

    d->texture->setChecked(false);
    // Without a texture the render replaces the layer; its corner is black at opacity 0.
    QTest::mouseClick(d->render, Qt::LeftButton);
    const layer& l = doc().layers[0];
    EXPECT_GT(l.width, 40);
    EXPECT_GT(l.height, 40);
    EXPECT_EQ(l.bitmap(0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(l.opacity_map(0, 0), 0);
    // Counts pixels with opacity above 200; more than 20 of them must be present.
    int dark = 0;
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) dark += l.opacity_map(x, y) > 200;
    EXPECT_GT(dark, 20);
    ASSERT_EQ(doc().history.size(), 1u);
    // The render adds one history entry.
    EXPECT_EQ(doc().history[0].description, "TextRender");
    // "Preview" shows the same bitmap.
    QTest::mouseClick(d->preview, Qt::LeftButton);
    // The preview's image has the new layer's size.
    EXPECT_EQ(form->preview_window()->image().size(), QSize(l.width, l.height));
    // Undo gives the old layer back.
    menu().undo->trigger();
    EXPECT_EQ(doc().layers[0].bitmap, before);
}

TEST_F(RetouchTextTemporary, TemporarySurfacesSlotsToggleAndRoundTrip) {
    new_surface();
    TemporarySurfacesWindow* w = form->temporary_surfaces_window();
    // The window is visible and its menu item checked once a document exists; each trigger flips
    // it.
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(menu().temporary_surfaces->isChecked());
    menu().temporary_surfaces->trigger();
    EXPECT_FALSE(w->isVisible());
    menu().temporary_surfaces->trigger();
    EXPECT_TRUE(w->isVisible());
    w->close();  // its close box unchecks the item
    EXPECT_FALSE(menu().temporary_surfaces->isChecked());
    // Shown again for the slot clicks that follow.
    menu().temporary_surfaces->trigger();

    QTest::mouseClick(w->slot_buttons[8], Qt::LeftButton);
    // slot_buttons is indexed from 0 while the title counts from 1: index 8 reads [9], index 1
    // reads [2].
    EXPECT_EQ(w->windowTitle(), "Temporary surfaces; [9] lfree");
    QTest::mouseClick(w->slot_buttons[1], Qt::LeftButton);
    EXPECT_EQ(w->windowTitle(), "Temporary surfaces; [2] free");
    // "Copy Bitmap" with the layer's opacity, saved as a 32-bit BMP, loaded into slot 3.
    QTest::mouseClick(w->options, Qt::LeftButton);
    EXPECT_TRUE(w->option_column->isVisible());
    w->layer_opacity->setChecked(true);
    // "Copy Bitmap" fills the chosen slot; clicking slot index 1 again shows it loaded at the
    // layer's 24 x 16.
    QTest::mouseClick(w->copy_bitmap, Qt::LeftButton);
    QTest::mouseClick(w->slot_buttons[1], Qt::LeftButton);
    EXPECT_EQ(w->windowTitle(), "Temporary surfaces; [2], loaded, W: 24 H: 16");
    const std::string file = path("slot.bmp");
    // Replacing ask_save_name with a lambda makes "Save" take this file name and true without
    // asking.
    w->ask_save_name = [&] { return std::optional{std::pair{file, true}}; };
    QTest::mouseClick(w->save, Qt::LeftButton);
    QTest::mouseClick(w->slot_buttons[2], Qt::LeftButton);
    // Slot index 2 is chosen, then the queued file name answers the open request of "Load".
    answers.open_queue.push_back(file);
    QTest::mouseClick(w->load, Qt::LeftButton);
    // The opacity survives the save and load and matches the layer's map.
    ASSERT_TRUE(w->surfaces().slot(2).has_opacity);
    EXPECT_EQ(w->surfaces().slot(2).opacity, doc().layers[0].opacity_map);
    // Pasted into a new, smaller layer: its colours and opacity become the first layer's.
    layer second = make_white_layer("Second", 5, 5, 99);
    doc().layers.push_back(std::move(second));
    form->activation_refresh();
    // After activation_refresh picks up the added layer, the double-click on index 1 makes it the
    // one pasted into.
    form->layer_double_clicked(1);
    QTest::mouseClick(w->paste_bitmap, Qt::LeftButton);
    // Pasting resizes the 5 x 5 layer to the slot's 24 pixels and copies both colours and opacity.
    EXPECT_EQ(doc().layers[1].width, 24);
    EXPECT_EQ(doc().layers[1].bitmap, doc().layers[0].bitmap);
    EXPECT_EQ(doc().layers[1].opacity_map, doc().layers[0].opacity_map);
    // The description is compared as the code sets it, trailing space included.
    EXPECT_EQ(doc().history.back().description, "Lipire ");
    // "Visualize" retitles and shows the preview.
    QTest::mouseClick(w->visualize, Qt::LeftButton);
    // [3] in the title is slot index 2 counted from 1.
    EXPECT_EQ(form->preview_window()->windowTitle().left(23), "Preview surface - ST[3]");
    EXPECT_TRUE(form->preview_window()->isVisible());
    QTest::mouseClick(w->remove, Qt::LeftButton);
    // "Remove" unloads the chosen slot.
    EXPECT_FALSE(w->surfaces().slot(2).loaded);
}

} // namespace
