// The blending functions, written straight from their rules in 80-bit extended arithmetic, and the
// table of the modes' facts. The span kernels (blend_span.cpp) are tested against the functions.
#include "velarium/document/blend.h"

#include "base/random.h"
#include "imaging/colour_models.h"
#include "velarium/document/blend_detail.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vlr {

using LD = long double;

// A pixel's grey here is its largest channel; e.g. (10, 200, 30) gives 200.
int gray_max(int r, int g, int b) { return std::max(r, std::max(g, b)); }

uint8_t blend_round(long double v) {
    // Round half to even (the default rounding mode); the byte is the low 8 bits of the integer.
    if (std::fabs(v) < 0x1p62L) return blend_detail::round_byte(v);
    // Past 2^62 the value is rounded here and narrowed through int64_t, whose low byte is kept;
    // e.g. 2^62 + 300 gives 44.
    const LD r = std::nearbyint(v);
    // A magnitude beyond the int64_t range, an infinity or NaN (whose comparison is false) yields
    // 0 instead of a conversion out of range.
    if (!(std::fabs(r) < 9.2e18L)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(r));
}

// sw(x) = min(1, max(0, 5x + 0.5))
long double blend_sw(long double x) { return std::min(LD(1), std::max(LD(0), 5 * x + 0.5L)); }
// lv(x) = sw(x - 0.5) = min(1, max(0, 5x - 2))
long double blend_lv(long double x) { return std::min(LD(1), std::max(LD(0), 5 * x - 2)); }

// Hue comes out in degrees in [0, 360), saturation as a fraction of the maximum and value on the
// inputs' own scale; black or any grey (max = min) gives s = 0 and h = 0. E.g. (0, 0, 255): delta
// 255, rc = gc = 1, bc = 0, blue is the maximum, so H = 4 + 1 - 1 = 4 and h = 240.
void blend_rgb_to_hsv(long double r, long double g, long double b, long double& h, long double& s, long double& v) {
    const double V = std::max(r, std::max(g, b));
    const LD m = std::min(r, std::min(g, b));
    const double delta = V - m;
    s = V != 0 ? delta / LD(V) : 0;
    v = V;
    if (s == 0) {
        h = 0;
        return;
    }
    // rc, gc, bc give each channel's distance below the maximum in units of delta; the branch is
    // chosen by which channel equals the maximum, red first on ties.
    const double rc = (V - r) / delta, gc = (V - g) / delta, bc = (V - b) / delta;
    LD H;
    if (r == V)
        H = LD(bc) - gc;
    else if (g == V)
        H = 2 + LD(rc) - bc;
    else
        H = 4 + LD(gc) - rc;
    H = 60 * H;
    // A red leaning to blue gives a negative H; e.g. (255, 0, 10): H = 60 (245/255 - 1) ≈ -2.35,
    // stored as ≈ 357.65.
    if (H < 0) H += 360;
    h = H;
}

// Turns h in degrees, s and v back into channels: s = 0 gives the grey v, and h = 360 counts as 0.
// The sector i picks which of v, p, q, t feed r, g, b. E.g. h = 240, s = 1, v = 255: i = 4, f = 0,
// p = t = 0, so (0, 0, 255).
void blend_hsv_to_rgb(long double h, long double s, long double v, long double& r, long double& g, long double& b) {
    if (s == 0) {
        r = g = b = v;
        return;
    }
    const LD hh = (h == 360 ? LD(0) : h) / 60;
    // A hue beyond about ±6e10 degrees, or NaN, returns before any output is written.
    if (!(hh > -1e9L && hh < 1e9L)) return;
    // The cast truncates toward zero, so a hue between -60 and 0 still lands in sector 0, with a
    // negative f.
    const long long i = static_cast<long long>(hh);  // integer part
    const double f = hh - i;
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - LD(f)));
    switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    case 5: r = v, g = p, b = q; break;
    // A sector outside 0..5 (h of -60 or below, or above 360) writes nothing, and the outputs keep
    // what the caller put there.
    default: break;
    }
}

namespace blend_detail {

// Exponent 0 gives 1 even for a base of 0, and 0 to a positive power gives 0, so log(0) is never
// taken on those paths; otherwise a^b = exp(b ln a), e.g. power(0.25, 0.5) = 0.5.
long double power(long double a, long double b) {
    if (b == 0) return 1;
    if (a == 0 && b > 0) return 0;
    return std::exp(b * std::log(a));
}

// scr(d, s) = 255 - (1 - d/255)(255 - s); mul(d, s) = s d / 255
long double scr(int d, int s) { return 255 - (1 - d / LD(255)) * (255 - s); }
long double mul(int d, int s) { return LD(s * d) / 255; }
// nscr = max(255 - (1 - d/255) 2 (255 - s), 0); nmul = min(255, 2 s d / 255)
long double nscr(int d, int s) { return std::max(255 - (1 - d / LD(255)) * 2 * (255 - s), LD(0)); }
// nscr and nmul are screen and multiply with the layer's distance doubled and clamped to 0 and
// 255; e.g. nmul(200, 200) = min(255, 313.7) = 255.
long double nmul(int d, int s) { return std::min(LD(255), LD(2 * s * d) / 255); }

} // namespace blend_detail

