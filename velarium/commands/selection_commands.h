#pragma once
// The selection commands: the start of a selection edit on the canvas, "Fill", "Neg.", "Const.",
// "Clear Selection", the selection views and the shape tools' settings. Selection changes draw the
// view into the shown image themselves (Change::Redraw::View); they do not mark the document changed.
#include "velarium/canvas/fill.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/commands/session.h"

namespace vlr::commands {

// A press on the canvas starts a selection edit: while the document records surface changes, a kind-4
// entry "Selection Map Edit" keeps the surface and the selection as they were.
Change start_selection_edit(Session& s, int layer_index);

// A shape tool released (or a ray of the "*" fan): the shape drawn into the selection with "Val" (and
// "R" for the superellipse), the view drawn over what changed.
Change draw_selection_shape(Session& s, SelectionShape shape, int x1, int y1, int x2, int y2);

// "Select Layer" released at surface point (x, y): the top layer that is more than faintly opaque there
// becomes the selected layer and the tools' layer; nothing when there is none.
Change select_layer_at(Session& s, int x, int y);

// The "Fill" tool released at surface pixel (x, y), `seed` the clean composite's colour there: the
// flood of similar colours into the selection, under the "Fill options".
Change fill_selection(Session& s, int x, int y, Rgb seed, const FillSettings& settings);

// "Neg.": every selection byte s becomes 255 - s.
Change negate_selection(Session& s);
// "Const.": asks "Insert the constant value of selection:" and sets every byte to it. Throws
// vlr::Error for text that is not a number (nothing changed).
Change constant_selection(Session& s);
// "Clear Selection" (Ctrl+K): every byte 0; the shown image is the clean composite again.
Change clear_selection(Session& s);

// "No Selection", "Selection A", "Selection B": the view drawn over the surface (a full redraw).
Change set_selection_view(Session& s, uint8_t view);
// "C": asks the tinted view's colour.
Change choose_selection_tint(Session& s);
// "Val" and "R": ask the value the shape tools write and the superellipse's order. Throw vlr::Error
// for text that is not a number (the previous value stays).
void choose_shape_value(Session& s);
void choose_superellipse_order(Session& s);

} // namespace vlr::commands
