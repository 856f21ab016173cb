// Real processes through the editor's launcher: small shell scripts standing in for plug-ins copy a
// picture over the exchange image, exit without writing, keep running until cut off, are missing or
// cannot start, and live in folders with blanks in their names.
#include "base/error.h"
#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "velarium/commands/plugin_commands.h"

#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QTimer>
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
    bool ask_yes_no(const std::string&, const std::string& text, bool) override {
        questions.push_back(text);
        return true;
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
    launcher.on_start = [&](QProcess& p) { process = &p; };
    std::vector<bool> waits;
    launcher.on_waiting = [&](bool w) {
        waits.push_back(w);
        if (w) QTimer::singleShot(0, [&] { launcher.cut_off(); });
    };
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
    script("quick", "exit 0");
    EXPECT_NO_THROW(send());
}

} // namespace
} // namespace vlr
