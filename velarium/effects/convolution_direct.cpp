// The convolution filters written straight into the layer's maps: the colour map's bytes and the
// opacity map's bytes are filtered as two streams (a pixel's neighbour is 3 bytes away in the colour
// stream, 1 in the opacity stream), with vector instructions, when every pixel of the region takes
// the filtered value whole (no selection weighting, no blending equations). Each result is exactly
// the byte the plain rule gives; the tests compare both on layers wide enough for the vector loops
// and their tails.
#include "velarium/effects/convolution_detail.h"

#include "imaging/cpu_features.h"
#include "imaging/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#define VLR_DIRECT 1
#else
#define VLR_DIRECT 0
#endif

namespace vlr::conv {

#if VLR_DIRECT

namespace {

// a div d for 0 <= a <= amax < 2^16 as (a m) >> (16 + s) with a 16-bit m: the largest s whose
// m = ceil(2^(16 + s) / d) still fits, checked against every a it will meet.
struct Div16 {
    bool ok = false;
    bool identity = false;  // d = 1
    bool zero = false;      // a negative divisor: every result is 0
    uint16_t m = 0;
    int s = 0;
};

Div16 make_div16(int64_t d, uint32_t amax) {
    Div16 r;
    if (d < 0) {
        r.ok = r.zero = true;
        return r;
    }
    if (d <= 1) {
        r.ok = r.identity = true;
        return r;
    }
    if (amax > 0xFFFF) return r;
    int s = -1;
    for (int t = 0; t < 16; ++t)
        if (((uint64_t(1) << (16 + t)) + uint64_t(d) - 1) / uint64_t(d) <= 0xFFFF) s = t;
    if (s < 0) return r;
    const uint64_t m = ((uint64_t(1) << (16 + s)) + uint64_t(d) - 1) / uint64_t(d);
    for (uint64_t a = 0; a <= amax; ++a)
        if (((a * m) >> (16 + s)) != a / uint64_t(d)) return r;
    r.ok = true;
    r.m = uint16_t(m);
    r.s = s;
    return r;
}

// Cells of an MxN kernel that carry the same weight and mirror each other (top and bottom, left and
// right): their samples are added first (whole numbers, exact in floats) and weighted once.
struct MxnGroup {
    float w;
    int count;
    int row[4], col[4];
};

// The kernels below use AVX2 and FMA; they run only where the processor has them, and call nothing
// from outside this region (so no shared inline code is compiled for these instructions).
#pragma GCC push_options
#pragma GCC target("avx2,fma")

static inline __m256i divide16(__m256i a, const Div16& d) {
    if (d.identity) return a;
    if (d.zero) return _mm256_setzero_si256();
    return _mm256_srl_epi16(_mm256_mulhi_epu16(a, _mm256_set1_epi16(short(d.m))), _mm_cvtsi32_si128(d.s));
}

// The low bytes of 16 words 0..32767 (saturated to 255) in order.
static inline __m128i pack16(__m256i v) {
    const __m256i p = _mm256_packus_epi16(v, v);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(p, 0x08));
}

static inline __m256i load16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// One tap of a 16-bit fold: the samples at src[t] weighted by k.
struct Tap16 {
    const uint8_t* src;
    int16_t k;
};

// out[t] = Set255(|Σ k src[t]| div d) for t < n, sums within 16 signed bits; taps[i].src already
// offset to the first value.
void fold16(const Tap16* taps, int ntaps, int n, const Div16& d, uint8_t* out) {
    auto block = [&](int t) {
        __m256i acc = _mm256_setzero_si256();
        for (int i = 0; i < ntaps; ++i)
            acc = _mm256_add_epi16(acc, _mm256_mullo_epi16(load16(taps[i].src + t), _mm256_set1_epi16(taps[i].k)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), pack16(divide16(_mm256_abs_epi16(acc), d)));
    };
    int t = 0;
    for (; t + 16 <= n; t += 16) block(t);
    if (t < n && n >= 16) {
        block(n - 16);  // the last 16 again: the same bytes where they overlap
        return;
    }
    for (; t < n; ++t) {
        int32_t s = 0;
        for (int i = 0; i < ntaps; ++i) s += int32_t(taps[i].k) * taps[i].src[t];
        const int64_t a = s < 0 ? -int64_t(s) : int64_t(s);
        const int64_t q = d.zero ? 0 : d.identity ? a : int64_t((uint64_t(a) * d.m) >> (16 + d.s));
        out[t] = uint8_t(q > 255 ? 255 : q);
    }
}

// out[t] = Σ_l src[l][t] div d (unsigned, 16 bits) for t < n.
void sum16(const uint8_t* const* src, int ntaps, int n, const Div16& d, uint8_t* out) {
    auto block = [&](int t) {
        __m256i acc = load16(src[0] + t);
        for (int l = 1; l < ntaps; ++l) acc = _mm256_add_epi16(acc, load16(src[l] + t));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), pack16(divide16(acc, d)));
    };
    int t = 0;
    for (; t + 16 <= n; t += 16) block(t);
    if (t < n && n >= 16) {
        block(n - 16);
        return;
    }
    for (; t < n; ++t) {
        uint32_t s = 0;
        for (int l = 0; l < ntaps; ++l) s += src[l][t];
        out[t] = uint8_t(d.identity ? s : (s * d.m) >> (16 + d.s));
    }
}

// Running sums down a column of rows: sum[t] += enter[t] - leave[t] (when sliding), out[t] = sum[t] div d.
void slide16(uint16_t* sum, const uint8_t* enter, const uint8_t* leave, int n, const Div16& d, uint8_t* out) {
    int t = 0;
    for (; t + 16 <= n; t += 16) {
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + t));
        if (leave) s = _mm256_sub_epi16(_mm256_add_epi16(s, load16(enter + t)), load16(leave + t));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum + t), s);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + t), pack16(divide16(s, d)));
    }
    for (; t < n; ++t) {
        if (leave) sum[t] = uint16_t(sum[t] + enter[t] - leave[t]);
        out[t] = uint8_t(d.identity ? sum[t] : (uint32_t(sum[t]) * d.m) >> (16 + d.s));
    }
}

