/*
 * Smooths or sharpens a layer's RGB map with three neighbourhood filters: S.U.S.A.N. over a mask
 * of spatial weights, a fast S.U.S.A.N. over at most 7 x 7 cells, and edge enhance; it also builds
 * the masks as text cells and registers the three effects. Both S.U.S.A.N. filters copy the map
 * into padded per-channel planes, fill a WeightedMean with cells and a brightness-weight table,
 * and run it in bands of rows down an AVX-512, AVX2 or scalar path. Each fast path sums in float
 * and hands a pixel to the extended-precision rule whenever the float result is too small or too
 * near a rounding half, so the output matches the *_reference functions byte for byte.
 * g_vector_level caps the widest path allowed.
 */
#include "velarium/effects/retouch.h"

#include "base/error.h"
#include "imaging/cpu_features.h"
#include "imaging/numbers.h"
#include "imaging/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only x86 builds define this; elsewhere only the scalar rows are compiled and `vectors` is false.
#define VLR_RETOUCH_AVX2 1
#endif

namespace vlr {

// ---- space masks ----

std::string mask_cell_text(long double v) {
    // -0 compares equal to 0, so it also prints as "0".
    if (v == 0) return "0";
    // v != v holds only for NaN.
    if (!std::isfinite(v)) return v != v ? "NAN" : (v > 0 ? "INF" : "-INF");
    // 15 significant digits, then the shortest form of them.
    char buf[64];
    // One digit before the point and 14 after give 15 significant digits, followed by an exponent;
    // 0.25 prints as "2.50000000000000e-01".
    std::snprintf(buf, sizeof buf, "%.14Le", v);
    std::string s(buf);
    const size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    // The exponent is read after the 'e': -1 in the example above.
    const int exponent = std::atoi(s.c_str() + e + 1);
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    // With the point removed and trailing zeros dropped (at least one digit kept), the example's
    // mantissa becomes "25".
    for (char c : mantissa)
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out;
    // Very small or very large values use scientific form: 1.5e-7 has digits "15" and exponent -7
    // and gives "1.5E-7".
    if (exponent < -5 || exponent >= 15) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E";
        out += exponent < 0 ? "-" : "+";
        out += std::to_string(std::abs(exponent));
    } else if (exponent < 0) {
        // A negative exponent puts -exponent - 1 zeros after "0.": 0.00123 (exponent -3, digits
        // "123") gives "0.00123".
        out.assign("0.");
        out.append(size_t(-exponent - 1), '0');
        out.append(digits);
    } else {
        // exponent + 1 digits lie before the point: 12.5 (exponent 1, digits "125") gives "12.5",
        // and 1500 (exponent 3, digits "15") is padded with zeros to "1500".
        const size_t whole = size_t(exponent) + 1;
        if (digits.size() <= whole) out = digits + std::string(whole - digits.size(), '0');
        else out = digits.substr(0, whole) + "." + digits.substr(whole);
    }
    // The sign was taken off the mantissa before the digits were handled and goes back on only
    // now.
    if (negative) out.insert(out.begin(), '-');
    return out;
}

// Cells outside the ring r1 <= d <= r2 stay "0"; inside it a cell holds exp(-d / s) as text, or
// "1" once s reaches 10000.
SpaceMask build_space_mask(int order, long double sigma, long double r1, long double r2) {
    SpaceMask m;
    // A negative order becomes 0, a one-cell mask.
    m.order = std::max(order, 0);
    m.cells.assign(size_t(m.side()) * size_t(m.side()), "0");
    // Adding 0.0001 keeps the divisor above zero when sigma is 0.
    const long double s = std::fabs(sigma) + 0.0001L;
    // r1 of at least 1 keeps the centre cell (d = 0) out of every mask.
    r1 = std::max(1.0L, r1);
    for (int dy = -m.order; dy <= m.order; ++dy)
        for (int dx = -m.order; dx <= m.order; ++dx) {
            // For order 2, sigma 2.71 and levels 1,3, the corner (2, 2) has d of about 2.83,
            // inside the ring, and (1, 0) gets exp(-1 / 2.7101), about 0.69.
            const long double d = std::hypot(static_cast<long double>(dx), static_cast<long double>(dy));
            if (r1 <= d && d <= r2) m.cell(dx, dy) = s >= 10000 ? "1" : mask_cell_text(std::exp(-d / s));
        }
    return m;
}

std::vector<long double> space_mask_weights(const SpaceMask& mask) {
    std::vector<long double> w;
    w.reserve(mask.cells.size());
    // Cells are parsed back from their text in row order, and a negative cell counts by its
    // magnitude.
    for (const std::string& c : mask.cells) w.push_back(std::fabs(real_from_text(c)));
    return w;
}

// The distance of a mask's corner cell rounded up: order 2 gives ceil(2.83) = 3.
int outer_level_for_order(int order) { return int(std::ceil(order * std::sqrt(2.0L))); }

// A linear ramp from 0 at threshold - width to 1 at threshold + width: threshold 20 and width 3
// give 0 below 17, 1 above 23, and 0.5 at x = 20 ((20 - 17) / 6).
long double sharpen_linear_heaviside(long double x, int threshold, int width) {
    const long double lo = threshold - width, hi = threshold + width;
    if (x < lo) return 0;
    if (x > hi) return 1;
    return (x - lo) / (2.0L * width);
}

namespace {

// The brightness weight exp(-(d^2) / t^2) of a difference d; exp(-0 / t^2) = 1 also for t = 0.
long double brightness_weight(int d, long double t2) {
    // Returning 1 before the division covers t2 = 0; for d != 0 and t2 = 0 the exponent is
    // -infinity and the weight is 0.
    if (d == 0) return 1;
    const long double dd = static_cast<long double>(d) * d;
    return std::exp(-dd / t2);
}

// The source of a run: the three channels as planes padded by `pad` on every side, the margins
// filled by clamping each coordinate into the map.
struct Planes {
    // stride is one padded row, width + 2 pad samples; index() turns map coordinates (negative
    // down to -pad) into a plane offset.
    int width = 0, height = 0, pad = 0, stride = 0;
    std::unique_ptr<uint8_t[]> c[3];
    size_t index(int x, int y) const { return size_t(y + pad) * size_t(stride) + size_t(x + pad); }

