/*
 * Builds a JPEG repair in two stages: a per-pixel strength map from local grey contrast, then a
 * mirrored separable blur whose result is mixed into the colours by that map. repair_map and
 * repair_blur are the fast forms; repair_map_reference and repair_blur_reference work out the same
 * bytes by the plain per-sample rule. jpeg_repair_settings turns registry parameters into
 * settings, filling blank kernel rows from repair_gauss_weights. check_repair_settings must pass
 * before any blur. The fast blur writes every horizontal row into a temporary map before the
 * vertical pass mixes, over row bands that may run on several threads.
 */
#include "velarium/effects/jpeg_repair.h"

#include "velarium/effects/convolution.h"

#include "base/error.h"
#include "expr/parser.h"
#include "imaging/numbers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace vlr {

const char* const kFilterSizeOverflow = "Filter size overflow!";
const char* const kKernelError = "Error in computing convolution kernels.";

const std::vector<std::string>& repair_pre_formulas() {
    static const std::vector<std::string> items{"sqrt(x)", "x^0.7", "sharpnl(x*1.33,3)", "x*2", "2*x-x^2"};
    return items;
}

const std::vector<std::string>& repair_post_formulas() {
    static const std::vector<std::string> items{"sqrt(x)", "x^0.7", "sharpnl(x+0.2,3)", "x*2", "2*x-x^2"};
    return items;
}

// ---- kernel generation ----

std::vector<int32_t> repair_gauss_weights(int cells, uint32_t target) {
    // The size limit is tested before the empty case, so 402 or more cells throw while 0 or fewer
    // give an empty row.
    if (cells >= 402) throw Error(kFilterSizeOverflow);
    if (cells < 1) return {};
    // Only these four sizes use a fixed spread; every other size, odd or even, goes through the
    // search below.
    switch (cells) {
    case 3: return spread_weights(cells, false, 3.5L, 2);
    case 5: return spread_weights(cells, false, 2.7L, 2);
    case 7: return spread_weights(cells, false, 1.2L, 2);
    case 9: return spread_weights(cells, false, 0.85L, 2);
    default: break;
    }
    // The spread grows from 0 by 0.00005 a step until the outermost weight is non-zero and below the
    // target (compared unsigned), or the spread has passed 2.
    long double omega = 0;
    std::vector<int32_t> c;
    do {
        omega += 0.00005L;
        c = spread_weights(cells, false, omega, 2);
    } while (!(c[0] != 0 && uint32_t(c[0]) < target) && !(omega > 2));
    return c;
}

uint32_t repair_uniformity_target(long double order) {
    // The order is held to 1..6 before the power: 3 gives 1000, 2.5 gives 10^2.5 = 316.23 rounded
    // to 316, and 0.5 is raised to 1 and gives 10.
    return static_cast<uint32_t>(round_half_even(std::pow(10.0L, std::clamp(order, 1.0L, 6.0L))));
}

void check_repair_settings(const JpegRepairSettings& s) {
    if (s.rh < 1 || s.rh > 100 || s.rv < 1 || s.rv > 100) throw Error("The half widths must be 1..100");
    if ((s.lighten && (s.lighten_count < 1 || s.lighten_count > 10)) ||
        (s.expand && (s.expand_count < 1 || s.expand_count > 10)))
        throw Error("The repeat counts must be 1..10");
    // Only Gaussian rows are checked here, because kernels_of builds the Linear box rows itself
    // from the radii.
    if (s.blur != RepairBlur::Gaussian) return;
    for (const auto& [row, r] : {std::pair{&s.kh, s.rh}, std::pair{&s.kv, s.rv}}) {
        if (int(row->size()) != 2 * r + 1) throw Error(kKernelError);
        int64_t sum = 0;
        for (int32_t k : *row) sum += k;
        // The sum is taken in 64 bits so a row whose int32 total would overflow is caught; it must
        // be positive because both blurs divide by it.
        if (sum <= 0 || sum > INT32_MAX) throw Error(kKernelError);
    }
}

std::vector<int32_t> parse_kernel_row(const std::string& text) {
    std::vector<int32_t> row;
    std::stringstream in(text);
    std::string cell;
    while (std::getline(in, cell, ',')) row.push_back(integer_from_text(cell));
    return row;
}

int repair_mirror(int d, int n) { return mirror_index(d, n); }

// ---- the repair map ----

