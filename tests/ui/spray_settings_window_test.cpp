// Wiring of the "Spray Brush Settings" window: typed fields are stored by their rules when the window
// closes or hides, a field that is not a number keeps it open, the lists take effect at once.
#include "velarium/ui/spray_settings_window.h"

#include "tests/ui/fake_prompts.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vlr;

// QApplication keeps references to argc and argv for its whole life, so they live at namespace
// scope.
int g_argc = 1;
char g_name[] = "test_ui";
char* g_argv[] = {g_name, nullptr};

// Indexes of SpraySettingsWindow::ranges.
enum { kHeight, kAperture, kWindX, kWindY, kDamping, kSpeed, kDx, kDy, kAlpha, kBeta };

// Fixture with one spray window bound to a local SpraySettings; fake prompts collect the error
// messages instead of showing dialogs.
class SprayWindowTest : public ::testing::Test {
protected:
    std::unique_ptr<QApplication> app;
    test::Answers answers;
    std::unique_ptr<test::FakePrompts> prompts;
    SpraySettings settings;
    std::unique_ptr<SpraySettingsWindow> window;

    void SetUp() override {
        // Another test may already have created the application; only one may exist, so one is
        // made here only if none is present.
        if (!QApplication::instance()) app = std::make_unique<QApplication>(g_argc, g_argv);
        // The window edits this fixture's settings, which the tests read directly.
        window = std::make_unique<SpraySettingsWindow>(settings);
        prompts = std::make_unique<test::FakePrompts>(&answers);
        window->use_prompts(*prompts);
    }
    void TearDown() override {
        // The window must go before the application it belongs to; app is reset only if this
        // fixture created it.
        window.reset();
        app.reset();
    }
};

TEST_F(SprayWindowTest, ShowsTheDefaults) {
    EXPECT_EQ(window->windowTitle(), "Spray Brush Settings");
    EXPECT_EQ(window->ranges[kHeight][0]->text(), "250");
    EXPECT_EQ(window->ranges[kWindX][1]->text(), "-0.25");
    EXPECT_EQ(window->ranges[kAlpha][0]->text(), "2.9");
    EXPECT_EQ(window->gravity->text(), "9.81066");
    EXPECT_EQ(window->turbulence3->text(), "1.04719");
    EXPECT_EQ(window->flow->value(), 500);
    EXPECT_EQ(window->particle_opacity->value(), 25);
    EXPECT_EQ(window->overlay->currentText(), "Additive");
    EXPECT_EQ(window->turbulence->currentText(), "Attenuated Chaotic Oscillation");
    EXPECT_TRUE(window->modes[int(SprayMode::Classical)]->isChecked());
}

TEST_F(SprayWindowTest, TypedFieldsAreStoredByTheirRulesWhenTheWindowCloses) {
    window->show();
    window->ranges[kHeight][0]->setText("-260");
    window->ranges[kDamping][0]->setText("0");
    window->ranges[kSpeed][1]->setText("0");
    // Worked values on close: -260 becomes 260, a damping of 0 becomes 0.001, a speed maximum of 0
    // becomes 0.1, and "-0,5" reads as -0.5 with the comma.
    window->ranges[kWindX][0]->setText("-0,5");
    window->ranges[kBeta][1]->setText("-1");
    // A particle density equal to the medium density is stored as 0.9 times it, 0.009.
    window->particle_density->setText("0.01");  // equal to the medium density
    window->density->setText("1.7");
    // A negative turbulence1 and a negative beta maximum are kept as typed, while a density of 1.7
    // is stored as 1.
    window->turbulence1->setText("-2");
    window->flow->setValue(20);
    // nothing is stored while the window is open
    EXPECT_EQ(settings.height.min, 250.0L);

    // Closing emits settings_changed once for the whole set of stored fields.
    QSignalSpy changed(window.get(), &SpraySettingsWindow::settings_changed);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(settings.height.min, 260.0L);
    EXPECT_EQ(settings.damping.min, 0.001L);
    EXPECT_EQ(settings.speed.max, 0.1L);
    EXPECT_EQ(settings.wind_x.min, -0.5L);
    EXPECT_EQ(settings.beta.max, -1.0L);
    EXPECT_EQ(settings.particle_density, 0.9L * 0.01L);
    EXPECT_EQ(settings.density, 1.0L);
    EXPECT_EQ(settings.turbulence1, -2.0L);
    EXPECT_EQ(settings.flow, 20);
    // After storing, the fields are rewritten, so "-260" now reads "260".
    EXPECT_EQ(window->ranges[kHeight][0]->text(), "260");  // the fields show what was stored
    EXPECT_EQ(window->particle_density->text(), "0.009");

    // hiding stores too
    window->show();
    window->gravity->setText("-3");
    // Hiding stores as well; a gravity of -3 is kept as 3.
    window->hide();
    EXPECT_EQ(settings.gravity, 3.0L);
}

TEST_F(SprayWindowTest, AFieldThatIsNotANumberKeepsTheWindowOpen) {
    window->show();
    window->ranges[kHeight][0]->setText("100");
    window->medium_density->setText("thick");
    // close() returns false, and the window stays visible while any field is not a number.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_NE(answers.errors[0].find("thick"), std::string::npos);
    // The valid height typed alongside is not stored either until every field parses.
    EXPECT_EQ(settings.height.min, 250.0L);  // nothing stored
    EXPECT_EQ(settings.medium_density, 0.01L);
    window->medium_density->setText("0.02");
    EXPECT_TRUE(window->close());
    EXPECT_EQ(settings.height.min, 100.0L);
    EXPECT_EQ(settings.medium_density, 0.02L);
}

TEST_F(SprayWindowTest, ListsAndModeTakeEffectAtOnce) {
    QSignalSpy changed(window.get(), &SpraySettingsWindow::settings_changed);
    // The combo boxes and the mode radio buttons write the settings at once, each change emitting
    // settings_changed, three in all.
    window->overlay->setCurrentIndex(2);
    EXPECT_EQ(settings.overlay, ParticleOverlay::Max);
    window->turbulence->setCurrentIndex(0);
    EXPECT_EQ(settings.turbulence, Turbulence::Constant);
    window->modes[int(SprayMode::Airbrush)]->click();
    EXPECT_EQ(settings.mode, SprayMode::Airbrush);
    EXPECT_EQ(changed.count(), 3);

    // Each brush button emits a request for the brush settings instead of changing the spray
    // settings.
    QSignalSpy brush(window.get(), &SpraySettingsWindow::brush_settings_requested);
    window->brush_buttons[0]->click();
    window->brush_buttons[1]->click();
    EXPECT_EQ(brush.count(), 2);
}

} // namespace
