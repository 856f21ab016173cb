// Span kernels of the blending modes: results identical to the blending functions called per pixel.
//
// Every weighted mode computes out = Round(w F + (1 - w) d) in extended precision. The kernels compute
// the same v = d + w (F - d) in float (AVX2) or double with a known error bound (below 1.2e-4 for the
// float path: w within 3 float roundings, F within 4e-5 of the reference, two roundings near 256;
// far less for the double paths) and keep their result only where v lies farther than
// that bound from a rounding boundary k + 0.5 and the integer lies in 0..255; any other pixel is
// recomputed by the reference function. Blend values that depend only on the channel's bytes come
// from per-mode tables of the reference values; values driven by a grey level use tables of the
// switches indexed by that level.
#include "imaging/cpu_features.h"
#include "velarium/document/blend.h"

#include "velarium/document/blend_detail.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VLR_BLEND_X86 1
#endif

namespace vlr {

static_assert(sizeof(Rgb) == 3, "the kernels read RGB rows as packed bytes");

namespace {

// The mode's function for one pixel with the weights of opacity byte a.
inline Rgb reference_pixel(const BlendModeInfo& mode, const BlendContext& ctx, const LayerWeights& w, Rgb d, Rgb s,
                           uint8_t a) {
    return mode.function(d, s, w.op[a], w.w[0][a], w.w[1][a], w.w[2][a], ctx);
}

// A result is taken when |v - Round(v)| <= kEdge: the float path's error is below 1.2e-4.
constexpr float kEdge = 0.5f - 1.0f / 2048;
// The double paths (colour spaces, geometric mean) are accurate to far below 1e-9.
constexpr double kEdgeDouble = 0.5 - 1e-6;

// Round half to even for |v| < 2^51 under the default rounding mode.
inline double round_even(double v) {
    constexpr double c = 6755399441055744.0;  // 1.5 x 2^52
    return (v + c) - c;
}

// ---- tables ----

// F(d, s) of a mode's channel value as float, indexed d x 256 + s.
const float* channel_table(const BlendModeInfo& mode) {
    static std::once_flag once[kBlendModeCount];
    static std::unique_ptr<float[]> tables[kBlendModeCount];
    const int i = int(mode.mode);
    std::call_once(once[i], [&mode, i] {
        const channel_value f = mode.channel;
        auto t = std::make_unique<float[]>(65536);
        for (int d = 0; d < 256; ++d)
            for (int s = 0; s < 256; ++s) t[size_t(d * 256 + s)] = float(f(d, s));
        tables[i] = std::move(t);
    });
    return tables[i].get();
}

struct SwitchTables {
    double lv[256];   // lv(k / 255)
    double sw[511];   // sw((k - 255) / 255)
    double inv[256];  // 1 / k
    double ln[256];   // ln(float(k / 255))
};
const SwitchTables& switch_tables() {
    static const SwitchTables t = [] {
        SwitchTables r{};
        for (int k = 0; k < 256; ++k) {
            r.lv[k] = double(blend_lv(k / 255.0L));
            r.inv[k] = k ? 1.0 / k : 0.0;
            r.ln[k] = k ? double(std::log((long double)float(k / 255.0L))) : 0.0;
        }
        for (int k = 0; k < 511; ++k) r.sw[k] = double(blend_sw((k - 255) / 255.0L));
        return r;
    }();
    return t;
}

inline int ch(Rgb c, int i) { return i == 0 ? c.r : i == 1 ? c.g : c.b; }

// ---- weighting: out = Round(w F + (1 - w) d) ----

// Where F comes from: a float buffer filled per block, or computed in the kernel.
enum class Value { Buffer, Normal, Multiply, Screen, Difference };

template <Value K>
inline double scalar_value(int d, int s, const float* f) {
    if constexpr (K == Value::Buffer) return *f;
    else if constexpr (K == Value::Normal) return s;
    else if constexpr (K == Value::Multiply) return s * d / 255.0;
    else if constexpr (K == Value::Screen) return 255 - (255 - d) * (255 - s) / 255.0;
    else return std::abs(d - s);
}

template <Value K>
void weigh_scalar(const BlendModeInfo& mode, const BlendContext& ctx, const LayerWeights& lw, Rgb* d, const Rgb* s, const uint8_t* a, const float* F,
                  int from, int n) {
    for (int i = from; i < n; ++i) {
        const Rgb o = d[i], sp = s[i];
        const int ai = a[i];
        uint8_t out[3];
        bool ok = true;
        for (int c = 0; c < 3; ++c) {
            const int dc = ch(o, c);
            const double f = scalar_value<K>(dc, ch(sp, c), F ? F + 3 * i + c : nullptr);
            const double v = dc + lw.wd[c][ai] * (f - dc);
            const double r = round_even(v);
            ok = ok && std::fabs(v - r) <= double(kEdge) && r >= 0 && r <= 255;
            out[c] = ok ? uint8_t(int(r)) : 0;
        }
        d[i] = ok ? Rgb{out[0], out[1], out[2]} : reference_pixel(mode, ctx, lw, o, sp, uint8_t(ai));
    }
}

std::atomic<bool> g_vectors{true};

#ifdef VLR_BLEND_X86
bool cpu_has_avx2() {
    return cpu_has_avx2_fma() && g_vectors.load(std::memory_order_relaxed);
}

template <Value K>
__attribute__((target("avx2,fma"))) inline __m256 vector_value(__m256 d, __m256 s, const float* f) {
    if constexpr (K == Value::Buffer) {
        return _mm256_loadu_ps(f);
    } else if constexpr (K == Value::Normal) {
        return s;
    } else if constexpr (K == Value::Multiply) {
        return _mm256_mul_ps(_mm256_mul_ps(d, s), _mm256_set1_ps(1.0f / 255));
    } else if constexpr (K == Value::Screen) {
        const __m256 c = _mm256_set1_ps(255.0f);
        return _mm256_sub_ps(
            c, _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(c, d), _mm256_sub_ps(c, s)), _mm256_set1_ps(1.0f / 255)));
    } else {
        return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(d, s));
    }
}