    // Three planes of (width + 2 pad) x (height + 2 pad) bytes; each padded row is filled on its
    // own, so the rows can be split across workers.
    Planes(const RgbMap& rgb, int pad_, bool threads) : width(rgb.width()), height(rgb.height()), pad(pad_) {
        stride = width + 2 * pad;
        const int rows = height + 2 * pad;
        for (auto& p : c) p.reset(new uint8_t[size_t(stride) * size_t(rows)]);
        auto fill = [&](int first, int end) {
            for (int py = first; py < end; ++py) {
                // Clamping the row repeats the top and bottom map rows into the margins above and
                // below.
                const Rgb* src = rgb.row(std::clamp(py - pad, 0, height - 1));
                uint8_t* r = c[0].get() + size_t(py) * stride;
                uint8_t* g = c[1].get() + size_t(py) * stride;
                uint8_t* b = c[2].get() + size_t(py) * stride;
                for (int x = 0; x < width; ++x) {
                    const Rgb v = src[x];
                    r[pad + x] = v.r, g[pad + x] = v.g, b[pad + x] = v.b;
                }
                // The margins repeat the edge pixels.
                for (int i = 0; i < pad; ++i) {
                    r[i] = src[0].r, g[i] = src[0].g, b[i] = src[0].b;
                    r[pad + width + i] = src[width - 1].r, g[pad + width + i] = src[width - 1].g,
                                      b[pad + width + i] = src[width - 1].b;
                }
            }
        };
        if (threads) parallel_rows(rows, fill, 64);
        else fill(0, rows);
    }
};

// Sets the MXCSR flush-to-zero and denormals-are-zero bits for its lifetime and restores the
// caller's bits when it goes out of scope; it is empty on builds without the x86 paths.
struct FlushDenormals {
#ifdef VLR_RETOUCH_AVX2
    unsigned saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr(saved | 0x8040u); }  // FTZ and DAZ
    ~FlushDenormals() { _mm_setcsr(saved); }
#endif
};

#ifdef VLR_RETOUCH_AVX2
// The 16-lane rows run where the processor has AVX-512F.
const bool g_has_avx512 = __builtin_cpu_supports("avx512f");
#endif
// The widest path the filters may take (set_retouch_vector_level).
std::atomic<int> g_vector_level{2};
// Up to this many 32-entry pieces of weights the 16-lane rows look them up by permutes.
constexpr int kPermuteChunks = 8;

// offset is dy stride + dx, a step within one plane; w feeds the exact rule and wf the float
// paths; dx and dy serve the band path, which lays out its own buffers.
struct Cell {
    ptrdiff_t offset;  // in the planes
    long double w;
    float wf;
    int dx, dy;
};

// One filter of the S.U.S.A.N. family over the planes: the cells with their weights, the brightness
// weights by q - p + 255, and what a pixel whose weights all vanished becomes.
struct WeightedMean {
    std::vector<Cell> cells;
    // Indexed by q - p + 255, so entries 0..510 cover every difference of two bytes.
    std::array<long double, 511> e{};
    // The float copy for the gather and the scalar rows, with weights under kDropped set to 0.
    alignas(32) std::array<float, 512> ef{};
    // Entries 255.. of ef, i.e. the weight for each |q - p| from 0 to 255; the weight depends only
    // on d squared, so the sign of the difference is lost without harm.
    alignas(64) std::array<float, 256> by_size{};  // the float weights by |q - p|
    // One more than the index of the last 32-entry block holding a non-zero weight: if weights
    // vanish beyond |q - p| = 40, chunks is 40 / 32 + 1 = 2. by_size[0] is 1, so chunks is at
    // least 1.
    int chunks = 0;                 // 32-entry pieces of by_size holding non-zero weights
    bool keep_when_empty = false;  // the pixel's own value; else 0
    float margin = 0;              // how near a half the float ratio may come before the exact sum decides
    float trusted = 1e-25f;        // float sums below this go to the exact rule
    static constexpr long double kDropped = 1e-30L;

    // Must run after the cells are in place, since w_max, margin and trusted all depend on them.
    void prepare(long double t2) {
        long double w_max = 0;
        for (const Cell& cell : cells) w_max = std::max(w_max, cell.w);
        for (int d = -255; d <= 255; ++d) {
            e[size_t(d + 255)] = brightness_weight(d, t2);
            // Weights below kDropped leave the float sums (their share is bounded below).
            const long double v = e[size_t(d + 255)];
            ef[size_t(d + 255)] = v < kDropped ? 0.0f : static_cast<float>(v);
        }
        for (int d = 0; d < 256; ++d) by_size[size_t(d)] = ef[size_t(d + 255)];
        chunks = 0;
        for (int d = 0; d < 256; ++d)
            if (by_size[size_t(d)] != 0) chunks = d / 32 + 1;
        // The float sums differ from the extended ones by at most (2n + 8) units of 2^-24 of a value
        // below 256; twice that is kept away from every half.
        margin = float(255.0 * (2.0 * double(cells.size()) + 8.0) * std::ldexp(1.0, -24) * 2.0);
        // The dropped weights (each below kDropped w_max, and so the float underflows) change a ratio by
        // less than 255 n kDropped w_max / S: with S at least `trusted` that is below 1e-9.
        trusted = float(std::max<long double>(1e-25L, 255.0L * (cells.size() + 1) * kDropped * w_max * 1e9L));
        // If the bound overflows or is NaN, trusted becomes infinity and decide sends every pixel
        // to the exact rule.
        if (!(trusted < 1e30f)) trusted = std::numeric_limits<float>::infinity();
    }

