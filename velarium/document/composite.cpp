#include "velarium/document/composite.h"

#include "imaging/progress.h"
#include "base/random.h"
#include "velarium/document/blend.h"

#include <algorithm>
#include <mutex>
#include <climits>
#include <array>
#include <cstring>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vlr {

CompositeRoutine routine_of_quality_item(int index) {
    switch (index) {
    case 0:
    case 1: return CompositeRoutine::Fast;
    case 2: return CompositeRoutine::Variable;
    default: return CompositeRoutine::Full;
    }
}

SurfaceRect clamp_refresh_rect(int surface_width, int surface_height, int x1, int y1, int x2, int y2) {
    if (surface_width <= 0 || surface_height <= 0) return {};
    if (x1 == -1) {
        x1 = 0;
        y1 = 0;
        x2 = surface_width - 1;
        y2 = surface_height - 1;
    }
    // At least 2 columns and 2 rows; a surface of a single column or row keeps that one.
    auto clamp_axis = [](int& lo, int& hi, int size) {
        lo = std::min(std::max(0, lo), std::max(size - 2, 0));
        hi = std::max(std::min(hi, size - 1), std::min(lo + 1, size - 1));
    };
    clamp_axis(x1, x2, surface_width);
    clamp_axis(y1, y2, surface_height);
    return {x1, y1, x2, y2};
}

uint32_t random_state_after(uint32_t state, uint64_t draws) {
    // state -> a state + c, composed with itself by squaring: (a, c) o (a, c) = (a a, a c + c)
    uint32_t a = 134775813u, c = 1u;
    uint32_t acc_a = 1u, acc_c = 0u;
    while (draws) {
        if (draws & 1u) {
            acc_a = a * acc_a;
            acc_c = a * acc_c + c;
        }
        c = a * c + c;
        a = a * a;
        draws >>= 1u;
    }
    return acc_a * state + acc_c;
}

std::vector<int> layers_with_unknown_mode(const Document& doc) {
    std::vector<int> out;
    for (size_t i = 0; i < doc.layers.size(); ++i)
        if (!blend_mode_info(doc.layers[i].blend_mode)) out.push_back(int(i));
    return out;
}