// Eight pixels (24 channels) at a time; returns how many pixels were done.
template <Value K, bool Product>
__attribute__((target("avx2,fma"))) int weigh_avx2(const BlendModeInfo& mode, const BlendContext& ctx,
                                                   const LayerWeights& lw, Rgb* d, const Rgb* s,
                                                   const uint8_t* a, const float* F, int n) {
    // Channel order of the three vectors: r g b r g b r g | b r g b r g b r | g b r g b r g b
    const float k0 = lw.k255[0], k1 = lw.k255[1], k2 = lw.k255[2];
    const __m256 K0 = _mm256_setr_ps(k0, k1, k2, k0, k1, k2, k0, k1);
    const __m256 K1 = _mm256_setr_ps(k2, k0, k1, k2, k0, k1, k2, k0);
    const __m256 K2 = _mm256_setr_ps(k1, k2, k0, k1, k2, k0, k1, k2);
    const float* wt = &lw.wf[0][0];
    const __m256i C0 = _mm256_setr_epi32(0, 1, 2, 0, 1, 2, 0, 1);
    const __m256i C1 = _mm256_setr_epi32(2, 0, 1, 2, 0, 1, 2, 0);
    const __m256i C2 = _mm256_setr_epi32(1, 2, 0, 1, 2, 0, 1, 2);
    const __m256i P0 = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
    const __m256i P1 = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
    const __m256i P2 = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
    const __m256 edge = _mm256_set1_ps(kEdge), zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        uint8_t* dp = reinterpret_cast<uint8_t*>(d + i);
        const uint8_t* sp = reinterpret_cast<const uint8_t*>(s + i);
        const __m128i dl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dp));
        const __m128i dh = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dp + 16));
        const __m128i sl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sp));
        const __m128i sh = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sp + 16));
        const __m256 dv[3] = {_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(dl)),
                              _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(dl, 8))),
                              _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(dh))};
        const __m256 sv[3] = {_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(sl)),
                              _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_srli_si128(sl, 8))),
                              _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(sh))};
        const __m256i A = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)));
        __m256 wv[3];
        if constexpr (Product) {
            // w = b x float(k / 255): within 3 float roundings of float(b / 255) x k
            const __m256 Af = _mm256_cvtepi32_ps(A);
            wv[0] = _mm256_mul_ps(_mm256_permutevar8x32_ps(Af, P0), K0);
            wv[1] = _mm256_mul_ps(_mm256_permutevar8x32_ps(Af, P1), K1);
            wv[2] = _mm256_mul_ps(_mm256_permutevar8x32_ps(Af, P2), K2);
        } else {
            // w = float(w[c][byte]), gathered from the byte's row (r, g, b, 0)
            const __m256i A4 = _mm256_slli_epi32(A, 2);
            wv[0] = _mm256_i32gather_ps(wt, _mm256_add_epi32(_mm256_permutevar8x32_epi32(A4, P0), C0), 4);
            wv[1] = _mm256_i32gather_ps(wt, _mm256_add_epi32(_mm256_permutevar8x32_epi32(A4, P1), C1), 4);
            wv[2] = _mm256_i32gather_ps(wt, _mm256_add_epi32(_mm256_permutevar8x32_epi32(A4, P2), C2), 4);
        }
        __m256i ri[3];
        unsigned bad = 0;
        for (int k = 0; k < 3; ++k) {
            const __m256 f = vector_value<K>(dv[k], sv[k], F ? F + 3 * i + 8 * k : nullptr);
            const __m256 v = _mm256_fmadd_ps(wv[k], _mm256_sub_ps(f, dv[k]), dv[k]);
            const __m256 r = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            const __m256 off = _mm256_andnot_ps(sign, _mm256_sub_ps(v, r));
            __m256 out = _mm256_cmp_ps(off, edge, _CMP_GT_OQ);
            // Blend values computed here lie in 0..255 and the weights in 0..1, so v is a convex mix
            // of two bytes and cannot round outside 0..255; only buffered values are range-checked.
            if constexpr (K == Value::Buffer)
                out = _mm256_or_ps(out, _mm256_or_ps(_mm256_cmp_ps(r, zero, _CMP_LT_OQ), _mm256_cmp_ps(r, top, _CMP_GT_OQ)));
            bad |= unsigned(_mm256_movemask_ps(out)) << (8 * k);
            ri[k] = _mm256_cvtps_epi32(r);
        }
        const __m256i p01 = _mm256_permute4x64_epi64(_mm256_packus_epi32(ri[0], ri[1]), 0xD8);
        const __m256i p2 = _mm256_permute4x64_epi64(_mm256_packus_epi32(ri[2], ri[2]), 0xD8);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(p01, p2), 0xD8);
        Rgb orig[8];
        if (bad) std::memcpy(orig, dp, sizeof orig);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dp), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dp + 16), _mm256_extracti128_si256(bytes, 1));
        if (bad)
            for (int p = 0; p < 8; ++p)
                if ((bad >> (3 * p)) & 7u) d[i + p] = reference_pixel(mode, ctx, lw, orig[p], s[i + p], a[i + p]);
    }
    return i;
}
#endif

