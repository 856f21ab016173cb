// The selection on a 6000 x 4000 surface: drawing the grey and tinted views over the clean composite,
// and the Fill tool's flood (a uniform surface in RGB and HSL, and a noisy one), each beside its plain
// reference rule. Items processed are surface pixels, so items/s reads as pixels per second; the
// "Mpx/s" column gives megapixels per second.
#include "velarium/canvas/fill.h"
#include "velarium/canvas/selection.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr double kPixels = double(kWidth) * kHeight;

uint32_t g_state = 12345;
uint8_t next_byte() { return uint8_t((g_state = g_state * 134775813u + 1u) >> 24); }

// The surface with a clean composite of `paint` and a zero selection.
template <class Paint>
vlr::Document make_surface(Paint paint) {
    vlr::Document doc;
    doc.surface_width = kWidth;
    doc.surface_height = kHeight;
    doc.clean = vlr::RgbMap(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        vlr::Rgb* row = doc.clean.row(y);
        for (int x = 0; x < kWidth; ++x) row[x] = paint();
    }
    doc.shown = doc.clean;
    doc.shown.detach();
    doc.selection = vlr::OpacityMap(kWidth, kHeight, 0);
    return doc;
}

const vlr::Document& random_surface() {
    static const vlr::Document doc = [] {
        vlr::Document d = make_surface([] { return vlr::Rgb{next_byte(), next_byte(), next_byte()}; });
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) d.selection(x, y) = next_byte();
        return d;
    }();
    return doc;
}

void count(benchmark::State& st) {
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(kPixels));
    st.counters["Mpx/s"] = benchmark::Counter(kPixels * double(st.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void selection_view(benchmark::State& st, uint8_t view, bool reference) {
    vlr::Document doc = random_surface();
    doc.shown.detach();
    doc.selection_view = view;
    const vlr::SurfaceRect all{0, 0, kWidth - 1, kHeight - 1};
    for (auto _ : st) {
        if (reference)
            vlr::draw_selection_view_reference(doc, all);
        else
            vlr::draw_selection_view(doc, all);
        benchmark::DoNotOptimize(doc.shown.data());
    }
    count(st);
}

// A uniform grey surface, or one with small noise around it (every channel 120 + 0..15).
vlr::Document fill_surface(bool noisy) {
    if (!noisy) return make_surface([] { return vlr::Rgb{120, 130, 140}; });
    return make_surface([] {
        return vlr::Rgb{uint8_t(120 + (next_byte() & 15)), uint8_t(130 + (next_byte() & 15)),
                        uint8_t(140 + (next_byte() & 15))};
    });
}

void flood(benchmark::State& st, bool noisy, bool hsl, bool reference) {
    vlr::Document doc = fill_surface(noisy);
    vlr::FillSettings s;  // "Max", "Euclid", all eight directions, adaptive marks
    s.hsl = hsl;
    const vlr::Rgb seed = doc.clean(kWidth / 2, kHeight / 2);
    for (auto _ : st) {
        const vlr::SurfaceRect r = reference ? vlr::flood_fill_reference(doc, kWidth / 2, kHeight / 2, seed, s)
                                             : vlr::flood_fill(doc, kWidth / 2, kHeight / 2, seed, s);
        benchmark::DoNotOptimize(r);
    }
    count(st);
}

} // namespace

int main(int argc, char** argv) {
    auto add = [](const char* name, auto fn, auto... args) {
        return benchmark::RegisterBenchmark(name, fn, args...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("selection_view/grey", selection_view, uint8_t(1), false);
    add("selection_view/grey_reference", selection_view, uint8_t(1), true);
    add("selection_view/tinted", selection_view, uint8_t(2), false);
    add("selection_view/tinted_reference", selection_view, uint8_t(2), true);
    add("flood_fill/uniform_rgb", flood, false, false, false);
    add("flood_fill/uniform_hsl", flood, false, true, false);
    add("flood_fill/noisy_rgb", flood, true, false, false);
    add("flood_fill/noisy_hsl", flood, true, true, false);
    add("flood_fill/uniform_rgb_reference", flood, false, false, true)->Iterations(1);
    add("flood_fill/noisy_rgb_reference", flood, true, false, true)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
