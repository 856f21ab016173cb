// Wiring of the clipboard items: pictures through the application's clipboard into documents.
#include "velarium/ui/clipboard_commands.h"

#include "velarium/canvas/history.h"
#include "velarium/ui/export_dialog.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "tests/ui/form_fixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vlr;

// Each test starts from an opened form and an emptied clipboard, so a picture left by an earlier
// test cannot feed a paste. The early return skips opening the form when the base setup already
// failed fatally.
class ClipboardTest : public test::FormTest {
protected:

    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
        QGuiApplication::clipboard()->clear();
    }

    const MainActions& menu() { return form->menu_actions(); }

    // A 40 x 30 surface whose layer has distinct colours and opacities 0, 128 and 255.
    void open_sample() {
        ASSERT_NE(form->CreateMDIChild("x", 40, 30), nullptr);
        layer& l = doc().layers[0];
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                l.bitmap(x, y) = Rgb{uint8_t(x * 6), uint8_t(y * 8), uint8_t(x + y)};
                // (x + y) % 3 cycles through 0, 128 and 255, so pixels (0,0), (1,0) and (2,0) get
                // opacities 0, 128 and 255, which the copy test reads back as alpha. Colour
                // channels stay below 256: at most 39 * 6 = 234, 29 * 8 = 232 and 68.
                l.opacity_map(x, y) = uint8_t((x + y) % 3 == 0 ? 0 : (x + y) % 3 == 1 ? 128 : 255);
            }
    }
};