namespace {

// A layer whose maps do not have its recorded size covers nothing.
bool has_maps(const layer& l) {
    return l.width > 0 && l.height > 0 && l.bitmap.width() == l.width && l.bitmap.height() == l.height &&
           l.opacity_map.width() == l.width && l.opacity_map.height() == l.height;
}

// A number outside the list is drawn as "Normal".
const BlendModeInfo& effective_mode(const layer& l) { return drawn_blend_mode(l.blend_mode); }

// m = opacity byte x (1/255), rounded to float32
inline float opacity_factor(uint8_t byte) { return float(static_cast<long double>(byte) * (1.0L / 255.0L)); }

// Random draws of a full-surface redraw before surface pixel (sx, sy): every covered pixel of a
// "Dissolve" or "User-Defined" layer draws once, row by row, bottom layer first within a pixel.
// A partial redraw starts each row where the whole redraw would be, so a rectangle shows the same
// pattern as the whole surface.
uint64_t surface_draws_before(const Document& doc, int sy, int sx) {
    uint64_t n = 0;
    for (const layer& l : doc.layers) {
        if (!has_maps(l) || !effective_mode(l).draws_random) continue;
        const int64_t left = std::max<int64_t>(0, int64_t(l.x) + doc.surface_offset_x);
        const int64_t right = std::min<int64_t>(doc.surface_width, int64_t(l.x) + doc.surface_offset_x + l.width);
        const int64_t top = std::max<int64_t>(0, int64_t(l.y) + doc.surface_offset_y);
        const int64_t bottom = std::min<int64_t>(doc.surface_height, int64_t(l.y) + doc.surface_offset_y + l.height);
        if (left >= right || top >= bottom) continue;
        const int64_t rows = std::clamp<int64_t>(sy - top, 0, bottom - top);
        n += uint64_t(rows) * uint64_t(right - left);
        if (sy >= top && sy < bottom) n += uint64_t(std::clamp<int64_t>(sx - left, 0, right - left));
    }
    return n;
}

// ---- the plain per-pixel loops, straight from the rules ----

// jump_rows: start each row's draws where the whole-surface redraw would (not possible when
// formulas draw random numbers of their own: then the draws simply follow one another).
void composite_reference(Document& doc, CompositeRoutine routine, const SurfaceRect& r, int32_t seed,
                         bool jump_rows, gray_function gray, const ProgressFn& progress,
                         EvaluationPlace* failed_at) {
    report_progress(progress, 0);
    // A report after each band of about 4096 pixels, a few hundred at most.
    const int band_rows = progress_band_rows(r.height(), std::max(1, 4096 / r.width()));
    // The draws of "Dissolve" and "User-Defined": row by row from the state the whole redraw has there,
    // or, when formulas draw too, from the process generator in strict sequence.
    uint32_t state = uint32_t(seed);
    if (routine == CompositeRoutine::Full && !jump_rows) random::seed(uint32_t(seed));
    const size_t n = doc.layers.size();
    std::vector<float> kr(n), kg(n), kb(n);
    // Each layer's context: the grey level and its own equations.
    std::vector<BlendContext> contexts(n);
    for (size_t i = 0; i < n; ++i) {
        layer& l = doc.layers[i];
        kr[i] = l.opacity * l.opacity_r;
        kg[i] = l.opacity * l.opacity_g;
        kb[i] = l.opacity * l.opacity_b;
        contexts[i].gray = gray;
        for (int c = 0; c < 3; ++c) contexts[i].equations[c] = &l.equation(c);
        if (jump_rows) contexts[i].random_state = &state;
    }
    const Rgb background{doc.background_r, doc.background_g, doc.background_b};
    for (int sy = r.y1; sy <= r.y2; ++sy) {
        if (sy > r.y1 && (sy - r.y1) % band_rows == 0) report_progress(progress, double(sy - r.y1) / r.height());
        if (routine == CompositeRoutine::Full && jump_rows)
            state = random_state_after(uint32_t(seed), surface_draws_before(doc, sy, r.x1));
        for (int sx = r.x1; sx <= r.x2; ++sx) {
            Rgb d = background;
            for (size_t i = 0; i < n; ++i) {
                const layer& l = doc.layers[i];
                if (!has_maps(l)) continue;
                const int64_t lx = int64_t(sx) - l.x - doc.surface_offset_x;
                const int64_t ly = int64_t(sy) - l.y - doc.surface_offset_y;
                if (lx < 0 || ly < 0 || lx >= l.width || ly >= l.height) continue;
                const Rgb s = l.bitmap(int(lx), int(ly));
                const uint8_t byte = l.opacity_map(int(lx), int(ly));
                switch (routine) {
                case CompositeRoutine::Fast: {
                    // d = Round((1 - k) d + s k)
                    auto mix = [](uint8_t dv, uint8_t sv, float k) {
                        return blend_round((1 - (long double)k) * dv + sv * (long double)k);
                    };
                    d = {mix(d.r, s.r, kr[i]), mix(d.g, s.g, kg[i]), mix(d.b, s.b, kb[i])};
                    break;
                }
                case CompositeRoutine::Variable: {
                    // w = float(k m); d = Round((1 - w) d + w s)
                    const float m = opacity_factor(byte);
                    auto mix = [m](uint8_t dv, uint8_t sv, float k) {
                        const float w = k * m;
                        return blend_round((1 - (long double)w) * dv + (long double)w * sv);
                    };
                    d = {mix(d.r, s.r, kr[i]), mix(d.g, s.g, kg[i]), mix(d.b, s.b, kb[i])};
                    break;
                }
                case CompositeRoutine::Full: {
                    const long double m = opacity_factor(byte);
                    try {
                        d = effective_mode(l).function(d, s, m * l.opacity, m * kr[i], m * kg[i], m * kb[i], contexts[i]);
                    } catch (...) {
                        if (failed_at) *failed_at = EvaluationPlace{int(i), sx, sy};
                        throw;
                    }
                    break;
                }
                }
            }
            doc.shown(sx, sy) = d;
        }
    }
    if (routine == CompositeRoutine::Full && jump_rows)
        random::seed(random_state_after(uint32_t(seed), surface_draws_before(doc, doc.surface_height, 0)));
    report_progress(progress, 1);
}

// ---- the row-wise path: per row, layer after layer over its covered span ----

struct LayerPlan {
    const layer* source = nullptr;
    int index = 0;
    const BlendModeInfo* mode = nullptr;
    int64_t left = 0, top = 0;  // surface position of the layer's pixel (0, 0)
    bool draws = false;         // takes one random real per covered pixel
    std::unique_ptr<LayerWeights> weights;

