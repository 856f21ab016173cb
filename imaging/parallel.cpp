/*
 * Runs a row callback over [0, rows) in contiguous bands, one per thread, with the calling thread
 * taking band 0 and each band wrapped in WorkerMark. Exceptions are stored per band and rethrown
 * in band order only after every thread has joined.
 */
#include "imaging/parallel.h"

#include "imaging/map.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

namespace vlr {

namespace {
// Marks the current thread as running rows, so that a shared map written here fails loudly (map.h).
struct WorkerMark {
    WorkerMark() { ++detail::parallel_worker_depth; }
    ~WorkerMark() { --detail::parallel_worker_depth; }
    WorkerMark(const WorkerMark&) = delete;
    WorkerMark& operator=(const WorkerMark&) = delete;
};
} // namespace

int worker_count() {
    static const int n = std::max(1u, std::thread::hardware_concurrency());
    return n;
}

void parallel_rows(int rows, const std::function<void(int, int)>& fn, int min_rows_per_range) {
    if (rows <= 0) return;
    // Example: 20 rows at 8 per range give 2 bands, and 5 rows give 1 band, run inline.
    const int parts = std::clamp(rows / std::max(1, min_rows_per_range), 1, worker_count());
    if (parts == 1) {
        WorkerMark mark;
        fn(0, rows);
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<size_t>(parts));
    std::vector<std::thread> threads;
    threads.reserve(size_t(parts - 1));
    auto run = [&](int i) {
        // The 64-bit product cannot overflow; 10 rows in 3 bands give [0,3), [3,6) and [6,10).
        const int y0 = int(int64_t(rows) * i / parts), y1 = int(int64_t(rows) * (i + 1) / parts);
        try {
            WorkerMark mark;
            fn(y0, y1);
        } catch (...) {
            errors[size_t(i)] = std::current_exception();
        }
    };
    for (int i = 1; i < parts; ++i) threads.emplace_back(run, i);
    run(0);
    for (auto& t : threads) t.join();
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
}

} // namespace vlr
