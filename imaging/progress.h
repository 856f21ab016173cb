#pragma once
// Progress of long computations: how far they have come, and a way for the user to stop them.
#include "imaging/error.h"

#include <functional>

namespace vlr {

// Called on the calling thread between pieces of a long computation with the share done (0..1).
// Returning false stops the computation: it throws Cancelled and leaves its data as it was.
using ProgressFn = std::function<bool(double done)>;

class Cancelled : public Error {
public:
    Cancelled() : Error("Cancelled.") {}
};

// Calls `progress` when there is one; throws Cancelled when it asks to stop.
inline void report_progress(const ProgressFn& progress, double done) {
    if (progress && !progress(done)) throw Cancelled();
}

} // namespace vlr
