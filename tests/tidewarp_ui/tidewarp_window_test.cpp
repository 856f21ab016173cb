#include "tidewarp/ui/main_window.h"

#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "tidewarp/core/render.h"
#include "tidewarp/ui/picture_view.h"

#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <fstream>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

int g_argc = 1;
char g_name[] = "test_tidewarp_ui";
char* g_argv[] = {g_name, nullptr};

// Answers every dialog from queues; records errors.
struct ScriptedPrompts : tidewarp::Prompts {
    std::deque<bool> yes_no;
    std::deque<std::optional<std::string>> texts;
    std::deque<std::string> files;
    std::vector<std::string>* errors;
    explicit ScriptedPrompts(std::vector<std::string>* e) : errors(e) {}
    bool ask_yes_no(const std::string&, const std::string&) override {
        if (yes_no.empty()) return false;
        const bool a = yes_no.front();
        yes_no.pop_front();
        return a;
    }
    std::optional<std::string> ask_text(const std::string&, const std::string&, const std::string& d) override {
        if (texts.empty()) return d;
        auto a = texts.front();
        texts.pop_front();
        return a;
    }
    std::string next_file() {
        if (files.empty()) return {};
        std::string f = files.front();
        files.pop_front();
        return f;
    }
    std::string open_file_name(const std::string&) override { return next_file(); }
    std::string save_file_name(const std::string&) override { return next_file(); }
    std::optional<vlr::Rgb> pick_colour(vlr::Rgb c) override { return c; }
    void show_error(const std::string& text) override { errors->push_back(text); }
};