template <Value K>
void weigh(const BlendModeInfo& mode, const BlendContext& ctx, const LayerWeights& lw, Rgb* d, const Rgb* s,
           const uint8_t* a, const float* F, int n) {
    int done = 0;
#ifdef VLR_BLEND_X86
    if (cpu_has_avx2())
        done = lw.product_form ? weigh_avx2<K, true>(mode, ctx, lw, d, s, a, F, n)
                               : weigh_avx2<K, false>(mode, ctx, lw, d, s, a, F, n);
#endif
    weigh_scalar<K>(mode, ctx, lw, d, s, a, F, done, n);
}

// ---- blend values into a block buffer ----

constexpr int kBlock = 128;

void produce_channel(const float* table, const Rgb* d, const Rgb* s, int m, float* F) {
    for (int p = 0; p < m; ++p) {
        F[3 * p] = table[d[p].r * 256 + s[p].r];
        F[3 * p + 1] = table[d[p].g * 256 + s[p].g];
        F[3 * p + 2] = table[d[p].b * 256 + s[p].b];
    }
}

// setup(gray(d), gray(s)) gives the pixel's per-channel rule value(dc, sc).
template <class Setup>
inline void produce_grey(const Rgb* d, const Rgb* s, int m, float* F, Setup setup) {
    for (int p = 0; p < m; ++p) {
        const Rgb dp = d[p], sp = s[p];
        const auto value = setup(gray_max(dp.r, dp.g, dp.b), gray_max(sp.r, sp.g, sp.b));
        F[3 * p] = float(value(dp.r, sp.r));
        F[3 * p + 1] = float(value(dp.g, sp.g));
        F[3 * p + 2] = float(value(dp.b, sp.b));
    }
}

constexpr double kBy255 = 1.0 / 255;
inline double scr_d(int d, int s) { return 255 - (255 - d) * (255 - s) * kBy255; }
inline double mul_d(int d, int s) { return s * d * kBy255; }
inline double nscr_d(int d, int s) { return std::max(255 - 2 * (255 - d) * (255 - s) * kBy255, 0.0); }
inline double nmul_d(int d, int s) { return std::min(255.0, 2 * s * d * kBy255); }

