#include "velarium/commands/surface_commands.h"

#include "velarium/canvas/canvas_controller.h"
#include "velarium/commands/history_commands.h"

#include <memory>
#include <optional>

namespace vlr::commands {

namespace {

// Runs one of the surface changes of the work surface logic with the history step it asks for.
template <class Apply>
Change surface_change(Session& s, int layer_index, Apply apply) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    std::unique_ptr<HistoryStep> step;
    const BeforeSurfaceChange before = [&](bool size_changes) {
        if (doc->surface_history)
            step = std::make_unique<HistoryStep>(*doc, layer_index, size_changes ? kHistorySurface : kHistorySurfaceSame,
                                                 "Canvas change");
    };
    const std::optional<SurfaceApplied> applied = apply(*doc, before);
    if (!applied) return Change::nothing();
    return Change::of_layers(step && step->keep());
}

} // namespace

Change apply_surface(Session& s, const WorksurfaceFields& fields, int layer_index) {
    return surface_change(s, layer_index, [&](Document& doc, const BeforeSurfaceChange& before) {
        return std::optional(apply_worksurface(doc, fields, before));
    });
}

Change fit_surface_to_layer(Session& s, WorksurfaceFields& fields, int layer_index) {
    return surface_change(s, layer_index, [&](Document& doc, const BeforeSurfaceChange& before) {
        return vlr::fit_surface_to_layer(doc, fields, layer_index, before);
    });
}

Change show_all_layers(Session& s, WorksurfaceFields& fields, int layer_index) {
    return surface_change(s, layer_index, [&](Document& doc, const BeforeSurfaceChange& before) {
        return vlr::show_all_layers(doc, fields, before);
    });
}

Change load_surface_view(Session& s, WorksurfaceFields& fields, int view, int layer_index) {
    return surface_change(s, layer_index, [&](Document& doc, const BeforeSurfaceChange& before) {
        return load_worksurface(doc, fields, view, before);
    });
}

Change select_surface_area(Session& s, WorksurfaceFields& fields, int press_x, int press_y, int release_x,
                           int release_y, int layer_index) {
    return surface_change(s, layer_index, [&](Document& doc, const BeforeSurfaceChange& before) {
        return vlr::select_surface_area(doc, fields, press_x, press_y, release_x, release_y, before);
    });
}

Change translate_surface(Session& s, int dx, int dy) {
    if (!s.document || (dx == 0 && dy == 0)) return Change::nothing();
    // The surface offset is kept by a kind-4 entry only (kind 5 keeps a layer's properties), so the
    // move records one: undoing it gives back the offset exactly.
    Document& doc = *s.document;
    HistoryStep step(doc, -1, kHistorySurface, "Move");
    vlr::translate_surface(doc, dx, dy);
    const bool recorded = step.keep();
    // The move leaves the selection alone, so its entry keeps none: undoing it gives back the offset
    // and nothing else (selection edits made since stay).
    if (recorded) doc.history.back().opacity_map = OpacityMap{};
    return Change::of_layers(recorded);
}

Change add_surface_view(Session& s, WorksurfaceFields& fields) {
    if (!s.document) return Change::nothing();
    add_worksurface(*s.document, fields);
    Change c;
    c.modified = true;
    return c;
}

Change remove_surface_view(Session& s, int view) {
    if (!s.document || !remove_worksurface(*s.document, view)) return Change::nothing();
    Change c;
    c.modified = true;
    return c;
}

Change clear_surface_views(Session& s) {
    if (!s.document) return Change::nothing();
    clear_worksurfaces(*s.document);
    Change c;
    c.modified = true;
    return c;
}

} // namespace vlr::commands