TEST_F(ClipboardTest, CopyRgbAlphaThenPasteNewLayerKeepsTheColoursUnderAnyOpacity) {
    open_sample();
    // Copied before pasting, so the comparison below is against the layer as it was.
    const layer original = doc().layers[0];
    menu().copy_rgb_alpha->trigger();
    const QImage offered = QGuiApplication::clipboard()->image();
    ASSERT_EQ(offered.size(), QSize(40, 30));
    EXPECT_EQ(qAlpha(offered.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(offered.pixel(1, 0)), 128);
    EXPECT_EQ(qAlpha(offered.pixel(2, 0)), 255);

    // The pasted layer keeps the colours even where the copied alpha was 0, and its opacity map is
    // fully opaque rather than taken from the alpha.
    menu().paste_new_layer->trigger();
    ASSERT_EQ(doc().layers.size(), 2u);
    const layer& pasted = doc().layers[1];
    EXPECT_EQ(pasted.name, "Layer 2");
    EXPECT_EQ(pasted.bitmap, original.bitmap);
    EXPECT_EQ(pasted.opacity_map, OpacityMap(40, 30, 255));
    EXPECT_EQ(pasted.x, 0);
    // Pasting a new layer adds no history step, yet the window still counts as modified.
    EXPECT_TRUE(doc().history.empty());  // no history entry
    // The new row is selected into the panel.
    LayerControl* lc = form->layer_control();
    EXPECT_EQ(lc->layer_list->count(), 2);
    EXPECT_EQ(lc->layer_list->currentRow(), 1);
    EXPECT_EQ(lc->layer_spin->value(), 2);
    EXPECT_EQ(lc->name->text(), "Layer 2");
    EXPECT_EQ(form->state().selected_layer, 1);
    EXPECT_TRUE(form->active_child()->modified());

    // The plain copy and the surface copy.
    menu().copy_rgb->trigger();
    EXPECT_FALSE(QGuiApplication::clipboard()->image().hasAlphaChannel());
    menu().copy_surface->trigger();
    const QImage surface = QGuiApplication::clipboard()->image();
    ASSERT_EQ(surface.size(), QSize(40, 30));
    // The surface copy is checked against the document's clean buffer at (5,7), not against the
    // layer.
    const Rgb c = doc().clean(5, 7);
    EXPECT_EQ(surface.pixel(5, 7), qRgb(c.r, c.g, c.b));
}

TEST_F(ClipboardTest, PasteIntoLayerAndAsOpacityRecordHistory) {
    open_sample();
    const OpacityMap opacity = doc().layers[0].opacity_map;
    menu().copy_opacity->trigger();
    // Copying opacity and pasting it back gives the same map, recorded as a kind 2 history step.
    menu().paste_as_opacity->trigger();  // "Substitutive": (g + g + g) div 3 = g
    EXPECT_EQ(doc().layers[0].opacity_map, opacity);
    ASSERT_EQ(doc().history.size(), 1u);
    EXPECT_EQ(doc().history[0].kind, 2);
    EXPECT_EQ(doc().history[0].description, "Paste");
    EXPECT_EQ(doc().history_lines.size(), 1u);

    // A 20 x 10 picture pasted into the layer resizes it to 20 x 10. The kind 1 step keeps the old
    // width 40, and the opacity at (1,0) keeps its old value 128.
    QImage small(20, 10, QImage::Format_RGB32);
    small.fill(qRgb(1, 2, 3));
    QGuiApplication::clipboard()->setImage(small);
    menu().paste_into_layer->trigger();
    const layer& l = doc().layers[0];
    EXPECT_EQ(l.width, 20);
    EXPECT_EQ(l.height, 10);
    EXPECT_EQ(l.bitmap, RgbMap(20, 10, Rgb{1, 2, 3}));
    EXPECT_EQ(l.opacity_map(1, 0), opacity(1, 0));
    ASSERT_EQ(doc().history.size(), 2u);
    EXPECT_EQ(doc().history[1].kind, 1);
    EXPECT_EQ(doc().history[1].width, 40);
    EXPECT_EQ(form->layer_control()->width->text(), "20");
    EXPECT_TRUE(answers.errors.empty());
}

TEST_F(ClipboardTest, WhatThePastesNeed) {
    // No document: nothing happens.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(picture);
    const MainActions& m = menu();
    // No window is open, so every item does nothing and reports no error.
    for (QAction* a : {m.paste_new_layer, m.paste_into_layer, m.paste_as_opacity, m.copy_rgb, m.cut_rgb, m.copy_surface,
                       m.export_surface})
        a->trigger();
    EXPECT_TRUE(answers.errors.empty());

    // A window without layers gets "Layer 1" from the new-layer paste only.
    ASSERT_NE(form->CreateMDIChild(dir.filePath("none.xyz").toStdString(), -1, -1), nullptr);
    ASSERT_TRUE(doc().empty());
    menu().paste_as_opacity->trigger();
    menu().paste_into_layer->trigger();
    EXPECT_TRUE(doc().empty());
    menu().paste_new_layer->trigger();
    ASSERT_EQ(doc().layers.size(), 1u);
    EXPECT_EQ(doc().layers[0].name, "Layer 1");

    // Text on the clipboard is no picture; a picture on offer that cannot be read shows a message.
    QGuiApplication::clipboard()->setText("hello");
    menu().paste_new_layer->trigger();
    EXPECT_EQ(doc().layers.size(), 1u);
    EXPECT_TRUE(answers.errors.empty());
    // The clipboard takes ownership of this data. It claims to be an image but holds no picture,
    // so each of the two pastes reports one error and leaves the document unchanged.
    auto* broken = new QMimeData;
    broken->setData("application/x-qt-image", "not a picture");
    QGuiApplication::clipboard()->setMimeData(broken);
    menu().paste_new_layer->trigger();
    menu().paste_into_layer->trigger();
    EXPECT_EQ(doc().layers.size(), 1u);
    EXPECT_EQ(doc().layers[0].width, 4);
    EXPECT_TRUE(doc().history.empty());
    EXPECT_EQ(answers.errors.size(), 2u);
}

TEST_F(ClipboardTest, CutCopiesThenRemovesTheLayer) {
    open_sample();
    const RgbMap colours = doc().layers[0].bitmap;
    // The cut copies the layer to the clipboard, then removes it through a kind 1 "Remove" history
    // step.
    menu().cut_rgb->trigger();
    EXPECT_TRUE(doc().empty());
    ASSERT_FALSE(doc().history.empty());
    EXPECT_EQ(doc().history.back().description, "Remove");
    EXPECT_EQ(doc().history.back().kind, 1);
    // "Undo" offers to restore the cut layer.
    answers.yes_queue.push_back(true);
    menu().undo->trigger();
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0], kRestoreLayerQuestion);
    ASSERT_EQ(doc().layers.size(), 1u);
    EXPECT_EQ(doc().layers[0].bitmap, colours);
    // The clipboard still holds the cut picture, so pasting gives a second layer with the same
    // colours.
    menu().paste_new_layer->trigger();
    ASSERT_EQ(doc().layers.size(), 2u);
    EXPECT_EQ(doc().layers[1].bitmap, colours);
}

} // namespace