// Overlay over a block: g per pixel from the surface's grey level, then per channel
// F = (1 - g) scr + g mul in double over the whole block (vectorised).
inline __attribute__((always_inline)) void overlay_values(const uint8_t* d, const uint8_t* s, const double* g3,
                                                          int count, float* F) {
    for (int j = 0; j < count; ++j) {
        const double dc = d[j], sc = s[j], g = g3[j];
        const double scr = 255 - (255 - dc) * (255 - sc) * kBy255, mul = sc * dc * kBy255;
        F[j] = float((1 - g) * scr + g * mul);
    }
}
void overlay_values_plain(const uint8_t* d, const uint8_t* s, const double* g3, int count, float* F) {
    overlay_values(d, s, g3, count, F);
}
#ifdef VLR_BLEND_X86
__attribute__((target("avx2,fma"))) void overlay_values_avx2(const uint8_t* d, const uint8_t* s, const double* g3,
                                                             int count, float* F) {
    overlay_values(d, s, g3, count, F);
}
#endif

void produce_overlay(const Rgb* d, const Rgb* s, int m, float* F) {
    const double* lv = switch_tables().lv;
    double g3[3 * kBlock];
    for (int p = 0; p < m; ++p) {
        const Rgb dp = d[p];
        g3[3 * p] = g3[3 * p + 1] = g3[3 * p + 2] = lv[gray_max(dp.r, dp.g, dp.b)];
    }
    const auto* db = reinterpret_cast<const uint8_t*>(d);
    const auto* sb = reinterpret_cast<const uint8_t*>(s);
#ifdef VLR_BLEND_X86
    if (cpu_has_avx2()) {
        overlay_values_avx2(db, sb, g3, 3 * m, F);
        return;
    }
#endif
    overlay_values_plain(db, sb, g3, 3 * m, F);
}

// ---- modes computed in double per pixel ----

struct HsvD {
    double h, s, v;
};
// H in degrees (0 when the colour is grey), S in 0..1, V in 0..255.
inline HsvD hsv_of(Rgb c, const double* inv) {
    const int V = std::max<int>(c.r, std::max<int>(c.g, c.b)), mn = std::min<int>(c.r, std::min<int>(c.g, c.b));
    const int delta = V - mn;
    if (delta == 0) return {0, 0, double(V)};
    const double id = inv[delta];
    const double rc = (V - c.r) * id, gc = (V - c.g) * id, bc = (V - c.b) * id;
    double h = c.r == V ? bc - gc : c.g == V ? 2 + rc - bc : 4 + gc - rc;
    h *= 60;
    if (h < 0) h += 360;
    return {h, delta * inv[V], double(V)};
}
inline void rgb_of(double h, double s, double v, double out[3]) {
    if (s == 0) {
        out[0] = out[1] = out[2] = v;
        return;
    }
    const double hh = h * (1.0 / 60);
    int i = int(hh);
    i = std::min(std::max(i, 0), 5);
    const double f = hh - i;
    // Sectors 0..5: (v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q), picked by index
    // rather than by branch (the sector of random colours is not predictable).
    static constexpr uint8_t pick[6][3] = {{0, 3, 1}, {2, 0, 1}, {1, 0, 3}, {1, 2, 0}, {3, 1, 0}, {0, 1, 2}};
    const double vals[4] = {v, v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))};
    out[0] = vals[pick[i][0]];
    out[1] = vals[pick[i][1]];
    out[2] = vals[pick[i][2]];
}

// out_c = Round(w_c F_c + (1 - w_c) d_c) from F in double; false when too close to call.
inline bool weigh_double(const LayerWeights& lw, int ai, Rgb o, const double F[3], Rgb& res) {
    uint8_t out[3];
    for (int c = 0; c < 3; ++c) {
        const int dc = ch(o, c);
        const double v = dc + lw.wd[c][ai] * (F[c] - dc);
        const double r = round_even(v);
        if (!(std::fabs(v - r) <= kEdgeDouble && r >= 0 && r <= 255)) return false;
        out[c] = uint8_t(int(r));
    }
    res = {out[0], out[1], out[2]};
    return true;
}

// F = the HSV mix picked by Mix(surface HSV, layer HSV) back in RGB.
template <class Mix>
void hsv_span(const BlendModeInfo& mode, const BlendContext& ctx, const LayerWeights& lw, Rgb* d, const Rgb* s,
              const uint8_t* a, int n, Mix mix) {
    const double* inv = switch_tables().inv;
    for (int i = 0; i < n; ++i) {
        const Rgb o = d[i];
        const HsvD hd = hsv_of(o, inv), hs = hsv_of(s[i], inv);
        const HsvD m = mix(hd, hs);
        double F[3];
        rgb_of(m.h, m.s, m.v, F);
        if (!weigh_double(lw, a[i], o, F, d[i])) d[i] = reference_pixel(mode, ctx, lw, o, s[i], a[i]);
    }
}