namespace {

using blend_detail::mul;
using blend_detail::nmul;
using blend_detail::nscr;
using blend_detail::power;
using blend_detail::scr;

// A random real in [0, 1) from the context's generator state, or from the process generator.
inline double draw(const BlendContext& ctx) {
    // Without a context state the process generator serves. With one, the state advances by a
    // multiply-and-add-1 step in unsigned arithmetic, and the new state over 2^32 is returned, so
    // the same starting state repeats the same sequence.
    if (!ctx.random_state) return random::next_real();
    *ctx.random_state = *ctx.random_state * 134775813u + 1u;
    return double(*ctx.random_state) / 4294967296.0;
}

// out = Round(w F + (1 - w) d)
inline uint8_t mix(LD w, LD F, int d) { return blend_detail::round_byte(w * F + (1 - w) * d); }

// Each channel's value F is mixed with that channel's surface byte by its own weight; e.g. w =
// 0.5, F = 200, d = 100 gives 150.
template <class Value>
inline Rgb per_channel(Rgb d, Rgb s, LD wr, LD wg, LD wb, Value value) {
    return {mix(wr, value(d.r, s.r), d.r), mix(wg, value(d.g, s.g), d.g), mix(wb, value(d.b, s.b), d.b)};
}

// ---- blend values that depend only on the channel's own bytes ----
LD f_normal(int, int s) { return s; }
LD f_multiply(int d, int s) { return mul(d, s); }
LD f_screen(int d, int s) { return scr(d, s); }
// Square root of the product; e.g. d = 64, s = 144 gives 96.
LD f_multiply_a(int d, int s) { return std::sqrt(LD(d * s)); }
LD f_screen_a(int d, int s) {
    // k = 1 - (1 - d/255)(1 - s/255); F = 255 k^2
    const LD k = 1 - (1 - d / LD(255)) * (1 - s / LD(255));
    return 255 * (k * k);
}
// s = 0 makes the exponent 1, leaving d as it is; s = 255 makes it 1/2 for dodge and 2 for burn.
// E.g. d = 64, s = 255: dodge ≈ 127.7, burn ≈ 16.1.
LD f_dodge_nl(int d, int s) { return 255 * power(d / LD(255), 1 / (1 + s / LD(255))); }
LD f_burn_nl(int d, int s) { return 255 * power(d / LD(255), 1 + s / LD(255)); }
// The linear forms scale d up by at most 2 and cap it at 255, or divide it by at most 2; e.g. d =
// 200, s = 255: dodge 255, burn 100.
LD f_dodge_l(int d, int s) { return std::min(d * (1 + s / LD(255)), LD(255)); }
LD f_burn_l(int d, int s) { return d / (1 + s / LD(255)); }
LD f_contrast(int d, int s) {
    // k = s/51 + 0.0000001; F = 255 x 0.5 (1 + tanh(k (2d/255 - 1)) / tanh(k))
    const LD k = s / LD(51) + 0.0000001L;
    // The offset keeps tanh(k) from being 0 at s = 0, where F is then within rounding of d. A
    // larger s steepens the curve about mid-grey, while d = 0 and d = 255 stay at 0 and 255.
    return 255 * 0.5L * (1 + std::tanh(k * (2 * d / LD(255) - 1)) / std::tanh(k));
}
// Bitwise operations on bytes keep the result within 0..255.
LD f_xor(int d, int s) { return d ^ s; }
LD f_or(int d, int s) { return d | s; }
LD f_and(int d, int s) { return d & s; }
// The sum is capped at 255. Difference and complementary are absolute gaps; e.g. d = 200, s = 100:
// difference 100, complementary |200 - 155| = 45.
LD f_aditiv(int d, int s) { return std::min(d + s, 255); }
LD f_difference(int d, int s) { return std::abs(d - s); }
LD f_complementary(int d, int s) { return std::abs(d - (255 - s)); }
// E.g. d = 200, s = 100: 255 - |255 - 100 - 200| = 210.
LD f_negation(int d, int s) { return 255 - std::abs(255 - s - d); }
// The product term uses integer division; e.g. d = s = 255 gives 510 - 508 = 2.
LD f_exclusion(int d, int s) { return d + s - (d * s) / 128; }
// Each quotient form returns its limit where its divisor would be zero, and truncates by integer
// division before the clamp; e.g. reflect with d = 128, s = 127 gives 16384 / 128 = 128.
LD f_reflect(int d, int s) { return s == 255 ? 255 : std::min(255, (d * d) / (255 - s)); }
LD f_glow(int d, int s) { return d == 255 ? 255 : std::min(255, (s * s) / (255 - d)); }
// E.g. heat with d = 128, s = 200: 255 - 3025 / 128 = 255 - 23 = 232.
LD f_heat(int d, int s) { return d == 0 ? 0 : std::max(0, 255 - ((255 - s) * (255 - s)) / d); }
LD f_freeze(int d, int s) { return s == 0 ? 0 : std::max(0, 255 - ((255 - d) * (255 - d)) / s); }
LD f_burn_natural(int d, int s) { return s == 0 ? 0 : std::max(0, 255 - ((255 - d) * 256) / s); }
LD f_dodge_natural(int d, int s) { return s == 255 ? 255 : std::min(255, (d * 256) / (255 - s)); }
LD f_burn_inverted(int d, int s) { return d == 0 ? 0 : std::max(0, 255 - ((255 - s) * 256) / d); }
LD f_dodge_inverted(int d, int s) { return d == 255 ? 255 : std::min(255, (s * 256) / (255 - d)); }
LD f_burn_soft(int d, int s) {
    // When d + s ≥ 256 and d ≤ 255, s is at least 1, so this division never meets zero; e.g. d =
    // 200, s = 100: 255 - 7040 / 100 = 185.
    if (d + s >= 256) return std::max(0, 255 - ((255 - d) * 128) / s);
    if (d == 255) return 255;
    // Below that sum the dodge side applies; e.g. d = 100, s = 50: 6400 / 155 = 41.
    return std::min(255, (s * 128) / (255 - d));
}
LD f_dodge_soft(int d, int s) {
    // This mirrors burn soft with d and s swapped; the first branch implies d ≥ 1.
    if (d + s >= 256) return std::max(0, 255 - ((255 - s) * 128) / d);
    if (s == 255) return 255;
    return std::min(255, (d * 128) / (255 - s));
}
LD f_hard_light_natural(int d, int s) {
    // g moves from the doubled multiply to the doubled screen as the layer channel rises through
    // 0.4 to 0.6 of full scale; e.g. s = 255 gives g = 1 and F = nscr(d, 255) = 255.
    const LD g = blend_lv(s / LD(255));
    return g * nscr(d, s) + (1 - g) * nmul(d, s);
}
LD f_soft_light_ps(int d, int s) {
    // Both inputs are rounded to float before the formula; e.g. d = 128, s = 255: b = 1, so F =
    // 255 sqrt(0.502) ≈ 180.7.
    const LD a = float(d / LD(255)), b = float(s / LD(255));
    if (b < 0.5L) return 255 * (a * a * (1 - 2 * b) + 2 * a * b);
    return 255 * (std::sqrt(a) * (2 * b - 1) + 2 * a * (1 - b));
}
LD f_soft_light_xf(int d, int s) {
    // The square is rounded to float as well; s = 0 gives F = 255 a² and s = 255 gives 255 (2a -
    // a²).
    const LD a = float(d / LD(255)), b = float(s / LD(255)), a2 = float(a * a);
    return 255 * (2 * a * b + a2 - 2 * b * a2);
}
LD f_darken_channeled(int d, int s) {
    // t runs from 0 to 1 as s - d goes from -0.1 to +0.1 of full scale, so darken takes the lower
    // byte outside that band and blends inside it. E.g. d = 100, s = 110: t ≈ 0.696, F ≈ 103.0.
    const LD t = blend_sw((s - d) / LD(255));
    return t * d + (1 - t) * s;
}
LD f_lighten_channeled(int d, int s) {
    // Lighten uses the same t with the weights swapped, taking the higher byte outside the band.
    const LD t = blend_sw((s - d) / LD(255));
    return (1 - t) * d + t * s;
}
LD f_hard_light_channeled(int d, int s) {
    const LD g = blend_lv(s / LD(255));
    return g * scr(d, s) + (1 - g) * mul(d, s);
}
LD f_overlay_channeled(int d, int s) {
    // Overlay takes g from the surface channel, while hard light and soft light take it from the
    // layer channel.
    const LD g = blend_lv(d / LD(255));
    return (1 - g) * scr(d, s) + g * mul(d, s);
}
// F = (1 - g)((1 - t) d + t s) + g (t d + (1 - t) s)
LD pin_light(LD g, LD t, int d, int s) { return (1 - g) * ((1 - t) * d + t * s) + g * (t * d + (1 - t) * s); }
LD f_pin_light_channeled(int d, int s) { return pin_light(blend_lv(s / LD(255)), blend_sw((s - d) / LD(255)), d, s); }
LD f_soft_light_channeled(int d, int s) {
    const LD g = blend_lv(s / LD(255));
    return (1 - g) * scr(d, s) + g * mul(d, s);
}
// F = (1 - g) 255 (d/255)^(1/(1+s/255)) + g 255 (d/255)^(1+s/255)
LD vivid_light(LD g, int d, int s) { return (1 - g) * f_dodge_nl(d, s) + g * f_burn_nl(d, s); }
LD f_vivid_light_channeled(int d, int s) { return vivid_light(blend_lv(s / LD(255)), d, s); }

// ---- the modes ----
#define VLR_BLEND_ARGS                                                                                             \
    Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx
// d is the surface pixel and s the layer pixel (as the equation variables below show); op is the
// layer's overall opacity, and opR, opG, opB are the per-channel weights the channel modes mix by.
#define VLR_UNUSED_ARGS (void)op, (void)ctx

// ---- the grey rules: one g and one t per pixel, shared by the three channels ----
LD darken_value(LD, LD t, int d, int s) { return t * d + (1 - t) * s; }     // F = t d + (1 - t) s
LD lighten_value(LD, LD t, int d, int s) { return (1 - t) * d + t * s; }    // F = (1 - t) d + t s
LD vivid_light_value(LD g, LD, int d, int s) { return vivid_light(g, d, s); }
LD pin_light_value(LD g, LD t, int d, int s) { return pin_light(g, t, d, s); }
LD hard_light_value(LD g, LD, int d, int s) { return g * scr(d, s) + (1 - g) * mul(d, s); }
LD soft_light_value(LD g, LD, int d, int s) { return (1 - g) * scr(d, s) + g * mul(d, s); }
LD natural_overlay_value(LD g, LD, int d, int s) { return (1 - g) * nscr(d, s) + g * nmul(d, s); }
LD natural_hard_light_value(LD g, LD, int d, int s) { return g * nscr(d, s) + (1 - g) * nmul(d, s); }

using namespace blend_detail;
// level says where g comes from: None leaves g at 0, Layer uses the layer pixel's grey, Surface
// uses the surface pixel's grey. The third member is the rule's block function from blend_detail.
constexpr GreyRule kDarken{GreyLevel::None, darken_value, darken_block};
constexpr GreyRule kLighten{GreyLevel::None, lighten_value, lighten_block};
constexpr GreyRule kVividLight{GreyLevel::Layer, vivid_light_value, vivid_light_block};
constexpr GreyRule kPinLight{GreyLevel::Layer, pin_light_value, pin_light_block};
constexpr GreyRule kHardLight{GreyLevel::Layer, hard_light_value, hard_light_block};
constexpr GreyRule kSoftLight{GreyLevel::Layer, soft_light_value, soft_light_block};
// Overlay reuses the soft light value, with g from the surface grey instead of the layer grey.
constexpr GreyRule kOverlay{GreyLevel::Surface, soft_light_value, overlay_block};
constexpr GreyRule kOverlayNatural{GreyLevel::Surface, natural_overlay_value, overlay_natural_block};
constexpr GreyRule kHardLightNaturalGrey{GreyLevel::Layer, natural_hard_light_value, hard_light_natural_grey_block};

// g = lv(gray(layer) / 255) or lv(gray(surface) / 255); t = sw((gray(layer) - gray(surface)) / 255);
// F = value(g, t, d, s) per channel.
Rgb grey_blend(const GreyRule& rule, Rgb d, Rgb s, LD wr, LD wg, LD wb, const BlendContext& ctx) {
    // Grey comes from the context's function once per pixel, so all three channels share g and t.
    // E.g. with the maximum as grey, d = (100, 50, 0), s = (120, 0, 0): gd = 100, gs = 120, t =
    // sw(0.078) ≈ 0.89.
    const int gd = ctx.gray(d.r, d.g, d.b), gs = ctx.gray(s.r, s.g, s.b);
    const LD g = rule.level == GreyLevel::None ? LD(0) : blend_lv((rule.level == GreyLevel::Layer ? gs : gd) / LD(255));
    const LD t = blend_sw((gs - gd) / LD(255));
    return per_channel(d, s, wr, wg, wb, [&rule, g, t](int dc, int sc) { return rule.value(g, t, dc, sc); });
}

} // namespace

