// Long work: the busy cursor, the progress dialog that appears after a quarter second, and "Cancel".
// The clock is the test's own, so nothing here depends on how fast the machine runs.
#include "velarium/ui/busy.h"

#include <QApplication>
#include <QProgressDialog>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace {

int g_argc = 1;
char g_name[] = "test_ui";
char* g_argv[] = {g_name, nullptr};

struct App {
    std::unique_ptr<QApplication> app;
    App() {
        if (!QApplication::instance()) app = std::make_unique<QApplication>(g_argc, g_argv);
    }
};

// The test's clock: milliseconds since the work started, moved on by the work itself.
struct FakeClock {
    int64_t now = 0;
    vlr::ElapsedMsFn fn() {
        return [this] { return now; };
    }
};

QProgressDialog* dialog_of(const QWidget& parent) {
    const auto dialogs = parent.findChildren<QProgressDialog*>();
    return dialogs.isEmpty() ? nullptr : dialogs.front();
}

TEST(Busy, QuickWorkShowsOnlyTheCursorAndPassesErrorsOn) {
    App app;
    QWidget parent;
    FakeClock clock;
    bool busy_inside = false;
    vlr::run_with_progress(
        &parent, "Working",
        [&](const vlr::ProgressFn& progress) {
            busy_inside = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            EXPECT_TRUE(progress(0.1));
            clock.now = 249;  // just under a quarter of a second
            EXPECT_TRUE(progress(0.5));
            EXPECT_EQ(dialog_of(parent), nullptr);
        },
        clock.fn());
    EXPECT_TRUE(busy_inside);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(dialog_of(parent), nullptr);
    EXPECT_THROW(vlr::run_with_progress(
                     &parent, "Working", [](const vlr::ProgressFn&) { throw vlr::Error("bad"); }, clock.fn()),
                 vlr::Error);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Busy, NearlyDoneWorkShowsNoDialogEvenWhenLate) {
    App app;
    QWidget parent;
    FakeClock clock;
    vlr::run_with_progress(
        &parent, "Working",
        [&](const vlr::ProgressFn& progress) {
            clock.now = 400;
            EXPECT_TRUE(progress(0.95));
            EXPECT_TRUE(progress(1));
        },
        clock.fn());
    EXPECT_EQ(dialog_of(parent), nullptr);
}

TEST(Busy, LongWorkShowsProgressAfterAQuarterSecondAndCancelStopsIt) {
    App app;
    QWidget parent;
    FakeClock clock;
    bool went_on_after_cancel = false;
    const auto work = [&](const vlr::ProgressFn& progress) {
        clock.now = 100;
        vlr::report_progress(progress, 0.1);
        EXPECT_EQ(dialog_of(parent), nullptr);
        clock.now = 250;
        vlr::report_progress(progress, 0.2);
        QProgressDialog* dialog = dialog_of(parent);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->labelText(), "Working");
        EXPECT_EQ(dialog->value(), 200);
        clock.now = 300;
        vlr::report_progress(progress, 0.5);
        EXPECT_EQ(dialog->value(), 500);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        dialog->cancel();  // as the "Cancel" button does
        clock.now = 310;
        vlr::report_progress(progress, 0.6);
        went_on_after_cancel = true;
    };
    EXPECT_THROW(vlr::run_with_progress(&parent, "Working", work, clock.fn()), vlr::Cancelled);
    EXPECT_FALSE(went_on_after_cancel);
    EXPECT_EQ(dialog_of(parent), nullptr);  // the dialog goes with the work
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The overload every window calls runs on the real clock; quick work never waits for it.
TEST(Busy, RealClockOverloadRunsTheWork) {
    App app;
    QWidget parent;
    int reports = 0;
    vlr::run_with_progress(&parent, "Working", [&](const vlr::ProgressFn& progress) {
        vlr::report_progress(progress, 0.5);
        ++reports;
    });
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