void geometric_mean_span(const BlendModeInfo& mode, const BlendContext& ctx, const LayerWeights& lw, Rgb* d,
                         const Rgb* s, const uint8_t* a, int n) {
    const double* ln = switch_tables().ln;
    for (int i = 0; i < n; ++i) {
        const Rgb o = d[i], sp = s[i];
        const int ai = a[i];
        uint8_t out[3];
        bool ok = true;
        for (int c = 0; c < 3 && ok; ++c) {
            // out = Round(255 a^(1 - w) b^w), with x^0 = 1 and 0^y = 0 for y > 0
            const int dc = ch(o, c), sc = ch(sp, c);
            const double w = lw.wd[c][ai], e = 1 - w;
            double v;
            if ((dc == 0 && e != 0) || (sc == 0 && w != 0)) v = 0;
            else v = 255 * std::exp((e != 0 ? e * ln[dc] : 0.0) + (w != 0 ? w * ln[sc] : 0.0));
            const double r = round_even(v);
            ok = std::fabs(v - r) <= kEdgeDouble && r >= 0 && r <= 255;
            out[c] = uint8_t(int(r));
        }
        d[i] = ok ? Rgb{out[0], out[1], out[2]} : reference_pixel(mode, ctx, lw, o, sp, uint8_t(ai));
    }
}

} // namespace

void blend_detail::set_vector_kernels(bool on) { g_vectors = on; }

