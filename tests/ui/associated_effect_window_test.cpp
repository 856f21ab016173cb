// Wiring of the "Associated effect" window and of "Effect", "Go", "Apply Effect" (Ctrl+G) and "Auto": the
// window's settings become the main window's associated effect, the commands apply it through the
// selection with their history step, and "Shape brush" writes the brush.
#include "velarium/ui/associated_effect_window.h"

#include "imaging/picture.h"
#include "velarium/canvas/brush_tool.h"
#include "velarium/canvas/canvas_controller.h"
#include "velarium/commands/associated_effect.h"
#include "velarium/ui/brush_settings_window.h"
#include "velarium/ui/history_panel.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/preview_window.h"
#include "velarium/ui/tool_panel.h"
#include "tests/ui/form_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

using namespace vlr;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kEffectColour{95, 112, 255};  // the window's starting constant colour

class AssociatedEffectWindowTest : public test::FormTest {
protected:
    TMDIChild* child = nullptr;

    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
        child = form->CreateMDIChild("x", 40, 30);  // one white, opaque layer
        ASSERT_NE(child, nullptr);
        QCoreApplication::processEvents();
    }

    Document& doc() { return child->document(); }
    AssociatedEffectWindow* window() { return form->associated_effect_window(); }
    const AssociatedSettings& slot() { return form->associated_effect().settings(); }
    ToolPanel* panel() { return form->tool_panel(); }
    void mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint p,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, QPointF(p), child->canvas()->mapToGlobal(QPointF(p)), button, buttons, mods);
        QApplication::sendEvent(child->canvas(), &e);
    }
    void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, from, mods);
        mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, to, mods);
        mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to, mods);
    }
    // A picture file of w x h: the left half white, the right half black.
    std::string picture(const char* name, int w, int h) {
        RgbMap m(w, h, kWhite);
        for (int y = 0; y < h; ++y)
            for (int x = w / 2; x < w; ++x) m(x, y) = Rgb{0, 0, 0};
        save_picture(path(name), m, nullptr);
        return path(name);
    }
    Rgb layer_pixel(int x, int y) { return std::as_const(doc().layers[0].bitmap)(x, y); }
};

TEST_F(AssociatedEffectWindowTest, AlphaRulesBlendListAndModelFollowEachOther) {
    panel()->effect_button->click();
    ASSERT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->windowTitle(), "Associated effect");
    EXPECT_EQ(window()->constant_source->text(), "   Constant color");
    EXPECT_EQ(window()->colour_text->text(), "(95,112,255)");
    EXPECT_EQ(window()->blend_list->count(), 56);
    EXPECT_EQ(window()->alpha_list->currentText(), "Foreground");
    EXPECT_TRUE(window()->mixer_button->isEnabled());  // "GetMixerColor": see the mixer's tests
    // The items whose effects exist, in the list's fixed order, with the separator among them.
    QStringList items;
    for (int i = 0; i < window()->other_list->count(); ++i) items << window()->other_list->item(i)->text();
    EXPECT_EQ(items.mid(0, 8), (QStringList{"Blur MxN", "Blur 3x3", "Non-Linear Blur", "SuperFast Blur", "In-Line Blur",
                                            "Fast MIN", "Fast MAX", "---------------"}));
    EXPECT_EQ(items.value(8), "Functional Gradient");

    // "Background" chooses "Invisible"; another rule goes back to "Normal".
    window()->alpha_list->setCurrentIndex(int(AlphaRule::Background));
    EXPECT_EQ(window()->blend_list->currentText(), "Invisible");
    EXPECT_EQ(slot().alpha, AlphaRule::Background);
    EXPECT_EQ(slot().mode, BlendMode::Invisible);
    EXPECT_FALSE(window()->imprint_button->isVisible());
    window()->alpha_list->setCurrentIndex(int(AlphaRule::Imprint));
    EXPECT_EQ(window()->blend_list->currentText(), "Normal");
    EXPECT_EQ(slot().mode, BlendMode::Normal);
    EXPECT_TRUE(window()->imprint_button->isVisible());
    answers.texts = {std::string("200.5")};
    window()->imprint_button->click();
    EXPECT_EQ(answers.text_prompts.back(), "Opacity imprint value|Insert opacity imprint value:|128");
    EXPECT_EQ(slot().imprint_value, 200);  // rounded, halves to even

    // The HSL model relabels the equations and the channel opacities.
    window()->hsl_model->click();
    EXPECT_EQ(slot().model, ColourModel::Hsl);
    EXPECT_EQ(window()->equation_labels[0]->text(), "H:");
    EXPECT_EQ(window()->channel_labels[2]->text(), "oL:");
    window()->rgb_model->click();
    EXPECT_EQ(window()->equation_labels[1]->text(), "G:");

    // Shift + left drag over "oG:" sets it to mouse x / 100, held to 0..1; other text is ignored.
    QMouseEvent drag(QEvent::MouseMove, QPointF(40, 5), QPointF(40, 5), Qt::NoButton, Qt::LeftButton,
                     Qt::ShiftModifier);
    QApplication::sendEvent(window()->channel_opacity[1], &drag);
    EXPECT_EQ(window()->channel_opacity[1]->text(), "0.400");
    EXPECT_EQ(slot().opacity_g, 0.4L);
    window()->global_opacity->setText("0,5x");
    EXPECT_EQ(slot().global_opacity, 1.0L);
    window()->global_opacity->setText("0.5");
    EXPECT_EQ(slot().global_opacity, 0.5L);
    window()->expand_layer->click();
    EXPECT_FALSE(slot().restrict_to_layer);
}