// out[t] = the largest (smallest) of src[l][t], l < taps, in one pass.
template <bool Max>
static inline void extreme_bytes(const uint8_t* const* src, int taps, int n, uint8_t* out) {
    auto ld = [](const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); };
    auto ext = [](__m256i a, __m256i b) { return Max ? _mm256_max_epu8(a, b) : _mm256_min_epu8(a, b); };
    int t = 0;
    // 128 bytes a step: four loads in flight from each row.
    for (; t + 128 <= n; t += 128) {
        const uint8_t* p = src[0] + t;
        __m256i a0 = ld(p), a1 = ld(p + 32), a2 = ld(p + 64), a3 = ld(p + 96);
        for (int l = 1; l < taps; ++l) {
            p = src[l] + t;
            a0 = ext(a0, ld(p));
            a1 = ext(a1, ld(p + 32));
            a2 = ext(a2, ld(p + 64));
            a3 = ext(a3, ld(p + 96));
        }
        __m256i* o = reinterpret_cast<__m256i*>(out + t);
        _mm256_storeu_si256(o, a0);
        _mm256_storeu_si256(o + 1, a1);
        _mm256_storeu_si256(o + 2, a2);
        _mm256_storeu_si256(o + 3, a3);
    }
    for (; t + 32 <= n; t += 32) {
        __m256i acc = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[0] + t));
        for (int l = 1; l < taps; ++l) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src[l] + t));
            acc = Max ? _mm256_max_epu8(acc, v) : _mm256_min_epu8(acc, v);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + t), acc);
    }
    for (; t < n; ++t) {
        uint8_t acc = src[0][t];
        for (int l = 1; l < taps; ++l) acc = Max ? (acc > src[l][t] ? acc : src[l][t]) : (acc < src[l][t] ? acc : src[l][t]);
        out[t] = acc;
    }
}
void max_bytes(const uint8_t* const* src, int taps, int n, uint8_t* out) { extreme_bytes<true>(src, taps, n, out); }
void min_bytes(const uint8_t* const* src, int taps, int n, uint8_t* out) { extreme_bytes<false>(src, taps, n, out); }

// Sums in floats beside the rule's extended reals: a result farther than the error bound from a
// rounding half rounds as the rule's does; the few closer ones are computed again as the rule does.
void mxn_fold(const float* const* rows, const MxnGroup* groups, int ngroups, int stride, int n, float err,
              uint8_t* out, int* near, int& nnear) {
    const __m256 sign = _mm256_set1_ps(-0.0f), half = _mm256_set1_ps(0.5f), verr = _mm256_set1_ps(err);
    const __m256 top = _mm256_set1_ps(255.0f);
    auto finish = [&](__m256 acc, int t) {
        const __m256 v = _mm256_min_ps(_mm256_andnot_ps(sign, acc), top);
        const __m256 fl = _mm256_floor_ps(v);
        const __m256 dist = _mm256_andnot_ps(sign, _mm256_sub_ps(_mm256_sub_ps(v, fl), half));
        int mask = _mm256_movemask_ps(_mm256_cmp_ps(dist, verr, _CMP_LE_OQ));
        const __m256i q = _mm256_cvtps_epi32(v);  // to nearest: not at a half here
        const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + t), _mm_packus_epi16(w, w));
        while (mask) {
            near[nnear++] = t + __builtin_ctz(unsigned(mask));
            mask &= mask - 1;
        }
    };
    int t = 0;
    for (; t + 32 <= n; t += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (int g = 0; g < ngroups; ++g) {
            const MxnGroup& G = groups[g];
            const float* p = rows[G.row[0]] + t + stride * G.col[0];
            __m256 s0 = _mm256_loadu_ps(p), s1 = _mm256_loadu_ps(p + 8), s2 = _mm256_loadu_ps(p + 16),
                   s3 = _mm256_loadu_ps(p + 24);
            for (int j = 1; j < G.count; ++j) {
                p = rows[G.row[j]] + t + stride * G.col[j];
                s0 = _mm256_add_ps(s0, _mm256_loadu_ps(p));
                s1 = _mm256_add_ps(s1, _mm256_loadu_ps(p + 8));
                s2 = _mm256_add_ps(s2, _mm256_loadu_ps(p + 16));
                s3 = _mm256_add_ps(s3, _mm256_loadu_ps(p + 24));
            }
            const __m256 kv = _mm256_set1_ps(G.w);
            a0 = _mm256_fmadd_ps(kv, s0, a0);
            a1 = _mm256_fmadd_ps(kv, s1, a1);
            a2 = _mm256_fmadd_ps(kv, s2, a2);
            a3 = _mm256_fmadd_ps(kv, s3, a3);
        }
        finish(a0, t);
        finish(a1, t + 8);
        finish(a2, t + 16);
        finish(a3, t + 24);
    }
    for (; t + 8 <= n; t += 8) {
        __m256 a0 = _mm256_setzero_ps();
        for (int g = 0; g < ngroups; ++g) {
            const MxnGroup& G = groups[g];
            __m256 s0 = _mm256_loadu_ps(rows[G.row[0]] + t + stride * G.col[0]);
            for (int j = 1; j < G.count; ++j) s0 = _mm256_add_ps(s0, _mm256_loadu_ps(rows[G.row[j]] + t + stride * G.col[j]));
            a0 = _mm256_fmadd_ps(_mm256_set1_ps(G.w), s0, a0);
        }
        finish(a0, t);
    }
    for (; t < n; ++t) near[nnear++] = t;  // the last few: straight from the rule
}

// The in-line fold of n bytes in floats: out = Set255(Σ c[l] src[l][t] div s) (truncating), with
// the weights c / s as floats. A sum farther than `err` from a whole number truncates as the exact
// one does; a block with one closer is computed again exactly in 32-bit integers. The bytes are read
// as bytes (a row's bytes stay in the nearest cache) and widened in the registers.
struct InlineFold {
    const float* w;
    const int32_t* c;
    int taps;
    int32_t s;
    float err;
    bool symmetric;  // c[l] = c[taps - 1 - l]: the mirrored samples are added before they are weighted
};
// n bytes as floats.
void bytes_to_floats(const uint8_t* in, int n, float* out) {
    int t = 0;
    for (; t + 8 <= n; t += 8)
        _mm256_storeu_ps(out + t, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + t)))));
    for (; t < n; ++t) out[t] = float(in[t]);
}

