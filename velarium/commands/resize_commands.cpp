/*
 * Resamples one layer, or the whole surface with all its layers. resize_layer checks its arguments
 * and hands the work to apply_effect with the "resize" texts from resize_params. resize_surface
 * scales every layer's size and position by the ratio of the new surface size to the current one.
 * It resamples copies of all layers inside one s.work.run, records history entries, then moves the
 * new maps into the layers and runs apply_surface. If apply_surface throws, the old maps,
 * positions and history are put back before the exception passes on.
 */
#include "velarium/commands/resize_commands.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/canvas/history.h"
#include "velarium/commands/effect_commands.h"
#include "velarium/commands/surface_commands.h"
#include "velarium/document/document.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace vlr::commands {

// The kernel's name is found by using the enum's integer value as an index into
// resample_kernel_names(), so the enum order and that list's order have to agree.
std::vector<ParamText> resize_params(int width, int height, const ResampleSettings& settings) {
    return {{"width", std::to_string(width)},
            {"height", std::to_string(height)},
            {"kernel", resample_kernel_names()[size_t(settings.kernel)]},
            {"sharpness", std::to_string(settings.sharpness)}};
}

Change resize_layer(Session& s, int layer_index, int width, int height, const ResampleSettings& settings) {
    Document* doc = s.document;
    // A missing document or an out-of-range index returns nothing before the settings are checked,
    // so a bad index never throws.
    if (!doc || layer_index < 0 || layer_index >= int(doc->layers.size())) return Change::nothing();
    check_resample_settings(settings);
    check_resample_size(width, height);
    const layer& l = doc->layers[size_t(layer_index)];
    // This is compared before apply_effect runs, so an unchanged size records no history entry.
    if (l.width == width && l.height == height) return Change::nothing();
    // apply_effect decides whether an entry was recorded. Only the redraw kind is widened below;
    // the other fields stay as apply_effect set them.
    Change c = apply_effect(s, "resize", resize_params(width, height, settings), layer_index);
    // The layer's size changed: the panels show it.
    if (c.redraw != Change::Redraw::None) c.redraw = Change::Redraw::Layers;
    return c;
}

namespace {

// Rounds halves to even and then clamps to the int32 range. For example, 2.5 gives 2 and 3.5 gives
// 4. A product beyond INT32_MAX becomes INT32_MAX instead of wrapping.
int32_t rounded(long double v) {
    return static_cast<int32_t>(std::clamp<int64_t>(round_half_even(v), INT32_MIN, INT32_MAX));
}

} // namespace

Change resize_surface(Session& s, long double width, long double height, const ResampleSettings& settings,
                      bool keep_history, WorksurfaceFields& fields, int layer_index) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    check_resample_settings(settings);
    // The negated comparisons reject NaN as well as values below 0.5. Infinities are rejected
    // explicitly.
    if (!(width >= 0.5L) || !(height >= 0.5L) || !std::isfinite(width) || !std::isfinite(height))
        throw Error("The new surface size must be at least 1 x 1 pixels");
    // The reference size is the surface's size now.
    const long double fx = width / doc->surface_width, fy = height / doc->surface_height;

    // Holds a layer's new position and the maps being resampled. The same type later holds the old
    // values for the rollback.
    struct Resized {
        int32_t x, y;
        RgbMap rgb;
        OpacityMap opacity;
    };
    std::vector<Resized> resized;
    resized.reserve(doc->layers.size());
    for (const layer& l : doc->layers) {
        // Example: a 100 x 40 layer with fx = fy = 0.25 becomes 25 x 10. With fx = 0.001 the width
        // rounds to 0 and max raises it to 1. check_resample_size throws before any resampling, so
        // a size that is too large leaves everything as it was.
        const int w = std::max(1, rounded(l.width * fx)), h = std::max(1, rounded(l.height * fy));
        check_resample_size(w, h);
        // The maps are copied here and resampled in place later. The document's layers are not
        // touched yet.
        resized.push_back({rounded(l.x * fx), rounded(l.y * fy), l.bitmap, l.opacity_map});
    }
    // Every layer first, under one progress; nothing in the document changes until all are done.
    const size_t n = resized.size();
    s.work.run("Resampling the layers...", [&](const ProgressFn& progress) {
        for (size_t i = 0; i < n; ++i) {
            const layer& l = doc->layers[i];
            // Each layer reports within its own slice of the total: layer i of n reports (i +
            // done) / n, so layer 1 of 4 half done reports 0.375. Without an outer progress
            // function the part answers true.
            const ProgressFn part = [&, i](double done) { return !progress || progress((double(i) + done) / double(n)); };
            // The target size uses the same formula as the check above, so it matches the size
            // that was validated.
            resample_maps(resized[i].rgb, resized[i].opacity, std::max(1, rounded(l.width * fx)),
                          std::max(1, rounded(l.height * fy)), settings, part);
        }
    });

    // The history as it was: a refused surface puts it back.
    std::vector<layer_history> history = doc->history;
    // These copies are taken before any entry is added, so the history can be restored if
    // apply_surface throws.
    std::vector<std::string> lines = doc->history_lines;
    bool recorded = false;
    if (keep_history)
        for (size_t i = 0; i < n; ++i) {
            const layer& l = doc->layers[i];
            const Resized& r = resized[i];
            if (r.rgb.width() == l.width && r.rgb.height() == l.height && r.x == l.x && r.y == l.y) continue;
            // new_history_item is called for every changed layer because it comes first in the ||.
            // recorded becomes true if any call returned an index of 0 or more.
            recorded = new_history_item(*doc, int(i), kHistoryBoth, "Redimensionare") >= 0 || recorded;
        }

    // Starts from the document's current fields, so everything except the size and offset keeps
    // its present value.
    WorksurfaceFields next = worksurface_fields_of(*doc);
    next.width = std::to_string(rounded(doc->surface_width * fx));
    next.height = std::to_string(rounded(doc->surface_height * fy));
    next.tx = std::to_string(rounded(doc->surface_offset_x * fx));
    next.ty = std::to_string(rounded(doc->surface_offset_y * fy));
    // The layers take their new maps and positions before the surface changes, so that the surface's
    // own entry (recorded by its "Apply") follows theirs; a refused surface gives the old ones back.
    std::vector<Resized> old;
    old.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        layer& l = doc->layers[i];
        // The current maps are moved out, not copied. old is their only remaining copy, kept for
        // the rollback.
        old.push_back({l.x, l.y, std::move(l.bitmap), std::move(l.opacity_map)});
        l.x = resized[i].x, l.y = resized[i].y;
        l.bitmap = std::move(resized[i].rgb);
        l.opacity_map = std::move(resized[i].opacity);
        // The width and height are read from the new bitmap, so they cannot disagree with it.
        l.width = l.bitmap.width(), l.height = l.bitmap.height();
    }
    Change c;
    try {
        c = apply_surface(s, next, layer_index);
    } catch (...) {
        for (size_t i = 0; i < n; ++i) {
            layer& l = doc->layers[i];
            l.x = old[i].x, l.y = old[i].y;
            l.bitmap = std::move(old[i].rgb);
            l.opacity_map = std::move(old[i].opacity);
            l.width = l.bitmap.width(), l.height = l.bitmap.height();
        }
        doc->history = std::move(history);
        doc->history_lines = std::move(lines);
        throw;
    }
    // fields is written only after success, so a refused surface leaves the caller's fields
    // unchanged.
    fields = next;
    // The redraw is always Layers. history is true when either apply_surface or any layer recorded
    // an entry.
    c = Change::of_layers(c.history || recorded);
    return c;
}

} // namespace vlr::commands
