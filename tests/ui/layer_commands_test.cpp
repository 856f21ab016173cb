// Wiring of the Layer Control's stack and geometry commands: buttons and menus reach the logic, the
// input boxes ask what they should, history entries are recorded where they belong.
#include "velarium/ui/layer_commands.h"

#include "imaging/picture.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/preview_window.h"
#include "velarium/ui/redefine_boundaries_dialog.h"
#include "tests/ui/form_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vlr;

// Each test has one 40×30 window, with lc pointing at the Layer Control panel.
class LayerCommandsTest : public test::FormTest {
protected:
    LayerControl* lc = nullptr;

    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
        lc = form->layer_control();
        ASSERT_NE(form->CreateMDIChild("x", 40, 30), nullptr);
    }

    // Adds layers through "New" (no pictures chosen) with the given names.
    void add(std::initializer_list<const char*> names) {
        for (const char* n : names) {
            lc->name->setText(n);
            lc->width->setText("10");
            lc->height->setText("5");
            // Refilled on every pass because each "New" asks two open dialogs, and the two empty
            // answers cancel both.
            answers.open_queue = {"", ""};
            lc->new_button->click();
        }
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const layer& l : doc().layers) out.push_back(l.name);
        return out;
    }
    // The spin value is 1-based: after two layers exist, the new one is at value 2.
    void select(int row) { lc->layer_spin->setValue(row); }
};

TEST_F(LayerCommandsTest, NewAsksForBothPicturesAndMendsAZeroWidth) {
    RgbMap picture(6, 4, Rgb{10, 20, 30});
    save_picture(path("p.bmp"), picture, nullptr);
    RgbMap grey(6, 4, Rgb{90, 90, 90});
    save_picture(path("g.bmp"), grey, nullptr);

    lc->name->setText("Sky");
    // A width of 0 is replaced by the surface width of 40 and reported in status panel 0, while
    // the height of 12 is kept.
    lc->width->setText("0");
    lc->height->setText("12");
    answers.open_queue = {"", ""};
    lc->new_button->click();
    EXPECT_EQ(answers.open_titles,
              (std::vector<std::string>{"Open Picture [As Layer Bitmap]", "Open Picture [As Layer Opacity Map]"}));
    ASSERT_EQ(doc().layers.size(), 2u);
    EXPECT_EQ(doc().layers[1].width, 40);
    EXPECT_EQ(doc().layers[1].height, 12);
    EXPECT_EQ(form->status_panel(0)->text().toStdString(),
              "Width 0 is not a layer size: the new layer takes the surface width 40.");
    EXPECT_EQ(lc->layer_list->count(), 2);
    EXPECT_EQ(lc->layer_spin->value(), 2);
    EXPECT_TRUE(doc().history.empty());  // "New" records nothing

    // Both pictures chosen: the RGB map takes the first, the opacity the grey of the second.
    lc->name->setText("Sky");
    // With both pictures chosen, the 6-wide picture sets the layer's width. The grey picture's
    // value 90 becomes the opacity.
    answers.open_queue = {path("p.bmp"), path("g.bmp")};
    lc->new_button->click();
    ASSERT_EQ(doc().layers.size(), 3u);
    const layer& l = doc().layers[2];
    EXPECT_EQ(l.name, "Layer 3");
    EXPECT_EQ(l.width, 6);
    EXPECT_EQ(l.bitmap(5, 3), (Rgb{10, 20, 30}));
    EXPECT_EQ(l.opacity_map(5, 3), 90);
    EXPECT_EQ(lc->layer_spin->value(), 3);

    // A picture that cannot be read shows the loader's message and leaves the layer as made.
    answers.open_queue = {path("missing.bmp"), ""};
    lc->new_button->click();
    EXPECT_EQ(answers.errors.size(), 1u);
    EXPECT_EQ(doc().layers[3].bitmap(0, 0), (Rgb{255, 255, 255}));
}

TEST_F(LayerCommandsTest, RemoveRecordsHistoryAndNewWorksAfterTheLastLayer) {
    // Removing the only layer records one kind-1 "Remove" entry. The second click has no layer and
    // records nothing.
    lc->remove_button->click();
    EXPECT_TRUE(doc().layers.empty());
    EXPECT_EQ(lc->layer_list->count(), 0);
    ASSERT_EQ(doc().history.size(), 1u);
    EXPECT_EQ(doc().history[0].description, "Remove");
    EXPECT_EQ(doc().history[0].kind, 1);
    lc->remove_button->click();  // nothing left to remove
    EXPECT_EQ(doc().history.size(), 1u);
    add({"Again"});
    ASSERT_EQ(doc().layers.size(), 1u);
    EXPECT_EQ(lc->layer_list->count(), 1);
}