// Defines a mode that applies value per channel with the per-channel weights, leaving op and ctx
// unused.
#define VLR_DEFINE_CHANNEL_MODE(fn, value)                                                                         \
    Rgb fn(VLR_BLEND_ARGS) {                                                                                       \
        VLR_UNUSED_ARGS;                                                                                           \
        return per_channel(d, s, opR, opG, opB, value);                                                            \
    }

VLR_DEFINE_CHANNEL_MODE(blend_normal, f_normal)

Rgb blend_invizibil(VLR_BLEND_ARGS) {
    (void)s, (void)op, (void)opR, (void)opG, (void)opB, (void)ctx;
    // The layer contributes nothing, whatever the opacities.
    return d;
}

Rgb blend_vizibil_0op(VLR_BLEND_ARGS) {
    (void)d, (void)op, (void)opR, (void)opG, (void)opB, (void)ctx;
    // The layer pixel replaces the surface regardless of any opacity.
    return s;
}

Rgb blend_dissolve(VLR_BLEND_ARGS) {
    (void)opR, (void)opG, (void)opB;
    const double u = draw(ctx);
    // One draw per pixel, and the layer pixel wins with probability op: op = 0 never takes it (u ≥
    // 0), op = 1 always does (u < 1). The per-channel weights play no part.
    return op > u ? s : d;
}