    // The rule in extended precision, cells in their fixed order (what the reference sums).
    uint8_t exact(const uint8_t* at) const {
        const int p = *at;
        long double s = 0, v = 0;
        for (const Cell& cell : cells) {
            const int q = at[cell.offset];
            const long double weight = cell.w * e[size_t(q - p + 255)];
            s += weight;
            v += weight * q;
        }
        // nearbyint uses the current rounding mode, which by default sends halves to even; the
        // ratio is a weighted mean of bytes and so fits a byte.
        if (s > 0) return static_cast<uint8_t>(std::nearbyint(v / s));
        // All weights zero: the fast filter keeps the pixel, the S.U.S.A.N. filter writes 0, as
        // their references do.
        return keep_when_empty ? uint8_t(p) : uint8_t(0);
    }

    // The float sums decide unless they are too small to trust or their ratio lies near a half.
    uint8_t decide(float s, float v, const uint8_t* at) const {
        // The negated test also sends a NaN sum to the exact rule.
        if (!(s >= trusted)) return exact(at);
        const float r = v / s;
        // This range test rejects infinite and NaN ratios, which appear when s is 0.
        if (!(r >= -1.0f && r <= 257.0f)) return exact(at);
        const float fl = std::floor(r), fr = r - fl;
        if (std::fabs(fr - 0.5f) < margin) return exact(at);
        // Rounds by floor and fraction: r = 12.73 gives 12 + 1 = 13; with a margin of 0.0017, r =
        // 12.5005 would have gone to the exact rule.
        return static_cast<uint8_t>(int(fl) + (fr > 0.5f ? 1 : 0));
    }

