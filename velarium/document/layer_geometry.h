#pragma once
// Commands that change one layer's maps: flips and rotations, crop and expand, growth, reduce,
// negative, reset, and loading pictures into the RGB map or the opacity map.
#include "imaging/edge.h"
#include "velarium/document/layer.h"

namespace vlr {

// Loads `picture` into the layer's RGB map: both maps take the picture's size, the RGB map the picture,
// and opacity byte (x, y) is rebuilt from the old opacity map through the edge mode:
// (edge(x, old width), edge(y, old height)) when both are inside, else `outside`.
// `width` and `height` become the picture's. A layer without maps takes `outside` everywhere.
void load_bitmap_into_layer(layer& l, const RgbMap& picture, EdgeMode mode, uint8_t outside);

} // namespace vlr
