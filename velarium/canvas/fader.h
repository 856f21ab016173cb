#pragma once
// The fader: blends a history snapshot of a layer (old) with the layer's present state (new) on a
// canvas of its own size, pixel by pixel, under the user's alpha rule, blending mode and opacities.
#include "velarium/document/document.h"

#include <string>

namespace vlr {

// The alpha rules, in list order.
enum class FaderAlpha { Max, Min, Additive, SubtractNewOld, SubtractOldNew, NewLayer, OldLayer, UserDefined };
inline constexpr const char* kFaderAlphaNames[8] = {"MAX",        "MIN",       "Additive", "Substractive(New-Old)",
                                                    "Substractive(Old-New)", "New layer", "Old Layer", "User-defined"};

struct FaderSettings {
    int32_t canvas_width = 0, canvas_height = 0;
    int32_t old_x = 0, old_y = 0;  // where the snapshot's maps lie in the canvas
    int32_t new_x = 0, new_y = 0;  // where the layer's maps lie in the canvas
    FaderAlpha alpha = FaderAlpha::NewLayer;
    std::string alpha_equation = "max(x,y)";  // x = new opacity / 255, y = old opacity / 255
    BlendMode rgb_mode = BlendMode::Normal;   // "User-Defined" uses the three equations; outside the list: "Normal"
    std::string equation_r = "a", equation_g = "b", equation_b = "c";
    bool hsl = false;  // "HSL Model": the equations see and give hue, saturation and value
    long double opacity = 1;  // "Global opacity:"
    long double opacity_r = 1, opacity_g = 1, opacity_b = 1;  // "oR:", "oG:", "oB:" (before x opacity)
    bool selected_rgb = true;      // "Consider selected area for RGB/HSL Blend"
    bool selected_opacity = true;  // "Consider selected area for Opacity Blend"
};

struct FaderResult {
    RgbMap bitmap;           // canvas_width x canvas_height
    OpacityMap opacity_map;  // canvas_width x canvas_height
};

// Largest canvas the fader computes (pixels); larger sizes are refused with kFaderCanvasTooLarge.
inline constexpr int64_t kFaderMaxPixels = int64_t(1) << 28;
extern const char* const kFaderCanvasTooLarge;
extern const char* const kFaderCanvasNegative;

// For every canvas pixel (c, r): the old sample (c - old_x, r - old_y) of the entry's maps, the new
// sample (c - new_x, r - new_y) of the layer's maps.
//   - only one sample inside its maps: that pixel and opacity; neither: white, opacity 0;
//   - both: w = 1, or with selected_rgb and the new sample's surface position
//     (layer.x + surface_offset_x + sample x, likewise y) inside the surface, w = 1 - s / 255 with s
//     the selection byte there;
//     alpha = the alpha rule of (new, old), limited to 0..255 ("User-defined": Round(255 f(x, y)));
//     with selected_opacity: alpha = Round(alpha (1 - w) + old w);
//     colour = the RGB blending mode with the old pixel below and the new one above, weights
//     op = g w and op_c = o_c g w (g the global opacity), through the mode's blending function;
//     "User-Defined" evaluates the fader's three equations (a, b, c the new colour, x, y, t the old
//     one, d = op, e a random real drawn first), in the RGB model (RGB_to_RGB1) or through
//     RGB_to_HSV / HSV_to_RGB in the HSL model.
// The blending modes "Dissolve" and "User-Defined" draw from the process generator, pixel by pixel in
// row order. `entry` must be a kind-1 entry of `now`. Equations that do not compile, or whose
// evaluation fails, throw the evaluator's error; nothing is changed in any case (the function only
// reads).
FaderResult fade_layers(const Document& doc, const layer& now, const layer_history& entry,
                        const FaderSettings& settings);

// The preview: the result over a grey checkerboard of 10 x 10 cells (cell 255 where (r mod 10 <= 4)
// differs from (c mod 10 <= 4), else 127): channel = (alpha colour + (255 - alpha) cell) div 256.
RgbMap fader_preview_picture(const FaderResult& result);

} // namespace vlr