    // Float sums over the same cells in the same order as exact, one pixel and channel at a time;
    // decide settles the byte.
    void row_scalar(const Planes& pl, int y, int x0, int x1, Rgb* out) const {
        for (int x = x0; x < x1; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const uint8_t* at = pl.c[ch].get() + pl.index(x, y);
                const int p = *at;
                float s = 0, v = 0;
                for (const Cell& cell : cells) {
                    const int q = at[cell.offset];
                    const float weight = ef[size_t(q - p + 255)] * cell.wf;
                    s += weight;
                    v += weight * float(q);
                }
                const uint8_t value = decide(s, v, at);
                (ch == 0 ? out[x].r : ch == 1 ? out[x].g : out[x].b) = value;
            }
    }

#ifdef VLR_RETOUCH_AVX2
    __attribute__((target("avx2,fma"))) void row_avx2(const Planes& pl, int y, int x0, int x1, Rgb* out) const {
        const __m256i k255 = _mm256_set1_epi32(255);
        const __m256 half = _mm256_set1_ps(0.5f), mg = _mm256_set1_ps(margin), tiny = _mm256_set1_ps(trusted);
        const __m256 lo = _mm256_set1_ps(-1.0f), hi = _mm256_set1_ps(257.0f);
        const __m256 sign = _mm256_set1_ps(-0.0f);
        int x = x0;
        alignas(32) int32_t values[8];
        for (; x + 8 <= x1; x += 8)
            for (int ch = 0; ch < 3; ++ch) {
                const uint8_t* at = pl.c[ch].get() + pl.index(x, y);
                // The eight bytes at x..x + 7 of this channel, widened to 32-bit integers.
                const __m256i p = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
                // base = 255 - p, so q + base is q - p + 255, the index into ef, for eight lanes
                // at once.
                const __m256i base = _mm256_sub_epi32(k255, p);
                __m256 s = _mm256_setzero_ps(), v = _mm256_setzero_ps();
                for (const Cell& cell : cells) {
                    const __m256i q =
                        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + cell.offset)));
                    const __m256 e8 = _mm256_i32gather_ps(ef.data(), _mm256_add_epi32(q, base), 4);
                    const __m256 weight = _mm256_mul_ps(e8, _mm256_set1_ps(cell.wf));
                    s = _mm256_add_ps(s, weight);
                    v = _mm256_fmadd_ps(weight, _mm256_cvtepi32_ps(q), v);
                }
                const __m256 r = _mm256_div_ps(v, s);
                const __m256 fl = _mm256_floor_ps(r);
                const __m256 fr = _mm256_sub_ps(r, fl);
                // Adds 1 to the floor in lanes whose fraction is above a half, as decide does;
                // these lanes hold whole numbers, so the conversion below does not round them
                // further.
                const __m256 up = _mm256_and_ps(_mm256_cmp_ps(fr, half, _CMP_GT_OQ), _mm256_set1_ps(1.0f));
                _mm256_store_si256(reinterpret_cast<__m256i*>(values), _mm256_cvtps_epi32(_mm256_add_ps(fl, up)));
                const __m256 near_half =
                    _mm256_cmp_ps(_mm256_andnot_ps(sign, _mm256_sub_ps(fr, half)), mg, _CMP_LT_OQ);
                const __m256 in_range =
                    _mm256_and_ps(_mm256_cmp_ps(r, lo, _CMP_GE_OQ), _mm256_cmp_ps(r, hi, _CMP_LE_OQ));
                // The lane tests of decide: the unordered not-greater-or-equal compare is also
                // true for a NaN sum, and the xor with all ones negates in_range.
                const __m256 untrusted = _mm256_or_ps(_mm256_cmp_ps(s, tiny, _CMP_NGE_UQ),
                                                      _mm256_xor_ps(in_range, _mm256_castsi256_ps(_mm256_set1_epi32(-1))));
                const int redo = _mm256_movemask_ps(_mm256_or_ps(near_half, untrusted));
                for (int i = 0; i < 8; ++i) {
                    // Flagged lanes are recomputed by the exact rule from the planes; the other
                    // lanes take the vector bytes.
                    const uint8_t value = (redo >> i) & 1 ? exact(at + i) : uint8_t(values[i]);
                    Rgb& o = out[x + i];
                    (ch == 0 ? o.r : ch == 1 ? o.g : o.b) = value;
                }
            }
        // The columns left after the last full group of eight go down the scalar path.
        row_scalar(pl, y, x, x1, out);
    }

    // (GCC 12's AVX-512 header leaves the unused sources of its intrinsics undefined on purpose and then
    // warns about them.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    // A cell's weight for 16 pixels: its table at |q - p|.
    template <int P>
    __attribute__((target("avx512f"), always_inline)) static inline __m512 cell_weight(const int32_t* q, __m512i p,
                                                                                       const float* tk, int) {
        // |q - p| for 16 pixels from the band's 32-bit integer row.
        const __m512i d = _mm512_abs_epi32(_mm512_sub_epi32(_mm512_loadu_si512(q), p));
        // One piece: the permute reads the 32-entry table by the low five bits of d, and lanes
        // with d of 32 or more are zeroed.
        if constexpr (P == 1)
            return _mm512_maskz_permutex2var_ps(_mm512_cmplt_epi32_mask(d, _mm512_set1_epi32(32)), _mm512_load_ps(tk), d,
                                                _mm512_load_ps(tk + 16));
        // P pieces of 32 (a power of two): one permute per piece, then a tree of blends by the bits
        // of |q - p| above the lowest five.
        __m512 level[P];
        // Each piece yields the entry at d's low five bits; the blends then pick the piece. With P
        // = 4 and d = 70 the pieces give entries 6, 38, 70 and 102; bit 32 of 70 is clear, leaving
        // 6 and 70, and bit 64 is set, leaving 70.
        for (int c = 0; c < P; ++c) level[c] = _mm512_permutex2var_ps(_mm512_load_ps(tk + 32 * c), d, _mm512_load_ps(tk + 32 * c + 16));
        int count = P;
        for (int bit = 32; count > 1; bit *= 2, count /= 2) {
            const __mmask16 upper = _mm512_test_epi32_mask(d, _mm512_set1_epi32(bit));
            for (int c = 0; c < count / 2; ++c) level[c] = _mm512_mask_blend_ps(upper, level[2 * c], level[2 * c + 1]);
        }
        // |q - p| at 32 P and beyond weighs nothing.
        return _mm512_maskz_mov_ps(_mm512_cmplt_epi32_mask(d, _mm512_set1_epi32(32 * P)), level[0]);
    }

    // The float sums of 16 pixels over the cells: S = sum weight, V = sum weight q, the weight of a cell
    // looked up by |q - p| in its table of `pieces` 32-entry pieces (P: that count known in advance).
    template <int P>
    __attribute__((target("avx512f"), always_inline)) static inline void sums(
        const int32_t* ib, const float* fb, __m512i p, const float* t, const std::vector<ptrdiff_t>& offsets,
        __m512& s, __m512& v, int pieces = P) {
        // n is the number of 32-entry pieces in each cell's table.
        const int n = P ? P : pieces;
        // Two chains of sums, so that the additions of one cell need not wait for the previous one's.
        __m512 s1 = _mm512_setzero_ps(), v1 = _mm512_setzero_ps();
        const size_t count = offsets.size();
        size_t k = 0;
        // The cells' tables lie one after another, 32 n floats each, so a pair of cells advances t
        // by 64 n; the additions therefore run in a different order from the scalar rows.
        for (; k + 1 < count; k += 2) {
            const __m512 w0 = cell_weight<P>(ib + offsets[k], p, t, n);
            const __m512 w1 = cell_weight<P>(ib + offsets[k + 1], p, t + 32 * n, n);
            s = _mm512_add_ps(s, w0);
            v = _mm512_fmadd_ps(w0, _mm512_loadu_ps(fb + offsets[k]), v);
            s1 = _mm512_add_ps(s1, w1);
            v1 = _mm512_fmadd_ps(w1, _mm512_loadu_ps(fb + offsets[k + 1]), v1);
            t += 64 * n;
        }
        // An odd count leaves one last cell, which goes into the first chain.
        if (k < count) {
            const __m512 w0 = cell_weight<P>(ib + offsets[k], p, t, n);
            s = _mm512_add_ps(s, w0);
            v = _mm512_fmadd_ps(w0, _mm512_loadu_ps(fb + offsets[k]), v);
        }
        // s and v come in as the caller's accumulators and leave holding the totals of both
        // chains.
        s = _mm512_add_ps(s, s1);
        v = _mm512_add_ps(v, v1);
    }

    // Sixteen pixels at a time over a band of rows. The band's channel is widened once into 32-bit
    // integer and float rows, and each cell's weights (the brightness weight by |q - p| times the cell's
    // weight) are looked up from its own table by 32-entry permutes instead of a gather.
    __attribute__((target("avx512f"))) void band_avx512(const Planes& pl, int ya, int yb, int x0, int x1,
                                                        Rgb* data, int w) const {
        int reach = 0;
        // reach is the largest |dx| or |dy| among the cells, the margin the band buffers need on
        // every side.
        for (const Cell& cell : cells) reach = std::max({reach, std::abs(cell.dx), std::abs(cell.dy)});
        // vec_end ends the last full group of 16 columns; the rest go through row_scalar.
        const int vec_end = x0 + (x1 - x0) / 16 * 16;
        const int bw = (x1 - x0) + 2 * reach + 16;
        const int rows = (yb - ya) + 2 * reach;
        // thread_local buffers are reused by later bands on the same worker thread and are resized
        // on each call.
        thread_local std::vector<int32_t> ibuf;
        thread_local std::vector<float> fbuf;
        thread_local std::vector<float> tables;
        thread_local std::vector<uint8_t> cbuf[3];
        // At least 1, so the channel buffers are never sized to zero even when no group of 16
        // fits.
        const int cw = std::max(vec_end - x0, 1);
        for (auto& c : cbuf) c.resize(size_t(cw) * size_t(yb - ya));
        ibuf.resize(size_t(bw) * size_t(rows) + 32);
        fbuf.resize(size_t(bw) * size_t(rows) + 32);
        // The pieces of each cell's table: a power of two holding every non-zero weight.
        const int pieces = chunks <= 1 ? 1 : chunks <= 2 ? 2 : chunks <= 4 ? 4 : 8;
        tables.resize(cells.size() * size_t(pieces) * 32 + 16);
        // Each cell's weights, aligned to 64 bytes.
        float* tab = tables.data() + ((16 - (reinterpret_cast<uintptr_t>(tables.data()) / 4) % 16) % 16);
        for (size_t k = 0; k < cells.size(); ++k)
            for (int d = 0; d < pieces * 32; ++d) tab[k * size_t(pieces) * 32 + size_t(d)] = by_size[size_t(d)] * cells[k].wf;
        std::vector<ptrdiff_t> offsets;
        // The same cells as offsets in the band buffers, whose rows are bw wide.
        for (const Cell& cell : cells) offsets.push_back(ptrdiff_t(cell.dy) * bw + cell.dx);
        // Maps a map position to the band buffers: (x0 - reach, ya - reach) is their first sample.
        auto at_band = [&](int x, int y) { return size_t(y - ya + reach) * size_t(bw) + size_t(x - x0 + reach); };

        const __m512 half = _mm512_set1_ps(0.5f), mg = _mm512_set1_ps(margin), tiny = _mm512_set1_ps(trusted);
        const __m512 lo = _mm512_set1_ps(-1.0f), hi = _mm512_set1_ps(257.0f), one = _mm512_set1_ps(1.0f);
        alignas(64) int32_t values[16];
        for (int ch = 0; ch < 3; ++ch) {
            // The band's rows of this channel, reach rows and columns around, as integers and floats.
            for (int y = ya - reach; y < yb + reach; ++y) {
                // The planes' padding (order for S.U.S.A.N., 3 for the fast filter) covers the
                // reach around the columns the run is given.
                const uint8_t* src = pl.c[ch].get() + pl.index(x0 - reach, y);
                int32_t* ir = ibuf.data() + at_band(x0 - reach, y);
                float* fr = fbuf.data() + at_band(x0 - reach, y);
                for (int i = 0; i < (x1 - x0) + 2 * reach; ++i) ir[i] = src[i], fr[i] = float(src[i]);
            }
            for (int y = ya; y < yb; ++y) {
                for (int x = x0; x < vec_end; x += 16) {
                    const int32_t* ib = ibuf.data() + at_band(x, y);
                    const float* fb = fbuf.data() + at_band(x, y);
                    // The band's integer sample at x..x + 15 is the centre pixel p of each lane.
                    const __m512i p = _mm512_loadu_si512(ib);
                    __m512 s = _mm512_setzero_ps(), v = _mm512_setzero_ps();
                    // One or two pieces of weights (tolerances up to about 7.5) take the short lookups.
                    if (pieces == 1) sums<1>(ib, fb, p, tab, offsets, s, v);
                    else if (pieces == 2) sums<2>(ib, fb, p, tab, offsets, s, v);
                    else if (pieces == 4) sums<4>(ib, fb, p, tab, offsets, s, v);
                    else sums<8>(ib, fb, p, tab, offsets, s, v);
                    const __m512 r = _mm512_div_ps(v, s);
                    const __m512 fl = _mm512_roundscale_ps(r, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
                    const __m512 fr = _mm512_sub_ps(r, fl);
                    // Adds 1 to the floor only in lanes whose fraction is above a half.
                    const __m512 rounded = _mm512_mask_add_ps(fl, _mm512_cmp_ps_mask(fr, half, _CMP_GT_OQ), fl, one);
                    const __m512i bytes = _mm512_cvtps_epi32(rounded);
                    const __mmask16 near_half =
                        _mm512_cmp_ps_mask(_mm512_abs_ps(_mm512_sub_ps(fr, half)), mg, _CMP_LT_OQ);
                    // good holds the lanes with a trusted sum and a ratio in range; its
                    // complement, with the near-half lanes, is redone by the exact rule.
                    const __mmask16 good = _mm512_cmp_ps_mask(s, tiny, _CMP_GE_OQ) &
                                           _mm512_cmp_ps_mask(r, lo, _CMP_GE_OQ) & _mm512_cmp_ps_mask(r, hi, _CMP_LE_OQ);
                    const unsigned redo = unsigned(near_half) | unsigned(uint16_t(~good));
                    uint8_t* dst = cbuf[ch].data() + size_t(y - ya) * size_t(cw) + size_t(x - x0);
                    if (!redo) {
                        // No lane needs redoing: the 16 results are narrowed to bytes and stored
                        // at once.
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm512_cvtepi32_epi8(bytes));
                        continue;
                    }
                    _mm512_store_si512(values, bytes);
                    const uint8_t* at = pl.c[ch].get() + pl.index(x, y);
                    for (int i = 0; i < 16; ++i) dst[i] = (redo >> i) & 1 ? exact(at + i) : uint8_t(values[i]);
                }
            }
        }
        // The three channels into the pixels.
        for (int y = ya; y < yb; ++y) {
            Rgb* out = data + size_t(y) * size_t(w);
            const uint8_t* r = cbuf[0].data() + size_t(y - ya) * size_t(cw);
            const uint8_t* g = cbuf[1].data() + size_t(y - ya) * size_t(cw);
            const uint8_t* b = cbuf[2].data() + size_t(y - ya) * size_t(cw);
            // The vector columns are written from the three channel buffers; row_scalar then fills
            // the columns from vec_end to x1.
            for (int i = 0; i < vec_end - x0; ++i) out[x0 + i] = Rgb{r[i], g[i], b[i]};
            row_scalar(pl, y, vec_end, x1, out);
        }
    }
