#pragma once
// The neighbourhood filters of the "Convolution" window: the in-line (separable) convolution with its
// arithmetic and geometric means, the fast non-linear Gauss blur, the fast linear (box) blur, the fast
// 3x3 convolution with integer kernels, the MxN convolution, the fast min/max filter and the iterated
// convolutions of proximity ("Square" and "Linear"). Every filter computes its values from the layer
// as it was and writes them back inside the job's region by one of three rules:
//   factor mix   new = Set255(Round((1 - f) old + f v)), f = s / 255 (3x3, MxN, non-linear Gauss,
//                min/max, both proximity filters);
//   integer mix  new = Set255(((255 - s) old + s v) div 255), colours and opacity alike (in-line and
//                box blurs);
//   blending     (F, O) = alpha rule(s, v_opacity) of the associated effect; the colour becomes the
//                associated blend of the filtered colour over the old one at weight F, the opacity O.
// s is the job's selection weight at the pixel (255 without one).
#include "velarium/effects/associated.h"
#include "velarium/effects/effect.h"

#include <array>
#include <functional>
#include <tuple>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vlr {

// "Extrapolate opacity:": samples outside the layer read the opacity where their colour comes from
// ("Boundary"), or take the constant.
enum class OpacityEdge { Boundary, Constant };

// The "General settings" every filter shares (the scope is the job's region and weight).
struct ConvolutionFrame {
    OpacityEdge opacity_edge = OpacityEdge::Boundary;
    uint8_t opacity_constant = 0;
    bool blending = false;      // "Use blending equations": write through the associated effect's rule
    AssociatedSettings blend;   // its alpha rule, blending mode, equations and channel opacities
};

// lcmirri(a, m): q = a div m; m - (a mod (m + 1)) when q is odd, a mod m when even (m > 0).
int lcmirri(int a, int m);
// The mirrored index of d in a dimension of n: d itself inside 0..n-1, lcmirri(-d, n - 1) below,
// lcmirri(d, n - 1) above; 0 for n = 1.
int mirror_index(int d, int n);

// ---- the filters' settings ----

struct Kernel3x3 {
    std::array<int32_t, 9> k{};  // row by row, k[(dy + 1) * 3 + dx + 1]
    int32_t divisor = 1;         // 0 is taken as 1
};
// The fifteen presets, in the order the lists show them, each with its divisor (the sum, 1 for 0).
struct Preset3x3 {
    const char* name;
    Kernel3x3 kernel;
};
const std::array<Preset3x3, 15>& conv3x3_presets();
// A preset by its name, letter case ignored.
std::optional<Kernel3x3> conv3x3_preset(std::string_view name);

struct Conv3x3Filter {
    Kernel3x3 rgb;    // colours
    Kernel3x3 alpha;  // opacity; starts as "Identity"
    Conv3x3Filter();
};

// MxN: K[c][r] = cell / divisor for c = 0..2m, r = 0..2n; stored row by row, (2m + 1) per row.
struct MxnFilter {
    int m = 3, n = 3;
    std::vector<long double> rgb, alpha;  // already divided by their divisors
};
// The kernel equation over x = -m..m, y = -n..n, cell (m + x, n + y), row by row; non-finite values
// count as 0. Throws the evaluator's error for a formula that does not compile.
std::vector<long double> mxn_cells(const std::string& formula, int m, int n);
// The divisor "Calculate" gives: the sum of the cells, 1 when it is 0.
long double mxn_divisor(const std::vector<long double>& cells);

// In-line convolution: integer weights along x and along y (2r + 1 each).
struct InlineFilter {
    std::vector<int32_t> h, v;
    bool geometric = false;  // "Geometric Mean (slow)"
};
// Generated weights for the in-line grids (2r + 1 = n of them): Gauss exp(-w (i - h)^2) or Weibull
// exp(-w |i - h|^beta), scaled to integers that keep 255 times their sum below 2^31; the spread is
// fixed for n <= 9 and otherwise searched until the outermost weight drops below `target`.
// Throws vlr::Error "Filter size overflow!" for n >= 402.
// The integer weights of a bell of spread omega over n cells: w_i = exp(-omega d^2) (Weibull:
// exp(-omega d^beta)), d the distance from the middle cell, c_i = Round(w_i scale) with
// scale = floor(2147483647 / Σw / 255) - 1, so 255 Σc stays within 32 bits.
std::vector<int32_t> spread_weights(int n, bool weibull, long double omega, long double beta);
std::vector<int32_t> inline_weights(int n, bool weibull, long double target, long double bluntness);
// The target of a uniformity order u (clamped to 1..6): 10^u.
long double uniformity_target(long double order);

struct NonlinearGaussFilter {
    int r = 3;
};
struct BoxFilter {
    int h = 10, v = 10;
};
struct MinMaxFilter {
    int h = 2, v = 2;
    bool max = true;
};
struct IcpFilter {
    bool square = false;  // "Square", else "Linear"
    std::string r = "max(a,x)", g = "max(b,y)", b = "max(c,t)", a = "max(d,e)";
    int h = 2, v = 2;
    bool in_bounds = false;  // "In-Bounds Value", else "Constant Value"
    std::array<uint8_t, 4> init{};
};

using ConvolutionFilter =
    std::variant<Conv3x3Filter, MxnFilter, InlineFilter, NonlinearGaussFilter, BoxFilter, MinMaxFilter, IcpFilter>;

// Applies `filter` in job.region of `maps` (the fast kernels). Throws vlr::Error for a kernel it
// cannot use ("Error in computing convolution kernels."), the evaluator's error for a formula, and
// Cancelled when job.progress asks to stop; the maps may then be partly written (callers pass copies).
// Rows are split across worker threads unless `threads` is false.
void apply_convolution(const ConvolutionFilter& filter, const ConvolutionFrame& frame, EffectMaps& maps,
                       const EffectJob& job, bool threads = true);
// The same straight from the rule, pixel by pixel, column by column (the tests compare the two).
void apply_convolution_reference(const ConvolutionFilter& filter, const ConvolutionFrame& frame, EffectMaps& maps,
                                 const EffectJob& job);

// ---- the registry's entries ----

// conv3x3, mxn, gauss, geometric, nonlinear-gauss, box, max, min, icp.
const Effect& conv3x3_effect();
const Effect& mxn_effect();
const Effect& gauss_effect();
const Effect& geometric_effect();
const Effect& nonlinear_gauss_effect();
const Effect& box_effect();
const Effect& max_effect();
const Effect& min_effect();
const Effect& icp_effect();

// The general keys for the associated effect's blending settings, blending=1 included: what the
// "Convolution" window and the associated effect's "Other effects ..." items pass to the filters.
std::vector<std::pair<std::string, std::string>> blending_params(const AssociatedSettings& settings);

// The frame the general keys of an entry describe (blending, opacity-edge, opacity-constant and the
// blend-... keys).
ConvolutionFrame convolution_frame_from(const EffectParams& params);

} // namespace vlr
