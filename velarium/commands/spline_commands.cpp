/*
 * Each spline command takes the session's document and its current curve, acts on it and reports
 * the result through SplineChange. Edits use edited(), which sets points and modified, and sets
 * curves when the curve list changed; choosing a curve or key point sets only the selection flags.
 * SplineTools::selected_key_point is shared by every call, and held_key_point clamps it before
 * use. The pen works as press (may start a curve), then moves (filtered by pen_accepts), then
 * release (stale tangents). render_spline writes the current curve into the selection map, either
 * by stamping the effect or through vlr::render_spline.
 */
#include "velarium/commands/spline_commands.h"

#include "velarium/canvas/selection.h"
#include "velarium/commands/brush_commands.h"
#include "velarium/commands/selection_commands.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace vlr::commands {

// The text of the Yes/No warning that choose_spline_spray shows.
const char* const kSplineSprayDensityQuestion =
    "Due to point density issues a spray density of 10 is recommended.\r"
    "If, however, you want to preserve current density, click NO.";

namespace {

// The flags for an edit: points and modified are always set, and curves only when a curve was
// started, removed or cleared. appended stays false; the pen commands set it themselves.
SplineChange edited(bool curves = false) {
    SplineChange c;
    c.points = true;
    c.curves = curves;
    c.modified = true;
    return c;
}

// The selected key point held inside the current curve (0 for a curve without points).
int held_key_point(const spline_curve& c, const SplineTools& tools) {
    // A stale index is kept inside the curve, e.g. 7 on a 3-point curve gives 2 and -1 gives 0.
    // The empty check comes first because clamp with an upper bound of -1 below the lower bound 0
    // is undefined.
    if (c.points.empty()) return 0;
    return std::clamp(tools.selected_key_point, 0, int(c.points.size()) - 1);
}

// The new curve goes last and becomes current, and its selected key point is 0. The returned
// reference is valid only until the next push_back on doc.splines.
spline_curve& start_curve(Document& doc, SplineTools& tools, const std::string& name) {
    doc.splines.push_back(make_spline_curve(name, tools.tension, tools.bias, tools.continuity, tools.closed));
    doc.current_spline = int32_t(doc.splines.size() - 1);
    tools.selected_key_point = 0;
    return doc.splines.back();
}

// nearbyint rounds in the current rounding mode, so under the default mode 2.5 gives 2. Values
// beyond int saturate: 1e12 gives INT_MAX. NaN fails both comparisons and gives INT_MIN.
int rounded(long double v) {
    const long double r = std::nearbyint(v);
    if (!(r >= INT_MIN)) return INT_MIN;
    if (!(r <= INT_MAX)) return INT_MAX;
    return int(r);
}

} // namespace

// The name is taken from the curve count before the push. The selected key point becomes the point
// just appended, and curves is set only when a curve was started.
SplineChange spline_pen_press(Session& s, SplineTools& tools, int x, int y) {
    Document* doc = s.document;
    if (!doc) return {};
    spline_curve* c = current_curve(*doc);
    const bool fresh = tools.add_new_curve || !c;
    if (fresh) c = &start_curve(*doc, tools, new_curve_name(doc->splines.size()));
    append_key_point(*c, x, y);
    tools.selected_key_point = int32_t(c->points.size() - 1);
    SplineChange r = edited(fresh);
    r.appended = true;
    return r;
}

// Unlike the press, a move never starts a curve: without a current curve nothing is appended.
SplineChange spline_pen_move(Session& s, SplineTools& tools, int x, int y) {
    Document* doc = s.document;
    spline_curve* c = doc ? current_curve(*doc) : nullptr;
    if (!c || !pen_accepts(*c, x, y, tools.pen_distance)) return {};
    append_key_point(*c, x, y);
    tools.selected_key_point = int32_t(c->points.size() - 1);
    SplineChange r = edited();
    r.appended = true;
    return r;
}

// When every key point is already computed, the change is empty, so a plain click-release does not
// mark the document modified.
SplineChange spline_pen_release(Session& s, SplineTools&) {
    Document* doc = s.document;
    spline_curve* c = doc ? current_curve(*doc) : nullptr;
    if (!c) return {};
    const bool stale = std::any_of(c->points.begin(), c->points.end(), [](const spline_key_point& k) { return !k.computed; });
    if (!stale) return {};
    compute_stale_tangents(*c);
    return edited();
}

// A negative index from nearest_key_point means no point was found. The selection alone changes,
// so modified stays false.
SplineChange select_nearest_key_point(Session& s, SplineTools& tools, int x, int y) {
    Document* doc = s.document;
    spline_curve* c = doc ? current_curve(*doc) : nullptr;
    if (!c) return {};
    const int i = nearest_key_point(*c, x, y);
    if (i < 0) return {};
    tools.selected_key_point = i;
    SplineChange r;
    r.points = true;
    return r;
}

