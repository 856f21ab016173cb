#pragma once
// Progress of long computations: how far they have come, and a way for the user to stop them.
#include "base/error.h"
#include "imaging/parallel.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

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

// At most this many bands per computation, so a progress bar gets a few hundred reports at most.
inline constexpr int kMaxProgressBands = 256;

// Rows per band for `rows` rows: at least `min_rows` (work enough to be worth a report or a hand-over
// between threads) and never more than kMaxProgressBands bands.
inline int progress_band_rows(int rows, int min_rows) {
    const int64_t spread = (int64_t(std::max(rows, 0)) + kMaxProgressBands - 1) / kMaxProgressBands;
    return int(std::max<int64_t>({spread, int64_t(min_rows), 1}));
}

// Number of workers run_bands uses: one per band up to worker_count() with `threads`, else one.
inline int band_workers(int rows, int band_rows, bool threads) {
    if (rows <= 0) return 1;
    const int64_t bands = (int64_t(rows) + std::max(band_rows, 1) - 1) / std::max(band_rows, 1);
    return threads ? int(std::clamp<int64_t>(bands, 1, worker_count())) : 1;
}

// Calls fn(worker, first, end) on bands of `band_rows` rows that together cover [0, rows), handing the
// bands out in increasing order to band_workers(rows, band_rows, threads) workers numbered from 0; the
// calling thread is one of them. Only the calling thread reports progress: 0 first, then the share of
// rows done after each band it finishes, and 1 once every band is done.
// When the progress asks to stop, no band starts any more and Cancelled is thrown once all workers have
// stopped. An exception from fn also stops further bands; the one from the lowest band is rethrown
// (every band below it has run to its end).
inline void run_bands(int rows, int band_rows, bool threads, const ProgressFn& progress,
                      const std::function<void(int worker, int first, int end)>& fn) {
    report_progress(progress, 0);
    if (rows > 0) {
        band_rows = std::max(band_rows, 1);
        const int bands = int((int64_t(rows) + band_rows - 1) / band_rows);
        const int workers = band_workers(rows, band_rows, threads);
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<int> next_band{0};
        std::atomic<int> rows_done{0};
        std::atomic<bool> stop{false};
        bool cancelled = false;  // set by the calling thread only
        std::mutex failure_lock;
        int failed_band = bands;  // -1: the progress function itself failed
        std::exception_ptr failure;
        auto fail = [&](int band) {
            std::lock_guard<std::mutex> hold(failure_lock);
            if (band < failed_band) {
                failed_band = band;
                failure = std::current_exception();
            }
            stop = true;
        };
        auto work = [&](int worker) {
            const bool reports = progress && std::this_thread::get_id() == caller;
            while (!stop.load(std::memory_order_relaxed)) {
                const int band = next_band.fetch_add(1, std::memory_order_relaxed);
                if (band >= bands) return;
                const int first = int(int64_t(band) * band_rows);
                const int end = int(std::min<int64_t>(rows, int64_t(first) + band_rows));
                try {
                    fn(worker, first, end);
                } catch (...) {
                    fail(band);
                    return;
                }
                const int done = rows_done.fetch_add(end - first, std::memory_order_relaxed) + (end - first);
                if (!reports || done >= rows) continue;
                try {
                    if (!progress(double(done) / rows)) {
                        cancelled = true;
                        stop = true;
                        return;
                    }
                } catch (...) {
                    fail(-1);
                    return;
                }
            }
        };
        if (workers <= 1)
            work(0);
        else
            parallel_rows(workers, [&](int first, int) { work(first); }, 1);
        if (cancelled) throw Cancelled();
        if (failure) std::rethrow_exception(failure);
    }
    report_progress(progress, 1);
}

} // namespace vlr
