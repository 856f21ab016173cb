// Wiring of the "Brush settings" window: its controls write the brush settings, run their logic and
// show the result; errors and "Cancel" leave the brush as it was.
#include "velarium/ui/brush_settings_window.h"

#include "tests/support/temp_dir.h"
#include "tests/ui/fake_prompts.h"
#include "imaging/file_io.h"
#include "velarium/commands/session.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using namespace vlr;

// Kept at namespace scope because QApplication holds references to argc and argv for its whole
// lifetime.
int g_argc = 1;
char g_name[] = "test_ui";
char* g_argv[] = {g_name, nullptr};

// Sizes are compared first so that the cell loop never indexes past the smaller map; the loop
// returns at the first differing cell.
bool same_map(const OpacityMap& a, const OpacityMap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a(x, y) != b(x, y)) return false;
    return true;
}

// Long work whose progress answers "Cancel" at once.
class CancellingRunner : public WorkRunner {
public:
    // The work runs at once on the calling thread, and its progress callback returns false on
    // every report, so any work that reports progress is told to stop at its first report.
    void run(const std::string&, const std::function<void(const ProgressFn&)>& work) override {
        work([](double) { return false; });
    }
};

class BrushWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<QApplication> app;
    test::Answers answers;
    std::unique_ptr<test::FakePrompts> prompts;
    // Runs work directly with no cancelling, used by default.
    DirectRunner direct;
    std::unique_ptr<BrushSettings> settings;
    std::unique_ptr<BrushSettingsWindow> window;
    // Holds the brush files that the save and load tests write.
    test::TempDir dir{"brush_window"};

    void SetUp() override {
        if (!QApplication::instance()) app = std::make_unique<QApplication>(g_argc, g_argv);
        settings = std::make_unique<BrushSettings>();
        // The window is given the settings by reference; TearDown destroys the window before the
        // application, and members are destroyed in reverse order, so `settings` outlives the
        // window.
        window = std::make_unique<BrushSettingsWindow>(*settings);
        prompts = std::make_unique<test::FakePrompts>(&answers);
        // The fake prompts return answers queued in `answers` and record every prompt and error
        // there for the assertions.
        window->use_services(*prompts, direct);
    }
    void TearDown() override {
        window.reset();
        app.reset();
    }
};

TEST_F(BrushWindowTest, RadiiFollowTheLockAndUpdateResizesTheBrush) {
    EXPECT_EQ(window->windowTitle(), "Brush settings");
    EXPECT_TRUE(window->lock->isChecked());
    QSignalSpy changed(window.get(), &BrushSettingsWindow::settings_changed);

    // With Lock on, setting the x radius also sets y to the same value in both the settings and
    // the spin box.
    window->x_radius->setValue(30);
    EXPECT_EQ(settings->radius_x(), 30);
    EXPECT_EQ(settings->radius_y(), 30);
    EXPECT_EQ(window->y_radius->value(), 30);
    // The mask is 2r+1 wide: 41 for the starting radius 20, and 61 after Update applies radius 30.
    EXPECT_EQ(settings->mask().width(), 41);  // the brush keeps its size until "Update"
    EXPECT_GE(changed.count(), 1);

    window->update_button->click();
    EXPECT_EQ(settings->mask().width(), 61);
    EXPECT_EQ(settings->mask().height(), 61);

    window->lock->setChecked(false);
    EXPECT_FALSE(settings->lock());
    // With Lock off, y changes alone: after Update the mask is 61 wide and 11 (2·5+1) high.
    window->y_radius->setValue(5);
    EXPECT_EQ(settings->radius_x(), 30);
    EXPECT_EQ(window->x_radius->value(), 30);
    window->update_button->click();
    EXPECT_EQ(settings->mask().width(), 61);
    EXPECT_EQ(settings->mask().height(), 11);
}