namespace blend_detail {

// ---- the grey rules' blocks ----

void darken_block(const Rgb* d, const Rgb* s, int m, float* F) {
    // F = t d + (1 - t) s
    const SwitchTables& T = switch_tables();
    produce_grey(d, s, m, F, [&](int gd, int gs) {
        const double t = T.sw[gs - gd + 255];
        return [t](int dc, int sc) { return t * dc + (1 - t) * sc; };
    });
}

void lighten_block(const Rgb* d, const Rgb* s, int m, float* F) {
    // F = (1 - t) d + t s
    const SwitchTables& T = switch_tables();
    produce_grey(d, s, m, F, [&](int gd, int gs) {
        const double t = T.sw[gs - gd + 255];
        return [t](int dc, int sc) { return (1 - t) * dc + t * sc; };
    });
}

void vivid_light_block(const Rgb* d, const Rgb* s, int m, float* F) {
    // F = (1 - g) dodge + g burn, with the "Dodge (NL)" and "Burn (NL)" values
    const SwitchTables& T = switch_tables();
    const float* dodge = channel_table(*blend_mode_info(BlendMode::DodgeNL));
    const float* burn = channel_table(*blend_mode_info(BlendMode::BurnNL));
    produce_grey(d, s, m, F, [&](int, int gs) {
        const double g = T.lv[gs];
        return [g, dodge, burn](int dc, int sc) {
            return (1 - g) * dodge[dc * 256 + sc] + g * double(burn[dc * 256 + sc]);
        };
    });
}

void pin_light_block(const Rgb* d, const Rgb* s, int m, float* F) {
    // F = (1 - g)((1 - t) d + t s) + g (t d + (1 - t) s)
    const SwitchTables& T = switch_tables();
    produce_grey(d, s, m, F, [&](int gd, int gs) {
        const double g = T.lv[gs], t = T.sw[gs - gd + 255];
        return [g, t](int dc, int sc) { return (1 - g) * ((1 - t) * dc + t * sc) + g * (t * dc + (1 - t) * sc); };
    });
}

void hard_light_block(const Rgb* d, const Rgb* s, int m, float* F) {
    // F = g scr + (1 - g) mul
    const SwitchTables& T = switch_tables();
    produce_grey(d, s, m, F, [&](int, int gs) {
        const double g = T.lv[gs];
        return [g](int dc, int sc) { return g * scr_d(dc, sc) + (1 - g) * mul_d(dc, sc); };
    });
}

void soft_light_block(const Rgb* d, const Rgb* s, int m, float* F) {
    // F = (1 - g) scr + g mul
    const SwitchTables& T = switch_tables();
    produce_grey(d, s, m, F, [&](int, int gs) {
        const double g = T.lv[gs];
        return [g](int dc, int sc) { return (1 - g) * scr_d(dc, sc) + g * mul_d(dc, sc); };
    });
}

void overlay_block(const Rgb* d, const Rgb* s, int m, float* F) { produce_overlay(d, s, m, F); }

void overlay_natural_block(const Rgb* d, const Rgb* s, int m, float* F) {
    // F = (1 - g) nscr + g nmul, g from the surface
    const SwitchTables& T = switch_tables();
    produce_grey(d, s, m, F, [&](int gd, int) {
        const double g = T.lv[gd];
        return [g](int dc, int sc) { return (1 - g) * nscr_d(dc, sc) + g * nmul_d(dc, sc); };
    });
}

void hard_light_natural_grey_block(const Rgb* d, const Rgb* s, int m, float* F) {
    // F = g nscr + (1 - g) nmul
    const SwitchTables& T = switch_tables();
    produce_grey(d, s, m, F, [&](int, int gs) {
        const double g = T.lv[gs];
        return [g](int dc, int sc) { return g * nscr_d(dc, sc) + (1 - g) * nmul_d(dc, sc); };
    });
}

// ---- the span kernels ----

namespace {

// The weighted kernels take their fast paths only with up-to-date tables of weights within 0..1 and
// the grey level max(r, g, b); otherwise this blends the span (with tables derived for the call, or
// through the function pixel by pixel) and returns true.
bool blended_otherwise(const BlendModeInfo& mode, const BlendContext& ctx, const LayerWeights& weights, Rgb* d,
                       const Rgb* s, const uint8_t* a, int n) {
    if (n <= 0) return true;
    if (std::memcmp(weights.derived_from, weights.w, sizeof weights.w) != 0) {
        // w changed after its tables were derived: derive them for this call.
        auto own = std::make_unique<LayerWeights>();
        std::memcpy(own->op, weights.op, sizeof own->op);
        std::memcpy(own->w, weights.w, sizeof own->w);
        update_layer_weights(*own);
        mode.span(mode, ctx, *own, d, s, a, n, nullptr, nullptr);
        return true;
    }
    if (!weights.fast || ctx.gray != gray_max) {
        for (int i = 0; i < n; ++i) d[i] = reference_pixel(mode, ctx, weights, d[i], s[i], a[i]);
        return true;
    }
    return false;
}

#define VLR_SPAN_ARGS                                                                                              \
    const BlendModeInfo &mode, const BlendContext &ctx, const LayerWeights &weights, Rgb *d, const Rgb *s,         \
        const uint8_t *a, int n, const double *u, int *failed_index

} // namespace

void span_keep(VLR_SPAN_ARGS) { (void)mode, (void)ctx, (void)weights, (void)d, (void)s, (void)a, (void)n, (void)u, (void)failed_index; }

void span_copy(VLR_SPAN_ARGS) {
    (void)mode, (void)ctx, (void)weights, (void)a, (void)u, (void)failed_index;
    if (n > 0) std::copy(s, s + n, d);
}

void span_dissolve(VLR_SPAN_ARGS) {
    (void)mode, (void)ctx, (void)failed_index;
    // the layer where op > u
    for (int i = 0; i < n; ++i)
        if (weights.op[a[i]] > (u ? u[i] : 0.0)) d[i] = s[i];
}

template <Value K>
void span_weighed(VLR_SPAN_ARGS) {
    (void)u, (void)failed_index;
    if (!blended_otherwise(mode, ctx, weights, d, s, a, n)) weigh<K>(mode, ctx, weights, d, s, a, nullptr, n);
}
// "Normal" at full layer opacity: w_c = m = float(b / 255) or b / 255 for every channel. Then
// v = d + w (s - d) lies within 255 x 2^-24 of Q / 255 with Q = d (255 - b) + s b, an integer; Q / 255
// is never closer than 1/510 to a rounding boundary (2Q is even, 255 (2j + 1) odd), so
// Round(v) = Round(Q / 255) exactly, which (t + (t >> 8)) >> 8 with t = Q + 128 gives for 0 <= Q <= 65025.
namespace {

bool unit_weights(const LayerWeights& w) {
    return w.product_form && w.w[0][255] == 1 && w.w[1][255] == 1 && w.w[2][255] == 1;
}

inline uint8_t mix_unit(int d, int s, int b) {
    const int t = d * (255 - b) + s * b + 128;
    return uint8_t((t + (t >> 8)) >> 8);
}

void normal_unit_scalar(Rgb* d, const Rgb* s, const uint8_t* a, int from, int n) {
    for (int i = from; i < n; ++i) {
        const int b = a[i];
        d[i] = {mix_unit(d[i].r, s[i].r, b), mix_unit(d[i].g, s[i].g, b), mix_unit(d[i].b, s[i].b, b)};
    }
}

#ifdef VLR_BLEND_X86
// Sixteen pixels (48 channels, three 16-lane rows of 16-bit integers) at a time; returns how many
// pixels were done.
__attribute__((target("avx2"))) int normal_unit_avx2(Rgb* d, const Rgb* s, const uint8_t* a, int n) {
    // the opacity byte of each of the 48 channels: channel 16 j + t belongs to pixel (16 j + t) / 3
    const __m128i spread[3] = {_mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5),
                               _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10),
                               _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15)};
    const __m256i full = _mm256_set1_epi16(255), half = _mm256_set1_epi16(128);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        uint8_t* dp = reinterpret_cast<uint8_t*>(d + i);
        const uint8_t* sp = reinterpret_cast<const uint8_t*>(s + i);
        const __m128i av = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        __m256i r[3];
        for (int j = 0; j < 3; ++j) {
            const __m256i dv = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dp + 16 * j)));
            const __m256i sv = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sp + 16 * j)));
            const __m256i bv = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(av, spread[j]));
            // t = d (255 - b) + s b + 128 <= 65153: no 16-bit lane overflows
            const __m256i t = _mm256_add_epi16(
                _mm256_add_epi16(_mm256_mullo_epi16(dv, _mm256_sub_epi16(full, bv)), _mm256_mullo_epi16(sv, bv)),
                half);
            r[j] = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
        }
        // packus works within 128-bit halves: (r0 lo, r1 lo, r0 hi, r1 hi) -> reorder the quarters
        const __m256i p01 = _mm256_permute4x64_epi64(_mm256_packus_epi16(r[0], r[1]), 0xD8);
        const __m256i p2 = _mm256_packus_epi16(r[2], r[2]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), p01);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dp + 32),
                         _mm256_castsi256_si128(_mm256_permute4x64_epi64(p2, 0xD8)));
    }
    return i;
}
#endif

} // namespace

