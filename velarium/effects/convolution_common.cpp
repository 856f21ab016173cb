// The convolution filters' edges, presets, kernel generators and kernel checks.
#include "velarium/effects/convolution_detail.h"

#include "base/error.h"
#include "expr/parser.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vlr {

// q = a div m picks the direction of the reflection. For example, with m = 3 and a = 5, q = 1 is
// odd, so the result is 3 - 5 mod 4 = 2. With a = 7, q = 2 is even, so the result is 7 mod 3 = 1.
int lcmirri(int a, int m) {
    const int q = a / m;
    return q % 2 ? m - a % (m + 1) : a % m;
}

int mirror_index(int d, int n) {
    if (d >= 0 && d < n) return d;
    // This check must come before lcmirri, which would otherwise divide by m = n - 1 = 0.
    if (n <= 1) return 0;
    // Example for n = 4: d = -2 gives lcmirri(2, 3) = 2, and d = 5 gives lcmirri(5, 3) = 3 - 5 mod
    // 4 = 2.
    return d < 0 ? lcmirri(-d, n - 1) : lcmirri(d, n - 1);
}

const std::array<Preset3x3, 15>& conv3x3_presets() {
    // The static table is built once, on first call, and the returned reference stays valid for
    // the whole program.
    static const std::array<Preset3x3, 15> presets = {{
        {"Laplace", {{-1, -1, -1, -1, 8, -1, -1, -1, -1}, 1}},
        {"Highpass", {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1}},
        {"Edge detect", {{1, 1, 1, 1, -2, 1, -1, -1, -1}, 1}},
        {"Sharpen", {{-1, -1, -1, -1, 16, -1, -1, -1, -1}, 8}},
        {"Edge enhance", {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1}},
        {"Color enhance", {{1, 0, 1, 0, 0, 0, 1, 0, -2}, 1}},
        {"Blur (hard)", {{2, 2, 2, 2, 0, 2, 2, 2, 2}, 16}},
        {"Blur (soft)", {{3, 3, 3, 3, 8, 3, 3, 3, 3}, 32}},
        {"Gradient (I)", {{0, -1, 0, -1, 2, 0, 0, 0, 0}, 1}},
        {"Gradient (II)", {{0, -1, 0, -1, 4, -1, 0, -1, 0}, 1}},
        {"Gauss", {{1, 4, 1, 4, 12, 4, 1, 4, 1}, 32}},
        {"Prewitt", {{1, 1, 1, 0, 0, 0, -1, -1, -1}, 1}},
        {"Kirsch", {{3, 3, 3, 3, 0, 3, -5, -5, -5}, 1}},
        {"Robinson", {{1, 1, 1, 1, -2, 1, -1, -1, -1}, 1}},
        {"Identity", {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 1}},
    }};
    return presets;
}

