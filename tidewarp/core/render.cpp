#include "tidewarp/core/render.h"

#include "expr/parser.h"
#include "base/error.h"
#include "imaging/cpu_features.h"
#include "imaging/numbers.h"
#include "imaging/parallel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <immintrin.h>

namespace tidewarp {

// ---- extrapolation forms -----------------------------------------------------------------------

int64_t extrapolate_index(Extrapolation mode, int64_t a, int64_t b) {
    if (b <= 0) return 0;
    // |a| without overflow for the most negative value
    const uint64_t ua = a < 0 ? uint64_t(0) - uint64_t(a) : uint64_t(a);
    const uint64_t ub = uint64_t(b);
    switch (mode) {
    case Extrapolation::Boundary:
        return std::max<int64_t>(0, std::min(a, b));
    case Extrapolation::Mirror: {
        // q = a' div b: b - a' mod b for odd q, a' mod b for even q
        const uint64_t q = ua / ub, r = ua % ub;
        return int64_t((q & 1) ? ub - r : r);
    }
    case Extrapolation::Wrap:
        return int64_t(ua % (ub + 1));
    }
    return 0;
}

long double extrapolate_real(Extrapolation mode, long double v, long double B) {
    if (!(B > 0)) return 0;
    switch (mode) {
    case Extrapolation::Boundary:
        return std::max(std::min(v, B), 0.0L);
    case Extrapolation::Mirror: {
        // c = |v / B|, n = floor(c): B x frac(c) for even n, B x (1 - frac(c)) for odd n
        const long double c = std::fabs(v / B);
        const long double n = std::floor(c);
        const long double f = c - std::trunc(c);
        return std::fmod(n, 2.0L) == 0 ? B * f : B * (1 - f);
    }
    case Extrapolation::Wrap: {
        // v' = |v|: v' - B x floor(v' / B)
        const long double w = std::fabs(v);
        return w - B * std::floor(w / B);
    }
    }
    return 0;
}

namespace {

[[noreturn]] void invalid_position() { throw vlr::EInvalidOp("Invalid floating point operation"); }

// frac(c) = c - trunc(c)
long double frac(long double c) { return c - std::trunc(c); }

using vlr::round_to_byte;  // Round half to even, limited to a byte

// The integer form of an integral value `fl` of any size. Mirror repeats with period 2b and Wrap
// with period b + 1, so reducing |fl| by the period first (fmod is exact) gives the same index as
// the form applied to the whole value, without converting a huge real to an integer.
int index_of_floor(Extrapolation mode, long double fl, int b) {
    if (b <= 0) return 0;
    switch (mode) {
    case Extrapolation::Boundary:
        return fl <= 0 ? 0 : fl >= b ? b : int(fl);
    case Extrapolation::Mirror:
        fl = std::fmod(std::fabs(fl), 2.0L * b);
        break;
    case Extrapolation::Wrap:
        fl = std::fmod(std::fabs(fl), b + 1.0L);
        break;
    }
    return int(extrapolate_index(mode, int64_t(fl), b));
}

// One axis of a bilinear sample: neighbours i0, i1 and the weight f of i1.
struct Axis {
    int i0 = 0, i1 = 0;
    long double f = 0;
};

// x0 = integer form of Floor(s); x1 = integer form of (x0 + 1); f = frac(real form of s).
// Mirror and Wrap are even in their argument, so Floor is taken of |s|: that keeps a negative
// position on the same pixels as its real form (Floor(-0.25) = -1 would pick pixel 1 for 0.25).
// For s >= 0, and for Boundary everywhere, this is the rule as it stands.
Axis reference_axis(Extrapolation mode, long double s, int size) {
    if (!std::isfinite(s)) invalid_position();
    const int b = size - 1;
    const long double fl = std::floor(mode == Extrapolation::Boundary ? s : std::fabs(s));
    if (std::isnan(fl)) invalid_position();
    Axis a;
    a.i0 = index_of_floor(mode, fl, b);
    a.i1 = int(extrapolate_index(mode, int64_t(a.i0) + 1, b));
    a.f = frac(extrapolate_real(mode, s, b));
    if (std::isnan(a.f)) invalid_position();
    return a;
}

// value = fx (fy P[x1][y1] + (1 - fy) P[x1][y0]) + (1 - fx) ((1 - fy) P[x0][y0] + fy P[x0][y1])
long double bilinear(const Axis& x, const Axis& y, int p00, int p01, int p10, int p11) {
    return x.f * (y.f * p11 + (1 - y.f) * p10) + (1 - x.f) * ((1 - y.f) * p00 + y.f * p01);
}

// What one render reads, fixed for the call.
struct Source {
    const vlr::RgbMap* colour = nullptr;
    const vlr::OpacityMap* alpha = nullptr;  // null without alpha
    Extrapolation mode = Extrapolation::Boundary;
    int W = 0, H = 0;