namespace {

inline uint8_t formula_byte(long double v) { return std::isfinite(v) ? unit_to_byte(v) : uint8_t(0); }

// The grey of a pixel is its brightest channel, not a weighted mean.
inline int grey(const Rgb& p) { return std::max({p.r, p.g, p.b}); }

// Step 2: e = (sum of the four differences) div 2, held to 255; M = 255 - e inside, 0 on the border.
uint8_t edge_value(const RgbMap& rgb, int x, int y) {
    // Reads the four direct neighbours, so callers pass interior pixels only. Example: g = 100
    // with neighbours 100, 100, 100 and 40 gives e = 60 / 2 = 30 and M = 225.
    const int g = grey(rgb(x, y));
    int e = (std::abs(g - grey(rgb(x, y + 1))) + std::abs(g - grey(rgb(x, y - 1))) + std::abs(g - grey(rgb(x + 1, y))) +
             std::abs(g - grey(rgb(x - 1, y)))) /
            2;
    if (e > 254) e = 255;
    return uint8_t(255 - e);
}

// Every pixel, column by column: X = M / 255, M = the formula's byte.
void formula_in_order(OpacityMap& m, TParser& p) {
    for (int x = 0; x < m.width(); ++x)
        for (int y = 0; y < m.height(); ++y) {
            p.X = m(x, y) / 255.0L;
            m(x, y) = formula_byte(p.value());
        }
}

void formula_reference(OpacityMap& m, const std::string& text) {
    TParser p;
    p.set_expression(text);
    formula_in_order(m, p);
}

// The formula sees nothing but X, so without random draws each of the 256 bytes has one result: the
// bytes present are evaluated once each. An error is reported as the column-by-column order meets it.
void formula_fast(OpacityMap& m, const std::string& text) {
    TParser p;
    p.set_expression(text);
    // A formula with random draws can give different results for the same byte, so it is evaluated
    // pixel by pixel in order.
    if (p.uses_random()) return formula_in_order(m, p);
    bool present[256] = {};
    const size_t n = m.size();
    const uint8_t* d = m.data();
    for (size_t i = 0; i < n; ++i) present[d[i]] = true;
    uint8_t table[256];
    try {
        for (int v = 0; v < 256; ++v)
            if (present[v]) {
                p.X = v / 255.0L;
                table[v] = formula_byte(p.value());
            }
    } catch (const EEvaluationError&) {
        // The ordered walk rewrites pixels up to the failing byte and throws there, so the map and
        // the error match the reference; the first error is rethrown only if that walk finishes.
        formula_in_order(m, p);
        throw;
    }
    uint8_t* w = m.data();
    // Entries of absent bytes are left unset but never read, since every byte looked up was marked
    // present above.
    for (size_t i = 0; i < n; ++i) w[i] = table[w[i]];
}

} // namespace

OpacityMap repair_map_reference(const RgbMap& rgb, const JpegRepairSettings& s) {
    const int w = rgb.width(), h = rgb.height();
    // Starts at 0 everywhere; no pass writes the outer ring, so the border stays 0 and the blur
    // leaves it unchanged.
    OpacityMap m(w, h, 0);
    for (int x = 1; x <= w - 2; ++x)
        for (int y = 1; y <= h - 2; ++y) m(x, y) = edge_value(rgb, x, y);
    if (s.pre) formula_reference(m, s.pre_formula);
    if (s.lighten)
        for (int k = 0; k < s.lighten_count; ++k) {
            // Each pass reads a copy, so a pixel sees its neighbours' values from before the pass,
            // not ones already updated in it.
            const OpacityMap c = m;
            for (int x = 1; x <= w - 2; ++x)
                for (int y = 1; y <= h - 2; ++y) {
                    int sum = 0;
                    for (int dx = -1; dx <= 1; ++dx)
                        for (int dy = -1; dy <= 1; ++dy) sum += c(x + dx, y + dy);
                    // The floor of the 3x3 mean is held to the centre, so a pass never raises a
                    // value: a centre of 200 with a window sum of 900 becomes 100.
                    m(x, y) = uint8_t(std::min(sum / 9, int(c(x, y))));
                }
        }
    if (s.expand)
        for (int k = 0; k < s.expand_count; ++k) {
            const OpacityMap c = m;
            for (int x = 1; x <= w - 2; ++x)
                for (int y = 1; y <= h - 2; ++y) {
                    int low = 255;
                    for (int dx = -1; dx <= 1; ++dx)
                        for (int dy = -1; dy <= 1; ++dy) low = std::min(low, int(c(x + dx, y + dy)));
                    // The 3x3 minimum spreads low (edge) values outward by one pixel per repeat.
                    m(x, y) = uint8_t(low);
                }
        }
    if (s.post) formula_reference(m, s.post_formula);
    return m;
}

