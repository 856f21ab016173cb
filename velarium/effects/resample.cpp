// Resampling a layer. The rule: six taps per output sample, weights K(distance * s) normalised by
// their sum, out = Set255(round(sum w v / S)) with halves to even, rows first into a byte
// intermediate, then columns.
//
// The fast kernels compute the same sums in float with weights already divided by S. Their error is
// below 2e-4 (the weights rounded to float: 255 * 2^-24; twelve roundings of partial sums below 255:
// 12 * 255 * 2^-24), so whenever the float sum lies farther than kHalfMargin (2^-11) from a half the
// rounded byte is the rule's; a sample that lies closer is computed again exactly as the rule does. The result is
// byte for byte the rule's, whatever instructions ran.
#include "velarium/effects/resample.h"

#include "base/error.h"
#include "imaging/cpu_features.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VLR_RESAMPLE_X86 1
#endif

namespace vlr {

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

long double sinc(long double x) {
    if (x == 0) return 1;
    const long double px = kPi * x;
    return std::sin(px) / px;
}

std::atomic<bool> g_vectors{true};

} // namespace

const std::vector<std::string>& resample_kernel_names() {
    static const std::vector<std::string> names{
        "Lanczos (best)", "Lanczos Sharp", "Newton", "Hermite",  "Spline",   "Welch",    "Mitchell",        "Bilinear",
        "Box",            "Bell",          "Hann",   "Hamming",  "Blackman", "Gaussian", "Lanczos Sharpest",
    };
    return names;
}

long double resample_kernel_value(ResampleKernel kernel, long double x) {
    switch (kernel) {
    case ResampleKernel::LanczosBest: return x < 3 ? sinc(x / 3) * sinc(x / 9) : 0;
    case ResampleKernel::LanczosSharp: {
        if (!(x < 3)) return 0;
        const long double v = sinc(x / 3);
        return v * v;
    }
    case ResampleKernel::Newton:  // the "Hermite" kernel
    case ResampleKernel::Hermite: return x < 1 ? 2 * x * x * x - 3 * x * x + 1 : 0;
    case ResampleKernel::Spline:
        if (x < 1) return x * x * x / 2 - x * x + 2.0L / 3;
        if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6;
        return 0;
    case ResampleKernel::Welch: return x <= 1 ? 1 - x * x : 0;
    case ResampleKernel::Mitchell: return x < 2 ? 1 - 0.6L * x * x + 0.175L * x * x * x : 0;
    case ResampleKernel::Bilinear: return x < 1 ? 1 - x : 0;
    case ResampleKernel::Box: return (x > -0.5L && x <= 0.5L) ? 1 : 0;
    case ResampleKernel::Bell:
        if (x < 0.5L) return 0.75L - x * x;
        if (x < 1.5L) return (x - 1.5L) * (x - 1.5L) / 2;
        return 0;
    case ResampleKernel::Hann: return x < 3 ? 0.5L + 0.5L * std::cos(kPi * x / 3) : 0;
    case ResampleKernel::Hamming: return x <= 3 ? 0.54L + 0.46L * std::cos(kPi * x / 3) : 0;
    case ResampleKernel::Blackman:
        return x < 3 ? 0.42L + 0.5L * std::cos(kPi * x / 3) + 0.08L * std::cos(2 * kPi * x / 3) : 0;
    case ResampleKernel::Gaussian: return std::exp(-x * x);
    case ResampleKernel::LanczosSharpest: {
        if (!(x < 3)) return 0;
        const long double v = sinc(x / 3) * sinc(x / 9);
        return v * v;
    }
    }
    return 0;
}

void check_resample_settings(const ResampleSettings& settings) {
    if (settings.kernel == ResampleKernel::Box &&
        (settings.sharpness < kSharpnessMin || settings.sharpness > kBoxSharpnessMax))
        throw Error("The sharpness of \"Box\" must be 25..100 %");
    if (settings.sharpness < kSharpnessMin || settings.sharpness > kSharpnessMax)
        throw Error("The sharpness must be 25..195 %");
}

void check_resample_size(int width, int height) {
    if (width < 1 || height < 1) throw Error("The new size must be at least 1 x 1 pixels");
    if (uint64_t(width) * uint64_t(height) > max_picture_pixels())
        throw Error("The new size " + std::to_string(width) + " x " + std::to_string(height) +
                    " exceeds the picture pixel limit");
}