    // The covered surface columns [a, b] of row sy within [x1, x2]; false when none.
    bool span(int sy, int x1, int x2, int& a, int& b, int& ly) const {
        const int64_t y = int64_t(sy) - top;
        if (y < 0 || y >= source->height) return false;
        const int64_t lo = std::max<int64_t>(x1, left), hi = std::min<int64_t>(x2, left + source->width - 1);
        if (lo > hi) return false;
        a = int(lo);
        b = int(hi);
        ly = int(y);
        return true;
    }
};

// Per-worker resources of the row-wise path: random reals per drawing layer, a context per layer with
// the worker's own copies of the equations, the spans of the current row.
struct RowWorker {
    std::vector<std::vector<double>> u;
    std::vector<std::unique_ptr<TParser>> eq_copies;
    std::vector<BlendContext> contexts;
    std::vector<int> span_a, span_b, span_ly;
    std::vector<char> covers;
    std::vector<Rgb> row;  // the row being composited, in cache until it is stored in the images

    RowWorker(const std::vector<LayerPlan>& plans, int cols, gray_function gray)
        : u(plans.size()), contexts(plans.size()), span_a(plans.size()), span_b(plans.size()),
          span_ly(plans.size()), covers(plans.size()), row(size_t(cols)) {
        for (size_t k = 0; k < plans.size(); ++k) {
            if (plans[k].draws) u[k].resize(size_t(cols));
            contexts[k].gray = gray;
            if (plans[k].mode->uses_equations)
                for (int c = 0; c < 3; ++c) {
                    eq_copies.push_back(std::make_unique<TParser>(plans[k].source->equation(c)));
                    contexts[k].equations[c] = eq_copies.back().get();
                }
        }
    }
};

// What a redraw may change, kept so that a redraw that fails or is cancelled leaves everything as it
// was: the shown image (whole when the redraw resizes it, otherwise the rectangle), the clean composite
// when the redraw resizes it (otherwise it is written only once the redraw has succeeded), and the
// process generator.
class RedrawBackup {
public:
    RedrawBackup(const Document& doc, const SurfaceRect& r) : r_(r), random_state_(random::state()) {
        shown_resized_ = doc.shown.width() != doc.surface_width || doc.shown.height() != doc.surface_height;
        clean_resized_ = doc.clean.width() != doc.surface_width || doc.clean.height() != doc.surface_height;
        if (shown_resized_) {
            shown_ = doc.shown;
        } else {
            shown_ = RgbMap(r.width(), r.height());
            for (int y = r.y1; y <= r.y2; ++y)
                std::copy(doc.shown.row(y) + r.x1, doc.shown.row(y) + r.x2 + 1, shown_.row(y - r.y1));
        }
        if (clean_resized_) clean_ = doc.clean;
    }