#pragma GCC diagnostic pop
#endif

    // Filters rows y0..y1 - 1, columns x0..x1 - 1 of `rgb` from the planes.
    void run(RgbMap& rgb, const Planes& pl, int x0, int x1, int y0, int y1, const ProgressFn& progress,
             bool threads) const {
        // An empty area still reports progress from 0 to 1.
        if (x1 <= x0 || y1 <= y0) {
            report_progress(progress, 0);
            report_progress(progress, 1);
            return;
        }
        rgb.detach();
        Rgb* data = rgb.data();
        const int w = rgb.width();
#ifdef VLR_RETOUCH_AVX2
        const int level = g_vector_level.load(std::memory_order_relaxed);
        const bool vectors = level >= 1 && cpu_has_avx2_fma();
        // The 16-lane band path needs level 2, AVX2 with FMA, AVX-512F and at most kPermuteChunks
        // pieces of weights.
        const bool wide = level >= 2 && vectors && chunks <= kPermuteChunks && g_has_avx512;
#else
        const bool vectors = false;
#endif
        const int rows = y1 - y0;
        // Every path reads the planes and writes rgb, so output rows written by one band are never
        // read by another; band offsets are counted from y0.
        run_bands(rows, progress_band_rows(rows, 16), threads, progress, [&](int, int first, int end) {
            // Set inside each band, so the worker that runs the band has the flags while it sums.
            const FlushDenormals flush;
#ifdef VLR_RETOUCH_AVX2
            if (wide) {
                band_avx512(pl, y0 + first, y0 + end, x0, x1, data, w);
                return;
            }
#endif
            for (int r = first; r < end; ++r) {
                const int y = y0 + r;
                Rgb* out = data + size_t(y) * size_t(w);
#ifdef VLR_RETOUCH_AVX2
                if (vectors) {
                    row_avx2(pl, y, x0, x1, out);
                    continue;
                }
#endif
                (void)vectors;
                row_scalar(pl, y, x0, x1, out);
            }
        });
    }
};

