#pragma once
// "Gaussian JPEG Repair": a repair map from the layer (255 where the picture is flat, lower across
// edges), reshaped by formulas and two morphological passes, then a blur of the layer's colours with
// the map as per-pixel strength.
#include "imaging/map.h"
#include "imaging/progress.h"
#include "velarium/effects/effect.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vlr {

enum class RepairBlur { Linear, Gaussian };

struct JpegRepairSettings {
    RepairBlur blur = RepairBlur::Gaussian;
    int rh = 5, rv = 5;               // "Horizontal:", "Vertical:" (1..100)
    std::vector<int32_t> kh, kv;      // the kernel rows, 2 rh + 1 and 2 rv + 1 cells ("Gaussian")
    bool pre = false;                 // "Functional pre-effect"
    std::string pre_formula = "sharpnl(x*1.33,3)";
    bool lighten = false;             // "LightenBlur"
    int lighten_count = 2;            // 1..10
    bool expand = false;              // "Edge Expand"
    int expand_count = 2;             // 1..10
    bool post = false;                // "Functional post-effect"
    std::string post_formula = "x^0.7";
};

// The formula lists' items.
const std::vector<std::string>& repair_pre_formulas();
const std::vector<std::string>& repair_post_formulas();

// "Filter size overflow!"
extern const char* const kFilterSizeOverflow;
// "Error in computing convolution kernels."
extern const char* const kKernelError;

// The Gauss weights of the in-line grids for `cells` cells and target `target`: raw weights
// w_i = exp(-omega (i - h)^2), h = cells div 2, scale = floor(2147483647 / S / 255) - 1 with S their
// sum, c_i = round(w_i scale) (halves to even); omega 3.5, 2.7, 1.2, 0.85 for 3, 5, 7, 9 cells,
// otherwise searched from 0 in steps of 0.00005 until the outermost weight is non-zero and below the
// target, or omega has passed 2. Throws vlr::Error kFilterSizeOverflow for 402 cells or more.
std::vector<int32_t> repair_gauss_weights(int cells, uint32_t target);

// The target of a uniformity order u: 10^u with u held to 1..6, rounded.
uint32_t repair_uniformity_target(long double order);

// Checks what the blur needs before anything changes: with "Gaussian", 2 r + 1 cells in each row and
// a positive sum (vlr::Error kKernelError otherwise); the radii 1..100 and the counts 1..10.
void check_repair_settings(const JpegRepairSettings& settings);

// The repair map M (W x H, 0 on the border) with the pre-effect, LightenBlur, Edge Expand and the
// post-effect as the settings ask. A formula result is stored as Set255(round(255 v)), a non-finite one
// as 0. Compile and evaluation errors pass through.
OpacityMap repair_map(const RgbMap& rgb, const JpegRepairSettings& settings);
OpacityMap repair_map_reference(const RgbMap& rgb, const JpegRepairSettings& settings);

// The blur of the colours with strength M (the opacity is not touched): each channel becomes
// ((255 - M) old + M v) div 255, v the blurred value (in-line Gauss kernels or a box mean, mirrored at
// the layer's edges, each pass's integer result held to 0..255 by Set255). `threads`: split the rows
// across workers (the result does not depend on it). A cancel leaves `rgb` as it was.
void repair_blur(RgbMap& rgb, const OpacityMap& map, const JpegRepairSettings& settings,
                 const ProgressFn& progress = {}, bool threads = true);
// The rule as written, one sample at a time: what repair_blur must give byte for byte.
void repair_blur_reference(RgbMap& rgb, const OpacityMap& map, const JpegRepairSettings& settings);

// The mirrored index of the blur for an index d of a dimension of n samples: d itself inside, else
// lcmirri(-d, n - 1) below and lcmirri(d, n - 1) above; 0 for a dimension of one sample.
int repair_mirror(int d, int n);

// Parses a kernel row "K1,K2,..." (whole numbers, blanks allowed); vlr::Error for a bad cell.
std::vector<int32_t> parse_kernel_row(const std::string& text);

// The registry's entry "jpeg-repair": keys kind (Linear, Gaussian), rh, rv, kh, kv (rows of whole
// numbers; empty: the Gauss weights for 2 r + 1 cells with target 10^uh, 10^uv), uh, uv (1..6, 3),
// pre, pre-formula, lighten, lighten-count, expand, expand-count, post, post-formula. It acts on the
// whole layer, writing its colours (history kind 1, "Gaussian JPEG Repair").
const Effect& jpeg_repair_effect();
// The settings of parsed parameters of "jpeg-repair" (the rows generated where they are empty).
JpegRepairSettings jpeg_repair_settings(const EffectParams& params);

} // namespace vlr