// Eight values of the fold computed exactly in 32-bit integers, as floats.
static inline __m256i widen8(const uint8_t* p) {
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
static inline __m256 widen8f(const uint8_t* p) { return _mm256_cvtepi32_ps(widen8(p)); }

static inline __m256 inline_exact8(const uint8_t* const* src, const InlineFold& f, int t) {
    const int64_t cap64 = int64_t(256) * f.s - 1;
    const __m256i vcap = _mm256_set1_epi32(int32_t(cap64 > 2147483647 ? 2147483647 : cap64));
    const __m256i vs = _mm256_set1_epi32(f.s), zero = _mm256_setzero_si256(), v255 = _mm256_set1_epi32(255);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 inv = _mm256_set1_ps(1.0f / float(f.s));
    __m256i acc = zero;
    for (int l = 0; l < f.taps; ++l)
        acc = _mm256_add_epi32(acc, _mm256_mullo_epi32(widen8(src[l] + t),
                                                       _mm256_set1_epi32(f.c[l])));
    const __m256i x = _mm256_min_epi32(_mm256_max_epi32(acc, zero), vcap);
    __m256i q = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(x), inv)), v255);
    const __m256i r = _mm256_sub_epi32(x, _mm256_mullo_epi32(q, vs));
    q = _mm256_add_epi32(q, _mm256_and_si256(_mm256_cmpgt_epi32(r, _mm256_sub_epi32(vs, one)), one));
    q = _mm256_sub_epi32(q, _mm256_and_si256(_mm256_cmpgt_epi32(zero, r), one));
    return _mm256_cvtepi32_ps(_mm256_min_epi32(q, v255));
}

// Eight results 0..255 (whole numbers in floats) stored as bytes.
static inline void inline_put8(__m256 v, int t, uint8_t* out_b) {
    const __m256i q = _mm256_cvttps_epi32(v);
    const __m128i w = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out_b + t), _mm_packus_epi16(w, w));
}

#pragma GCC pop_options

// The same fold 64 values at a time in 512-bit registers, where the processor has them; returns where
// it stopped (the rest is the 256-bit loop's).
#pragma GCC push_options
#pragma GCC target("avx512f,avx2,fma")
// (the compiler's own 512-bit headers trip this warning)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

static inline __m512i widen16(const uint8_t* p) {
    return _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
static inline __m512 widen16f(const uint8_t* p) { return _mm512_cvtepi32_ps(widen16(p)); }

static inline void inline_block16(__m512 acc, const uint8_t* const* src, const InlineFold& f, int t, uint8_t* out_b) {
    const __m512 fl = _mm512_roundscale_ps(acc, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    const __m512 frac = _mm512_sub_ps(acc, fl);
    const __mmask16 near = _mm512_cmp_ps_mask(frac, _mm512_set1_ps(f.err), _CMP_LT_OQ) |
                           _mm512_cmp_ps_mask(frac, _mm512_set1_ps(1 - f.err), _CMP_GT_OQ);
    if (near) {
        inline_put8(inline_exact8(src, f, t), t, out_b);
        inline_put8(inline_exact8(src, f, t + 8), t + 8, out_b);
        return;
    }
    const __m512 v = _mm512_min_ps(_mm512_max_ps(fl, _mm512_setzero_ps()), _mm512_set1_ps(255.0f));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out_b + t), _mm512_cvtusepi32_epi8(_mm512_cvttps_epu32(v)));
}

int inline_fold512(const uint8_t* const* src, const InlineFold& f, int n, uint8_t* out_b) {
    int t = 0;
    const int half = f.taps / 2;
    for (; t + 64 <= n; t += 64) {
        __m512 a0 = _mm512_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        if (f.symmetric) {
            for (int l = 0; l < half; ++l) {
                const __m512 k = _mm512_set1_ps(f.w[l]);
                const uint8_t* p = src[l] + t;
                const uint8_t* q = src[f.taps - 1 - l] + t;
                a0 = _mm512_fmadd_ps(k, _mm512_cvtepi32_ps(_mm512_add_epi32(widen16(p), widen16(q))), a0);
                a1 = _mm512_fmadd_ps(k, _mm512_cvtepi32_ps(_mm512_add_epi32(widen16(p + 16), widen16(q + 16))), a1);
                a2 = _mm512_fmadd_ps(k, _mm512_cvtepi32_ps(_mm512_add_epi32(widen16(p + 32), widen16(q + 32))), a2);
                a3 = _mm512_fmadd_ps(k, _mm512_cvtepi32_ps(_mm512_add_epi32(widen16(p + 48), widen16(q + 48))), a3);
            }
        }
        for (int l = f.symmetric ? half : 0; l < (f.symmetric ? half + f.taps % 2 : f.taps); ++l) {
            const __m512 k = _mm512_set1_ps(f.w[l]);
            const uint8_t* p = src[l] + t;
            a0 = _mm512_fmadd_ps(k, widen16f(p), a0);
            a1 = _mm512_fmadd_ps(k, widen16f(p + 16), a1);
            a2 = _mm512_fmadd_ps(k, widen16f(p + 32), a2);
            a3 = _mm512_fmadd_ps(k, widen16f(p + 48), a3);
        }
        inline_block16(a0, src, f, t, out_b);
        inline_block16(a1, src, f, t + 16, out_b);
        inline_block16(a2, src, f, t + 32, out_b);
        inline_block16(a3, src, f, t + 48, out_b);
    }
    return t;
}

#pragma GCC diagnostic pop
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma")

