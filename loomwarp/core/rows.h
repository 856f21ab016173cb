#pragma once
// The row loop of every Loomwarp run: rows 0..H-1 in bands, the first band row 0 alone and then twenty
// rows each, so that the check before each band comes before the rows c with c mod 20 = 1. Bands may
// run on several threads; they are handed out in increasing order, so whenever the run stops the rows
// done are a prefix of the picture.
#include <functional>

namespace loomwarp {

struct RowRun {
    bool stopped = false;
    int rows_done = 0;  // rows 0..rows_done-1 were computed (all of them unless stopped)
};

// `check(c)` runs on the calling thread before each band it takes, starting at row c (c mod 20 = 1);
// false stops the run (no band starts any more). The other threads run at most one band each past the
// last band the check let through, so a stop asked for at row c leaves at most the rows below
// c + 20 x (workers - 1) + 20 done. `fn(worker, c)` computes row c on worker
// `worker` (0..workers-1). `threads`: 1 runs everything on the calling thread, 0 uses every hardware
// thread, n at most n threads. An exception from `fn` stops the run and is rethrown once every worker
// has stopped (the one from the lowest band; every band below it has run to its end).
RowRun run_rows(int rows, int threads, const std::function<bool(int row)>& check,
                const std::function<void(int worker, int row)>& fn);

// Workers run_rows will use for `threads`.
int row_workers(int rows, int threads);

} // namespace loomwarp
