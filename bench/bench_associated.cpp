// The associated effect over a 4000 x 3000 selection: the constant colour with "Multiply" and the
// "Foreground" alpha rule, our row kernels (1 and 2 threads) beside the plain per-pixel rule, and beside
// the compositor's "Multiply" span kernel over the same pixels with per-pixel opacity (1 and 2 threads).
// Items are pixels.
#include "imaging/parallel.h"
#include "velarium/document/blend.h"
#include "velarium/effects/associated.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

struct Fixture {
    vlr::RgbMap bitmap{kWidth, kHeight};
    vlr::OpacityMap opacity{kWidth, kHeight};
    vlr::OpacityMap selection{kWidth, kHeight};
    Fixture() {
        uint32_t s = 99;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                s = s * 134775813u + 1u;
                bitmap(x, y) = vlr::Rgb{uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8)};
                opacity(x, y) = uint8_t(s >> 4);
                selection(x, y) = uint8_t(s >> 12);
            }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

vlr::AssociatedSettings multiply() {
    vlr::AssociatedSettings s;
    s.mode = vlr::BlendMode::Multiply;
    s.alpha = vlr::AlphaRule::Foreground;
    return s;
}

void run_effect(benchmark::State& state, bool plain, bool threads) {
    Fixture& f = fixture();
    vlr::AssociatedRun run(multiply());
    const vlr::SurfaceRect region{0, 0, kWidth - 1, kHeight - 1};
    for (auto _ : state) {
        // The same input every time: the maps are copied outside the timing (they share pixels until
        // the effect writes, which copies them once inside it, as the command's first write does).
        state.PauseTiming();
        vlr::RgbMap bitmap = f.bitmap;
        vlr::OpacityMap opacity = f.opacity;
        bitmap.detach();
        opacity.detach();
        state.ResumeTiming();
        vlr::AssociatedTarget t;
        t.bitmap = &bitmap, t.opacity = &opacity, t.selection = &f.selection;
        if (plain)
            run.apply_reference(region, t);
        else
            run.apply(region, t, {}, threads);
        benchmark::DoNotOptimize(bitmap.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

// The compositor's kernel: a layer of the effect colour over the same pixels with the selection as
// its opacity.
void run_compositor(benchmark::State& state, bool threads, bool exact = false) {
    Fixture& f = fixture();
    auto weights = std::make_unique<vlr::LayerWeights>();
    vlr::make_layer_weights(1, 1, 1, 1, *weights);
    if (exact) {
        for (int b = 0; b < 256; ++b) {
            weights->op[b] = b / 255.0L;
            for (int k = 0; k < 3; ++k) weights->w[k][b] = b / 255.0L;
        }
        vlr::update_layer_weights(*weights);
    }
    const std::vector<vlr::Rgb> colour(size_t(kWidth), vlr::Rgb{95, 112, 255});
    const vlr::BlendContext ctx;
    for (auto _ : state) {
        state.PauseTiming();
        vlr::RgbMap bitmap = f.bitmap;
        bitmap.detach();
        state.ResumeTiming();
        auto rows = [&](int first, int end) {
            for (int y = first; y < end; ++y)
                vlr::blend_span(vlr::BlendMode::Multiply, ctx, *weights, bitmap.row(y), colour.data(),
                                f.selection.row(y), kWidth, nullptr);
        };
        if (threads)
            vlr::parallel_rows(kHeight, rows, 64);
        else
            rows(0, kHeight);
        benchmark::DoNotOptimize(bitmap.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}

BENCHMARK_CAPTURE(run_effect, ours_1thread, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run_compositor, compositor_multiply_1thread, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run_effect, ours_2threads, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run_compositor, compositor_multiply_2threads, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run_compositor, compositor_exact_weights_1thread, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run_effect, plain_rule_1thread, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