void inline_fold(const uint8_t* const* src, const InlineFold& f, int n, uint8_t* out_b) {
    const __m256 lo = _mm256_set1_ps(f.err), hi = _mm256_set1_ps(1 - f.err);
    const __m256 fzero = _mm256_setzero_ps(), f255 = _mm256_set1_ps(255.0f);
    auto exact = [&](int t) { return inline_exact8(src, f, t); };
    auto put = [&](__m256 v, int t) { inline_put8(v, t, out_b); };
    auto block = [&](__m256 acc, int t) {
        const __m256 fl = _mm256_floor_ps(acc), frac = _mm256_sub_ps(acc, fl);
        const __m256 near = _mm256_or_ps(_mm256_cmp_ps(frac, lo, _CMP_LT_OQ), _mm256_cmp_ps(frac, hi, _CMP_GT_OQ));
        if (_mm256_movemask_ps(near)) put(exact(t), t);
        else put(_mm256_min_ps(_mm256_max_ps(fl, fzero), f255), t);
    };
    int t = cpu_has_avx512() ? inline_fold512(src, f, n, out_b) : 0;
    for (; f.symmetric && t + 32 <= n; t += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        const int half = f.taps / 2;
        for (int l = 0; l < half; ++l) {
            const __m256 k = _mm256_set1_ps(f.w[l]);
            const uint8_t* p = src[l] + t;
            const uint8_t* q = src[f.taps - 1 - l] + t;
            a0 = _mm256_fmadd_ps(k, _mm256_cvtepi32_ps(_mm256_add_epi32(widen8(p), widen8(q))), a0);
            a1 = _mm256_fmadd_ps(k, _mm256_cvtepi32_ps(_mm256_add_epi32(widen8(p + 8), widen8(q + 8))), a1);
            a2 = _mm256_fmadd_ps(k, _mm256_cvtepi32_ps(_mm256_add_epi32(widen8(p + 16), widen8(q + 16))), a2);
            a3 = _mm256_fmadd_ps(k, _mm256_cvtepi32_ps(_mm256_add_epi32(widen8(p + 24), widen8(q + 24))), a3);
        }
        if (f.taps % 2) {
            const __m256 k = _mm256_set1_ps(f.w[half]);
            const uint8_t* p = src[half] + t;
            a0 = _mm256_fmadd_ps(k, widen8f(p), a0);
            a1 = _mm256_fmadd_ps(k, widen8f(p + 8), a1);
            a2 = _mm256_fmadd_ps(k, widen8f(p + 16), a2);
            a3 = _mm256_fmadd_ps(k, widen8f(p + 24), a3);
        }
        block(a0, t);
        block(a1, t + 8);
        block(a2, t + 16);
        block(a3, t + 24);
    }
    for (; t + 32 <= n; t += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (int l = 0; l < f.taps; ++l) {
            const __m256 k = _mm256_set1_ps(f.w[l]);
            const uint8_t* p = src[l] + t;
            a0 = _mm256_fmadd_ps(k, widen8f(p), a0);
            a1 = _mm256_fmadd_ps(k, widen8f(p + 8), a1);
            a2 = _mm256_fmadd_ps(k, widen8f(p + 16), a2);
            a3 = _mm256_fmadd_ps(k, widen8f(p + 24), a3);
        }
        block(a0, t);
        block(a1, t + 8);
        block(a2, t + 16);
        block(a3, t + 24);
    }
    for (; t + 8 <= n; t += 8) {
        __m256 a0 = _mm256_setzero_ps();
        for (int l = 0; l < f.taps; ++l) a0 = _mm256_fmadd_ps(_mm256_set1_ps(f.w[l]), widen8f(src[l] + t), a0);
        block(a0, t);
    }
    if (t < n && n >= 8) {
        put(exact(n - 8), n - 8);
        return;
    }
    for (; t < n; ++t) {
        int64_t a = 0;
        for (int l = 0; l < f.taps; ++l) a += int64_t(f.c[l]) * int64_t(src[l][t]);
        const int64_t q = a / f.s;
        out_b[t] = uint8_t(q > 254 ? 255 : q < 1 ? 0 : q);
    }
}

#pragma GCC pop_options

// Both streams of one layer row, and where its results go.
struct Streams {
    const uint8_t* colour;  // 3 bytes a pixel
    const uint8_t* opacity;
};

uint8_t* colour_out(EffectMaps& maps, int x, int y) { return reinterpret_cast<uint8_t*>(maps.rgb.row(y) + x); }
uint8_t* opacity_out(EffectMaps& maps, int x, int y) { return maps.opacity.row(y) + x; }

// ---- 3x3 ----

bool direct_3x3(const Conv3x3Filter& f, const RgbMap& rgb, const OpacityMap& op, const EffectJob& job,
                EffectMaps& maps, bool threads, bool skip_opacity) {
    auto abs_sum = [](const Kernel3x3& k) {
        int64_t s = 0;
        for (int32_t v : k.k) s += std::llabs(int64_t(v));
        return s;
    };
    const int64_t sc = abs_sum(f.rgb), sa = abs_sum(f.alpha);
    if (255 * sc > 32767 || 255 * sa > 32767) return false;
    const Div16 dc = make_div16(f.rgb.divisor ? f.rgb.divisor : 1, uint32_t(255 * sc));
    const Div16 da = make_div16(f.alpha.divisor ? f.alpha.divisor : 1, uint32_t(255 * sa));
    if (!dc.ok || !da.ok) return false;
    const LayerRect& r = job.region;
    const int w = rgb.width(), h = rgb.height();
    const int xa = std::max(r.x1, 1), xb = std::min(r.x2, w - 2);
    // One value of an edge pixel: neighbours clamped into the layer.
    auto edge_value = [](const Kernel3x3& k, const Div16& d, const uint8_t* const* rows, const int* xs, int stride,
                         int ch) {
        int32_t s = 0;
        for (int dy = 0; dy < 3; ++dy)
            for (int dx = 0; dx < 3; ++dx) s += k.k[size_t(dy * 3 + dx)] * rows[dy][stride * xs[dx] + ch];
        const int32_t divisor = k.divisor ? k.divisor : 1;
        if (d.zero) return uint8_t(0);
        return uint8_t(std::min<int64_t>(std::llabs(int64_t(s)) / divisor, 255));
    };
    const int band = progress_band_rows(r.height(), std::max(8, 65536 / std::max(r.width(), 1)));
    run_bands(r.height(), band, threads, job.progress, [&](int, int first, int end) {
        Tap16 tc[9], ta[9];
        for (int y = r.y1 + first; y < r.y1 + end; ++y) {
            const int ys[3] = {std::max(0, y - 1), y, std::min(h - 1, y + 1)};
            const uint8_t* c[3];
            const uint8_t* a[3];
            for (int k = 0; k < 3; ++k) {
                c[k] = reinterpret_cast<const uint8_t*>(rgb.row(ys[k]));
                a[k] = op.row(ys[k]);
            }
            if (xa <= xb) {
                int nc = 0, na = 0;
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int32_t kc = f.rgb.k[size_t(dy * 3 + dx + 1)], ka = f.alpha.k[size_t(dy * 3 + dx + 1)];
                        if (kc) tc[nc++] = Tap16{c[dy] + 3 * (xa + dx), int16_t(kc)};
                        if (ka) ta[na++] = Tap16{a[dy] + xa + dx, int16_t(ka)};
                    }
                fold16(tc, nc, 3 * (xb - xa + 1), dc, colour_out(maps, xa, y));
                if (!skip_opacity) fold16(ta, na, xb - xa + 1, da, opacity_out(maps, xa, y));
            }
            for (int x = r.x1; x <= r.x2; ++x) {
                if (x >= xa && x <= xb) {
                    x = xb;
                    continue;
                }
                const int xs[3] = {std::max(0, x - 1), x, std::min(w - 1, x + 1)};
                uint8_t* pc = colour_out(maps, x, y);
                for (int ch = 0; ch < 3; ++ch) pc[ch] = edge_value(f.rgb, dc, c, xs, 3, ch);
                if (!skip_opacity) *opacity_out(maps, x, y) = edge_value(f.alpha, da, a, xs, 1, 0);
            }
        }
    });
    return true;
}

