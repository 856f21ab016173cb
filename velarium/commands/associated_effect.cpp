/*
 * Applies the main window's associated-effect settings to one layer, through the compiled run or
 * through a named effect from the effect list. The settings constructor parses the named effect's
 * parameters once, so a bad name or parameter throws when the object is built rather than when it
 * is used. For a named effect, apply adds the window's blending or blend settings that the user
 * did not give, copies the selection into a weight map and hands the layer's maps to the effect.
 * Otherwise it may first reload the texture through the "Auto" toggles and then calls the run.
 * shape_brush_mask builds a brush mask by colour keying a texture.
 */
#include "velarium/commands/associated_effect.h"

#include "base/error.h"
#include "velarium/document/blend.h"
#include "velarium/effects/convolution.h"
#include "velarium/effects/registry.h"

#include <algorithm>
#include <cstdio>
#include <cmath>

namespace vlr {

namespace {
// A real as a KEY=VALUE text that reads back as the same value.
std::string number_text(long double v) {
    char buf[64];
    // %.21Lg writes up to 21 significant digits, which fits easily within the 64-byte buffer.
    std::snprintf(buf, sizeof buf, "%.21Lg", v);
    return buf;
}
} // namespace

AssociatedEffect::AssociatedEffect() : run_(AssociatedSettings{}) {}

AssociatedEffect::AssociatedEffect(AssociatedSettings settings) : run_(std::move(settings)) {
    const AssociatedSettings& s = run_.settings();
    // The parsed parameters are thrown away here; the call only makes an unknown effect or a bad
    // parameter fail early.
    if (s.source == EffectSource::Other && !s.other_effect.empty()) {
        const Effect& e = effect_named(s.other_effect);
        parse_effect_params(e, s.other_params);
    }
}

std::string AssociatedEffect::description() const {
    const AssociatedSettings& s = settings();
    if (s.source == EffectSource::Other && !s.other_effect.empty()) return effect_named(s.other_effect).description;
    return "Constant Color";
}

void AssociatedEffect::apply(Document& doc, int index, const SurfaceRect& region, bool weighted,
                             const ProgressFn& progress) {
    // An index outside the layers or an empty region leaves the document untouched.
    if (index < 0 || index >= int(doc.layers.size()) || region.empty()) return;
    layer& l = doc.layers[size_t(index)];
    const AssociatedSettings& s = settings();
    // The layer's top-left corner in canvas coordinates, which region uses.
    const int left = l.x + doc.surface_offset_x, top = l.y + doc.surface_offset_y;
    if (s.source == EffectSource::Other) {
        // "---------------" (no effect chosen) changes nothing.
        if (s.other_effect.empty()) return;
        const Effect& effect = effect_named(s.other_effect);
        // The item runs with the window's blending: the filters' "Use blending equations" keys, or
        // the blend keys of an effect that blends its own colour (the functional gradient).
        std::vector<ParamText> given = s.other_params;
        // True only when the effect declares `key` and the user's parameters do not set it, so
        // values the user gave are never overridden.
        auto absent = [&](const char* key) {
            return effect.param(key) && std::none_of(given.begin(), given.end(),
                                                     [&](const ParamText& p) { return p.first == key; });
        };
        // An effect that takes "blending" gets the window's blending keys. Only one that has
        // neither "mode" nor "alpha" set gets the blend mode, where an unknown mode becomes
        // "Normal", plus the alpha rule and any missing opacity and channel values.
        if (absent("blending")) {
            for (const ParamText& p : blending_params(s))
                if (absent(p.first.c_str())) given.push_back(p);
        } else if (absent("mode") && absent("alpha")) {
            const BlendModeInfo* info = blend_mode_info(s.mode);
            given.push_back({"mode", info ? info->name : "Normal"});
            given.push_back({"alpha", kAlphaRuleNames[size_t(s.alpha)]});
            if (absent("opacity")) given.push_back({"opacity", number_text(s.global_opacity)});
            if (absent("channels"))
                given.push_back({"channels", number_text(s.opacity_r) + "," + number_text(s.opacity_g) + "," +
                                                 number_text(s.opacity_b)});
        }
        const EffectParams params = parse_effect_params(effect, given);
        // Canvas to layer coordinates: a region starting at x = 120 on a layer whose left is 100
        // starts at 20.
        const LayerRect rect{region.x1 - left, region.y1 - top, region.x2 - left, region.y2 - top};
        OpacityMap weight;
        EffectJob job;
        job.region = rect;
        job.progress = progress;
        job.canvas_x = left, job.canvas_y = top, job.layer_x = l.x, job.layer_y = l.y;
        if (weighted) {
            weight = OpacityMap(rect.width(), rect.height());
            for (int y = 0; y < rect.height(); ++y) {
                // The selection map is read at canvas coordinates, the same ones region uses, so
                // each weight matches the pixel under it.
                const uint8_t* from = doc.selection.row(region.y1 + y) + region.x1;
                std::copy(from, from + rect.width(), weight.row(y));
            }
            job.weight = &weight;
        }
        // The effect may replace or resize the maps, so both are moved back and the layer's size
        // is read again from the bitmap.
        EffectMaps maps{l.bitmap, l.opacity_map};
        effect.apply(params, maps, job);
        l.bitmap = std::move(maps.rgb);
        l.opacity_map = std::move(maps.opacity);
        l.width = l.bitmap.width();
        l.height = l.bitmap.height();
        return;
    }
    // The "Auto" toggles: the texture is the present surface or layer, its pixels shared.
    if (s.source == EffectSource::Texture && s.auto_surface)
        run_.set_texture(doc.clean, TextureReference::Surface);
    else if (s.source == EffectSource::Texture && s.auto_layer)
        run_.set_texture(l.bitmap, TextureReference::Layer);
    AssociatedTarget t;
    t.bitmap = &l.bitmap;
    t.opacity = &l.opacity_map;
    // Without weighting the run gets no selection.
    t.selection = weighted ? &doc.selection : nullptr;
    t.left = left, t.top = top;
    t.layer_x = l.x, t.layer_y = l.y;
    run_.apply(region, t, progress);
}

OpacityMap shape_brush_mask(const RgbMap& texture, Rgb key, int tolerance) {
    if (texture.empty()) throw Error(kNoTextureLoaded);
    if (texture.width() < 4 || texture.height() < 4) throw Error(kTextureTooSmallForBrush);
    // Only the top-left (2rx+1) by (2ry+1) pixels are read: a 10 x 8 texture gives rx = 4, ry = 3
    // and a 9 x 7 mask.
    const int rx = texture.width() / 2 - 1, ry = texture.height() / 2 - 1;
    // The clamp keeps T from being 0, so the division below is always defined.
    const int T = std::clamp(tolerance, 1, 255);
    OpacityMap mask(2 * rx + 1, 2 * ry + 1);
    for (int j = 0; j < mask.height(); ++j)
        for (int i = 0; i < mask.width(); ++i) {
            const Rgb c = texture(i, j);
            const double d = std::sqrt(double((key.r - c.r) * (key.r - c.r) + (key.g - c.g) * (key.g - c.g) +
                                              (key.b - c.b) * (key.b - c.b)));
            // With T = 100, a distance of 50 gives 127.5, which rounds to 128; a distance equal to
            // T gives 255.
            mask(i, j) = d > T ? uint8_t(255) : uint8_t(std::nearbyint(255 * d / T));  // halves to even
        }
    return mask;
}

} // namespace vlr
