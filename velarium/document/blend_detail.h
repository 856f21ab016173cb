#pragma once
// Shared between the blending functions and their span kernels: the per-channel blend values F(d, s)
// of the modes whose F depends only on the channel's own bytes, and the per-pixel reference.
#include "velarium/document/blend.h"

#include <cmath>
#include <cstring>

namespace vlr::blend_detail {

// blend_round for the hot loops: v + 1.5 x 2^63 has a unit last place, so for |v| < 2^62 its 64-bit
// significand is 1.5 x 2^63 + Round(v) (half to even); larger values and NaN take blend_round.
inline uint8_t round_byte(long double v) {
    if (std::fabs(v) < 0x1p62L) {
        const long double t = v + 0x1.8p63L;
        uint64_t significand;
        std::memcpy(&significand, &t, sizeof significand);
        return static_cast<uint8_t>(significand);
    }
    return blend_round(v);
}

// F(d, s) of a mode whose blend value depends only on the channel's bytes; nullptr for other modes.
using channel_value = long double (*)(int d, int s);
channel_value channel_value_of(int mode);

// a^b for a >= 0 as exp(b ln a), with a^0 = 1 and 0^b = 0 for b > 0.
long double power(long double a, long double b);

// Screen, multiply, natural screen and natural multiply values.
long double scr(int d, int s);
long double mul(int d, int s);
long double nscr(int d, int s);
long double nmul(int d, int s);

// The mode's function for one pixel with the weights of opacity byte a; "Dissolve" takes u as its
// draw instead of drawing from the generator.
Rgb reference_pixel(int mode, const LayerWeights& weights, Rgb d, Rgb s, uint8_t a, double u);

// Whether the span kernels may use the AVX2 bodies (on by default where the processor has AVX2 and
// FMA); off leaves the portable bodies, which tests compare with the functions as well.
void set_vector_kernels(bool on);

} // namespace vlr::blend_detail