std::vector<ResampleTaps> resample_taps(int from, int to, const ResampleSettings& settings) {
    const long double s = settings.sharpness / 100.0L;
    const long double step = static_cast<long double>(from) / to;  // w / w'
    std::vector<ResampleTaps> taps(size_t(std::max(to, 0)));
    for (int x = 0; x < to; ++x) {
        ResampleTaps& t = taps[size_t(x)];
        const long double p = x * step;
        const long double n = std::floor(p);
        const long double f = p - n;
        t.n = static_cast<int>(n);
        const long double d[6] = {f + 2, f + 1, f, 1 - f, 2 - f, 3 - f};
        t.sum = 0;
        for (int k = 0; k < 6; ++k) {
            t.w[size_t(k)] = resample_kernel_value(settings.kernel, d[k] * s);
            t.sum += t.w[size_t(k)];
        }
        if (!(t.sum > 0)) throw Error("The resampling kernel has no weight at output " + std::to_string(x));
    }
    return taps;
}

namespace {

// Round to nearest, halves to even, as std::nearbyint does under the default rounding mode: adding and
// taking away 3 * 2^62 leaves the nearest integer of any |x| below 2^62 (the sum's last bit is worth 1).
// Much cheaper than the library call, which the exact samples make often enough to show.
inline long double round_even(long double x) {
    if (!(std::fabs(x) < 0x1p62L)) return std::nearbyint(x);
    volatile long double shifted = x + 0x3p62L;  // volatile: the sum is rounded to the format, never elided
    return shifted - 0x3p62L;
}

// One channel of one output sample, exactly as the rule computes it.
inline uint8_t exact_sample(const ResampleTaps& t, const int v[6]) {
    long double sum = 0;
    for (int k = 0; k < 6; ++k) sum += t.w[size_t(k)] * v[k];
    const long double r = round_even(sum / t.sum);
    return Set255(r > 1e9L ? 1000000000 : r < -1e9L ? -1000000000 : static_cast<int32_t>(r));
}

} // namespace

// ---- the rule as written ----

void resample_maps_reference(RgbMap& rgb, OpacityMap& opacity, int width, int height,
                             const ResampleSettings& settings) {
    const int w = rgb.width(), h = rgb.height();
    if (opacity.width() != w || opacity.height() != h) throw Error("The opacity map does not match the picture's size");
    if (width == w && height == h) return;
    check_resample_settings(settings);
    check_resample_size(width, height);
    // 1. Padded copies, (w + 6) x (h + 6), the edge pixels repeated three times outward; four channels.
    const int pw = w + 6, ph = h + 6;
    std::vector<uint8_t> padded(size_t(pw) * ph * 4);
    for (int q = 0; q < ph; ++q)
        for (int p = 0; p < pw; ++p) {
            const int sx = std::clamp(p - 3, 0, w - 1), sy = std::clamp(q - 3, 0, h - 1);
            uint8_t* px = &padded[(size_t(q) * pw + p) * 4];
            px[0] = rgb(sx, sy).r, px[1] = rgb(sx, sy).g, px[2] = rgb(sx, sy).b, px[3] = opacity(sx, sy);
        }
    // 3, 4. Horizontal pass into a w' x (h + 6) intermediate.
    const std::vector<ResampleTaps> tx = resample_taps(w, width, settings);
    std::vector<uint8_t> mid(size_t(width) * ph * 4);
    for (int q = 0; q < ph; ++q)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c) {
                int v[6];
                for (int k = 0; k < 6; ++k) v[k] = padded[(size_t(q) * pw + (tx[size_t(x)].n + 1 + k)) * 4 + c];
                mid[(size_t(q) * width + x) * 4 + c] = exact_sample(tx[size_t(x)], v);
            }
    // 5..7. Vertical pass into maps of the new size.
    const std::vector<ResampleTaps> ty = resample_taps(h, height, settings);
    RgbMap out_rgb(width, height);
    OpacityMap out_opacity(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t ch[4];
            for (int c = 0; c < 4; ++c) {
                int v[6];
                for (int k = 0; k < 6; ++k) v[k] = mid[(size_t(ty[size_t(y)].n + 1 + k) * width + x) * 4 + c];
                ch[c] = exact_sample(ty[size_t(y)], v);
            }
            out_rgb(x, y) = Rgb{ch[0], ch[1], ch[2]};
            out_opacity(x, y) = ch[3];
        }
    rgb = std::move(out_rgb);
    opacity = std::move(out_opacity);
}

