#pragma once
// "TextRender" ▸ "Render": the text rendered into the selected layer, optionally textured.
#include "velarium/commands/session.h"
#include "velarium/effects/associated.h"
#include "velarium/effects/registry.h"

#include <vector>

namespace vlr::commands {

// Renders the text of the "text" parameters into layer `layer_index` through apply_effect: a kind-1
// entry "TextRender" is recorded before the layer's maps are replaced by the bitmap's (the layer takes
// its size, its position stays). With `texture` (the associated effect's settings, "Texture" checked)
// the texture is then painted into the letters under a "Constant Color" entry of its own: the whole
// layer at full strength, alpha rule "Neuter" (the letters keep their opacity), channel opacities 1,
// the layer's pixels addressed as if it lay at the surface origin. A texture source without a texture
// is refused (vlr::Error kNoTextureLoaded) before anything changes. Nothing without a document or such
// a layer.
Change render_text(Session& s, int layer_index, const std::vector<ParamText>& params,
                   const AssociatedSettings* texture = nullptr);

} // namespace vlr::commands