    explicit Source(const Model& m)
        : colour(&m.colour), alpha(m.alpha_mode ? &m.alpha : nullptr), mode(m.extrapolation), W(m.W), H(m.H) {}
};

struct Sample {
    Rgb colour;
    uint8_t alpha = 255;
};

Sample reference_sample(const Source& s, SourcePos p, bool want_colour, bool want_alpha) {
    const Axis ax = reference_axis(s.mode, p.x, s.W);
    const Axis ay = reference_axis(s.mode, p.y, s.H);
    Sample out;
    if (want_colour) {
        const Rgb c00 = (*s.colour)(ax.i0, ay.i0), c01 = (*s.colour)(ax.i0, ay.i1);
        const Rgb c10 = (*s.colour)(ax.i1, ay.i0), c11 = (*s.colour)(ax.i1, ay.i1);
        out.colour.r = round_to_byte(bilinear(ax, ay, c00.r, c01.r, c10.r, c11.r));
        out.colour.g = round_to_byte(bilinear(ax, ay, c00.g, c01.g, c10.g, c11.g));
        out.colour.b = round_to_byte(bilinear(ax, ay, c00.b, c01.b, c10.b, c11.b));
    }
    if (want_alpha && s.alpha) {
        const vlr::OpacityMap& a = *s.alpha;
        out.alpha = round_to_byte(bilinear(ax, ay, a(ax.i0, ay.i0), a(ax.i0, ay.i1), a(ax.i1, ay.i0), a(ax.i1, ay.i1)));
    }
    return out;
}

// ---- display modes -----------------------------------------------------------------------------

// What the shown pixel is made of, fixed for one render.
struct Shading {
    DisplayMode mode = DisplayMode::RGB;
    Rgb tint, backdrop;
    std::array<long double, 256> J{};  // J = frozen / 255 x tint strength

    explicit Shading(const Model& m) : mode(m.display), tint(m.tint), backdrop(m.backdrop) {
        for (int i = 0; i < 256; ++i) J[size_t(i)] = (long double)(i) / 255 * m.tint_strength;
    }
    bool wants_colour() const { return mode != DisplayMode::Alfa; }
    bool wants_alpha() const { return mode != DisplayMode::RGB; }

