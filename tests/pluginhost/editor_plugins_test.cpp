// The editor's plug-in host end to end: the "Plug-ins" group, a layer sent to the real Tidewarp (which
// changes it through a stored map, then hands its result back when it is told to close), undo, the
// controls a wait disables, and the Library window.
#include "exchange/map_file.h"
#include "imaging/picture.h"
#include "velarium/canvas/history.h"
#include "velarium/pluginhost/plugin_registry.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/library_window.h"
#include "velarium/ui/plugin_host.h"
#include "velarium/ui/plugins_group.h"
#include "velarium/ui/tool_panel.h"

#include "tests/ui/form_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vlr {
namespace {

class EditorPluginsTest : public test::FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
    }
    PluginsGroup* group() { return form->plugins_group(); }
    // Registers `program` through "Add" with the name `name` and the default description.
    void add_plugin(const std::string& program, const std::string& name) {
        answers.open_name = program;
        answers.texts = {name, std::nullopt};
        group()->add_button->click();
    }
};

TEST_F(EditorPluginsTest, PlugInsGroupAddsRemovesTellsAndSelectsPerDocument) {
    ASSERT_NE(group(), nullptr);
    EXPECT_EQ(group()->list->count(), 0);  // nothing beside the program in the test's folder
    const std::string a = path("a prog"), b = path("b prog");
    std::ofstream(a) << "#!/bin/sh\n";
    std::ofstream(b) << "#!/bin/sh\n";
    add_plugin(a, "Alpha");
    add_plugin(b, "Beta");
    ASSERT_EQ(group()->list->count(), 2);
    EXPECT_EQ(answers.text_prompts[1], "Plug-in description|Insert plug-in description:|Alpha");
    std::ifstream in(form->plugin_host()->data_folder() + "/plugdata.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "2\r\nAlpha\r\nAlpha\r\n" + a + "\r\nBeta\r\nBeta\r\n" + b + "\r\n");

    // "Select" without a document changes nothing, not even the label.
    group()->list->setCurrentRow(1);
    group()->select_button->click();
    EXPECT_EQ(group()->name_label->text(), "Name: ");

    // Two documents, two choices; activating one shows its own.
    ASSERT_NE(form->CreateMDIChild("one", 8, 8), nullptr);
    group()->list->setCurrentRow(1);
    group()->select_button->click();
    Document& first = doc();
    EXPECT_EQ(first.current_plugin, 1);
    EXPECT_EQ(group()->name_label->text(), "Name: Beta");
    ASSERT_NE(form->CreateMDIChild("two", 8, 8), nullptr);
    EXPECT_EQ(doc().current_plugin, 0);
    EXPECT_EQ(group()->name_label->text(), "Name: Alpha");

    group()->list->setCurrentRow(0);
    group()->about_button->click();
    ASSERT_EQ(answers.informations.size(), 1u);
    EXPECT_EQ(answers.informations[0], "Name: Alpha\rDescription: Alpha\rPath: " + a);

    // Removing row 0: the first document still sends to Beta, the second to nothing.
    group()->list->setCurrentRow(0);
    group()->remove_button->click();
    EXPECT_EQ(group()->list->count(), 1);
    EXPECT_EQ(first.current_plugin, 0);
    EXPECT_EQ(doc().current_plugin, -1);
    EXPECT_EQ(group()->name_label->text(), "Name: ");
}

TEST_F(EditorPluginsTest, ALayerGoesToTidewarpAndComesBackChangedAndUndoRestoresIt) {
    // Tidewarp in a folder of its own (the exchange files go beside it), behind a starter that first
    // warps the exchange picture through a stored map with Tidewarp's headless path, then opens the
    // hosted window on it; the test closes that window as soon as it is ready.
    const fs::path folder = fs::path(dir.path().toStdString()) / "tide warp";
    fs::create_directories(folder);
    fs::copy_file(fs::path(VLR_BIN_DIR) / "tidewarp", folder / "tidewarp");
    const int w = 6, h = 4;
    PositionMap mirror(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mirror(x, y) = {static_cast<long double>(w - 1 - x), static_cast<long double>(y)};
    save_map_file((folder / "mirror.dat").string(), mirror);
    const fs::path starter = folder / "start tidewarp";
    std::ofstream(starter) << "#!/bin/sh\nd=$(dirname \"$0\")\n"
                              "\"$d/tidewarp\" --apply-map \"$d/mirror.dat\" \"$d/$1\" \"$d/$1\" || exit 1\n"
                              "exec \"$d/tidewarp\" \"$1\" \"$2\"\n";
    fs::permissions(starter, fs::perms::owner_all);
    add_plugin(starter.string(), "Tidewarp");

    ASSERT_NE(form->CreateMDIChild("pic", w, h), nullptr);
    layer& l = doc().layers[0];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) l.bitmap(x, y) = {uint8_t(x * 40), uint8_t(y * 60), uint8_t(100 + x)};
    const RgbMap before = l.bitmap;
    group()->list->setCurrentRow(0);
    group()->select_button->click();

    // While Tidewarp runs: the menus and the panel wait, "Cut off!" is offered.
    bool menus_off = false, panel_off = false, cut_off_on = false, ready = false;
    ProcessLauncher& launcher = form->plugin_host()->launcher();
    launcher.on_start = [&](QProcess& p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VLR_REPORT_READY", "1");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        QObject::connect(&p, &QProcess::readyReadStandardError, &p, [&, proc = &p] {
            if (!proc->readAllStandardError().contains("tidewarp: ready") || ready) return;
            ready = true;
            menus_off = !form->menu_actions().undo->isEnabled() && !form->menu_actions().open->isEnabled();
            panel_off = !form->layer_control()->send_bitmap_button->isEnabled() &&
                        !group()->select_button->isEnabled() && !form->mdi_area()->isEnabled();
            cut_off_on = form->menu_actions().cut_off->isEnabled() &&
                         form->layer_control()->cut_off_button->isEnabled() &&
                         form->status_panel(1)->text().startsWith("Waiting for the plug-in");
            proc->terminate();  // SIGTERM: Tidewarp closes as "Exit" does and writes its result
        });
    };
    form->layer_control()->send_bitmap_button->click();
    launcher.on_start = nullptr;

    EXPECT_TRUE(ready);
    EXPECT_TRUE(menus_off);
    EXPECT_TRUE(panel_off);
    EXPECT_TRUE(cut_off_on);
    EXPECT_TRUE(answers.errors.empty()) << answers.errors.front();
    EXPECT_TRUE(form->menu_actions().undo->isEnabled());
    EXPECT_FALSE(form->menu_actions().cut_off->isEnabled());
    EXPECT_TRUE(form->layer_control()->send_bitmap_button->isEnabled());
    EXPECT_FALSE(fs::exists(folder / "pir_vlr.bmp"));
    EXPECT_FALSE(fs::exists(folder / "sfpi_vlr.txt"));
    // The layer holds the mirrored picture.
    layer& back = doc().layers[0];
    ASSERT_EQ(back.width, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) EXPECT_EQ(back.bitmap(x, y), before(w - 1 - x, y)) << x << "," << y;
    ASSERT_EQ(doc().history.size(), 1u);
    EXPECT_EQ(doc().history[0].description, "Plug-in");

    form->menu_actions().undo->trigger();
    EXPECT_TRUE(doc().layers[0].bitmap == before);
}

