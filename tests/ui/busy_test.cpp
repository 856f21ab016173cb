// Long work: the busy cursor, the progress dialog that appears after a quarter second, and "Cancel".
#include "velarium/ui/busy.h"

#include <QApplication>
#include <QProgressDialog>
#include <QWidget>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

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

TEST(Busy, QuickWorkShowsOnlyTheCursorAndPassesErrorsOn) {
    App app;
    QWidget parent;
    bool busy_inside = false;
    vlr::run_with_progress(&parent, "Working", [&](const vlr::ProgressFn& progress) {
        busy_inside = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        EXPECT_TRUE(progress(0.5));
    });
    EXPECT_TRUE(busy_inside);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(parent.findChildren<QProgressDialog*>().isEmpty());
    EXPECT_THROW(vlr::run_with_progress(&parent, "Working", [](const vlr::ProgressFn&) { throw vlr::Error("bad"); }),
                 vlr::Error);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Busy, LongWorkShowsProgressAndCancelStopsIt) {
    App app;
    QWidget parent;
    int steps = 0;
    QProgressDialog* seen = nullptr;
    const auto work = [&](const vlr::ProgressFn& progress) {
        for (int i = 0; i <= 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ++steps;
            vlr::report_progress(progress, i / 200.0);
            if (!seen) {
                const auto dialogs = parent.findChildren<QProgressDialog*>();
                if (!dialogs.isEmpty()) {
                    seen = dialogs.front();
                    seen->cancel();  // as the "Cancel" button does
                }
            }
        }
    };
    EXPECT_THROW(vlr::run_with_progress(&parent, "Working", work), vlr::Cancelled);
    ASSERT_NE(seen, nullptr);
    EXPECT_LT(steps, 201);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

} // namespace