Rgb blend_darken(VLR_BLEND_ARGS) {
    (void)op;
    return grey_blend(kDarken, d, s, opR, opG, opB, ctx);
}

Rgb blend_lighten(VLR_BLEND_ARGS) {
    (void)op;
    return grey_blend(kLighten, d, s, opR, opG, opB, ctx);
}

namespace {
// The colour (h, sat, val) back in RGB, weighted per channel.
Rgb hsv_mix(Rgb d, LD h, LD sat, LD val, LD wr, LD wg, LD wb) {
    LD r = 0, g = 0, b = 0;
    // r, g, b start at 0, so a hue that the conversion leaves unwritten mixes black.
    blend_hsv_to_rgb(h, sat, val, r, g, b);
    return {mix(wr, r, d.r), mix(wg, g, d.g), mix(wb, b, d.b)};
}
struct HsvPair {
    LD hd, sd, vd, hs, ss, vs;
    // Both pixels are converted once; each HSV mode takes one or two components from the layer and
    // the rest from the surface.
    HsvPair(Rgb d, Rgb s) {
        blend_rgb_to_hsv(d.r, d.g, d.b, hd, sd, vd);
        blend_rgb_to_hsv(s.r, s.g, s.b, hs, ss, vs);
    }
};
} // namespace

Rgb blend_hue(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    const HsvPair p(d, s);
    // Layer hue on surface saturation and value; a grey layer has hue 0 and so turns the surface
    // toward red.
    return hsv_mix(d, p.hs, p.sd, p.vd, opR, opG, opB);
}