// ---- the separable filters over the two streams ----

// The horizontal results of layer rows, kept in a ring while a band walks down: the rows the vertical
// windows of two neighbouring region rows reach (through the mirror rule) always lie within 2 rv + 2
// consecutive layer rows, so slot (row mod 2 rv + 2) holds each of them without clashes, and the row
// that has just left a window is still there.
template <class T>
struct HRing {
    int slots = 0, cols = 0;
    std::vector<int> tag;
    std::vector<int> uniform;  // the opacity every column of the slot's extended row has, or -1
    std::vector<T> colour, opacity;
    void reset(int s, int c) {
        slots = s, cols = c;
        tag.assign(size_t(s), -1);
        uniform.assign(size_t(s), -1);
        colour.resize(size_t(s) * size_t(3 * c));
        opacity.resize(size_t(s) * size_t(c));
    }
    T* colour_row(int slot) { return colour.data() + size_t(slot) * size_t(3 * cols); }
    T* opacity_row(int slot) { return opacity.data() + size_t(slot) * size_t(cols); }
};

// Layer row y for columns x0 .. x0 + n - 1 through the mirror rule, as the two streams; the opacity of
// columns outside the layer is the constant with "Constant".
void extended_streams(const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr, int y, int x0, int n,
                      uint8_t* colour, uint8_t* opacity) {
    const int w = rgb.width();
    const uint8_t* pc = reinterpret_cast<const uint8_t*>(rgb.row(y));
    const uint8_t* po = op.row(y);
    const bool constant = fr.opacity_edge == OpacityEdge::Constant;
    const int ia = std::clamp(-x0, 0, n), ib = std::clamp(w - x0, ia, n);
    auto margin = [&](int i) {
        const int xx = mirror_index(x0 + i, w);
        std::memcpy(colour + 3 * i, pc + 3 * xx, 3);
        opacity[i] = constant ? uint8_t(fr.opacity_constant) : po[xx];
    };
    for (int i = 0; i < ia; ++i) margin(i);
    std::memcpy(colour + 3 * ia, pc + 3 * (x0 + ia), size_t(3 * (ib - ia)));
    std::memcpy(opacity + ia, po + x0 + ia, size_t(ib - ia));
    for (int i = ib; i < n; ++i) margin(i);
}

// Runs a separable filter band by band: `hrow(colour_ext, opacity_ext, n, colour_out, opacity_out)`
// folds n region columns of one layer row, the extended samples starting rh columns to their left
// (columns outside the layer through the mirror rule; inside the layer the row is read where it lies,
// only the stretches at the edges are put together first), into their horizontal results (kept as T);
// `vrow(worker, y, colour_rows, opacity_rows, colour_out, opacity_out)` folds the 2 rv + 1 rows of region
// row y's window (offsets -rv .. rv through the mirror rule; rows outside the layer take the constant
// opacity with "Constant") into the maps. `start(worker)` opens each band.
// The filters run through here give p wherever every sample of a window is p; so an opacity that is
// the same all along an extended row (an opaque layer) is not folded but filled in, and so is a region
// row whose whole window has one opacity: the folds then get a null opacity_out. With `skip_opacity`
// the opacity is not touched at all (the caller has it already).
template <class T, class H, class V, class S>
void separable_streams(const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr, const EffectJob& job,
                       int rh, int rv, bool threads, bool skip_opacity, EffectMaps& maps, const H& hrow, const V& vrow,
                       const S& start) {
    const LayerRect& r = job.region;
    const int w = rgb.width(), h = rgb.height(), cols = r.width();
    const bool constant = fr.opacity_edge == OpacityEdge::Constant;
    const std::vector<T> constant_row(size_t(cols), T(fr.opacity_constant));
    const int band = progress_band_rows(r.height(), std::max(128, 8 * rv));
    // Region columns [mid0, mid1) read only columns inside the layer.
    const int mid0 = std::clamp(rh - r.x1, 0, cols), mid1 = std::clamp(w - rh - r.x1, mid0, cols);
    struct Scratch {
        HRing<T> ring;
        std::vector<uint8_t> ec, eo;
        std::vector<const T*> crows, orows;
    };
    std::vector<Scratch> scratch(size_t(band_workers(r.height(), band, threads)));
    run_bands(r.height(), band, threads, job.progress, [&](int worker, int first, int end) {
        Scratch& sc = scratch[size_t(worker)];
        sc.ring.reset(2 * rv + 2, cols);
        sc.ec.resize(size_t(3 * (std::max(mid0, cols - mid1) + 2 * rh)));
        sc.eo.resize(size_t(std::max(mid0, cols - mid1) + 2 * rh));
        sc.crows.resize(size_t(2 * rv + 1));
        sc.orows.resize(size_t(2 * rv + 1));
        start(worker);
        // Region columns [a, b) of layer row m through a put-together stretch of the extended row.
        auto edge_part = [&](int m, int a, int b, T* c, T* o) {
            if (a >= b) return;
            extended_streams(rgb, op, fr, m, r.x1 - rh + a, b - a + 2 * rh, sc.ec.data(), sc.eo.data());
            hrow(sc.ec.data(), sc.eo.data(), b - a, c + 3 * a, o ? o + a : nullptr);
        };
        for (int y = r.y1 + first; y < r.y1 + end; ++y) {
            int window = -2;  // the one opacity of the whole window; -1: none
            for (int l = 0; l <= 2 * rv; ++l) {
                const int yy = y + l - rv, m = mirror_index(yy, h), slot = m % (2 * rv + 2);
                if (sc.ring.tag[size_t(slot)] != m) {
                    // One opacity along the whole extended row: the layer row is one opacity, and
                    // columns outside the layer (if the row reaches them) take that one too.
                    const uint8_t* po = op.row(m);
                    const bool outside_cols = r.x1 - rh < 0 || r.x2 + rh >= w;
                    const bool flat = !skip_opacity && std::memcmp(po, po + 1, size_t(w - 1)) == 0 &&
                                      (!constant || !outside_cols || fr.opacity_constant == po[0]);
                    T* o = skip_opacity ? nullptr : sc.ring.opacity_row(slot);
                    if (flat) std::fill_n(o, cols, T(po[0]));
                    T* c = sc.ring.colour_row(slot);
                    T* of = flat ? nullptr : o;
                    edge_part(m, 0, mid0, c, of);
                    if (mid0 < mid1) {
                        const int x0 = r.x1 + mid0 - rh;
                        hrow(reinterpret_cast<const uint8_t*>(rgb.row(m)) + 3 * x0, po + x0, mid1 - mid0, c + 3 * mid0,
                             of ? of + mid0 : nullptr);
                    }
                    edge_part(m, mid1, cols, c, of);
                    sc.ring.tag[size_t(slot)] = m;
                    sc.ring.uniform[size_t(slot)] = flat ? po[0] : -1;
                }
                const bool outside = constant && (yy < 0 || yy >= h);
                const int u = outside ? int(fr.opacity_constant) : sc.ring.uniform[size_t(slot)];
                window = window == -2 || window == u ? u : -1;
                sc.crows[size_t(l)] = sc.ring.colour_row(slot);
                sc.orows[size_t(l)] = outside ? constant_row.data() : sc.ring.opacity_row(slot);
            }
            uint8_t* o = skip_opacity ? nullptr : opacity_out(maps, r.x1, y);
            if (o && window >= 0) std::memset(o, window, size_t(cols));
            vrow(worker, y, sc.crows.data(), sc.orows.data(), colour_out(maps, r.x1, y), window >= 0 ? nullptr : o);
        }
    });
}