std::optional<Kernel3x3> conv3x3_preset(std::string_view name) {
    auto lower = [](std::string_view v) {
        std::string s(v);
        // The cast to unsigned char keeps std::tolower away from negative char values, which it
        // does not accept.
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    // The table is scanned in list order and the first name that matches wins.
    for (const Preset3x3& p : conv3x3_presets())
        if (lower(p.name) == lower(name)) return p.kernel;
    return std::nullopt;
}

// "Identity" is in the preset table, so the optional always holds a kernel here.
Conv3x3Filter::Conv3x3Filter() : alpha(*conv3x3_preset("Identity")) {}

std::vector<long double> mxn_cells(const std::string& formula, int m, int n) {
    TParser p;
    p.set_expression(formula);
    const int cols = 2 * m + 1;
    // One cell for each (x, y), that is (2m + 1)(2n + 1) of them; for m = n = 3 that is 49.
    std::vector<long double> cells(static_cast<size_t>(cols) * size_t(2 * n + 1));
    // x outer, y inner, as "Evaluate" fills the grids.
    for (int x = -m; x <= m; ++x)
        for (int y = -n; y <= n; ++y) {
            // X and Y are set before each value() call, so every cell evaluates the one compiled
            // formula at its own point.
            p.X = x, p.Y = y;
            cells[size_t(n + y) * size_t(cols) + size_t(m + x)] = conv::finite_or_zero(p.value());
        }
    return cells;
}

long double mxn_divisor(const std::vector<long double>& cells) {
    long double sum = 0;
    for (long double c : cells) sum += c;
    // A zero sum, as for cells {1, -1}, gives 1, so dividing the cells by the divisor stays
    // defined.
    return sum == 0 ? 1 : sum;
}

long double uniformity_target(long double order) {
    return std::pow(10.0L, std::clamp(order, 1.0L, 6.0L));
}

std::vector<int32_t> spread_weights(int n, bool weibull, long double omega, long double beta) {
    const int h = n / 2;
    std::vector<long double> w(static_cast<size_t>(n));
    long double sum = 0;
    for (int i = 0; i < n; ++i) {
        const long double d = std::fabs(static_cast<long double>(i - h));
        w[size_t(i)] = weibull ? std::exp(-omega * std::pow(d, beta)) : std::exp(-omega * d * d);
        sum += w[size_t(i)];
    }
    // Worked example for n = 1: w = {1} and sum = 1, so scale = floor(2147483647 / 255) - 1 =
    // 8421503. Then 255 × 8421503 = 2147483265, which still fits in an int32.
    const long double scale = std::floor(2147483647.0L / sum / 255) - 1;
    std::vector<int32_t> c(static_cast<size_t>(n));
    // std::nearbyint rounds by the current rounding mode; in the default mode halves go to even.
    for (int i = 0; i < n; ++i) c[size_t(i)] = int32_t(std::nearbyint(w[size_t(i)] * scale));
    return c;
}

std::vector<int32_t> inline_weights(int n, bool weibull, long double target, long double bluntness) {
    // The size is rejected before any weights are computed.
    if (n >= 402) throw Error("Filter size overflow!");
    const long double beta = std::clamp(bluntness, 0.1L, 2.5L);
    static const long double gauss_fixed[4] = {3.5L, 2.7L, 1.2L, 0.85L};
    static const long double weibull_fixed[4] = {0.5L, 0.5L, 0.5L, 0.25L};
    if (n <= 9) {
        // (n - 3) / 2 picks the fixed spread: n = 3, 5, 7, 9 give 0, 1, 2, 3. n = 1 gives -1 and
        // even n round down; the clamp keeps the index in 0..3.
        const int k = std::clamp((n - 3) / 2, 0, 3);
        return spread_weights(n, weibull, weibull ? weibull_fixed[k] : gauss_fixed[k], beta);
    }
    // The spread grows by 0.00005 until the outermost weight is non-zero and below the target (as
    // unsigned integers), or has passed 2.
    long double omega = 0;
    std::vector<int32_t> c;
    for (;;) {
        omega += 0.00005L;
        c = spread_weights(n, weibull, omega, beta);
        const uint32_t c0 = uint32_t(c[0]);
        // The omega > 2 cap bounds the search at about 40000 steps.
        if ((c0 != 0 && static_cast<long double>(c0) < target) || omega > 2) break;
    }
    return c;
}

namespace conv {

LD mxn_exact_sum(const MxnFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr, int i, int j,
                 int ch) {
    // kw is the row length of the stored kernel, so the cell at column c and row rr is at rr * kw
    // + c.
    const int w = rgb.width(), h = rgb.height(), m = f.m, n = f.n, kw = 2 * m + 1;
    const bool constant = fr.opacity_edge == OpacityEdge::Constant;
    LD sum = 0;
    for (int c = 0; c <= 2 * m; ++c)
        for (int rr = 0; rr <= 2 * n; ++rr) {
            const int sx = i + c - m, sy = j + rr - n;
            const bool inside = sx >= 0 && sx < w && sy >= 0 && sy < h;
            // Colour samples outside the layer take the nearest edge pixel, by clamping rather
            // than mirroring.
            const int cx = std::clamp(sx, 0, w - 1), cy = std::clamp(sy, 0, h - 1);
            LD p;
            if (ch < 3) {
                const Rgb q = rgb(cx, cy);
                p = ch == 0 ? q.r : ch == 1 ? q.g : q.b;
            } else {
                // Opacity uses the constant only for samples outside the layer with "Constant";
                // otherwise it clamps like the colours.
                p = !inside && constant ? LD(fr.opacity_constant) : LD(op(cx, cy));
            }
            sum += (ch < 3 ? f.rgb : f.alpha)[size_t(rr * kw + c)] * p;
        }
    return std::fabs(sum);
}

void check_filter(const ConvolutionFilter& filter) {
    if (const auto* f = std::get_if<InlineFilter>(&filter)) {
        for (const std::vector<int32_t>* k : {&f->h, &f->v}) {
            // A one-dimensional kernel needs an odd length, 2r + 1, so that it has a middle cell.
            if (k->empty() || k->size() % 2 == 0) throw Error(kKernelError);
            int64_t sum = 0, abs_sum = 0;
            for (int32_t v : *k) sum += v, abs_sum += std::llabs(int64_t(v));
            // Arithmetic mean: a positive sum; geometric: at least 1.
            if (sum <= 0 || (f->geometric && sum < 1)) throw Error(kKernelError);
        }
    } else if (const auto* f = std::get_if<MxnFilter>(&filter)) {
        const size_t cells = size_t(2 * f->m + 1) * size_t(2 * f->n + 1);
        // Both grids must hold exactly (2m + 1)(2n + 1) values with m, n ≥ 1, the size mxn_cells
        // produces.
        if (f->m < 1 || f->n < 1 || f->rgb.size() != cells || f->alpha.size() != cells) throw Error(kKernelError);
        for (const std::vector<long double>* k : {&f->rgb, &f->alpha})
            for (long double v : *k)
                if (!std::isfinite(v)) throw Error(kKernelError);
    } else if (const auto* f = std::get_if<IcpFilter>(&filter)) {
        // The formulas compile before anything changes.
        TParser p;
        // set_expression throws on the first of the four formulas that fails to compile, so the
        // filter stops before it writes anything.
        for (const std::string* t : {&f->r, &f->g, &f->b, &f->a}) p.set_expression(*t);
    }
}

} // namespace conv

} // namespace vlr