OpacityMap repair_map(const RgbMap& rgb, const JpegRepairSettings& s) {
    const int w = rgb.width(), h = rgb.height();
    OpacityMap m(w, h, 0);
    // Smaller pictures have no interior, so the map stays all 0 and only the formulas run, as in
    // the reference, whose loops run zero times there.
    if (w >= 3 && h >= 3) {
        // Three rolling grey rows: g0 above, g1 the current row, g2 below.
        std::vector<uint8_t> g0(static_cast<size_t>(w)), g1(static_cast<size_t>(w)), g2(static_cast<size_t>(w));
        const auto greys = [&](int y, std::vector<uint8_t>& g) {
            const Rgb* row = rgb.row(y);
            for (int x = 0; x < w; ++x) g[size_t(x)] = uint8_t(grey(row[x]));
        };
        greys(0, g0);
        greys(1, g1);
        for (int y = 1; y <= h - 2; ++y) {
            greys(y + 1, g2);
            uint8_t* out = m.row(y);
            for (int x = 1; x <= w - 2; ++x) {
                const int g = g1[size_t(x)];
                int e = (std::abs(g - g2[size_t(x)]) + std::abs(g - g0[size_t(x)]) + std::abs(g - g1[size_t(x) + 1]) +
                         std::abs(g - g1[size_t(x) - 1])) >>
                        1;
                // Clamping at 255 gives the same byte as the reference's e > 254 test, and the
                // shift equals div 2 for this non-negative sum.
                out[x] = uint8_t(255 - std::min(e, 255));
            }
            // The rotation moves the current row up and the row below into the middle; g2 then
            // holds the oldest row, overwritten on the next step.
            std::swap(g0, g1);
            std::swap(g1, g2);
        }
    }
    if (s.pre) formula_fast(m, s.pre_formula);
    if (w >= 3 && h >= 3) {
        // Both passes read a copy; sums and minima of three columns per row, then of three rows.
        std::vector<int> a(size_t(w) * 3);
        const auto pass = [&](bool lighten) {
            const OpacityMap c = m;
            for (int y = 1; y <= h - 2; ++y) {
                uint8_t* out = m.row(y);
                const uint8_t* cur = c.row(y);
                for (int r = 0; r < 3; ++r) {
                    const uint8_t* src = c.row(y - 1 + r);
                    int* dst = &a[size_t(r) * size_t(w)];
                    for (int x = 1; x <= w - 2; ++x)
                        dst[x] = lighten ? src[x - 1] + src[x] + src[x + 1] : std::min({src[x - 1], src[x], src[x + 1]});
                }
                const int* r0 = &a[0];
                const int* r1 = &a[size_t(w)];
                const int* r2 = &a[2 * size_t(w)];
                for (int x = 1; x <= w - 2; ++x)
                    out[x] = lighten ? uint8_t(std::min((r0[x] + r1[x] + r2[x]) / 9, int(cur[x])))
                                     : uint8_t(std::min({r0[x], r1[x], r2[x]}));
            }
        };
        if (s.lighten)
            for (int k = 0; k < s.lighten_count; ++k) pass(true);
        if (s.expand)
            for (int k = 0; k < s.expand_count; ++k) pass(false);
    }
    if (s.post) formula_fast(m, s.post_formula);
    return m;
}

// ---- the blur ----

namespace {

// Clamps to 0..255; values 1..254 pass unchanged.
inline uint8_t set255_64(int64_t v) { return v > 254 ? 255 : v < 1 ? 0 : uint8_t(v); }

// The kernels of a blur: "Linear" is the box mean, a kernel of 2 r + 1 ones.
struct Kernels {
    std::vector<int32_t> h, v;
    // The sums start at 1 but kernels_of always overwrites them with the real kernel sums.
    int64_t sh = 1, sv = 1;
};

Kernels kernels_of(const JpegRepairSettings& s) {
    Kernels k;
    if (s.blur == RepairBlur::Gaussian) {
        k.h = s.kh, k.v = s.kv;
    } else {
        // A box row of 2 r + 1 ones has sum 2 r + 1, so its division gives the plain mean.
        k.h.assign(size_t(2 * s.rh + 1), 1);
        k.v.assign(size_t(2 * s.rv + 1), 1);
    }
    k.sh = k.sv = 0;
    for (int32_t c : k.h) k.sh += c;
    for (int32_t c : k.v) k.sv += c;
    return k;
}

} // namespace

