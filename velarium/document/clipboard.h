#pragma once
// Pictures between a document and the clipboard: the layer and surface pictures written, the picture
// read back as colours, and the three pastes.
#include "imaging/edge.h"
#include "velarium/document/document.h"

#include <QImage>

#include <cstdint>

namespace vlr {

// A map as an opaque 24-bit picture (QImage::Format_RGB32, every pixel's fourth byte 0xFF).
QImage picture_of_map(const RgbMap& rgb);

// An opacity (or selection) map as a grey picture: byte (x, y) in all three colour bytes.
QImage picture_of_grey(const OpacityMap& grey);

// The 24-bit layer picture: pixel (x, y) = RGB element (x, y).
QImage layer_rgb_picture(const layer& l);
// The 32-bit layer picture: colours with the opacity byte as the fourth byte, as an image with a
// straight (not premultiplied) alpha channel (QImage::Format_ARGB32).
QImage layer_rgba_picture(const layer& l);
// The opacity picture: opacity byte (x, y) in all three colour bytes.
QImage layer_opacity_picture(const layer& l);
// The surface picture: the clean composite of the last redraw.
QImage surface_picture(const Document& doc);

// A clipboard picture as 24-bit colours: the colour bytes as stored, any alpha dropped (a straight
// alpha picture keeps its colours under alpha 0 as well; a premultiplied one is unpremultiplied first).
// Throws vlr::Error for a null picture or one over the picture pixel limit.
RgbMap map_of_picture(const QImage& picture);

// The position of a pasted picture of `size` on a surface side: (surface - size) div 2, truncating
// toward zero (a picture wider than the surface gets a negative position).
int32_t paste_position(int32_t surface, int32_t size);

// "Paste (new layer)": appends "Layer " + new count at the centred position, mode "Normal", opacities
// 1, equations "a", "b", "c", the picture as RGB map, opacity 255, a fresh id. Returns its index.
int paste_new_layer(Document& doc, const RgbMap& picture);

// "Paste (inherit in layer)": the picture becomes the layer's RGB map; the opacity map takes the
// picture's size and is rebuilt from the old one through the edge mode (outside value where the
// mode leaves a coordinate outside).
void paste_into_layer(layer& l, const RgbMap& picture, EdgeMode mode, uint8_t outside);

// "Paste (inherit as opacity)": the layer keeps its size; opacity byte (x, y) becomes
// combine(o, (R + G + B) div 3) of picture pixel (edge(x, w), edge(y, h)), or `outside` where the edge
// mode leaves either coordinate outside the picture.
void paste_as_opacity(layer& l, const RgbMap& picture, EdgeMode mode, OpacityLoadMode load_mode, uint8_t outside);

} // namespace vlr
