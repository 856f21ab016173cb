#pragma once
// The "Fill" tool: floods outward from a pixel over the clean composite, marks every reached pixel and
// merges the marks into the selection map.
#include "velarium/document/composite.h"
#include "velarium/document/document.h"

namespace vlr {

enum class FillOverlay { Adunare, Scadere, And, Or, Xor, AndNot, OrNot, XorNot, Min, Max, Subst };
enum class FillDistance { Euclid, Manhattan, Chess };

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

// Floods from surface pixel (x, y) with the seed colour and merges the marks into doc.selection.
// Returns the rectangle of the surface whose selection bytes may have changed (empty when nothing
// happened, e.g. for a point outside the surface).
SurfaceRect flood_fill(Document& doc, int x, int y, Rgb seed, const FillSettings& settings);

} // namespace vlr
