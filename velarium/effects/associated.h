#pragma once
// The associated effect: what the selection map, or a brush stamp, applies to a layer. The effect
// colour (a constant colour or a texture) is blended over the layer pixel with one of the blending
// modes, weighted by an alpha rule that also gives the layer's new opacity:
//   s = the strength at the canvas pixel (the selection byte, or 255),
//   (new opacity, weight) = alpha rule(s, layer opacity),
//   layer pixel = blend(lower = layer pixel, upper = effect colour,
//                       channel opacities x weight / 255, overall weight / 255).
// Plain logic on maps; the commands pick the layer and the region and record history.
#include "expr/parser.h"
#include "imaging/edge.h"
#include "imaging/map.h"
#include "imaging/progress.h"
#include "velarium/document/blend_mode.h"
#include "velarium/document/composite.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlr {

enum class EffectSource { Constant, Texture, Other };
// Where the texture is anchored: the layer, the surface, or the corner of each applied region.
enum class TextureReference { Layer, Surface, Point };
enum class AlphaRule { Neuter, Foreground, Background, UserDefined, SmartSudden, SmartLinear, Imprint };
// How the "User-Defined" blend sees the colours: RGB / 255, or hue, saturation and value.
enum class ColourModel { Rgb, Hsl };

// The alpha rules as the window lists them, and their short names (`vlr effect associated alpha=`).
inline constexpr std::array<const char*, 7> kAlphaRuleTitles = {
    "Neuter", "Foreground", "Background", "User-defined", "Foreground Smart (sudden)", "Foreground Smart (linear)",
    "Imprint"};
inline constexpr std::array<const char*, 7> kAlphaRuleNames = {"neuter",       "foreground",   "background", "user",
                                                                "smart-sudden", "smart-linear", "imprint"};

inline constexpr const char* kNoTextureLoaded = "No texture loaded.";

// Everything the "Associated effect" window holds; the defaults are the window's starting values.
struct AssociatedSettings {
    EffectSource source = EffectSource::Constant;
    Rgb colour{95, 112, 255};
    RgbMap texture;  // empty: none loaded
    int32_t offset_x = 0, offset_y = 0;
    TextureReference reference = TextureReference::Surface;
    EdgeMode edge = EdgeMode::Mirror;
    bool auto_surface = false;  // the "Auto" beside "Load surface": reload the surface before applying
    bool auto_layer = false;    // the "Auto" beside "Load layer"
    std::string other_effect;   // the registry name of the "Other effects ..." item chosen ("" changes nothing)
    std::vector<std::pair<std::string, std::string>> other_params;  // its KEY=VALUE settings
    BlendMode mode = BlendMode::Normal;
    AlphaRule alpha = AlphaRule::Foreground;
    std::string alfa_l = "max(x,y)", alfa_b = "y";  // "AlfaL:", "AlfaB:" in x = o / 255, y = s / 255
    std::string equation_r = "a", equation_g = "b", equation_b = "c";
    ColourModel model = ColourModel::Rgb;
    long double global_opacity = 1, opacity_r = 1, opacity_g = 1, opacity_b = 1;
    bool restrict_to_layer = true;  // "Restrict to layer", else "Expand layer"
    uint8_t imprint_value = 128;
    uint8_t smart_threshold = 2;  // θ of the "Smart" rules

    // Choosing "Background" also sets the blend mode to "Invisible" (the colour stays); choosing any
    // other rule while the mode is "Invisible" sets it back to "Normal".
    void choose_alpha(AlphaRule rule);
    // The channel opacities as applied: oR, oG, oB times the global opacity.
    long double channel_opacity(int channel) const;
};

// One row of the alpha-rule table (s = strength, o = layer opacity, θ the threshold):
//   Neuter (o, s); Foreground (max(o, s), s); Background (min(o, 255 - s), s);
//   Smart (sudden): o >= θ: (max(o, s), s); o < θ: (o, 0) when s <= 1, else (s, 255);
//   Smart (linear): (max(o, s), o > θ ? s : round(255 + (o - θ)(255 - s) / (255 - θ))), the weight held
//     to 0..255; with θ = 255 the weight is 255 for o = 255 and 0 below (the formula divides by zero);
//   Imprint ((o (255 - s) + imprint s) div 256, 0).
// "User-defined" needs its equations: see AssociatedRun.
struct AlphaResult {
    uint8_t opacity;
    uint8_t weight;
    bool operator==(const AlphaResult&) const = default;
};
AlphaResult alpha_rule(AlphaRule rule, uint8_t s, uint8_t o, uint8_t threshold, uint8_t imprint);

