// Wiring of the History panel, the Edit menu's "Undo" and "Fader", and the fader window.
#include "velarium/ui/history_panel.h"

#include "velarium/canvas/history.h"
#include "velarium/ui/fader_dialog.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/preview_window.h"
#include "tests/ui/form_fixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace vlr;
using test::Answers;
using test::FakePrompts;

// Each test has one 40×30 window. The helpers read the panel's list, check which questions
// FakePrompts recorded and add history entries the way a command would.
class HistoryPanelTest : public test::FormTest {
protected:

    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
        ASSERT_NE(form->CreateMDIChild("x", 40, 30), nullptr);
    }

    HistoryPanel* panel() { return form->history_panel(); }
    FaderDialog* fader() { return form->fader_dialog(); }
    layer& first() { return doc().layers[0]; }
    std::vector<std::string> list_lines() {
        std::vector<std::string> lines;
        for (int i = 0; i < panel()->list->count(); ++i) lines.push_back(panel()->list->item(i)->text().toStdString());
        return lines;
    }
    // Both Yes/No kinds in FakePrompts push their text onto answers.questions, so this finds
    // either kind of question.
    bool asked(const std::string& text) const {
        return std::find(answers.questions.begin(), answers.questions.end(), text) != answers.questions.end();
    }
    // A recorded entry as a command records it, shown in the list.
    void record(int kind, const char* description) {
        // The entry is recorded against layer 0, then the panel list is refreshed so it shows the
        // new entry.
        new_history_item(doc(), 0, kind, description);
        panel()->update_list();
    }
};

