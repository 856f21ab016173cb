#pragma once
// The canvas drawings of "Shapes and Patterns" (the "Shapes" tool released over a rectangle): the
// active model's pattern over the rectangle, combined into the active document's selection map, and
// the selection view drawn over it. Each computes first (with progress; "Cancel" changes nothing),
// then writes the selection; the press that started the drag recorded the "Selection Map Edit" step.
// A drawing that fails (bounds, sizes, weights, an evaluation error) leaves the document as it was.
// Without a document they do nothing.
#include "velarium/canvas/spline.h"
#include "velarium/commands/session.h"
#include "velarium/commands/spline_commands.h"
#include "velarium/effects/ifs.h"
#include "velarium/effects/shapes.h"

namespace vlr::commands {

struct ParametricCanvas {
    std::vector<ParametricSystem>* systems = nullptr;
    ParametricDrawing drawing;
    CombineOp op = CombineOp::Max;
    bool clear = false;
    std::string curve_name = "Parametric#1";  // "Nume:"
};

// The parametric drawing over the rectangle (x1, y1)-(x2, y2), corners in any order: W = x2 - x1,
// H = y2 - y1, a board of (W + 1) x (H + 1), combined with `op`. Then a new curve named by "Nume:"
// joins the document's curves (every drawing appends one; `splines` null: none), and with the
// "SplineKP" painter each painted point becomes one of its key points at canvas (round(x + x1),
// round(y + y1)), as "SplinePen" moves append them. Throws "Limitele de reprezentare nu sunt definite
// corespunzator." for equal bounds, "Cel putin o dimensiune a plansei e zero." for W or H below 1, and
// the drawing's errors. `spline_change` (when given) hears what the curves did.
Change draw_parametric_shape(Session& s, SplineTools* splines, ParametricCanvas& c, int x1, int y1, int x2, int y2,
                             SplineChange* spline_change = nullptr);

// The implicit drawing: the bounds as typed; each pixel of the rectangle on the surface takes every
// system's coverage by that system's operator; with `clear` the rectangle starts from 0.
Change draw_implicit_shape(Session& s, std::vector<ImplicitSystem>& systems, const PlotBounds& bounds,
                           ImplicitPainter painter, bool clear, int x1, int y1, int x2, int y2);

// The IFS drawing: the pattern combined with `op`; with "Logarithmic" and `d.texture`, `texture`
// receives the W x H colour picture (the associated effect's texture, offset (-x1, -y1)).
Change draw_ifs_shape(Session& s, std::vector<IfsSystem>& systems, const IfsDrawing& d, CombineOp op, bool clear,
                      int x1, int y1, int x2, int y2, RgbMap* texture = nullptr);

} // namespace vlr::commands
