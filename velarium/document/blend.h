#pragma once
// The blending modes: one table of their facts (list text, function, blend value, grey rule, random
// draws, equations, span kernel), one function per mode with one call shape (surface colour, layer
// colour, four weights, the blending context; result a colour), and span kernels that blend a run of
// pixels with results identical to calling the function once per pixel.
#include "imaging/map.h"
#include "velarium/document/blend_mode.h"
#include "velarium/document/layer.h"

#include <cstdint>
#include <span>

namespace vlr {

// ---- the blending context ----

// The grey-level slot: max(r, g, b) unless a caller chooses otherwise.
using gray_function = int (*)(int r, int g, int b);
int gray_max(int r, int g, int b);

// How the equations of "User-Defined" see the two colours and what their values mean.
enum class EquationModel {
    Unit,  // a = layer red / 255 ...; F = min(|v x 255|, 255) (the compositing)
    Rgb,   // RGB_to_RGB1 (x the number nearest 1/255); F as for Unit (the fader's "RGB Model")
    Hsv,   // RGB_to_HSV; F = HSV_to_RGB of the three values limited to 0..255, the surface channel
           // where HSV_to_RGB writes nothing (the fader's "HSL Model")
};

// What one compositing run lends the blending functions: the grey-level slot, for "User-Defined" the
// equations of the layer being blended, and where "Dissolve" and "User-Defined" draw their random
// real. Each run (each thread) holds its own, so runs cannot disturb each other: the functions read
// nothing else but their arguments (and the process generator when the context names no state).
struct BlendContext {
    gray_function gray = gray_max;
    // Red, green and blue equation; evaluating writes their variables, so a context is used by one
    // thread at a time. Without equations "User-Defined" returns the surface colour (after its draw).
    TParser* equations[3] = {nullptr, nullptr, nullptr};
    EquationModel model = EquationModel::Unit;
    // A generator state advanced as the process generator is (state x 134775813 + 1, real = state /
    // 2^32); null: the process generator itself.
    uint32_t* random_state = nullptr;
};

// d: surface colour, s: layer colour, op: overall weight (opacity byte / 255 x opacity),
// opR, opG, opB: channel weights (op x channel factor), ctx: the run's context.
using blend_function = Rgb (*)(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                               const BlendContext& ctx);

// F(d, s) of a mode whose blend value depends only on the channel's own bytes.
using channel_value = long double (*)(int d, int s);

// ---- weights of a layer for the span kernels ----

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
    bool product_form = false;  // w[c][b] = float(b / 255) x k_c or (b / 255) x k_c for all b, with k255[c] = float(k_c / 255)
    float k255[3] = {};
};
void make_layer_weights(float opacity, float opacity_r, float opacity_g, float opacity_b, LayerWeights& out);
// Re-derives the kernels' tables after a caller has changed w (any weights may be used: the kernels
// stay identical to the functions). Spans over a set whose w changed without this still give the
// same results, only slower (they derive the tables for themselves on every call).
void update_layer_weights(LayerWeights& weights);

// ---- the table ----

struct BlendModeInfo;

// Blends n layer pixels s[i] with opacity bytes a[i] into the surface pixels d[i] (see blend_span).
using span_kernel = void (*)(const BlendModeInfo& mode, const BlendContext& ctx, const LayerWeights& weights, Rgb* d,
                             const Rgb* s, const uint8_t* a, int n, const double* u, int* failed_index);

// Where a grey-driven mode takes its switch g from: lv(gray(layer) / 255), lv(gray(surface) / 255),
// or nowhere (the rule uses only t = sw((gray(layer) - gray(surface)) / 255)).
enum class GreyLevel { Layer, Surface, None };

// The blend value of a mode whose switch is shared by the three channels: per pixel one g (from the
// grey level named by `level`) and one t = sw((gray(layer) - gray(surface)) / 255); per channel
// F = value(g, t, d, s). `block` is the span kernels' form: F as float for m pixels.
struct GreyRule {
    GreyLevel level;
    long double (*value)(long double g, long double t, int d, int s);
    void (*block)(const Rgb* d, const Rgb* s, int m, float* F);
};