    // RGB:  Round((1 - J) c + J tint)
    // Alfa: Round((1 - J) a + J tint) per channel
    // RGBA: m = c k + backdrop (1 - k), k = a / 255; Round((1 - J) m + J tint)
    Rgb shade(const Sample& s, uint8_t frozen) const {
        const long double j = J[frozen];
        switch (mode) {
        case DisplayMode::RGB:
            if (j == 0) return s.colour;
            return {round_to_byte((1 - j) * s.colour.r + j * tint.r),
                    round_to_byte((1 - j) * s.colour.g + j * tint.g),
                    round_to_byte((1 - j) * s.colour.b + j * tint.b)};
        case DisplayMode::Alfa:
            if (j == 0) return {s.alpha, s.alpha, s.alpha};
            return {round_to_byte((1 - j) * s.alpha + j * tint.r), round_to_byte((1 - j) * s.alpha + j * tint.g),
                    round_to_byte((1 - j) * s.alpha + j * tint.b)};
        case DisplayMode::RGBA: {
            const long double k = (long double)(s.alpha) / 255;
            const long double mr = s.colour.r * k + backdrop.r * (1 - k);
            const long double mg = s.colour.g * k + backdrop.g * (1 - k);
            const long double mb = s.colour.b * k + backdrop.b * (1 - k);
            return {round_to_byte((1 - j) * mr + j * tint.r), round_to_byte((1 - j) * mg + j * tint.g),
                    round_to_byte((1 - j) * mb + j * tint.b)};
        }
        }
        return s.colour;
    }
};

// ---- fast sampling -----------------------------------------------------------------------------
// The same samples as the reference for every position it accepts: neighbour indices are exact
// integers taken from the bits of the position, the weights are the exact fractions (Boundary) or
// the reference's own extended real form (Mirror, Wrap) carried in double, and a channel whose
// double value lies within kTieBand of k + 0.5 is handed to the reference, since only there can
// the two roundings differ (the double value is within 1e-12 of the extended one).
constexpr double kTieBand = 1e-7;

constexpr bool kX87Layout = std::numeric_limits<long double>::digits == 64 &&
                            std::numeric_limits<long double>::max_exponent == 16384;

// A position split into its whole part and its fraction; only finite, normal values below 2^31.
struct Split {
    bool ok = false;
    bool negative = false;
    uint32_t whole = 0;
    double fraction = 0;  // the fraction to within 2^-53
};

inline Split split_position(const long double& v) {
    Split s;
    if constexpr (!kX87Layout) {
        return s;
    } else {
        uint64_t mant;
        uint16_t se;
        std::memcpy(&mant, &v, 8);
        std::memcpy(&se, reinterpret_cast<const char*>(&v) + 8, 2);
        const int biased = se & 0x7FFF;
        if (biased == 0x7FFF) return s;                      // infinity or NaN: the reference throws
        if (biased != 0 && (mant >> 63) == 0) return s;      // unnormal encoding
        s.negative = (se & 0x8000) != 0;
        const int e = biased - 16383;
        uint64_t fbits;  // the fraction as a 0.64 fixed-point number
        if (e >= 31) return s;
        if (e >= 0) {
            s.whole = uint32_t(mant >> (63 - e));
            fbits = mant << (e + 1);
        } else {
            fbits = e >= -64 ? mant >> (-e - 1) : 0;
        }
        s.fraction = double(int64_t(fbits >> 11)) * 0x1p-53;
        s.ok = true;
        return s;
    }
}

struct FastAxis {
    int i0, i1;
    double f;
};

// The reference's axis for positions split_position accepts; false hands the pixel to the reference.
inline bool fast_axis(Extrapolation mode, const long double& v, int size, FastAxis& a) {
    const int b = size - 1;
    const Split s = split_position(v);
    if (!s.ok) return false;
    if (b <= 0) {
        a = {0, 0, 0};
        return true;
    }
    if (mode == Extrapolation::Boundary) {
        // real form max(min(v, B), 0): below 0 it is 0, at or above B it is B, both whole
        if (s.negative) {
            a = {0, 1, 0};
        } else if (s.whole >= uint32_t(b)) {
            a = {b, b, 0};
        } else {
            a = {int(s.whole), int(s.whole) + 1, s.fraction};
        }
        return true;
    }
    // Mirror, Wrap: Floor(|v|) through the integer form, the weight from the extended real form
    const int i0 = s.whole < uint32_t(b) ? int(s.whole) : int(extrapolate_index(mode, s.whole, b));
    a.i0 = i0;
    a.i1 = i0 < b ? i0 + 1 : int(extrapolate_index(mode, int64_t(i0) + 1, b));
    a.f = double(frac(extrapolate_real(mode, v, b)));
    return true;
}

// t0 = P00 + fy (P01 - P00), t1 = P10 + fy (P11 - P10), value = t0 + fx (t1 - t0)
inline bool fast_channel(double fx, double fy, int p00, int p01, int p10, int p11, uint8_t& out) {
    const double t0 = p00 + fy * (p01 - p00);
    const double t1 = p10 + fy * (p11 - p10);
    const double v = t0 + fx * (t1 - t0);
    const double r = std::nearbyint(v);
    if (std::fabs(std::fabs(v - r) - 0.5) < kTieBand) return false;
    out = uint8_t(std::clamp(r, 0.0, 255.0));
    return true;
}

inline bool fast_sample(const Source& s, const SourcePos& p, bool want_colour, bool want_alpha, Sample& out) {
    FastAxis ax, ay;
    if (!fast_axis(s.mode, p.x, s.W, ax) || !fast_axis(s.mode, p.y, s.H, ay)) return false;
    if (want_colour) {
        const Rgb* r0 = s.colour->row(ay.i0);
        const Rgb* r1 = s.colour->row(ay.i1);
        const Rgb c00 = r0[ax.i0], c01 = r1[ax.i0], c10 = r0[ax.i1], c11 = r1[ax.i1];
        if (!fast_channel(ax.f, ay.f, c00.r, c01.r, c10.r, c11.r, out.colour.r) ||
            !fast_channel(ax.f, ay.f, c00.g, c01.g, c10.g, c11.g, out.colour.g) ||
            !fast_channel(ax.f, ay.f, c00.b, c01.b, c10.b, c11.b, out.colour.b))
            return false;
    }
    if (want_alpha && s.alpha) {
        const uint8_t* a0 = s.alpha->row(ay.i0);
        const uint8_t* a1 = s.alpha->row(ay.i1);
        if (!fast_channel(ax.f, ay.f, a0[ax.i0], a1[ax.i0], a0[ax.i1], a1[ax.i1], out.alpha)) return false;
    }
    return true;
}


// ---- vector path: Boundary, plain colour -------------------------------------------------------
// Eight pixels at a time. Whole parts and fractions come from the bits of the extended positions
// (for 1 <= s < 2^31 and for zero); the fractions are cut to 24 bits and the bilinear value is
// taken in float (lerp form, fused multiply-add). That value lies within 1e-4 of the extended one,
// so a channel farther than kVectorTieBand from k + 0.5 rounds as the reference does. Pixels with
// a channel nearer a tie, positions the vector path does not take (negative, below 1 but not zero,
// 2^31 or more, not finite, unnormal), or a read that would run past the picture's last byte are
// left to the scalar path.
constexpr float kVectorTieBand = 2.5e-4f;

// Whether the vector path serves this source: Boundary, at least 2 x 2, byte offsets in int32.
bool vector_path_fits(const Source& s) {
    return kX87Layout && sizeof(SourcePos) == 32 && sizeof(Rgb) == 3 && s.mode == Extrapolation::Boundary &&
           s.W >= 2 && s.H >= 2 && int64_t(s.W) * s.H * 3 + 8 < int64_t(INT32_MAX) && vlr::cpu_has_avx2_fma();
}

// Four extended reals (mantissas m, sign and exponent words se): the whole part, the fraction as a
// 0.24 fixed-point number, and `bad` for lanes the vector path does not take.
__attribute__((target("avx2,fma"))) inline void decode4(__m256i m, __m256i se, __m256i& whole, __m256i& fraction,
                                                         __m256i& bad) {
    const __m256i zero = _mm256_setzero_si256();
    // e = biased exponent - 16383; a set sign bit makes e far above 30
    const __m256i e = _mm256_sub_epi64(_mm256_and_si256(se, _mm256_set1_epi64x(0xFFFF)), _mm256_set1_epi64x(16383));
    __m256i b = _mm256_or_si256(_mm256_cmpgt_epi64(e, _mm256_set1_epi64x(30)), _mm256_cmpgt_epi64(zero, e));
    // the explicit integer bit must be set (not an unnormal); zero of either sign is taken
    b = _mm256_or_si256(b, _mm256_cmpgt_epi64(m, _mm256_set1_epi64x(-1)));
    bad = _mm256_andnot_si256(_mm256_cmpeq_epi64(m, zero), b);
    // whole = m >> (63 - e), fraction = (m << (e + 1)) >> 40
    whole = _mm256_srlv_epi64(m, _mm256_sub_epi64(_mm256_set1_epi64x(63), e));
    fraction = _mm256_srli_epi64(_mm256_sllv_epi64(m, _mm256_add_epi64(e, _mm256_set1_epi64x(1))), 40);
}

// Low dwords of four vectors whose qwords hold [x a, x b | y a, y b] for pixel pairs 01, 23, 45, 67:
// x of pixels 0..7 and y of pixels 0..7.
__attribute__((target("avx2,fma"))) inline void gather_xy(__m256i p01, __m256i p23, __m256i p45, __m256i p67,
                                                           __m256i& x, __m256i& y) {
    const __m256i lo = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(p01), _mm256_castsi256_ps(p23), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256i hi = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(p45), _mm256_castsi256_ps(p67), _MM_SHUFFLE(2, 0, 2, 0)));
    x = _mm256_permute2x128_si256(lo, hi, 0x20);
    y = _mm256_permute2x128_si256(lo, hi, 0x31);
}