Rgb blend_saturation(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    const HsvPair p(d, s);
    // Layer saturation on surface hue and value; a grey layer (saturation 0) turns the surface
    // into a grey of its own value.
    return hsv_mix(d, p.hd, p.ss, p.vd, opR, opG, opB);
}

Rgb blend_color(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    const HsvPair p(d, s);
    // Hue and saturation from the layer, value from the surface.
    return hsv_mix(d, p.hs, p.ss, p.vd, opR, opG, opB);
}

Rgb blend_luminance(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    const HsvPair p(d, s);
    // Only the value comes from the layer.
    return hsv_mix(d, p.hd, p.sd, p.vs, opR, opG, opB);
}

Rgb blend_multiply(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    // out = Round((w s/255 + (1 - w)) d)
    const auto m = [](LD w, int dc, int sc) { return blend_round((w * sc / 255 + (1 - w)) * dc); };
    // Factored form of w s d / 255 + (1 - w) d, rounded by blend_round; w = 0 returns d, and w = 1
    // with d = s = 255 gives 255.
    return {m(opR, d.r, s.r), m(opG, d.g, s.g), m(opB, d.b, s.b)};
}

VLR_DEFINE_CHANNEL_MODE(blend_screen, f_screen)
VLR_DEFINE_CHANNEL_MODE(blend_multiply_a, f_multiply_a)
VLR_DEFINE_CHANNEL_MODE(blend_screen_a, f_screen_a)
VLR_DEFINE_CHANNEL_MODE(blend_dodge_nl, f_dodge_nl)
VLR_DEFINE_CHANNEL_MODE(blend_burn_nl, f_burn_nl)
VLR_DEFINE_CHANNEL_MODE(blend_dodge_l, f_dodge_l)
VLR_DEFINE_CHANNEL_MODE(blend_burn_l, f_burn_l)

Rgb blend_vivid_light(VLR_BLEND_ARGS) {
    (void)op;
    return grey_blend(kVividLight, d, s, opR, opG, opB, ctx);
}

Rgb blend_pin_light(VLR_BLEND_ARGS) {
    (void)op;
    return grey_blend(kPinLight, d, s, opR, opG, opB, ctx);
}

Rgb blend_hard_light(VLR_BLEND_ARGS) {
    (void)op;
    return grey_blend(kHardLight, d, s, opR, opG, opB, ctx);
}

Rgb blend_soft_light(VLR_BLEND_ARGS) {
    (void)op;
    return grey_blend(kSoftLight, d, s, opR, opG, opB, ctx);
}

Rgb blend_overlay(VLR_BLEND_ARGS) {
    (void)op;
    return grey_blend(kOverlay, d, s, opR, opG, opB, ctx);
}

VLR_DEFINE_CHANNEL_MODE(blend_contrast, f_contrast)
VLR_DEFINE_CHANNEL_MODE(blend_xor, f_xor)
VLR_DEFINE_CHANNEL_MODE(blend_or, f_or)
VLR_DEFINE_CHANNEL_MODE(blend_and, f_and)
VLR_DEFINE_CHANNEL_MODE(blend_aditiv, f_aditiv)
VLR_DEFINE_CHANNEL_MODE(blend_difference, f_difference)
VLR_DEFINE_CHANNEL_MODE(blend_diferenta_complementara, f_complementary)

Rgb blend_user_defined(VLR_BLEND_ARGS) {
    // The draw comes first, whatever the formulas contain.
    const double u = draw(ctx);
    return user_defined_pixel(d, s, op, opR, opG, opB, ctx, u);
}

Rgb blend_detail::user_defined_pixel(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                                     const BlendContext& ctx, long double u) {
    TParser* const* eq = ctx.equations;
    // If any of the three parsers is missing, the surface pixel is kept.
    if (!eq[0] || !eq[1] || !eq[2]) return d;
    // a, b, c: the layer colour; x, y, t: the surface colour; d = op; e = u
    LD a = 0, b = 0, c = 0, x = 0, y = 0, t = 0;
    // Unit scales both pixels to 0..1, while Rgb and Hsv go through the colour model functions;
    // the layer fills a, b, c and the surface fills x, y, t.
    switch (ctx.model) {
    case EquationModel::Unit:
        a = s.r / LD(255), b = s.g / LD(255), c = s.b / LD(255);
        x = d.r / LD(255), y = d.g / LD(255), t = d.b / LD(255);
        break;
    case EquationModel::Rgb:
        RGB_to_RGB1(s.r, s.g, s.b, a, b, c);
        RGB_to_RGB1(d.r, d.g, d.b, x, y, t);
        break;
    case EquationModel::Hsv:
        RGB_to_HSV(s.r, s.g, s.b, a, b, c);
        RGB_to_HSV(d.r, d.g, d.b, x, y, t);
        break;
    }
    // Every parser receives all eight variables before any is evaluated, so each channel's formula
    // may read any of them.
    for (int k = 0; k < 3; ++k) {
        TParser& e = *eq[k];
        e.A = a, e.B = b, e.C = c, e.X = x, e.Y = y, e.T = t, e.D = op, e.E = u;
    }
    LD v[3];
    for (int k = 0; k < 3; ++k) {
        try {
            v[k] = eq[k]->value();
        } catch (...) {
            rethrow_for_field(kEquationLabels[k]);  // named by its field: "G: Floating point overflow"
        }
    }
    const LD vr = v[0], vg = v[1], vb = v[2];
    LD F[3];
    if (ctx.model == EquationModel::Hsv) {
        // HSV_to_RGB writes nothing for a hue outside its range: the channel then keeps the surface.
        F[0] = d.r, F[1] = d.g, F[2] = d.b;
        HSV_to_RGB(vr, vg, vb, F[0], F[1], F[2]);
        // NaN passes on to the mix unchanged; other values are clamped to 0..255.
        for (LD& v : F) v = std::isnan(v) ? v : std::clamp(v, LD(0), LD(255));
    } else {
        // F = min(|v x 255|, 255)
        const LD v[3] = {vr, vg, vb};
        // E.g. v = -0.5 gives 127.5 and v = 1.2 gives 255; a NaN fails f < 255 and also becomes
        // 255.
        for (int k = 0; k < 3; ++k) {
            const LD f = std::fabs(v[k] * 255);
            F[k] = f < 255 ? f : LD(255);
        }
    }
    // out_c = Round(op_c F + (1 - op_c) d_c)
    return {mix(opR, F[0], d.r), mix(opG, F[1], d.g), mix(opB, F[2], d.b)};
}