TEST_F(EditorPluginsTest, EachSendButtonRunsItsOwnExchange) {
    // A plug-in that writes nothing: each send reads back what it sent, as its own history step.
    const std::string quiet = path("quiet");
    std::ofstream(quiet) << "#!/bin/sh\nexit 0\n";
    fs::permissions(quiet, fs::perms::owner_all);
    add_plugin(quiet, "Quiet");
    ASSERT_NE(form->CreateMDIChild("doc", 8, 6), nullptr);
    doc().selection(2, 2) = 255;
    LayerControl* lc = form->layer_control();
    const std::pair<QAbstractButton*, int> buttons[] = {
        {lc->send_bitmap_button, kHistoryBoth}, {lc->send_opacity_button, kHistoryOpacity},
        {lc->send_both_button, kHistoryBoth},     {lc->send_both_e_button, kHistoryBoth},
        {lc->send_area_button, kHistoryBoth},     {lc->send_area_e_button, kHistoryBoth},
    };
    for (const auto& [button, kind] : buttons) {
        const size_t before = doc().history.size();
        button->click();
        ASSERT_EQ(doc().history.size(), before + 1) << button->text().toStdString();
        EXPECT_EQ(doc().history.back().kind, kind) << button->text().toStdString();
        EXPECT_EQ(doc().history.back().description, "Plug-in");
    }
    // The tool panel's "Send to": the selection map; asked about, no history step.
    answers.questions.clear();
    const size_t steps = doc().history.size();
    form->tool_panel()->send_selection_button->click();
    EXPECT_EQ(answers.questions, std::vector<std::string>{"Plug-in terminated. Retrieve data?"});
    EXPECT_EQ(doc().history.size(), steps);
    EXPECT_EQ(doc().selection(2, 2), 255);
    EXPECT_TRUE(answers.errors.empty());
}

