/*
 * Blends a layer's history snapshot (old) with the layer as it is now (new) into a fresh map pair
 * of the canvas size, and renders that result over a checkerboard for preview. `fade_layers`
 * checks the canvas size, compiles the four formula fields, then walks every canvas pixel, maps it
 * into each layer's own coordinates and picks the sample, blends both, or writes blank.
 * `alpha_rule` is its per-pixel opacity step, sharing the compiled alpha equation across pixels.
 * `fader_preview_picture` only reads a result that `fade_layers` produced.
 */
#include "velarium/canvas/fader.h"

#include "expr/field_error.h"
#include "imaging/numbers.h"
#include "velarium/document/blend.h"

#include <algorithm>
#include <cmath>

namespace vlr {

const char* const kFaderCanvasTooLarge = "The canvas size is too large for the fader.";
const char* const kFaderCanvasNegative = "The canvas size cannot be negative.";

namespace {

using LD = long double;

// The label of the alpha equation's field; errors of a formula are named by their field
// ("Alpha blend: Error parsing expression: ...", "R: Floating point overflow").
constexpr const char* kAlphaLabel = "Alpha blend:";

uint8_t clamp_byte(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

// `n` is the new opacity and `o` the old one. For example, with n = 200 and o = 100, Additive
// gives 255 and SubtractNewOld gives 100; with n = 50 and o = 80, SubtractNewOld clamps to 0.
uint8_t alpha_rule(FaderAlpha rule, int n, int o, TParser& equation) {
    switch (rule) {
    case FaderAlpha::Max: return uint8_t(std::max(n, o));
    case FaderAlpha::Min: return uint8_t(std::min(n, o));
    case FaderAlpha::Additive: return clamp_byte(n + o);
    case FaderAlpha::SubtractNewOld: return clamp_byte(n - o);
    case FaderAlpha::SubtractOldNew: return clamp_byte(o - n);
    case FaderAlpha::NewLayer: return uint8_t(n);
    case FaderAlpha::OldLayer: return uint8_t(o);
    case FaderAlpha::UserDefined:
        // The equation sees both opacities scaled into 0..1, so 255 becomes 1.
        equation.X = n / LD(255);
        equation.Y = o / LD(255);
        // Round(255 f(x, y)), limited to a byte
        try {
            return unit_to_byte(equation.value());
        } catch (...) {
            // Any evaluation failure leaves through the alpha field's label, so the message names
            // "Alpha blend:".
            rethrow_for_field(kAlphaLabel);
        }
    }
    // Reached only for a rule value outside the enum, which keeps the new opacity.
    return uint8_t(n);
}

} // namespace

FaderResult fade_layers(const Document& doc, const layer& now, const layer_history& entry,
                        const FaderSettings& s) {
    if (s.canvas_width < 0 || s.canvas_height < 0) throw Error(kFaderCanvasNegative);
    // The product is formed in 64 bits so that large sizes cannot wrap. For example, 20000 x 20000
    // is 400,000,000, above 2^28 = 268,435,456, so it is refused.
    if (int64_t(s.canvas_width) * int64_t(s.canvas_height) > kFaderMaxPixels) throw Error(kFaderCanvasTooLarge);

    // Every formula field is compiled as it is read; a formula that does not compile stops here.
    TParser alpha_eq, eq_r, eq_g, eq_b;
    // Each formula is compiled inside its own field so a syntax error carries that field's label.
    // The order alpha, R, G, B decides which error is reported first.
    in_field(kAlphaLabel, [&] { alpha_eq.set_expression(s.alpha_equation); });
    in_field(kEquationLabels[0], [&] { eq_r.set_expression(s.equation_r); });
    in_field(kEquationLabels[1], [&] { eq_g.set_expression(s.equation_g); });
    in_field(kEquationLabels[2], [&] { eq_b.set_expression(s.equation_b); });
    // The blending context: the fader's own equations in its colour model, the grey level max(r, g, b).
    BlendContext ctx;
    ctx.equations[0] = &eq_r, ctx.equations[1] = &eq_g, ctx.equations[2] = &eq_b;
    ctx.model = s.hsl ? EquationModel::Hsv : EquationModel::Rgb;
    const blend_function blend = drawn_blend_mode(s.rgb_mode).function;
    const LD g = s.opacity;
    // The channel opacities are taken times the global opacity.
    const LD o_r = s.opacity_r * g, o_g = s.opacity_g * g, o_b = s.opacity_b * g;

    const RgbMap& old_rgb = entry.bitmap;
    const OpacityMap& old_alpha = entry.opacity_map;
    const RgbMap& new_rgb = now.bitmap;
    const OpacityMap& new_alpha = now.opacity_map;
    // A sample lies inside its maps when both maps hold it.
    const int old_w = std::min(old_rgb.width(), old_alpha.width()), old_h = std::min(old_rgb.height(), old_alpha.height());
    const int new_w = std::min(new_rgb.width(), new_alpha.width()), new_h = std::min(new_rgb.height(), new_alpha.height());
    const OpacityMap& sel = doc.selection;
    // The selection map may be smaller than the surface, so the test below stays within both.
    const int surface_w = std::min(doc.surface_width, sel.width());
    const int surface_h = std::min(doc.surface_height, sel.height());

    FaderResult out{RgbMap(s.canvas_width, s.canvas_height), OpacityMap(s.canvas_width, s.canvas_height)};
    for (int r = 0; r < s.canvas_height; ++r) {
        Rgb* rgb_row = out.bitmap.row(r);
        uint8_t* alpha_row = out.opacity_map.row(r);
        // Offsets are subtracted in 64 bits so extreme `old_y`/`new_y` values cannot overflow.
        const int64_t oy = int64_t(r) - s.old_y, ny = int64_t(r) - s.new_y;
        for (int c = 0; c < s.canvas_width; ++c) {
            const int64_t ox = int64_t(c) - s.old_x, nx = int64_t(c) - s.new_x;
            const bool old_in = ox >= 0 && ox < old_w && oy >= 0 && oy < old_h;
            const bool new_in = nx >= 0 && nx < new_w && ny >= 0 && ny < new_h;
            if (!old_in && !new_in) {
                rgb_row[c] = Rgb{255, 255, 255};
                alpha_row[c] = 0;
                continue;
            }
            if (!new_in) {
                rgb_row[c] = old_rgb(int(ox), int(oy));
                alpha_row[c] = old_alpha(int(ox), int(oy));
                continue;
            }
            if (!old_in) {
                rgb_row[c] = new_rgb(int(nx), int(ny));
                alpha_row[c] = new_alpha(int(nx), int(ny));
                continue;
            }
            const Rgb po = old_rgb(int(ox), int(oy)), pn = new_rgb(int(nx), int(ny));
            const int ao = old_alpha(int(ox), int(oy)), an = new_alpha(int(nx), int(ny));
            // w = 1 - s / 255 where the new sample shows on the surface, with the selection considered
            LD w = 1;
            if (s.selected_rgb) {
                // This is the new sample's position on the surface: the layer position plus the
                // surface offset plus the sample's coordinate within the layer.
                const int64_t sx = int64_t(now.x) + doc.surface_offset_x + nx;
                const int64_t sy = int64_t(now.y) + doc.surface_offset_y + ny;
                // For example, a selection byte of 51 gives w = 0.8, and 255 gives w = 0. Outside
                // the surface, w stays 1.
                if (sx >= 0 && sx < surface_w && sy >= 0 && sy < surface_h) w = 1 - sel(int(sx), int(sy)) / LD(255);
            }
            uint8_t alpha = alpha_rule(s.alpha, an, ao, alpha_eq);
            // alpha = Round(alpha (1 - w) + old w)
            if (s.selected_opacity) alpha = clamp_byte(round_half_even(alpha * (1 - w) + ao * w));
            const LD op = g * w;
            rgb_row[c] = blend(po, pn, op, o_r * w, o_g * w, o_b * w, ctx);
            alpha_row[c] = alpha;
        }
    }
    return out;
}

RgbMap fader_preview_picture(const FaderResult& result) {
    // Only the overlap of the two maps is rendered.
    const int w = std::min(result.bitmap.width(), result.opacity_map.width());
    const int h = std::min(result.bitmap.height(), result.opacity_map.height());
    RgbMap out(w, h);
    for (int r = 0; r < h; ++r) {
        const Rgb* src = result.bitmap.row(r);
        const uint8_t* alpha = result.opacity_map.row(r);
        Rgb* dst = out.row(r);
        for (int c = 0; c < w; ++c) {
            // For example, r = 3 and c = 7: 3 <= 4 holds and 7 <= 4 does not, so they differ and
            // the cell is 255.
            const int cell = ((r % 10 <= 4) != (c % 10 <= 4)) ? 255 : 127;
            // For example, a = 128, a channel of 200 and cell 255 give (25600 + 32385) / 256 =
            // 226.
            const int a = alpha[c];
            // channel = (alpha colour + (255 - alpha) cell) div 256
            dst[c] = Rgb{uint8_t((a * src[c].r + (255 - a) * cell) / 256), uint8_t((a * src[c].g + (255 - a) * cell) / 256),
                         uint8_t((a * src[c].b + (255 - a) * cell) / 256)};
        }
    }
    return out;
}

} // namespace vlr
