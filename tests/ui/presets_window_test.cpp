// Wiring of "RaraVAD": a click shows the item's description, "Apply", a double click and ">>" run the
// selected preset only while a document is active, a preset's error is shown, the ">>" menu items
// call their actions.
#include "velarium/ui/presets_window.h"

#include "velarium/canvas/canvas_controller.h"
#include "velarium/commands/associated_effect.h"
#include "velarium/ui/associated_effect_window.h"
#include "velarium/ui/convolution_dialog.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "tests/ui/form_fixture.h"

#include <QComboBox>
#include <QRadioButton>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vlr;

class Host : public PresetHost {
public:
    BrushTools t;
    AssociatedSettings a;
    std::vector<std::string> tools_chosen;
    std::optional<std::string> density = std::string("x");
    BrushTools& tools() override { return t; }
    AssociatedSettings associated() const override { return a; }
    void install_associated(const AssociatedSettings& s) override { a = s; }
    void choose_tool(PresetTool tool) override { tools_chosen.push_back(tool == PresetTool::Spray ? "Spray" : "other"); }
    void choose_kernel(const std::string&) override {}
    void set_last_preset(const std::string&) override {}
    void inform(const std::string&) override {}
    std::optional<std::string> ask_density() override { return density; }
    bool ifs_loaded() override { return false; }
    void open_ifs() override {}
    void ifs_auto() override {}
    void load_texture() override {}
    void load_layer_texture() override {}
    bool gradient_loaded() override { return false; }
    void load_gradient() override {}
    void take_gradient_settings() override {}
    void shapes_ifs(bool, bool) override {}
};

int row_of(QListWidget* list, const char* text) {
    return list->row(list->findItems(text, Qt::MatchExactly).front());
}

int g_argc = 1;
char g_name[] = "test_ui";
char* g_argv[] = {g_name, nullptr};

TEST(PresetsWindow, ListDescriptionsAndApply) {
    std::unique_ptr<QApplication> app;  // only when no application exists yet
    if (!QApplication::instance()) app = std::make_unique<QApplication>(g_argc, g_argv);
    Host host;
    bool document = false;
    std::string error;
    int gradient_settings = 0;
    PresetsWindow::MenuActions menu;
    menu.gradient_settings = [&] { ++gradient_settings; };
    PresetsWindow w(host, [&] { return document; }, [&](const std::exception& e) { error = e.what(); }, menu, nullptr);
    EXPECT_EQ(w.windowTitle(), "RaraVAD");
    EXPECT_TRUE(w.description_text().startsWith("RaraVAD provides presets for \neffects"));
    EXPECT_EQ(w.last_label->text(), "NONE");

    w.list->setCurrentRow(row_of(w.list, "Fast MAX"));
    EXPECT_EQ(w.description_text(), "Selects the above mentioned effect. Brush/Airbrush/Stamp settings remain unchanged.");
    w.list->setCurrentRow(row_of(w.list, "Spray"));  // no text of its own: the box keeps the last one
    EXPECT_TRUE(w.description_text().startsWith("Selects the above"));

    // No document: nothing happens.
    QTest::mouseClick(w.apply_button, Qt::LeftButton);
    EXPECT_TRUE(host.tools_chosen.empty());
    document = true;
    QTest::mouseClick(w.apply_button, Qt::LeftButton);
    EXPECT_EQ(host.tools_chosen, std::vector<std::string>{"Spray"});
    QTest::mouseClick(w.more_button, Qt::LeftButton);  // ">>" applies as well
    EXPECT_EQ(host.tools_chosen.size(), 2u);

    // A custom density that is not a number: its error is shown.
    w.list->setCurrentRow(row_of(w.list, "Airbrush (custom density)"));
    emit w.list->itemDoubleClicked(w.list->currentItem());
    EXPECT_EQ(error, "'x' is not a valid floating point value");

    ASSERT_EQ(w.menu->actions().size(), 11);  // ten items and a separator
    for (QAction* a : w.menu->actions())
        if (a->text() == "Gradient settings") a->trigger();
    EXPECT_EQ(gradient_settings, 1);
}

} // namespace

// The main window's "RaraVAD": shown from the start at the left edge, toggled by "&Window"; a preset
// applied with a document open sets the associated effect window, the convolution kernel, the tool
// and the label.

namespace {

class MainPresets : public vlr::test::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
    }
};

TEST_F(MainPresets, ApplyingAPresetSetsTheToolsAndWindows) {
    PresetsWindow* w = form->presets_window();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->x(), 2);
    form->menu_actions().presets->trigger();
    EXPECT_FALSE(w->isVisible());
    form->menu_actions().presets->trigger();
    EXPECT_TRUE(w->isVisible());

    TMDIChild* child = form->CreateMDIChild("x", 40, 30);
    ASSERT_NE(child, nullptr);
    QCoreApplication::processEvents();
    w->list->setCurrentRow(row_of(w->list, "Blur Brush (normal)"));
    w->apply_button->click();
    const AssociatedEffectWindow* effect = form->associated_effect_window();
    EXPECT_EQ(effect->settings().source, EffectSource::Other);
    EXPECT_EQ(effect->settings().other_effect, "conv3x3");
    EXPECT_TRUE(effect->other_source->isChecked());
    EXPECT_EQ(form->associated_effect().settings().other_effect, "conv3x3");  // installed
    EXPECT_EQ(form->convolution_dialog()->presets3->currentText(), "Blur (soft)");
    EXPECT_EQ(child->document().active_tool, kToolBrush);
    EXPECT_EQ(w->last_label->text(), "Blur Brush (normal)");
}

} // namespace
