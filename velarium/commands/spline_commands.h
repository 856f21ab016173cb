#pragma once
// The commands of the spline tools and the "Spline Editor": the pen, moving key points, tangents and
// whole curves, the curve list, key-point and curve updates, "Render" and the spray's density question.
// Each does nothing without a document (or without the curve or key point it acts on). Curve edits mark
// the document changed (the curves are saved with it); choosing a curve or a key point does not.
#include "velarium/canvas/brush_tool.h"
#include "velarium/canvas/spline.h"
#include "velarium/commands/associated_effect.h"
#include "velarium/commands/session.h"

#include <string>

namespace vlr::commands {

// What a spline command changed, so that the editor and the canvas follow.
struct SplineChange {
    bool curves = false;    // the curve list or the current curve changed
    bool points = false;    // the current curve's key points, tangents or fields changed
    bool appended = false;  // the pen appended a key point at the event's point (it is marked)
    bool modified = false;  // the document now differs from what was saved
    bool any() const { return curves || points; }
};

// "SplinePen" press at (x, y): with "Add new curve on click" a new curve ("Curve #" + new count, T, B,
// C and closed from the editor) becomes the current one with the point as its first key point;
// otherwise the point is appended to the current curve (a document without curves starts one).
SplineChange spline_pen_press(Session& s, SplineTools& tools, int x, int y);
// "SplinePen" move with the left button: appends the point unless it lies closer than the pen
// distance to the last key point.
SplineChange spline_pen_move(Session& s, SplineTools& tools, int x, int y);
// "SplinePen" release: the tangents of the current curve's points whose computed flag is 0.
SplineChange spline_pen_release(Session& s, SplineTools& tools);

// "Translate KP" press: the current curve's key point nearest to (x, y) becomes the selected one.
SplineChange select_nearest_key_point(Session& s, SplineTools& tools, int x, int y);
// "Translate KP" release with a drag (dx, dy) other than (0, 0): the selected key point moves by it;
// the tangents of the point and of the three points before and after it are recalculated.
SplineChange translate_key_point(Session& s, SplineTools& tools, int dx, int dy);
// "T. Spline" release with a drag other than (0, 0): every key point of the current curve moves by it.
SplineChange translate_curve(Session& s, SplineTools& tools, int dx, int dy);
// "T. Tangent" release at (x, y): with `outgoing` (Ctrl) the selected point's outgoing tangent becomes
// (x, y) - the point; with `incoming` (Shift) the incoming tangent stored at the previous key point
// becomes (x, y) - the previous key point (the last one before the first on a closed curve; the first
// point of an open curve has no previous one, and nothing changes then).
SplineChange move_tangent(Session& s, SplineTools& tools, int x, int y, bool outgoing, bool incoming);

// The curve list: "Add" (a new curve named `name`, with T, B, C and closed from the editor; it becomes
// the current one), "Remove" (the current curve; the previous one becomes current), "Clear" (every
// curve). Choosing a row makes that curve the current one and selects its last key point.
SplineChange add_curve(Session& s, SplineTools& tools, const std::string& name);
SplineChange remove_curve(Session& s, SplineTools& tools);
SplineChange clear_curves(Session& s, SplineTools& tools);
SplineChange select_curve(Session& s, SplineTools& tools, int index);
// "Selected KP:" (0-based here): the key point whose fields the editor shows.
SplineChange select_key_point(Session& s, SplineTools& tools, int index);

// "Update" (key point): the selected point takes (x, y); with `auto_tangents` ("Automatically
// Calculate Tangents") the tangents of the point, its predecessor (the last point for the first) and
// its successor (the first point for the last) are recalculated.
SplineChange update_key_point(Session& s, SplineTools& tools, int x, int y, bool auto_tangents);
// "Delete": removes the selected key point and recalculates the tangents around it; the selection
// stays at the same place (the new last point when the last one went).
SplineChange delete_key_point(Session& s, SplineTools& tools);
// "Update" (curve): the current curve takes T, B, C and closed from the editor and its weights are
// recomputed; then the tangents of the points whose flag is 0, or of every point with `all_tangents`
// ("Auto calculate tangents"). "Calculate tangents": the same for every point.
SplineChange update_curve(Session& s, SplineTools& tools, bool all_tangents);
SplineChange calculate_tangents(Session& s, SplineTools& tools);

// "Render": the current curve into the selection map with the soft line, the brush or the spray
// (Brush: the routine the selection view chooses; with no view and the brush in "Stamp (effect)" mode,
// the stamp brush applies `effect` to the selected layer under every stamp, as the "Brush" tool does,
// with its "Effect brush" step, and the selection stencil is cleared afterwards). While the document
// records surface changes a "Selection Map Edit" step is kept first. The view is drawn over what
// changed.
Change render_spline(Session& s, const SplineTools& tools, BrushTools& brushes, AssociatedEffect* effect);

// Choosing "Spray" for "Render": with a spray flow above 50, asks (warning, Yes/No) whether to lower
// it to 10; Yes does. True when the flow changed.
bool choose_spline_spray(Session& s, SpraySettings& spray);

// The question's text.
extern const char* const kSplineSprayDensityQuestion;

} // namespace vlr::commands
