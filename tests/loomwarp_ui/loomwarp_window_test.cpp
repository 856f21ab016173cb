/*
 * Drives loomwarp's MainWindow in one process, with ScriptedPrompts standing in for every dialog:
 * file names come from a queue, errors are collected, and questions get fixed answers. Each test
 * makes its own QApplication and temporary folder, and the stored systems files go in a data
 * subfolder of it. The tests press buttons and edit fields, then read the boxes, views, status
 * label and results through the window's accessors. One test starts the real loomwarp program as a
 * separate process and closes it with SIGTERM.
 */
#include "loomwarp/ui/main_window.h"

#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "loomwarp/core/systems.h"
#include "loomwarp/ui/picture_window.h"
#include "plugkit/picture_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// QApplication keeps a reference to argc and uses argv, so both must outlive every application
// object made in SetUp.
int g_argc = 1;
char g_name[] = "test_loomwarp_ui";
char* g_argv[] = {g_name, nullptr};

// Gives the same answers every time: no to yes/no questions, the default text, the next queued
// file name (or an empty string once the queue is empty), blue for colours and Cancel when asked
// to save changes. Error texts are collected for the tests to inspect.
struct ScriptedPrompts : plugkit::Prompts {
    std::deque<std::string> files;
    // Points at the fixture's vector, which outlives every window.
    std::vector<std::string>* errors;
    explicit ScriptedPrompts(std::vector<std::string>* e) : errors(e) {}
    bool ask_yes_no(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> ask_text(const std::string&, const std::string&, const std::string& d) override { return d; }
    std::string next_file() {
        if (files.empty()) return {};
        std::string f = files.front();
        files.pop_front();
        return f;
    }
    std::string open_file_name(const std::string&) override { return next_file(); }
    std::string save_file_name(const std::string&) override { return next_file(); }
    std::optional<vlr::Rgb> pick_colour(vlr::Rgb) override { return vlr::Rgb{0, 0, 255}; }
    void show_error(const std::string& text) override { errors->push_back(text); }
    plugkit::SaveAnswer ask_save_changes(const std::string&) override { return plugkit::SaveAnswer::Cancel; }
    bool open_url(const std::string&) override { return true; }
};

class LoomwarpWindow : public ::testing::Test {
protected:
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QTemporaryDir> temp;
    fs::path dir, data;
    std::vector<std::string> errors;
    // Set each time window() is called, so tests can queue file names for the current window.
    ScriptedPrompts* prompts = nullptr;  // owned by the window
    void SetUp() override {
        app = std::make_unique<QApplication>(g_argc, g_argv);
        // Pictures, saved files and the data folder all live in this temporary folder.
        temp = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(temp->isValid());
        dir = fs::path(temp->path().toStdString());
        data = dir / "data";
    }
    void TearDown() override {
        // The temporary folder is removed before the application.
        temp.reset();
        app.reset();
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // A w x h gradient; with `alpha` a 32-bit BMP.
    vlr::RgbMap write_picture(const std::string& name, int w = 40, int h = 30, bool alpha = false) {
        vlr::RgbMap rgb(w, h);
        // Used only when alpha is set. It makes the BMP a 32-bit file.
        vlr::OpacityMap a(w, h, 77);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) rgb(x, y) = {uint8_t(6 * x), uint8_t(8 * y), uint8_t(x ^ y)};
        vlr::write_file_atomic(path(name), vlr::encode_bmp(rgb, alpha ? &a : nullptr));
        return rgb;
    }
    std::unique_ptr<loomwarp::MainWindow> window(std::vector<std::string> args = {}) {
        auto p = std::make_unique<ScriptedPrompts>(&errors);
        prompts = p.get();
        // the stored systems live in the test's own folder too
        auto w = std::make_unique<loomwarp::MainWindow>(std::move(args), dir.string(), std::move(p), data.string());
        w->show();
        // Waits until the window has finished its start-up work, such as opening a picture named
        // in the arguments.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->started(); }));
        return w;
    }
};

TEST_F(LoomwarpWindow, OpenThenMappingDrawsTheDestination) {
    const vlr::RgbMap src = write_picture("pic.bmp");
    auto w = window();
    // Commands that need a picture stay disabled until one is opened.
    EXPECT_FALSE(w->button("Mapping")->isEnabled());
    EXPECT_FALSE(w->button("Save")->isEnabled());
    EXPECT_FALSE(w->button("Host")->isEnabled());
    ASSERT_TRUE(w->open_picture_file(path("pic.bmp")));
    EXPECT_TRUE(w->button("Mapping")->isEnabled());
    EXPECT_TRUE(w->source_view()->isVisible());
    // box(dest, i) picks a source (false) or destination (true) box. Indices 0 to 3 are the
    // rectangle corners, and 4 and 5 are the width and height, which are filled from the picture.
    EXPECT_EQ(w->box(true, 4)->text(), "40");
    EXPECT_EQ(w->box(false, 5)->text(), "30");
    EXPECT_EQ(w->source_view()->marker(1), QPoint(31, 21));

    // Halving the destination width gives a 20 x 30 result from the 40 x 30 source.
    w->box(true, 4)->setText("20");
    w->button("Mapping")->click();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(w->destination().width(), 20);
    EXPECT_EQ(w->destination().height(), 30);
    EXPECT_EQ(w->destination_view()->windowTitle(), "Preview Mapping - Complete!");
    EXPECT_EQ(w->destination_view()->marker(1), QPoint(11, 21));
    EXPECT_EQ(w->status_label()->text(), "No errors occured. Map in singularity-free.");
    EXPECT_TRUE(w->status_label()->styleSheet().contains("166,202,240"));
    EXPECT_TRUE(w->button("Save")->isEnabled());
    EXPECT_TRUE(w->button("Destination")->isEnabled());
    EXPECT_FALSE(w->stop_button()->isVisible());

    // "Save" writes the destination
    prompts->files = {path("out.png")};  // written as a bitmap under the name with ".bmp"
    w->button("Save")->click();
    EXPECT_EQ(vlr::load_picture(path("out.bmp")).format, "BMP");
    EXPECT_EQ(vlr::load_picture(path("out.bmp")).rgb, w->destination());
    EXPECT_FALSE(w->destination() == src);
}

TEST_F(LoomwarpWindow, FailingTrajectoriesTurnTheStatusRed) {
    write_picture("pic.bmp", 12, 10);
    // A picture named in the arguments is opened during start-up.
    auto w = window({path("pic.bmp")});  // FILE opens at start
    ASSERT_FALSE(w->source().empty());
    w->kind_button(loomwarp::Kind::Ode)->setChecked(true);
    // the x-derivative divides by zero everywhere
    QLineEdit* f1 = w->findChild<QLineEdit*>("f1");
    ASSERT_TRUE(f1);
    EXPECT_EQ(f1->text(), "y");
    // Every trajectory fails at its first step, so the errors flag is set but nothing is shown in
    // a dialog.
    f1->setText("1/(x-x)");
    w->button("Mapping")->click();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(w->status_label()->text(), "Errors occured. Singularities may have formed, but were removed.");
    EXPECT_TRUE(w->status_label()->styleSheet().contains("red"));
    // the trajectories stayed at their starts: the identity
    EXPECT_TRUE(w->destination() == w->source());
}

TEST_F(LoomwarpWindow, ControlsFollowTheirSettings) {
    auto w = window();
    // Fills both size boxes, so later commands see valid sizes.
    for (bool dest : {false, true}) w->box(dest, 4)->setText("10"), w->box(dest, 5)->setText("8");
    EXPECT_EQ(w->analytic_x_label()->text(), "X(x,y,a,d)=");
    // Polar conversion renames the first formula from X to D.
    w->polar_button()->setChecked(true);
    EXPECT_EQ(w->analytic_x_label()->text(), "D(x,y,a,d)=");
    EXPECT_EQ(w->read_settings().analytic.conversion, loomwarp::Conversion::Polar);
    // the modes show only while extrapolating, the background only while not
    QRadioButton* mirror = nullptr;
    for (QRadioButton* r : w->findChildren<QRadioButton*>())
        if (r->text() == "Mirror") mirror = r;
    ASSERT_TRUE(mirror);
    EXPECT_TRUE(mirror->isChecked());
    EXPECT_TRUE(mirror->isVisibleTo(w.get()));
    w->extrapolation_box()->setChecked(false);
    EXPECT_FALSE(mirror->isVisibleTo(w.get()));
    EXPECT_FALSE(w->read_settings().sampling.extrapolate);
    EXPECT_EQ(w->method_box()->currentText(), "Runge-Kutta 4th order");

    // ">" copies, "<>" exchanges, "1" resets; a box that holds no number changes nothing
    w->box(false, 0)->setText("0.25");
    // Copies the source rectangle into the destination boxes.
    w->button(">")->click();
    EXPECT_EQ(w->box(true, 0)->text(), "0.25");
    w->box(true, 1)->setText("7");
    // Swaps the two rectangles. The destination y1 of 7 goes to the source, and the source default
    // of -1 comes back.
    w->button("<>")->click();
    EXPECT_EQ(w->box(false, 1)->text(), "7");
    EXPECT_EQ(w->box(true, 1)->text(), "-1");
    // A box that is not a number makes the copy fail as a whole, with one error.
    w->box(false, 3)->setText("abc");
    w->button(">")->click();
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(w->box(true, 0)->text(), "0.25");
    // Resets the source rectangle to its defaults, ±1.
    w->button("1")->click();  // the left "1": the source boxes
    EXPECT_EQ(w->box(false, 3)->text(), "1");
    EXPECT_EQ(w->box(false, 1)->text(), "-1");
}

TEST_F(LoomwarpWindow, ClicksOnTheSourceViewPickCorners) {
    write_picture("pic.bmp", 200, 100);
    auto w = window({path("pic.bmp")});
    // A left click sets the source x1 and y1. A right click sets x2 and y2.
    QTest::mouseClick(w->source_view()->view(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(w->box(false, 0)->text(), "0");
    EXPECT_EQ(w->box(false, 1)->text(), "0");
    EXPECT_EQ(w->source_view()->marker(0), QPoint(100, 50));
    QTest::mouseClick(w->source_view()->view(), Qt::RightButton, {}, QPoint(150, 25));
    // These values fit x = px / width * 2 - 1 and y = py / height * 2 - 1. For (150, 25) on 200 x
    // 100 that is 0.5 and -0.5, with y growing downwards.
    EXPECT_EQ(w->box(false, 2)->text(), "0.5");
    EXPECT_EQ(w->box(false, 3)->text(), "-0.5");
}

TEST_F(LoomwarpWindow, AutoFitsAndStopEndsARun) {
    // With 2000 rows, the run cannot finish before its first row check.
    write_picture("pic.bmp", 10, 2000);
    auto w = window({path("pic.bmp")});
    // Fills the source boxes with the rectangle from auto_fit, as in the core test.
    w->auto_button()->click();
    EXPECT_NEAR(w->box(false, 0)->text().toDouble(), -1.1, 0.01);
    EXPECT_NEAR(w->box(false, 3)->text().toDouble(), 1.1, 0.01);
    EXPECT_EQ(w->destination_view()->windowTitle(), "Preview Mapping - Completa!");
    EXPECT_EQ(w->status_label()->text(), "No errors occured. Map is singularity-free.");

    // "Stop" pressed while the run processes its messages: it ends at the next row check, and the
    // finishing step still runs
    bool was_visible = false;
    // A zero-delay timer fires only while the run processes events, so this lambda runs during the
    // mapping started below.
    QTimer::singleShot(0, w.get(), [&] {
        was_visible = w->stop_button()->isVisible();
        w->stop_button()->click();
        // a second command during the run is refused
        w->button("Mapping")->click();
    });
    // The click returns only after the run, with its finishing step, has ended.
    w->button("Mapping")->click();
    EXPECT_TRUE(was_visible);
    EXPECT_EQ(w->destination_view()->windowTitle(), "Preview Mapping - Complete!");
    EXPECT_TRUE(w->button("Save")->isEnabled());
    EXPECT_FALSE(w->running());
    // rows past the first band were not drawn
    EXPECT_TRUE(w->positions()(5, 1999) == loomwarp::SourcePosition{});
    EXPECT_FALSE(w->positions()(5, 0) == loomwarp::SourcePosition{});
}

TEST_F(LoomwarpWindow, HostedCloseDuringARunWritesTheResultAfterIt) {
    write_picture("pir_vlr.bmp", 30, 200, /*alpha=*/true);
    std::ofstream(path("sfpi_vlr.txt")) << "layer\n";
    // With these two relative names the window starts in hosted mode and works on that picture
    // file.
    auto w = window({"pir_vlr.bmp", "sfpi_vlr.txt"});
    ASSERT_TRUE(w->hosted());
    EXPECT_TRUE(w->button("Host")->isEnabled());
    // Before any mapping, the destination starts as a copy of the source.
    EXPECT_TRUE(w->destination() == w->source());
    // close() returns false while a mapping runs.
    QTimer::singleShot(0, w.get(), [&] { EXPECT_FALSE(w->close()); });  // refused while running
    w->button("Mapping")->click();
    // After the run, the window writes the result and closes itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }));
    const auto bytes = vlr::read_file(path("pir_vlr.bmp"));
    const vlr::BmpImage back = vlr::decode_bmp(bytes, "result", 1 << 20);
    // The result is written back as a 24-bit BMP even though the input had opacity.
    EXPECT_EQ(back.bits_per_pixel, 24);  // never alpha
    EXPECT_EQ(back.rgb, w->destination());
    EXPECT_FALSE(back.rgb == w->source());
}

// The real program started as the host starts it: SIGTERM closes it with the picture written back.
TEST_F(LoomwarpWindow, RealProgramWritesBackOnSigterm) {
    // VLR_BIN_DIR is the folder where the built program is found. The program is copied next to
    // the test files.
    const fs::path program = fs::path(VLR_BIN_DIR) / "loomwarp";
    ASSERT_TRUE(fs::exists(program));
    fs::copy_file(program, dir / "loomwarp");
    const vlr::RgbMap src = write_picture("source.bmp", 20, 10, true);
    const vlr::Picture source = vlr::load_picture(path("source.bmp"));
    vlr::save_picture(path("pir_vlr.bmp"), source.rgb, &*source.opacity, {});
    fs::rename(path("pir_vlr.bmp"), path("x.png"));
    vlr::save_picture(path("x.png"), source.rgb, &*source.opacity);  // PNG bytes under the BMP name
    // The host file now holds PNG bytes under a .bmp name, so the program must recognise the
    // format from the content.
    fs::copy_file(path("x.png"), path("pir_vlr.bmp"));
    std::ofstream(path("sfpi_vlr.txt")) << "layer\n";
    QProcess proc;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Makes the program print a ready line once it has started.
    env.insert("VLR_REPORT_READY", "1");
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::MergedChannels);
    // The working folder is elsewhere, so the relative names on the command line must be found
    // next to the program.
    proc.setWorkingDirectory(QString::fromStdString(fs::temp_directory_path().string()));
    proc.start(QString::fromStdString(path("loomwarp")), {"pir_vlr.bmp", "sfpi_vlr.txt"});
    ASSERT_TRUE(proc.waitForStarted(-1));
    QByteArray said;
    while (!said.contains("loomwarp: ready\n") && proc.waitForReadyRead(-1)) said += proc.readAll();
    ASSERT_TRUE(said.contains("for the host")) << said.toStdString();
    ::kill(pid_t(proc.processId()), SIGTERM);
    ASSERT_TRUE(proc.waitForFinished(-1));
    EXPECT_EQ(proc.exitCode(), 0);
    const vlr::BmpImage back = vlr::decode_bmp(vlr::read_file(path("pir_vlr.bmp")), "result", 1 << 20);
    EXPECT_EQ(back.bits_per_pixel, 24);
    // Nothing was mapped, so the written picture is the source without its opacity.
    EXPECT_EQ(back.rgb, src);
}

TEST_F(LoomwarpWindow, MotionBlurDrawsAndDisablesSaveMap) {
    write_picture("pic.bmp", 24, 18);
    auto w = window({path("pic.bmp")});
    // Save Map and Motion Blur stay disabled until a mapping has produced positions.
    EXPECT_FALSE(w->save_map_button()->isEnabled());
    EXPECT_FALSE(w->blur_button()->isEnabled());
    EXPECT_TRUE(w->auto_button()->isVisibleTo(w.get()));
    EXPECT_FALSE(w->blur_auto_button()->isVisibleTo(w.get()));
    w->button("Mapping")->click();
    EXPECT_TRUE(w->save_map_button()->isEnabled());
    prompts->files = {path("saved.txt")};
    w->save_map_button()->click();
    // 6 bytes per value: 4 header values, plus x and y for each of the 24 × 18 pixels.
    EXPECT_EQ(fs::file_size(path("saved.dat")), 6u * (4 + 2 * 24 * 18));

    w->blur_box()->setChecked(true);
    EXPECT_TRUE(w->blur_button()->isEnabled());
    EXPECT_FALSE(w->auto_button()->isVisibleTo(w.get()));
    EXPECT_TRUE(w->blur_auto_button()->isVisibleTo(w.get()));
    // "Steps:" sets the weight row and "dt:"
    w->blur_field(2)->setText("6");
    EXPECT_EQ(w->weight_row()->columnCount(), 6);
    EXPECT_EQ(w->blur_field(3)->text(), "0.1");
    w->blur_field(2)->setText("x");  // not a number: nothing changes
    EXPECT_EQ(w->weight_row()->columnCount(), 6);
    w->blur_field(2)->setText("7");
    // The x formula now depends on t, so the samples taken at different times differ and the blur
    // changes the picture.
    w->analytic_x()->setText("x+t/2");  // a motion: the samples differ
    const vlr::RgbMap mapped = w->destination();
    w->blur_button()->click();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(w->destination_view()->windowTitle(), "Preview Motion Blur - Completed!");
    EXPECT_FALSE(w->destination() == mapped);
    // With 7 steps, the cell in column 6 shows this weight.
    EXPECT_EQ(w->weight_row()->item(0, 6)->text(), "0.25");
    EXPECT_FALSE(w->save_map_button()->isEnabled());

    // the differential kind: "Steps:" follows the group (t0 0.1, t1 1, dt 0.1: ten cells, nine weights)
    w->kind_button(loomwarp::Kind::Ode)->setChecked(true);
    w->blur_button()->click();
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(w->blur_field(2)->text(), "10");
    EXPECT_EQ(w->blur_field(0)->text(), "0.1");
    EXPECT_EQ(w->weight_row()->columnCount(), 10);
    // a weight sum of 0 is reported
    w->blur_field(4)->setText("t-t");
    w->blur_button()->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The weights P(t) add up to 0.");
}

TEST_F(LoomwarpWindow, StoredSystemsAddLoadRemoveAndSurviveARestart) {
    {
        auto w = window();
        // The data folder starts empty, so there are no stored systems.
        EXPECT_EQ(w->systems_list(0)->count(), 0);
        w->polar_button()->setChecked(true);
        w->analytic_x()->setText("d*2");
        w->systems_name(0)->setText("twice");
        w->systems_button(0, "Add")->click();
        ASSERT_EQ(w->analytic_systems().size(), 1u);
        EXPECT_EQ(w->analytic_systems()[0].conversion, 3);
        EXPECT_EQ(w->systems_list(0)->item(0)->text(), "twice");
        // "Remove" with nothing selected does nothing
        w->systems_list(0)->setCurrentRow(-1);
        w->systems_button(0, "Remove")->click();
        EXPECT_EQ(w->analytic_systems().size(), 1u);
        // "Add" (differential) with a time that is not a number adds nothing
        w->findChild<QLineEdit*>("dt")->setText("fast");
        w->systems_name(1)->setText("broken");
        w->systems_button(1, "Add")->click();
        EXPECT_EQ(errors.size(), 1u);
        EXPECT_TRUE(w->differential_systems().empty());
        w->findChild<QLineEdit*>("dt")->setText("0.1");
        w->systems_name(1)->setText("flow");
        w->systems_button(1, "Add")->click();
        EXPECT_EQ(w->differential_systems().size(), 1u);
        // Closing the window saves the lists to the data folder.
        w->close();
    }
    const std::string numeqz = (data / loomwarp::kDifferentialFile).string();
    EXPECT_NE(vlr::read_file(numeqz).size(), 0u);
    {
        auto w = window();
        ASSERT_EQ(w->systems_list(0)->count(), 1);
        // The dt stored earlier comes back unchanged after the restart.
        EXPECT_EQ(w->differential_systems()[0].dt, 0.1L);
        w->polar_button()->setChecked(false);
        w->analytic_x()->setText("x");
        w->systems_list(0)->setCurrentRow(0);
        // Load puts the stored formula and its conversion back into the controls.
        w->systems_button(0, "Load")->click();
        EXPECT_EQ(w->analytic_x()->text(), "d*2");
        EXPECT_TRUE(w->polar_button()->isChecked());
        w->systems_button(0, "Remove")->click();
        EXPECT_EQ(w->systems_list(0)->count(), 0);
        w->close();
    }
    // The removal was saved at close, so the analytic file now holds no entries.
    EXPECT_TRUE(loomwarp::read_analytic_systems((data / loomwarp::kAnalyticFile).string()).entries.empty());
    // a damaged file is reported and left as it is at exit
    std::ofstream(numeqz, std::ios::binary | std::ios::trunc) << "3\r\nonly\r\n";
    {
        auto w = window();
        QTest::qWait(1);
        // errors keeps all entries across the windows: one is from the earlier "fast" dt, and this
        // one reports the damaged file.
        ASSERT_EQ(errors.size(), 2u);
        EXPECT_NE(errors[1].find("numeqz.txt"), std::string::npos);
        w->close();
    }
    // The damaged file is not overwritten when the window closes.
    EXPECT_EQ(vlr::read_file(numeqz).size(), std::string("3\r\nonly\r\n").size());
}

} // namespace