TEST_F(AssociatedEffectWindowTest, ApplyEffectThroughTheSelectionIsUndone) {
    for (int y = 5; y <= 10; ++y)
        for (int x = 5; x <= 20; ++x) doc().selection(x, y) = 255;
    QApplication::setActiveWindow(form.get());
    QTest::keyClick(child->canvas(), Qt::Key_G, Qt::ControlModifier);
    EXPECT_EQ(layer_pixel(5, 5), kEffectColour);
    EXPECT_EQ(layer_pixel(20, 10), kEffectColour);
    EXPECT_EQ(layer_pixel(4, 5), kWhite);
    EXPECT_EQ(doc().selection(10, 7), 255);  // without "Auto" the selection stays
    EXPECT_TRUE(child->modified());
    ASSERT_FALSE(doc().history.empty());
    EXPECT_EQ(doc().history.back().description, "Constant Color");
    // The clean composite shows it.
    EXPECT_EQ(std::as_const(doc().clean)(10, 7), kEffectColour);

    form->menu_actions().undo->trigger();
    EXPECT_EQ(layer_pixel(5, 5), kWhite);
    EXPECT_EQ(std::as_const(doc().clean)(10, 7), kWhite);

    // "Go" does the same with the colour chosen in the window.
    answers.colour = Rgb{10, 20, 30};
    window()->colour_swatch->click();
    EXPECT_EQ(window()->colour_text->text(), "(10,20,30)");
    panel()->go_button->click();
    EXPECT_EQ(layer_pixel(12, 8), (Rgb{10, 20, 30}));
}

TEST_F(AssociatedEffectWindowTest, AutoAppliesAfterASelectionStrokeAndClearsIt) {
    panel()->auto_button->click();
    ASSERT_TRUE(panel()->auto_button->isChecked());
    panel()->tool_button(kToolRectangle)->click();
    drag(QPoint(5, 5), QPoint(20, 15));
    EXPECT_EQ(layer_pixel(12, 10), kEffectColour);
    EXPECT_EQ(layer_pixel(25, 10), kWhite);
    EXPECT_EQ(doc().selection, OpacityMap(40, 30, 0));
    EXPECT_EQ(doc().shown(12, 10), kEffectColour);  // no tint left over the applied area

    // An Alt drag sets the texture offset (minus the drag) and applies nothing.
    panel()->tool_button(kToolRectangle)->click();  // no tool
    ASSERT_EQ(doc().active_tool, kToolNone);
    doc().selection(30, 20) = 255;
    drag(QPoint(30, 20), QPoint(33, 25), Qt::AltModifier);
    EXPECT_EQ(window()->offset_x->text(), "-3");
    EXPECT_EQ(window()->offset_y->text(), "-5");
    EXPECT_EQ(slot().offset_x, -3);
    EXPECT_EQ(slot().offset_y, -5);
    EXPECT_EQ(layer_pixel(30, 20), kWhite);
    EXPECT_EQ(doc().selection(30, 20), 255);
}

