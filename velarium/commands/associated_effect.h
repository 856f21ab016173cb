#pragma once
// The associated-effect slot: the main window's "Associated effect" settings, compiled, which the
// stamp brush calls under every stamp and "Apply Effect" calls over the selection. The pixel rule is
// the associated effect's (velarium/effects/associated.h); this adds what needs a document: the
// textures the "Auto" toggles reload, the layer, and the "Other effects ..." of the effect list.
#include "velarium/document/document.h"
#include "velarium/effects/associated.h"

#include <string>

namespace vlr {

class AssociatedEffect {
public:
    // The window's starting values (the constant colour (95, 112, 255), "Normal", "Foreground").
    AssociatedEffect();
    // Throws the evaluator's error, named by its field, for an equation the settings use that does
    // not compile; vlr::Error for an "Other effects" name the effect list does not have.
    explicit AssociatedEffect(AssociatedSettings settings);

    const AssociatedSettings& settings() const { return run_.settings(); }
    bool restrict_to_layer() const { return settings().restrict_to_layer; }
    // The history entry an application records: "Constant Color" (kind 1) for the colour and the
    // texture, the effect's own description for "Other effects" (kind 1: the layer may grow).
    std::string description() const;

    // Applies the effect to layer `index` of `doc` over the canvas rectangle `region` (inside the
    // layer), weighted by the document's selection map when `weighted` (else strength 255). With a
    // texture "Auto" toggle down the texture is first taken again from the surface or from the layer
    // (sharing its pixels, not copying them). Writes the layer's maps in place: callers that must
    // survive a failure keep the layer (copies share their pixels) and put it back.
    void apply(Document& doc, int index, const SurfaceRect& region, bool weighted, const ProgressFn& progress = {});

    // The compiled settings (the plug-in read-back blends returned pixels through them).
    AssociatedRun& run() { return run_; }

private:
    AssociatedRun run_;
};

// "Shape brush": the brush mask from the texture by colour keying, rx = width div 2 - 1 and
// ry = height div 2 - 1; mask(i, j) = 255 where the distance d between the key colour and texture
// pixel (i, j) exceeds the tolerance T, else round(255 d / T). Throws vlr::Error kNoTextureLoaded
// without a texture and kTextureTooSmallForBrush for one narrower or lower than 4 pixels.
inline constexpr const char* kTextureTooSmallForBrush =
    "The texture must be at least 4 x 4 pixels to shape a brush from it.";
OpacityMap shape_brush_mask(const RgbMap& texture, Rgb key, int tolerance);

} // namespace vlr