bool direct_min_max(const MinMaxFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr,
                    const EffectJob& job, EffectMaps& maps, bool threads,
                    bool skip_opacity) {
    const int cols = job.region.width();
    auto fold = f.max ? max_bytes : min_bytes;
    auto hrow = [&](const uint8_t* ec, const uint8_t* eo, int n, uint8_t* c, uint8_t* o) {
        thread_local std::vector<const uint8_t*> src;
        src.resize(size_t(2 * f.h + 1));
        for (int l = 0; l <= 2 * f.h; ++l) src[size_t(l)] = ec + 3 * l;
        fold(src.data(), 2 * f.h + 1, 3 * n, c);
        if (!o) return;
        for (int l = 0; l <= 2 * f.h; ++l) src[size_t(l)] = eo + l;
        fold(src.data(), 2 * f.h + 1, n, o);
    };
    auto vrow = [&](int, int, const uint8_t* const* crows, const uint8_t* const* orows, uint8_t* c, uint8_t* o) {
        fold(crows, 2 * f.v + 1, 3 * cols, c);
        if (o) fold(orows, 2 * f.v + 1, cols, o);
    };
    separable_streams<uint8_t>(rgb, op, fr, job, f.h, f.v, threads, skip_opacity, maps, hrow, vrow, [](int) {});
    return true;
}

bool direct_box(const BoxFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr,
                const EffectJob& job, EffectMaps& maps, bool threads,
                    bool skip_opacity) {
    const int th = 2 * f.h + 1, tv = 2 * f.v + 1;
    if (th > 257 || tv > 257) return false;
    const Div16 dh = make_div16(th, uint32_t(255 * th)), dv = make_div16(tv, uint32_t(255 * tv));
    if (!dh.ok || !dv.ok) return false;
    const int cols = job.region.width();
    auto hrow = [&](const uint8_t* ec, const uint8_t* eo, int n, uint8_t* c, uint8_t* o) {
        thread_local std::vector<const uint8_t*> src;
        src.resize(size_t(th));
        for (int l = 0; l < th; ++l) src[size_t(l)] = ec + 3 * l;
        sum16(src.data(), th, 3 * n, dh, c);
        if (!o) return;
        for (int l = 0; l < th; ++l) src[size_t(l)] = eo + l;
        sum16(src.data(), th, n, dh, o);
    };
    // Each worker keeps running sums down its band: the row entering the window is added, the one
    // leaving it taken away (the rows stay in the ring until the window has passed them).
    struct Sums {
        int next_y = -1;  // the row the sums are ready for
        std::vector<uint16_t> sum;
        const uint8_t* leave = nullptr;
        void row(int y, const uint8_t* const* rows, int taps, int n, const Div16& d, uint8_t* out) {
            if (next_y != y) {
                sum.assign(size_t(n), 0);
                for (int l = 0; l < taps; ++l)
                    for (int t = 0; t < n; ++t) sum[size_t(t)] = uint16_t(sum[size_t(t)] + rows[l][t]);
                slide16(sum.data(), nullptr, nullptr, n, d, out);
            } else {
                slide16(sum.data(), rows[taps - 1], leave, n, d, out);
            }
            leave = rows[0];
            next_y = y + 1;
        }
    };
    struct Run {
        Sums colour, opacity;
    };
    std::vector<Run> runs(size_t(worker_count() + 1));
    auto vrow = [&](int worker, int y, const uint8_t* const* crows, const uint8_t* const* orows, uint8_t* c,
                    uint8_t* o) {
        Run& run = runs[size_t(worker)];
        run.colour.row(y, crows, tv, 3 * cols, dv, c);
        if (o) run.opacity.row(y, orows, tv, cols, dv, o);
    };
    separable_streams<uint8_t>(rgb, op, fr, job, f.h, f.v, threads, skip_opacity, maps, hrow, vrow,
                      [&](int worker) { runs[size_t(worker)].colour.next_y = runs[size_t(worker)].opacity.next_y = -1; });
    return true;
}