// Channel 0 is red, 1 green, anything else blue.
uint8_t& channel(Rgb& c, int ch) { return ch == 0 ? c.r : ch == 1 ? c.g : c.b; }
uint8_t channel(const Rgb& c, int ch) { return ch == 0 ? c.r : ch == 1 ? c.g : c.b; }

// The fast filter's 7 x 7 spatial weights, row after row (dy outer).
std::array<long double, 49> fast_spatial(int order, std::optional<long double> space) {
    // Cells outside the order and the centre cell keep weight 0.
    std::array<long double, 49> s{};
    const long double s2 = space ? *space * *space : 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            if (std::abs(dx) > order || std::abs(dy) > order || (dx == 0 && dy == 0)) continue;
            const long double dd = static_cast<long double>(dx * dx + dy * dy);
            // With space 2, (1, 0) weighs exp(-1 / 4), about 0.78, and (1, 1) exp(-2 / 4), about
            // 0.61. Space 0 makes s2 zero and every weight exp(-infinity) = 0; without a space
            // every cell in the order weighs 1.
            s[size_t((dy + 3) * 7 + dx + 3)] = space ? std::exp(-dd / s2) : 1.0L;
        }
    return s;
}

void check_mask(const std::vector<long double>& mask, int order) {
    const size_t side = size_t(2 * order + 1);
    // An order of 2 requires exactly 25 values.
    if (order < 0 || mask.size() != side * side)
        throw Error("The space filter must have " + std::to_string(side) + " x " + std::to_string(side) + " cells");
}

} // namespace

// Values outside 0..2 are clamped: 0 keeps the scalar rows, 1 allows the AVX2 rows, 2 also the
// 16-lane bands.
void set_retouch_vector_level(int level) { g_vector_level.store(std::clamp(level, 0, 2)); }

void susan(RgbMap& rgb, const std::vector<long double>& mask, int order, long double t, const ProgressFn& progress,
           bool threads) {
    check_mask(mask, order);
    const int W = rgb.width(), H = rgb.height();
    // An image narrower or lower than the mask side is left unchanged.
    if (W < 2 * order + 1 || H < 2 * order + 1) {
        report_progress(progress, 0);
        report_progress(progress, 1);
        return;
    }
    const Planes pl(rgb, order, threads);
    WeightedMean f;
    for (int dy = -order; dy <= order; ++dy)
        for (int dx = -order; dx <= order; ++dx) {
            const long double w = mask[size_t((dy + order) * (2 * order + 1) + dx + order)];
            // Weights of 1e-10 or less are dropped, the same cut the reference applies.
            if (w > 1e-10L) f.cells.push_back({ptrdiff_t(dy) * pl.stride + dx, w, static_cast<float>(w), dx, dy});
        }
    f.keep_when_empty = false;
    // The 1e-12 keeps t2 above zero when t is 0.
    f.prepare(t * t + 1e-12L);
    // Only pixels at least `order` from every edge are filtered; the border keeps its values.
    f.run(rgb, pl, order, W - order, order, H - order, progress, threads);
}

