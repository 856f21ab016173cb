#pragma once
// The brush engine: stamping a brush mask into the document's selection map, stroke interpolation
// between mouse points, the simple spray and the timer tick that drives the airbrush and the sprays.
// Plain logic without widgets: every routine returns the surface rectangle it changed and the window
// repaints that rectangle once per mouse event or tick.
#include "imaging/map.h"
#include "velarium/canvas/brush_combine.h"
#include "velarium/canvas/particles.h"
#include "velarium/document/composite.h"
#include "velarium/document/document.h"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace vlr {

// The brush as the engine reads it from the brush settings.
struct BrushParams {
    OpacityMap mask;  // (2 rx + 1) x (2 ry + 1), centre (rx, ry); mask(x, y) is the logical [x][y]
    int32_t applies = 1;              // stamps per brush call (values below 1 count as 1)
    int32_t deviation = 0;            // random deviation d: 0 when the box is unchecked
    long double min_distance = 1.0001L;  // "Distance:" + 0.0001
    CombineRule combine = CombineRule::Max;

    int rx() const { return (mask.width() - 1) / 2; }
    int ry() const { return (mask.height() - 1) / 2; }
};

// The minimum distance of a "Distance:" value.
inline long double brush_min_distance(long double distance) { return distance + 0.0001L; }

// Which of the brush routines paints, and so how the shown image follows the selection:
// Grey writes the new selection byte into the blue byte of the shown pixel (only when show is true);
// Tinted always sets the shown pixel to the tinted view of the new byte over the clean pixel.
enum class BrushView { Grey, Tinted };

// The points the brush remembers between calls (the canvas controller's fields of the same names).
struct BrushPoints {
    int stamp_x = 0, stamp_y = 0;    // the last stamp: the minimum distance is measured from it
    int stroke_x = 0, stroke_y = 0;  // where the airbrush's stroke last ended
};

// ---- single stamps over a bare selection map -------------------------------------------------

// The mask rectangle of a stamp centred at (cx, cy), not clipped (the stamp brush's bounding box grows
// by it), and the same clipped into a w x h surface. Bounds are computed in 64 bits: centres and radii
// near the int range neither wrap nor reach outside the surface.
SurfaceRect stamp_rect_unclipped(int cx, int cy, int rx, int ry);
SurfaceRect stamp_rect_clipped(int w, int h, int cx, int cy, int rx, int ry);

// One stamp of `mask` centred at (cx, cy): every selection byte of the mask rectangle clipped to the
// map becomes combine(old, mask byte). Returns the clipped rectangle (empty when the stamp misses the
// map). Only that rectangle is read or written.
SurfaceRect stamp_mask(OpacityMap& sel, const OpacityMap& mask, int cx, int cy, CombineRule rule);
// The plain form: a loop over the whole mask straight from the rule, each pixel tested against the map.
SurfaceRect stamp_mask_reference(OpacityMap& sel, const OpacityMap& mask, int cx, int cy, CombineRule rule);

// ---- the brush routines over a document --------------------------------------------------------

// The grey or tinted brush (x, y, force, show) in canvas coordinates:
// unless force, nothing happens while hypot(x - stamp_x, y - stamp_y) < min_distance; otherwise the
// stamp point becomes (x, y) and the brush stamps Applies times, each at
// cx = x + RandInt(2d) - d, cy = y + RandInt(2d) - d (two draws of the process generator per stamp,
// x first, made even for d = 0), and the shown image follows as `view` says.
// Returns the union of the stamped rectangles clipped to the surface (empty when nothing was stamped).
SurfaceRect brush_call(Document& doc, const BrushParams& brush, BrushView view, BrushPoints& pts, int x, int y,
                       bool force, bool show);
// The same through stamp_mask_reference and a per-pixel view update (tests compare the two).
SurfaceRect brush_call_reference(Document& doc, const BrushParams& brush, BrushView view, BrushPoints& pts, int x,
                                 int y, bool force, bool show);

// The points a stroke from (x0, y0) to (x1, y1) visits, one per pixel step, in order:
// x0 = x1: each y from min(y0, y1) to max at x0; else with m = (y1 - y0) / (x1 - x0): for |m| >= 1
// each y from min to max at x = Round((y - y0) / m + x0), otherwise each x from min to max at
// y = Round(m (x - x0) + y0) (Round half to even).
template <class F>
void for_each_stroke_point(int x0, int y0, int x1, int y1, F&& f);

// Stroke interpolation with the grey or tinted brush: brush_call at every stroke point with force
// false. Returns the changed rectangle; the window repaints it once afterwards.
SurfaceRect brush_stroke(Document& doc, const BrushParams& brush, BrushView view, BrushPoints& pts, int x0, int y0,
                         int x1, int y1, bool show);

