// The blending functions, written straight from their rules in 80-bit extended arithmetic. The span
// kernels (blend_span.cpp) are tested against these.
#include "velarium/document/blend.h"

#include "base/random.h"
#include "velarium/document/blend_detail.h"
#include "velarium/document/document.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vlr {

using LD = long double;

const char* const kBlendModeNames[kBlendModeCount] = {
    "Normal",
    "Invisible",
    "Visible (no opacity)",
    "Dissolve",
    "Darken",
    "Lighten",
    "Hue",
    "Saturation",
    "Color",
    "Luminance",
    "Multiply",
    "Screen",
    "Multiply (soft)",
    "Screen (soft)",
    "Dodge (NL)",
    "Burn (NL)",
    "Dodge (L)",
    "Burn (L)",
    "Vivid Light",
    "Pin Light",
    "Hard Light",
    "Soft Light",
    "Overlay",
    "Contrast",
    "XOR",
    "OR",
    "AND",
    "Additive",
    "Differential",
    "Complementary",
    "User-Defined",
    "Negare",
    "Exclusion",
    "Reflect",
    "Glow",
    "Heat",
    "Freeze",
    "Burn (Natural)",
    "Dodge (Natural)",
    "Burn (Inversat)",
    "Dodge (Inversat)",
    "Burn (Soft)",
    "Dodge (Soft)",
    "Hard Light (Natural)",
    "Soft Light (PS)",
    "Soft Light (XF)",
    "Overlay (Natural)",
    "Darken (Channeled)",
    "Lighten (Channeled)",
    "Hard Light (Channeled)",
    "Hard Light (Natural, Grey)",
    "Overlay (Channeled)",
    "Pin Light (Channeled)",
    "Soft Light (Channeled)",
    "Vivid Light (Channeled)",
    "Geometric Mean",
};

const char* blend_mode_name(int mode) { return mode >= 0 && mode < kBlendModeCount ? kBlendModeNames[mode] : nullptr; }

int gray_max(int r, int g, int b) { return std::max(r, std::max(g, b)); }
gray_function gray_level = gray_max;

namespace {
Document* g_blend_document = nullptr;
}
void set_blend_document(Document* doc) { g_blend_document = doc; }
Document* blend_document() { return g_blend_document; }

uint8_t blend_round(long double v) {
    // Round half to even (the default rounding mode); the byte is the low 8 bits of the integer.
    if (std::fabs(v) < 0x1p62L) return blend_detail::round_byte(v);
    const LD r = std::nearbyint(v);
    if (!(std::fabs(r) < 9.2e18L)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(r));
}

// sw(x) = min(1, max(0, 5x + 0.5))
long double blend_sw(long double x) { return std::min(LD(1), std::max(LD(0), 5 * x + 0.5L)); }
// lv(x) = sw(x - 0.5) = min(1, max(0, 5x - 2))
long double blend_lv(long double x) { return std::min(LD(1), std::max(LD(0), 5 * x - 2)); }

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
    const double rc = (V - r) / delta, gc = (V - g) / delta, bc = (V - b) / delta;
    LD H;
    if (r == V)
        H = LD(bc) - gc;
    else if (g == V)
        H = 2 + LD(rc) - bc;
    else
        H = 4 + LD(gc) - rc;
    H = 60 * H;
    if (H < 0) H += 360;
    h = H;
}

void blend_hsv_to_rgb(long double h, long double s, long double v, long double& r, long double& g, long double& b) {
    if (s == 0) {
        r = g = b = v;
        return;
    }
    const LD hh = (h == 360 ? LD(0) : h) / 60;
    if (!(hh > -1e9L && hh < 1e9L)) return;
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
    default: break;
    }
}

namespace blend_detail {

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
long double nmul(int d, int s) { return std::min(LD(255), LD(2 * s * d) / 255); }

} // namespace blend_detail