TEST_F(BrushWindowTest, StrokeControlsWriteTheSettings) {
    // `mask_rx` is the centre index, so (c, c) is the brush's middle cell, which starts fully
    // opaque.
    const int c = settings->mask_rx();
    ASSERT_EQ(settings->mask()(c, c), 255);
    // Opacity 500 of 1000 scales the centre to 255·0.5 = 127.5, which rounds to 128; the profile
    // keeps the unscaled 255.
    window->opacity->setValue(500);
    EXPECT_EQ(settings->opacity(), 500);
    EXPECT_EQ(settings->mask()(c, c), 128);  // round(127.5) to even
    EXPECT_EQ(settings->profile()(c, c), 255.0f);

    // A comma is accepted as the decimal separator: "2,5" is read as 2.5.
    window->distance->setText("2,5");
    emit window->distance->editingFinished();
    EXPECT_EQ(settings->distance(), 2.5L);
    // Text that is not a number produces one error naming it, keeps the last distance and rewrites
    // the field with it.
    window->distance->setText("far");
    emit window->distance->editingFinished();
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_NE(answers.errors[0].find("far"), std::string::npos);
    EXPECT_EQ(settings->distance(), 2.5L);
    EXPECT_EQ(window->distance->text(), "2.5");

    window->applies->setValue(3);
    EXPECT_EQ(settings->applies(), 3);
    window->deviation->setValue(7);
    // The deviation is stored as 0 until "random deviation" is checked, and the spin box's 7 then
    // takes effect.
    EXPECT_EQ(settings->deviation(), 0);  // unchecked
    window->random_deviation->setChecked(true);
    EXPECT_EQ(settings->deviation(), 7);

    const CombineRule rules[4] = {CombineRule::Max, CombineRule::Min, CombineRule::Add, CombineRule::Subtract};
    // The clicks go out of order so that each one changes the rule and the check cannot pass on a
    // leftover value.
    for (int i : {2, 1, 3, 0}) {
        window->rule_buttons[i]->click();
        EXPECT_EQ(settings->rule(), rules[i]);
    }

    // "Stamp (effect)" writes rx + ry of the brush into "Distance:".
    QSignalSpy chosen(window.get(), &BrushSettingsWindow::mode_chosen);
    // In Stamp mode the distance becomes rx + ry = 20 + 20 = 40.
    window->stamp_mode->click();
    EXPECT_EQ(settings->mode(), BrushMode::Stamp);
    EXPECT_EQ(window->distance->text(), "40");
    EXPECT_EQ(settings->distance(), 40.0L);
    window->selection_mode->click();
    EXPECT_EQ(settings->mode(), BrushMode::Selection);
    // `mode_chosen` fires once per mode click, with the chosen mode as its argument.
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen[0][0].value<BrushMode>(), BrushMode::Stamp);
}

TEST_F(BrushWindowTest, PresetTrackBarsEvaluateWithAutoEvaluateAndLabelsReset) {
    window->formula->setText("x");
    window->evaluate_equation_button->click();
    ASSERT_EQ(settings->source(), ProfileSource::Equation);

    // While Auto-Evaluate is on, moving a preset slider evaluates at once and switches the source
    // to Presets.
    window->hardness->setValue(3000);  // Auto-Evaluate is on
    EXPECT_EQ(settings->presets.hardness, 3000);
    EXPECT_EQ(settings->source(), ProfileSource::Presets);
    EXPECT_TRUE(window->presets_source->isChecked());
    const OpacityMap hard = settings->mask();

    window->auto_evaluate->setChecked(false);
    window->ellipticity->setValue(500);
    EXPECT_EQ(settings->presets.ellipticity, 500);
    // With Auto-Evaluate off, a slider change only stores the value; the mask changes when
    // "evaluate presets" is clicked.
    EXPECT_TRUE(same_map(settings->mask(), hard));  // not evaluated
    window->evaluate_presets_button->click();
    EXPECT_FALSE(same_map(settings->mask(), hard));

    // double-clicking a label: hardness 1500, ellipticity its maximum
    for (QLabel* label : {window->hardness_label, window->ellipticity_label}) {
        // The double-click is sent straight to each label, which resets its own slider.
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(label, &click);
    }
    EXPECT_EQ(window->hardness->value(), 1500);
    EXPECT_EQ(settings->presets.hardness, 1500);
    // Resetting ellipticity puts it at its maximum, 1000.
    EXPECT_EQ(settings->presets.ellipticity, 1000);
}

TEST_F(BrushWindowTest, PresetFormulasAskTheirValuesAndEquationsEvaluate) {
    answers.texts = {std::string("3"), std::string("0.001")};
    // Emitting `activated` directly acts as picking "Gauss"; the two answers fill the tolerances,
    // and 0.001 is raised to the minimum 0.01.
    emit window->formula_presets->activated(1);  // "Gauss"
    ASSERT_EQ(answers.text_prompts.size(), 2u);
    EXPECT_EQ(answers.text_prompts[0], "Gauss|Horizontal tolerance:|2");
    EXPECT_EQ(answers.text_prompts[1], "Gauss|Vertical tolerance:|2");
    // raised to the minimum 0.01
    EXPECT_EQ(window->formula->text(), "exp(0-sqr(x)/3-sqr(y)/0.01)");
    EXPECT_EQ(settings->equation.formula, "exp(0-sqr(x)/3-sqr(y)/0.01)");

    // cancelling any input box, or a value that is not a number, writes nothing
    answers.texts = {std::string("1"), std::nullopt};
    emit window->formula_presets->activated(2);  // "Wave"
    answers.texts = {std::string("x")};
    emit window->formula_presets->activated(4);  // "Weibull"
    EXPECT_EQ(answers.errors.size(), 1u);
    EXPECT_EQ(settings->equation.formula, "exp(0-sqr(x)/3-sqr(y)/0.01)");

    const OpacityMap presets = settings->mask();
    window->evaluate_equation_button->click();
    EXPECT_EQ(settings->source(), ProfileSource::Equation);
    EXPECT_TRUE(window->equation_source->isChecked());
    EXPECT_FALSE(same_map(settings->mask(), presets));

    // Z0 = Z1: the message, and the brush stays as it was
    const OpacityMap equation = settings->mask();
    // With Z1 equal to Z0 the evaluation refuses with a message and the mask stays as it was.
    window->z1->setText("0");
    window->formula->setText("x*y");
    window->evaluate_equation_button->click();
    ASSERT_EQ(answers.errors.size(), 2u);
    EXPECT_EQ(answers.errors[1], "Minimal and maximal values for Z are identical.");
    EXPECT_TRUE(same_map(settings->mask(), equation));
    // a formula the evaluator rejects
    window->z1->setText("1");
    // A formula the evaluator cannot parse raises the third error and leaves the mask unchanged.
    window->formula->setText("x*");
    window->evaluate_equation_button->click();
    EXPECT_EQ(answers.errors.size(), 3u);
    EXPECT_TRUE(same_map(settings->mask(), equation));
}