// The texture pixel for canvas pixel (x, y) of a region whose top-left corner is (x0, y0), on a layer
// at (layer_x, layer_y): "Surface" (x + offset X, y + offset Y), "Layer" (x + offset X - layer_x, ...),
// "Point of appliance" (x - x0 + offset X, ...); the edge mode brings x back against the width, then y
// against the height. Nothing where "Neglect" rejects the point or no texture is loaded.
std::optional<Rgb> texture_sample(const AssociatedSettings& s, int x, int y, int x0, int y0, int layer_x, int layer_y);

// What one application acts on. The selection is read at canvas (x - selection_x, y - selection_y)
// (the document's selection map: 0, 0); none: strength 255 everywhere.
struct AssociatedTarget {
    RgbMap* bitmap = nullptr;
    OpacityMap* opacity = nullptr;
    const OpacityMap* selection = nullptr;
    int selection_x = 0, selection_y = 0;
    int left = 0, top = 0;        // the canvas point of layer pixel (0, 0)
    int layer_x = 0, layer_y = 0;  // the layer's own position ("Layer" reference)
};

// The settings compiled: the "AlfaL:", "AlfaB:" and the three blend equations. Applies the constant
// colour or the texture ("Other effects" run through the effect registry: see the commands).
class AssociatedRun {
public:
    // Throws the evaluator's error for an equation that does not compile, named by its field
    // ("AlfaL: ...", "R: ..."; "H: ..." in the HSL model). Only the equations the settings use are
    // compiled.
    explicit AssociatedRun(AssociatedSettings settings);
    const AssociatedSettings& settings() const { return s_; }
    // The texture taken again (the "Auto" toggles), with the reference that load sets.
    void set_texture(RgbMap texture, TextureReference reference) {
        s_.texture = std::move(texture);
        s_.reference = reference;
    }

    // Applies the effect over the canvas rectangle `region` (inclusive; clipped here to the layer and
    // to the selection map). Pixels the texture does not reach ("Neglect"), and with "Imprint" pixels of
    // strength 0, are left untouched. Throws vlr::Error kNoTextureLoaded for a texture source without a
    // texture (nothing changes), the evaluator's error for an equation that fails (pixels before it are
    // changed: callers work on copies), Cancelled when `progress` asks to stop.
    // Rows run in bands on several threads (one with `threads` false) when nothing draws random
    // numbers; otherwise in order on the calling thread.
    void apply(const SurfaceRect& region, const AssociatedTarget& target, const ProgressFn& progress = {},
               bool threads = true);
    // The same, pixel by pixel straight from the rule (the tests compare the two).
    void apply_reference(const SurfaceRect& region, const AssociatedTarget& target);

    // One pixel of the settings' blending mode (its equations for "User-Defined") over `lower` with
    // `upper` and the weights given, and the settings' alpha rule for strength `s` over opacity `o`:
    // the plug-in read-back blends returned pixels with them.
    Rgb blend_pixel(Rgb lower, Rgb upper, long double op, const long double op_c[3]);
    AlphaResult alpha_of(uint8_t s, uint8_t o);
    // The blend of `upper` over `lower` at an alpha rule's weight byte with the channel opacities, for
    // effects that bring their own colour and opacity (the convolution filters' "Use blending
    // equations"; alpha_of gives the weight). Not for several threads at once (the equations keep
    // their variables here).
    Rgb blend_at(Rgb lower, Rgb upper, uint8_t weight);
    // Whether the settings draw from the process generator (then pixels must go in the rule's order).
    bool draws_random() const { return draws_; }

private:
    bool fast_path() const;
    // Rows of `part` (already clipped) pixel by pixel; `region` anchors "Point of appliance".
    void apply_rows(const SurfaceRect& region, const SurfaceRect& part, const AssociatedTarget& target);

    AssociatedSettings s_;
    TParser alfa_l_, alfa_b_, eq_[3];
    bool draws_ = false;  // something draws from the process generator
};

// The names of the blending list (case-insensitive); nullopt for a name not in it.
std::optional<BlendMode> blend_mode_by_name(std::string_view name);

} // namespace vlr