namespace {

using blend_detail::mul;
using blend_detail::nmul;
using blend_detail::nscr;
using blend_detail::power;
using blend_detail::scr;

// out = Round(w F + (1 - w) d)
inline uint8_t mix(LD w, LD F, int d) { return blend_detail::round_byte(w * F + (1 - w) * d); }

template <class Value>
inline Rgb per_channel(Rgb d, Rgb s, LD wr, LD wg, LD wb, Value value) {
    return {mix(wr, value(d.r, s.r), d.r), mix(wg, value(d.g, s.g), d.g), mix(wb, value(d.b, s.b), d.b)};
}

inline int gray_of(Rgb c) { return gray_level(c.r, c.g, c.b); }

// ---- blend values that depend only on the channel's own bytes ----
LD f_normal(int, int s) { return s; }
LD f_multiply(int d, int s) { return mul(d, s); }
LD f_screen(int d, int s) { return scr(d, s); }
LD f_multiply_a(int d, int s) { return std::sqrt(LD(d * s)); }
LD f_screen_a(int d, int s) {
    // k = 1 - (1 - d/255)(1 - s/255); F = 255 k^2
    const LD k = 1 - (1 - d / LD(255)) * (1 - s / LD(255));
    return 255 * (k * k);
}
LD f_dodge_nl(int d, int s) { return 255 * power(d / LD(255), 1 / (1 + s / LD(255))); }
LD f_burn_nl(int d, int s) { return 255 * power(d / LD(255), 1 + s / LD(255)); }
LD f_dodge_l(int d, int s) { return std::min(d * (1 + s / LD(255)), LD(255)); }
LD f_burn_l(int d, int s) { return d / (1 + s / LD(255)); }
LD f_contrast(int d, int s) {
    // k = s/51 + 0.0000001; F = 255 x 0.5 (1 + tanh(k (2d/255 - 1)) / tanh(k))
    const LD k = s / LD(51) + 0.0000001L;
    return 255 * 0.5L * (1 + std::tanh(k * (2 * d / LD(255) - 1)) / std::tanh(k));
}
LD f_xor(int d, int s) { return d ^ s; }
LD f_or(int d, int s) { return d | s; }
LD f_and(int d, int s) { return d & s; }
LD f_aditiv(int d, int s) { return std::min(d + s, 255); }
LD f_difference(int d, int s) { return std::abs(d - s); }
LD f_complementary(int d, int s) { return std::abs(d - (255 - s)); }
LD f_negation(int d, int s) { return 255 - std::abs(255 - s - d); }
LD f_exclusion(int d, int s) { return d + s - (d * s) / 128; }
LD f_reflect(int d, int s) { return s == 255 ? 255 : std::min(255, (d * d) / (255 - s)); }
LD f_glow(int d, int s) { return d == 255 ? 255 : std::min(255, (s * s) / (255 - d)); }
LD f_heat(int d, int s) { return d == 0 ? 0 : std::max(0, 255 - ((255 - s) * (255 - s)) / d); }
LD f_freeze(int d, int s) { return s == 0 ? 0 : std::max(0, 255 - ((255 - d) * (255 - d)) / s); }
LD f_burn_natural(int d, int s) { return s == 0 ? 0 : std::max(0, 255 - ((255 - d) * 256) / s); }
LD f_dodge_natural(int d, int s) { return s == 255 ? 255 : std::min(255, (d * 256) / (255 - s)); }
LD f_burn_inverted(int d, int s) { return d == 0 ? 0 : std::max(0, 255 - ((255 - s) * 256) / d); }
LD f_dodge_inverted(int d, int s) { return d == 255 ? 255 : std::min(255, (s * 256) / (255 - d)); }
LD f_burn_soft(int d, int s) {
    if (d + s >= 256) return std::max(0, 255 - ((255 - d) * 128) / s);
    if (d == 255) return 255;
    return std::min(255, (s * 128) / (255 - d));
}
LD f_dodge_soft(int d, int s) {
    if (d + s >= 256) return std::max(0, 255 - ((255 - s) * 128) / d);
    if (s == 255) return 255;
    return std::min(255, (d * 128) / (255 - s));
}
LD f_hard_light_natural(int d, int s) {
    const LD g = blend_lv(s / LD(255));
    return g * nscr(d, s) + (1 - g) * nmul(d, s);
}
LD f_soft_light_ps(int d, int s) {
    const LD a = float(d / LD(255)), b = float(s / LD(255));
    if (b < 0.5L) return 255 * (a * a * (1 - 2 * b) + 2 * a * b);
    return 255 * (std::sqrt(a) * (2 * b - 1) + 2 * a * (1 - b));
}
LD f_soft_light_xf(int d, int s) {
    const LD a = float(d / LD(255)), b = float(s / LD(255)), a2 = float(a * a);
    return 255 * (2 * a * b + a2 - 2 * b * a2);
}
LD f_darken_channeled(int d, int s) {
    const LD t = blend_sw((s - d) / LD(255));
    return t * d + (1 - t) * s;
}
LD f_lighten_channeled(int d, int s) {
    const LD t = blend_sw((s - d) / LD(255));
    return (1 - t) * d + t * s;
}
LD f_hard_light_channeled(int d, int s) {
    const LD g = blend_lv(s / LD(255));
    return g * scr(d, s) + (1 - g) * mul(d, s);
}
LD f_overlay_channeled(int d, int s) {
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
#define VLR_BLEND_ARGS Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer
#define VLR_UNUSED_ARGS (void)op, (void)layer

} // namespace

#define VLR_DEFINE_CHANNEL_MODE(fn, value)                                                                         \
    Rgb fn(VLR_BLEND_ARGS) {                                                                                       \
        VLR_UNUSED_ARGS;                                                                                           \
        return per_channel(d, s, opR, opG, opB, value);                                                            \
    }

VLR_DEFINE_CHANNEL_MODE(blend_normal, f_normal)

Rgb blend_invizibil(VLR_BLEND_ARGS) {
    (void)s, (void)op, (void)opR, (void)opG, (void)opB, (void)layer;
    return d;
}

Rgb blend_vizibil_0op(VLR_BLEND_ARGS) {
    (void)d, (void)op, (void)opR, (void)opG, (void)opB, (void)layer;
    return s;
}

Rgb blend_dissolve(VLR_BLEND_ARGS) {
    (void)opR, (void)opG, (void)opB, (void)layer;
    const double u = random::next_real();
    return op > u ? s : d;
}

Rgb blend_darken(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    // t = sw((gray(s) - gray(d)) / 255); F = t d + (1 - t) s
    const LD t = blend_sw((gray_of(s) - gray_of(d)) / LD(255));
    return per_channel(d, s, opR, opG, opB, [t](int dc, int sc) { return t * dc + (1 - t) * sc; });
}

Rgb blend_lighten(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    // F = (1 - t) d + t s
    const LD t = blend_sw((gray_of(s) - gray_of(d)) / LD(255));
    return per_channel(d, s, opR, opG, opB, [t](int dc, int sc) { return (1 - t) * dc + t * sc; });
}

namespace {
// The colour (h, sat, val) back in RGB, weighted per channel.
Rgb hsv_mix(Rgb d, LD h, LD sat, LD val, LD wr, LD wg, LD wb) {
    LD r = 0, g = 0, b = 0;
    blend_hsv_to_rgb(h, sat, val, r, g, b);
    return {mix(wr, r, d.r), mix(wg, g, d.g), mix(wb, b, d.b)};
}
struct HsvPair {
    LD hd, sd, vd, hs, ss, vs;
    HsvPair(Rgb d, Rgb s) {
        blend_rgb_to_hsv(d.r, d.g, d.b, hd, sd, vd);
        blend_rgb_to_hsv(s.r, s.g, s.b, hs, ss, vs);
    }
};
} // namespace

Rgb blend_hue(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    const HsvPair p(d, s);
    return hsv_mix(d, p.hs, p.sd, p.vd, opR, opG, opB);
}

Rgb blend_saturation(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    const HsvPair p(d, s);
    return hsv_mix(d, p.hd, p.ss, p.vd, opR, opG, opB);
}

Rgb blend_color(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    const HsvPair p(d, s);
    return hsv_mix(d, p.hs, p.ss, p.vd, opR, opG, opB);
}

Rgb blend_luminance(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    const HsvPair p(d, s);
    return hsv_mix(d, p.hd, p.sd, p.vs, opR, opG, opB);
}

Rgb blend_multiply(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    // out = Round((w s/255 + (1 - w)) d)
    const auto m = [](LD w, int dc, int sc) { return blend_round((w * sc / 255 + (1 - w)) * dc); };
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
    VLR_UNUSED_ARGS;
    const LD g = blend_lv(gray_of(s) / LD(255));
    return per_channel(d, s, opR, opG, opB, [g](int dc, int sc) { return vivid_light(g, dc, sc); });
}

Rgb blend_pin_light(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    const int gs = gray_of(s);
    const LD g = blend_lv(gs / LD(255)), t = blend_sw((gs - gray_of(d)) / LD(255));
    return per_channel(d, s, opR, opG, opB, [g, t](int dc, int sc) { return pin_light(g, t, dc, sc); });
}

Rgb blend_hard_light(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    // F = g scr + (1 - g) mul, g = lv(gray(s)/255)
    const LD g = blend_lv(gray_of(s) / LD(255));
    return per_channel(d, s, opR, opG, opB, [g](int dc, int sc) { return g * scr(dc, sc) + (1 - g) * mul(dc, sc); });
}

Rgb blend_soft_light(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    // F = (1 - g) scr + g mul, g = lv(gray(s)/255)
    const LD g = blend_lv(gray_of(s) / LD(255));
    return per_channel(d, s, opR, opG, opB, [g](int dc, int sc) { return (1 - g) * scr(dc, sc) + g * mul(dc, sc); });
}

Rgb blend_overlay(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    // F = (1 - g) scr + g mul, g = lv(gray(d)/255)
    const LD g = blend_lv(gray_of(d) / LD(255));
    return per_channel(d, s, opR, opG, opB, [g](int dc, int sc) { return (1 - g) * scr(dc, sc) + g * mul(dc, sc); });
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
    const double u = random::next_real();
    Document* doc = blend_document();
    if (!doc || layer < 0 || size_t(layer) >= doc->layers.size()) return d;
    struct layer& l = doc->layers[size_t(layer)];
    TParser& red = l.equation_r;
    red.A = s.r / LD(255);
    red.B = s.g / LD(255);
    red.C = s.b / LD(255);
    red.X = d.r / LD(255);
    red.Y = d.g / LD(255);
    red.T = d.b / LD(255);
    red.D = op;
    red.E = u;
    for (TParser* e : {&l.equation_g, &l.equation_b}) {
        e->A = red.A, e->B = red.B, e->C = red.C, e->X = red.X;
        e->Y = red.Y, e->T = red.T, e->D = red.D, e->E = red.E;
    }
    const LD vr = red.value();
    const LD vg = l.equation_g.value();
    const LD vb = l.equation_b.value();
    // F = min(|v x 255|, 255); out = Round(op_c F + (1 - op_c) d_c)
    const auto value = [](LD v) {
        const LD f = std::fabs(v * 255);
        return f < 255 ? f : LD(255);
    };
    return {mix(opR, value(vr), d.r), mix(opG, value(vg), d.g), mix(opB, value(vb), d.b)};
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
    VLR_UNUSED_ARGS;
    // F = (1 - g) nscr + g nmul, g = lv(gray(d)/255)
    const LD g = blend_lv(gray_of(d) / LD(255));
    return per_channel(d, s, opR, opG, opB,
                       [g](int dc, int sc) { return (1 - g) * nscr(dc, sc) + g * nmul(dc, sc); });
}

VLR_DEFINE_CHANNEL_MODE(blend_darken_channeled, f_darken_channeled)
VLR_DEFINE_CHANNEL_MODE(blend_lighten_channeled, f_lighten_channeled)
VLR_DEFINE_CHANNEL_MODE(blend_hard_light_channeled, f_hard_light_channeled)

Rgb blend_hard_light_natural_gray(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    // F = g nscr + (1 - g) nmul, g = lv(gray(s)/255)
    const LD g = blend_lv(gray_of(s) / LD(255));
    return per_channel(d, s, opR, opG, opB,
                       [g](int dc, int sc) { return g * nscr(dc, sc) + (1 - g) * nmul(dc, sc); });
}

VLR_DEFINE_CHANNEL_MODE(blend_overlay_channeled, f_overlay_channeled)
VLR_DEFINE_CHANNEL_MODE(blend_pin_light_channeled, f_pin_light_channeled)
VLR_DEFINE_CHANNEL_MODE(blend_soft_light_channeled, f_soft_light_channeled)
VLR_DEFINE_CHANNEL_MODE(blend_vivid_light_channeled, f_vivid_light_channeled)

Rgb blend_geometric_mean(VLR_BLEND_ARGS) {
    VLR_UNUSED_ARGS;
    // out = Round(255 a^(1 - w) b^w), a = float(d/255), b = float(s/255)
    const auto g = [](LD w, int dc, int sc) {
        const LD a = float(dc / LD(255)), b = float(sc / LD(255));
        return blend_round(255 * power(a, 1 - w) * power(b, w));
    };
    return {g(opR, d.r, s.r), g(opG, d.g, s.g), g(opB, d.b, s.b)};
}

#undef VLR_DEFINE_CHANNEL_MODE
#undef VLR_UNUSED_ARGS
#undef VLR_BLEND_ARGS

namespace {
constexpr blend_function kModeFunctions[kBlendModeCount] = {
    blend_normal,
    blend_invizibil,
    blend_vizibil_0op,
    blend_dissolve,
    blend_darken,
    blend_lighten,
    blend_hue,
    blend_saturation,
    blend_color,
    blend_luminance,
    blend_multiply,
    blend_screen,
    blend_multiply_a,
    blend_screen_a,
    blend_dodge_nl,
    blend_burn_nl,
    blend_dodge_l,
    blend_burn_l,
    blend_vivid_light,
    blend_pin_light,
    blend_hard_light,
    blend_soft_light,
    blend_overlay,
    blend_contrast,
    blend_xor,
    blend_or,
    blend_and,
    blend_aditiv,
    blend_difference,
    blend_diferenta_complementara,
    blend_user_defined,
    blend_negation,
    blend_exclusion,
    blend_reflect,
    blend_glow,
    blend_heat,
    blend_freeze,
    blend_burn_natural,
    blend_dodge_natural,
    blend_burn_inverted,
    blend_dodge_inverted,
    blend_burn_soft,
    blend_dodge_soft,
    blend_hard_light_natural,
    blend_soft_light_ps,
    blend_soft_light_xf,
    blend_overlay_natural,
    blend_darken_channeled,
    blend_lighten_channeled,
    blend_hard_light_channeled,
    blend_hard_light_natural_gray,
    blend_overlay_channeled,
    blend_pin_light_channeled,
    blend_soft_light_channeled,
    blend_vivid_light_channeled,
    blend_geometric_mean,
};
} // namespace

void blendz_setup(BlendTable& table) {
    for (int i = 0; i < kBlendTableSize; ++i) table.slot[i] = i < kBlendModeCount ? kModeFunctions[i] : nullptr;
}

const BlendTable& blend_table() {
    static const BlendTable table = [] {
        BlendTable t;
        blendz_setup(t);
        return t;
    }();
    return table;
}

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
    bool fast = true;
    for (int b = 0; b < 256; ++b) {
        for (int c = 0; c < 3; ++c) {
            const LD w = lw.w[c][b];
            fast = fast && std::isfinite(w) && w >= 0 && w <= 1;
            lw.wf[b][c] = float(w);
            lw.wd[c][b] = double(w);
        }
        lw.wf[b][3] = 0;
    }
    std::memcpy(lw.derived_from, lw.w, sizeof lw.w);
    lw.fast = fast;
    // The product form: w[c][b] = float(b / 255) x k_c with k_c = w[c][255] a float.
    bool product = fast;
    for (int c = 0; c < 3 && product; ++c) {
        const float k = float(lw.w[c][255]);
        product = LD(k) == lw.w[c][255];
        for (int b = 0; b < 256 && product; ++b) product = lw.w[c][b] == LD(float(b * (1 / LD(255)))) * k;
        lw.k255[c] = float(k / 255.0);
    }
    lw.product_form = product;
}

