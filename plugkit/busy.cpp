/*
 * Runs long work on the calling thread while the window stays alive. A wait cursor is held for the
 * whole call, and the work receives a progress callback. At each report the callback may create a
 * modal dialog with a Cancel button, updates the dialog's bar, and runs pending events at most
 * every 40 ms. Its return value tells the work whether to go on.
 */
#include "plugkit/busy.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

#include <algorithm>
#include <memory>

namespace plugkit {

namespace {
constexpr int64_t kDialogAfterMs = 250;
constexpr int64_t kEventsEveryMs = 40;

struct CursorGuard {
    CursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorGuard() { QApplication::restoreOverrideCursor(); }
};
} // namespace

void run_with_progress(QWidget* parent, const QString& title, const QString& label,
                       const std::function<void(const vlr::ProgressFn&)>& work) {
    QElapsedTimer clock;
    clock.start();
    // The clock starts just before the work, so every elapsed time counts from this call.
    run_with_progress(parent, title, label, work, [&clock] { return int64_t(clock.elapsed()); });
}

void run_with_progress(QWidget* parent, const QString& title, const QString& label,
                       const std::function<void(const vlr::ProgressFn&)>& work, const ElapsedMsFn& elapsed_ms) {
    CursorGuard cursor;
    int64_t last_events = 0;
    std::unique_ptr<QProgressDialog> dialog;
    const vlr::ProgressFn progress = [&](double done) {
        const int64_t now = elapsed_ms();
        // The dialog is created only at a report made after 250 ms while the work is below 95 %. A
        // report of 0.97 at 300 ms therefore never shows a dialog.
        if (!dialog && now >= kDialogAfterMs && done < 0.95) {
            dialog = std::make_unique<QProgressDialog>(label, "Cancel", 0, 1000, parent);
            dialog->setWindowTitle(title);
            dialog->setWindowModality(Qt::WindowModal);
            dialog->setMinimumDuration(0);
            dialog->setAutoClose(false);
            dialog->setAutoReset(false);
            dialog->show();
        }
        // The bar runs from 0 to 1000: 0.4237 gives 423, and values outside 0..1 are clamped
        // first.
        if (dialog) dialog->setValue(int(std::clamp(done, 0.0, 1.0) * 1000));
        if (now - last_events >= kEventsEveryMs || done >= 1) {
            last_events = now;
            // Before the modal dialog is up, user input would reach the windows behind it.
            QApplication::processEvents(dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        }
        // The callback returns false once Cancel was pressed; before the dialog exists the work
        // cannot be cancelled.
        return !(dialog && dialog->wasCanceled());
    };
    work(progress);
}

} // namespace plugkit