// t0 = P00 + fy (P01 - P00), t1 = P10 + fy (P11 - P10), value = t0 + fx (t1 - t0); returns the
// rounded channel and ORs lanes near a tie into `near` (|value - Round(value)| > 0.5 - band).
__attribute__((target("avx2,fma"))) inline __m256i lerp_channel(__m256 fx, __m256 fy, __m256i c00, __m256i c01,
                                                                __m256i c10, __m256i c11, __m256& near) {
    const __m256 p00 = _mm256_cvtepi32_ps(c00), p01 = _mm256_cvtepi32_ps(c01);
    const __m256 p10 = _mm256_cvtepi32_ps(c10), p11 = _mm256_cvtepi32_ps(c11);
    const __m256 t0 = _mm256_fmadd_ps(fy, _mm256_sub_ps(p01, p00), p00);
    const __m256 t1 = _mm256_fmadd_ps(fy, _mm256_sub_ps(p11, p10), p10);
    const __m256 v = _mm256_fmadd_ps(fx, _mm256_sub_ps(t1, t0), t0);
    const __m256 r = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m256 d = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(v, r));
    near = _mm256_or_ps(near, _mm256_cmp_ps(d, _mm256_set1_ps(0.5f - kVectorTieBand), _CMP_GT_OQ));
    return _mm256_max_epi32(_mm256_cvtps_epi32(r), _mm256_setzero_si256());
}