VLR_DEFINE_CHANNEL_MODE(blend_negation, f_negation)
VLR_DEFINE_CHANNEL_MODE(blend_exclusion, f_exclusion)
VLR_DEFINE_CHANNEL_MODE(blend_reflect, f_reflect)
VLR_DEFINE_CHANNEL_MODE(blend_glow, f_glow)
VLR_DEFINE_CHANNEL_MODE(blend_heat, f_heat)
VLR_DEFINE_CHANNEL_MODE(blend_freeze, f_freeze)
VLR_DEFINE_CHANNEL_MODE(blend_burn_natural, f_burn_natural)
VLR_DEFINE_CHANNEL_MODE(blend_dodge_natural, f_dodge_natural)
VLR_DEFINE_CHANNEL_MODE(blend_burn_inverted, f_burn_inverted)
VLR_DEFINE_CHANNEL_MODE(blend_dodge_inverted, f_dodge_inverted)
VLR_DEFINE_CHANNEL_MODE(blend_burn_soft, f_burn_soft)
VLR_DEFINE_CHANNEL_MODE(blend_dodge_soft, f_dodge_soft)
VLR_DEFINE_CHANNEL_MODE(blend_hard_light_natural, f_hard_light_natural)
VLR_DEFINE_CHANNEL_MODE(blend_soft_light_ps, f_soft_light_ps)
VLR_DEFINE_CHANNEL_MODE(blend_soft_light_xf, f_soft_light_xf)

Rgb blend_overlay_natural(VLR_BLEND_ARGS) {
    (void)op;
    return grey_blend(kOverlayNatural, d, s, opR, opG, opB, ctx);
}

VLR_DEFINE_CHANNEL_MODE(blend_darken_channeled, f_darken_channeled)
VLR_DEFINE_CHANNEL_MODE(blend_lighten_channeled, f_lighten_channeled)
VLR_DEFINE_CHANNEL_MODE(blend_hard_light_channeled, f_hard_light_channeled)

Rgb blend_hard_light_natural_gray(VLR_BLEND_ARGS) {
    (void)op;
    return grey_blend(kHardLightNaturalGrey, d, s, opR, opG, opB, ctx);
}

VLR_DEFINE_CHANNEL_MODE(blend_overlay_channeled, f_overlay_channeled)
VLR_DEFINE_CHANNEL_MODE(blend_pin_light_channeled, f_pin_light_channeled)
VLR_DEFINE_CHANNEL_MODE(blend_soft_light_channeled, f_soft_light_channeled)
VLR_DEFINE_CHANNEL_MODE(blend_vivid_light_channeled, f_vivid_light_channeled)

Rgb blend_geometric_mean(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    // out = Round(255 a^(1 - w) b^w), a = float(d/255), b = float(s/255)
    const auto g = [](LD w, int dc, int sc) {
        // Both bases are rounded to float. w = 0 yields d and w = 1 yields s through power's
        // zero-exponent rule, and a zero base with a positive exponent gives 0. E.g. d = 64, s =
        // 255, w = 0.5: ≈ 127.7, rounded to 128.
        const LD a = float(dc / LD(255)), b = float(sc / LD(255));
        return blend_round(255 * power(a, 1 - w) * power(b, w));
    };
    return {g(opR, d.r, s.r), g(opG, d.g, s.g), g(opB, d.b, s.b)};
}

#undef VLR_DEFINE_CHANNEL_MODE
#undef VLR_UNUSED_ARGS
#undef VLR_BLEND_ARGS