void span_normal(VLR_SPAN_ARGS) {
    if (n > 0 && weights.fast && unit_weights(weights) &&
        std::memcmp(weights.derived_from, weights.w, sizeof weights.w) == 0) {
        // the rule holds for any grey function: "Normal" does not look at grey levels
        int done = 0;
#ifdef VLR_BLEND_X86
        if (cpu_has_avx2()) done = normal_unit_avx2(d, s, a, n);
#endif
        normal_unit_scalar(d, s, a, done, n);
        return;
    }
    span_weighed<Value::Normal>(mode, ctx, weights, d, s, a, n, u, failed_index);
}
void span_multiply(VLR_SPAN_ARGS) { span_weighed<Value::Multiply>(mode, ctx, weights, d, s, a, n, u, failed_index); }
void span_screen(VLR_SPAN_ARGS) { span_weighed<Value::Screen>(mode, ctx, weights, d, s, a, n, u, failed_index); }
void span_difference(VLR_SPAN_ARGS) {
    span_weighed<Value::Difference>(mode, ctx, weights, d, s, a, n, u, failed_index);
}

void span_channel(VLR_SPAN_ARGS) {
    (void)u, (void)failed_index;
    if (blended_otherwise(mode, ctx, weights, d, s, a, n)) return;
    const float* table = channel_table(mode);
    float F[3 * kBlock];
    for (int i = 0; i < n; i += kBlock) {
        const int m = std::min(kBlock, n - i);
        produce_channel(table, d + i, s + i, m, F);
        weigh<Value::Buffer>(mode, ctx, weights, d + i, s + i, a + i, F, m);
    }
}

void span_grey(VLR_SPAN_ARGS) {
    (void)u, (void)failed_index;
    if (blended_otherwise(mode, ctx, weights, d, s, a, n)) return;
    float F[3 * kBlock];
    for (int i = 0; i < n; i += kBlock) {
        const int m = std::min(kBlock, n - i);
        mode.grey->block(d + i, s + i, m, F);
        weigh<Value::Buffer>(mode, ctx, weights, d + i, s + i, a + i, F, m);
    }
}

// (H of layer, S of surface, V of surface)
void span_hue(VLR_SPAN_ARGS) {
    (void)u, (void)failed_index;
    if (blended_otherwise(mode, ctx, weights, d, s, a, n)) return;
    hsv_span(mode, ctx, weights, d, s, a, n, [](HsvD hd, HsvD hs) { return HsvD{hs.h, hd.s, hd.v}; });
}
// (H of surface, S of layer, V of surface)
void span_saturation(VLR_SPAN_ARGS) {
    (void)u, (void)failed_index;
    if (blended_otherwise(mode, ctx, weights, d, s, a, n)) return;
    hsv_span(mode, ctx, weights, d, s, a, n, [](HsvD hd, HsvD hs) { return HsvD{hd.h, hs.s, hd.v}; });
}
// (H of layer, S of layer, V of surface)
void span_color(VLR_SPAN_ARGS) {
    (void)u, (void)failed_index;
    if (blended_otherwise(mode, ctx, weights, d, s, a, n)) return;
    hsv_span(mode, ctx, weights, d, s, a, n, [](HsvD hd, HsvD hs) { return HsvD{hs.h, hs.s, hd.v}; });
}
// (H of surface, S of surface, V of layer)
void span_luminance(VLR_SPAN_ARGS) {
    (void)u, (void)failed_index;
    if (blended_otherwise(mode, ctx, weights, d, s, a, n)) return;
    hsv_span(mode, ctx, weights, d, s, a, n, [](HsvD hd, HsvD hs) { return HsvD{hd.h, hd.s, hs.v}; });
}