// The facts of one mode. A fact that has no meaning for a mode is null:
//   channel: null when F depends on more than the channel's own two bytes (grey levels, colour
//            spaces, equations) or the mode does not weigh a blend value (Invisible, Visible,
//            Dissolve, Geometric Mean);
//   grey:    null unless one switch from the grey levels serves all three channels.
struct BlendModeInfo {
    BlendMode mode;
    const char* name;         // the "Blending:" list text
    blend_function function;  // the mode's function, written straight from its rule
    channel_value channel;    // F(d, s) per channel, or null
    const GreyRule* grey;     // the grey-driven rule, or null
    bool draws_random;        // takes one real from the generator per call
    bool uses_equations;      // evaluates the layer's three equations (the context's)
    span_kernel span;         // the fast form over a run of pixels
};

// The table: every mode in "Blending:" list order (index = the mode's number). A stored number
// outside the list has no row.
std::span<const BlendModeInfo, kBlendModeCount> blend_table();
// The facts of a mode, or nullptr for a number outside the list.
const BlendModeInfo* blend_mode_info(BlendMode mode);
// The mode a layer is drawn with: its own, or "Normal" for a number outside the list.
const BlendModeInfo& drawn_blend_mode(BlendMode mode);
// The list text of a mode, or nullptr for a number outside the list.
const char* blend_mode_name(BlendMode mode);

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
Rgb blend_normal(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_invizibil(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_vizibil_0op(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_dissolve(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_darken(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_lighten(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_hue(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_saturation(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_color(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_luminance(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_multiply(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_screen(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_multiply_a(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_screen_a(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_dodge_nl(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_burn_nl(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_dodge_l(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_burn_l(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_vivid_light(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_pin_light(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_hard_light(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_soft_light(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_overlay(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_contrast(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_xor(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_or(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_and(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_aditiv(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_difference(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_diferenta_complementara(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                                  const BlendContext& ctx);
Rgb blend_user_defined(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_negation(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_exclusion(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_reflect(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_glow(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_heat(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_freeze(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_burn_natural(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_dodge_natural(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_burn_inverted(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_dodge_inverted(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_burn_soft(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_dodge_soft(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_hard_light_natural(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                             const BlendContext& ctx);
Rgb blend_soft_light_ps(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_soft_light_xf(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_overlay_natural(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);
Rgb blend_darken_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                           const BlendContext& ctx);
Rgb blend_lighten_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                            const BlendContext& ctx);
Rgb blend_hard_light_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                               const BlendContext& ctx);
Rgb blend_hard_light_natural_gray(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                                  const BlendContext& ctx);
Rgb blend_overlay_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                            const BlendContext& ctx);
Rgb blend_pin_light_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                              const BlendContext& ctx);
Rgb blend_soft_light_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                               const BlendContext& ctx);
Rgb blend_vivid_light_channeled(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB,
                                const BlendContext& ctx);
Rgb blend_geometric_mean(Rgb d, Rgb s, long double op, long double opR, long double opG, long double opB, const BlendContext& ctx);

// ---- span kernels ----

// Blends n layer pixels s[i] with opacity bytes a[i] into the surface pixels d[i] with `mode`, exactly
// as the mode's function called per pixel with the weights of a[i] and the same context, pixel after
// pixel. u[i] is the random real pixel i would draw ("Dissolve" and "User-Defined"; may be null for
// the other modes). A number outside the list leaves d as it is. For "User-Defined" the context's
// equations (owned by the calling thread) must not draw random numbers themselves; on an evaluation
// error *failed_index (when given) receives the first pixel whose evaluation fails (red before green
// before blue within a pixel), the pixels before it are blended, and the evaluator's error is thrown.
// Reads no shared mutable state: spans may run on several threads at once.
void blend_span(BlendMode mode, const BlendContext& ctx, const LayerWeights& weights, Rgb* d, const Rgb* s,
                const uint8_t* a, int n, const double* u, int* failed_index = nullptr);

} // namespace vlr
