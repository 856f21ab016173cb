// Wiring of "Shapes and Patterns": the right button on "Shapes" shows it; the "Shapes" tool draws the
// active model over the dragged rectangle into the selection (the parametric drawing appends a curve);
// the list buttons keep lists and lines in step; ".ifs" files are saved and opened; an IFS texture
// goes to the associated effect.
#include "velarium/ui/shapes_dialog.h"

#include "velarium/canvas/canvas_controller.h"
#include "velarium/canvas/spline.h"
#include "velarium/ui/associated_effect_window.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/tool_panel.h"
#include "tests/ui/form_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace vlr;

class ShapesDialogTest : public test::FormTest {
protected:
    TMDIChild* child = nullptr;
    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
        child = form->CreateMDIChild("x", 80, 60);
        ASSERT_NE(child, nullptr);
        QCoreApplication::processEvents();
    }
    ShapesDialog* dialog() { return form->shapes_dialog(); }
    Document& doc() { return child->document(); }
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p) {
        QMouseEvent e(type, QPointF(p), QPointF(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(child->canvas(), &e);
    }
    // A "Shapes" drag from a to b.
    void drag(QPoint a, QPoint b) {
        if (doc().active_tool != kToolShapes) form->tool_panel()->tool_button(kToolShapes)->click();
        ASSERT_EQ(doc().active_tool, kToolShapes);
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, a);
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, b);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, b);
        QCoreApplication::processEvents();
    }
    int selected(int x1, int y1, int x2, int y2, bool inside = true) {
        int n = 0;
        for (int y = 0; y < doc().selection.height(); ++y)
            for (int x = 0; x < doc().selection.width(); ++x) {
                const bool in = x >= x1 && x <= x2 && y >= y1 && y <= y2;
                if (in == inside && doc().selection(x, y) != 0) ++n;
            }
        return n;
    }
};

TEST_F(ShapesDialogTest, RightButtonOpensWithItsDefaults) {
    EXPECT_FALSE(dialog()->isVisible());
    QTest::mouseClick(form->tool_panel()->tool_button(kToolShapes), Qt::RightButton);
    ASSERT_TRUE(dialog()->isVisible());
    EXPECT_EQ(dialog()->windowTitle(), "Shapes and Patterns");
    EXPECT_EQ(dialog()->active_model->currentText(), "Parametric");
    EXPECT_EQ(dialog()->p_x->text(), "cos(t)^3");
    EXPECT_TRUE(dialog()->p_painters[1]->isChecked());
    EXPECT_TRUE(dialog()->i_painters[1]->isChecked());
    EXPECT_TRUE(dialog()->f_logarithmic->isChecked());
    // The operator lists show a text but have no item chosen.
    EXPECT_EQ(dialog()->i_operator->currentIndex(), -1);
    EXPECT_EQ(dialog()->i_operator->placeholderText(), "XOR");
    // Double-clicking a group makes its model the active one.
    QTest::mouseDClick(dialog()->groups[2], Qt::LeftButton);
    EXPECT_EQ(dialog()->active_model->currentText(), "IFS");
    // The right button on "Antialias" asks the edge roughness.
    answers.texts.push_back("0.0001");
    QTest::mouseClick(dialog()->p_painters[1], Qt::RightButton);
    ASSERT_EQ(answers.text_prompts.size(), 1u);
    EXPECT_EQ(answers.text_prompts[0], "Asprimea muchiei|Coeficientul de asprime a muchiei: |0.8");
    EXPECT_EQ(dialog()->roughness(), 0.001L);
}

TEST_F(ShapesDialogTest, ParametricDragDrawsAndAppendsACurve) {
    dialog()->p_width->setText("40");
    dialog()->p_add->click();
    ASSERT_EQ(dialog()->p_list->count(), 1);
    EXPECT_EQ(dialog()->p_list->item(0)->text(), "x=cos(t)^3;y=sin(t);a=1");
    const size_t curves = doc().splines.size();
    drag(QPoint(10, 8), QPoint(50, 40));
    EXPECT_GT(selected(10, 8, 50, 40), 30);
    EXPECT_EQ(selected(10, 8, 50, 40, false), 0);
    ASSERT_EQ(doc().splines.size(), curves + 1);
    EXPECT_EQ(doc().splines.back().name, "Parametric#1");
    EXPECT_TRUE(doc().splines.back().points.empty());
    // "SplineKP": the drawing gives the curve key points (as "SplinePen" moves: at least "Distance:"
    // apart) and leaves the selection.
    form->spline_tools()->pen_distance = 5;
    const OpacityMap before = doc().selection;
    dialog()->p_painters[4]->click();
    drag(QPoint(10, 8), QPoint(50, 40));
    EXPECT_EQ(doc().selection, before);
    EXPECT_GT(doc().splines.back().points.size(), 3u);
}

