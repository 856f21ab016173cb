#pragma once
// "Opacity functions": four tools that rewrite a selection map in place. "Simple function" passes
// every selection byte through a formula; "Color selection" builds the selection from the composite's
// colours by attraction to and rejection from lists of sample colours; "Grow/shrink" dilates or erodes
// it with a 3 x 3 element; "Blur/Sharpen" runs a 3 x 3 integer kernel over it. No widgets and no
// document: the commands pick the maps, record history and draw the view.
#include "imaging/edge.h"
#include "velarium/effects/effect.h"
#include "imaging/map.h"

#include <array>
#include <string>
#include <vector>

namespace vlr {

// A changed part of the selection, inclusive; empty when nothing changed.
struct SelectionRect {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    bool empty() const { return x2 < x1 || y2 < y1; }
};

// ---- "Simple function"

// Every selection byte s becomes f(X) with X = s / 255: v = Round(255 f) brought into 0..255 by the
// edge mode over the length 256 (so f(x) = x maps every byte to itself, and results never wrap past
// a byte). The formula is compiled first (its error named "f(x)="); an evaluation error throws with
// the map unchanged. Returns the whole map's rectangle (or empty for an empty map).
SelectionRect apply_selection_function(OpacityMap& selection, const std::string& formula, EdgeMode mode);

// ---- "Color selection"

enum class SampleFilter { Liniar, Gaussian, Lanczos, Square, SquareRootl };
// The filters' names as the list shows them: "Liniar", "Gaussian", "Lanczos", "Square", "Square Rootl".
const std::vector<std::string>& sample_filter_names();

// Hue, saturation and value of a colour, all three on 0..255 (hue x 255 / 360, saturation x 255).
void colour_hsv255(Rgb c, long double& hue, long double& saturation, long double& value);

struct SampleColour {
    Rgb colour;
    long double hue = 0, saturation = 0, value = 0;  // colour_hsv255 of the colour
    long double radius = 25;                          // "Raza:" when added
};
// A sample of `colour` with its hue, saturation and value. Throws vlr::Error for a radius of 0 or less.
SampleColour make_sample(Rgb colour, long double radius);
// The list line: "[r,g,b] [round(h),round(s),round(v)] [radius]".
std::string sample_line(const SampleColour& s);
// "Raza:" as typed: a real greater than 0. Throws vlr::Error otherwise.
long double sample_radius_from_text(const std::string& text);

// The filter of a normalised distance u >= 0: "Liniar" max(1 - u, 0); "Gaussian" exp(-(sigma u)^2);
// "Lanczos" 1 at 0, sin(pi u) / (pi u) below 1, else 0; "Square" max(1 - u, 0)^2; "Square Rootl"
// sqrt(max(1 - u, 0)).
long double sample_filter(SampleFilter f, long double u, long double sigma);

struct ColourSelection {
    std::vector<SampleColour> attraction, rejection;
    SampleFilter filter = SampleFilter::Liniar;
    long double sharpness = 1.4959965L;       // sigma of "Gaussian"
    bool hsl = false;                          // "HSL": distances over hue, saturation, value
    std::array<long double, 3> weights{1, 1, 1};  // W1, W2, W3: one per channel
    bool entire = false;                       // "Entire surface"; else "Selected surface"
    std::string formula = "x*(1-y)*t";         // "O(x,y)="
};

// Attraction: 1 with no samples, else min(1, sum of filter(d_k)) with
// d_k = sqrt(W1 (c1 - c1_k)^2 + W2 (c2 - c2_k)^2 + W3 (c3 - c3_k)^2) / radius_k over the channels of the
// chosen space: each weight scales its own channel's difference.
long double sample_attraction(const ColourSelection& cs, Rgb c);
// Rejection: 0 with no samples, else min(1, sum of filter(e_k)), e_k the unweighted distance / radius_k.
long double sample_rejection(const ColourSelection& cs, Rgb c);

// Over the region (the whole surface for `entire`, else the bounds of the selection bytes above 1):
// x = attraction, y = rejection of the clean composite's colour, t = the selection byte / 255; the byte
// becomes Round(255 O) limited to 0..255. `clean` has the selection's size. Throws vlr::Error for a
// sample of radius 0 or less, the evaluator's error for the formula ("O(x,y)="); the map is left as it
// was on any error. Returns the region.
SelectionRect apply_colour_selection(OpacityMap& selection, const RgbMap& clean, const ColourSelection& cs);

// ---- "Grow/shrink" and "Blur/Sharpen"

// A 3 x 3 grid, row-major: grid[r * 3 + c] is the cell in column c, row r.
using SelectionGrid = std::array<long double, 9>;

// n iterations of a 3 x 3 dilation (grow) or erosion (shrink): a cell counts when above 0.5, and cell
// (c, r) reaches the neighbour at offset (1 - c, 1 - r). Each iteration builds a new map whose
// interior pixels start from their previous value and take the max (min) with every counted
// neighbour, the outermost rows and columns 0; after the last, the interior is written back (the
// selection's own border never changes). Returns the interior (empty for a map under 3 x 3).
SelectionRect grow_shrink_selection(OpacityMap& selection, const SelectionGrid& element, int iterations, bool grow);

enum class KernelMode { Plain, Grow, Shrink };
// n iterations of the kernel k = the rounded cells: S = sum k(c, r) prev(x + c - 1, y + r - 1),
// D = |sum k| (1 when 0), q = S div D (truncated). Plain: |q| limited to 255; Grow: max(q limited to
// 0..255, prev); Shrink: min(...). Borders and write-back as grow_shrink_selection.
SelectionRect blur_sharpen_selection(OpacityMap& selection, const SelectionGrid& kernel, int iterations, KernelMode mode);

struct NamedKernel {
    const char* name;
    std::array<int, 9> cells;  // row-major
};
// The kernel list: "Laplace" ... "Identity", in list order.
const std::vector<NamedKernel>& selection_kernels();

// ---- registry entries (EffectWrites::Selection: they rewrite the selection map)

// `selection-function f=sqrt((1-x)*x) edge=mirror|boundary|wrap`: "Simple function".
const Effect& selection_function_effect();
// `colour-selection attraction=R,G,B[,RADIUS];... rejection=... radius=25 filter=Liniar
// sharpness=1.4959965 space=RGB|HSL weights=W1,W2,W3 surface=selected|entire o=x*(1-y)*t`:
// "Color selection" over the clean composite (EffectJob::composite, of the selection's size; without
// it the entry throws vlr::Error, as it has no colours to read).
const Effect& colour_selection_effect();
// `grow element=C1,...,C9 iterations=5` and `shrink ...`: "Grow selection" / "Shrink selection".
const Effect& grow_effect();
const Effect& shrink_effect();

} // namespace vlr