// ---- the fast kernels ----

namespace {

// A float sum farther than this from a half rounds as the rule does (its error is below 2e-4).
constexpr float kHalfMargin = 1.0f / 2048;

// The taps of one pass in the kernels' form.
struct PassTable {
    std::vector<ResampleTaps> taps;
    std::vector<float> wf;     // 6 per output, w / S
    std::vector<float> pairs;  // 8 per (pair of outputs, tap): the first output's weight 4 times, then the second's
    float threshold = 0.5f - kHalfMargin;  // |sum - round(sum)| at or above it: computed exactly
};

PassTable make_table(int from, int to, const ResampleSettings& settings) {
    PassTable t;
    t.taps = resample_taps(from, to, settings);
    t.wf.resize(size_t(to) * 6);
    long double spread = 1;  // the largest sum of |w| / S: the error grows with it
    for (int x = 0; x < to; ++x) {
        const ResampleTaps& tp = t.taps[size_t(x)];
        long double a = 0;
        for (int k = 0; k < 6; ++k) {
            t.wf[size_t(x) * 6 + size_t(k)] = static_cast<float>(tp.w[size_t(k)] / tp.sum);
            a += std::fabs(tp.w[size_t(k)]) / tp.sum;
        }
        spread = std::max(spread, a);
    }
    t.threshold = 0.5f - kHalfMargin * static_cast<float>(spread);
    const int npairs = (to + 1) / 2;
    t.pairs.assign(size_t(npairs) * 6 * 8, 0.0f);
    for (int p = 0; p < npairs; ++p)
        for (int k = 0; k < 6; ++k)
            for (int j = 0; j < 2; ++j) {
                const int x = std::min(2 * p + j, to - 1);
                for (int l = 0; l < 4; ++l) t.pairs[(size_t(p) * 6 + size_t(k)) * 8 + size_t(j) * 4 + size_t(l)] = t.wf[size_t(x) * 6 + size_t(k)];
            }
    return t;
}

inline bool use_vectors() {
#ifdef VLR_RESAMPLE_X86
    return cpu_has_avx2_fma() && g_vectors.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

// One channel from float inputs (exact small integers), with the rule's exact sum near a half.
inline uint8_t float_sample(const PassTable& t, int x, const float* w, const float v[6]) {
    float acc = 0;
    for (int k = 0; k < 6; ++k) acc += w[k] * v[k];
    const float r = std::nearbyint(acc);
    if (std::fabs(acc - r) >= t.threshold) {
        int iv[6];
        for (int k = 0; k < 6; ++k) iv[k] = static_cast<int>(v[k]);
        return exact_sample(t.taps[size_t(x)], iv);
    }
    return r <= 0 ? 0 : r >= 255 ? 255 : static_cast<uint8_t>(r);
}

// Row of the source as floats R, G, B, opacity per pixel, padded by three repeated pixels each side.
void load_padded_row(const Rgb* src, const uint8_t* alpha, int w, float* pad) {
    for (int p = 0; p < w + 6; ++p) {
        const int sx = std::clamp(p - 3, 0, w - 1);
        pad[4 * p + 0] = src[sx].r;
        pad[4 * p + 1] = src[sx].g;
        pad[4 * p + 2] = src[sx].b;
        pad[4 * p + 3] = alpha[sx];
    }
}

// Horizontal pass of one padded row: out (4 bytes per output, RGBA) for outputs [x0, x1).
void horizontal_plain(const PassTable& t, const float* pad, uint8_t* out, int x0, int x1) {
    for (int x = x0; x < x1; ++x) {
        const float* w = &t.wf[size_t(x) * 6];
        const float* base = pad + 4 * (t.taps[size_t(x)].n + 1);
        for (int c = 0; c < 4; ++c) {
            const float v[6] = {base[c], base[4 + c], base[8 + c], base[12 + c], base[16 + c], base[20 + c]};
            out[4 * x + c] = float_sample(t, x, w, v);
        }
    }
}

// Vertical pass over n interleaved samples (RGBA bytes) of six rows.
void vertical_plain(const PassTable& t, int y, const uint8_t* const rows[6], uint8_t* out, int i0, int i1) {
    const float* w = &t.wf[size_t(y) * 6];
    for (int i = i0; i < i1; ++i) {
        const float v[6] = {float(rows[0][i]), float(rows[1][i]), float(rows[2][i]),
                            float(rows[3][i]), float(rows[4][i]), float(rows[5][i])};
        out[i] = float_sample(t, y, w, v);
    }
}

#ifdef VLR_RESAMPLE_X86

__attribute__((target("avx2,fma"))) void load_padded_row_avx2(const Rgb* src, const uint8_t* alpha, int w, float* pad) {
    // Three repeated pixels each side, the inside four pixels at a time: RGB RGB RGB RGB + AAAA -> RGBA x 4.
    const __m128i take_rgb = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i take_a = _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(src);
    int x = 0;
    // 16-byte loads of 12 bytes: stop while 4 bytes remain beyond the last loaded pixel.
    for (; x + 6 <= w; x += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 3 * size_t(x)));
        int32_t a4;
        std::memcpy(&a4, alpha + x, 4);
        const __m128i px = _mm_or_si128(_mm_shuffle_epi8(c, take_rgb), _mm_shuffle_epi8(_mm_cvtsi32_si128(a4), take_a));
        float* dst = pad + 4 * (x + 3);
        _mm256_storeu_ps(dst, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(px)));
        _mm256_storeu_ps(dst + 8, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(px, 8))));
    }
    for (; x < w; ++x) {
        float* dst = pad + 4 * (x + 3);
        dst[0] = src[x].r, dst[1] = src[x].g, dst[2] = src[x].b, dst[3] = alpha[x];
    }
    for (int p = 0; p < 3; ++p) {
        std::memcpy(pad + 4 * p, pad + 12, 4 * sizeof(float));
        std::memcpy(pad + 4 * (w + 3 + p), pad + 4 * (w + 2), 4 * sizeof(float));
    }
}

