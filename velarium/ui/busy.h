#pragma once
// Long work in the editor: the shared busy cursor and progress dialog (plugkit/busy.h), titled as the
// editor's message boxes are.
#include "plugkit/busy.h"

#include <QString>

namespace vlr {

using plugkit::ElapsedMsFn;

// Runs `work` with a busy cursor and, after a quarter of a second, a progress dialog with "Cancel".
inline void run_with_progress(QWidget* parent, const QString& label,
                              const std::function<void(const ProgressFn&)>& work) {
    plugkit::run_with_progress(parent, "VLR V2", label, work);
}

// The same on the caller's clock (tests).
inline void run_with_progress(QWidget* parent, const QString& label,
                              const std::function<void(const ProgressFn&)>& work, const ElapsedMsFn& elapsed_ms) {
    plugkit::run_with_progress(parent, "VLR V2", label, work, elapsed_ms);
}

} // namespace vlr
