// "Shapes and Patterns": an implicit region on 2000 x 2000 (each pixel centre evaluated once through
// the batch evaluator and reused by the antialiasing samples, rows across threads) beside the plain
// per-point rule (every sample through value(), one thread); and 10^6 iterations of the IFS chaos game
// beside its plain rule. Items are pixels (implicit) or iterations (IFS), so items/s reads as their
// rate.
#include "velarium/effects/ifs.h"
#include "velarium/effects/shapes.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vlr;

constexpr int kSide = 2000;

std::vector<ImplicitSystem> region() {
    return {make_implicit_system("abs(x)^2+abs(y)^2+sin(x*5)*a", 0, 1, 0.2L, CombineOp::Max)};
}

ImplicitGrid grid(ImplicitPainter painter) {
    ImplicitGrid g;
    g.bounds = {-1.2L, 1.2L, -1.2L, 1.2L};
    g.dx = g.dy = kSide - 1;
    g.painter = painter;
    return g;
}

void implicit_fast(benchmark::State& state) {
    const ImplicitPainter painter = ImplicitPainter(state.range(0));
    auto sys = region();
    OpacityMap out(kSide, kSide, uint8_t(0));
    for (auto _ : state) {
        draw_implicit(out, sys, grid(painter));
        benchmark::DoNotOptimize(out.row(0));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

void implicit_plain(benchmark::State& state) {
    const ImplicitPainter painter = ImplicitPainter(state.range(0));
    auto sys = region();
    OpacityMap out(kSide, kSide, uint8_t(0));
    for (auto _ : state) {
        draw_implicit_reference(out, sys, grid(painter));
        benchmark::DoNotOptimize(out.row(0));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSide) * kSide);
}

std::vector<IfsSystem> fern() {
    return {make_ifs_system("", 1, "0.85*x+0.04*y", "-0.04*x+0.85*y+1.6", {}, 85, IfsVariation::Linear, {0, 255, 0}),
            make_ifs_system("", 2, "0.2*x-0.26*y", "0.23*x+0.22*y+1.6", {}, 7, IfsVariation::Linear, {255, 0, 0}),
            make_ifs_system("", 3, "-0.15*x+0.28*y", "0.26*x+0.24*y+0.44", {}, 7, IfsVariation::Swirl, {0, 0, 255}),
            make_ifs_system("", 4, "0*x", "0.16*y", {}, 1, IfsVariation::Linear, {255, 255, 255})};
}

IfsDrawing ifs_drawing() {
    IfsDrawing d;
    d.t1 = 1'000'000;
    d.texture = true;
    d.bounds = {-3, 3, 0, 10};
    d.seed = 7;
    return d;
}

void ifs_fast(benchmark::State& state) {
    auto sys = fern();
    for (auto _ : state) benchmark::DoNotOptimize(draw_ifs(sys, 640, 480, ifs_drawing()).pattern.row(0));
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}

void ifs_plain(benchmark::State& state) {
    auto sys = fern();
    for (auto _ : state) benchmark::DoNotOptimize(draw_ifs_reference(sys, 640, 480, ifs_drawing()).pattern.row(0));
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}

// 0 "Pixel", 1 "Antialias 4", 2 "Antialias 9"
BENCHMARK(implicit_fast)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(implicit_plain)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(ifs_fast)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ifs_plain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