// Rounds eight float sums; lanes within the margin of a half come back set in the mask.
__attribute__((target("avx2,fma"))) inline __m256i round_lanes(__m256 acc, __m256 threshold, int& near_half) {
    const __m256 r = _mm256_round_ps(acc, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 d = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(acc, r));
    near_half = _mm256_movemask_ps(_mm256_cmp_ps(d, threshold, _CMP_GE_OQ));
    return _mm256_cvtps_epi32(r);
}

// Eight ints to eight bytes, saturated to 0..255 (what Set255 gives).
__attribute__((target("avx2,fma"))) inline uint64_t pack_bytes(__m256i v) {
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    const __m128i b = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
    return uint64_t(_mm_cvtsi128_si64(b));
}

__attribute__((target("avx2,fma"))) void horizontal_avx2(const PassTable& t, const float* pad, uint8_t* out, int x0,
                                                        int x1) {
    const __m256 threshold = _mm256_set1_ps(t.threshold);
    int x = x0;
    for (; x + 2 <= x1; x += 2) {  // x0 is even: pairs line up with the table
        const float* b0 = pad + 4 * (t.taps[size_t(x)].n + 1);
        const float* b1 = pad + 4 * (t.taps[size_t(x) + 1].n + 1);
        const float* w = &t.pairs[size_t(x / 2) * 48];
        __m256 acc = _mm256_mul_ps(_mm256_loadu2_m128(b1, b0), _mm256_loadu_ps(w));
        acc = _mm256_fmadd_ps(_mm256_loadu2_m128(b1 + 4, b0 + 4), _mm256_loadu_ps(w + 8), acc);
        acc = _mm256_fmadd_ps(_mm256_loadu2_m128(b1 + 8, b0 + 8), _mm256_loadu_ps(w + 16), acc);
        acc = _mm256_fmadd_ps(_mm256_loadu2_m128(b1 + 12, b0 + 12), _mm256_loadu_ps(w + 24), acc);
        acc = _mm256_fmadd_ps(_mm256_loadu2_m128(b1 + 16, b0 + 16), _mm256_loadu_ps(w + 32), acc);
        acc = _mm256_fmadd_ps(_mm256_loadu2_m128(b1 + 20, b0 + 20), _mm256_loadu_ps(w + 40), acc);
        int near_half;
        uint64_t bytes = pack_bytes(round_lanes(acc, threshold, near_half));
        std::memcpy(out + 4 * size_t(x), &bytes, 8);
        while (near_half) {
            const int lane = __builtin_ctz(unsigned(near_half));
            near_half &= near_half - 1;
            const int xi = x + lane / 4, c = lane % 4;
            const float* base = lane < 4 ? b0 : b1;
            const int v[6] = {int(base[c]), int(base[4 + c]), int(base[8 + c]),
                              int(base[12 + c]), int(base[16 + c]), int(base[20 + c])};
            out[4 * size_t(xi) + size_t(c)] = exact_sample(t.taps[size_t(xi)], v);
        }
    }
    horizontal_plain(t, pad, out, x, x1);
}

