#pragma once
// Colour gradients: key points with colour, alpha and position, the colour at a position, the fold
// routines, the gradient map z = f(x, y) over a plane rectangle, ".grd" files, and the functional
// gradient effect that paints the map into a layer with the gradient's alpha as strength.
// Plain logic; the "Color Gradients" window edits the key points and commits its boxes here.
#include "expr/parser.h"
#include "imaging/map.h"
#include "imaging/progress.h"
#include "velarium/effects/effect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vlr {

struct keypoint {
    uint8_t red = 0, green = 0, blue = 0;
    uint8_t alpha = 255;
    long double position = 0;
    std::string name;
    bool operator==(const keypoint&) const = default;
};

struct GradientColour {
    uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const GradientColour&) const = default;
};

// The "Extrapolation:" list in its order.
enum class GradientFold { Wrap, Mirror, Boundary };
inline constexpr const char* kGradientFoldTitles[3] = {"Wrap", "Mirror", "Boundary"};

// Fold(v) against the bound R: Wrap v - R floor(v / R); Mirror c = |v / R|, k = floor(c), R frac(c)
// for even k, R (1 - frac(c)) for odd k; Boundary max(min(v, R), 0).
long double gradient_fold(GradientFold fold, long double v, long double r);

// The position a key point gets from the slider (0..10000) at index i: slider / 10000 + i / 10^7.
long double key_position(int slider, size_t index);

// Sorts by ascending position with repeated passes over neighbouring pairs, exchanging a pair whose
// first position is greater, until a pass exchanges nothing (equal positions keep their order).
void sort_key_points(std::vector<keypoint>& keys);

// The list entry: name + ":(" + red + "," + green + "," + blue + ")".
std::string key_point_label(const keypoint& k);

// The colour at position p of the sorted key points: the last key point's values above its position,
// the first's at or below its position, otherwise the last segment i with
// pos(K[i]) - 1e-11 <= p <= pos(K[i+1]) + 1e-11 and t = (p - pos(K[i])) / (pos(K[i+1]) - pos(K[i])),
// each channel round(t K[i+1] + (1 - t) K[i]). A NaN p gives the first key point. No key points:
// all zero.
GradientColour gradient_colour(const std::vector<keypoint>& keys, long double p);

// ".grd": CR LF lines, the count N, then per key point red, green, blue, alpha (integers 0..255),
// name, position (the 23-character real format). Reading checks the count against the lines, every
// number, and that the file ends after the last key point; any fault throws vlr::Error naming the
// file and the line, and nothing is returned. The key points come back as stored (not sorted).
std::vector<keypoint> read_gradient_file(const std::string& path);
void write_gradient_file(const std::string& path, const std::vector<keypoint>& keys);

// The boxes of "Function definition".
struct GradientMapSettings {
    std::string formula = "sin(7*cos(a)+10*d)";
    long double xmin = -3.142L, xmax = 3.142L, ymin = -3.142L, ymax = 3.142L;
    long double zmin = -1, zmax = 1;
    int width = 640, height = 480;
    GradientFold fold = GradientFold::Mirror;
};

// The settings in force: Z0 = Zmin - 1e-11, Z1 = Zmax + 1e-11, R = Z1 - Z0.
struct GradientInForce {
    std::string formula;
    GradientFold fold = GradientFold::Mirror;
    long double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    long double zmin = 0, zmax = 0;
    long double z0 = 0, z1 = 0, r = 0;
    int width = 0, height = 0;
};
GradientInForce commit_gradient_settings(const GradientMapSettings& s);

// What the "Color Gradients" window holds for the whole run and the functional gradient uses: the key
// points and the settings in force, committed from the initial boxes at start so the range is never 0.
struct GradientState {
    std::vector<keypoint> keys;
    GradientInForce in_force = commit_gradient_settings(GradientMapSettings{});
};
GradientState& gradient_state();

// The evaluator's variables for plane point (x, y): X = x, Y = y, A = atan2(y, x), D = hypot(x, y);
// p = Fold(z - Z0) / R. Compiles `formula` (the evaluator's error when it does not compile).
class GradientMapper {
public:
    explicit GradientMapper(const GradientInForce& f);
    // z for the n points (x[i], y[i]); the evaluator's error for the first point that fails.
    void values(const long double* x, const long double* y, size_t n, long double* z);
    long double position(long double z) const;

private:
    GradientInForce f_;
    TParser parser_;
};

// "Automatic": zmin, zmax over the W x H grid of the boxes' rectangle (x = Xmin + (Xmax - Xmin) i /
// (W - 1), and y alike); a constant function gives zmin - 1, zmax + 1.
struct ZRange {
    long double zmin, zmax;
};
ZRange automatic_z_range(const GradientMapSettings& s);

// "Render": the W x H picture of the map in force over a checkerboard of 10-pixel squares (255 where
// exactly one of j mod 10 <= 4 and i mod 10 <= 4 holds, else 127), channel round(c k + (1 - k) g),
// k = alpha / 255.
RgbMap render_gradient_map(const std::vector<keypoint>& keys, const GradientInForce& f);

// The functional gradient over `job.region` of the layer: the region spans the plane rectangle in
// force (x = Xmin + (Xmax - Xmin)(j - x0) / (x1 - x0), a one-pixel dimension takes Xmin); the gradient
// colour is the effect colour and its alpha a the strength (a x weight div 255 with a selection
// weighting); then the associated effect's alpha rule and blend (`blend`) update the pixel. No key
// points: nothing changes.
struct AssociatedSettings;
void apply_functional_gradient(const std::vector<keypoint>& keys, const GradientInForce& f,
                               const AssociatedSettings& blend, EffectMaps& maps, const EffectJob& job);

// The registry's entry "gradient": file=X.grd (empty: the window's key points), formula, xmin, xmax,
// ymin, ymax, zmin, zmax, fold (empty: the settings in force), and the blend of the associated effect
// mode= (a blending mode, "Normal"), alpha= (an alpha rule, "foreground"), opacity=, channels=R,G,B.
// Offered by the associated effect's "Other effects" as "Functional Gradient".
const Effect& gradient_effect();

} // namespace vlr
