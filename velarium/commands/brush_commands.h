#pragma once
// The commands behind the "Brush" and "Spray" tools that change layers: the "Effect brush" history
// entry a stamping press records, and the stamp brush, which applies the associated effect under
// every stamp. Painting the selection map itself is the canvas tools' work (canvas_controller.h).
#include "velarium/canvas/brush_engine.h"
#include "velarium/commands/associated_effect.h"
#include "velarium/commands/session.h"

namespace vlr::commands {

// A press in "Stamp (effect)" mode: a history entry of kind 1, "Effect brush", for the selected layer
// (nothing without a document, without such a layer, or while recording is off).
Change start_effect_brush(Session& s);

// The stamp brush at canvas point (x, y) on the selected layer: the distance test, then Applies
// stamps, each copying the mask into the selection map under the stamp (the stencil) and applying
// `effect` over the stamp rectangle, clipped to the layer ("Restrict to layer") or with the layer grown
// to contain it ("Expand layer"). History recording is off meanwhile (the press recorded "Effect
// brush"). Returns the area to refresh (the stamps' unclipped bounding box), the whole surface when the
// layer grew, nothing when the distance test stopped the call or there is no such layer.
Change stamp_with_effect(Session& s, AssociatedEffect& effect, const BrushParams& brush, BrushPoints& points,
                         int x, int y, bool force);

} // namespace vlr::commands