TEST_F(LayerCommandsTest, ArrowsMoveAndSwitchWarnOnItself) {
    // The rows are Layer 1, B, C from index 0. Down on row 3 and up on row 1 change nothing. Down
    // on row 1 moves Layer 1 to row 2, and the selection follows it.
    add({"B", "C"});  // rows: Layer 1, B, C
    select(3);
    lc->down_button->click();  // the top layer has no row below
    EXPECT_EQ(names(), (std::vector<std::string>{"Layer 1", "B", "C"}));
    select(1);
    lc->up_button->click();  // nor the bottom one a row above
    lc->down_button->click();
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "Layer 1", "C"}));
    EXPECT_EQ(lc->layer_spin->value(), 2);

    // Row 2 is selected, so target "2" only warns. Target "99" swaps rows 2 and 3, leaving the
    // selection on row 3, and "abc" raises a parse error with no change.
    answers.texts = {"2"};
    lc->move_button->click();
    EXPECT_EQ(answers.text_prompts.back(), "Move to...|Select target layer for the switch:|1");
    EXPECT_EQ(answers.warnings, (std::vector<std::string>{"It is irrelevant to switch a layer with itself!"}));
    answers.texts = {"99"};
    lc->move_button->click();
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "Layer 1"}));
    EXPECT_EQ(lc->layer_spin->value(), 3);
    answers.texts = {"abc"};
    lc->move_button->click();
    EXPECT_EQ(answers.errors.back(), "'abc' is not a valid integer value");
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "Layer 1"}));

    // On row 1 (B), inheriting from "1" warns. Inheriting from row 3 (Layer 1) copies its name and
    // 40 width, but the row keeps its own id and no history is recorded.
    select(1);
    answers.texts = {"1"};
    lc->inherit_button->click();
    EXPECT_EQ(answers.text_prompts.back(), "Inheritance|Choose the layer to be inherited:|1");
    EXPECT_EQ(answers.warnings.back(), "It is irrelevant for a layer to inherit itself!");
    const uint32_t id = doc().layers[0].id;
    answers.texts = {"3"};
    lc->inherit_button->click();
    EXPECT_EQ(doc().layers[0].name, "Layer 1");
    EXPECT_EQ(doc().layers[0].width, 40);
    EXPECT_EQ(doc().layers[0].id, id);
    EXPECT_TRUE(doc().history.empty());
}

TEST_F(LayerCommandsTest, PreviewCaptionAndSize) {
    // The caption names layer index 0 and its id, and the image is the full 40×30 layer.
    lc->opacity_preview_button->click();
    PreviewWindow* p = form->preview_window();
    EXPECT_EQ(p->windowTitle().toStdString(), "Preview - Layer [0] [" + std::to_string(doc().layers[0].id) + "]");
    EXPECT_EQ(p->image().size(), QSize(40, 30));
    EXPECT_TRUE(p->isVisible());
}

TEST_F(LayerCommandsTest, RotMenuCropReduceAndReset) {
    // A 90° clockwise turn swaps 40×30 to 30×40. The "Arbitrary" prompt offers 45.00, and 90 swaps
    // back to width 40 while the menu text stays "Arbitrary".
    lc->rot_actions[0]->trigger();  // "90 degree clockwise"
    EXPECT_EQ(doc().layers[0].width, 30);
    EXPECT_EQ(doc().layers[0].height, 40);
    answers.texts = {"90"};
    lc->rot_actions[3]->trigger();  // "Arbitrary"
    EXPECT_EQ(answers.text_prompts.back(), "Insert degrees|How many degrees should the rotation be of:|45.00");
    EXPECT_EQ(doc().layers[0].width, 40);
    EXPECT_EQ(lc->rot_actions[3]->text(), "Arbitrary");

    // Crop through the dialog: OK records "Crop" (kind 1) and the rectangle goes back to "NB".
    lc->crop_button->click();
    RedefineBoundariesDialog* d = form->redefine_boundaries_dialog();
    ASSERT_TRUE(d->isVisible());
    EXPECT_TRUE(form->active_child()->canvas()->boundary_visible());
    EXPECT_EQ(d->old_width_label->text(), "Old width:40");
    // A left edge of -10 and a lower edge of +5 give 40 - 10 = 30 by 30 + 5 = 35, and the canvas
    // boundary follows. After OK the layer sits at x = 10.
    d->left_edit->setText("-10");
    d->down_edit->setText("5");
    EXPECT_EQ(d->width_label->text(), "Width: 30");
    EXPECT_EQ(d->height_label->text(), "Height: 35");
    EXPECT_EQ(form->active_child()->canvas()->boundary().width, 30);
    d->ok_button->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(form->active_child()->canvas()->boundary_visible());
    EXPECT_EQ(doc().layers[0].width, 30);
    EXPECT_EQ(doc().layers[0].height, 35);
    EXPECT_EQ(doc().layers[0].x, 10);
    ASSERT_EQ(doc().history.size(), 1u);
    EXPECT_EQ(doc().history[0].description, "Crop");
    EXPECT_EQ(doc().history[0].kind, 1);

    // Reduce trims the transparent rows the crop added.
    lc->reduce_button->click();
    EXPECT_EQ(doc().layers[0].height, 30);

    answers.texts = {"-300"};
    // The map is set to 3 before the reset, so the "Reset selection" entry (kind 2) can be seen to
    // keep the old value 3 while the layer reads 255.
    doc().layers[0].opacity_map.fill(3);
    lc->reset_button->click();
    EXPECT_EQ(answers.text_prompts.back(),
              "Reset to value|Insert value at which opacity map should be reseted to [0..255]: |255");
    EXPECT_EQ(doc().layers[0].opacity_map(0, 0), 255);
    ASSERT_EQ(doc().history.size(), 2u);
    EXPECT_EQ(doc().history[1].description, "Reset selection");
    EXPECT_EQ(doc().history[1].kind, 2);
    EXPECT_EQ(doc().history[1].opacity_map(0, 0), 3);

    // Negative turns opacity 255 into 0, so the next reduce finds a fully transparent layer and
    // only shows information.
    lc->negative_button->click();
    EXPECT_EQ(doc().layers[0].opacity_map(0, 0), 0);
    lc->reduce_button->click();  // fully transparent now
    EXPECT_EQ(answers.informations.back(), "The layer is fully transparent: there is nothing to reduce to.");
}