// One channel of four 8-byte row reads (P[x0] in bytes 0..2, P[x0 + 1] in bytes 3..5), pixels
// a b | c d in `q`: dwords [a, b, a', b' | c, d, c', d'] (' = the x0 + 1 pixel).
__attribute__((target("avx2,fma"))) inline __m256i channel_of(__m256i q, int ch) {
    const char c = char(ch);
    return _mm256_shuffle_epi8(q, _mm256_setr_epi8(c, -1, -1, -1, char(8 + c), -1, -1, -1, char(3 + c), -1, -1, -1,
                                                   char(11 + c), -1, -1, -1, c, -1, -1, -1, char(8 + c), -1, -1, -1,
                                                   char(3 + c), -1, -1, -1, char(11 + c), -1, -1, -1));
}

// Plain colour samples of pos[x1..x2] into out; pixels left to the scalar path go to `redo`.
__attribute__((target("avx2,fma"))) void boundary_colour_avx2(const Source& s, const SourcePos* pos, Rgb* out,
                                                              int x1, int x2, std::vector<int>& redo) {
    const uint8_t* base = reinterpret_cast<const uint8_t*>(s.colour->data());
    const int stride = s.W * 3;
    const int last_read = s.W * s.H * 3 - 8;  // the last offset an 8-byte read may start at
    const __m256i bx = _mm256_set1_epi32(s.W - 1), by = _mm256_set1_epi32(s.H - 1);
    const __m256i one = _mm256_set1_epi32(1);
    int x = x1;
    for (; x + 8 <= x2 + 1; x += 8) {
        // each position: x mantissa, x sign and exponent, y mantissa, y sign and exponent
        const __m256i* p = reinterpret_cast<const __m256i*>(pos + x);
        __m256i w[4], f[4], bad = _mm256_setzero_si256();
        for (int k = 0; k < 4; ++k) {
            const __m256i a = _mm256_loadu_si256(p + 2 * k), b = _mm256_loadu_si256(p + 2 * k + 1);
            __m256i bd;
            decode4(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b), w[k], f[k], bd);
            bad = _mm256_or_si256(bad, bd);
        }
        if (!_mm256_testz_si256(bad, bad)) {
            for (int i = 0; i < 8; ++i) redo.push_back(x + i);
            continue;
        }
        __m256i wx, wy, fxi, fyi;
        gather_xy(w[0], w[1], w[2], w[3], wx, wy);
        gather_xy(f[0], f[1], f[2], f[3], fxi, fyi);
        // real form max(min(s, B), 0): at or above B the whole part is B and the fraction 0
        const __m256i ex = _mm256_cmpgt_epi32(wx, _mm256_sub_epi32(bx, one));
        const __m256i ey = _mm256_cmpgt_epi32(wy, _mm256_sub_epi32(by, one));
        const __m256i x0 = _mm256_blendv_epi8(wx, bx, ex), y0 = _mm256_blendv_epi8(wy, by, ey);
        const __m256 fx = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_andnot_si256(ex, fxi)), _mm256_set1_ps(0x1p-24f));
        const __m256 fy = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_andnot_si256(ey, fyi)), _mm256_set1_ps(0x1p-24f));

        const __m256i xo0 = _mm256_add_epi32(x0, _mm256_add_epi32(x0, x0));
        const __m256i yo0 = _mm256_mullo_epi32(y0, _mm256_set1_epi32(stride));
        const __m256i yo1 = _mm256_add_epi32(yo0, _mm256_andnot_si256(ey, _mm256_set1_epi32(stride)));
        // Each row read is 8 bytes from (x0, y): P[x0] in bytes 0..2, P[x0 + 1] in bytes 3..5. Where
        // x1 = x0 (clamped at the edge) the weight fx is 0 and bytes 3..5 do not count.
        const __m256i o0 = _mm256_add_epi32(yo0, xo0), o1 = _mm256_add_epi32(yo1, xo0);
        if (!_mm256_testz_si256(_mm256_cmpgt_epi32(o1, _mm256_set1_epi32(last_read)), _mm256_set1_epi32(-1))) {
            for (int i = 0; i < 8; ++i) redo.push_back(x + i);
            continue;
        }
        alignas(32) int off0[8], off1[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(off0), o0);
        _mm256_store_si256(reinterpret_cast<__m256i*>(off1), o1);
        const auto q = [&](int o) {
            uint64_t v;
            std::memcpy(&v, base + o, 8);
            return (long long)v;
        };
        // pixels 0 1 4 5 and 2 3 6 7, so that unpacking gives 0..7 in order
        const __m256i a0 = _mm256_setr_epi64x(q(off0[0]), q(off0[1]), q(off0[4]), q(off0[5]));
        const __m256i b0 = _mm256_setr_epi64x(q(off0[2]), q(off0[3]), q(off0[6]), q(off0[7]));
        const __m256i a1 = _mm256_setr_epi64x(q(off1[0]), q(off1[1]), q(off1[4]), q(off1[5]));
        const __m256i b1 = _mm256_setr_epi64x(q(off1[2]), q(off1[3]), q(off1[6]), q(off1[7]));
        __m256 near = _mm256_setzero_ps();
        __m256i ch[3];
        for (int c = 0; c < 3; ++c) {
            const __m256i sa0 = channel_of(a0, c), sb0 = channel_of(b0, c);
            const __m256i sa1 = channel_of(a1, c), sb1 = channel_of(b1, c);
            ch[c] = lerp_channel(fx, fy, _mm256_unpacklo_epi64(sa0, sb0), _mm256_unpacklo_epi64(sa1, sb1),
                                 _mm256_unpackhi_epi64(sa0, sb0), _mm256_unpackhi_epi64(sa1, sb1), near);
        }
        const __m256i px =
            _mm256_or_si256(ch[0], _mm256_or_si256(_mm256_slli_epi32(ch[1], 8), _mm256_slli_epi32(ch[2], 16)));
        const __m256i packed = _mm256_shuffle_epi8(
            px, _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12,
                                 13, 14, -1, -1, -1, -1));
        alignas(32) uint8_t bytes[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), packed);
        std::memcpy(out + x, bytes, 12);
        std::memcpy(out + x + 4, bytes + 16, 12);
        if (int near_bits = _mm256_movemask_ps(near))
            for (; near_bits; near_bits &= near_bits - 1) redo.push_back(x + std::countr_zero(unsigned(near_bits)));
    }
    for (; x <= x2; ++x) redo.push_back(x);
}

