#pragma once
// "... advanced": four per-pixel formulas (R, G, B, opacity) over a layer's maps.
#include "imaging/map.h"
#include "imaging/progress.h"
#include "velarium/effects/effect.h"

#include <string>

namespace vlr {

struct PixelFormulas {
    std::string r = "a", g = "b", b = "c", alpha = "d";
};

// Per pixel (column i, row j): a, b, c = red, green, blue / 255, d = opacity / 255,
// x = i / (width - 1), y = j / (height - 1) (0 along a dimension of one pixel);
// each channel becomes Set255(Round(255 v)) of its formula, all four seeing the pixel's old values.
// Formulas that fail to compile throw before anything changes; an evaluation error throws with the
// maps left exactly as they were. `progress` hears the share done on the calling thread (0 first,
// 1 last); when it asks to stop, Cancelled is thrown and the maps are left as they were.
void apply_pixel_formulas(RgbMap& rgb, OpacityMap& opacity, const PixelFormulas& formulas,
                          const ProgressFn& progress = {});

// The same inside `region` only (clipped to the maps; pixels outside keep their values). x and y stay
// relative to the whole layer. Formulas are compiled even when the region holds no pixel.
void apply_pixel_formulas(RgbMap& rgb, OpacityMap& opacity, const PixelFormulas& formulas, const LayerRect& region,
                          const ProgressFn& progress = {});

// The registry's entry "formula": keys r, g, b, a (defaults a, b, c, d), titled "... advanced".
// It ignores a selection weighting: the window acts on the whole region.
const Effect& pixel_formula_effect();

} // namespace vlr