__attribute__((target("avx2,fma"))) inline __m256 load8(const uint8_t* p) {
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

__attribute__((target("avx2,fma"))) void vertical_avx2(const PassTable& t, int y, const uint8_t* const rows[6],
                                                      uint8_t* out, int n) {
    const __m256 threshold = _mm256_set1_ps(t.threshold);
    const float* wf = &t.wf[size_t(y) * 6];
    __m256 w[6];
    for (int k = 0; k < 6; ++k) w[k] = _mm256_set1_ps(wf[k]);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 acc = _mm256_mul_ps(load8(rows[0] + i), w[0]);
        for (int k = 1; k < 6; ++k) acc = _mm256_fmadd_ps(load8(rows[k] + i), w[k], acc);
        int near_half;
        const uint64_t bytes = pack_bytes(round_lanes(acc, threshold, near_half));
        std::memcpy(out + i, &bytes, 8);
        while (near_half) {
            const int lane = __builtin_ctz(unsigned(near_half));
            near_half &= near_half - 1;
            const int v[6] = {rows[0][i + lane], rows[1][i + lane], rows[2][i + lane],
                              rows[3][i + lane], rows[4][i + lane], rows[5][i + lane]};
            out[i + lane] = exact_sample(t.taps[size_t(y)], v);
        }
    }
    vertical_plain(t, y, rows, out, i, n);
}

// RGBA bytes to an RGB row and an opacity row.
__attribute__((target("avx2,fma"))) void split_rgba_avx2(const uint8_t* in, int w, Rgb* rgb, uint8_t* alpha) {
    const __m128i take_rgb = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i take_a = _mm_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    uint8_t* dst = reinterpret_cast<uint8_t*>(rgb);
    int x = 0;
    for (; x + 6 <= w; x += 4) {  // a 16-byte store of 12 bytes: 4 bytes to spare beyond them
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * size_t(x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * size_t(x)), _mm_shuffle_epi8(v, take_rgb));
        const int32_t a = _mm_cvtsi128_si32(_mm_shuffle_epi8(v, take_a));
        std::memcpy(alpha + x, &a, 4);
    }
    for (; x < w; ++x) rgb[x] = Rgb{in[4 * x], in[4 * x + 1], in[4 * x + 2]}, alpha[x] = in[4 * x + 3];
}

#endif

void split_rgba_plain(const uint8_t* in, int w, Rgb* rgb, uint8_t* alpha) {
    for (int x = 0; x < w; ++x) rgb[x] = Rgb{in[4 * x], in[4 * x + 1], in[4 * x + 2]}, alpha[x] = in[4 * x + 3];
}

} // namespace

bool set_resample_vectors(bool on) { return g_vectors.exchange(on); }

