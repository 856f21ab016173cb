#pragma once
// Long work on the user-interface thread: a busy cursor at once, and a progress dialog with a
// "Cancel" button once the work has taken more than a quarter of a second.
#include "imaging/progress.h"

#include <cstdint>
#include <functional>

class QString;
class QWidget;

namespace vlr {

// Runs `work`, handing it a progress callback. What `work` throws is passed on (Cancelled when the
// user pressed "Cancel"). Until the dialog shows, no user input is handled, so nothing can start
// another command in the middle of this one.
void run_with_progress(QWidget* parent, const QString& label, const std::function<void(const ProgressFn&)>& work);

// Milliseconds since the work started, read at every progress report.
using ElapsedMsFn = std::function<int64_t()>;

// The same with the clock supplied by the caller: the dialog shows at the first report once
// `elapsed_ms` reads a quarter of a second or more. The overload above uses a real clock started
// just before `work`.
void run_with_progress(QWidget* parent, const QString& label, const std::function<void(const ProgressFn&)>& work,
                       const ElapsedMsFn& elapsed_ms);

} // namespace vlr
