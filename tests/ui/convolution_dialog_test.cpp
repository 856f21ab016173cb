// Wiring of the "Convolution" dialog: the Effects menu opens it, "Apply" changes the selected layer
// through a history step that "Undo" reverses, "Apply on selected area" acts inside the selection.
#include "velarium/ui/convolution_dialog.h"

#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "tests/ui/form_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

using namespace vlr;

class ConvolutionDialogTest : public test::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
        ASSERT_NE(form->CreateMDIChild("x", 24, 18), nullptr);
        // A layer with detail to blur: a checkerboard of black and white.
        layer& l = doc().layers[0];
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x) l.bitmap(x, y) = (x + y) % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    }
    ConvolutionDialog* dialog() { return form->convolution_dialog(); }
};

TEST_F(ConvolutionDialogTest, MenuOpensItAndApplyIsUndoable) {
    QAction* item = form->menu_actions().convolution;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "Convolution");
    item->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(dialog()->isVisible());
    // The window's starting values.
    EXPECT_TRUE(dialog()->use_blending->isChecked());
    EXPECT_EQ(dialog()->grid5->columnCount(), 11);
    EXPECT_EQ(dialog()->grid4->item(1, 1)->text(), "1");
    EXPECT_EQ(dialog()->grid1->columnCount(), 7);

    const RgbMap before = doc().layers[0].bitmap;
    dialog()->use_blending->setChecked(false);
    dialog()->box_h->setValue(1);
    dialog()->box_v->setValue(1);
    dialog()->box_apply->click();
    EXPECT_NE(doc().layers[0].bitmap, before);
    EXPECT_NE(doc().layers[0].bitmap(5, 5).r, 0);
    EXPECT_NE(doc().layers[0].bitmap(5, 5).r, 255);
    form->menu_actions().undo->trigger();
    EXPECT_EQ(doc().layers[0].bitmap, before);
}

TEST_F(ConvolutionDialogTest, SelectedAreaAndEveryGroupApplies) {
    Document& d = doc();
    d.selection.fill(0);
    for (int y = 2; y < 6; ++y)
        for (int x = 3; x < 9; ++x) d.selection(x, y) = 255;
    dialog()->selected_area->setChecked(true);
    dialog()->use_blending->setChecked(false);
    const RgbMap before = d.layers[0].bitmap;
    dialog()->presets3->setCurrentText("Blur (soft)");
    emit dialog()->presets3->activated(dialog()->presets3->currentIndex());
    EXPECT_EQ(dialog()->divisor3->text(), "32");
    dialog()->conv3x3_apply->click();
    const RgbMap after = d.layers[0].bitmap;
    EXPECT_EQ(after(0, 0), before(0, 0));    // outside the selection
    EXPECT_NE(after(5, 3), before(5, 3));    // inside
    dialog()->min->setChecked(true);
    // Each group's "Apply" reaches its filter (an unchanged layer would mean a dead button).
    for (QPushButton* apply : {dialog()->inline_apply, dialog()->nonlinear_apply, dialog()->mxn_apply,
                               dialog()->minmax_apply, dialog()->icp_apply}) {
        const RgbMap start = d.layers[0].bitmap;
        const OpacityMap start_opacity = d.layers[0].opacity_map;
        apply->click();
        EXPECT_TRUE(d.layers[0].bitmap != start || d.layers[0].opacity_map != start_opacity)
            << static_cast<QWidget*>(apply->parent())->windowTitle().toStdString();
        EXPECT_EQ(d.layers[0].bitmap(20, 15), start(20, 15));
    }
}

} // namespace