    void restore(Document& doc) {
        if (shown_resized_) {
            doc.shown = std::move(shown_);
        } else {
            for (int y = r_.y1; y <= r_.y2; ++y)
                std::copy(shown_.row(y - r_.y1), shown_.row(y - r_.y1) + r_.width(), doc.shown.row(y) + r_.x1);
        }
        if (clean_resized_) doc.clean = std::move(clean_);
        random::seed(random_state_);
    }

private:
    SurfaceRect r_;
    uint32_t random_state_;
    bool shown_resized_ = false, clean_resized_ = false;
    RgbMap shown_, clean_;
};

// Stores a finished row into an image. A redraw larger than the caches stores around them (streaming
// stores: no read of the old pixels, nothing of the image kept in cache that would soon be evicted);
// a small one stores normally, the view reading it next. `stream_fence` after the last streamed row.
void store_row(Rgb* to, const Rgb* from, int n, bool stream) {
    const size_t bytes = size_t(n) * sizeof(Rgb);
#if defined(__SSE2__)
    if (stream && bytes >= 64) {
        auto* d = reinterpret_cast<uint8_t*>(to);
        const auto* s = reinterpret_cast<const uint8_t*>(from);
        const size_t head = (16 - (reinterpret_cast<uintptr_t>(d) & 15)) & 15;
        std::memcpy(d, s, head);
        size_t i = head;
        for (; i + 64 <= bytes; i += 64)
            for (size_t k = 0; k < 64; k += 16)
                _mm_stream_si128(reinterpret_cast<__m128i*>(d + i + k),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + k)));
        std::memcpy(d + i, s + i, bytes - i);
        return;
    }
#else
    (void)stream;
#endif
    std::memcpy(to, from, bytes);
}
void stream_fence() {
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

void copy_rect(const RgbMap& from, RgbMap& to, const SurfaceRect& r) {
    for (int sy = r.y1; sy <= r.y2; ++sy) std::copy(from.row(sy) + r.x1, from.row(sy) + r.x2 + 1, to.row(sy) + r.x1);
}

} // namespace

const layer* layer_equal_to_composite(const Document& doc) {
    if (doc.layers.size() != 1) return nullptr;
    const layer& l = doc.layers[0];
    if (!has_maps(l) || l.width != doc.surface_width || l.height != doc.surface_height ||
        int64_t(l.x) + doc.surface_offset_x != 0 || int64_t(l.y) + doc.surface_offset_y != 0)
        return nullptr;
    if (effective_mode(l).mode != BlendMode::Normal || l.opacity != 1.0f || l.opacity_r != 1.0f ||
        l.opacity_g != 1.0f || l.opacity_b != 1.0f)
        return nullptr;
    const uint8_t* a = l.opacity_map.data();
    const size_t n = l.opacity_map.size();
    // Opaque everywhere: a scan that stops at the first byte below 255.
    constexpr size_t kChunk = 4096;
    for (size_t i = 0; i < n; i += kChunk) {
        const size_t end = std::min(n, i + kChunk);
        uint8_t all = 255;
        for (size_t k = i; k < end; ++k) all &= a[k];
        if (all != 255) return nullptr;
    }
    return &l;
}