void resample_maps(RgbMap& rgb, OpacityMap& opacity, int width, int height, const ResampleSettings& settings,
                   const ProgressFn& progress, bool threads) {
    const int w = rgb.width(), h = rgb.height();
    if (opacity.width() != w || opacity.height() != h) throw Error("The opacity map does not match the picture's size");
    if (width == w && height == h) return;
    check_resample_settings(settings);
    check_resample_size(width, height);
    const PassTable tx = make_table(w, width, settings);
    const PassTable ty = make_table(h, height, settings);
    const bool vectors = use_vectors();

    RgbMap out_rgb(width, height);
    OpacityMap out_opacity(width, height);
    // Bands of output rows; each band runs the horizontal pass over the source rows its taps reach
    // (the padded rows above and below repeat the edge rows, so they are the edge rows' results) and
    // then the vertical pass. Bands reach about 64 source rows, so the rows shared by two bands
    // (five at most) are a small share of the work.
    const int band = progress_band_rows(height, std::max(4, int(64LL * height / std::max(h, 1))));
    struct Buffers {
        std::vector<float> pad;
        std::vector<uint8_t> mid, row;
    };
    std::vector<std::unique_ptr<Buffers>> buffers(size_t(band_workers(height, band, threads)));
    const RgbMap& src_rgb = rgb;  // read only: the workers never detach the caller's maps
    const OpacityMap& src_opacity = opacity;
    const auto source_row = [h](int q) { return std::clamp(q, 0, h - 1); };  // padded row q + 3
    run_bands(height, band, threads, progress, [&](int worker, int first, int end) {
        std::unique_ptr<Buffers>& b = buffers[size_t(worker)];
        if (!b) b = std::make_unique<Buffers>();
        const int r0 = source_row(ty.taps[size_t(first)].n - 2), r1 = source_row(ty.taps[size_t(end - 1)].n + 3);
        const size_t stride = size_t(width) * 4;
        b->pad.resize(size_t(w + 6) * 4 + 8);
        b->mid.resize(size_t(r1 - r0 + 1) * stride);
        b->row.resize(stride);
        for (int r = r0; r <= r1; ++r) {
            uint8_t* out = &b->mid[size_t(r - r0) * stride];
#ifdef VLR_RESAMPLE_X86
            if (vectors) {
                load_padded_row_avx2(src_rgb.row(r), src_opacity.row(r), w, b->pad.data());
                horizontal_avx2(tx, b->pad.data(), out, 0, width);
                continue;
            }
#endif
            load_padded_row(src_rgb.row(r), src_opacity.row(r), w, b->pad.data());
            horizontal_plain(tx, b->pad.data(), out, 0, width);
        }
        for (int y = first; y < end; ++y) {
            const uint8_t* rows[6];
            for (int k = 0; k < 6; ++k) rows[k] = &b->mid[size_t(source_row(ty.taps[size_t(y)].n - 2 + k) - r0) * stride];
#ifdef VLR_RESAMPLE_X86
            if (vectors) {
                vertical_avx2(ty, y, rows, b->row.data(), int(stride));
                split_rgba_avx2(b->row.data(), width, out_rgb.row(y), out_opacity.row(y));
                continue;
            }
#endif
            vertical_plain(ty, y, rows, b->row.data(), 0, int(stride));
            split_rgba_plain(b->row.data(), width, out_rgb.row(y), out_opacity.row(y));
        }
    });
    rgb = std::move(out_rgb);
    opacity = std::move(out_opacity);
}

// ---- the registry's entry ----

const Effect& resize_effect() {
    static const Effect effect = [] {
        Effect e;
        e.name = "resize";
        e.title = "Resize (Resample)";
        e.description = "Redimensionare";
        e.busy_label = "Resampling the layer...";
        e.params = {
            {"width", ParamType::Integer, "0", "Pixels: (width)", 0.0L, 1048576.0L, {}},
            {"height", ParamType::Integer, "0", "Pixels: (height)", 0.0L, 1048576.0L, {}},
            {"kernel", ParamType::Choice, "Lanczos Sharpest", "Space Filter:", {}, {}, resample_kernel_names()},
            {"sharpness", ParamType::Integer, "100", "Sharpness (%)", kSharpnessMin, kSharpnessMax, {}},
        };
        e.writes = EffectWrites::Both;
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            // 0 keeps the layer's own width or height; the whole layer is resampled.
            const int width = p.integer("width") > 0 ? p.integer("width") : maps.rgb.width();
            const int height = p.integer("height") > 0 ? p.integer("height") : maps.rgb.height();
            const ResampleSettings settings{static_cast<ResampleKernel>(p.choice("kernel")), p.integer("sharpness")};
            check_resample_settings(settings);
            resample_maps(maps.rgb, maps.opacity, width, height, settings, job.progress);
        };
        return e;
    }();
    return effect;
}

} // namespace vlr