void span_geometric_mean(VLR_SPAN_ARGS) {
    (void)u, (void)failed_index;
    if (blended_otherwise(mode, ctx, weights, d, s, a, n)) return;
    geometric_mean_span(mode, ctx, weights, d, s, a, n);
}

} // namespace blend_detail

void blend_span(BlendMode mode, const BlendContext& ctx, const LayerWeights& weights, Rgb* d, const Rgb* s,
                const uint8_t* a, int n, const double* u, int* failed_index) {
    const BlendModeInfo* info = blend_mode_info(mode);
    if (!info || n <= 0) return;
    info->span(*info, ctx, weights, d, s, a, n, u, failed_index);
}

void blend_detail::span_equations(VLR_SPAN_ARGS) {
    (void)mode;
    TParser* const* eq = ctx.equations;
    if (!eq[0] || !eq[1] || !eq[2]) return;  // the surface stays
    if (ctx.model != EquationModel::Unit) {
        // Other colour models pixel by pixel through the function.
        for (int i = 0; i < n; ++i) {
            try {
                d[i] = user_defined_pixel(d[i], s[i], weights.op[a[i]], weights.w[0][a[i]], weights.w[1][a[i]],
                                          weights.w[2][a[i]], ctx, u ? u[i] : 0.0);
            } catch (...) {
                if (failed_index) *failed_index = i;
                throw;
            }
        }
        return;
    }
    // byte / 255 in extended precision, as the function computes it
    static const auto by255 = [] {
        std::array<long double, 256> t{};
        for (int k = 0; k < 256; ++k) t[size_t(k)] = k / 255.0L;
        return t;
    }();
    constexpr int B = 128;
    long double va[B], vb[B], vc[B], vd[B], ve[B], vx[B], vy[B], vt[B], out[3][B];
    const long double* const vars[kVariableCount] = {va, vb, vc, vd, ve, vx, vy, vt};  // A B C D E X Y T
    for (int base = 0; base < n; base += B) {
        const int m = std::min(B, n - base);
        for (int i = 0; i < m; ++i) {
            const Rgb sp = s[base + i], dp = d[base + i];
            va[i] = by255[sp.r], vb[i] = by255[sp.g], vc[i] = by255[sp.b];
            vx[i] = by255[dp.r], vy[i] = by255[dp.g], vt[i] = by255[dp.b];
            vd[i] = weights.op[a[base + i]];
            ve[i] = u ? u[base + i] : 0.0;
        }
        // Red over the block, green up to red's failure, blue up to the first failure of both: the
        // first failing pixel, and within it the first failing channel, is where the error belongs.
        size_t limit = size_t(m);
        std::exception_ptr error;
        int error_channel = 0;
        for (int c = 0; c < 3 && limit > 0; ++c) {
            size_t failed = 0;
            try {
                eq[c]->evaluate_batch(vars, limit, out[c], &failed);
            } catch (...) {
                error = std::current_exception();
                error_channel = c;
                limit = std::min(limit, failed);
            }
        }
        for (size_t i = 0; i < limit; ++i) {
            Rgb& dp = d[size_t(base) + i];
            const int ai = a[size_t(base) + i];
            uint8_t res[3];
            for (int c = 0; c < 3; ++c) {
                // F = min(|v x 255|, 255); out = Round(op_c F + (1 - op_c) d_c)
                const long double f = std::fabs(out[c][i] * 255);
                const long double F = f < 255 ? f : 255.0L;
                const long double w = weights.w[c][ai];
                res[c] = blend_detail::round_byte(w * F + (1 - w) * ch(dp, c));
            }
            dp = {res[0], res[1], res[2]};
        }
        if (error) {
            if (failed_index) *failed_index = base + int(limit);
            rethrow_for_field(error, kEquationLabels[error_channel]);  // "R: Floating point division by zero"
        }
    }
}

#undef VLR_SPAN_ARGS

} // namespace vlr
