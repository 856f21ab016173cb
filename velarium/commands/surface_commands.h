#pragma once
// The "Worksurface Control" commands: the surface's size, offset, scale, name and identifier from the
// fields, fitted to layers, from a stored view or from a "Select Area" drag, and the stored views.
// While the document records surface changes (`surface_history`), each surface change records a
// "Canvas change" entry for layer `layer_index` first: kind 4 (the surface and the selection) when
// the size changes, else kind 5 (the layer's properties).
#include "velarium/canvas/worksurface.h"
#include "velarium/commands/session.h"

namespace vlr::commands {

// "Apply": the fields as typed. Throws vlr::Error (nothing changed, nothing recorded) for fields that
// are not numbers or describe no surface.
Change apply_surface(Session& s, const WorksurfaceFields& fields, int layer_index);
// "Fit to Layer", "Show All", "Load" (stored view `view`), and the "Select Area" drag from (press_x,
// press_y) to (release_x, release_y): `fields` receives what was applied. Nothing without a layer,
// without layers, without such a view, or for a drag of one pixel or less.
Change fit_surface_to_layer(Session& s, WorksurfaceFields& fields, int layer_index);
Change show_all_layers(Session& s, WorksurfaceFields& fields, int layer_index);
Change load_surface_view(Session& s, WorksurfaceFields& fields, int view, int layer_index);
Change select_surface_area(Session& s, WorksurfaceFields& fields, int press_x, int press_y, int release_x,
                           int release_y, int layer_index);

// "T. Surface": the surface offset moves by (dx, dy) after a kind-4 entry "Move" (the entry that
// keeps the surface offset; recorded whatever `surface_history` says, one per completed drag, without
// a copy of the selection, which the move does not change). A drag of (0, 0) changes and records
// nothing.
Change translate_surface(Session& s, int dx, int dy);

// "Add": the fields stored as a new view (with a new random identifier, written into `fields`).
// Throws vlr::Error (nothing added) for fields that are not numbers.
Change add_surface_view(Session& s, WorksurfaceFields& fields);
// "Remove" view `view`, "Clear" every view.
Change remove_surface_view(Session& s, int view);
Change clear_surface_views(Session& s);

} // namespace vlr::commands
