#pragma once
// Commands that change one layer's maps: flips and rotations, crop and expand, growth, reduce,
// negative, reset, and loading pictures into the RGB map or the opacity map.
#include "imaging/edge.h"
#include "velarium/document/layer.h"

#include <string>

namespace vlr {

// Loads `picture` into the layer's RGB map: both maps take the picture's size, the RGB map the picture,
// and opacity byte (x, y) is rebuilt from the old opacity map through the edge mode:
// (edge(x, old width), edge(y, old height)) when both are inside, else `outside`.
// `width` and `height` become the picture's. A layer without maps takes `outside` everywhere.
void load_bitmap_into_layer(layer& l, const RgbMap& picture, EdgeMode mode, uint8_t outside);

// Loads `picture` into the opacity map, which keeps the layer's size: for each layer pixel (x, y) with
// (edge(x, picture width), edge(y, picture height)) both inside, g = (R + G + B) div 3 of that picture
// pixel and the byte becomes combine_opacity(load_mode, o, g); other bytes stay. Nothing happens for a
// layer or picture without pixels.
void load_opacity_into_layer(layer& l, const RgbMap& picture, OpacityLoadMode load_mode, EdgeMode mode);

// The exact transforms of the "Rot." menu; both maps move together, x and y stay.
enum class LayerTransform {
    Rotate90Clockwise,  // H x W, new (x', y') takes old (y', H - 1 - x')
    Rotate90Trigonometrical,  // H x W, old (W - 1 - y', x')
    Rotate180,          // W x H, old (W - 1 - x', H - 1 - y')
    FlipHorizontal,     // W x H, old (W - 1 - x', y')
    FlipVertical,       // W x H, old (x', H - 1 - y')
    Pivot,              // H x W, old (y', x')
};
void transform_layer(layer& l, LayerTransform t);

// "Arbitrary": turns the layer by `degrees` (positive clockwise on screen) about its centre, sampled
// bilinearly into the new box, then runs reduce_layer. False (nothing changes) for a layer one pixel
// wide or high, which has no 2 x 2 cell to sample from. Throws vlr::Error for a non-finite angle or a
// box above the picture pixel limit.
bool rotate_layer(layer& l, long double degrees);

// The rotated maps before the reduction (what rotate_layer reduces); same rules.
bool rotate_layer_maps(layer& l, long double degrees);

// Crop/expand: the maps become (W + left + right) x (H + up + down); new pixel (x', y') takes old
// (x' - left, y' - up) inside the old layer, else white with opacity 0. With `keep` x decreases by left
// and y by up, so the content stays where it was on the surface. False (nothing changes) when the new
// width or height would be below 1. Throws vlr::Error above the picture pixel limit.
bool crop_layer(layer& l, int32_t left, int32_t right, int32_t up, int32_t down, bool keep);

// Growth for the painting tools: crop/expand with keep; nothing happens when all four amounts are below
// 1 or when the new width or height would be below 1. No history, no redraw.
bool grow_layer(layer& l, int32_t top, int32_t right, int32_t left, int32_t bottom);

// "Reduce": the maps shrink to the bounding box of the opacity bytes that are not 0, its top-left
// corner becoming (0, 0); x and y stay. False (nothing changes) when every byte is 0.
bool reduce_layer(layer& l);

// "Negative": every opacity byte o becomes 255 - o.
void negate_opacity(layer& l);

// "Reset": the value typed, Round(|v|) limited to 0..255. Throws vlr::Error (the conversion message)
// for text that is not a number.
uint8_t reset_value_from_text(const std::string& text);
void reset_opacity(layer& l, uint8_t value);

// "Neglijate"'s outside value as typed: Round(min(max(v, 0), 255)). Throws vlr::Error (the conversion
// message) for text that is not a number.
uint8_t outside_value_from_text(const std::string& text);

} // namespace vlr
