#pragma once
// Motion blur: the source averaged over a family of mappings, weighted by P(t). The analytic kind
// evaluates its formulas at K times t; the differential kind samples every step of each trajectory.
#include "loomwarp/core/mapping.h"

#include <string>
#include <vector>

namespace loomwarp {

struct BlurSettings {
    long double tm0 = 0, tm1 = 0.5L;  // "t0:", "t1:"
    int cells = 7;                    // "Steps:": K, the weight row's cells
    std::string weight = "t^2";       // "P(t):"
};

// K is kept within 2..kMaxBlurCells (K - 1 divides the time span).
inline constexpr int kMaxBlurCells = 4096;
int clamp_cells(long double steps);

// The time of sample k of K: Tm0 + k / (K - 1) (Tm1 - Tm0).
inline long double sample_time(long double tm0, long double tm1, int k, int cells) {
    return tm0 + (long double)k / (cells - 1) * (tm1 - tm0);
}

// "Evaluate": P at the K sample times, each in the general format with up to 15 significant digits
// (the weight row's texts). `p` compiles the formula; it keeps T at the last time.
std::vector<std::string> evaluate_weight_cells(const std::string& formula, long double tm0, long double tm1, int cells,
                                               vlr::TParser& p);

// What a "Motion blur" command runs with, worked out from the settings as the window does it.
struct BlurPlan {
    BlurSettings shown;                // the boxes afterwards ("t0:", "t1:", "Steps:" follow the
                                       // differential group for that kind)
    std::vector<std::string> cells;    // the weight row
    std::vector<long double> weights;  // the cells read back and divided by their sum (differential:
                                       // cells 1..K-1 only; weights[0] is 0 and unused)
    long double gate = 0;              // differential: steps starting before this time are not sampled
};

// Reads the weight row back and normalises it. Throws vlr::Error "The weights P(t) add up to 0." when
// they do (the evaluator's errors for P).
BlurPlan plan_blur(const MappingSettings& s, const BlurSettings& b, vlr::TParser& weight_parser);

// The "Motion blur" command: `dest` resized to W x H; every pixel the rounded weighted sum of its
// samples, of which the low 8 bits are kept. A trajectory that fails or escapes stops contributing
// and sets `errors`; steps beyond the weight row get weight 0. The height-map kind computes nothing.
// `plain`: the reference, one pixel after the other with single evaluations, on the calling thread.
RunOutcome run_motion_blur(const vlr::RgbMap& picture, const MappingSettings& s, const BlurPlan& plan,
                           Evaluators& ev, vlr::RgbMap& dest, const RunControl& control, bool plain = false);

// Motion-blur "Auto": the bounds of every sample point over an n1 x n2 grid of the destination
// rectangle (analytic: all K times; differential: every accepted step starting at `plan.gate` or later;
// height maps with "Differential Solution": the moved points; "Integral Solution": nothing).
AutoOutcome auto_fit_blur(const MappingSettings& s, const BlurPlan& plan, Evaluators& ev, int n1, int n2,
                          const std::function<bool(int row)>& check = {});

} // namespace loomwarp