void susan_reference(RgbMap& rgb, const std::vector<long double>& mask, int order, long double t) {
    check_mask(mask, order);
    // Neighbours are read from this copy, so already written pixels never feed later ones.
    const RgbMap src = rgb;
    const long double t2 = t * t + 1e-12L;
    const int side = 2 * order + 1;
    for (int y = order; y < rgb.height() - order; ++y)
        for (int x = order; x < rgb.width() - order; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int p = channel(src(x, y), ch);
                long double s = 0, v = 0;
                for (int dy = -order; dy <= order; ++dy)
                    for (int dx = -order; dx <= order; ++dx) {
                        const long double w = mask[size_t((dy + order) * side + dx + order)];
                        if (!(w > 1e-10L)) continue;
                        const int q = channel(src(x + dx, y + dy), ch);
                        // weight = w exp(-(p - q)^2 / t^2)
                        const long double weight = w * brightness_weight(p - q, t2);
                        s += weight;
                        v += weight * q;
                    }
                channel(rgb(x, y), ch) = s > 0 ? static_cast<uint8_t>(std::nearbyint(v / s)) : uint8_t(0);
            }
}

void susan_fast(RgbMap& rgb, long double t, int order, std::optional<long double> space, const ProgressFn& progress,
                bool threads) {
    // Orders outside 1..3 are clamped, so the 7 x 7 layout always holds the cells.
    order = std::clamp(order, 1, 3);
    const int W = rgb.width(), H = rgb.height();
    if (W < 1 || H < 1) {
        report_progress(progress, 0);
        report_progress(progress, 1);
        return;
    }
    // A padding of 3 repeats the edge pixels, so every pixel including the border is filtered.
    const Planes pl(rgb, 3, threads);
    const std::array<long double, 49> spatial = fast_spatial(order, space);
    WeightedMean f;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            // A weight of 0 adds nothing to either sum.
            const long double w = spatial[size_t((dy + 3) * 7 + dx + 3)];
            // The centre cell has weight 0 and is never a cell. With t = 0 only neighbours equal
            // to p keep any weight, so the mean is p, and with none left the pixel keeps p as
            // well.
            if (w != 0) f.cells.push_back({ptrdiff_t(dy) * pl.stride + dx, w, static_cast<float>(w), dx, dy});
        }
    // If every weight vanishes (space 0, for one) the pixel keeps its own value, matching the
    // reference.
    f.keep_when_empty = true;
    f.prepare(t * t);
    f.run(rgb, pl, 0, W, 0, H, progress, threads);
}

void susan_fast_reference(RgbMap& rgb, long double t, int order, std::optional<long double> space) {
    order = std::clamp(order, 1, 3);
    const RgbMap src = rgb;
    const int W = rgb.width(), H = rgb.height();
    const long double t2 = t * t;
    const std::array<long double, 49> spatial = fast_spatial(order, space);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int p = channel(src(x, y), ch);
                long double s = 0, v = 0;
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx) {
                        // The padded copy: each coordinate clamped into the map.
                        const int q = channel(src(std::clamp(x + dx, 0, W - 1), std::clamp(y + dy, 0, H - 1)), ch);
                        const long double weight = spatial[size_t((dy + 3) * 7 + dx + 3)] * brightness_weight(p - q, t2);
                        s += weight;
                        v += weight * q;
                    }
                // With every weight zero the pixel keeps its own value p.
                channel(rgb(x, y), ch) = s > 0 ? static_cast<uint8_t>(std::nearbyint(v / s)) : uint8_t(p);
            }
}

void edge_enhance(RgbMap& rgb, const EdgeEnhanceSettings& st, const ProgressFn& progress, bool threads) {
    const int order = st.order;
    check_mask(st.mask, order);
    const int W = rgb.width(), H = rgb.height();
    if (W < 2 * order + 1 || H < 2 * order + 1) {
        report_progress(progress, 0);
        report_progress(progress, 1);
        return;
    }
    // Variable dampening is at least 2, which keeps the divisor S (vd - 1) + cd positive when S
    // is.
    const long double vd = std::max<long double>(2, std::fabs(static_cast<long double>(st.variable_dampening)));
    const long double cd = std::fabs(static_cast<long double>(st.constant_dampening));
    // The ramp of every difference 0..255.
    std::array<long double, 256> h{};
    // The ramp depends only on |p - q|, so a table over 0..255 serves every pair.
    for (int d = 0; d < 256; ++d) h[size_t(d)] = sharpen_linear_heaviside(d, st.threshold, st.width);
    struct Offset {
        int dx, dy;
        long double k;
    };
    std::vector<Offset> cells;
    const int side = 2 * order + 1;
    for (int dy = -order; dy <= order; ++dy)
        for (int dx = -order; dx <= order; ++dx) {
            const long double k = st.mask[size_t((dy + order) * side + dx + order)];
            if (k > 0) cells.push_back({dx, dy, k});
        }
    // Neighbours come from this copy while results go straight into rgb's data.
    const RgbMap src = rgb;
    rgb.detach();
    Rgb* data = rgb.data();
    const int rows = H - 2 * order;
    run_bands(rows, progress_band_rows(rows, 4), threads, progress, [&](int, int first, int end) {
        for (int r = first; r < end; ++r) {
            const int y = order + r;
            for (int x = order; x < W - order; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const int p = channel(src(x, y), ch);
                    long double s = 0, v = 0;
                    for (const Offset& o : cells) {
                        const int q = channel(src(x + o.dx, y + o.dy), ch);
                        const long double hk = h[size_t(std::abs(p - q))] * o.k;
                        s += hk;
                        v += hk * q;
                    }
                    // A pixel whose weights are all zero is skipped and keeps its value.
                    if (!(s > 0)) continue;
                    // Set255(round(((S vd + cd) p - V) / (S (vd - 1) + cd)))
                    const long double value = ((s * vd + cd) * p - v) / (s * (vd - 1) + cd);
                    const long double rounded = std::nearbyint(value);
                    // Rounded values above 254 become 255 and those below 1 become 0.
                    channel(data[size_t(y) * W + x], ch) =
                        rounded > 254 ? uint8_t(255) : rounded < 1 ? uint8_t(0) : static_cast<uint8_t>(rounded);
                }
        }
    });
}