bool direct_inline(const InlineFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr,
                   const EffectJob& job, EffectMaps& maps, bool threads,
                    bool skip_opacity) {
    auto abs_sum = [](const std::vector<int32_t>& k) {
        int64_t s = 0;
        for (int32_t v : k) s += std::llabs(int64_t(v));
        return s;
    };
    if (f.geometric) return false;
    const int64_t ah = abs_sum(f.h), av = abs_sum(f.v);
    if (ah * 255 > std::numeric_limits<int32_t>::max() || av * 255 > std::numeric_limits<int32_t>::max()) return false;
    int64_t sh = 0, sv = 0;
    for (int32_t k : f.h) sh += k;
    for (int32_t k : f.v) sv += k;
    // |float sum - sum / s| < (taps + 1) 2^-24 255 Σ|c| / s: the weights round once each, every
    // multiply-add once; taken twice over.
    auto fold_of = [](const std::vector<int32_t>& c, int64_t s, int64_t a, std::vector<float>& w) {
        w.resize(c.size());
        for (size_t l = 0; l < c.size(); ++l) w[l] = float(LD(c[l]) / LD(s));
        const double err = 2 * (double(c.size()) + 2) * std::ldexp(1.0, -24) * 255 * double(a) / double(s);
        bool symmetric = true;
        for (size_t l = 0; l < c.size(); ++l) symmetric = symmetric && c[l] == c[c.size() - 1 - l];
        // A pair's sum (at most 510) is exact in floats: one rounding fewer per pair, never more.
        return InlineFold{w.data(), c.data(), int(c.size()), int32_t(s), float(err), symmetric};
    };
    std::vector<float> wh, wv;
    const InlineFold fh = fold_of(f.h, sh, ah, wh), fv = fold_of(f.v, sv, av, wv);
    if (!(fh.err < 0.1f) || !(fv.err < 0.1f)) return false;
    const int rh = int(f.h.size() / 2), rv = int(f.v.size() / 2), cols = job.region.width();
    auto hrow = [&](const uint8_t* ec, const uint8_t* eo, int n, uint8_t* c, uint8_t* o) {
        thread_local std::vector<const uint8_t*> src;
        src.resize(f.h.size());
        for (int l = 0; l < fh.taps; ++l) src[size_t(l)] = ec + 3 * l;
        inline_fold(src.data(), fh, 3 * n, c);
        if (!o) return;
        for (int l = 0; l < fh.taps; ++l) src[size_t(l)] = eo + l;
        inline_fold(src.data(), fh, n, o);
    };
    auto vrow = [&](int, int, const uint8_t* const* crows, const uint8_t* const* orows, uint8_t* c, uint8_t* o) {
        inline_fold(crows, fv, 3 * cols, c);
        if (o) inline_fold(orows, fv, cols, o);
    };
    separable_streams<uint8_t>(rgb, op, fr, job, rh, rv, threads, skip_opacity, maps, hrow, vrow, [](int) {});
    return true;
}

// ---- MxN ----

bool direct_mxn(const MxnFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr,
                const EffectJob& job, EffectMaps& maps, bool threads,
                    bool skip_opacity) {
    const LayerRect& r = job.region;
    const int w = rgb.width(), h = rgb.height(), cols = r.width();
    const int m = f.m, n = f.n, kw = 2 * m + 1, kh = 2 * n + 1, ext = cols + 2 * m;
    const bool constant = fr.opacity_edge == OpacityEdge::Constant;
    // The kernels' cells in groups of mirrored equal weights; zero cells add nothing and are left out.
    auto groups_of = [&](const std::vector<long double>& k) {
        std::vector<MxnGroup> g;
        std::vector<char> used(k.size(), 0);
        for (int rr = 0; rr < kh; ++rr)
            for (int c = 0; c < kw; ++c) {
                const size_t i = size_t(rr * kw + c);
                if (used[i]) continue;
                used[i] = 1;
                if (k[i] == 0) continue;
                MxnGroup G{float(k[i]), 1, {rr}, {c}};
                const int mirrors[3][2] = {{kh - 1 - rr, c}, {rr, kw - 1 - c}, {kh - 1 - rr, kw - 1 - c}};
                for (const auto& mc : mirrors) {
                    const size_t j = size_t(mc[0] * kw + mc[1]);
                    if (used[j] || k[j] != k[i]) continue;
                    used[j] = 1;
                    G.row[G.count] = mc[0];
                    G.col[G.count] = mc[1];
                    ++G.count;
                }
                g.push_back(G);
            }
        return g;
    };
    const std::vector<MxnGroup> gc = groups_of(f.rgb), ga = groups_of(f.alpha);
    // |float sum - real sum| < (taps + 2) 2^-24 255 Σ|k|: each multiply-add rounds once (the
    // mirrored samples are added exactly first), the kernel's cells once more, and the rule's own
    // extended sum is well within the rest.
    auto bound = [&](const std::vector<long double>& k) {
        long double s = 0;
        for (long double v : k) s += std::fabs(v);
        const LD e = (LD(k.size()) + 2) * std::ldexp(1.0L, -24) * 255 * s + 1e-6L;
        return e;
    };
    const LD ec_ld = bound(f.rgb), ea_ld = bound(f.alpha);
    if (!(ec_ld < 0.25L) || !(ea_ld < 0.25L)) return false;  // too coarse to be worth it
    const float err_c = float(ec_ld), err_a = float(ea_ld);

    // One value exactly as the rule: c outer, r inner, extended precision.
    auto exact = [&](int i, int j, int ch) { return factor_mix(0, mxn_exact_sum(f, rgb, op, fr, i, j, ch), 255); };
    const int band = progress_band_rows(r.height(), 32);
    struct Scratch {
        std::vector<float> colour, opacity;  // the ring of extended rows as floats
        std::vector<int> tag;
        std::vector<int> uniform;  // the one opacity of the slot's extended row, or -1
        std::vector<const float*> crows, orows;
        std::vector<int> near;
    };
    std::vector<Scratch> scratch(size_t(band_workers(r.height(), band, threads)));
    run_bands(r.height(), band, threads, job.progress, [&](int worker, int first, int end) {
        Scratch& sc = scratch[size_t(worker)];
        sc.colour.resize(size_t(kh) * size_t(3 * ext));
        sc.opacity.resize(size_t(kh) * size_t(ext));
        sc.tag.assign(size_t(kh), std::numeric_limits<int>::min());
        sc.uniform.assign(size_t(kh), -1);
        sc.crows.resize(size_t(kh));
        sc.orows.resize(size_t(kh));
        for (int y = r.y1 + first; y < r.y1 + end; ++y) {
            int window = -2;  // the one opacity every sample of the row's windows has; -1: none
            for (int rr = 0; rr < kh; ++rr) {
                // Rows are kept by their place relative to the layer (rows outside hold the constant).
                const int sy = y + rr - n, slot = ((sy % kh) + kh) % kh;
                float* c = sc.colour.data() + size_t(slot) * size_t(3 * ext);
                float* o = sc.opacity.data() + size_t(slot) * size_t(ext);
                if (sc.tag[size_t(slot)] != sy) {
                    const int cy = std::clamp(sy, 0, h - 1);
                    const bool row_out = sy != cy;
                    const uint8_t* pc = reinterpret_cast<const uint8_t*>(rgb.row(cy));
                    const uint8_t* po = op.row(cy);
                    // Columns inside the layer at once, the clamped ones at the edges one by one.
                    const int ia = std::clamp(m - r.x1, 0, ext), ib = std::clamp(w - r.x1 + m, ia, ext);
                    auto edge = [&](int e) {
                        const int sx = r.x1 - m + e, cx = std::clamp(sx, 0, w - 1);
                        c[3 * e] = pc[3 * cx];
                        c[3 * e + 1] = pc[3 * cx + 1];
                        c[3 * e + 2] = pc[3 * cx + 2];
                        o[e] = constant && (row_out || sx != cx) ? float(fr.opacity_constant) : float(po[cx]);
                    };
                    for (int e = 0; e < ia; ++e) edge(e);
                    const int x0 = r.x1 - m + ia;
                    bytes_to_floats(pc + 3 * x0, 3 * (ib - ia), c + 3 * ia);
                    if (!skip_opacity) {
                        if (constant && row_out) std::fill(o + ia, o + ib, float(fr.opacity_constant));
                        else bytes_to_floats(po + x0, ib - ia, o + ia);
                    }
                    for (int e = ib; e < ext; ++e) edge(e);
                    sc.tag[size_t(slot)] = sy;
                    sc.uniform[size_t(slot)] =
                        !skip_opacity && std::all_of(o, o + ext, [&](float v) { return v == o[0]; }) ? int(o[0]) : -1;
                }
                window = window == -2 || window == sc.uniform[size_t(slot)] ? sc.uniform[size_t(slot)] : -1;
                sc.crows[size_t(rr)] = c;
                sc.orows[size_t(rr)] = o;
            }
            uint8_t* co = colour_out(maps, r.x1, y);
            uint8_t* oo = skip_opacity ? nullptr : opacity_out(maps, r.x1, y);
            int nn = 0;
            sc.near.resize(size_t(3 * cols));
            mxn_fold(sc.crows.data(), gc.data(), int(gc.size()), 3, 3 * cols, err_c, co, sc.near.data(), nn);
            for (int i = 0; i < nn; ++i) co[sc.near[size_t(i)]] = exact(r.x1 + sc.near[size_t(i)] / 3, y, sc.near[size_t(i)] % 3);
            if (skip_opacity) continue;
            if (window >= 0) {
                // Every sample is the same: so is every sum (an opaque layer costs one pixel a row).
                std::memset(oo, exact(r.x1, y, 3), size_t(cols));
                continue;
            }
            nn = 0;
            mxn_fold(sc.orows.data(), ga.data(), int(ga.size()), 1, cols, err_a, oo, sc.near.data(), nn);
            for (int i = 0; i < nn; ++i) oo[sc.near[size_t(i)]] = exact(r.x1 + sc.near[size_t(i)], y, 3);
        }
    });
    return true;
}

} // namespace

