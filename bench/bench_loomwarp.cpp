// Loomwarp's motion blur on a 2000 x 2000 picture: the default analytic formulas with a time term
// (x+t*sin(4*y)/10, y+t*cos(4*x)/10), 16 cells of P(t) = t^2, t from 0 to 1. The fast kernel (rows
// in batches, on 1 and on every thread) beside the plain rule (one pixel after the other, single
// evaluations, one thread). Items are pixels.
#include "loomwarp/core/blur.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int kSide = 2000;

const vlr::RgbMap& source() {
    static const vlr::RgbMap m = [] {
        vlr::RgbMap p(kSide, kSide);
        uint32_t s = 12345;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                s = s * 134775813u + 1u;
                p(x, y) = {uint8_t(s >> 24), uint8_t((x + y) & 255), uint8_t(s >> 8)};
            }
        return p;
    }();
    return m;
}

void blur(benchmark::State& state, int threads, bool plain) {
    loomwarp::MappingSettings s;
    s.width = s.height = kSide;
    s.analytic.x = "x+t*sin(4*y)/10";
    s.analytic.y = "y+t*cos(4*x)/10";
    vlr::TParser weights;
    const loomwarp::BlurPlan plan = loomwarp::plan_blur(s, loomwarp::BlurSettings{0, 1, 16, "t^2"}, weights);
    loomwarp::RunControl control;
    control.threads = threads;
    vlr::RgbMap dest;
    for (auto _ : state) {
        loomwarp::Evaluators ev;
        loomwarp::run_motion_blur(source(), s, plan, ev, dest, control, plain);
        benchmark::DoNotOptimize(dest.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void BM_blur_fast_1thread(benchmark::State& state) { blur(state, 1, false); }
void BM_blur_fast_all_threads(benchmark::State& state) { blur(state, 0, false); }
void BM_blur_plain_rule(benchmark::State& state) { blur(state, 1, true); }

BENCHMARK(BM_blur_fast_1thread)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_blur_fast_all_threads)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_blur_plain_rule)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
