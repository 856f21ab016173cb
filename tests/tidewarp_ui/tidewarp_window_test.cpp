#include "tidewarp/ui/main_window.h"

#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "plugkit/busy.h"
#include "plugkit/help.h"
#include "plugkit/help_window.h"
#include "plugkit/picture_view.h"
#include "plugkit/startup.h"
#include "tidewarp/core/render.h"
#include "tidewarp/core/exact_apply.h"
#include "tidewarp/core/headless.h"
#include "tidewarp/core/simulation.h"
#include "tidewarp/ui/exact_apply_window.h"
#include "tidewarp/ui/simulation_group.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QProcess>
#include <QProgressDialog>
#include <QTextBrowser>
#include <QUrl>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sstream>
#include <deque>
#include <fstream>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

int g_argc = 1;
char g_name[] = "test_tidewarp_ui";
char* g_argv[] = {g_name, nullptr};

// Answers every dialog from queues; records errors.
struct ScriptedPrompts : plugkit::Prompts {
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
    std::deque<plugkit::SaveAnswer> save_answers;  // Cancel when empty
    std::vector<std::string> save_questions;
    plugkit::SaveAnswer ask_save_changes(const std::string& text) override {
        save_questions.push_back(text);
        if (save_answers.empty()) return plugkit::SaveAnswer::Cancel;
        const plugkit::SaveAnswer a = save_answers.front();
        save_answers.pop_front();
        return a;
    }
    bool desktop_opens = true;
    std::vector<std::string> urls;
    bool open_url(const std::string& url) override {
        urls.push_back(url);
        return desktop_opens;
    }
};

// Shows the window and waits for its start-up work (the host's picture or the one named at start).
void show_started(tidewarp::MainWindow& w) {
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.started(); }));
}