// The simple spray (grey or tinted): like brush_call without the distance test, except that each mask
// pixel inside the surface is combined only when force is true or a fresh next_real() (drawn row by
// row, column by column, only when force is false) is below `density`. The stamp point becomes (x, y).
SurfaceRect spray_call(Document& doc, const BrushParams& brush, BrushView view, BrushPoints& pts, long double density,
                       int x, int y, bool force, bool show);

// The stamp brush ("Stamp (effect)"): the selection map serves as a scratch stencil under each stamp.
// With history recording off for the call (restored afterwards), the distance test of brush_call, then
// Applies times: jitter the centre as brush_call does; the stamp rectangle is the mask rectangle clamped
// into the surface; the bounding box, which starts as (surface width, surface height, 0, 0), grows by the
// unclipped mask rectangle; `prepare` may change the stamp rectangle (the caller clips it to the chosen
// layer, or grows that layer to contain it); every selection byte of the resulting rectangle is set to
// its mask byte (copied, not combined); then `apply` runs once over it (the caller applies the
// associated effect there). Returns the bounding box to refresh, empty when the distance test stopped
// the call. Empty stamp rectangles are neither prepared nor applied.
SurfaceRect stamp_brush_call(Document& doc, const BrushParams& brush, BrushPoints& pts, int x, int y, bool force,
                             const std::function<void(SurfaceRect& stamp)>& prepare,
                             const std::function<void(const SurfaceRect& stamp)>& apply);

// Which brush routine paints: the selection view and the brush settings' mode decide. Grey view: grey
// brush; tinted view: tinted brush; no view: the grey brush in "Selection" mode, else the stamp brush.
// The simple spray follows the same rule without the stamp variant (grey for no view).
enum class BrushMethod { Grey, Tinted, Stamp };
BrushMethod brush_method_for(uint8_t selection_view, bool stamp_mode);
BrushView spray_view_for(uint8_t selection_view);

// A brush routine (x, y, force, show) as the airbrush calls it: brush_call with a chosen view, or
// stamp_brush_call with the associated effect. Returns the rectangle it changed.
using BrushFn = std::function<SurfaceRect(int x, int y, bool force, bool show)>;

// Stroke interpolation through any brush routine: `brush` at every stroke point with force false and
// show = `show` (the "Selection A" button's state).
SurfaceRect stroke_with(int x0, int y0, int x1, int y1, bool show, const BrushFn& brush);

// The airbrush's tick: at the stroke point the brush is called there with force and show true (it keeps
// stamping in place); elsewhere the stroke runs from the stroke point to the current point with
// show = `selection_a`. The stroke point becomes the current point.
SurfaceRect airbrush_tick(BrushPoints& pts, int current_x, int current_y, bool selection_a, const BrushFn& brush);

// ---- the timer tick ----------------------------------------------------------------------------

// What the spray tool's timer needs to know about the mouse (the canvas controller's fields).
struct SprayMouse {
    bool mouse_held = false;
    int current_x = 0, current_y = 0;
    int move_dx = 0, move_dy = 0;
};

// One tick of the document window's 1 ms timer with the "Spray" tool (nothing unless mouse_held):
// - Airbrush: airbrush_tick with brush_call in `view` (the stamp brush calls airbrush_tick itself).
// - Simple: spray_call at the current point with force false and show true.
// - Classical: emit_particles at the current point; the changed rectangle is the bounding box of the
//   particles' deposits, and the window redraws the selection view (draw_selection_view) over it.
// Returns the rectangle to repaint.
SurfaceRect spray_tick(Document& doc, const BrushParams& brush, BrushView view, BrushPoints& pts,
                       const SpraySettings& spray, ParticleState& particles, const SprayMouse& mouse);

// ---- template definitions ----------------------------------------------------------------------

namespace detail {
int stroke_round(long double v);
}

template <class F>
void for_each_stroke_point(int x0, int y0, int x1, int y1, F&& f) {
    // Steps and differences in 64 bits: points anywhere in the int range neither wrap nor loop forever.
    if (x0 == x1) {
        for (int64_t y = std::min(y0, y1), e = std::max(y0, y1); y <= e; ++y) f(x0, static_cast<int>(y));
        return;
    }
    const long double m = static_cast<long double>(int64_t(y1) - y0) / static_cast<long double>(int64_t(x1) - x0);
    if (m >= 1 || m <= -1) {
        for (int64_t y = std::min(y0, y1), e = std::max(y0, y1); y <= e; ++y)
            f(detail::stroke_round((y - y0) / m + x0), static_cast<int>(y));
    } else {
        for (int64_t x = std::min(x0, x1), e = std::max(x0, x1); x <= e; ++x)
            f(static_cast<int>(x), detail::stroke_round(m * (x - x0) + y0));
    }
}

} // namespace vlr
