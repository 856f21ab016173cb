#pragma once
// The associated effect: what the selection map or a brush stamp applies to the selected layer. Every
// associated effect follows one contract (below); the main window holds the current one in a slot,
// which the stamp brush calls under every stamp and "Apply Effect" calls over the selection.
#include "imaging/map.h"
#include "velarium/document/composite.h"

#include <memory>

namespace vlr {

// What one application acts on.
struct EffectTarget {
    RgbMap* bitmap = nullptr;             // the layer's colours
    OpacityMap* opacity = nullptr;        // the layer's opacity map
    const OpacityMap* selection = nullptr;  // the strength per canvas pixel; null: 255 everywhere
    int left = 0, top = 0;                // the layer's canvas origin (x + surface offset x, ...)
    int layer_index = -1;
    float channel_opacity[3] = {1, 1, 1};  // oR, oG, oB, each times the global opacity
};

class AssociatedEffect {
public:
    virtual ~AssociatedEffect() = default;
    // "Restrict to layer" (true): regions are clipped to the layer; "Expand layer" (false): the layer
    // grows to contain them.
    virtual bool restrict_to_layer() const { return true; }
    // Applies the effect over the canvas rectangle `region` (inclusive, already inside the layer):
    // for every canvas pixel, s = the selection byte (or 255), the alpha rule gives the new opacity
    // and a weight, and the effect colour is blended over the layer pixel with that weight.
    virtual void apply(const SurfaceRect& region, const EffectTarget& target) const = 0;
};

// The constant colour with the window's starting rules: colour (95, 112, 255), "Normal" blending,
// alpha rule "Foreground" (new opacity max(o, s), weight s), opacities 1.
class ConstantColourEffect : public AssociatedEffect {
public:
    Rgb colour{95, 112, 255};
    void apply(const SurfaceRect& region, const EffectTarget& target) const override;
};

// The effect the slot holds at program start.
std::shared_ptr<const AssociatedEffect> default_associated_effect();

} // namespace vlr
