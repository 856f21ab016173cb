#pragma once
// The blending modes: one function per mode with one call shape (surface colour, layer colour, four
// weights, layer index; result a colour), the table that holds them, and span kernels that blend a
// run of pixels with results identical to calling the function once per pixel.
#include "imaging/map.h"
#include "velarium/document/layer.h"

#include <cstdint>

namespace vlr {

struct Document;

// d: surface colour, s: layer colour, op: overall weight (opacity byte / 255 x opacity),
// opR, opG, opB: channel weights (op x channel factor), layer: index of the layer in the document.
using blend_function = Rgb (*)(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                               int layer);

// "Blending:" list texts, index = blend_mode.
extern const char* const kBlendModeNames[kBlendModeCount];
// The text of a mode, or nullptr outside 0..55.
const char* blend_mode_name(int mode);

// The main window's table: slots 0..55 hold the modes in list order, 56..70 stay empty.
constexpr int kBlendTableSize = 71;
struct BlendTable {
    blend_function slot[kBlendTableSize] = {};
};
void blendz_setup(BlendTable& table);
// The process's table, filled on first use.
const BlendTable& blend_table();

// The grey-level slot: max(r, g, b) at start.
using gray_function = int (*)(int r, int g, int b);
int gray_max(int r, int g, int b);
extern gray_function gray_level;

// The document whose layers "User-Defined" takes its equations from (set by the full redraw). With no
// document, or a layer index outside it, "User-Defined" returns the surface colour (after its draw).
void set_blend_document(Document* doc);
Document* blend_document();

// Modes whose result depends on the process generator: "Dissolve" and "User-Defined".
inline bool blend_mode_draws_random(int mode) { return mode == 3 || mode == 30; }

// Sign switch sw(x) = min(1, max(0, 5x + 0.5)); level switch lv(x) = sw(x - 0.5) = min(1, max(0, 5x - 2)).
long double blend_sw(long double x);
long double blend_lv(long double x);

// HSV on 0..255 reals as the Hue, Saturation, Color and Luminance modes use it: H in degrees,
// S in 0..1, V in 0..255, undefined hue 0.
void blend_rgb_to_hsv(long double r, long double g, long double b, long double& h, long double& s, long double& v);
void blend_hsv_to_rgb(long double h, long double s, long double v, long double& r, long double& g, long double& b);

// out = Round(v) as a byte: round half to even, low 8 bits of the integer (0 for values that do not
// fit an integer).
uint8_t blend_round(long double v);

// ---- the 56 modes, in list order ----
Rgb blend_normal(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_invizibil(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_vizibil_0op(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_dissolve(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_darken(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_lighten(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_hue(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_saturation(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_color(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_luminance(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_multiply(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_screen(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_multiply_a(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_screen_a(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_dodge_nl(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_burn_nl(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_dodge_l(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_burn_l(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_vivid_light(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_pin_light(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_hard_light(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_soft_light(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_overlay(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_contrast(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_xor(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_or(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_and(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_aditiv(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_difference(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_diferenta_complementara(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                                  int layer);
Rgb blend_user_defined(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_negation(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_exclusion(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_reflect(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_glow(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_heat(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_freeze(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_burn_natural(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_dodge_natural(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_burn_inverted(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_dodge_inverted(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_burn_soft(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_dodge_soft(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_hard_light_natural(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                             int layer);
Rgb blend_soft_light_ps(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_soft_light_xf(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_overlay_natural(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);
Rgb blend_darken_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                           int layer);
Rgb blend_lighten_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                            int layer);
Rgb blend_hard_light_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                               int layer);
Rgb blend_hard_light_natural_gray(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                                  int layer);
Rgb blend_overlay_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                            int layer);
Rgb blend_pin_light_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                              int layer);
Rgb blend_soft_light_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                               int layer);
Rgb blend_vivid_light_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                                int layer);
Rgb blend_geometric_mean(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, int layer);

// ---- span kernels ----

// A layer's weights for every opacity byte b, computed once per redraw: with m = float(b / 255) and
// k_c = float(opacity x channel factor): op[b] = m x opacity, w[c][b] = m x k_c (extended, not rounded).
// Kernels may keep derived tables here too.
struct LayerWeights {
    long double op[256];
    long double w[3][256];
    // Derived from w by update_layer_weights for the span kernels: w as float and as double, the w they
    // were derived from, whether every weight is finite and within 0..1 (only then do the kernels take
    // their fast paths; a default-constructed set always takes the reference), and whether w has the
    // form make_layer_weights gives it (the kernels then compute w from the byte).
    alignas(16) float wf[256][4];
    double wd[3][256];
    long double derived_from[3][256];
    bool fast = false;
    bool product_form = false;  // w[c][b] = float(b / 255) x k_c for all b, with k255[c] = float(k_c / 255)
    float k255[3] = {};
};
void make_layer_weights(float opacity, float opacity_r, float opacity_g, float opacity_b, LayerWeights& out);
// Re-derives the kernels' tables after a caller has changed w (any weights may be used: the kernels
// stay identical to the functions). Spans over a set whose w changed without this still give the
// same results, only slower (they derive the tables for themselves on every call).
void update_layer_weights(LayerWeights& weights);

// Blends n layer pixels s[i] with opacity bytes a[i] into the surface pixels d[i] with mode `mode`
// (0..55 except 30), exactly as the mode's function called per pixel with the weights of a[i].
// u[i] is the random real pixel i would draw ("Dissolve"; unused by other modes, may be null then).
// Thread-safe: reads no shared mutable state.
void blend_span(int mode, const LayerWeights& weights, Rgb* d, const Rgb* s, const uint8_t* a, int n,
                const double* u);

// "User-Defined" over a span with the layer's three equations (eq[0] red, eq[1] green, eq[2] blue;
// copies owned by the calling thread; their formulas do not draw random numbers). u[i] is pixel i's
// value of e. Equal to blend_user_defined per pixel in order. On an evaluation error, *failed_index
// receives the first pixel whose evaluation fails (red before green before blue within a pixel), the
// pixels before it are blended, and the evaluator's error is thrown.
void blend_user_defined_span(TParser* const eq[3], const LayerWeights& weights, Rgb* d, const Rgb* s,
                             const uint8_t* a, int n, const double* u, int* failed_index);

} // namespace vlr
