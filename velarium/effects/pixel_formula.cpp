#include "velarium/effects/pixel_formula.h"

#include "expr/field_error.h"
#include "expr/parser.h"
#include "base/error.h"
#include "imaging/numbers.h"
#include "imaging/progress.h"

#include <array>
#include <memory>
#include <vector>

namespace vlr {

namespace {

constexpr int kA = 0, kB = 1, kC = 2, kD = 3, kX = 5, kY = 6;

// The fields' labels: an error of a formula is named by its field ("R: Error parsing expression: ...").
constexpr const char* kLabels[4] = {"R:", "G:", "B:", "\u03B1:"};

// x = i / (width - 1); a layer one pixel wide has only x = 0.
long double unit_coordinate(int i, int n) { return n > 1 ? static_cast<long double>(i) / (n - 1) : 0.0L; }

struct Compiled {
    std::array<TParser, 4> parsers;  // R, G, B, alpha
    bool uses_random = false;
};

Compiled compile(const PixelFormulas& f) {
    Compiled c;
    const std::array<const std::string*, 4> texts{&f.r, &f.g, &f.b, &f.alpha};
    for (size_t k = 0; k < 4; ++k) {
        in_field(kLabels[k], [&] { c.parsers[k].set_expression(*texts[k]); });
        c.uses_random = c.uses_random || c.parsers[k].uses_random();
    }
    return c;
}

// The reference order: column by column, row by row within a column, R, G, B then alpha per pixel.
// Random-driven formulas need exactly this order of draws; it also finds the first failing pixel.
// Reports progress after each band of columns.
void apply_in_order(Compiled& c, const RgbMap& rgb, const OpacityMap& opacity, RgbMap& out_rgb, OpacityMap& out_opacity,
                    const LayerRect& region, const ProgressFn& progress) {
    const int w = rgb.width(), h = rgb.height();
    const int columns = region.width();
    report_progress(progress, 0);
    const int band = progress_band_rows(columns, std::max(1, 4096 / std::max(region.height(), 1)));
    for (int i = region.x1; i <= region.x2; ++i) {
        const int done = i - region.x1;
        if (done > 0 && done % band == 0) report_progress(progress, double(done) / columns);
        const long double x = unit_coordinate(i, w);
        for (int j = region.y1; j <= region.y2; ++j) {
            const Rgb p = rgb(i, j);
            const long double vars[] = {p.r / 255.0L, p.g / 255.0L, p.b / 255.0L, opacity(i, j) / 255.0L};
            uint8_t result[4];
            for (size_t k = 0; k < 4; ++k) {
                TParser& e = c.parsers[k];
                for (int v = 0; v < 4; ++v) e.var(v) = vars[v];
                e.var(kX) = x;
                e.var(kY) = unit_coordinate(j, h);
                try {
                    result[k] = unit_to_byte(e.value());
                } catch (...) {
                    rethrow_for_field(kLabels[k]);
                }
            }
            out_rgb(i, j) = Rgb{result[0], result[1], result[2]};
            out_opacity(i, j) = result[3];
        }
    }
    report_progress(progress, 1);
}

// Row by row over worker threads, each formula evaluated for a whole row of the region at once; bands
// of rows go to the threads in turn and the calling thread reports progress between its bands.
// Only for formulas that draw no random numbers, whose results do not depend on order.
void apply_by_rows(const Compiled& c, const RgbMap& rgb, const OpacityMap& opacity, RgbMap& out_rgb, OpacityMap& out_opacity,
                   const LayerRect& region, const ProgressFn& progress) {
    const int w = region.width(), h = rgb.height();
    const int rows = region.height();
    std::vector<long double> xs(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i) xs[size_t(i)] = unit_coordinate(region.x1 + i, rgb.width());
    // Each worker evaluates with its own cells and buffers.
    struct Worker {
        std::array<TParser, 4> parsers;
        std::vector<long double> in, res;
    };
    // Bands of at least 16K pixels (and 8 rows).
    const int band = progress_band_rows(rows, std::min(rows, std::max(8, 16384 / std::max(w, 1))));
    std::vector<std::unique_ptr<Worker>> workers(size_t(band_workers(rows, band, true)));
    run_bands(rows, band, true, progress, [&](int worker, int first, int end) {
        std::unique_ptr<Worker>& wk = workers[size_t(worker)];
        if (!wk)
            wk.reset(new Worker{c.parsers, std::vector<long double>(size_t(w) * 4),
                                std::vector<long double>(size_t(w) * 4)});
        std::array<TParser, 4>& parsers = wk->parsers;
        std::vector<long double>& res = wk->res;
        long double* a = wk->in.data();
        long double* b = a + w;
        long double* cc = b + w;
        long double* d = cc + w;
        const long double* vars[kVariableCount] = {};
        vars[kA] = a, vars[kB] = b, vars[kC] = cc, vars[kD] = d, vars[kX] = xs.data();
        for (int y = region.y1 + first; y < region.y1 + end; ++y) {
            const Rgb* src = rgb.row(y) + region.x1;
            const uint8_t* op = opacity.row(y) + region.x1;
            for (int i = 0; i < w; ++i) {
                a[i] = src[i].r / 255.0L;
                b[i] = src[i].g / 255.0L;
                cc[i] = src[i].b / 255.0L;
                d[i] = op[i] / 255.0L;
            }
            for (size_t k = 0; k < 4; ++k) {
                parsers[k].var(kY) = unit_coordinate(y, h);
                try {
                    parsers[k].evaluate_batch(vars, size_t(w), res.data() + k * size_t(w));
                } catch (...) {
                    rethrow_for_field(kLabels[k]);
                }
            }
            Rgb* dst = out_rgb.row(y) + region.x1;
            uint8_t* dop = out_opacity.row(y) + region.x1;
            for (int i = 0; i < w; ++i) {
                dst[i] = Rgb{unit_to_byte(res[size_t(i)]), unit_to_byte(res[size_t(w) + size_t(i)]),
                             unit_to_byte(res[2 * size_t(w) + size_t(i)])};
                dop[i] = unit_to_byte(res[3 * size_t(w) + size_t(i)]);
            }
        }
    });
}

} // namespace

void apply_pixel_formulas(RgbMap& rgb, OpacityMap& opacity, const PixelFormulas& formulas, const ProgressFn& progress) {
    apply_pixel_formulas(rgb, opacity, formulas, whole_rect(rgb.width(), rgb.height()), progress);
}

void apply_pixel_formulas(RgbMap& rgb, OpacityMap& opacity, const PixelFormulas& formulas, const LayerRect& region,
                          const ProgressFn& progress) {
    if (opacity.width() != rgb.width() || opacity.height() != rgb.height())
        throw Error("The opacity map does not match the picture's size");
    Compiled c = compile(formulas);
    const LayerRect r{std::max(region.x1, 0), std::max(region.y1, 0), std::min(region.x2, rgb.width() - 1),
                      std::min(region.y2, rgb.height() - 1)};
    if (r.empty()) {
        report_progress(progress, 0);
        report_progress(progress, 1);
        return;
    }
    // The results go to other maps: an error or a cancel leaves the given ones untouched. Over the
    // whole layer they start empty; over a part they start as the layer, detached before the threads
    // write their rows.
    const bool whole = r == whole_rect(rgb.width(), rgb.height());
    RgbMap out_rgb = whole ? RgbMap(rgb.width(), rgb.height()) : rgb;
    OpacityMap out_opacity = whole ? OpacityMap(rgb.width(), rgb.height()) : opacity;
    out_rgb.detach();
    out_opacity.detach();
    if (c.uses_random) {
        apply_in_order(c, rgb, opacity, out_rgb, out_opacity, r, progress);
    } else {
        try {
            apply_by_rows(c, rgb, opacity, out_rgb, out_opacity, r, progress);
        } catch (const EEvaluationError&) {
            // Report the error of the pixel the column-by-column order meets first (no progress: the
            // bar does not run backwards).
            apply_in_order(c, rgb, opacity, out_rgb, out_opacity, r, {});
            throw;
        }
    }
    rgb = std::move(out_rgb);
    opacity = std::move(out_opacity);
}

const Effect& pixel_formula_effect() {
    static const Effect effect = [] {
        Effect e;
        e.name = "formula";
        e.title = "... advanced";
        e.description = "... advanced";
        e.busy_label = "Applying the formulas...";
        e.params = {
            {"r", ParamType::Formula, "a", kLabels[0], {}, {}, {}},
            {"g", ParamType::Formula, "b", kLabels[1], {}, {}, {}},
            {"b", ParamType::Formula, "c", kLabels[2], {}, {}, {}},
            {"a", ParamType::Formula, "d", kLabels[3], {}, {}, {}},
        };
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            const PixelFormulas f{p.formula("r"), p.formula("g"), p.formula("b"), p.formula("a")};
            apply_pixel_formulas(maps.rgb, maps.opacity, f, job.region, job.progress);
        };
        return e;
    }();
    return effect;
}

} // namespace vlr
