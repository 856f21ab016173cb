#include "velarium/commands/effect_commands.h"

#include "base/error.h"
#include "velarium/canvas/history.h"
#include "velarium/canvas/selection.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/commands/selection_commands.h"
#include "velarium/document/document.h"

#include <algorithm>
#include <utility>

namespace vlr {

namespace {

int history_kind_of(EffectWrites writes) {
    switch (writes) {
    case EffectWrites::Opacity: return kHistoryOpacity;
    case EffectWrites::Rgb: return kHistoryBitmap;
    case EffectWrites::Both:
    case EffectWrites::Selection: break;
    }
    return kHistoryBoth;
}

// An effect that rewrites the selection: the document's selection (at the surface's size), the
// layer's colours and the clean composite go in; the new selection is put in place as a selection
// edit ("Selection Map Edit" while the document records surface changes), and its view drawn.
Change apply_selection_effect(Session& s, const Effect& effect, const EffectParams& parsed, int layer_index) {
    Document* doc = s.document;
    if (doc->surface_width < 1 || doc->surface_height < 1) return Change::nothing();
    const layer& l = doc->layers[size_t(layer_index)];
    EffectMaps maps{l.bitmap, doc->selection};  // copies sharing the pixels until the effect writes
    if (maps.opacity.width() != doc->surface_width || maps.opacity.height() != doc->surface_height) {
        OpacityMap fitted(doc->surface_width, doc->surface_height, 0);
        const int w = std::min(fitted.width(), maps.opacity.width()), h = std::min(fitted.height(), maps.opacity.height());
        for (int y = 0; y < h; ++y) std::copy_n(std::as_const(maps.opacity).row(y), w, fitted.row(y));
        maps.opacity = std::move(fitted);
    }
    const bool have_composite = doc->clean.width() == doc->surface_width && doc->clean.height() == doc->surface_height;
    s.work.run(effect.busy_label, [&](const ProgressFn& progress) {
        EffectJob job;
        job.region = whole_rect(doc->surface_width, doc->surface_height);
        job.progress = progress;
        job.canvas_x = l.x + doc->surface_offset_x;
        job.canvas_y = l.y + doc->surface_offset_y;
        job.layer_x = l.x;
        job.layer_y = l.y;
        job.composite = have_composite ? &doc->clean : nullptr;
        effect.apply(parsed, maps, job);
    });
    if (maps.opacity.width() != doc->surface_width || maps.opacity.height() != doc->surface_height)
        throw Error("The effect \"" + effect.name + "\" returned a selection of another size");
    const bool recorded = commands::start_selection_edit(s, layer_index).history;
    doc->selection = std::move(maps.opacity);
    const SurfaceRect area{0, 0, doc->surface_width - 1, doc->surface_height - 1};
    draw_selection_view(*doc, area);
    Change c = Change::of_view(area);
    c.history = recorded;
    return c;
}

} // namespace

Change apply_effect(Session& s, const std::string& name, const std::vector<ParamText>& params, int layer_index,
                    std::optional<SurfaceRect> region, bool weighted) {
    Document* doc = s.document;
    if (!doc || layer_index < 0 || layer_index >= int(doc->layers.size())) return Change::nothing();
    const Effect& effect = effect_named(name);
    const EffectParams parsed = parse_effect_params(effect, params);
    if (effect.writes == EffectWrites::Selection) return apply_selection_effect(s, effect, parsed, layer_index);

    layer& l = doc->layers[size_t(layer_index)];
    if (l.width < 1 || l.height < 1) return Change::nothing();
    // The region: surface pixels on the layer (and, for a given rectangle, on the surface), in layer
    // coordinates. The layer pixel (i, j) covers the surface pixel (i + x + offset_x, j + y + offset_y).
    LayerRect rect = whole_rect(l.width, l.height);
    SurfaceRect changed{};
    if (region) {
        const SurfaceRect on_surface{std::max(region->x1, 0), std::max(region->y1, 0),
                                     std::min(region->x2, doc->surface_width - 1),
                                     std::min(region->y2, doc->surface_height - 1)};
        changed = clip_to_layer(*doc, l, on_surface);
        if (on_surface.empty() || changed.empty()) return Change::nothing();
        const int left = l.x + doc->surface_offset_x, top = l.y + doc->surface_offset_y;
        rect = LayerRect{changed.x1 - left, changed.y1 - top, changed.x2 - left, changed.y2 - top};
    }

    // The effect works on copies (sharing pixels until it writes): an error or a cancel leaves the
    // layer as it was.
    EffectMaps maps{l.bitmap, l.opacity_map};
    // The selection's intensities over the region: element (0, 0) for its top-left pixel.
    OpacityMap weight;
    const bool use_weight = weighted && region && doc->selection.width() == doc->surface_width &&
                            doc->selection.height() == doc->surface_height;
    if (use_weight) {
        weight = OpacityMap(changed.x2 - changed.x1 + 1, changed.y2 - changed.y1 + 1);
        for (int y = changed.y1; y <= changed.y2; ++y)
            std::copy_n(doc->selection.row(y) + changed.x1, weight.width(), weight.row(y - changed.y1));
    }
    s.work.run(effect.busy_label, [&](const ProgressFn& progress) {
        EffectJob job;
        job.region = rect;
        job.progress = progress;
        job.weight = use_weight ? &weight : nullptr;
        job.canvas_x = l.x + doc->surface_offset_x;
        job.canvas_y = l.y + doc->surface_offset_y;
        job.layer_x = l.x;
        job.layer_y = l.y;
        effect.apply(parsed, maps, job);
    });
    if (maps.rgb.width() != maps.opacity.width() || maps.rgb.height() != maps.opacity.height())
        throw Error("The effect \"" + effect.name + "\" returned maps of two sizes");

    const bool recorded = new_history_item(*doc, layer_index, history_kind_of(effect.writes), effect.description) >= 0;
    const bool resized = maps.rgb.width() != l.width || maps.rgb.height() != l.height;
    l.width = maps.rgb.width();
    l.height = maps.rgb.height();
    l.bitmap = std::move(maps.rgb);
    l.opacity_map = std::move(maps.opacity);
    if (region && !resized) return Change::of_area(changed, recorded);
    return Change::of_surface(recorded);
}

} // namespace vlr