class TidewarpWindow : public ::testing::Test {
protected:
    std::unique_ptr<QApplication> app;  // one per test, gone before the process exits
    std::unique_ptr<QTemporaryDir> temp;  // a fresh folder of its own: suites running at once never meet
    fs::path dir;
    std::vector<std::string> errors;
    void SetUp() override {
        app = std::make_unique<QApplication>(g_argc, g_argv);
        temp = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(temp->isValid());
        dir = fs::path(temp->path().toStdString());
    }
    void TearDown() override {
        temp.reset();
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
    show_started(w);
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
    show_started(w);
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

// What the view paints, as RGB.
vlr::RgbMap painted(QWidget* view) {
    const QImage img = view->grab().toImage().convertToFormat(QImage::Format_RGB888);
    vlr::RgbMap out(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            out(x, y) = {uint8_t(qRed(c)), uint8_t(qGreen(c)), uint8_t(qBlue(c))};
        }
    return out;
}

// The picture the map makes, without tint or backdrop, from the reference render and samples.
vlr::Picture untinted(const tidewarp::Model& m) {
    tidewarp::Model plain = m;  // shares the maps until the render writes its own shown picture
    plain.tint_strength = 0;
    plain.display = tidewarp::DisplayMode::RGB;
    tidewarp::render_rect_reference(plain, plain.whole());
    vlr::Picture p;
    p.rgb = plain.shown;
    if (m.alpha_mode) {
        p.opacity = vlr::OpacityMap(m.W, m.H);
        for (int y = 0; y < m.H; ++y)
            for (int x = 0; x < m.W; ++x) (*p.opacity)(x, y) = tidewarp::sample_alpha(m, m.map(x, y));
    }
    return p;
}

// Pushes pixels with "Click" twice, then paints a freeze stroke over the picture (shown tinted).
void warp_and_freeze(tidewarp::MainWindow& w) {
    w.button("Click")->click();
    QTest::mouseClick(w.view(), Qt::LeftButton, {}, QPoint(20, 15));
    QTest::mouseClick(w.view(), Qt::LeftButton, {}, QPoint(12, 10));
    w.button("Freeze")->click();
    QTest::mouseClick(w.view(), Qt::LeftButton, {}, QPoint(30, 20));
}

// The view paints the model's shown picture after every tool and command, although a render gives
// the shown picture its own pixels where it shared the source's.
TEST_F(TidewarpWindow, ViewShowsWhatTheToolsRender) {
    write_picture("pic.bmp", false);
    tidewarp::MainWindow w({}, dir.string(), std::make_unique<ScriptedPrompts>(&errors));
    show_started(w);
    ASSERT_TRUE(w.open_picture_file(path("pic.bmp")));
    const vlr::RgbMap original = w.model().colour;
    EXPECT_EQ(painted(w.view()), original);

    w.button("Click")->click();
    QTest::mouseClick(w.view(), Qt::LeftButton, {}, QPoint(20, 15));
    ASSERT_NE(w.model().shown, original);
    EXPECT_EQ(painted(w.view()), w.model().shown);

    w.button("Freeze")->click();
    QTest::mouseClick(w.view(), Qt::LeftButton, {}, QPoint(30, 20));
    const vlr::RgbMap tinted = w.model().shown;
    EXPECT_EQ(painted(w.view()), tinted);
    for (QCheckBox* c : w.findChildren<QCheckBox*>())
        if (c->text() == "Visible selection") c->click();  // off: tint strength 0, whole picture rendered
    EXPECT_NE(w.model().shown, tinted);
    EXPECT_EQ(painted(w.view()), w.model().shown);
    EXPECT_TRUE(errors.empty());
}

// "Save image" writes the picture the map makes, as a BMP (32 bits with the alpha when the picture
// came with alpha), never the freeze tint the view shows.
TEST_F(TidewarpWindow, SavedImageHasNoFreezeTint) {
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha" : "no alpha");
        write_picture("pic.bmp", alpha);
        auto prompts = std::make_unique<ScriptedPrompts>(&errors);
        ScriptedPrompts& p = *prompts;
        tidewarp::MainWindow w({}, dir.string(), std::move(prompts));
        show_started(w);
        ASSERT_TRUE(w.open_picture_file(path("pic.bmp")));
        const vlr::RgbMap original = w.model().colour;
        warp_and_freeze(w);
        const vlr::Picture expected = untinted(w.model());
        ASSERT_NE(expected.rgb, original);          // warped
        ASSERT_NE(w.model().shown, expected.rgb);  // shown tinted
        p.files = {path("shot.png")};
        w.button("Save image")->click();
        const vlr::BmpImage saved = vlr::decode_bmp(vlr::read_file(path("shot.bmp")), "shot", 1 << 20);
        EXPECT_EQ(saved.bits_per_pixel, alpha ? 32 : 24);
        EXPECT_EQ(saved.rgb, expected.rgb);
        if (alpha) {
            ASSERT_TRUE(saved.alpha.has_value());
            EXPECT_EQ(*saved.alpha, *expected.opacity);
        }
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
}

// Hosted, a stop signal closes the window as "Exit" does and the result written over the exchange
// image is the warped picture without the tint: 32 bits with the alpha when it came with alpha.
TEST_F(TidewarpWindow, HostedCloseOnSignalWritesTheWarpedPicture) {
    for (bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "alpha" : "no alpha");
        write_picture("pir_vlr.bmp", alpha);
        std::ofstream(path("sfpi_vlr.txt")) << "layer\n";
        const vlr::BmpImage original = vlr::decode_bmp(vlr::read_file(path("pir_vlr.bmp")), "before", 1 << 20);
        tidewarp::MainWindow w({"pir_vlr.bmp", "sfpi_vlr.txt"}, dir.string(),
                               std::make_unique<ScriptedPrompts>(&errors));
        new plugkit::CloseOnSignals(&w);
        show_started(w);
        ASSERT_TRUE(w.hosted());
        warp_and_freeze(w);
        const vlr::Picture expected = untinted(w.model());
        ASSERT_NE(expected.rgb, original.rgb);
        ::raise(SIGTERM);
        while (w.isVisible()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const vlr::BmpImage back = vlr::decode_bmp(vlr::read_file(path("pir_vlr.bmp")), "result", 1 << 20);
        EXPECT_EQ(back.bits_per_pixel, alpha ? 32 : 24);
        EXPECT_EQ(back.rgb, expected.rgb);
        if (alpha) {
            ASSERT_TRUE(back.alpha.has_value());
            EXPECT_EQ(*back.alpha, *expected.opacity);
        }
        EXPECT_TRUE(errors.empty()) << errors.front();
    }
}

// Given the exchange names without the description file beside it, the window is not hosted: the
// picture opened and warped there never reaches the exchange image.
TEST_F(TidewarpWindow, NotHostedWritesNothing) {
    write_picture("pir_vlr.bmp", false);
    const auto before = vlr::read_file(path("pir_vlr.bmp"));
    auto prompts = std::make_unique<ScriptedPrompts>(&errors);
    ScriptedPrompts& p = *prompts;
    p.save_answers = {plugkit::SaveAnswer::Discard};  // on its own a warped picture is asked about
    tidewarp::MainWindow w({"pir_vlr.bmp", "sfpi_vlr.txt"}, dir.string(), std::move(prompts));
    show_started(w);
    ASSERT_FALSE(w.hosted());
    ASSERT_TRUE(w.open_picture_file(path("pir_vlr.bmp")));
    const vlr::RgbMap original = w.model().colour;
    warp_and_freeze(w);
    ASSERT_NE(untinted(w.model()).rgb, original);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(p.save_questions.size(), 1u);
    EXPECT_EQ(vlr::read_file(path("pir_vlr.bmp")), before);
    EXPECT_TRUE(errors.empty());
}

// The real program, started as the host starts it (relative names, another working directory): it
// opens the picture beside it, says when it is ready, and SIGTERM closes it with the result written
// back as our BMP. The exchange image is handed over as PNG bytes, so a file that was not rewritten
// would still be a PNG. Started without the description file it leaves the image as it was.
TEST_F(TidewarpWindow, RealProgramWritesBackOnlyWhenHosted) {
    const fs::path program = fs::path(VLR_BIN_DIR) / "tidewarp";
    ASSERT_TRUE(fs::exists(program));
    fs::copy_file(program, dir / "tidewarp");  // the exchange files live beside the executable
    const auto run_until_ready_then_stop = [&](bool& said_hosted) {
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VLR_REPORT_READY", "1");
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.setWorkingDirectory(QString::fromStdString(fs::temp_directory_path().string()));  // not its folder
        proc.start(QString::fromStdString(path("tidewarp")), {"pir_vlr.bmp", "sfpi_vlr.txt"});
        ASSERT_TRUE(proc.waitForStarted(-1));
        QByteArray said;
        while (!said.contains("tidewarp: ready\n") && proc.waitForReadyRead(-1)) said += proc.readAll();
        ASSERT_TRUE(said.contains("tidewarp: ready\n")) << said.toStdString();
        said_hosted = said.contains("for the host");
        ::kill(pid_t(proc.processId()), SIGTERM);  // closes the window as "Exit" does
        ASSERT_TRUE(proc.waitForFinished(-1));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 0);
    };
    for (bool alpha : {true, false}) {
        SCOPED_TRACE(alpha ? "alpha" : "no alpha");
        write_picture("source.bmp", alpha);
        const vlr::Picture source = vlr::load_picture(path("source.bmp"));
        vlr::save_picture(path("source.png"), source.rgb, source.opacity ? &*source.opacity : nullptr);
        fs::copy_file(path("source.png"), path("pir_vlr.bmp"), fs::copy_options::overwrite_existing);
        std::ofstream(path("sfpi_vlr.txt")) << "layer\n";
        bool hosted = false;
        run_until_ready_then_stop(hosted);
        EXPECT_TRUE(hosted);
        const auto bytes = vlr::read_file(path("pir_vlr.bmp"));
        ASSERT_TRUE(vlr::looks_like_bmp(bytes));
        const vlr::BmpImage back = vlr::decode_bmp(bytes, "result", 1 << 20);
        EXPECT_EQ(back.bits_per_pixel, alpha ? 32 : 24);
        EXPECT_EQ(back.rgb, source.rgb);  // nothing was warped
        if (alpha) {
            EXPECT_EQ(back.alpha, source.opacity);
        }
    }
    fs::remove(path("sfpi_vlr.txt"));
    fs::copy_file(path("source.png"), path("pir_vlr.bmp"), fs::copy_options::overwrite_existing);
    bool hosted = true;
    run_until_ready_then_stop(hosted);
    EXPECT_FALSE(hosted);
    EXPECT_EQ(vlr::read_file(path("pir_vlr.bmp")), vlr::read_file(path("source.png")));
}

// `tidewarp FILE` opens FILE at start: the title names it and the status bar shows its whole size.
// A file that cannot be read shows its error and leaves the window empty, titled "Tidewarp".
TEST_F(TidewarpWindow, OpensTheFileGivenAtStart) {
    vlr::write_file_atomic(path("photo.bmp"), vlr::encode_bmp(vlr::RgbMap(300, 220, vlr::Rgb{10, 20, 30}), nullptr));
    {
        tidewarp::MainWindow w({path("photo.bmp")}, dir.string(), std::make_unique<ScriptedPrompts>(&errors));
        EXPECT_EQ(w.windowTitle(), "Tidewarp");
        show_started(w);
        ASSERT_TRUE(w.model().has_picture());
        EXPECT_EQ(w.model().W, 300);
        EXPECT_EQ(w.windowTitle(), QString::fromUtf8("photo.bmp \u2014 Tidewarp"));
        EXPECT_TRUE(w.button("Save image")->isEnabled());
        QTest::qWait(20);  // laid out
        QLabel* status = w.status_label();
        EXPECT_EQ(status->text(), "300 x 220");
        EXPECT_GE(status->width(), status->fontMetrics().horizontalAdvance("99999 x 99999, alpha"));
        EXPECT_TRUE(errors.empty());
    }
    {
        tidewarp::MainWindow w({path("missing.png")}, dir.string(), std::make_unique<ScriptedPrompts>(&errors));
        show_started(w);
        EXPECT_FALSE(w.model().has_picture());
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("missing.png"), std::string::npos);
        EXPECT_EQ(w.windowTitle(), "Tidewarp");
        EXPECT_FALSE(w.button("Save image")->isEnabled());
        EXPECT_TRUE(w.close());  // nothing to ask about
    }
}

