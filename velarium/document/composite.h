#pragma once
// Compositing: every surface pixel starts as the background colour and receives each layer that
// covers it, bottom layer first, by one of three routines.
#include "imaging/progress.h"
#include "velarium/document/blend.h"
#include "velarium/document/document.h"

#include <cstdint>

namespace vlr {

enum class CompositeRoutine {
    Fast,      // d = Round((1 - k_c) d + k_c s): no opacity map, no blending mode
    Variable,  // w_c = float(k_c m); d = Round((1 - w_c) d + w_c s): opacity map, no blending mode
    Full,      // the layer's blending function with op = m opacity, op_c = m k_c
};

// The refresh quality box: "Global Opacity", "Channeled Opacity", "Variable Opacity", "Full blending".
inline constexpr const char* kRefreshQualityItems[4] = {"Global Opacity", "Channeled Opacity", "Variable Opacity",
                                                        "Full blending"};
CompositeRoutine routine_of_quality_item(int index);

// Inclusive rectangle of surface pixels.
struct SurfaceRect {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    int width() const { return x2 - x1 + 1; }
    int height() const { return y2 - y1 + 1; }
    bool empty() const { return x2 < x1 || y2 < y1; }
    bool operator==(const SurfaceRect&) const = default;
};

// The rectangle a refresh recomputes: the whole surface for x1 = -1; otherwise clamped into the
// surface and widened to at least 2 columns and 2 rows where the surface has them (a surface of one
// column or row gets that one). Empty for a surface without pixels.
SurfaceRect clamp_refresh_rect(int surface_width, int surface_height, int x1, int y1, int x2, int y2);

// Where the evaluation error a redraw threw happened: the layer (its index in doc.layers) and the
// surface pixel. The first failure in the sequential order (row by row, pixel by pixel, layer by layer).
struct EvaluationPlace {
    int layer = -1;
    int x = 0, y = 0;
};

struct CompositeOptions {
    bool threads = true;     // split rows across worker threads (results are the same either way)
    bool reference = false;  // the plain per-pixel loop through the modes' functions (the fast path is
                             // tested against it)
    ProgressFn progress{};   // share of the rectangle's rows done, on the calling thread: 0 first, 1 last
    gray_function gray = gray_max;  // the grey-level slot of the blending modes
    EvaluationPlace* failed_at = nullptr;  // when set, gets the place of an evaluation error thrown
};

// Recomposites the (clamped) rectangle into doc.shown and doc.clean, which are sized to the
// surface first (content kept where sizes overlap). The full routine draws "Dissolve" and the
// equations' e from the process generator loaded with `random_seed`, in the order of a whole-surface
// redraw (row by row, within a pixel layer by layer from the bottom); a rectangle takes its pixels'
// draws from that order, so it shows what the whole redraw shows, and the generator is left where the
// whole redraw leaves it. Equations that draw random numbers themselves are drawn strictly in
// sequence from the seed over the rectangle. A `blend_mode`
// outside the list is drawn as "Normal". An evaluation error of a user-defined layer's equations is
// thrown with the evaluator's message; the images, the layers and the process generator are then left
// as they were. When options.progress asks to stop, Cancelled is thrown and the same holds.
// Returns the rectangle recomputed.
SurfaceRect composite(Document& doc, CompositeRoutine routine, int x1, int y1, int x2, int y2,
                      int32_t random_seed = 7, const CompositeOptions& options = {});

// The whole surface with the full routine.
inline SurfaceRect composite_all(Document& doc, CompositeRoutine routine = CompositeRoutine::Full,
                                 int32_t random_seed = 7, const CompositeOptions& options = {}) {
    return composite(doc, routine, -1, -1, -1, -1, random_seed, options);
}

// The layer the whole-surface composite equals exactly, or null: the document's only layer, with its
// maps, lying exactly on the surface, drawn "Normal" (a mode outside the list included) with opacity
// and channel factors 1 and every opacity byte 255. Each surface pixel is then
// Round((1 - 1) d + 1 s) = s under every routine, so a caller that needs only the rendered picture
// can take the layer's colours instead of compositing.
const layer* layer_equal_to_composite(const Document& doc);

// Indices of the layers whose `blend_mode` lies outside the list (drawn as "Normal"); empty when
// every layer's mode is known.
std::vector<int> layers_with_unknown_mode(const Document& doc);

// The state of a generator started at `state` after `draws` draws (jump ahead in O(log draws)).
uint32_t random_state_after(uint32_t state, uint64_t draws);

} // namespace vlr
