/*
 * Runs a row callback over bands of rows, on one thread or several, while a check on the calling
 * thread may stop the run. Bands are handed out in order under one mutex. Only the calling thread
 * calls the check, before each band after the first, and the other workers wait until they are
 * close enough to the last cleared band. The first exception by band, from the check or the
 * callback, is rethrown after every worker returns.
 */
#include "loomwarp/core/rows.h"

#include "imaging/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace loomwarp {

namespace {
constexpr int kBandRows = 20;
// Band b covers [start(b), start(b + 1)): row 0 alone, then twenty rows from 1.
int band_start(int b) { return b == 0 ? 0 : 1 + (b - 1) * kBandRows; }
} // namespace

int row_workers(int rows, int threads) {
    // For 45 rows this is 1 + 63 / 20 = 4 bands, and there are never more workers than bands.
    const int bands = rows <= 1 ? 1 : 1 + (rows - 1 + kBandRows - 1) / kBandRows;
    const int limit = threads <= 0 ? vlr::worker_count() : std::min(threads, vlr::worker_count());
    return std::clamp(bands, 1, std::max(limit, 1));
}

RowRun run_rows(int rows, int threads, const std::function<bool(int row)>& check,
                const std::function<void(int worker, int row)>& fn) {
    RowRun run;
    if (rows <= 0) return run;
    const int bands = 1 + (rows - 1 + kBandRows - 1) / kBandRows;
    const int workers = row_workers(rows, threads);
    const std::thread::id caller = std::this_thread::get_id();
    // The other workers stay at most `lookahead` bands past the last band the check cleared, so a stop
    // ends the run within a few bands of the row where it was asked for.
    const int lookahead = check ? workers : bands;
    std::mutex lock;
    std::condition_variable cleared_more;
    int next = 0;     // the next band to hand out
    int cleared = 0;  // the last band the check let through (band 0 needs none)
    bool stop = false;
    bool stopped = false;
    int failed_band = bands;
    std::exception_ptr failure;
    auto work = [&](int worker) {
        // Any other worker, and every worker when there is no check, takes bands without checking.
        const bool checks = check && std::this_thread::get_id() == caller;
        for (;;) {
            int band;
            {
                std::unique_lock<std::mutex> hold(lock);
                if (checks) {
                    if (stop || next >= bands) return;
                    band = next;
                    if (band > 0) {
                        bool go = false;
                        try {
                            go = check(band_start(band));
                        } catch (...) {
                            // A throwing check leaves go false, so the run stops, but it counts as
                            // a failure rather than a stop.
                            if (band < failed_band) failed_band = band, failure = std::current_exception();
                        }
                        if (!go) {
                            stopped = !failure;
                            stop = true;
                            cleared_more.notify_all();
                            return;
                        }
                        cleared = band;
                    }
                } else {
                    // With no check, lookahead is the band count, so this wait never blocks on
                    // cleared.
                    cleared_more.wait(hold, [&] { return stop || next >= bands || next <= cleared + lookahead; });
                    if (stop || next >= bands) return;
                    band = next;
                }
                next = band + 1;
                cleared_more.notify_all();
            }
            const int first = band_start(band), end = std::min(rows, band_start(band + 1));
            try {
                for (int c = first; c < end; ++c) fn(worker, c);
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock);
                // Only the exception of the lowest failing band is kept.
                if (band < failed_band) failed_band = band, failure = std::current_exception();
                stop = true;
                cleared_more.notify_all();
                return;
            }
        }
    };
    if (workers <= 1)
        work(0);
    else
        vlr::parallel_rows(workers, [&](int first, int) { work(first); }, 1);
    if (failure) std::rethrow_exception(failure);
    run.stopped = stopped;
    // When stopped, next is the refused band and every lower band was handed out and finished, so
    // a refusal at row 41 gives 41 rows done.
    run.rows_done = stopped ? std::min(rows, band_start(next)) : rows;
    return run;
}

} // namespace loomwarp
