#pragma once
// Long work on the user-interface thread: a busy cursor at once, and a progress dialog with a
// "Cancel" button once the work has taken more than a quarter of a second.
#include "imaging/progress.h"

#include <functional>

class QString;
class QWidget;

namespace vlr {

// Runs `work`, handing it a progress callback. What `work` throws is passed on (Cancelled when the
// user pressed "Cancel"). Until the dialog shows, no user input is handled, so nothing can start
// another command in the middle of this one.
void run_with_progress(QWidget* parent, const QString& label, const std::function<void(const ProgressFn&)>& work);

} // namespace vlr
