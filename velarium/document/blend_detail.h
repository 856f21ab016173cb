#pragma once
// Shared between the blending functions, their table and their span kernels.
#include "expr/field_error.h"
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

// a^b for a >= 0 as exp(b ln a), with a^0 = 1 and 0^b = 0 for b > 0.
long double power(long double a, long double b);

// Screen, multiply, natural screen and natural multiply values.
long double scr(int d, int s);
long double mul(int d, int s);
long double nscr(int d, int s);
long double nmul(int d, int s);

// "User-Defined" for one pixel with u as its draw (blend_user_defined draws u, then calls this).
Rgb user_defined_pixel(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                       const BlendContext& ctx, long double u);

// ---- the span kernels the table names (blend_span.cpp) ----
void span_keep(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*, const uint8_t*, int,
               const double*, int*);
void span_copy(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*, const uint8_t*, int,
               const double*, int*);
void span_dissolve(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*, const uint8_t*,
                   int, const double*, int*);
void span_equations(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*, const uint8_t*,
                    int, const double*, int*);
void span_normal(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*, const uint8_t*,
                 int, const double*, int*);
void span_multiply(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*, const uint8_t*,
                   int, const double*, int*);
void span_screen(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*, const uint8_t*,
                 int, const double*, int*);
void span_difference(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*,
                     const uint8_t*, int, const double*, int*);
// F from a table of the mode's channel value.
void span_channel(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*, const uint8_t*,
                  int, const double*, int*);
// F from the mode's grey rule.
void span_grey(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*, const uint8_t*, int,
               const double*, int*);
void span_hue(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*, const uint8_t*, int,
              const double*, int*);
void span_saturation(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*,
                     const uint8_t*, int, const double*, int*);
void span_color(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*, const uint8_t*,
                int, const double*, int*);
void span_luminance(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*,
                    const uint8_t*, int, const double*, int*);
void span_geometric_mean(const BlendModeInfo&, const BlendContext&, const LayerWeights&, Rgb*, const Rgb*,
                         const uint8_t*, int, const double*, int*);

// ---- the grey rules' blocks (blend_span.cpp): F of m pixels as float ----
void darken_block(const Rgb* d, const Rgb* s, int m, float* F);
void lighten_block(const Rgb* d, const Rgb* s, int m, float* F);
void vivid_light_block(const Rgb* d, const Rgb* s, int m, float* F);
void pin_light_block(const Rgb* d, const Rgb* s, int m, float* F);
void hard_light_block(const Rgb* d, const Rgb* s, int m, float* F);
void soft_light_block(const Rgb* d, const Rgb* s, int m, float* F);
void overlay_block(const Rgb* d, const Rgb* s, int m, float* F);
void overlay_natural_block(const Rgb* d, const Rgb* s, int m, float* F);
void hard_light_natural_grey_block(const Rgb* d, const Rgb* s, int m, float* F);

// Whether the span kernels may use the AVX2 bodies (on by default where the processor has AVX2 and
// FMA); off leaves the portable bodies, which tests compare with the functions as well.
void set_vector_kernels(bool on);

} // namespace vlr::blend_detail
