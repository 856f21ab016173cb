#pragma once
// Tidewarp's state: one source picture, the displacement map that says which source position every
// output pixel shows, the frozen map, the shown picture and the view settings.
#include "exchange/map_file.h"
#include "imaging/map.h"
#include "imaging/rect.h"

#include <cstdint>

namespace tidewarp {

using vlr::OpacityMap;
using vlr::PositionMap;
using vlr::Rect;  // inclusive rectangle of output pixels
using vlr::Rgb;
using vlr::RgbMap;
using vlr::SourcePos;

enum class Extrapolation { Boundary, Mirror, Wrap };
enum class DisplayMode { RGB, Alfa, RGBA };

struct Model {
    int W = 0, H = 0;
    RgbMap colour;            // the source picture
    OpacityMap alpha;         // the source alpha; empty unless alpha_mode
    bool alpha_mode = false;  // the picture came with alpha (a 32-bit bitmap, or any picture with alpha)
    PositionMap map;          // displacement map, W x H
    OpacityMap frozen;        // 0 free .. 255 frozen, W x H
    RgbMap shown;             // the rendered picture, W x H

    // View settings; they survive opening another picture.
    DisplayMode display = DisplayMode::RGB;
    Rgb backdrop{255, 255, 255};
    Rgb tint{128, 0, 0};
    long double tint_strength = 0.5L;  // "Visible selection": 0.5 checked, 0 unchecked
    Extrapolation extrapolation = Extrapolation::Boundary;

    bool has_picture() const { return W > 0 && H > 0; }
    Rect whole() const { return {0, 0, W - 1, H - 1}; }
};

} // namespace tidewarp