SurfaceRect composite(Document& doc, CompositeRoutine routine, int x1, int y1, int x2, int y2, int32_t random_seed,
                      const CompositeOptions& options) {
    const SurfaceRect r = clamp_refresh_rect(doc.surface_width, doc.surface_height, x1, y1, x2, y2);
    if (r.empty()) return r;

    // Equations that draw random numbers themselves must see the exact sequential draw order.
    bool formulas_draw = false;
    bool has_user_defined = false;
    if (routine == CompositeRoutine::Full)
        for (const layer& l : doc.layers)
            if (effective_mode(l).uses_equations) {
                has_user_defined = true;
                for (int c = 0; c < 3; ++c) formulas_draw |= l.equation(c).uses_random();
            }
    const bool sequential_only = formulas_draw;

    // A redraw that can fail (equations) or be cancelled keeps what it changes until it has succeeded.
    std::optional<RedrawBackup> backup;
    if (has_user_defined || options.progress) backup.emplace(doc, r);
    try {
        if (doc.shown.width() != doc.surface_width || doc.shown.height() != doc.surface_height)
            doc.shown.resize(doc.surface_width, doc.surface_height);
        if (doc.clean.width() != doc.surface_width || doc.clean.height() != doc.surface_height)
            doc.clean.resize(doc.surface_width, doc.surface_height);

        if (options.reference || sequential_only) {
            composite_reference(doc, routine, r, random_seed, !formulas_draw, options.gray, options.progress,
                                options.failed_at);
            copy_rect(doc.shown, doc.clean, r);
            return r;
        }

        // Plans: weights per opacity byte, spans, random use.
        std::vector<LayerPlan> plans;
        plans.reserve(doc.layers.size());
        for (size_t i = 0; i < doc.layers.size(); ++i) {
            const layer& l = doc.layers[i];
            if (!has_maps(l)) continue;
            LayerPlan p;
            p.source = &l;
            p.index = int(i);
            p.left = int64_t(l.x) + doc.surface_offset_x;
            p.top = int64_t(l.y) + doc.surface_offset_y;
            p.weights = std::make_unique<LayerWeights>();
            make_layer_weights(l.opacity, l.opacity_r, l.opacity_g, l.opacity_b, *p.weights);
            // k_c = float(opacity x channel factor)
            const float k[3] = {l.opacity * l.opacity_r, l.opacity * l.opacity_g, l.opacity * l.opacity_b};
            switch (routine) {
            case CompositeRoutine::Full:
                p.mode = &effective_mode(l);
                p.draws = p.mode->draws_random;
                break;
            case CompositeRoutine::Variable:
                // "Normal" with the channel weights rounded to float32: w_c = float(k_c m)
                p.mode = &drawn_blend_mode(BlendMode::Normal);
                for (int c = 0; c < 3; ++c)
                    for (int b = 0; b < 256; ++b) p.weights->w[c][b] = k[c] * opacity_factor(uint8_t(b));
                break;
            case CompositeRoutine::Fast:
                // "Normal" with the opacity map ignored: w_c = k_c for every byte
                p.mode = &drawn_blend_mode(BlendMode::Normal);
                for (int c = 0; c < 3; ++c)
                    std::fill(std::begin(p.weights->w[c]), std::end(p.weights->w[c]), (long double)k[c]);
                break;
            }
            if (routine != CompositeRoutine::Full) update_layer_weights(*p.weights);
            plans.push_back(std::move(p));
        }

        const int rows = r.height(), cols = r.width();
        bool any_draws = false;
        for (const LayerPlan& p : plans) any_draws |= p.draws;

        // Random draws before each row in the sequential order.
        std::vector<uint64_t> draws_before;
        if (any_draws) {
            draws_before.resize(size_t(rows));
            for (int row = 0; row < rows; ++row)
                draws_before[size_t(row)] = surface_draws_before(doc, r.y1 + row, r.x1);
        }

        const Rgb background{doc.background_r, doc.background_g, doc.background_b};
        // One row of background copied into each row (a byte-wise fill of 3-byte pixels is slow).
        const std::vector<Rgb> background_row(static_cast<size_t>(cols), background);
        // Bands of at least 64K pixels (and 8 rows): enough work per hand-over between threads.
        const int64_t min_rows = std::max<int64_t>(8, (int64_t(1) << 16) / std::max(cols, 1));
        const int band_rows = progress_band_rows(rows, int(std::min<int64_t>(min_rows, rows)));
        std::vector<std::unique_ptr<RowWorker>> workers(size_t(band_workers(rows, band_rows, options.threads)));
        // Streaming stores above 8 MiB of rows (beyond what the caches keep).
        const bool stream = uint64_t(rows) * uint64_t(cols) * sizeof(Rgb) >= (uint64_t(8) << 20);

        // A row stops at its first failing evaluation in the sequential order (pixel by pixel, layer
        // by layer) and throws it; the bands below it have all run, so the first failure is the one seen.
        // The place of the failure thrown: the lowest failing row's (run_bands rethrows the lowest band's).
        std::mutex place_lock;
        EvaluationPlace first_place{-1, 0, INT_MAX};
        auto run_rows = [&](int worker, int first, int end) {
            std::unique_ptr<RowWorker>& w = workers[size_t(worker)];
            if (!w) w = std::make_unique<RowWorker>(plans, cols, options.gray);
            for (int row = first; row < end; ++row) {
                const int sy = r.y1 + row;
                Rgb* d = w->row.data();
                std::memcpy(d, background_row.data(), size_t(cols) * sizeof(Rgb));
                for (size_t k = 0; k < plans.size(); ++k)
                    w->covers[k] = plans[k].span(sy, r.x1, r.x2, w->span_a[k], w->span_b[k], w->span_ly[k]);
                if (any_draws) {
                    // Hand out the draws pixel by pixel, bottom layer first within a pixel.
                    uint32_t state = random_state_after(uint32_t(random_seed), draws_before[size_t(row)]);
                    for (int sx = r.x1; sx <= r.x2; ++sx)
                        for (size_t k = 0; k < plans.size(); ++k)
                            if (plans[k].draws && w->covers[k] && sx >= w->span_a[k] && sx <= w->span_b[k]) {
                                state = state * 134775813u + 1u;
                                w->u[k][size_t(sx - w->span_a[k])] = double(state) / 4294967296.0;
                            }
                }
                int limit = r.x2 + 1;  // columns from here on follow a failed pixel
                std::exception_ptr failure;
                int failed_layer = -1;
                for (size_t k = 0; k < plans.size(); ++k) {
                    if (!w->covers[k]) continue;
                    const LayerPlan& p = plans[k];
                    const int a = w->span_a[k], b = std::min(w->span_b[k], limit - 1);
                    if (a > b) continue;
                    const int lx = int(a - p.left);
                    const Rgb* s = p.source->bitmap.row(w->span_ly[k]) + lx;
                    const uint8_t* op = p.source->opacity_map.row(w->span_ly[k]) + lx;
                    Rgb* dd = d + (a - r.x1);
                    const int n = b - a + 1;
                    int failed_at = -1;
                    try {
                        p.mode->span(*p.mode, w->contexts[k], *p.weights, dd, s, op, n,
                                     p.draws ? w->u[k].data() : nullptr, &failed_at);
                    } catch (...) {
                        limit = a + std::max(failed_at, 0);
                        failure = std::current_exception();
                        failed_layer = p.index;
                    }
                }
                if (failure) {
                    std::lock_guard<std::mutex> hold(place_lock);
                    if (sy < first_place.y) first_place = EvaluationPlace{failed_layer, limit, sy};
                }
                if (failure) {
                    // the row as far as it was blended, as the plain loop leaves it (the backup restores it)
                    store_row(doc.shown.row(sy) + r.x1, d, cols, false);
                    if (stream) stream_fence();
                    std::rethrow_exception(failure);  // the redraw stops here
                }
                store_row(doc.shown.row(sy) + r.x1, d, cols, stream);
                if (!backup) store_row(doc.clean.row(sy) + r.x1, d, cols, stream);
            }
            if (stream) stream_fence();  // the rows are in memory before the band is handed back
        };
        doc.shown.detach();  // workers write both images: neither may share its pixels while they run
        doc.clean.detach();
        try {
            run_bands(rows, band_rows, options.threads, options.progress, run_rows);
        } catch (...) {
            if (options.failed_at && first_place.layer >= 0) *options.failed_at = first_place;
            throw;
        }

        if (backup) copy_rect(doc.shown, doc.clean, r);
        if (routine == CompositeRoutine::Full)
            random::seed(random_state_after(uint32_t(random_seed), surface_draws_before(doc, doc.surface_height, 0)));
        return r;
    } catch (...) {
        if (backup) backup->restore(doc);
        throw;
    }
}

} // namespace vlr
