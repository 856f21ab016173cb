// The brush engine on a 6000 x 4000 surface: stamps of a 200-pixel brush with the tinted view update,
// fast (mask rectangle by rows) beside the plain whole-mask loop; and one 500-particle tick with its
// redraw, the deposits' bounding box beside the whole-view redraw. Items are stamps and ticks.
#include "base/random.h"
#include "velarium/canvas/brush_engine.h"
#include "velarium/canvas/selection.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kRadius = 200;

// Fills the clean picture with the same multiply-and-add sequence seeded with 12345, so every run
// stamps over identical pixels. The selection starts at 0 everywhere, and shown gets its own
// pixels through detach before draw_selection_view runs.
vlr::Document make_surface() {
    vlr::Document doc;
    doc.surface_width = kWidth;
    doc.surface_height = kHeight;
    doc.clean = vlr::RgbMap(kWidth, kHeight);
    uint32_t s = 12345;
    for (int y = 0; y < kHeight; ++y) {
        vlr::Rgb* row = doc.clean.row(y);
        for (int x = 0; x < kWidth; ++x) {
            s = s * 134775813u + 1u;
            row[x] = vlr::Rgb{uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8)};
        }
    }
    doc.selection = vlr::OpacityMap(kWidth, kHeight, 0);
    doc.shown = doc.clean;
    doc.shown.detach();
    vlr::draw_selection_view(doc);
    return doc;
}

// A soft round brush: 255 (1 - r / R) inside the disc.
vlr::BrushParams round_brush() {
    vlr::BrushParams b;
    // The mask is a (2R+1)-pixel square, 401 x 401, centred on (200, 200). Cells outside the disc
    // keep 0. For example, a cell 100 pixels from the centre gets lround(255 * 0.5) = 128.
    b.mask = vlr::OpacityMap(2 * kRadius + 1, 2 * kRadius + 1, 0);
    for (int y = 0; y <= 2 * kRadius; ++y)
        for (int x = 0; x <= 2 * kRadius; ++x) {
            const double r = std::hypot(x - kRadius, y - kRadius);
            if (r <= kRadius) b.mask(x, y) = uint8_t(std::lround(255 * (1 - r / kRadius)));
        }
    b.combine = vlr::CombineRule::Add;
    return b;
}

template <bool Reference>
void BM_Stamp(benchmark::State& state) {
    // The surface is built once, on the first run. Each template instantiation has its own static,
    // so the fast and plain variants do not share a document.
    static vlr::Document doc = make_surface();
    const vlr::BrushParams brush = round_brush();
    vlr::BrushPoints pts;
    // Seeding fixes the generator's sequence, so both variants draw the same numbers from the same
    // start.
    vlr::random::seed(1);
    int i = 0;
    for (auto _ : state) {
        // Centres stay at least 300 pixels from each edge, so a radius-200 stamp stays within the
        // surface. x cycles through 300 + (i * 37) mod 5400. For example, i = 2 gives x = 374 and
        // y = 406.
        const int x = 300 + (i * 37) % (kWidth - 600), y = 300 + (i * 53) % (kHeight - 600);
        ++i;
        const vlr::SurfaceRect r =
            Reference ? vlr::brush_call_reference(doc, brush, vlr::BrushView::Tinted, pts, x, y, true, true)
                      : vlr::brush_call(doc, brush, vlr::BrushView::Tinted, pts, x, y, true, true);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Stamp<false>)->Name("Stamp200_Tinted_Fast")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stamp<true>)->Name("Stamp200_Tinted_Plain")->Unit(benchmark::kMicrosecond);

template <bool WholeView>
void BM_ParticleTick(benchmark::State& state) {
    // This is the particle benchmark's own surface, separate from the stamp benchmarks' surfaces.
    static vlr::Document doc = make_surface();
    vlr::SpraySettings spray;
    vlr::ParticleState particles;
    vlr::random::seed(2);
    for (auto _ : state) {
        // A press is started on every iteration, so each timed tick begins from the same kind of
        // press.
        vlr::start_particle_press(particles, spray);
        const vlr::SurfaceRect r =
            vlr::emit_particles(doc.selection, particles, spray, kWidth / 2, kHeight / 2, 3, 2);
        if (WholeView) vlr::draw_selection_view(doc);
        else if (!r.empty()) vlr::draw_selection_view(doc, r);
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParticleTick<false>)->Name("ParticleTick500_BoxRedraw")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParticleTick<true>)->Name("ParticleTick500_WholeViewRedraw")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
