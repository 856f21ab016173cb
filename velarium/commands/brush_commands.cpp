/*
 * Records one kind-1 "Effect brush" entry when a stroke starts, then applies the associated effect
 * under each stamp of the stroke to the session's selected layer, in place, so one undo covers the
 * whole stroke. Both calls work on the selected layer and return what to refresh.
 */
#include "velarium/commands/brush_commands.h"

#include "velarium/canvas/history.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/commands/history_commands.h"

namespace vlr::commands {

namespace {
bool has_layer(const Document* doc, int index) { return doc && index >= 0 && index < int(doc->layers.size()); }
} // namespace

Change start_effect_brush(Session& s) {
    const int index = s.state.selected_layer;
    if (!has_layer(s.document, index)) return Change::nothing();
    // The step is kept at once: nothing is painted here, and the stamps that follow change the
    // layer with recording off.
    HistoryStep step(*s.document, index, kHistoryBoth, "Effect brush");
    Change c;
    c.history = step.keep();
    return c;
}

Change stamp_with_effect(Session& s, AssociatedEffect& effect, const BrushParams& brush, BrushPoints& points,
                         int x, int y, bool force) {
    Document* doc = s.document;
    const int index = s.state.selected_layer;
    if (!has_layer(doc, index)) return Change::nothing();
    const bool restrict = effect.restrict_to_layer();
    bool grew = false;
    auto prepare = [&](SurfaceRect& stamp) {
        if (restrict) {
            stamp = clip_to_layer(*doc, doc->layers[size_t(index)], stamp);
        } else {
            const layer& before = doc->layers[size_t(index)];
            // The geometry is copied by value before the grow, so the comparison still sees the
            // old size and place; grew stays true once any stamp of the call has moved or resized
            // the layer.
            const int32_t w = before.width, h = before.height, lx = before.x, ly = before.y;
            stamp = grow_layer_for_region(*doc, index, stamp);
            const layer& after = doc->layers[size_t(index)];
            grew = grew || after.width != w || after.height != h || after.x != lx || after.y != ly;
        }
    };
    // Stamps change the layer in place: the press recorded "Effect brush", which undoes the stroke.
    auto apply = [&](const SurfaceRect& stamp) { effect.apply(*doc, index, stamp, true); };
    const SurfaceRect box = stamp_brush_call(*doc, brush, points, x, y, force, prepare, apply);
    if (box.empty()) return Change::nothing();
    // A grown layer may have shifted its origin, so the stamps' box no longer covers everything
    // that changed.
    if (grew) return Change::of_surface();
    return Change::of_area(box);
}

} // namespace vlr::commands