TEST_F(EditorPluginsTest, LibraryWindowAddsPreviewsAndLoadsIntoTheLayer) {
    LibraryWindow* lib = form->library_window();
    ASSERT_NE(lib, nullptr);
    const std::string source = path("tile.bmp");
    RgbMap pic(3, 2);
    pic(2, 1) = {10, 20, 30};
    save_picture(source, pic, nullptr);

    // From the menu: "Send to layer" stays disabled.
    form->menu_actions().library->trigger();
    EXPECT_TRUE(lib->isVisible());
    EXPECT_FALSE(lib->send_to_layer_button->isEnabled());
    lib->path->setText(QString::fromStdString(source));
    lib->name->setText(" ");
    lib->add_button->click();
    ASSERT_EQ(lib->list->count(), 1);
    EXPECT_EQ(lib->list->item(0)->text().toStdString(), "tile.bmp:  [Description]; [" + source + "]");
    lib->close_button->click();
    EXPECT_FALSE(lib->isVisible());

    // From the layer's "Library" button with a document: enabled; the picture goes into the layer.
    ASSERT_NE(form->CreateMDIChild("doc", 8, 8), nullptr);
    form->layer_control()->library_bitmap_button->click();
    EXPECT_TRUE(lib->isVisible());
    ASSERT_TRUE(lib->send_to_layer_button->isEnabled());
    lib->list->setCurrentRow(0);
    lib->send_to_layer_button->click();
    EXPECT_FALSE(lib->isVisible());
    EXPECT_EQ(doc().layers[0].width, 3);
    EXPECT_EQ(doc().layers[0].bitmap(2, 1), (Rgb{10, 20, 30}));
    ASSERT_EQ(doc().history.size(), 1u);
    EXPECT_EQ(doc().history[0].description, "Library");
    EXPECT_EQ(doc().history[0].kind, 1);

    // "Add group": the chosen files in order, numbered descriptions; a file that fails is reported.
    const std::string bad = path("bad.bmp");
    std::ofstream(bad) << "BM?";
    lib->choose_group = [&] {
        return QStringList{QString::fromStdString(source), QString::fromStdString(bad), QString::fromStdString(source)};
    };
    lib->name->setText("");
    lib->description->setText("Sea");
    answers.yes_queue = {true};
    lib->add_group_button->click();
    ASSERT_EQ(lib->list->count(), 3);
    EXPECT_EQ(lib->list->item(2)->text().toStdString(), "tile.bmp:  [Sea(3)]; [" + source + "]");
    EXPECT_EQ(answers.questions.back(), "Errors encountered while loading \r" + bad + "\rNotify if other error occur?");
    lib->list->setCurrentRow(2);
    lib->remove_button->click();
    lib->list->setCurrentRow(1);
    lib->remove_button->click();
    ASSERT_EQ(lib->list->count(), 1);

    // A copy that can no longer be read: the preview offers to remove it.
    fs::remove(form->plugin_host()->library().entries()[0].image_file);
    answers.yes_queue = {true};
    emit lib->list->itemDoubleClicked(lib->list->item(0));
    EXPECT_EQ(answers.questions.back(), "Unable to load file. Remove it from the list?");
    EXPECT_EQ(lib->list->count(), 0);
}

} // namespace
} // namespace vlr