Rect clamp_rect(const Model& m, Rect r) {
    r.x1 = std::max(r.x1, 0);
    r.y1 = std::max(r.y1, 0);
    r.x2 = std::min(r.x2, m.W - 1);
    r.y2 = std::min(r.y2, m.H - 1);
    return r;
}

// Brings the model to a state a render can rely on; returns the clamped rectangle.
Rect prepare_render(Model& m, Rect r) {
    if (!m.has_picture()) return Rect{};
    const auto fits = [&](const auto& map) { return map.width() == m.W && map.height() == m.H; };
    if (!fits(m.colour) || !fits(m.map) || !fits(m.frozen) || (m.alpha_mode && !fits(m.alpha)))
        throw vlr::Error("The displacement map does not match the picture.");
    if (!m.alpha_mode && m.display != DisplayMode::RGB) m.display = DisplayMode::RGB;
    if (!fits(m.shown)) m.shown = vlr::RgbMap(m.W, m.H);
    r = clamp_rect(m, r);
    return r.empty() ? Rect{} : r;
}

template <class RowFn>
void for_rows(const Rect& r, bool threads, const RowFn& row) {
    const int rows = r.y2 - r.y1 + 1;
    const auto run = [&](int first, int end) {
        for (int i = first; i < end; ++i) row(r.y1 + i);
    };
    const int64_t area = int64_t(rows) * (r.x2 - r.x1 + 1);
    if (!threads || area < 16384) {
        run(0, rows);
    } else {
        vlr::parallel_rows(rows, run, 4);
    }
}

} // namespace