std::pair<long double, long double> parse_levels(const std::string& text) {
    const size_t comma = text.find(',');
    // Exactly one comma: "1,3" gives {1, 3}, while "13" and "1,2,3" are rejected.
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
        throw Error("\"" + text + "\" is not two numbers R1,R2");
    try {
        return {parse_real(text.substr(0, comma)), parse_real(text.substr(comma + 1))};
    } catch (const Error&) {
        // A part that is not a number gets the same message as a misplaced comma.
        throw Error("\"" + text + "\" is not two numbers R1,R2");
    }
}

namespace {

Effect retouch_entry(const char* name, const char* busy) {
    Effect e;
    e.name = name;
    e.title = "Image retouch";
    e.description = "Retouch";
    e.busy_label = busy;
    // These entries write only the RGB map.
    e.writes = EffectWrites::Rgb;
    return e;
}

std::pair<long double, long double> levels_of(const EffectParams& p, const char* effect) {
    try {
        return parse_levels(p.text("levels"));
    } catch (const Error& err) {
        // The message is prefixed with the parameter and the effect, as the other parameter errors
        // are.
        throw Error(std::string("Parameter \"levels\" of \"") + effect + "\": " + err.what());
    }
}

// The filters read the whole layer; only the job's region takes their result.
void filter_region(RgbMap& rgb, const EffectJob& job, const std::function<void(RgbMap&)>& filter) {
    // A region that covers the whole layer is filtered in place.
    if (job.region == whole_rect(rgb.width(), rgb.height())) {
        filter(rgb);
        return;
    }
    RgbMap filtered = rgb;
    // The copy is filtered whole, so pixels at the region's edge still see their neighbours
    // outside it; only rows y1..y2 (inclusive), from x1 over the region's width, are copied back.
    filter(filtered);
    for (int y = job.region.y1; y <= job.region.y2; ++y)
        std::copy_n(filtered.row(y) + job.region.x1, job.region.width(), rgb.row(y) + job.region.x1);
}

} // namespace

const Effect& susan_effect() {
    // Built once on first use; later calls return the same entry.
    static const Effect effect = [] {
        Effect e = retouch_entry("susan", "S.U.S.A.N....");
        e.params = {
            {"order", ParamType::Integer, "2", "Order:", 1.0L, 10.0L, {}},
            {"space", ParamType::Real, "2.71", "Space tolerance:", {}, {}, {}},
            {"levels", ParamType::Text, "1,3", "Levels:", {}, {}, {}},
            {"t", ParamType::Real, "2.71", "Color tolerance:", {}, {}, {}},
        };
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            const int order = p.integer("order");
            const auto [r1, r2] = levels_of(p, "susan");
            // The mask comes from the order, the space tolerance and the two levels R1,R2 given as
            // text.
            const SpaceMask mask = build_space_mask(order, p.real("space"), r1, r2);
            const std::vector<long double> weights = space_mask_weights(mask);
            filter_region(maps.rgb, job, [&](RgbMap& m) { susan(m, weights, order, p.real("t"), job.progress); });
        };
        return e;
    }();
    return effect;
}

const Effect& susan_fast_effect() {
    static const Effect effect = [] {
        Effect e = retouch_entry("susan-fast", "S.U.S.A.N. (fast)...");
        e.params = {
            {"order", ParamType::Integer, "3", "Order:", 1.0L, 3.0L, {}},
            {"t", ParamType::Real, "3", "Color tolerance:", {}, {}, {}},
            {"space", ParamType::Text, "", "Space tolerance", {}, {}, {}},
        };
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            std::optional<long double> space;
            // An empty "space" leaves the optional unset, so every cell within the order weighs 1.
            if (!p.text("space").empty()) {
                try {
                    space = real_from_text(p.text("space"));
                } catch (const Error&) {
                    throw Error("Parameter \"space\" of \"susan-fast\": \"" + p.text("space") + "\" is not a number");
                }
            }
            filter_region(maps.rgb, job,
                          [&](RgbMap& m) { susan_fast(m, p.real("t"), p.integer("order"), space, job.progress); });
        };
        return e;
    }();
    return effect;
}

const Effect& edge_enhance_effect() {
    static const Effect effect = [] {
        Effect e = retouch_entry("edge-enhance", "Edge Enhance...");
        e.params = {
            {"order", ParamType::Integer, "2", "Order:", 1.0L, 10.0L, {}},
            {"space", ParamType::Real, "2.71", "Space tolerance:", {}, {}, {}},
            {"levels", ParamType::Text, "1,3", "Levels:", {}, {}, {}},
            {"threshold", ParamType::Integer, "20", "Thres:", 1.0L, 250.0L, {}},
            {"width", ParamType::Integer, "3", "Width:", 1.0L, {}, {}},
            {"vd", ParamType::Integer, "4", "Variable dampening:", {}, {}, {}},
            {"cd", ParamType::Integer, "0", "Constant dampening:", {}, {}, {}},
        };
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            EdgeEnhanceSettings s;
            s.order = p.integer("order");
            s.threshold = p.integer("threshold");
            s.width = p.integer("width");
            // "Width:" runs 1..T.
            if (s.width > s.threshold)
                throw Error("Parameter \"width\" of \"edge-enhance\": " + std::to_string(s.width) +
                            " is more than the threshold " + std::to_string(s.threshold));
            s.variable_dampening = p.integer("vd");
            s.constant_dampening = p.integer("cd");
            const auto [r1, r2] = levels_of(p, "edge-enhance");
            // The same ring mask as S.U.S.A.N., its cells read back as magnitudes.
            s.mask = space_mask_weights(build_space_mask(s.order, p.real("space"), r1, r2));
            filter_region(maps.rgb, job, [&](RgbMap& m) { edge_enhance(m, s, job.progress); });
        };
        return e;
    }();
    return effect;
}

} // namespace vlr
