#pragma once
// "Image retouch": three edge-preserving filters with variable kernels over an RGB map (the dialog's
// working copy, or a layer's colours through the registry). The opacity is never touched.
//   S.U.S.A.N.        a ring-shaped space mask times a brightness weight exp(-(p - q)^2 / t^2)
//   S.U.S.A.N. (fast) the same on a fixed 7 x 7 window over a copy padded by clamping
//   Edge Enhance      pushes a pixel away from the weighted mean of its dissimilar neighbours
// Each filter has a plain reference written straight from its rule and a fast path that gives the
// same bytes (the tests compare them).
#include "imaging/map.h"
#include "imaging/progress.h"
#include "velarium/effects/effect.h"

#include <optional>
#include <string>
#include <vector>

namespace vlr {

// ---- space masks ----

// A space filter grid of (2 order + 1) x (2 order + 1) cells as the dialog shows them: cell (column
// order + dx, row order + dy) holds the weight of offset (dx, dy) as text.
struct SpaceMask {
    int order = 0;
    std::vector<std::string> cells;  // row after row
    int side() const { return 2 * order + 1; }
    const std::string& cell(int dx, int dy) const { return cells[size_t((dy + order) * side() + dx + order)]; }
    std::string& cell(int dx, int dy) { return cells[size_t((dy + order) * side() + dx + order)]; }
};

// A real as the grids write it: 15 significant digits, no trailing zeros, "E-6" style exponents below
// 1E-5 and from 1E15 up ("0", "1", "0.691449497563455", "1.2E-7").
std::string mask_cell_text(long double v);

// The grid for order L, space tolerance sigma and levels r1, r2: sigma' = |sigma| + 0.0001,
// r1 = max(1, r1); a cell at distance d = hypot(dx, dy) with r1 <= d <= r2 holds exp(-d / sigma')
// ("1" when sigma' >= 10000), every other cell "0" (the centre always).
SpaceMask build_space_mask(int order, long double sigma, long double r1, long double r2);

// The weights the filters read: |cell| of each cell, row after row. Throws vlr::Error
// "'<text>' is not a valid floating point value" for a cell that is not a number.
std::vector<long double> space_mask_weights(const SpaceMask& mask);

// The second "Levels:" value an "Order:" change writes: ceil(L sqrt 2).
int outer_level_for_order(int order);

// ---- the filters ----
//
// Each filters `rgb` in place from a copy of it taken first. `progress` hears the share of rows done
// and may stop the run: Cancelled is thrown and the rows finished so far stay filtered. Rows are split
// across threads with `threads`; the bytes never depend on it.

// "S.U.S.A.N." with colour tolerance t and order L, `mask` the (2L + 1)^2 weights of grid 1 (row after
// row). t^2 = t t + 1e-12. Pixels at least L from every edge: for each channel, over the offsets with
// w > 1e-10, weight = w exp(-(p - q)^2 / t^2), S = sum weight, V = sum weight q (extended precision);
// the value becomes round(V / S), 0 when S = 0. A map smaller than 2L + 1 stays as it is.
void susan(RgbMap& rgb, const std::vector<long double>& mask, int order, long double t, const ProgressFn& progress = {},
           bool threads = true);
void susan_reference(RgbMap& rgb, const std::vector<long double>& mask, int order, long double t);

// "S.U.S.A.N. (fast)": order L (1..3), colour tolerance t (t^2 = t t), and the space tolerance s when
// "Space tolerance" is checked. Spatial weights over the 7 x 7 window: 1 (or exp(-(dx^2 + dy^2) / s^2))
// for |dx|, |dy| <= L, 0 elsewhere and at the centre. Every pixel, neighbours read from a copy padded by
// clamping each coordinate into the map: weight = spatial exp(-(p - q)^2 / t^2) (exp(-0 / t^2) = 1 also
// for t = 0), the value round(sum weight q / sum weight), or the pixel's own value when every weight
// vanished (sum 0).
void susan_fast(RgbMap& rgb, long double t, int order, std::optional<long double> space,
                const ProgressFn& progress = {}, bool threads = true);
void susan_fast_reference(RgbMap& rgb, long double t, int order, std::optional<long double> space);

// `sharpen_linear_heaviside`: 0 below T - w, 1 above T + w, (x - (T - w)) / (2 w) between.
long double sharpen_linear_heaviside(long double x, int threshold, int width);

struct EdgeEnhanceSettings {
    int order = 2;
    std::vector<long double> mask;  // grid 2's weights, (2 order + 1)^2
    int threshold = 20;             // "Thres:" T, 1..250
    int width = 3;                  // "Width:" w, 1..T
    int32_t variable_dampening = 4;  // used as vd = max(2, |value|)
    int32_t constant_dampening = 0;  // used as cd = |value|
};

// "Edge Enhance" (`variable_kernel_convolution`): pixels at least L from every edge; for each channel,
// over the offsets with K > 0: h = ramp(|p - q|), S = sum h K, V = sum h K q; with S > 0 the value
// becomes Set255(round(((S vd + cd) p - V) / (S (vd - 1) + cd))), otherwise it stays.
void edge_enhance(RgbMap& rgb, const EdgeEnhanceSettings& settings, const ProgressFn& progress = {},
                  bool threads = true);

// The widest path the S.U.S.A.N. filters take where the processor has it: 2 (16 lanes, AVX-512F),
// 1 (8 lanes, AVX2 and FMA), 0 (one pixel at a time). All give the same bytes; the tests try each.
void set_retouch_vector_level(int level);

// ---- the registry's entries ----
// Each is the dialog's "Initialize" from the layer, one "Calculate" and "Apply" (history kind 3,
// "Retouch"): the filter reads the whole layer and only the job's region takes its result. Unset keys take the dialog's starting values; the masks are built
// as the grids are, text included.
//   susan        order=2 (1..10) space=2.71 levels=1,3 t=2.71
//   susan-fast   order=3 (1..3) t=3 space= (empty: "Space tolerance" unchecked; a number checks it)
//   edge-enhance order=2 space=2.71 levels=1,3 threshold=20 (1..250) width=3 (1..threshold) vd=4 cd=0
const Effect& susan_effect();
const Effect& susan_fast_effect();
const Effect& edge_enhance_effect();

// "R1,R2" as two reals ("." as the decimal separator); vlr::Error otherwise.
std::pair<long double, long double> parse_levels(const std::string& text);

} // namespace vlr
