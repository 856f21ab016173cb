#include "velarium/effects/pixel_formula.h"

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
        c.parsers[k].set_expression(*texts[k]);
        c.uses_random = c.uses_random || c.parsers[k].uses_random();
    }
    return c;
}

// The reference order: column by column, row by row within a column, R, G, B then alpha per pixel.
// Random-driven formulas need exactly this order of draws; it also finds the first failing pixel.
// Reports progress after each band of columns.
void apply_in_order(Compiled& c, const RgbMap& rgb, const OpacityMap& opacity, RgbMap& out_rgb, OpacityMap& out_opacity,
                    const ProgressFn& progress) {
    const int w = rgb.width(), h = rgb.height();
    report_progress(progress, 0);
    const int band = progress_band_rows(w, std::max(1, 4096 / std::max(h, 1)));
    for (int i = 0; i < w; ++i) {
        if (i > 0 && i % band == 0) report_progress(progress, double(i) / w);
        const long double x = unit_coordinate(i, w);
        for (int j = 0; j < h; ++j) {
            const Rgb p = rgb(i, j);
            const long double vars[] = {p.r / 255.0L, p.g / 255.0L, p.b / 255.0L, opacity(i, j) / 255.0L};
            uint8_t result[4];
            for (size_t k = 0; k < 4; ++k) {
                TParser& e = c.parsers[k];
                for (int v = 0; v < 4; ++v) e.var(v) = vars[v];
                e.var(kX) = x;
                e.var(kY) = unit_coordinate(j, h);
                result[k] = unit_to_byte(e.value());
            }
            out_rgb(i, j) = Rgb{result[0], result[1], result[2]};
            out_opacity(i, j) = result[3];
        }
    }
    report_progress(progress, 1);
}

// Row by row over worker threads, each formula evaluated for a whole row at once; bands of rows go to
// the threads in turn and the calling thread reports progress between its bands.
// Only for formulas that draw no random numbers, whose results do not depend on order.
void apply_by_rows(const Compiled& c, const RgbMap& rgb, const OpacityMap& opacity, RgbMap& out_rgb, OpacityMap& out_opacity,
                   const ProgressFn& progress) {
    const int w = rgb.width(), h = rgb.height();
    std::vector<long double> xs(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i) xs[size_t(i)] = unit_coordinate(i, w);
    // Each worker evaluates with its own cells and buffers.
    struct Worker {
        std::array<TParser, 4> parsers;
        std::vector<long double> in, res;
    };
    // Bands of at least 16K pixels (and 8 rows).
    const int band = progress_band_rows(h, std::min(h, std::max(8, 16384 / std::max(w, 1))));
    std::vector<std::unique_ptr<Worker>> workers(size_t(band_workers(h, band, true)));
    run_bands(h, band, true, progress, [&](int worker, int y0, int y1) {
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
        for (int y = y0; y < y1; ++y) {
            const Rgb* src = rgb.row(y);
            const uint8_t* op = opacity.row(y);
            for (int i = 0; i < w; ++i) {
                a[i] = src[i].r / 255.0L;
                b[i] = src[i].g / 255.0L;
                cc[i] = src[i].b / 255.0L;
                d[i] = op[i] / 255.0L;
            }
            for (size_t k = 0; k < 4; ++k) {
                parsers[k].var(kY) = unit_coordinate(y, h);
                parsers[k].evaluate_batch(vars, size_t(w), res.data() + k * size_t(w));
            }
            Rgb* dst = out_rgb.row(y);
            uint8_t* dop = out_opacity.row(y);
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
    if (opacity.width() != rgb.width() || opacity.height() != rgb.height())
        throw Error("The opacity map does not match the picture's size");
    Compiled c = compile(formulas);
    RgbMap out_rgb(rgb.width(), rgb.height());
    OpacityMap out_opacity(rgb.width(), rgb.height());
    // The results go to new maps: an error or a cancel leaves the given ones untouched.
    if (c.uses_random) {
        apply_in_order(c, rgb, opacity, out_rgb, out_opacity, progress);
    } else {
        try {
            apply_by_rows(c, rgb, opacity, out_rgb, out_opacity, progress);
        } catch (const EEvaluationError&) {
            // Report the error of the pixel the column-by-column order meets first (no progress: the
            // bar does not run backwards).
            apply_in_order(c, rgb, opacity, out_rgb, out_opacity, {});
            throw;
        }
    }
    rgb = std::move(out_rgb);
    opacity = std::move(out_opacity);
}

} // namespace vlr