// After the move, compute_tangents_around recalculates the tangents of the moved point and of up
// to three neighbours on each side.
SplineChange translate_key_point(Session& s, SplineTools& tools, int dx, int dy) {
    Document* doc = s.document;
    spline_curve* c = doc ? current_curve(*doc) : nullptr;
    if (!c || c->points.empty() || (dx == 0 && dy == 0)) return {};
    const int i = held_key_point(*c, tools);
    vlr::translate_key_point(*c, i, dx, dy);
    compute_tangents_around(*c, i, 3, 3);
    return edited();
}

SplineChange translate_curve(Session& s, SplineTools&, int dx, int dy) {
    Document* doc = s.document;
    spline_curve* c = doc ? current_curve(*doc) : nullptr;
    if (!c || c->points.empty() || (dx == 0 && dy == 0)) return {};
    translate_spline(*c, dx, dy);
    return edited();
}

// Both tangents are stored relative to their point. For example, with the point at (10, 20) and a
// release at (15, 18), lx = 5 and ly = -2. On a closed curve, i = 0 passes -1 to spline_index; on
// an open curve that case is skipped.
SplineChange move_tangent(Session& s, SplineTools& tools, int x, int y, bool outgoing, bool incoming) {
    Document* doc = s.document;
    spline_curve* c = doc ? current_curve(*doc) : nullptr;
    if (!c || c->points.empty() || !(outgoing || incoming)) return {};
    const int i = held_key_point(*c, tools);
    bool changed = false;
    if (outgoing) {
        spline_key_point& k = c->points[size_t(i)];
        k.lx = (long double)x - k.x;
        k.ly = (long double)y - k.y;
        changed = true;
    }
    if (incoming && (c->closed || i > 0)) {
        spline_key_point& prev = c->points[size_t(spline_index(*c, i - 1))];
        prev.rx = (long double)x - prev.x;
        prev.ry = (long double)y - prev.y;
        changed = true;
    }
    return changed ? edited() : SplineChange{};
}

SplineChange add_curve(Session& s, SplineTools& tools, const std::string& name) {
    Document* doc = s.document;
    if (!doc) return {};
    start_curve(*doc, tools, name);
    return edited(true);
}

// Removing index 0 of three curves leaves current_spline 0, which is now the former second curve.
// The selection moves to the new current curve's last point, or 0 when that curve has no points or
// no curve remains.
SplineChange remove_curve(Session& s, SplineTools& tools) {
    Document* doc = s.document;
    if (!doc || !current_curve(*doc)) return {};
    const int i = doc->current_spline;
    doc->splines.erase(doc->splines.begin() + i);
    // The previous curve becomes the current one (the first when the first went; 0 without curves).
    doc->current_spline = std::max(0, i - 1);
    const spline_curve* c = current_curve(*doc);
    tools.selected_key_point = c && !c->points.empty() ? int32_t(c->points.size() - 1) : 0;
    return edited(true);
}

// Nothing is reported for a document that already has no curves.
SplineChange clear_curves(Session& s, SplineTools& tools) {
    Document* doc = s.document;
    if (!doc || doc->splines.empty()) return {};
    doc->splines.clear();
    doc->current_spline = 0;
    tools.selected_key_point = 0;
    return edited(true);
}

// Out-of-range rows are ignored. Both flags are set so that the editor refreshes the list and the
// points, but modified stays false.
SplineChange select_curve(Session& s, SplineTools& tools, int index) {
    Document* doc = s.document;
    if (!doc || index < 0 || index >= int(doc->splines.size())) return {};
    doc->current_spline = index;
    const spline_curve& c = doc->splines[size_t(index)];
    tools.selected_key_point = c.points.empty() ? 0 : int32_t(c.points.size() - 1);
    SplineChange r;
    r.curves = r.points = true;
    return r;
}

SplineChange select_key_point(Session& s, SplineTools& tools, int index) {
    Document* doc = s.document;
    const spline_curve* c = doc ? current_curve(*doc) : nullptr;
    if (!c || index < 0 || index >= int(c->points.size())) return {};
    tools.selected_key_point = index;
    SplineChange r;
    r.points = true;
    return r;
}

// With n = 4 and i = 0, the predecessor is 3 and the successor is 1; with n = 1, all three calls
// recompute point 0.
SplineChange update_key_point(Session& s, SplineTools& tools, int x, int y, bool auto_tangents) {
    Document* doc = s.document;
    spline_curve* c = doc ? current_curve(*doc) : nullptr;
    if (!c || c->points.empty()) return {};
    const int i = held_key_point(*c, tools);
    c->points[size_t(i)].x = x;
    c->points[size_t(i)].y = y;
    if (auto_tangents) {
        // The predecessor and the successor wrap around the ends, whether the curve is closed or not.
        const int n = int(c->points.size());
        compute_tangents(*c, i);
        compute_tangents(*c, (i + n - 1) % n);
        compute_tangents(*c, (i + 1) % n);
    }
    return edited();
}