// ---- picture and map ---------------------------------------------------------------------------

namespace {
// map(x, y) = (x, y), in bands of rows split across the workers, reporting after each band.
PositionMap identity_map(int W, int H, const vlr::ProgressFn& progress) {
    PositionMap map(W, H);
    map.detach();  // written from the workers
    vlr::run_bands(H, vlr::progress_band_rows(H, 16), true, progress, [&](int, int first, int end) {
        for (int y = first; y < end; ++y) {
            SourcePos* row = map.row(y);
            for (int x = 0; x < W; ++x) row[x] = {(long double)x, (long double)y};
        }
    });
    return map;
}
} // namespace

void open_picture(Model& m, vlr::Picture picture, const vlr::ProgressFn& progress) {
    const int W = picture.rgb.width(), H = picture.rgb.height();
    const bool has_alpha = picture.opacity.has_value();
    if (has_alpha && (picture.opacity->width() != W || picture.opacity->height() != H))
        throw vlr::Error("The picture's opacity map does not match its size.");
    // Everything new is built before the model changes, so a cancelled or failed opening keeps the
    // previous picture.
    PositionMap map = identity_map(W, H, progress);
    OpacityMap frozen(W, H, 0);
    m.W = W;
    m.H = H;
    m.alpha_mode = has_alpha;
    m.alpha = has_alpha ? std::move(*picture.opacity) : vlr::OpacityMap();
    m.colour = std::move(picture.rgb);
    m.map = std::move(map);
    m.frozen = std::move(frozen);
    m.shown = m.colour;
    if (!has_alpha) m.display = DisplayMode::RGB;
}

void reset_map(Model& m) { m.map = identity_map(m.W, m.H, {}); }

Rgb sample_colour(const Model& m, SourcePos p) {
    if (!m.has_picture()) return {};
    return reference_sample(Source(m), p, true, false).colour;
}

