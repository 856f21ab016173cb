#pragma once
// The "Fill" tool: floods outward from a pixel over the clean composite, marks every reached pixel and
// merges the marks into the selection map.
#include "velarium/document/composite.h"
#include "velarium/document/document.h"

#include <cstdint>

namespace vlr {

enum class FillOverlay { Adunare, Scadere, And, Or, Xor, AndNot, OrNot, XorNot, Min, Max, Subst };
enum class FillDistance { Euclid, Manhattan, Chess };

// "Overlay method:" items in FillOverlay order, and "Distance type:" items in FillDistance order.
inline constexpr const char* kFillOverlayItems[11] = {"Adunare", "Scadere", "AND",  "OR",  "XOR",  "AND NOT",
                                                      "OR NOT",  "XOR NOT", "Min", "Max", "Subst"};
inline constexpr const char* kFillDistanceItems[3] = {"Euclid", "Manhattan", "Chess"};

// The "Fill options" settings, with their defaults.
struct FillSettings {
    bool adaptive = true;   // "Adaptive dispersion"; false: "Boolean dispersion"
    int value = 255;        // "Selection value:" 1..255
    int tolerance = 25;     // "Tolerance:" 1..255
    bool directions[3][3] = {{true, true, true}, {true, true, true}, {true, true, true}};  // [dy + 1][dx + 1]
    FillOverlay overlay = FillOverlay::Max;
    bool hsl = false;       // "Color space:" HSL; false: RGB
    double weights[3] = {1, 1, 1};
    FillDistance distance = FillDistance::Euclid;
};

// Floods from surface pixel (x, y) with the seed colour and merges the marks into doc.selection
// (fitted to the surface first). Returns the rectangle of the surface whose selection bytes may have
// changed: the whole surface for overlays that change bytes the flood did not reach (AND, OR NOT,
// XOR NOT, Min, Subst), else the bounding box of the marks; empty when nothing happened (a point
// outside the surface, or a clean composite that does not have the surface's size).
// Values outside 1..255 are held at the nearest end. Distances are computed in double precision.
// Throws vlr::Error for a surface too large to number its pixels in 32 bits.
SurfaceRect flood_fill(Document& doc, int x, int y, Rgb seed, const FillSettings& settings);

// The same rule, written plainly (a first-in first-out queue of points, a work map of
// (width + 1) x (height + 1) marks, components and distances computed at every visit); for tests of
// the fast path above.
SurfaceRect flood_fill_reference(Document& doc, int x, int y, Rgb seed, const FillSettings& settings);

// A colour's three components as the fill compares them: R, G, B, or with `hsl` the hue byte (hue in
// degrees x 255 / 360 rounded half to even, 170 without saturation), the saturation byte
// ((max - min) / max x 255 rounded, 0 for black) and max(R, G, B). Computed exactly.
Rgb fill_components(Rgb c, bool hsl);

// overlay(selection byte s, mark m) of an overlay method.
uint8_t fill_overlay(FillOverlay method, uint8_t s, uint8_t m);

// True when overlay(s, 0) == s for every s: the flood then changes only the pixels it reached.
bool fill_overlay_keeps_unreached(FillOverlay method);

} // namespace vlr
