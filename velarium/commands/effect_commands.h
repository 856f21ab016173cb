#pragma once
// Applying an effect of the registry to a layer: the one command behind every effect window, the
// presets and `vlr effect`.
#include "velarium/commands/session.h"
#include "velarium/document/composite.h"
#include "velarium/effects/registry.h"

#include <optional>
#include <string>
#include <vector>

namespace vlr {

// Applies effect `name` with the KEY=VALUE texts `params` (as typed; keys not given take their
// defaults) to layer `layer_index` (0 = bottom) of the session's document.
//
// `region`: a rectangle of the surface, as the selection bounds give one; the effect acts on its part
// that lies both on the surface and on the layer. Without it the effect acts on the whole layer.
//
// Order: without a document, or with no such layer, nothing happens and Change::nothing() is
// returned. Then the effect and its parameters are checked (vlr::Error as effect_named and
// parse_effect_params throw them). A region that misses the layer or the surface changes nothing
// either (Change::nothing(), no history entry). Then the effect runs
// through s.work.run(effect.busy_label, ...) on copies of the layer's maps. Only when it succeeds is
// a history entry recorded (kind 1 for an effect that writes both maps, 2 the opacity only, 3 the
// colours only; the effect's description) and are the results put into the layer (with its new
// width and height when the effect resized it). A formula that does not compile, an evaluation error
// or Cancelled passes through with the layer and the history exactly as they were.
//
// `weighted` (with a region): each pixel is weighted by the document's selection byte there
// (EffectJob::weight), as "Apply on selected area" asks.
//
// An effect that writes the selection (EffectWrites::Selection) gets the document's selection map (at
// the surface's size) and the layer's colours, and acts on the whole selection: `region` and
// `weighted` do not apply. Its new selection is put in place with the rule of the selection edits:
// while the document records surface changes, a kind-4 entry "Selection Map Edit" keeps the surface
// and the selection first. It returns Change::of_view over the whole surface (the view drawn).
//
// Returns the changed rectangle of the surface (Change::of_area) when a region was given and the
// layer kept its size, otherwise Change::of_surface; `history` tells whether an entry was recorded
// (not while recording is off). Nothing is redrawn: the caller refreshes what the change names.
Change apply_effect(Session& s, const std::string& name, const std::vector<ParamText>& params, int layer_index,
                    std::optional<SurfaceRect> region = std::nullopt, bool weighted = false);

} // namespace vlr