TEST_F(BrushWindowTest, SavedBrushLoadsBackAndBadFilesChangeNothing) {
    window->formula->setText("exp(0-sqr(x)/0.3-sqr(y)/0.1)");
    window->evaluate_equation_button->click();
    const OpacityMap saved = settings->mask();

    // "Save texture": the extension becomes ".dat"
    answers.save_name = dir.file("gauss");
    // The saved name gains ".dat".
    window->save_button->click();
    ASSERT_TRUE(std::filesystem::exists(dir.file("gauss.dat")));

    // Evaluating presets changes the mask, so the later load can be seen to bring the saved brush
    // back.
    window->evaluate_presets_button->click();
    ASSERT_FALSE(same_map(settings->mask(), saved));

    answers.open_name = dir.file("gauss.dat");
    // Browse fills the file field with the chosen name and selects the Load source.
    window->browse_button->click();
    EXPECT_EQ(window->file->text().toStdString(), dir.file("gauss.dat"));
    EXPECT_TRUE(window->load_source->isChecked());
    window->load_button->click();
    EXPECT_TRUE(answers.errors.empty());
    EXPECT_EQ(settings->source(), ProfileSource::Load);
    EXPECT_TRUE(same_map(settings->mask(), saved));

    // a brush file with a wrong signature: the message, nothing changed
    std::vector<uint8_t> junk(6 * 6, 0x81);
    write_file_atomic(dir.file("junk.dat"), junk);
    window->evaluate_presets_button->click();
    const OpacityMap before = settings->mask();
    window->file->setText(QString::fromStdString(dir.file("junk.dat")));
    window->load_button->click();
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_NE(answers.errors[0].find("Unknown file format."), std::string::npos);
    EXPECT_TRUE(same_map(settings->mask(), before));
    // The source stays at Presets after the failed load.
    EXPECT_EQ(settings->source(), ProfileSource::Presets);

    // "Additional function" 1-t turns the loaded brush over
    window->additional_function->setChecked(true);
    window->functions->setCurrentIndex(0);
    ASSERT_EQ(window->functions->currentText(), "1-t");
    window->file->setText(QString::fromStdString(dir.file("gauss.dat")));
    window->load_button->click();
    // With 1-t the loaded values turn over, so each cell becomes 255 minus the saved value.
    OpacityMap inverse = saved;
    for (int y = 0; y < inverse.height(); ++y)
        for (int x = 0; x < inverse.width(); ++x) inverse(x, y) = uint8_t(255 - saved(x, y));
    EXPECT_TRUE(same_map(settings->mask(), inverse));
    window->additional_function->setChecked(false);

    // "Resize brush to fit loaded data": 41 columns give radius 21; "Lock" goes off
    window->resize_to_fit->setChecked(true);
    window->file->setText(QString::fromStdString(dir.file("gauss.dat")));
    window->load_button->click();
    EXPECT_EQ(window->x_radius->value(), 21);
    EXPECT_EQ(window->y_radius->value(), 21);
    EXPECT_FALSE(window->lock->isChecked());
    EXPECT_EQ(settings->mask().width(), 43);
}

TEST_F(BrushWindowTest, CancelledWorkLeavesTheBrushAndTheControls) {
    CancellingRunner cancelling;
    // From here on, every long step is cancelled at its first progress report.
    window->use_services(*prompts, cancelling);
    const OpacityMap before = settings->mask();
    QSignalSpy changed(window.get(), &BrushSettingsWindow::settings_changed);

    // The cancelled opacity change leaves the setting at 1000 and puts the control back to 1000.
    window->opacity->setValue(300);
    EXPECT_EQ(settings->opacity(), 1000);
    EXPECT_EQ(window->opacity->value(), 1000);
    // Checking Thick starts an evaluation, which is cancelled like the equation evaluation after
    // it; neither changes the mask or the source, and neither shows an error.
    window->thick->setChecked(true);  // "Thick" evaluates
    window->evaluate_equation_button->click();
    EXPECT_TRUE(same_map(settings->mask(), before));
    EXPECT_EQ(settings->source(), ProfileSource::Presets);
    EXPECT_TRUE(answers.errors.empty());

    // and the same moves run through give a new brush
    window->use_services(*prompts, direct);
    // The count is taken first, so a larger count later shows that the finished evaluation emitted
    // `settings_changed`.
    const int before_changes = int(changed.count());
    window->evaluate_presets_button->click();
    EXPECT_FALSE(same_map(settings->mask(), before));  // now "Thick"
    EXPECT_GT(changed.count(), before_changes);
}

} // namespace