uint8_t sample_alpha(const Model& m, SourcePos p) {
    if (!m.has_picture() || !m.alpha_mode) return 255;
    return reference_sample(Source(m), p, false, true).alpha;
}

// ---- render routines ---------------------------------------------------------------------------

Rect render_rect_reference(Model& m, Rect r) {
    r = prepare_render(m, r);
    if (r.empty()) return r;
    const Source src(m);
    const Shading sh(m);
    for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x)
            m.shown(x, y) = sh.shade(reference_sample(src, m.map(x, y), sh.wants_colour(), sh.wants_alpha()), m.frozen(x, y));
    return r;
}

Rect render_rect(Model& m, Rect r) { return render_rect(m, r, true); }

Rect render_rect(Model& m, Rect r, bool threads) {
    r = prepare_render(m, r);
    if (r.empty()) return r;
    const Source src(m);
    const Shading sh(m);
    const bool want_colour = sh.wants_colour(), want_alpha = sh.wants_alpha();
    const bool vector = sh.mode == DisplayMode::RGB && vector_path_fits(src);
    // Workers write only the shown picture, which must not share its pixels while they run.
    m.shown.detach();
    const Model& cm = m;
    for_rows(r, threads, [&](int y) {
        const SourcePos* pos = cm.map.row(y);
        const uint8_t* frozen = cm.frozen.row(y);
        Rgb* out = m.shown.row(y);
        if (vector) {
            thread_local std::vector<int> redo;
            redo.clear();
            boundary_colour_avx2(src, pos, out, r.x1, r.x2, redo);
            for (int x = r.x1; x <= r.x2; ++x) {
                uint64_t eight;
                if (x + 8 <= r.x2 + 1 && (std::memcpy(&eight, frozen + x, 8), eight == 0)) {
                    x += 7;
                    continue;
                }
                if (frozen[x]) out[x] = sh.shade(Sample{out[x]}, frozen[x]);
            }
            // pixels the vector path left (and frozen ones among them: shaded again from scratch)
            for (int x : redo) {
                Sample s;
                if (!fast_sample(src, pos[x], true, false, s)) s = reference_sample(src, pos[x], true, false);
                out[x] = sh.shade(s, frozen[x]);
            }
            return;
        }
        for (int x = r.x1; x <= r.x2; ++x) {
            Sample s;
            if (!fast_sample(src, pos[x], want_colour, want_alpha, s))
                s = reference_sample(src, pos[x], want_colour, want_alpha);
            out[x] = sh.shade(s, frozen[x]);
        }
    });
    return r;
}

vlr::Picture output_picture(const Model& m) {
    vlr::Picture pic;
    pic.format = "BMP";
    pic.bit_depth = m.alpha_mode ? 32 : 24;
    if (!m.has_picture()) return pic;
    if (m.map.width() != m.W || m.map.height() != m.H || m.colour.width() != m.W || m.colour.height() != m.H ||
        (m.alpha_mode && (m.alpha.width() != m.W || m.alpha.height() != m.H)))
        throw vlr::Error("The displacement map does not match the picture.");
    const Source src(m);
    pic.rgb = vlr::RgbMap(m.W, m.H);
    if (m.alpha_mode) pic.opacity = vlr::OpacityMap(m.W, m.H);
    for_rows(m.whole(), true, [&](int y) {
        const SourcePos* pos = m.map.row(y);
        Rgb* out = pic.rgb.row(y);
        uint8_t* alpha = m.alpha_mode ? pic.opacity->row(y) : nullptr;
        for (int x = 0; x < m.W; ++x) {
            Sample s;
            if (!fast_sample(src, pos[x], true, m.alpha_mode, s)) s = reference_sample(src, pos[x], true, m.alpha_mode);
            out[x] = s.colour;
            if (alpha) alpha[x] = s.alpha;
        }
    });
    return pic;
}

void save_output_picture(const Model& m, const std::string& path) {
    const vlr::Picture result = output_picture(m);
    vlr::SaveOptions save;
    save.bmp32 = m.alpha_mode;
    vlr::save_picture(path, result.rgb, m.alpha_mode && result.opacity ? &*result.opacity : nullptr, save);
}

} // namespace tidewarp