TEST_F(AssociatedEffectWindowTest, TexturesLoadFromTheLayerSurfaceAndFiles) {
    layer& l = doc().layers[0];
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) l.bitmap(x, y) = Rgb{uint8_t(x * 6), uint8_t(y * 8), 7};
    form->refresh();
    window()->point_reference->click();
    window()->load_layer_button->click();
    EXPECT_TRUE(window()->layer_reference->isChecked());
    EXPECT_EQ(window()->width_label->text(), "Width: 40");
    EXPECT_EQ(window()->height_label->text(), "Height: 30");
    EXPECT_EQ(slot().reference, TextureReference::Layer);
    EXPECT_TRUE(slot().texture == l.bitmap);

    // Applied as a texture with "Layer" reference and offset 2: layer pixel (x, y) takes the texture at
    // (x + 2, y).
    window()->texture_source->click();
    window()->offset_x->setText("2");
    EXPECT_EQ(form->state().texture_offset_x, 2);
    const RgbMap before = l.bitmap;
    doc().selection(10, 10) = 255;
    panel()->go_button->click();
    EXPECT_EQ(layer_pixel(10, 10), std::as_const(before)(12, 10));

    // Double-click: the preview window shows the texture.
    QTest::mouseDClick(window()->texture_view, Qt::LeftButton, {}, QPoint(20, 20));
    ASSERT_TRUE(form->preview_window()->isVisible());
    EXPECT_EQ(form->preview_window()->base_caption(), "Preview image - [Texture]");
    EXPECT_EQ(form->preview_window()->image().size(), QSize(40, 30));

    window()->load_surface_button->click();
    EXPECT_TRUE(window()->surface_reference->isChecked());
    EXPECT_TRUE(slot().texture == doc().clean);
    window()->auto_layer->click();
    EXPECT_TRUE(slot().auto_layer);
    window()->neglect_button->click();
    EXPECT_EQ(slot().edge, EdgeMode::Neglijate);
    EXPECT_FALSE(window()->mirror_button->isChecked());

    answers.open_name = picture("t.bmp", 6, 5);
    window()->load_button->click();
    EXPECT_EQ(window()->width_label->text(), "Width: 6");
    EXPECT_EQ(slot().texture.height(), 5);
}

TEST_F(AssociatedEffectWindowTest, EquationThatDoesNotCompileKeepsThePreviousEffect) {
    form->show_associated_effect();
    window()->blend_list->setCurrentText("User-Defined");
    ASSERT_EQ(slot().mode, BlendMode::UserDefined);
    window()->equations[0]->setText("a*0.5");
    EXPECT_EQ(slot().equation_r, "a*0.5");
    window()->equations[0]->setText("a*");
    EXPECT_EQ(slot().equation_r, "a*0.5");
    EXPECT_TRUE(window()->install_error().startsWith("R: ")) << window()->install_error().toStdString();
    EXPECT_TRUE(answers.errors.empty());  // said when the window goes, not at every keystroke
    window()->close_button->click();
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_EQ(answers.errors[0], window()->install_error().toStdString());
    window()->equations[0]->setText("a*0.25");
    EXPECT_TRUE(window()->install_error().isEmpty());
    EXPECT_EQ(slot().equation_r, "a*0.25");
}

TEST_F(AssociatedEffectWindowTest, ShapeBrushKeysTheTextureIntoTheBrushMask) {
    BrushSettings& brush = form->brush_tools().brush;
    const OpacityMap mask = brush.mask();
    window()->shape_brush_button->click();
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_EQ(answers.errors[0], "No texture loaded.");
    answers.open_name = picture("small.bmp", 3, 3);
    window()->load_button->click();
    window()->shape_brush_button->click();
    ASSERT_EQ(answers.errors.size(), 2u);
    EXPECT_EQ(answers.errors[1], kTextureTooSmallForBrush);
    EXPECT_TRUE(brush.mask() == mask);

    // 10 x 6, left half white: rx = 4, ry = 2; the white key makes the white half transparent.
    answers.open_name = picture("big.bmp", 10, 6);
    window()->load_button->click();
    // A left drag over the texture picks the colour under the mouse as the key: the view's left half
    // shows white.
    QTest::mousePress(window()->texture_view, Qt::LeftButton, {}, QPoint(10, 60));
    EXPECT_EQ(window()->key_colour(), kWhite);
    form->show_brush_settings();
    window()->shape_brush_button->click();
    EXPECT_EQ(answers.errors.size(), 2u);
    ASSERT_EQ(brush.mask().width(), 9);
    ASSERT_EQ(brush.mask().height(), 5);
    EXPECT_EQ(brush.mask()(0, 0), 0);
    EXPECT_EQ(brush.mask()(4, 2), 0);
    EXPECT_EQ(brush.mask()(5, 2), 255);
    EXPECT_EQ(form->brush_settings_window()->x_radius->value(), 4);
    EXPECT_EQ(form->brush_settings_window()->y_radius->value(), 2);
}

} // namespace