// The selection keeps its index unless it ran past the end: deleting point 4 of 5 leaves 4 points
// and selects 3.
SplineChange delete_key_point(Session& s, SplineTools& tools) {
    Document* doc = s.document;
    spline_curve* c = doc ? current_curve(*doc) : nullptr;
    if (!c || c->points.empty()) return {};
    const int i = held_key_point(*c, tools);
    vlr::delete_key_point(*c, i);
    tools.selected_key_point = c->points.empty() ? 0 : std::min(i, int(c->points.size()) - 1);
    return edited();
}

// closed is stored as 1 or 0. The weights are recomputed before any tangents are.
SplineChange update_curve(Session& s, SplineTools& tools, bool all_tangents) {
    Document* doc = s.document;
    spline_curve* c = doc ? current_curve(*doc) : nullptr;
    if (!c) return {};
    c->tension = tools.tension;
    c->bias = tools.bias;
    c->continuity = tools.continuity;
    c->closed = tools.closed ? 1 : 0;
    compute_spline_weights(*c);
    if (all_tangents)
        compute_all_tangents(*c);
    else
        compute_stale_tangents(*c);
    return edited();
}

// The same as update_curve with every tangent recomputed.
SplineChange calculate_tangents(Session& s, SplineTools& tools) { return update_curve(s, tools, true); }

// The selection map is fitted to the surface before either branch writes into it. The branch is
// chosen by brush_method_for from the selection view and whether the brush is in stamp mode.
Change render_spline(Session& s, const SplineTools& tools, BrushTools& brushes, AssociatedEffect* effect) {
    Document* doc = s.document;
    const spline_curve* c = doc ? current_curve(*doc) : nullptr;
    if (!c || c->points.empty()) return Change::nothing();
    fit_selection_to_surface(*doc);
    const bool stamp_mode = brushes.brush.mode() == BrushMode::Stamp;
    const BrushMethod method = brush_method_for(doc->selection_view, stamp_mode);
    if (tools.render == SplineRender::Brush && method == BrushMethod::Stamp) {
        // The stamp brush: the effect under every stamp, one "Effect brush" step for the whole curve.
        if (!effect) return Change::nothing();
        // start_effect_brush opens the single "Effect brush" step for the whole curve, and its
        // history flag is carried into every result.
        Change result = start_effect_brush(s);
        const bool history = result.history;
        const BrushParams params = brush_params(brushes.brush);
        // The same pts is passed to every sample, so stamp_with_effect keeps its state from one
        // stamp to the next, starting from INT_MIN.
        BrushPoints pts{INT_MIN, INT_MIN, INT_MIN, INT_MIN};
        SurfaceRect area;
        bool whole = false;
        // Samples are rounded to pixels. A whole-surface redraw from any stamp wins; otherwise the
        // stamped areas are united.
        for_each_spline_sample(*c, [&](long double x, long double y) {
            const Change one = stamp_with_effect(s, *effect, params, pts, rounded(x), rounded(y), false);
            if (one.redraw == Change::Redraw::Surface) whole = true;
            if (one.redraw == Change::Redraw::Area) area = unite_rects(area, one.area);
        });
        // The stencil is cleared once the curve is done.
        doc->selection.fill(0);
        draw_selection_view(*doc);
        // When nothing was stamped, only the view is redrawn, but the step's history flag is still
        // reported.
        if (!whole && area.empty()) {
            Change c2 = Change::of_view();
            c2.history = history;
            return c2;
        }
        result = whole ? Change::of_surface(history) : Change::of_area(area, history);
        return result;
    }
    // The "Selection Map Edit" step is taken before rendering so that it holds the map as it was
    // before the curve.
    const Change edit = start_selection_edit(s, s.state.selected_layer);
    SplineRenderTools how;
    if (tools.render == SplineRender::Brush) how.brush = brush_params(brushes.brush);
    how.view = method == BrushMethod::Grey ? BrushView::Grey : BrushView::Tinted;
    if (tools.render == SplineRender::Spray) how.spray = brushes.spray;
    const SurfaceRect r = vlr::render_spline(*doc, *c, tools.render, how, tools.render_value, tools.render_min);
    // The selection view is drawn again over what changed.
    if (!r.empty()) draw_selection_view(*doc, r);
    Change result = r.empty() ? Change::nothing() : Change::of_view(r);
    result.history = edit.history;
    return result;
}

bool choose_spline_spray(Session& s, SpraySettings& spray) {
    // Flows up to 50 are left alone without asking. A flow of 60 asks; answering No keeps 60 and
    // returns false.
    if (spray.flow <= 50) return false;
    if (!s.prompts.ask_warning_yes_no("Warning", kSplineSprayDensityQuestion)) return false;
    spray.flow = 10;
    return true;
}

} // namespace vlr::commands