namespace {

// Named nulls and flags let each table row read column by column.
constexpr channel_value kNoChannelValue = nullptr;
constexpr const GreyRule* kNoGreyRule = nullptr;
constexpr bool kDraws = true, kNoDraw = false;
constexpr bool kEquations = true, kNoEquations = false;

// mode, list text, function, channel value, grey rule, draws random, uses equations, span kernel
constexpr BlendModeInfo kBlendModes[kBlendModeCount] = {
    {BlendMode::Normal, "Normal", blend_normal, f_normal, kNoGreyRule, kNoDraw, kNoEquations, span_normal},
    {BlendMode::Invisible, "Invisible", blend_invizibil, kNoChannelValue, kNoGreyRule, kNoDraw, kNoEquations, span_keep},
    {BlendMode::Visible, "Visible (no opacity)", blend_vizibil_0op, kNoChannelValue, kNoGreyRule, kNoDraw, kNoEquations, span_copy},
    {BlendMode::Dissolve, "Dissolve", blend_dissolve, kNoChannelValue, kNoGreyRule, kDraws, kNoEquations, span_dissolve},
    {BlendMode::Darken, "Darken", blend_darken, kNoChannelValue, &kDarken, kNoDraw, kNoEquations, span_grey},
    {BlendMode::Lighten, "Lighten", blend_lighten, kNoChannelValue, &kLighten, kNoDraw, kNoEquations, span_grey},
    {BlendMode::Hue, "Hue", blend_hue, kNoChannelValue, kNoGreyRule, kNoDraw, kNoEquations, span_hue},
    {BlendMode::Saturation, "Saturation", blend_saturation, kNoChannelValue, kNoGreyRule, kNoDraw, kNoEquations, span_saturation},
    {BlendMode::Color, "Color", blend_color, kNoChannelValue, kNoGreyRule, kNoDraw, kNoEquations, span_color},
    {BlendMode::Luminance, "Luminance", blend_luminance, kNoChannelValue, kNoGreyRule, kNoDraw, kNoEquations, span_luminance},
    {BlendMode::Multiply, "Multiply", blend_multiply, f_multiply, kNoGreyRule, kNoDraw, kNoEquations, span_multiply},
    {BlendMode::Screen, "Screen", blend_screen, f_screen, kNoGreyRule, kNoDraw, kNoEquations, span_screen},
    {BlendMode::MultiplySoft, "Multiply (soft)", blend_multiply_a, f_multiply_a, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::ScreenSoft, "Screen (soft)", blend_screen_a, f_screen_a, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::DodgeNL, "Dodge (NL)", blend_dodge_nl, f_dodge_nl, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::BurnNL, "Burn (NL)", blend_burn_nl, f_burn_nl, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::DodgeL, "Dodge (L)", blend_dodge_l, f_dodge_l, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::BurnL, "Burn (L)", blend_burn_l, f_burn_l, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::VividLight, "Vivid Light", blend_vivid_light, kNoChannelValue, &kVividLight, kNoDraw, kNoEquations, span_grey},
    {BlendMode::PinLight, "Pin Light", blend_pin_light, kNoChannelValue, &kPinLight, kNoDraw, kNoEquations, span_grey},
    {BlendMode::HardLight, "Hard Light", blend_hard_light, kNoChannelValue, &kHardLight, kNoDraw, kNoEquations, span_grey},
    {BlendMode::SoftLight, "Soft Light", blend_soft_light, kNoChannelValue, &kSoftLight, kNoDraw, kNoEquations, span_grey},
    {BlendMode::Overlay, "Overlay", blend_overlay, kNoChannelValue, &kOverlay, kNoDraw, kNoEquations, span_grey},
    {BlendMode::Contrast, "Contrast", blend_contrast, f_contrast, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::Xor, "XOR", blend_xor, f_xor, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::Or, "OR", blend_or, f_or, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::And, "AND", blend_and, f_and, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::Additive, "Additive", blend_aditiv, f_aditiv, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::Differential, "Differential", blend_difference, f_difference, kNoGreyRule, kNoDraw, kNoEquations, span_difference},
    {BlendMode::Complementary, "Complementary", blend_diferenta_complementara, f_complementary, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::UserDefined, "User-Defined", blend_user_defined, kNoChannelValue, kNoGreyRule, kDraws, kEquations, span_equations},
    {BlendMode::Negare, "Negare", blend_negation, f_negation, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::Exclusion, "Exclusion", blend_exclusion, f_exclusion, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::Reflect, "Reflect", blend_reflect, f_reflect, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::Glow, "Glow", blend_glow, f_glow, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::Heat, "Heat", blend_heat, f_heat, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::Freeze, "Freeze", blend_freeze, f_freeze, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::BurnNatural, "Burn (Natural)", blend_burn_natural, f_burn_natural, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::DodgeNatural, "Dodge (Natural)", blend_dodge_natural, f_dodge_natural, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::BurnInverted, "Burn (Inversat)", blend_burn_inverted, f_burn_inverted, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::DodgeInverted, "Dodge (Inversat)", blend_dodge_inverted, f_dodge_inverted, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::BurnSoft, "Burn (Soft)", blend_burn_soft, f_burn_soft, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::DodgeSoft, "Dodge (Soft)", blend_dodge_soft, f_dodge_soft, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::HardLightNatural, "Hard Light (Natural)", blend_hard_light_natural, f_hard_light_natural, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::SoftLightPS, "Soft Light (PS)", blend_soft_light_ps, f_soft_light_ps, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::SoftLightXF, "Soft Light (XF)", blend_soft_light_xf, f_soft_light_xf, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::OverlayNatural, "Overlay (Natural)", blend_overlay_natural, kNoChannelValue, &kOverlayNatural, kNoDraw, kNoEquations, span_grey},
    {BlendMode::DarkenChanneled, "Darken (Channeled)", blend_darken_channeled, f_darken_channeled, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::LightenChanneled, "Lighten (Channeled)", blend_lighten_channeled, f_lighten_channeled, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::HardLightChanneled, "Hard Light (Channeled)", blend_hard_light_channeled, f_hard_light_channeled, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::HardLightNaturalGrey, "Hard Light (Natural, Grey)", blend_hard_light_natural_gray, kNoChannelValue, &kHardLightNaturalGrey, kNoDraw, kNoEquations, span_grey},
    {BlendMode::OverlayChanneled, "Overlay (Channeled)", blend_overlay_channeled, f_overlay_channeled, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::PinLightChanneled, "Pin Light (Channeled)", blend_pin_light_channeled, f_pin_light_channeled, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::SoftLightChanneled, "Soft Light (Channeled)", blend_soft_light_channeled, f_soft_light_channeled, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::VividLightChanneled, "Vivid Light (Channeled)", blend_vivid_light_channeled, f_vivid_light_channeled, kNoGreyRule, kNoDraw, kNoEquations, span_channel},
    {BlendMode::GeometricMean, "Geometric Mean", blend_geometric_mean, kNoChannelValue, kNoGreyRule, kNoDraw, kNoEquations, span_geometric_mean},
};

// Checks that each row's enum value equals its index, which lets blend_mode_info index the table
// directly.
constexpr bool in_list_order() {
    for (int i = 0; i < kBlendModeCount; ++i)
        if (int(kBlendModes[i].mode) != i) return false;
    return true;
}
static_assert(in_list_order(), "row i of the table describes mode i");

} // namespace