// On its own, closing ("Exit" or the window's close) with a warped picture asks to save it: Cancel
// keeps the window, Discard closes, Save writes the picture and closes only when it was written.
// Freezing alone and a picture saved since its last warp close without a question.
TEST_F(TidewarpWindow, ClosingAWarpedPictureAsksToSaveIt) {
    using A = plugkit::SaveAnswer;
    struct Case {
        A answer;
        std::string file;  // the name given to "Save image" ("" cancels its dialog)
        bool closes, saved;
    };
    const Case cases[] = {{A::Cancel, "", false, false},
                          {A::Discard, "", true, false},
                          {A::Save, "", false, false},
                          {A::Save, "out.png", true, true}};
    write_picture("pic.bmp", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        fs::remove(path("out.bmp"));
        auto prompts = std::make_unique<ScriptedPrompts>(&errors);
        ScriptedPrompts& p = *prompts;
        tidewarp::MainWindow w({}, dir.string(), std::move(prompts));
        show_started(w);
        ASSERT_TRUE(w.open_picture_file(path("pic.bmp")));
        EXPECT_FALSE(w.warped());
        w.button("Click")->click();
        QTest::mouseClick(w.view(), Qt::LeftButton, {}, QPoint(20, 15));
        ASSERT_TRUE(w.warped());
        p.save_answers = {c.answer};
        if (!c.file.empty()) p.files = {path(c.file)};
        w.button("Exit")->click();
        ASSERT_EQ(p.save_questions.size(), 1u);
        EXPECT_EQ(p.save_questions[0], "Save changes to pic.bmp?");
        EXPECT_EQ(w.isVisible(), !c.closes);
        EXPECT_EQ(fs::exists(path("out.bmp")), c.saved);
        if (c.saved) {
            EXPECT_EQ(vlr::load_picture(path("out.bmp")).rgb, tidewarp::output_picture(w.model()).rgb);
        }
        if (!c.closes) {
            p.save_answers = {A::Discard};
            EXPECT_TRUE(w.close());
        }
    }
    {
        auto prompts = std::make_unique<ScriptedPrompts>(&errors);
        ScriptedPrompts& p = *prompts;
        tidewarp::MainWindow w({}, dir.string(), std::move(prompts));
        show_started(w);
        ASSERT_TRUE(w.open_picture_file(path("pic.bmp")));
        w.button("Freeze")->click();
        QTest::mouseClick(w.view(), Qt::LeftButton, {}, QPoint(20, 15));
        EXPECT_FALSE(w.warped());
        w.button("Click")->click();
        QTest::mouseClick(w.view(), Qt::LeftButton, {}, QPoint(20, 15));
        p.files = {path("saved.bmp")};
        w.button("Save image")->click();
        EXPECT_FALSE(w.warped());
        EXPECT_TRUE(w.close());
        EXPECT_TRUE(p.save_questions.empty());
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Hosted, closing a warped picture writes it back without a question.
TEST_F(TidewarpWindow, HostedCloseDoesNotAsk) {
    write_picture("pir_vlr.bmp", false);
    std::ofstream(path("sfpi_vlr.txt")) << "layer\n";
    auto prompts = std::make_unique<ScriptedPrompts>(&errors);
    ScriptedPrompts& p = *prompts;
    tidewarp::MainWindow w({"pir_vlr.bmp", "sfpi_vlr.txt"}, dir.string(), std::move(prompts));
    show_started(w);
    ASSERT_TRUE(w.hosted());
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("pir_vlr.bmp \u2014 Tidewarp"));
    w.button("Click")->click();
    QTest::mouseClick(w.view(), Qt::LeftButton, {}, QPoint(20, 15));
    ASSERT_TRUE(w.warped());
    EXPECT_TRUE(w.close());
    EXPECT_TRUE(p.save_questions.empty());
    EXPECT_EQ(vlr::load_picture(path("pir_vlr.bmp")).rgb, tidewarp::output_picture(w.model()).rgb);
}

// Ctrl+O opens (and the title follows the picture), Ctrl+S saves the image, F1 shows the help window.
TEST_F(TidewarpWindow, ShortcutsOpenSaveAndHelp) {
    write_picture("first.bmp", false);
    write_picture("second.bmp", true);
    auto prompts = std::make_unique<ScriptedPrompts>(&errors);
    ScriptedPrompts& p = *prompts;
    tidewarp::MainWindow w({}, dir.string(), std::move(prompts));
    show_started(w);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    p.files = {path("first.bmp")};
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(w.model().has_picture());
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("first.bmp \u2014 Tidewarp"));
    p.files = {path("second.bmp")};
    QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(w.model().alpha_mode);
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("second.bmp \u2014 Tidewarp"));

    p.files = {path("by_key.bmp")};
    QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(fs::exists(path("by_key.bmp")));

    EXPECT_EQ(w.help_window(), nullptr);
    QTest::keyClick(&w, Qt::Key_F1);
    ASSERT_NE(w.help_window(), nullptr);
    EXPECT_TRUE(w.help_window()->isVisible());
    EXPECT_TRUE(w.help_window()->browser()->toPlainText().contains("displacement map"));
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// The help window shows a local page and follows its links: other local pages in the window, web and
// mail addresses to the desktop, with a message when the desktop cannot open them or a page is
// missing. "?" finds the page shipped beside the program.
TEST_F(TidewarpWindow, HelpWindowShowsThePageAndHandsWebLinksToTheDesktop) {
    std::ofstream(path("main.html")) << "<html><head><title>Main help</title></head><body><p>First page</p>"
                                        "<a href=\"second.html\">next</a></body></html>";
    std::ofstream(path("second.html")) << "<html><body><p>Second page</p></body></html>";
    ScriptedPrompts prompts(&errors);
    plugkit::HelpWindow help(prompts);
    ASSERT_TRUE(help.show_file(path("main.html")));
    EXPECT_TRUE(help.isVisible());
    EXPECT_TRUE(help.browser()->toPlainText().contains("First page"));
    EXPECT_EQ(help.windowTitle(), "Main help");

    help.follow_link(QUrl("second.html"));  // relative to the page shown
    EXPECT_TRUE(help.browser()->toPlainText().contains("Second page"));
    EXPECT_TRUE(prompts.urls.empty());

    help.follow_link(QUrl("https://example.org/vlr"));
    help.follow_link(QUrl("mailto:someone@example.org"));
    EXPECT_EQ(prompts.urls, (std::vector<std::string>{"https://example.org/vlr", "mailto:someone@example.org"}));
    EXPECT_TRUE(help.browser()->toPlainText().contains("Second page"));  // the window stays where it was
    EXPECT_TRUE(errors.empty());

    prompts.desktop_opens = false;
    help.follow_link(QUrl("http://example.org/"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Could not open http://example.org/"), std::string::npos);

    help.follow_link(QUrl("gone.html"));
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].find("gone.html"), std::string::npos);
    EXPECT_TRUE(help.browser()->toPlainText().contains("Second page"));

    // "?" with no page anywhere says so; with the page beside the program it shows it.
    const plugkit::HelpPage nowhere{"nothing_help.html", "nothing", ""};
    EXPECT_FALSE(plugkit::show_help_page(help, nowhere, dir.string(), prompts));
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[2], "The help page nothing_help.html was not found beside the program.");
    tidewarp::MainWindow w({}, dir.string(), std::make_unique<ScriptedPrompts>(&errors));
    std::ofstream(path("tidewarp_help.html")) << "<html><body><p>Beside the program</p></body></html>";
    w.button("?")->click();
    ASSERT_NE(w.help_window(), nullptr);
    EXPECT_TRUE(w.help_window()->browser()->toPlainText().contains("Beside the program"));
}