TEST_F(HistoryPanelTest, CtrlZUndoesTheLastStepThroughTheMenu) {
    // Each line is the entry number, the quoted layer name and letters. A properties entry shows
    // P, and a both-maps entry shows P, B and O.
    record(kHistoryProperties, "Proprieties update");
    record(kHistoryBoth, "Blur");
    EXPECT_EQ(list_lines(), (std::vector<std::string>{"1:\"Layer 1\";P;", "2:\"Layer 1\";P;B;O;"}));
    // The layer is changed after recording, so undo has a state to go back to.
    first().x = 7;
    first().bitmap(0, 0) = Rgb{1, 2, 3};

    QAction* undo = form->menu_actions().undo;
    ASSERT_NE(undo, nullptr);
    EXPECT_EQ(undo->shortcut(), QKeySequence("Ctrl+Z"));
    // Undo restores the last entry's stored state (x 0, white pixel). That entry then holds the
    // state it replaced (x 7), which is why a second undo swaps back.
    undo->trigger();
    EXPECT_EQ(first().x, 0);
    EXPECT_EQ(first().bitmap(0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(doc().history[1].x, 7);
    // The activation refresh lists the entries in its own form; the window is marked as changed.
    EXPECT_EQ(list_lines(), (std::vector<std::string>{"1:\"Layer 1\";P;", "2:\"Layer 1\";F;"}));
    EXPECT_EQ(panel()->list->currentRow(), 1);
    EXPECT_TRUE(form->active_child()->modified());
    EXPECT_EQ(form->layer_control()->x_pos->text(), "0");

    undo->trigger();  // again: the newer state
    EXPECT_EQ(first().x, 7);
    EXPECT_EQ(first().bitmap(0, 0), (Rgb{1, 2, 3}));
}

TEST_F(HistoryPanelTest, ActivateTurnsRecordingOffAndTheCaptionFollowsTheDepth) {
    EXPECT_TRUE(panel()->activate->isChecked());
    // By default recording is on and the depth is 10.
    EXPECT_EQ(panel()->steps_label->text(), "Store 10 steps.");
    // With recording off, a recorded entry never reaches the list.
    panel()->activate->click();
    EXPECT_FALSE(doc().history_recording);
    record(kHistoryBoth, "Blur");
    EXPECT_EQ(panel()->list->count(), 0);
    panel()->activate->click();
    EXPECT_TRUE(doc().history_recording);
}

TEST_F(HistoryPanelTest, DeletedLayerIsRestoredOnYes) {
    // A "Remove" entry is recorded, then every layer is deleted, so the entry refers to a layer
    // that no longer exists.
    record(kHistoryBoth, "Remove");
    const uint32_t old_id = first().id;
    doc().layers.clear();
    form->activation_refresh();
    panel()->list->setCurrentRow(0);

    // The first answer is No: no layer comes back and the entry stays. The question is asked with
    // Yes as its Return default.
    answers.yes_queue = {false};
    panel()->undo_selected_button->click();
    EXPECT_TRUE(asked(kRestoreLayerQuestion));
    // The user asked for the undo: Return in the question restores the layer.
    EXPECT_EQ(answers.defaults_yes, std::vector<bool>{true});
    EXPECT_TRUE(doc().layers.empty());
    EXPECT_EQ(panel()->list->count(), 1);

    panel()->list->setCurrentRow(0);
    // On Yes the layer returns under a fresh, non-zero id different from the old one. The entry
    // leaves the list, and the layer list shows the restored layer.
    answers.yes_queue = {true};
    panel()->undo_selected_button->click();
    ASSERT_EQ(doc().layers.size(), 1u);
    EXPECT_NE(first().id, old_id);
    EXPECT_NE(first().id, 0u);
    EXPECT_EQ(panel()->list->count(), 0);
    EXPECT_EQ(form->layer_control()->layer_list->count(), 1);
}

TEST_F(HistoryPanelTest, UndoThatNoLongerFitsShowsWhyAndChangesNothing) {
    // The opacity entry is stored at 40×30, then the layer shrinks to 10×10, so undo_last must
    // report kHistoryNoLongerFits and keep the 10-wide map.
    record(kHistoryOpacity, "Paste");
    first().bitmap.resize(10, 10);
    first().opacity_map.resize(10, 10);
    first().width = first().height = 10;
    panel()->undo_last();
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_EQ(answers.errors[0], kHistoryNoLongerFits);
    EXPECT_EQ(first().opacity_map.width(), 10);
}

TEST_F(HistoryPanelTest, RemoveClearAndSelect) {
    // Ten entries fill the depth of 10. Removing row 0 leaves nine, both in the list and in the
    // document.
    for (int i = 0; i < 10; ++i) record(kHistoryProperties, "step");
    panel()->list->setCurrentRow(0);
    panel()->remove_button->click();
    EXPECT_EQ(panel()->list->count(), 9);
    EXPECT_EQ(doc().history.size(), 9u);

    // The three texts feed three separate clicks: "abc" fails to parse, "0" is below the minimum,
    // and "5" leads to the erase question, which the queued No declines.
    answers.texts = {std::string("abc"), std::string("0"), std::string("5")};
    answers.yes_queue = {false};
    panel()->select_button->click();
    EXPECT_EQ(answers.text_prompts.back(),
              "Maximum steps in history|Please insert maximum number of steps in history:|11");
    panel()->select_button->click();
    ASSERT_EQ(answers.errors.size(), 2u);
    EXPECT_EQ(answers.errors[0], "'abc' is not a valid integer value");
    EXPECT_EQ(answers.errors[1], kHistoryDepthTooSmall);
    panel()->select_button->click();  // 9 entries, maximum 5: 5 of them go; answered No
    EXPECT_TRUE(asked("First 5 history entries shall be erased. Continue?"));
    // The declined answer leaves both the depth and the nine entries unchanged.
    EXPECT_EQ(doc().history_depth, 10);
    EXPECT_EQ(doc().history.size(), 9u);

    // The Yes queue is empty now, so the default answers.yes (true) accepts. Nine entries at
    // maximum 5 lose 5 and leave 4.
    answers.texts = {std::string("5")};
    panel()->select_button->click();
    EXPECT_EQ(doc().history_depth, 5);
    EXPECT_EQ(panel()->list->count(), 4);
    EXPECT_EQ(panel()->steps_label->text(), "Store 5 steps.");

    // The first clear is answered No and keeps the 4 entries. The second click takes the default
    // Yes and empties the history.
    answers.yes_queue = {false};
    answers.defaults_yes.clear();
    panel()->clear_button->click();
    EXPECT_TRUE(asked("Are you sure you want to delete the entire surface history?"));
    EXPECT_EQ(answers.defaults_yes, std::vector<bool>{false});  // deleting everything is not the default
    EXPECT_EQ(doc().history.size(), 4u);
    panel()->clear_button->click();
    EXPECT_TRUE(doc().history.empty());
    EXPECT_EQ(panel()->list->count(), 0);
}

TEST_F(HistoryPanelTest, PreviewShowsTheEntrysMapsByKind) {
    // An opacity-only entry has no RGB map, so only the opacity preview opens. It shows a 40×30
    // image titled with the layer's id.
    record(kHistoryOpacity, "Paste");
    panel()->list->setCurrentRow(0);
    panel()->preview_bitmap->click();  // a kind-2 entry keeps no RGB map
    EXPECT_FALSE(form->preview_window()->isVisible());
    panel()->preview_opacity->click();
    EXPECT_TRUE(form->preview_window()->isVisible());
    EXPECT_EQ(form->preview_window()->windowTitle(),
              QString("Preview Previous Instance - [%1]").arg(first().id));
    EXPECT_EQ(form->preview_window()->image().size(), QSize(40, 30));
    EXPECT_EQ(form->preview_window()->image().pixelColor(0, 0), QColor(255, 255, 255));
}

TEST_F(HistoryPanelTest, FaderOpensOnlyOnABothMapsEntryOfAnExistingLayer) {
    // A properties-only entry gives the fader nothing to work with: the fader shows information,
    // stays hidden and keeps layer_index -1.
    QAction* fade = form->menu_actions().fader;
    ASSERT_NE(fade, nullptr);
    record(kHistoryProperties, "Proprieties update");
    fade->trigger();
    ASSERT_EQ(answers.informations.size(), 1u);
    EXPECT_EQ(answers.informations[0], kNoFaderData);
    EXPECT_FALSE(fader()->isVisible());
    EXPECT_EQ(fader()->layer_index(), -1);

    // The entry holds the layer at 40×30, and the layer now grows to 50×20. On opening, the canvas
    // takes the larger side of each: max(40, 50) = 50 and max(30, 20) = 30.
    record(kHistoryBoth, "Blur");
    first().bitmap.resize(50, 20, Rgb{0, 0, 0});
    first().opacity_map.resize(50, 20, 255);
    first().width = 50;
    first().height = 20;
    fade->trigger();
    ASSERT_TRUE(fader()->isVisible());
    EXPECT_EQ(fader()->layer_index(), 0);
    EXPECT_EQ(fader()->entry_index(), 1);
    EXPECT_EQ(fader()->canvas_width->text(), "50");
    EXPECT_EQ(fader()->canvas_height->text(), "30");
    EXPECT_EQ(fader()->result().bitmap.width(), 50);  // previewed on opening

    // "Get" takes the chosen layer's size; the right button the larger of both.
    fader()->old_choice->setChecked(true);
    fader()->get_button->click();
    EXPECT_EQ(fader()->canvas_width->text(), "40");
    EXPECT_EQ(fader()->canvas_height->text(), "30");
    fader()->new_choice->setChecked(true);
    fader()->get_button->click();
    EXPECT_EQ(fader()->canvas_height->text(), "20");
    QTest::mouseClick(fader()->get_button, Qt::RightButton);
    EXPECT_EQ(fader()->canvas_width->text(), "50");
    EXPECT_EQ(fader()->canvas_height->text(), "30");

    // A drag in the preview moves the chosen offset.
    fader()->drag_by(3, -2);
    EXPECT_EQ(fader()->new_offset(), QPoint(3, -2));
    EXPECT_EQ(fader()->offset_x->text(), "3");

    // A field that is not a number: the conversion error, the result stays.
    fader()->opacity->setText("x");
    EXPECT_FALSE(fader()->preview());
    EXPECT_EQ(answers.errors.back(), "'x' is not a valid floating point value");
    fader()->opacity->setText("1.0");

    // Apply hides the fader and clears its layer. The layer takes the 50×30 canvas, and a third
    // entry, "Fader", is recorded and listed.
    fader()->apply_button->click();
    EXPECT_FALSE(fader()->isVisible());
    EXPECT_EQ(fader()->layer_index(), -1);
    EXPECT_EQ(first().width, 50);
    EXPECT_EQ(first().height, 30);
    EXPECT_EQ(first().bitmap.height(), 30);
    ASSERT_EQ(doc().history.size(), 3u);
    EXPECT_EQ(doc().history[2].description, "Fader");
    EXPECT_EQ(panel()->list->count(), 3);
}

TEST_F(HistoryPanelTest, FaderRechecksItsLayer) {
    // The fader is opened from the panel on the selected entry. Changing the layer's id afterwards
    // makes both preview and apply refuse with one warning each, leaving the bitmap and history
    // untouched.
    record(kHistoryBoth, "Blur");
    panel()->list->setCurrentRow(0);
    panel()->fader_button->click();
    ASSERT_TRUE(fader()->isVisible());
    first().id += 1;  // another layer now
    const RgbMap before = first().bitmap;
    EXPECT_FALSE(fader()->preview());
    EXPECT_FALSE(fader()->apply());
    EXPECT_EQ(answers.warnings.size(), 2u);
    EXPECT_EQ(answers.warnings[0], FaderDialog::kLayerChanged);
    EXPECT_EQ(first().bitmap, before);
    EXPECT_EQ(doc().history.size(), 1u);
    // Cancel clears the entry, and a hidden fader's preview returns false.
    fader()->cancel_button->click();
    EXPECT_EQ(fader()->entry_index(), -1);
    EXPECT_FALSE(fader()->preview());  // hidden: nothing
}

} // namespace