void repair_blur_reference(RgbMap& rgb, const OpacityMap& map, const JpegRepairSettings& s) {
    check_repair_settings(s);
    const Kernels k = kernels_of(s);
    const int w = rgb.width(), h = rgb.height();
    // The radii come from the kernel lengths, which check_repair_settings has tied to rh and rv.
    const int rh = int(k.h.size()) / 2, rv = int(k.v.size()) / 2;
    // Horizontal pass into a temporary map, every row.
    RgbMap t(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int64_t sum[3] = {0, 0, 0};
            for (int l = 0; l <= 2 * rh; ++l) {
                const Rgb p = rgb(repair_mirror(x - rh + l, w), y);
                sum[0] += int64_t(p.r) * k.h[size_t(l)];
                sum[1] += int64_t(p.g) * k.h[size_t(l)];
                sum[2] += int64_t(p.b) * k.h[size_t(l)];
            }
            // Kernel cells may be negative, so sums can be negative; integer division truncates
            // toward zero before Set255 clamps.
            t(x, y) = Rgb{set255_64(sum[0] / k.sh), set255_64(sum[1] / k.sh), set255_64(sum[2] / k.sh)};
        }
    // Vertical pass, column by column, written with the integer mix.
    RgbMap out = rgb;
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) {
            int64_t sum[3] = {0, 0, 0};
            for (int l = 0; l <= 2 * rv; ++l) {
                const Rgb p = t(x, repair_mirror(y - rv + l, h));
                sum[0] += int64_t(p.r) * k.v[size_t(l)];
                sum[1] += int64_t(p.g) * k.v[size_t(l)];
                sum[2] += int64_t(p.b) * k.v[size_t(l)];
            }
            const int a = map(x, y);
            const Rgb old = rgb(x, y);
            // Example: a = 128, old 100, blurred 200 gives (127 * 100 + 128 * 200) / 255 = 38300 /
            // 255 = 150; a = 0 keeps the old value and a = 255 takes the blurred one.
            const auto mix = [a](int o, int64_t v) { return uint8_t(((255 - a) * o + a * int(set255_64(v))) / 255); };
            out(x, y) = Rgb{mix(old.r, sum[0] / k.sv), mix(old.g, sum[1] / k.sv), mix(old.b, sum[2] / k.sv)};
        }
    rgb = std::move(out);
}

namespace {

// Sums of bytes times kernel cells: int32 while 255 times the sum of |cells| stays within 31 bits.
bool fits_32(const std::vector<int32_t>& k) {
    // Example: the widest box, 201 ones, gives 201 * 255 = 51255, well inside 31 bits.
    int64_t a = 0;
    for (int32_t c : k) a += std::abs(int64_t(c));
    return a * 255 < (int64_t(1) << 31);
}

template <class Acc>
void horizontal_rows(const RgbMap& rgb, RgbMap& t, const Kernels& k, const std::vector<int>& index, int first, int end,
                     bool box) {
    const int w = rgb.width();
    const int taps = int(k.h.size());
    std::vector<uint8_t> ext(size_t(w + taps) * 3);
    for (int y = first; y < end; ++y) {
        const uint8_t* src = reinterpret_cast<const uint8_t*>(rgb.row(y));
        // The row is copied in mirrored order, so position j holds the sample at mirror(j - rh)
        // and the inner loops need no edge tests.
        for (size_t j = 0; j < index.size(); ++j)
            for (int c = 0; c < 3; ++c) ext[j * 3 + size_t(c)] = src[size_t(index[j]) * 3 + size_t(c)];
        uint8_t* dst = reinterpret_cast<uint8_t*>(t.row(y));
        if (box) {
            // Running sums: add the entering sample, subtract the leaving one.
            Acc sum[3] = {0, 0, 0};
            // The first taps extended samples are exactly the window of x = 0.
            for (int l = 0; l < taps; ++l)
                for (int c = 0; c < 3; ++c) sum[c] += ext[size_t(l) * 3 + size_t(c)];
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) dst[size_t(x) * 3 + size_t(c)] = set255_64(int64_t(sum[c]) / k.sh);
                // Moving from x to x + 1, the window gains extended sample x + taps and loses
                // sample x.
                if (x + 1 < w)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += Acc(ext[size_t(x + taps) * 3 + size_t(c)]) - Acc(ext[size_t(x) * 3 + size_t(c)]);
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            Acc s0 = 0, s1 = 0, s2 = 0;
            const uint8_t* e = &ext[size_t(x) * 3];
            for (int l = 0; l < taps; ++l) {
                // When fits_32 holds, every partial sum stays within int32, so the narrow
                // accumulator gives the reference's bytes.
                const Acc kl = k.h[size_t(l)];
                s0 += kl * e[3 * l], s1 += kl * e[3 * l + 1], s2 += kl * e[3 * l + 2];
            }
            dst[size_t(x) * 3] = set255_64(int64_t(s0) / k.sh);
            dst[size_t(x) * 3 + 1] = set255_64(int64_t(s1) / k.sh);
            dst[size_t(x) * 3 + 2] = set255_64(int64_t(s2) / k.sh);
        }
    }
}

