#pragma once
// Long work on the user-interface thread: a busy cursor at once, and a modal progress dialog with a
// "Cancel" button once the work has taken a quarter of a second.
#include "imaging/progress.h"

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

namespace plugkit {

// Milliseconds since the work started, read at every progress report.
using ElapsedMsFn = std::function<int64_t()>;

// Runs `work`, handing it a progress callback (vlr::report_progress). What `work` throws is passed on
// (vlr::Cancelled when the user pressed "Cancel"). The dialog, titled `title` and showing `label`,
// appears at the first report once a quarter of a second has passed, unless the work is nearly done;
// until then no user input is handled, so nothing starts another command in the middle of this one.
void run_with_progress(QWidget* parent, const QString& title, const QString& label,
                       const std::function<void(const vlr::ProgressFn&)>& work);

// The same on the caller's clock (tests); the overload above starts a real one just before `work`.
void run_with_progress(QWidget* parent, const QString& title, const QString& label,
                       const std::function<void(const vlr::ProgressFn&)>& work, const ElapsedMsFn& elapsed_ms);

} // namespace plugkit
