#pragma once
// Splits rows across worker threads. Kernels stay plain row loops; this decides who runs which rows.
#include <functional>

namespace vlr {

// Number of worker threads used by parallel_rows (hardware threads, at least 1).
int worker_count();

// Calls fn(first_row, end_row) on disjoint ranges that together cover [0, rows).
// Ranges run on up to worker_count() threads; with few rows everything runs on the calling thread.
// If any call throws, the first exception (by range order) is rethrown after all threads finish.
void parallel_rows(int rows, const std::function<void(int, int)>& fn, int min_rows_per_range = 8);

} // namespace vlr
