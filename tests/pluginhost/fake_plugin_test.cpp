// Real processes through the editor's launcher: small shell scripts standing in for plug-ins copy a
// picture over the exchange image, exit without writing, keep running until cut off, are missing or
// cannot start, and live in folders with blanks in their names.
#include "base/error.h"
#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "velarium/commands/plugin_commands.h"
#include "velarium/pluginhost/data_folder.h"

#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace vlr {
namespace {

int g_argc = 1;
char g_name[] = "test_pluginhost";
char* g_argv[] = {g_name, nullptr};

class YesPrompts : public UnattendedPrompts {
public:
    std::vector<std::string> questions;
    std::deque<bool> answers;  // taken first; then Yes
    bool ask_yes_no(const std::string&, const std::string& text, bool) override {
        questions.push_back(text);
        if (answers.empty()) return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FakePluginTest : public ::testing::Test {
protected:
    std::unique_ptr<QCoreApplication> app;
    test::TempDir tmp{"vlr_fake_plugin"};
    fs::path folder;  // with blanks, as an installed program's folder may have
    EditorState state;
    YesPrompts prompts;
    DirectRunner runner;
    Session session{state, prompts, runner};
    Document doc = make_blank_document(4, 3);
    std::vector<about_plug_in> registry;
    ProcessLauncher launcher;

    void SetUp() override {
        if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(g_argc, g_argv);
        folder = fs::canonical(tmp.path()) / "my plug ins";
        fs::create_directories(folder);
        layer& l = doc.layers[0];
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) l.bitmap(x, y) = {uint8_t(x * 60), uint8_t(y * 100), 7};
        session.document = &doc;
    }
    void TearDown() override { app.reset(); }

    // A plug-in script in `folder` whose body follows "d=<its folder>".
    std::string script(const std::string& name, const std::string& body) {
        const fs::path p = folder / name;
        std::ofstream(p) << "#!/bin/sh\nd=$(dirname \"$0\")\n" << body << "\n";
        fs::permissions(p, fs::perms::owner_all);
        registry = {{name, name, p.string()}};
        return p.string();
    }
    Change send() { return commands::send_to_plugin(session, 0, PluginSend::Bitmap, registry, launcher, nullptr); }
    bool files_gone() const {
        return !fs::exists(folder / "pir_vlr.bmp") && !fs::exists(folder / "sfpi_vlr.txt");
    }
};

TEST_F(FakePluginTest, APlugInThatCopiesAPictureHasItReadBackAndGetsTheTwoNamesAsArguments) {
    RgbMap result(2, 5);
    result(1, 4) = {9, 9, 9};
    write_file_atomic((folder / "fixture.bmp").string(), encode_bmp(result));
    script("copy plugin", "printf '%s\\n' \"$@\" > \"$d/args.txt\"\ncp \"$d/sfpi_vlr.txt\" \"$d/seen.txt\"\n"
                          "cp \"$d/fixture.bmp\" \"$d/$1\"");
    const Change c = send();
    EXPECT_TRUE(c.history);
    EXPECT_EQ(read_text(folder / "args.txt"), "pir_vlr.bmp\nsfpi_vlr.txt\n");
    EXPECT_EQ(read_text(folder / "seen.txt").substr(0, (folder / "pir_vlr.bmp").string().size() + 2),
              (folder / "pir_vlr.bmp").string() + "\r\n");
    EXPECT_EQ(doc.layers[0].width, 2);
    EXPECT_EQ(doc.layers[0].height, 5);
    EXPECT_EQ(doc.layers[0].bitmap(1, 4), (Rgb{9, 9, 9}));
    EXPECT_EQ(prompts.questions, std::vector<std::string>{commands::kRetrieveQuestion});
    EXPECT_TRUE(files_gone());
    EXPECT_FALSE(launcher.waiting());
}

TEST_F(FakePluginTest, APlugInThatWritesNothingGivesTheLayerItsOwnPicture) {
    const RgbMap before = doc.layers[0].bitmap;
    script("quiet", "exit 3");
    const Change c = send();
    EXPECT_TRUE(c.history);  // read back all the same, as one step
    EXPECT_TRUE(doc.layers[0].bitmap == before);
    EXPECT_EQ(doc.history.size(), 1u);
    EXPECT_TRUE(files_gone());
}

TEST_F(FakePluginTest, ProgramsThatAreMissingOrCannotStartAreReportedAndNothingIsReadBack) {
    registry = {{"gone", "gone", (folder / "gone").string()}};
    EXPECT_THROW(send(), Error);
    // An executable file whose interpreter does not exist: the start fails.
    const fs::path p = folder / "broken";
    std::ofstream(p) << "#!/no/such/interpreter\n";
    fs::permissions(p, fs::perms::owner_all);
    registry = {{"broken", "broken", p.string()}};
    try {
        send();
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("could not be started"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(prompts.questions.empty());
    EXPECT_TRUE(doc.history.empty());
    EXPECT_TRUE(files_gone());
}

TEST_F(FakePluginTest, CuttingOffStopsTheWaitLeavesThePlugInRunningAndItsFolderLocked) {
    script("sleeper", "exec sleep 100000");
    QPointer<QProcess> process;
    // The user cuts off once the plug-in runs.
    launcher.on_start = [&](QProcess& p) {
        process = &p;
        QObject::connect(&p, &QProcess::started, &p, [&] { launcher.cut_off(); });
    };
    std::vector<bool> waits;
    launcher.on_waiting = [&](bool w) { waits.push_back(w); };
    const Change c = send();
    EXPECT_EQ(waits, (std::vector<bool>{true, false}));
    EXPECT_TRUE(c.history);  // the sent picture read back after the question
    EXPECT_EQ(prompts.questions, std::vector<std::string>{commands::kRetrieveQuestion});
    ASSERT_TRUE(process);
    EXPECT_EQ(process->state(), QProcess::Running);
    EXPECT_EQ(launcher.detached_running(), 1);
    EXPECT_TRUE(files_gone());

    // A second exchange in the same folder waits for the first plug-in to end.
    launcher.on_waiting = nullptr;
    try {
        send();
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("Another exchange"), std::string::npos) << e.what();
    }
    // Once it has ended, the folder is free again.
    QEventLoop loop;
    QObject::connect(process.data(), &QProcess::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    process->kill();
    loop.exec();
    QCoreApplication::processEvents();
    EXPECT_EQ(launcher.detached_running(), 0);
    launcher.on_start = nullptr;
    script("quick", "exit 0");
    EXPECT_NO_THROW(send());
    EXPECT_EQ(launcher.detached_running(), 0);
}

TEST_F(FakePluginTest, TheLibrarySendsItsCopyAndKeepsTheResultAsANewEntry) {
    const std::string data = (tmp.path() / "data").string();
    prepare_data_folder(data);
    ImageLibrary lib(data);
    const std::string source = (tmp.path() / "pic.bmp").string();
    save_picture(source, RgbMap(2, 2), nullptr);
    ASSERT_TRUE(lib.add_file(source, "Pic", "Desc"));
    RgbMap result(3, 1);
    result(2, 0) = {4, 5, 6};
    write_file_atomic((folder / "fixture.bmp").string(), encode_bmp(result));
    // The plug-in writes its result only when it was sent the library's copy.
    script("lib plugin", "cp \"$d/sfpi_vlr.txt\" \"$d/seen.txt\"\ncmp -s \"$d/$1\" '" + lib.entries()[0].image_file +
                             "' || exit 9\ncp \"$d/fixture.bmp\" \"$d/$1\"");
    ASSERT_TRUE(commands::send_library_to_plugin(lib, 0, registry[0], "k=1", prompts, launcher));
    EXPECT_EQ(read_text(folder / "seen.txt"), (folder / "pir_vlr.bmp").string() + "\r\nk=1\r\n");
    ASSERT_EQ(lib.size(), 2);
    EXPECT_EQ(lib.entries()[1].name, "Pic");
    EXPECT_EQ(lib.entries()[1].description, "Desc");
    EXPECT_EQ(lib.entries()[1].source, "Rendered by plug-in:lib plugin");
    EXPECT_TRUE(load_picture(lib.entries()[1].image_file).rgb == result);
    EXPECT_TRUE(prompts.questions.empty());  // the plug-in ended: no question
    EXPECT_TRUE(files_gone());

    // No picture chosen: asked first; No starts nothing.
    prompts.answers = {false};
    EXPECT_FALSE(commands::send_library_to_plugin(lib, -1, registry[0], "(none)", prompts, launcher));
    EXPECT_EQ(prompts.questions, std::vector<std::string>{commands::kNoSourceQuestion});
    EXPECT_EQ(lib.size(), 2);

    // Cut off: "Plug-in link cut-off. Retrieve data anyway?"; No keeps the library as it was.
    script("lib sleeper", "exec sleep 100000");
    QPointer<QProcess> process;
    launcher.on_start = [&](QProcess& p) {
        process = &p;
        QObject::connect(&p, &QProcess::started, &p, [&] { launcher.cut_off(); });
    };
    prompts.questions.clear();
    prompts.answers = {false};
    EXPECT_FALSE(commands::send_library_to_plugin(lib, 1, registry[0], "(none)", prompts, launcher));
    EXPECT_EQ(prompts.questions, std::vector<std::string>{commands::kRetrieveCutOffQuestion});
    EXPECT_EQ(lib.size(), 2);
    ASSERT_TRUE(process);
    QEventLoop loop;
    QObject::connect(process.data(), &QProcess::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    process->kill();
    loop.exec();
}

} // namespace
} // namespace vlr