namespace blend_detail {

channel_value channel_value_of(int mode) {
    switch (mode) {
    case 0: return f_normal;
    case 10: return f_multiply;
    case 11: return f_screen;
    case 12: return f_multiply_a;
    case 13: return f_screen_a;
    case 14: return f_dodge_nl;
    case 15: return f_burn_nl;
    case 16: return f_dodge_l;
    case 17: return f_burn_l;
    case 23: return f_contrast;
    case 24: return f_xor;
    case 25: return f_or;
    case 26: return f_and;
    case 27: return f_aditiv;
    case 28: return f_difference;
    case 29: return f_complementary;
    case 31: return f_negation;
    case 32: return f_exclusion;
    case 33: return f_reflect;
    case 34: return f_glow;
    case 35: return f_heat;
    case 36: return f_freeze;
    case 37: return f_burn_natural;
    case 38: return f_dodge_natural;
    case 39: return f_burn_inverted;
    case 40: return f_dodge_inverted;
    case 41: return f_burn_soft;
    case 42: return f_dodge_soft;
    case 43: return f_hard_light_natural;
    case 44: return f_soft_light_ps;
    case 45: return f_soft_light_xf;
    case 47: return f_darken_channeled;
    case 48: return f_lighten_channeled;
    case 49: return f_hard_light_channeled;
    case 51: return f_overlay_channeled;
    case 52: return f_pin_light_channeled;
    case 53: return f_soft_light_channeled;
    case 54: return f_vivid_light_channeled;
    default: return nullptr;
    }
}

Rgb reference_pixel(int mode, const LayerWeights& w, Rgb d, Rgb s, uint8_t a, double u) {
    if (mode == 3) return w.op[a] > u ? s : d;
    if (mode < 0 || mode >= kBlendModeCount || mode == 30) return d;
    return kModeFunctions[mode](d, s, w.op[a], w.w[0][a], w.w[1][a], w.w[2][a], 0);
}

} // namespace blend_detail

} // namespace vlr