// Long work: the busy cursor at once, after a quarter of a second a modal dialog titled for the
// program with the label of what is happening, and "Cancel" stops the work.
TEST_F(TidewarpWindow, LongWorkShowsProgressAndCanBeCancelled) {
    QWidget parent;
    int64_t now = 0;
    bool went_on = false;
    const auto work = [&](const vlr::ProgressFn& progress) {
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        now = 100;
        vlr::report_progress(progress, 0.1);
        EXPECT_TRUE(parent.findChildren<QProgressDialog*>().isEmpty());
        now = 260;
        vlr::report_progress(progress, 0.3);
        const auto dialogs = parent.findChildren<QProgressDialog*>();
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_TRUE(dialogs[0]->isVisible());
        EXPECT_EQ(dialogs[0]->windowModality(), Qt::WindowModal);
        EXPECT_EQ(dialogs[0]->labelText(), "Opening big.png...");
        EXPECT_EQ(dialogs[0]->windowTitle(), "Tidewarp");
        EXPECT_EQ(dialogs[0]->value(), 300);
        dialogs[0]->cancel();
        now = 300;
        vlr::report_progress(progress, 0.5);
        went_on = true;
    };
    EXPECT_THROW(plugkit::run_with_progress(&parent, "Tidewarp", "Opening big.png...", work, [&] { return now; }),
                 vlr::Cancelled);
    EXPECT_FALSE(went_on);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(parent.findChildren<QProgressDialog*>().isEmpty());
}