TEST_F(LayerCommandsTest, SelectionBoundingBoxFitsTheLayerToTheSelection) {
    lc->crop_button->click();
    RedefineBoundariesDialog* d = form->redefine_boundaries_dialog();
    // With nothing selected, fitting only reports an empty selection.
    d->selection_button->click();
    EXPECT_EQ(answers.informations.back(), "The selection is empty: there are no bounds to fit.");
    // The value 9 still counts as selected. The box spans x 5..24 and y 4..19, which is 20×16, so
    // the edges become -5, 40 - 25 = -15, -4 and 30 - 20 = -10.
    doc().selection(5, 4) = 255;
    doc().selection(24, 19) = 9;
    d->keep_position->setChecked(false);
    d->selection_button->click();
    EXPECT_EQ(d->left_edit->text(), "-5");
    EXPECT_EQ(d->right_edit->text(), "-15");
    EXPECT_EQ(d->up_edit->text(), "-4");
    EXPECT_EQ(d->down_edit->text(), "-10");
    EXPECT_TRUE(d->keep_position->isChecked());
    EXPECT_EQ(d->width_label->text(), "Width: 20");
    d->ok_button->click();
    const layer& l = doc().layers[0];
    EXPECT_EQ((std::vector<int>{l.x, l.y, l.width, l.height}), (std::vector<int>{5, 4, 20, 16}));
}

TEST_F(LayerCommandsTest, LoadModesAndTheOutsideValue) {
    // Load-mode action 2 is Maximum. Edge action 3 is Neglijate and asks for the outside value:
    // 300 is held to 255, and 12.5 becomes 12.
    lc->load_mode_actions[2]->trigger();
    EXPECT_EQ(form->state().load_mode, OpacityLoadMode::Maximum);
    answers.texts = {"300"};
    lc->edge_mode_actions[3]->trigger();
    EXPECT_EQ(answers.text_prompts.back(), "Outside value|Insert the outside value:|255");
    EXPECT_EQ(form->state().edge_mode, EdgeMode::Neglijate);
    EXPECT_EQ(form->state().outside_value, 255);
    answers.texts = {"12.5"};
    lc->edge_mode_actions[3]->trigger();
    EXPECT_EQ(form->state().outside_value, 12);
    EXPECT_TRUE(lc->edge_mode_actions[3]->isChecked());
    EXPECT_FALSE(lc->edge_mode_actions[0]->isChecked());

    // "Load" under "Bitmap" with Neglijate: the new area takes the outside value.
    save_picture(path("wide.bmp"), RgbMap(50, 30, Rgb{1, 2, 3}), nullptr);
    answers.open_name = path("wide.bmp");
    lc->load_bitmap_button->click();
    EXPECT_EQ(answers.open_titles.back(), "Open picture");
    EXPECT_EQ(doc().layers[0].width, 50);
    EXPECT_EQ(doc().layers[0].opacity_map(45, 0), 12);
    EXPECT_EQ(doc().layers[0].opacity_map(5, 0), 255);
    EXPECT_EQ(lc->width->text(), "50");  // the layer is selected into the panel
}

} // namespace
