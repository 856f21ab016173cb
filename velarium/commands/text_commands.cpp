/*
 * Renders text into a layer through the "text" effect, then optionally paints a texture into it.
 * The texture settings become an AssociatedRun before apply_effect runs. The texture pass works on
 * copies of the layer's maps and records a "Constant Color" entry while the layer still holds the
 * untextured maps. Only after that are the copies moved in.
 */
#include "velarium/commands/text_commands.h"

#include "base/error.h"
#include "velarium/canvas/history.h"
#include "velarium/commands/effect_commands.h"
#include "velarium/document/document.h"

#include <optional>

namespace vlr::commands {

Change render_text(Session& s, int layer_index, const std::vector<ParamText>& params,
                   const AssociatedSettings* texture) {
    Document* doc = s.document;
    if (!doc || layer_index < 0 || layer_index >= int(doc->layers.size())) return Change::nothing();
    if (texture && texture->texture.empty()) throw Error(kNoTextureLoaded);
    // The texture's settings compile before anything changes.
    std::optional<AssociatedRun> run;
    if (texture) {
        AssociatedSettings settings = *texture;
        settings.source = EffectSource::Texture;
        settings.alpha = AlphaRule::Neuter;
        settings.global_opacity = settings.opacity_r = settings.opacity_g = settings.opacity_b = 1;
        run.emplace(std::move(settings));
    }
    Change change = apply_effect(s, "text", params, layer_index);
    if (!run) return change;

    layer& l = doc->layers[size_t(layer_index)];
    // An empty layer keeps the text result and gets no texture entry.
    if (l.width < 1 || l.height < 1) return change;
    RgbMap rgb = l.bitmap;
    OpacityMap opacity = l.opacity_map;
    AssociatedTarget target;
    target.bitmap = &rgb;
    target.opacity = &opacity;
    // The layer as if it lay at the surface origin, every pixel at full strength.
    s.work.run("Texturing the text...", [&](const ProgressFn& progress) {
        run->apply(SurfaceRect{0, 0, l.width - 1, l.height - 1}, target, progress);
    });
    // The entry is taken before the assignments, so it holds the untextured maps.
    const bool recorded = new_history_item(*doc, layer_index, kHistoryBoth, "Constant Color") >= 0;
    l.bitmap = std::move(rgb);
    l.opacity_map = std::move(opacity);
    change.history = change.history || recorded;
    return change;
}

} // namespace vlr::commands
