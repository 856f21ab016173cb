/*
 * Draws parametric curves, implicit regions and IFS figures into the selection inside a rectangle
 * given by two corners. Each command orders the corners and renders the shape into a board under
 * s.work.run. Parametric and IFS boards are merged into the selection through combine_board with a
 * CombineOp. Implicit regions are drawn over a board first filled from the selection, or from
 * zeros, and then copied back. The view is repainted over the written area, and parametric
 * drawings can also append a spline curve through the painted key points.
 */
#include "velarium/commands/shape_commands.h"

#include "base/error.h"
#include "velarium/canvas/selection.h"
#include "velarium/document/document.h"

#include <algorithm>
#include <cmath>

namespace vlr::commands {

namespace {

struct Corners {
    int x1, y1, x2, y2;
};
// Orders the corners so that x1 <= x2 and y1 <= y2, whichever way the rectangle was dragged.
Corners ordered(int x1, int y1, int x2, int y2) {
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Writes the pattern into the selection and draws the view over what changed.
Change combine_into(Document& doc, const OpacityMap& pattern, const Corners& r, CombineOp op, bool clear) {
    // combine_board returns the changed rectangle as four ints, which form an empty area when
    // nothing changed.
    const std::array<int, 4> a = combine_board(doc.selection, pattern, r.x1, r.y1, r.x2, r.y2, op, clear);
    const SurfaceRect area{a[0], a[1], a[2], a[3]};
    if (area.empty()) return Change::nothing();
    draw_selection_view(doc, area);
    return Change::of_view(area);
}

} // namespace

Change draw_parametric_shape(Session& s, SplineTools* splines, ParametricCanvas& c, int x1, int y1, int x2, int y2,
                             SplineChange* spline_change) {
    Document* doc = s.document;
    if (!doc || !c.systems) return Change::nothing();
    const Corners r = ordered(x1, y1, x2, y2);
    // Both corners are included, so the board below is (W + 1) x (H + 1). Corners (10, 5) and (13,
    // 9) give W = 3, H = 4 and a 4 x 5 board.
    const int W = r.x2 - r.x1, H = r.y2 - r.y1;
    // Both checks throw before any drawing, so the selection stays untouched.
    if (c.drawing.bounds.degenerate()) throw Error("Limitele de reprezentare nu sunt definite corespunzator.");
    if (W < 1 || H < 1) throw Error("Cel putin o dimensiune a plansei e zero.");
    OpacityMap board(W + 1, H + 1, uint8_t(0));
    std::vector<BoardPoint> key_points;
    // A local copy of the drawing lets key_points point at this call's vector without touching c.
    ParametricDrawing d = c.drawing;
    d.painter.key_points = &key_points;
    s.work.run("Drawing the curves...", [&](const ProgressFn& progress) {
        draw_parametric(board, W, H, *c.systems, d, progress);
    });
    Change change = combine_into(*doc, board, r, c.op, c.clear);
    if (splines) {
        // Every drawing appends a curve named by "Nume:"; "SplineKP" gives it the painted points.
        SplineChange sc = add_curve(s, *splines, c.curve_name);
        for (const BoardPoint& p : key_points) {
            // Key points are in board coordinates. Adding the rectangle's corner and rounding to
            // the nearest integer turns them into surface pixels.
            const SplineChange m = spline_pen_move(s, *splines, int(std::nearbyint(p.x + r.x1)),
                                                   int(std::nearbyint(p.y + r.y1)));
            sc.points = sc.points || m.points;
        }
        // The pen is released only when at least one point was moved to.
        if (!key_points.empty()) spline_pen_release(s, *splines);
        if (sc.modified) change.modified = true;
        if (spline_change) *spline_change = sc;
    }
    return change;
}

Change draw_implicit_shape(Session& s, std::vector<ImplicitSystem>& systems, const PlotBounds& bounds,
                           ImplicitPainter painter, bool clear, int x1, int y1, int x2, int y2) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    const Corners r = ordered(x1, y1, x2, y2);
    // The rectangle is clipped to the selection. If it lies entirely off the surface, the check
    // below returns nothing.
    const int i0 = std::max(r.x1, 0), i1 = std::min(r.x2, doc->selection.width() - 1);
    const int j0 = std::max(r.y1, 0), j1 = std::min(r.y2, doc->selection.height() - 1);
    if (i1 < i0 || j1 < j0) return Change::nothing();
    // The rectangle's new bytes, from the selection as it is (or 0 with "Clear selection").
    OpacityMap out(i1 - i0 + 1, j1 - j0 + 1, uint8_t(0));
    if (!clear)
        for (int j = j0; j <= j1; ++j)
            std::copy(std::as_const(doc->selection).row(j) + i0, std::as_const(doc->selection).row(j) + i1 + 1,
                      out.row(j - j0));
    ImplicitGrid g;
    g.bounds = bounds;
    // dx and dy are one less than the full rectangle's span, and k0 and j0 are the clipped area's
    // offset inside it. Corners at x = -10 and 50 give i0 = 0, k0 = 10 and dx = 59, so the visible
    // columns keep their place within the bounds.
    g.dx = (r.x2 - r.x1) - 1, g.dy = (r.y2 - r.y1) - 1;
    g.k0 = i0 - r.x1, g.j0 = j0 - r.y1;
    g.painter = painter;
    s.work.run("Drawing the region...", [&](const ProgressFn& progress) { draw_implicit(out, systems, g, progress); });
    // The whole clipped rectangle is written back. With clear it started from zeros rather than
    // the current selection.
    for (int j = j0; j <= j1; ++j) std::copy(out.row(j - j0), out.row(j - j0) + out.width(), doc->selection.row(j) + i0);
    const SurfaceRect area{i0, j0, i1, j1};
    draw_selection_view(*doc, area);
    return Change::of_view(area);
}

Change draw_ifs_shape(Session& s, std::vector<IfsSystem>& systems, const IfsDrawing& d, CombineOp op, bool clear,
                      int x1, int y1, int x2, int y2, RgbMap* texture) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    const Corners r = ordered(x1, y1, x2, y2);
    IfsResult res;
    s.work.run("Drawing the IFS...", [&](const ProgressFn& progress) {
        // The width and height passed here are the corner differences, without the + 1.
        res = draw_ifs(systems, r.x2 - r.x1, r.y2 - r.y1, d, progress);
    });
    const Change c = combine_into(*doc, res.pattern, r, op, clear);
    // The texture is moved out only when the caller gave a place for it and the IFS produced one.
    // Otherwise the caller's map is left unchanged.
    if (texture && !res.texture.empty()) *texture = std::move(res.texture);
    return c;
}

} // namespace vlr::commands
