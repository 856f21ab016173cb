// Tidewarp's differential-equation simulation on a 1000 x 1000 map: steps per second for the first-
// and the second-order scheme, our kernel (contiguous rows; whole rows through one batch when the
// equation does not read D) beside the plain per-point form of the rule (every pixel and coordinate
// through the maps' accessors, one evaluation at a time). Items are steps.
#include "tidewarp/core/simulation.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

constexpr int kSide = 1000;

// The identity with a smooth ripple, so every difference is non-trivial.
const vlr::PositionMap& start_map() {
    static const vlr::PositionMap m = [] {
        vlr::PositionMap p = vlr::identity_positions(kSide, kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                p(x, y).x += 3 * std::sin(x * 0.05) * std::cos(y * 0.03);
                p(x, y).y += 2 * std::cos(x * 0.02 + y * 0.04);
            }
        return p;
    }();
    return m;
}

// range(0): 1 or 2 (the order); range(1): 0 for "d+e" (the default, row by row), 1 for "e-a*0.01"
// (no D: whole rows at once); template argument: the plain rule.
template <bool Plain>
void BM_Step(benchmark::State& state) {
    tidewarp::SimulationSettings s;
    s.order = state.range(0) == 1 ? tidewarp::SchemeOrder::First : tidewarp::SchemeOrder::Second;
    s.equation = state.range(1) == 0 ? "d+e" : "e-a*0.01";
    s.dh = 0.2L;
    vlr::PositionMap map = start_map();
    vlr::PositionMap velocity(kSide, kSide, vlr::SourcePos{});
    map.detach();
    tidewarp::SimulationStepper stepper(s, kSide, kSide, Plain);
    for (auto _ : state) {
        stepper.step(map, &velocity);
        benchmark::DoNotOptimize(map.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::string(state.range(0) == 1 ? "1st order " : "2nd order ") + s.equation +
                   (Plain ? " plain rule" : stepper.batches_rows() ? " rows batched" : " ours"));
}

BENCHMARK(BM_Step<false>)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Step<true>)->ArgsProduct({{1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