template <class Acc>
void vertical_rows(const RgbMap& rgb, const RgbMap& t, RgbMap& out, const OpacityMap& map, const Kernels& k, int first,
                   int end, bool box) {
    const int w = rgb.width(), h = rgb.height();
    const int rv = int(k.v.size()) / 2;
    const size_t n = size_t(w) * 3;
    // One accumulator per channel of the row, 3 w values.
    std::vector<Acc> acc(n);
    const auto trow = [&](int j) { return reinterpret_cast<const uint8_t*>(t.row(repair_mirror(j, h))); };
    // The box window is primed at each band's first row, so bands do not share running sums and
    // can run on separate threads.
    if (box) {
        std::fill(acc.begin(), acc.end(), Acc(0));
        for (int j = first - rv; j <= first + rv; ++j) {
            const uint8_t* r = trow(j);
            for (size_t i = 0; i < n; ++i) acc[i] += r[i];
        }
    }
    for (int y = first; y < end; ++y) {
        if (!box) {
            std::fill(acc.begin(), acc.end(), Acc(0));
            for (int l = 0; l <= 2 * rv; ++l) {
                const uint8_t* r = trow(y - rv + l);
                const Acc kl = k.v[size_t(l)];
                for (size_t i = 0; i < n; ++i) acc[i] += kl * r[i];
            }
        }
        const uint8_t* old = reinterpret_cast<const uint8_t*>(rgb.row(y));
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.row(y));
        const uint8_t* m = map.row(y);
        for (size_t i = 0; i < n; ++i) {
            // Each pixel's three channels share its map value.
            const int a = m[i / 3];
            dst[i] = uint8_t(((255 - a) * old[i] + a * int(set255_64(int64_t(acc[i]) / k.sv))) / 255);
        }
        // Slides the vertical window: the row below the window enters and the top row leaves, both
        // mirrored at the edges.
        if (box && y + 1 < end) {
            const uint8_t* in = trow(y + rv + 1);
            const uint8_t* leaving = trow(y - rv);
            for (size_t i = 0; i < n; ++i) acc[i] += Acc(in[i]) - Acc(leaving[i]);
        }
    }
}

} // namespace

void repair_blur(RgbMap& rgb, const OpacityMap& map, const JpegRepairSettings& s, const ProgressFn& progress,
                 bool threads) {
    check_repair_settings(s);
    const Kernels k = kernels_of(s);
    const int w = rgb.width(), h = rgb.height();
    // Checked before any work so a mismatched map leaves the picture untouched.
    if (map.width() != w || map.height() != h) throw Error("The repair map does not match the picture's size");
    const bool box = s.blur == RepairBlur::Linear;
    const bool narrow = fits_32(k.h) && fits_32(k.v);
    const int rh = int(k.h.size()) / 2;
    // The index table has w + taps - 1 entries, one for each extended position a window can reach.
    std::vector<int> index(size_t(w) + k.h.size() - 1);
    for (size_t j = 0; j < index.size(); ++j) index[j] = repair_mirror(int(j) - rh, w);

    // Results go into fresh maps and rgb is replaced only at the end, so a stop partway leaves the
    // layer as it was.
    RgbMap t(w, h), out(w, h);
    // The requested band height aims at about 65536 pixels per band and is at least 8: width 1000
    // asks 65 rows, width 10000 asks 8.
    const int band = progress_band_rows(h, std::max(8, 65536 / std::max(w, 1)));
    // Each pass reports half the progress; with no callback the drawing always continues.
    const ProgressFn first_half = [&](double d) { return !progress || progress(d / 2); };
    const ProgressFn second_half = [&](double d) { return !progress || progress(0.5 + d / 2); };
    // The horizontal pass must finish on every row first, because the vertical pass of a band
    // reads rows up to rv above and below it.
    run_bands(h, band, threads, first_half, [&](int, int first, int end) {
        if (narrow) horizontal_rows<int32_t>(rgb, t, k, index, first, end, box);
        else horizontal_rows<int64_t>(rgb, t, k, index, first, end, box);
    });
    run_bands(h, band, threads, second_half, [&](int, int first, int end) {
        if (narrow) vertical_rows<int32_t>(rgb, t, out, map, k, first, end, box);
        else vertical_rows<int64_t>(rgb, t, out, map, k, first, end, box);
    });
    rgb = std::move(out);
}

