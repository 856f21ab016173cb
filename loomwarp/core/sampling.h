#pragma once
// Colour sampling of Loomwarp: the source colour map read at a real source position, bilinearly,
// with the picture continued beyond its edges by an extrapolation form or replaced there by a
// background colour.
#include "imaging/map.h"

#include <cmath>
#include <cstdint>

namespace loomwarp {

// v rounded to the nearest integer, halves to even (the processor's default rounding), for |v| < 2^62,
// as an integer: one x87 store, without the rounding-mode switches of a C++ conversion.
inline int64_t round_even_int(long double v) {
#if defined(__x86_64__) || defined(__i386__)
    long long r;
    asm("fistpll %0" : "=m"(r) : "t"(v) : "st");
    return r;
#else
    return int64_t(std::nearbyint(v));
#endif
}
// floor(v) for |v| < 2^62: adding and taking away 1.5 x 2^63 (the sum lies where 80-bit reals are
// whole numbers) rounds to an integer, then one step down where that went up.
inline long double floor_small(long double v) {
    long double k = (v + 0x1.8p63L) - 0x1.8p63L;
    return k > v ? k - 1 : k;
}

enum class Extrapolation { Boundary, Wrap, Mirror };

struct Sampling {
    bool extrapolate = true;                  // "Extrapolation"
    Extrapolation mode = Extrapolation::Mirror;
    vlr::Rgb background{255, 255, 255};       // "Background color:" (used while extrapolation is off)
};

// Real forms, v a position and m = size - 1 the last index (m > 0).
// Boundary: max(min(v, m), 0).
inline long double lckeep(long double v, long double m) { return std::fmax(std::fmin(v, m), 0.0L); }
// Wrap: v - m floor(v / m); repeats every m pixels, not every m + 1.
inline long double lcwrap(long double v, long double m) { return v - m * std::floor(v / m); }
// Mirror: c = |v / m|, k = floor(c): m frac(c) for even k, m (1 - frac(c)) for odd k, frac = c - trunc(c);
// reflects about the centres of the first and last pixels, period 2m.
inline long double lcmirr(long double v, long double m) {
    const long double c = std::fabs(v / m);
    if (c < 0x1p62L) {
        const long double k = floor_small(c);
        const long double frac = c - k;
        return (round_even_int(k) & 1) == 0 ? m * frac : m * (1 - frac);
    }
    const long double frac = c - std::trunc(c);
    return std::fmod(std::floor(c), 2.0L) == 0 ? m * frac : m * (1 - frac);
}

// Integer forms, a >= 1 (they only receive ix + 1) and b = size - 1 > 0.
inline int lckeepi(int a, int b) { return a < 0 ? 0 : (a > b ? b : a); }
inline int lcwrapi(int a, int b) { return a % (b + 1); }
inline int lcmirri(int a, int b) {
    const int q = a / b, r = a % b;
    return (q & 1) ? b - r : r;
}

inline long double extrapolate_real(Extrapolation mode, long double v, long double m) {
    switch (mode) {
    case Extrapolation::Boundary: return lckeep(v, m);
    case Extrapolation::Wrap: return lcwrap(v, m);
    case Extrapolation::Mirror: break;
    }
    return lcmirr(v, m);
}
inline int extrapolate_int(Extrapolation mode, int a, int b) {
    switch (mode) {
    case Extrapolation::Boundary: return lckeepi(a, b);
    case Extrapolation::Wrap: return lcwrapi(a, b);
    case Extrapolation::Mirror: break;
    }
    return lcmirri(a, b);
}

// The colour at source position (px, py) of `map` (its real size; at least 2 x 2 while extrapolating,
// at least 1 x 1 otherwise). Each channel is
//   g (h P[ix1][iy1] + (1 - h) P[ix1][iy]) + (1 - g) ((1 - h) P[ix][iy] + h P[ix][iy1]),
// rounded half to even. Extrapolating, (ix, g) come from the real form of px (its whole part and
// fraction) and ix1 from the integer form of ix + 1; otherwise ix = floor(px), ix1 = ix + 1 and every
// neighbour outside the map reads the background. Positions are range-checked before they become
// integers, so any finite position is safe.
inline vlr::Rgb sample(const vlr::RgbMap& map, const Sampling& s, long double px, long double py) {
    const int ws = map.width(), hs = map.height();
    int ix, iy, ix1, iy1;
    long double g, h;
    if (s.extrapolate) {
        const int m = ws - 1, n = hs - 1;
        // the real forms lose precision far out: keep the result inside 0..m (and NaN at 0)
        long double qx = extrapolate_real(s.mode, px, m), qy = extrapolate_real(s.mode, py, n);
        qx = qx >= 0 ? (qx <= m ? qx : m) : 0;
        qy = qy >= 0 ? (qy <= n ? qy : n) : 0;
        const long double fx = floor_small(qx), fy = floor_small(qy);  // 0 <= q <= m: the whole parts
        ix = int(round_even_int(fx));
        iy = int(round_even_int(fy));
        g = qx - fx;
        h = qy - fy;
        ix1 = extrapolate_int(s.mode, ix + 1, m);
        iy1 = extrapolate_int(s.mode, iy + 1, n);
    } else {
        if (!(px >= -1 && px < ws && py >= -1 && py < hs)) return s.background;
        const long double fx = floor_small(px), fy = floor_small(py);  // -1 <= p < size
        ix = int(round_even_int(fx));
        iy = int(round_even_int(fy));
        g = px - fx;
        h = py - fy;
        ix1 = ix + 1;
        iy1 = iy + 1;
    }
    auto at = [&](int x, int y) -> const vlr::Rgb& {
        return (x >= 0 && x < ws && y >= 0 && y < hs) ? map(x, y) : s.background;
    };
    const vlr::Rgb& p00 = at(ix, iy);
    const vlr::Rgb& p01 = at(ix, iy1);
    const vlr::Rgb& p10 = at(ix1, iy);
    const vlr::Rgb& p11 = at(ix1, iy1);
    const long double g1 = 1 - g, h1 = 1 - h;
    auto mix = [&](uint8_t a00, uint8_t a01, uint8_t a10, uint8_t a11) {
        const long double v = g * (h * a11 + h1 * a10) + g1 * (h1 * a00 + h * a01);
        return uint8_t(round_even_int(v));  // v lies in 0..255
    };
    return {mix(p00.r, p01.r, p10.r, p11.r), mix(p00.g, p01.g, p10.g, p11.g), mix(p00.b, p01.b, p10.b, p11.b)};
}

} // namespace loomwarp
