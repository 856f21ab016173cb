#pragma once
// One layer of a document and the records a document keeps beside its layers.
#include "expr/parser.h"
#include "imaging/map.h"
#include "velarium/document/blend_mode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vlr {

// Default formulas of the three channel equations: they reproduce the layer colour.
inline constexpr const char* kDefaultEquations[3] = {"a", "b", "c"};
// The labels of the three equation fields; an error of an equation is named by its field ("R: ...").
inline constexpr const char* kEquationLabels[3] = {"R:", "G:", "B:"};

struct layer {
    std::string parameters;  // "Other parameters:", handed to plug-ins, no meaning here
    std::string name;
    int32_t x = 0, y = 0;    // left and top edge in layer space
    int32_t width = 0, height = 0;
    BlendMode blend_mode = BlendMode::Normal;  // a number outside the list can come from a file
    float opacity = 1, opacity_r = 1, opacity_g = 1, opacity_b = 1;
    RgbMap bitmap;           // width x height
    OpacityMap opacity_map;  // width x height, 0 transparent .. 255 opaque
    uint32_t id = 0;         // unique among the document's layers and its history entries
    TParser equation_r, equation_g, equation_b;

    TParser& equation(int channel) { return channel == 0 ? equation_r : channel == 1 ? equation_g : equation_b; }
    const TParser& equation(int channel) const {
        return channel == 0 ? equation_r : channel == 1 ? equation_g : equation_b;
    }
};

// A layer of w x h, white and fully opaque, mode "Normal", opacities 1, equations "a", "b", "c".
layer make_white_layer(std::string name, int32_t width, int32_t height, uint32_t id);

// One stored surface view.
struct wsset {
    std::string name;
    std::string id;
    float zoom = 1;  // the "Scale:" value: the reciprocal of a view scale
    int32_t surface_offset_x = 0, surface_offset_y = 0;
    int32_t surface_width = 0, surface_height = 0;
    bool operator==(const wsset&) const = default;
};

// One key point of a spline curve.
struct spline_key_point {
    int32_t x = 0, y = 0;
    long double lx = 0, ly = 0;  // outgoing tangent at this point
    long double rx = 0, ry = 0;  // incoming tangent at the next point
    bool computed = false;       // tangents are up to date
    bool operator==(const spline_key_point&) const = default;
};

// One spline curve (Kochanek-Bartels through integer key points).
struct spline_curve {
    std::vector<spline_key_point> points;
    std::string name;
    long double k1 = 0, k2 = 0, k3 = 0, k4 = 0;  // tangent weights derived from tension, bias, continuity
    long double tension = 0, bias = 0, continuity = 0;
    uint8_t closed = 1;
    bool operator==(const spline_curve&) const = default;
};

// One history entry: what an operation saved before it changed a layer or the surface.
struct layer_history {
    std::string description;
    std::string parameters;
    std::string name;
    std::string equation_r, equation_g, equation_b;
    int32_t x = 0, y = 0, width = 0, height = 0;
    BlendMode blend_mode = BlendMode::Normal;
    float opacity = 1, opacity_r = 1, opacity_g = 1, opacity_b = 1;
    RgbMap bitmap;
    OpacityMap opacity_map;
    int32_t id = 0;
    int32_t kind = 0;  // 0 properties, 1 both maps, 2 opacity map, 3 RGB map, 4 and 5 the surface
    double time = 0;
};

} // namespace vlr