TEST_F(ShapesDialogTest, ImplicitDragAndListButtons) {
    dialog()->active_model->setCurrentIndex(1);
    dialog()->i_add->click();
    // "Add set" 0 .. 1, n = 5: five more systems and lines.
    dialog()->i_n->setText("5");
    dialog()->i_add_set->click();
    ASSERT_EQ(dialog()->i_list->count(), 6);
    EXPECT_EQ(dialog()->implicit_systems().size(), 6u);
    EXPECT_EQ(dialog()->i_list->item(2)->text(), "f=abs(x)^2+abs(y)^2;0<f<1;a=0.25");
    dialog()->i_list->setCurrentRow(1);
    dialog()->i_remove->click();
    dialog()->i_clear_list->click();
    EXPECT_EQ(dialog()->i_list->count(), 0);
    dialog()->i_add->click();
    drag(QPoint(20, 10), QPoint(60, 50));
    // The disc fills the middle of the rectangle (255 inside with "Antialias 4").
    EXPECT_EQ(doc().selection(40, 30), 255);
    EXPECT_EQ(doc().selection(20, 10), 0);
    EXPECT_EQ(selected(20, 10, 60, 50, false), 0);
    // A formula that does not compile is reported and appends nothing.
    dialog()->i_f->setText("x+");
    dialog()->i_add->click();
    EXPECT_EQ(dialog()->i_list->count(), 1);
}

TEST_F(ShapesDialogTest, IfsFilesAndTexture) {
    dialog()->f_add->click();
    dialog()->f_x->setText("x/2+0.5");
    dialog()->f_add->click();
    dialog()->f_y->setText("y/2+0.5");
    dialog()->f_add->click();
    ASSERT_EQ(dialog()->f_list->count(), 3);
    EXPECT_EQ(dialog()->f_list->item(1)->text(), "F2:{1.00;0.00;0.00;0.00;0.00;0.00}");
    // Save gives the name the extension ".ifs"; Open restores the list.
    answers.save_name = path("sierpinski.txt");
    dialog()->f_save->click();
    ASSERT_TRUE(std::filesystem::exists(path("sierpinski.ifs")));
    dialog()->f_clear_list->click();
    EXPECT_EQ(dialog()->f_list->count(), 0);
    answers.open_name = path("sierpinski.ifs");
    dialog()->f_open->click();
    ASSERT_EQ(dialog()->f_list->count(), 3);
    EXPECT_EQ(dialog()->ifs_systems()[2].y_text, "y/2+0.5");
    // A damaged file is reported and leaves the list as it was.
    {
        std::ofstream(path("bad.ifs"), std::ios::binary) << "1\r\nF1\r\nx\r\ny\r\n1 0 0 0 0 0 0 0 99\r\n";
    }
    answers.open_name = path("bad.ifs");
    dialog()->f_open->click();
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_NE(answers.errors[0].find("variation of system 1"), std::string::npos) << answers.errors[0];
    EXPECT_EQ(dialog()->f_list->count(), 3);
    EXPECT_EQ(dialog()->ifs_systems().size(), 3u);
    // A drawing with the texture hands it to the associated effect, under the rectangle.
    dialog()->active_model->setCurrentIndex(2);
    dialog()->f_texture->setChecked(true);
    dialog()->f_t1->setText("20000");
    dialog()->f_x0->setText("-0.1");
    dialog()->f_y0->setText("-0.1");
    drag(QPoint(12, 6), QPoint(70, 50));
    EXPECT_GT(selected(12, 6, 70, 50), 50);
    AssociatedEffectWindow* effect = form->associated_effect_window();
    EXPECT_EQ(effect->settings().texture.width(), 58);
    EXPECT_EQ(effect->settings().texture.height(), 44);
    EXPECT_EQ(effect->settings().offset_x, -12);
    EXPECT_EQ(effect->settings().offset_y, -6);
    EXPECT_EQ(effect->width_label->text(), "Latime: 58");
    EXPECT_EQ(effect->settings().reference, TextureReference::Surface);
}

} // namespace