// The program itself: --help and -h print the usage on stdout and exit 0 without a window (no display
// is offered, so a window could not open).
TEST_F(TidewarpWindow, RealProgramPrintsUsageWithoutAWindow) {
    for (const char* flag : {"--help", "-h"}) {
        QProcess proc;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        proc.setProcessEnvironment(env);
        proc.start(QString::fromStdString((fs::path(VLR_BIN_DIR) / "tidewarp").string()), {flag});
        ASSERT_TRUE(proc.waitForFinished(-1));
        EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(proc.exitCode(), 0);
        const QString out = QString::fromUtf8(proc.readAllStandardOutput());
        EXPECT_TRUE(out.contains("tidewarp [FILE]")) << out.toStdString();
        EXPECT_TRUE(out.contains("tidewarp pir_vlr.bmp sfpi_vlr.txt"));
        EXPECT_TRUE(out.contains("--apply-map MAP.dat IN OUT"));
    }
}

// The help page is looked for beside the program, then in ../share/<name>/, then in the source tree.
TEST_F(TidewarpWindow, HelpPageIsFoundBesideTheProgramFirst) {
    const fs::path bin = dir / "bin", share = dir / "share" / "tidewarp", source = dir / "src";
    const plugkit::HelpPage page{"tidewarp_help.html", "tidewarp", (source / "tidewarp_help.html").string()};
    struct Case {
        bool beside, shared, in_source;
        fs::path found;  // empty: none
    };
    const Case cases[] = {{true, true, true, bin / "tidewarp_help.html"},
                          {false, true, true, bin / ".." / "share" / "tidewarp" / "tidewarp_help.html"},
                          {false, false, true, source / "tidewarp_help.html"},
                          {false, false, false, {}}};
    for (const Case& c : cases) {
        for (const fs::path& folder : {bin, share, source}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        if (c.beside) std::ofstream(bin / "tidewarp_help.html") << "<html></html>";
        if (c.shared) std::ofstream(share / "tidewarp_help.html") << "<html></html>";
        if (c.in_source) std::ofstream(source / "tidewarp_help.html") << "<html></html>";
        EXPECT_EQ(plugkit::find_help_page(page, bin.string()), c.found.string());
    }
}


// ---- the simulation group and the exact-apply window ----

// A map moved off the identity, stored and read back as the map file keeps it (40-bit mantissas).
vlr::PositionMap stored_wobble(const std::string& file, int w, int h) {
    vlr::PositionMap m = vlr::identity_positions(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            m(x, y).x += 0.3 * std::sin(x * 0.7 + y);
            m(x, y).y += 0.4 * std::cos(x - y * 0.3);
        }
    vlr::save_map_file(file, m);
    return vlr::load_map_file(file).positions;
}

// A field of the simulation group by its caption ("dt:", "X0:", "f =").
QLineEdit* field_after(QWidget* group, const QString& caption) { return group->findChild<QLineEdit*>(caption); }

// The windowed run equals `tidewarp --simulate` with the same settings and the same number of steps.
TEST_F(TidewarpWindow, SimulationRunsLikeTheHeadlessCommand) {
    write_picture("pic.bmp", false);
    auto prompts = std::make_unique<ScriptedPrompts>(&errors);
    tidewarp::MainWindow w({}, dir.string(), std::move(prompts));
    show_started(w);
    ASSERT_TRUE(w.open_picture_file(path("pic.bmp")));
    tidewarp::SimulationGroup* g = w.simulation_group();
    EXPECT_FALSE(w.button("Simulation")->isEnabled());  // no velocity map yet
    EXPECT_FALSE(w.button("Free memory")->isEnabled());
    w.button("(Re)initialize")->click();
    EXPECT_TRUE(w.button("Simulation")->isEnabled());
    w.button("Free memory")->click();
    EXPECT_FALSE(w.button("Simulation")->isEnabled());
    w.button("(Re)initialize")->click();

    w.model().map = stored_wobble(path("in.dat"), 40, 30);
    w.button("1st Order")->click();
    EXPECT_EQ(g->legend()->toPlainText().toStdString(), tidewarp::kLegendZ);
    w.button("2nd Order")->click();
    w.button("z")->click();
    w.button("Normalize")->click();
    field_after(g, "dt:")->setText("1");
    field_after(g, "dh:")->setText("0.25");  // Ceil(1 / 0.25) + 1 = 5 steps
    field_after(g, "X0:")->setText("-2");
    ASSERT_EQ(g->planned_steps(), 5);
    w.button("Simulation")->click();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(w.warped());
    EXPECT_FALSE(w.button("Stop")->isVisible());

    std::ostringstream out, err;
    ASSERT_EQ(tidewarp::run_simulate({"--simulate", path("in.dat"), path("out.dat"), "--steps", "5", "order=2", "a=z",
                                      "normalize=1", "x0=-2", "dh=0.25"},
                                     out, err),
              0)
        << err.str();
    std::ifstream file(path("out.dat"), std::ios::binary);
    const std::vector<uint8_t> headless((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(headless, vlr::encode_map_file(w.model().map));
    EXPECT_NE(headless, vlr::encode_map_file(vlr::load_map_file(path("in.dat")).positions));
}

// While a run is under way: the commands that resize or release the maps wait, "Stop" ends the run
// after its step, and a close asked for meanwhile happens after the stop (hosted: with the result).
TEST_F(TidewarpWindow, SimulationGuardsStopAndDeferredHostedClose) {
    write_picture("pir_vlr.bmp", false);
    write_picture("other.bmp", true);
    std::ofstream(path("sfpi_vlr.txt")) << "layer\n";
    auto prompts = std::make_unique<ScriptedPrompts>(&errors);
    tidewarp::MainWindow w({"pir_vlr.bmp", "sfpi_vlr.txt"}, dir.string(), std::move(prompts));
    show_started(w);
    ASSERT_TRUE(w.hosted());
    w.button("(Re)initialize")->click();
    w.model().map = stored_wobble(path("in.dat"), 40, 30);
    const vlr::PositionMap start = w.model().map;

    bool checked = false;
    QTimer::singleShot(0, &w, [&] {
        checked = true;
        EXPECT_TRUE(w.simulation_group()->running());
        EXPECT_TRUE(w.button("Stop")->isVisible());
        for (const char* b : {"Open", "Load map", "(Re)initialize", "Free memory", "Simulation"})
            EXPECT_FALSE(w.button(b)->isEnabled()) << b;
        EXPECT_FALSE(w.open_picture_file(path("other.bmp")));  // refused: the picture stays
        EXPECT_FALSE(w.model().alpha_mode);
        EXPECT_FALSE(w.close());  // deferred
        EXPECT_TRUE(w.isVisible());
    });
    w.button("Simulation")->click();  // 101 steps planned; the close stops it after the first
    ASSERT_TRUE(checked);
    EXPECT_FALSE(w.simulation_group()->running());

    // one step of the default scheme from a zero velocity
    vlr::PositionMap expected = start, velocity(40, 30, vlr::SourcePos{});
    tidewarp::SimulationStepper(tidewarp::SimulationSettings{}, 40, 30).step(expected, &velocity);
    EXPECT_EQ(w.model().map, expected);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }));
    EXPECT_EQ(vlr::load_picture(path("pir_vlr.bmp")).rgb, tidewarp::output_picture(w.model()).rgb);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(TidewarpWindow, SimulationReportsErrorsAndStopsOnRequest) {
    vlr::write_file_atomic(path("thin.bmp"), vlr::encode_bmp(vlr::RgbMap(2, 9, vlr::Rgb{1, 2, 3}), nullptr));
    write_picture("pic.bmp", false);
    auto prompts = std::make_unique<ScriptedPrompts>(&errors);
    tidewarp::MainWindow w({}, dir.string(), std::move(prompts));
    show_started(w);
    ASSERT_TRUE(w.open_picture_file(path("thin.bmp")));
    w.button("(Re)initialize")->click();
    w.button("Simulation")->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The simulation needs a picture at least 3 pixels wide and 3 pixels high.");

    ASSERT_TRUE(w.open_picture_file(path("pic.bmp")));
    EXPECT_FALSE(w.button("Simulation")->isEnabled());  // opening released the velocity map
    w.button("(Re)initialize")->click();
    tidewarp::SimulationGroup* g = w.simulation_group();
    field_after(g, "f =")->setText("d+e+1/(x-x)");
    w.button("Simulation")->click();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "Floating point division by zero");
    EXPECT_TRUE(w.button("Simulation")->isEnabled());

    // "Stop" during the first step's events: one step only
    field_after(g, "f =")->setText("1");
    const vlr::PositionMap before = w.model().map;
    QTimer::singleShot(0, &w, [&] { w.button("Stop")->click(); });
    w.button("Simulation")->click();
    EXPECT_EQ(w.model().map(5, 5).x, before(5, 5).x + 0.2L * 0.2L);  // second order: v = 0.2, z += v dh
    EXPECT_EQ(w.model().map(0, 5), before(0, 5));                      // borders stay
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(TidewarpWindow, ExactApplyDrawsMarksAndAppliesOnTheGrid) {
    write_picture("pic.bmp", false);
    auto prompts = std::make_unique<ScriptedPrompts>(&errors);
    tidewarp::MainWindow w({}, dir.string(), std::move(prompts));
    show_started(w);
    ASSERT_TRUE(w.open_picture_file(path("pic.bmp")));
    w.button("Exact applying")->click();
    tidewarp::ExactApplyWindow* e = w.exact_apply_window();
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(e->windowTitle(), "Exact apply");
    EXPECT_EQ(e->marks()(3, 2).r, (6 * 3 + 8 * 2 + 100) / 3);
    EXPECT_TRUE(tidewarp::grid_marks(e->marks(), 1, 1).empty());

    // A solid rectangle dragged from (5, 4) to (14, 10): a rubber band while dragging, marks on release.
    e->button("Rectangle")->click();
    e->fill_box()->setCurrentText("Solid");
    QTest::mousePress(e->view(), Qt::LeftButton, {}, QPoint(5, 4));
    QTest::mouseMove(e->view(), QPoint(9, 7));
    QTest::mouseMove(e->view(), QPoint(14, 10));
    ASSERT_TRUE(e->view()->rubber().has_value());
    EXPECT_TRUE(tidewarp::grid_marks(e->marks(), 1, 1).empty());  // nothing merged during the drag
    QTest::mouseRelease(e->view(), Qt::LeftButton, {}, QPoint(14, 10));
    EXPECT_FALSE(e->view()->rubber().has_value());
    EXPECT_EQ(tidewarp::grid_marks(e->marks(), 1, 1).size(), 10u * 7u);

    // The eraser clears a corner of it; the grey stays.
    e->button("Eraser")->click();
    EXPECT_FALSE(e->button("Rectangle")->isChecked());
    const uint8_t grey = e->marks()(5, 4).r;
    QTest::mousePress(e->view(), Qt::LeftButton, {}, QPoint(1, 1));  // (0, 0) would mean the centre to QTest
    QTest::mouseMove(e->view(), QPoint(6, 5));
    QTest::mouseRelease(e->view(), Qt::LeftButton, {}, QPoint(6, 5));
    EXPECT_EQ(tidewarp::grid_marks(e->marks(), 1, 1).size(), 10u * 7u - 4u);
    EXPECT_EQ(e->marks()(5, 4).r, grey);

    // "Apply" with H: 3 and V: 2 applies the field at the grid marks (the default field moves them).
    const vlr::PositionMap identity = w.model().map;
    e->h_box()->setValue(3);
    e->v_box()->setValue(2);
    e->button("Apply")->click();
    EXPECT_NE(w.model().map, identity);
    EXPECT_TRUE(w.warped());

    // After "Reset" there are no marks and "Apply" changes nothing.
    e->button("Reset")->click();
    EXPECT_TRUE(tidewarp::grid_marks(e->marks(), 1, 1).empty());
    const vlr::PositionMap applied = w.model().map;
    e->button("Apply")->click();
    EXPECT_EQ(w.model().map, applied);

    // Opening a picture hides the window and releases its picture.
    ASSERT_TRUE(w.open_picture_file(path("pic.bmp")));
    EXPECT_FALSE(e->isVisible());
    EXPECT_TRUE(e->marks().empty());
    EXPECT_TRUE(errors.empty()) << errors.front();
}

} // namespace
