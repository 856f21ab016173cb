/*
 * Applies an associated effect to the selected layer over the selection's bounds, inside one
 * history step. The layer is copied first and put back if clipping, growing or the effect throws.
 * The step is kept only when the layer grew or the region is not empty. With clear_after, the
 * whole selection is then zeroed and redrawn. The returned Change tells the caller what must be
 * redrawn: the whole surface when the layer grew, otherwise the affected area, or only the view.
 */
#include "velarium/commands/associated_commands.h"

#include "velarium/canvas/history.h"
#include "velarium/canvas/selection.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/commands/history_commands.h"

#include <algorithm>

namespace vlr::commands {

Change apply_effect_through_selection(Session& s, AssociatedEffect& effect, bool clear_after) {
    Document* doc = s.document;
    if (!doc || doc->layers.empty()) return Change::nothing();
    const int index = s.state.selected_layer;
    if (index < 0 || index >= int(doc->layers.size())) return Change::nothing();
    fit_selection_to_surface(*doc);
    // Threshold 1 leaves out bytes with value 1 as well as 0, so a selection holding only such
    // bytes gives an empty region and applies nothing.
    SurfaceRect region = selection_bounds(doc->selection, 1);
    Change change;
    if (!region.empty()) {
        // The step is opened before any pixel changes, so its entry can record the layer as it
        // was.
        HistoryStep step(*doc, index, kHistoryBoth, effect.description());
        const layer kept = doc->layers[size_t(index)];  // shares its pixels until the effect writes
        bool grew = false;
        try {
            if (effect.restrict_to_layer()) {
                region = clip_to_layer(*doc, doc->layers[size_t(index)], region);
            } else {
                region = grow_layer_for_region(*doc, index, region);
                const layer& l = doc->layers[size_t(index)];
                // The layer grew if its size or its position changed; either one makes the whole
                // surface need redrawing.
                grew = l.width != kept.width || l.height != kept.height || l.x != kept.x || l.y != kept.y;
            }
            // Clipping to the layer can leave nothing of the region, and then the effect is not
            // run.
            if (!region.empty())
                s.work.run(effect.description(), [&](const ProgressFn& progress) {
                    effect.apply(*doc, index, region, true, progress);
                });
        } catch (...) {
            // The copy is put back before rethrowing, so a failed effect or growth leaves the
            // layer as it was before the command.
            doc->layers[size_t(index)] = kept;
            throw;
        }
        if (grew || !region.empty()) {
            const bool recorded = step.keep();
            change = grew ? Change::of_surface(recorded) : Change::of_area(region, recorded);
        }
    }
    if (clear_after) {
        // The bounds are taken at threshold 0 before the fill, so every cleared byte's area is
        // known.
        const SurfaceRect bounds = selection_bounds(doc->selection, 0);
        doc->selection.fill(0);
        if (!bounds.empty() && (doc->selection_view == 1 || doc->selection_view == 2)) {
            draw_selection_view(*doc, bounds);
            // A surface change already covers the cleared view. An area change is widened to the
            // union, so (10,10,50,50) with bounds (0,20,30,60) becomes (0,10,50,60).
            if (change.redraw == Change::Redraw::None)
                change = Change::of_view(bounds);
            else if (change.redraw == Change::Redraw::Area)
                change.area = SurfaceRect{std::min(change.area.x1, bounds.x1), std::min(change.area.y1, bounds.y1),
                                          std::max(change.area.x2, bounds.x2), std::max(change.area.y2, bounds.y2)};
        }
    }
    return change;
}

} // namespace vlr::commands