class TidewarpWindow : public ::testing::Test {
protected:
    std::unique_ptr<QApplication> app;  // one per test, gone before the process exits
    fs::path dir;
    std::vector<std::string> errors;
    void SetUp() override {
        app = std::make_unique<QApplication>(g_argc, g_argv);
        dir = fs::temp_directory_path() /
              ("tidewarp_ui_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        fs::remove_all(dir);
        app.reset();
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // A 40 x 30 gradient, with a radial alpha when asked.
    void write_picture(const std::string& name, bool alpha) {
        vlr::RgbMap rgb(40, 30);
        vlr::OpacityMap a(40, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                rgb(x, y) = {uint8_t(6 * x), uint8_t(8 * y), uint8_t(100)};
                a(x, y) = uint8_t(std::min(255, 10 * (std::abs(x - 20) + std::abs(y - 15))));
            }
        const std::vector<uint8_t> bytes = vlr::encode_bmp(rgb, alpha ? &a : nullptr);
        vlr::write_file_atomic(path(name), bytes);
    }
};

TEST_F(TidewarpWindow, ToolsChangeTheMapAndResetRestoresIt) {
    write_picture("pic.bmp", false);
    auto prompts = std::make_unique<ScriptedPrompts>(&errors);
    ScriptedPrompts& p = *prompts;
    tidewarp::MainWindow w({}, dir.string(), std::move(prompts));
    w.show();
    EXPECT_FALSE(w.button("HOST")->isEnabled());  // started on its own
    EXPECT_FALSE(w.button("Reinterpolate")->isEnabled());
    ASSERT_TRUE(w.open_picture_file(path("pic.bmp")));
    EXPECT_TRUE(w.button("Reinterpolate")->isEnabled());
    const vlr::PositionMap identity = w.model().map;

    // "Click" applies the default field once where the mouse goes down.
    w.button("Click")->click();
    QTest::mouseClick(w.view(), Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_NE(w.model().map, identity);
    EXPECT_TRUE(errors.empty());

    // Save the map, reset (answer Yes), load it back (not asked about tags; No to extrapolation).
    p.files = {path("m.dat")};
    w.button("Save map")->click();
    ASSERT_TRUE(fs::exists(path("m.dat")));
    const vlr::PositionMap pushed = w.model().map;
    p.yes_no = {false};
    w.button("Reset")->click();
    EXPECT_EQ(w.model().map, pushed);  // No changes nothing
    p.yes_no = {true};
    w.button("Reset")->click();
    EXPECT_EQ(w.model().map, identity);
    p.files = {path("m.dat")};
    p.yes_no = {false};
    w.button("Load map")->click();
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            EXPECT_NEAR(double(w.model().map(x, y).x), double(pushed(x, y).x), 1e-9);
            EXPECT_NEAR(double(w.model().map(x, y).y), double(pushed(x, y).y), 1e-9);
        }

    // "Save image" writes the shown picture as a BMP, whatever extension was typed.
    p.files = {path("shot.png")};
    w.button("Save image")->click();
    EXPECT_EQ(vlr::load_picture(path("shot.bmp")).rgb, w.model().shown);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(TidewarpWindow, FailedWriteBackKeepsTheWindowOpen) {
    write_picture("pir_vlr.bmp", true);
    std::ofstream(path("sfpi_vlr.txt")) << "layer\n";
    tidewarp::MainWindow w({"pir_vlr.bmp", "sfpi_vlr.txt"}, dir.string(), std::make_unique<ScriptedPrompts>(&errors));
    w.show();
    ASSERT_TRUE(w.hosted());
    EXPECT_TRUE(w.button("HOST")->isEnabled());
    EXPECT_TRUE(w.model().alpha_mode);
    // The exchange image's folder goes away: the result cannot be written, the window stays.
    fs::remove_all(dir);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_TRUE(w.isVisible());
    fs::create_directories(dir);
    EXPECT_TRUE(w.close());
}

// The real program, started as the host starts it: the picture beside it opens, and closing writes
// the result back at 32 bits per pixel when it came with alpha, else 24; started alone it writes nothing.
TEST_F(TidewarpWindow, HostedProcessWritesTheResultBack) {
    const fs::path program = fs::path(VLR_BIN_DIR) / "tidewarp";
    ASSERT_TRUE(fs::exists(program));
    fs::copy_file(program, dir / "tidewarp");  // the exchange files live beside the executable
    for (bool alpha : {true, false}) {
        write_picture("pir_vlr.bmp", alpha);
        std::ofstream(path("sfpi_vlr.txt")) << "layer\n";
        const auto before = vlr::read_file(path("pir_vlr.bmp"));
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.setWorkingDirectory(QString::fromStdString(fs::temp_directory_path().string()));  // not its folder
        proc.start(QString::fromStdString(path("tidewarp")), {"pir_vlr.bmp", "sfpi_vlr.txt"});
        ASSERT_TRUE(proc.waitForStarted(20000));
        QByteArray said;
        while (!said.contains("for the host") && proc.waitForReadyRead(20000)) said += proc.readAll();
        ASSERT_TRUE(said.contains("for the host")) << said.toStdString();
        ::kill(pid_t(proc.processId()), SIGTERM);  // closes the window as "Exit" does
        ASSERT_TRUE(proc.waitForFinished(20000));
        EXPECT_EQ(proc.exitCode(), 0);
        const vlr::BmpImage back = vlr::decode_bmp(vlr::read_file(path("pir_vlr.bmp")), "result", 1 << 20);
        EXPECT_EQ(back.bits_per_pixel, alpha ? 32 : 24);
        EXPECT_EQ(back.rgb.width(), 40);
        // with the identity map the result is the picture itself
        const vlr::BmpImage original = vlr::decode_bmp(before, "before", 1 << 20);
        EXPECT_EQ(back.rgb, original.rgb);
        if (alpha) {
            EXPECT_EQ(back.alpha, original.alpha);
        }
    }
    // Without the description file it is not hosted and writes nothing.
    fs::remove(path("sfpi_vlr.txt"));
    const auto before = vlr::read_file(path("pir_vlr.bmp"));
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    proc.setProcessEnvironment(env);
    proc.start(QString::fromStdString(path("tidewarp")), {"pir_vlr.bmp", "sfpi_vlr.txt"});
    ASSERT_TRUE(proc.waitForStarted(20000));
    proc.waitForFinished(1500);  // give it time to come up
    ::kill(pid_t(proc.processId()), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(20000));
    EXPECT_EQ(vlr::read_file(path("pir_vlr.bmp")), before);
}

} // namespace
