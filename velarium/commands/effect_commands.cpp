#include "velarium/commands/effect_commands.h"

#include "base/error.h"
#include "velarium/canvas/history.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/document/document.h"

#include <algorithm>
#include <utility>

namespace vlr {

namespace {

int history_kind_of(EffectWrites writes) {
    switch (writes) {
    case EffectWrites::Opacity: return kHistoryOpacity;
    case EffectWrites::Rgb: return kHistoryBitmap;
    case EffectWrites::Both: break;
    }
    return kHistoryBoth;
}

} // namespace

Change apply_effect(Session& s, const std::string& name, const std::vector<ParamText>& params, int layer_index,
                    std::optional<SurfaceRect> region, bool weighted) {
    Document* doc = s.document;
    if (!doc || layer_index < 0 || layer_index >= int(doc->layers.size())) return Change::nothing();
    const Effect& effect = effect_named(name);
    const EffectParams parsed = parse_effect_params(effect, params);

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