std::span<const BlendModeInfo, kBlendModeCount> blend_table() {
    return std::span<const BlendModeInfo, kBlendModeCount>(kBlendModes);
}

const BlendModeInfo* blend_mode_info(BlendMode mode) {
    const int i = int(mode);
    // A value outside 0..count-1 gives nullptr instead of reading past the table.
    return i >= 0 && i < kBlendModeCount ? &kBlendModes[i] : nullptr;
}

const BlendModeInfo& drawn_blend_mode(BlendMode mode) {
    const BlendModeInfo* info = blend_mode_info(mode);
    // An unknown mode is drawn as Normal.
    return info ? *info : kBlendModes[int(BlendMode::Normal)];
}

const char* blend_mode_name(BlendMode mode) {
    const BlendModeInfo* info = blend_mode_info(mode);
    // An unknown mode has no name and gives nullptr.
    return info ? info->name : nullptr;
}

// Builds the weight tables indexed by an opacity byte b: op[b] is the byte's fraction times the
// layer opacity, and w[c][b] is that fraction times the channel factor k_c. E.g. opacity 0.5 with
// factor 1: k = 0.5, so b = 255 gives 0.5 and b = 0 gives 0. The call at the end derives the float
// and double copies and the flags.
void make_layer_weights(float opacity, float opacity_r, float opacity_g, float opacity_b, LayerWeights& out) {
    // k_c = float(opacity x factor_c)
    const float k[3] = {float(LD(opacity) * opacity_r), float(LD(opacity) * opacity_g), float(LD(opacity) * opacity_b)};
    for (int b = 0; b < 256; ++b) {
        // m = float(b x (1/255)); op = m x opacity, w_c = m x k_c (extended, exact products of floats)
        const float m = float(b * (1 / LD(255)));
        out.op[b] = LD(m) * opacity;
        for (int c = 0; c < 3; ++c) out.w[c][b] = LD(m) * k[c];
    }
    update_layer_weights(out);
}

void update_layer_weights(LayerWeights& lw) {
    // fast stays true only while every weight is finite and within [0, 1].
    bool fast = true;
    for (int b = 0; b < 256; ++b) {
        for (int c = 0; c < 3; ++c) {
            const LD w = lw.w[c][b];
            fast = fast && std::isfinite(w) && w >= 0 && w <= 1;
            lw.wf[b][c] = float(w);
            lw.wd[c][b] = double(w);
        }
        // Each float row has four lanes, and the fourth is always zero.
        lw.wf[b][3] = 0;
    }
    // derived_from keeps the w table these copies were made from.
    std::memcpy(lw.derived_from, lw.w, sizeof lw.w);
    lw.fast = fast;
    // The product form: w[c][b] = float(b / 255) x k_c (the compositor's weights) or (b / 255) x k_c
    // (the associated effect's), with k_c = w[c][255] a float. Either lies within a few float roundings
    // of b x float(k_c / 255), which the kernels compute, far inside the margin they check results by.
    bool product = fast;
    // The check stops at the first channel or byte that fails. k255 is written only for channels
    // reached by then, and not at all when fast is false.
    for (int c = 0; c < 3 && product; ++c) {
        const float k = float(lw.w[c][255]);
        // The top weight must be a float exactly, e.g. 0.5; an extended 0.3 is not one and fails.
        product = LD(k) == lw.w[c][255];
        for (int b = 0; b < 256 && product; ++b)
            product = lw.w[c][b] == LD(float(b * (1 / LD(255)))) * k || lw.w[c][b] == LD(k) * (b / LD(255));
        lw.k255[c] = float(k / 255.0);
    }
    lw.product_form = product;
}

} // namespace vlr