// ---- the registry's entry ----

JpegRepairSettings jpeg_repair_settings(const EffectParams& p) {
    JpegRepairSettings s;
    // Choice index 0 is Linear; any other index gives Gaussian.
    s.blur = p.choice("kind") == 0 ? RepairBlur::Linear : RepairBlur::Gaussian;
    s.rh = p.integer("rh");
    s.rv = p.integer("rv");
    const auto row = [&](const char* key, int r, const char* order) {
        const std::string& text = p.text(key);
        // Text that is empty or only blanks and tabs means the row is generated: for the default
        // radius 5 that is 11 cells with target 10^3 = 1000.
        if (text.find_first_not_of(" \t") == std::string::npos)
            return repair_gauss_weights(2 * r + 1, repair_uniformity_target(p.real(order)));
        try {
            return parse_kernel_row(text);
        } catch (const Error& e) {
            // The parser's message is prefixed with the key, so the user sees which row is wrong.
            throw Error(std::string("Parameter \"") + key + "\" of \"jpeg-repair\": " + e.what());
        }
    };
    s.kh = row("kh", s.rh, "uh");
    s.kv = row("kv", s.rv, "uv");
    s.pre = p.boolean("pre");
    s.pre_formula = p.formula("pre-formula");
    s.lighten = p.boolean("lighten");
    s.lighten_count = p.integer("lighten-count");
    s.expand = p.boolean("expand");
    s.expand_count = p.integer("expand-count");
    s.post = p.boolean("post");
    s.post_formula = p.formula("post-formula");
    return s;
}

const Effect& jpeg_repair_effect() {
    static const Effect effect = [] {
        Effect e;
        e.name = "jpeg-repair";
        e.title = "Gaussian JPEG Repair";
        e.description = "Gaussian JPEG Repair";
        e.busy_label = "Repairing the JPEG blocks...";
        e.params = {
            {"kind", ParamType::Choice, "Gaussian", "Blur", {}, {}, {"Linear", "Gaussian"}},
            {"rh", ParamType::Integer, "5", "Horizontal:", 1.0L, 100.0L, {}},
            {"rv", ParamType::Integer, "5", "Vertical:", 1.0L, 100.0L, {}},
            {"kh", ParamType::Text, "", "Horizontal kernel", {}, {}, {}},
            {"kv", ParamType::Text, "", "Vertical kernel", {}, {}, {}},
            {"uh", ParamType::Real, "3", "Uniformity (horizontal)", 1.0L, 6.0L, {}},
            {"uv", ParamType::Real, "3", "Uniformity (vertical)", 1.0L, 6.0L, {}},
            {"pre", ParamType::Boolean, "false", "Functional pre-effect", {}, {}, {}},
            {"pre-formula", ParamType::Formula, "sharpnl(x*1.33,3)", "Pre-effect", {}, {}, {}},
            {"lighten", ParamType::Boolean, "false", "LightenBlur", {}, {}, {}},
            {"lighten-count", ParamType::Integer, "2", "LightenBlur count", 1.0L, 10.0L, {}},
            {"expand", ParamType::Boolean, "false", "Edge Expand", {}, {}, {}},
            {"expand-count", ParamType::Integer, "2", "Edge Expand count", 1.0L, 10.0L, {}},
            {"post", ParamType::Boolean, "false", "Functional post-effect", {}, {}, {}},
            {"post-formula", ParamType::Formula, "x^0.7", "Post-effect", {}, {}, {}},
        };
        e.writes = EffectWrites::Both;
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            // The whole layer: the kernels are checked, then the map is built, then the colours blurred.
            const JpegRepairSettings s = jpeg_repair_settings(p);
            check_repair_settings(s);
            const OpacityMap m = repair_map(maps.rgb, s);
            repair_blur(maps.rgb, m, s, job.progress);
        };
        return e;
    }();
    return effect;
}

} // namespace vlr