bool apply_convolution_direct(const ConvolutionFilter& filter, const ConvolutionFrame& frame, EffectMaps& maps,
                              const EffectJob& job, bool threads) {
    if (job.weight || frame.blending || !cpu_has_avx2_fma()) return false;
    const bool handled = std::holds_alternative<Conv3x3Filter>(filter) || std::holds_alternative<MxnFilter>(filter) ||
                         std::holds_alternative<BoxFilter>(filter) || std::holds_alternative<MinMaxFilter>(filter) ||
                         (std::holds_alternative<InlineFilter>(filter) && !std::get<InlineFilter>(filter).geometric);
    if (!handled) return false;
    const RgbMap rgb = maps.rgb;
    const OpacityMap op = maps.opacity;
    const int w = rgb.width(), h = rgb.height();
    const bool whole = job.region == whole_rect(w, h);
    // An opacity map of one value p everywhere (an opaque layer), which no sample outside the layer
    // disagrees with: every window holds p only, so every result is one value v. The opacity is then
    // not filtered at all: it stays the same map (shared, not copied) when v = p, else it is filled.
    int flat = -1;
    if (whole && w > 0 && h > 0) {
        const uint8_t* p = op.data();
        const size_t n = size_t(w) * size_t(h);
        if (std::memcmp(p, p + 1, n - 1) == 0 &&
            (frame.opacity_edge == OpacityEdge::Boundary || frame.opacity_constant == p[0]))
            flat = p[0];
    }
    std::optional<uint8_t> flat_result;
    if (flat >= 0) {
        if (const auto* f = std::get_if<Conv3x3Filter>(&filter)) {
            int64_t sum = 0;
            for (int32_t k : f->alpha.k) sum += k;
            const int32_t d = f->alpha.divisor ? f->alpha.divisor : 1;
            flat_result = d < 0 ? uint8_t(0) : uint8_t(std::min<int64_t>(std::llabs(sum * flat) / d, 255));
        } else if (const auto* f = std::get_if<MxnFilter>(&filter)) {
            // Every sample is p: any pixel's sum by the rule is every pixel's.
            flat_result = factor_mix(0, mxn_exact_sum(*f, rgb, op, frame, 0, 0, 3), 255);
        } else {
            flat_result = uint8_t(flat);  // box, extremes, in-line means: p
        }
    }
    const bool skip_opacity = flat_result.has_value();
    // The whole layer is written: new maps; otherwise the region is written into copies.
    EffectMaps out;
    if (whole) {
        out.rgb = RgbMap(w, h, no_fill);
        if (!skip_opacity) out.opacity = OpacityMap(w, h, no_fill);
        else if (*flat_result == flat) out.opacity = op;
        else out.opacity = OpacityMap(w, h, *flat_result);
    } else {
        out = maps;
        out.rgb.detach();
        out.opacity.detach();
    }
    bool done = false;
    if (const auto* f = std::get_if<Conv3x3Filter>(&filter))
        done = direct_3x3(*f, rgb, op, job, out, threads, skip_opacity);
    else if (const auto* f = std::get_if<MxnFilter>(&filter))
        done = direct_mxn(*f, rgb, op, frame, job, out, threads, skip_opacity);
    else if (const auto* f = std::get_if<BoxFilter>(&filter))
        done = direct_box(*f, rgb, op, frame, job, out, threads, skip_opacity);
    else if (const auto* f = std::get_if<MinMaxFilter>(&filter))
        done = direct_min_max(*f, rgb, op, frame, job, out, threads, skip_opacity);
    else if (const auto* f = std::get_if<InlineFilter>(&filter))
        done = direct_inline(*f, rgb, op, frame, job, out, threads, skip_opacity);
    if (!done) return false;
    maps = std::move(out);
    return true;
}

#else

bool apply_convolution_direct(const ConvolutionFilter&, const ConvolutionFrame&, EffectMaps&, const EffectJob&, bool) {
    return false;
}

#endif

} // namespace vlr::conv
