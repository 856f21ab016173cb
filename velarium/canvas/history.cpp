#include "velarium/canvas/history.h"

#include "imaging/numbers.h"

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

namespace vlr {

namespace {

// Days since 30 December 1899, the date-time form entries keep.
double now_as_day_number() {
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return 25569.0 + seconds / 86400.0;
}

template <class T>
bool map_has_size(const Map<T>& m, int32_t width, int32_t height) {
    // A map without pixels fits only a size without pixels.
    if (m.empty()) return width <= 0 || height <= 0;
    return m.width() == width && m.height() == height;
}

// The equation of a layer from a stored text: a text that does not compile is kept with its error,
// as a layer holds it.
TParser equation_from(const std::string& text) {
    TParser p;
    try {
        p.set_expression(text);
    } catch (const EMathParserError&) {
    }
    return p;
}

const char* kind_marker(int32_t kind) {
    switch (kind) {
    case kHistoryBoth: return "B;O;";
    case kHistoryOpacity: return "O;";
    case kHistoryBitmap: return "B;";
    default: return "";
    }
}

} // namespace

int trimm_history(Document& doc) {
    const int n = int(doc.history.size());
    const int m = doc.history_depth;
    if (n < m) return n;
    const int drop = std::min(n, n - m + 1);
    doc.history.erase(doc.history.begin(), doc.history.begin() + drop);
    const int lines = std::min<int>(drop, int(doc.history_lines.size()));
    doc.history_lines.erase(doc.history_lines.begin(), doc.history_lines.begin() + lines);
    return int(doc.history.size());
}

int new_history_item(Document& doc, int layer_index, int kind, const std::string& description) {
    if (!doc.history_recording) return -1;
    const bool surface = kind == kHistorySurface;
    if (!surface && (layer_index < 0 || layer_index >= int(doc.layers.size()))) return -1;
    const int c = trimm_history(doc);
    layer_history e;
    e.kind = kind;
    e.description = description;
    e.time = now_as_day_number();
    if (surface) {
        e.name = doc.surface_name;
        e.x = doc.surface_offset_x;
        e.y = doc.surface_offset_y;
        e.width = doc.surface_width;
        e.height = doc.surface_height;
        e.opacity_map = doc.selection;  // shares the pixels until either side changes
    } else {
        const layer& l = doc.layers[size_t(layer_index)];
        e.parameters = l.parameters;
        e.name = l.name;
        e.equation_r = l.equation_r.expression();
        e.equation_g = l.equation_g.expression();
        e.equation_b = l.equation_b.expression();
        e.x = l.x;
        e.y = l.y;
        e.width = l.width;
        e.height = l.height;
        e.blend_mode = l.blend_mode;
        e.opacity = l.opacity;
        e.opacity_r = l.opacity_r;
        e.opacity_g = l.opacity_g;
        e.opacity_b = l.opacity_b;
        e.id = int32_t(l.id);
        if (kind == kHistoryBoth || kind == kHistoryOpacity) e.opacity_map = l.opacity_map;
        if (kind == kHistoryBoth || kind == kHistoryBitmap) e.bitmap = l.bitmap;
    }
    doc.history.insert(doc.history.begin() + c, std::move(e));
    doc.history_lines.resize(size_t(c));
    doc.history_lines.push_back(history_line(doc.history[size_t(c)], c));
    return c;
}

std::string history_line(const layer_history& entry, int i) {
    return std::to_string(i + 1) + ":\"" + entry.name + "\";P;" + kind_marker(entry.kind);
}

void rebuild_history_lines(Document& doc) {
    doc.history_lines.clear();
    for (size_t i = 0; i < doc.history.size(); ++i)
        doc.history_lines.push_back(std::to_string(i + 1) + ":\"" + doc.history[i].name + "\";" +
                                    (doc.history[i].kind % 2 != 0 ? "F;" : "P;"));
}

const char* const kHistoryNoLongerFits = "This history step no longer fits the layer: its size has changed since.";
const char* const kHistoryDepthTooSmall = "The maximum number of steps in history must be at least 1.";

namespace {

UndoOutcome undo_surface(Document& doc, layer_history& e) {
    if (!map_has_size(e.opacity_map, e.width, e.height) && !e.opacity_map.empty())
        throw Error(kHistoryNoLongerFits);
    std::swap(doc.surface_offset_x, e.x);
    std::swap(doc.surface_offset_y, e.y);
    std::swap(doc.surface_width, e.width);
    std::swap(doc.surface_height, e.height);
    std::swap(doc.surface_name, e.name);
    // An entry that kept no selection (a surface move) gives back the offset only: the selection stays
    // as it is, and surface recording stays as it was.
    const bool move_only = e.opacity_map.empty();
    if (!move_only) std::swap(doc.selection, e.opacity_map);
    // The surface takes the restored size: the selection now, the images at the next full redraw.
    // Undoing a surface entry leaves surface changes recording entries of their own.
    fit_selection_to_surface(doc);
    if (!move_only) doc.surface_history = true;
    return UndoOutcome::SurfaceSwapped;
}

UndoOutcome undo_layer(layer& l, layer_history& e) {
    const int32_t kind = e.kind;
    const bool rgb = kind == kHistoryBoth || kind == kHistoryBitmap;
    const bool opacity = kind == kHistoryBoth || kind == kHistoryOpacity;
    // Decide first, change afterwards: a refused entry leaves layer and entry as they were.
    if (kind == kHistoryBoth) {
        // Both maps travel with their size.
        if (!map_has_size(e.bitmap, e.width, e.height) || !map_has_size(e.opacity_map, e.width, e.height))
            throw Error(kHistoryNoLongerFits);
    } else if (kind == kHistoryOpacity) {
        // One map: it must have the size of the layer's RGB map, which stays.
        if (!map_has_size(e.opacity_map, l.bitmap.width(), l.bitmap.height()) ||
            !map_has_size(e.opacity_map, l.width, l.height))
            throw Error(kHistoryNoLongerFits);
    } else if (kind == kHistoryBitmap) {
        if (!map_has_size(e.bitmap, l.opacity_map.width(), l.opacity_map.height()) ||
            !map_has_size(e.bitmap, l.width, l.height))
            throw Error(kHistoryNoLongerFits);
    }
    TParser eq_r = equation_from(e.equation_r), eq_g = equation_from(e.equation_g), eq_b = equation_from(e.equation_b);
    std::string text_r = l.equation_r.expression(), text_g = l.equation_g.expression(),
                text_b = l.equation_b.expression();

    std::swap(l.x, e.x);
    std::swap(l.y, e.y);
    // Width and height follow the maps: only an entry that keeps both maps changes the size.
    if (kind == kHistoryBoth) {
        std::swap(l.width, e.width);
        std::swap(l.height, e.height);
    }
    std::swap(l.blend_mode, e.blend_mode);
    std::swap(l.parameters, e.parameters);
    std::swap(l.name, e.name);
    l.equation_r = std::move(eq_r);
    l.equation_g = std::move(eq_g);
    l.equation_b = std::move(eq_b);
    e.equation_r = std::move(text_r);
    e.equation_g = std::move(text_g);
    e.equation_b = std::move(text_b);
    std::swap(l.opacity, e.opacity);
    std::swap(l.opacity_r, e.opacity_r);
    std::swap(l.opacity_g, e.opacity_g);
    std::swap(l.opacity_b, e.opacity_b);
    if (opacity) std::swap(l.opacity_map, e.opacity_map);
    if (rgb) std::swap(l.bitmap, e.bitmap);
    return UndoOutcome::Swapped;
}

// The layer an entry of kind 1, 2 or 3 brings back when its layer was deleted.
layer restored_layer(const layer_history& e) {
    const bool rgb = e.kind == kHistoryBoth || e.kind == kHistoryBitmap;
    const bool opacity = e.kind == kHistoryBoth || e.kind == kHistoryOpacity;
    if ((rgb && !map_has_size(e.bitmap, e.width, e.height)) ||
        (opacity && !map_has_size(e.opacity_map, e.width, e.height)))
        throw Error(kHistoryNoLongerFits);
    layer l;
    l.x = e.x;
    l.y = e.y;
    l.width = e.width;
    l.height = e.height;
    if (l.width <= 0 || l.height <= 0) l.width = l.height = 0;
    l.blend_mode = e.blend_mode;
    l.parameters = e.parameters;
    l.name = e.name;
    l.equation_r = equation_from(e.equation_r);
    l.equation_g = equation_from(e.equation_g);
    l.equation_b = equation_from(e.equation_b);
    l.opacity = e.opacity;
    l.opacity_r = e.opacity_r;
    l.opacity_g = e.opacity_g;
    l.opacity_b = e.opacity_b;
    // The map an entry did not keep is made as a new layer has it: white colours, full opacity.
    l.bitmap = rgb ? e.bitmap : RgbMap(l.width, l.height, Rgb{255, 255, 255});
    l.opacity_map = opacity ? e.opacity_map : OpacityMap(l.width, l.height, 255);
    return l;
}

} // namespace

UndoOutcome undo_history_entry(Document& doc, int index, const std::function<bool()>& ask_restore) {
    if (index < 0 || index >= int(doc.history.size())) return UndoOutcome::Nothing;
    layer_history& e = doc.history[size_t(index)];
    if (e.kind == kHistorySurface) return undo_surface(doc, e);
    for (layer& l : doc.layers)
        if (int32_t(l.id) == e.id) return undo_layer(l, e);
    // The layer is gone. Entries without pixels have nothing to bring back.
    if (e.kind != kHistoryBoth && e.kind != kHistoryOpacity && e.kind != kHistoryBitmap) return UndoOutcome::Nothing;
    layer back = restored_layer(e);  // throws before anything is asked or changed
    if (!ask_restore || !ask_restore()) return UndoOutcome::Nothing;
    // A fresh id, unique among the layers and the entries (never the deleted layer's own).
    back.id = draw_layer_id(doc);
    doc.layers.push_back(std::move(back));
    remove_history_entry(doc, index);
    return UndoOutcome::Restored;
}

bool remove_history_entry(Document& doc, int index) {
    if (index < 0 || index >= int(doc.history.size())) return false;
    doc.history.erase(doc.history.begin() + index);
    if (index < int(doc.history_lines.size())) doc.history_lines.erase(doc.history_lines.begin() + index);
    // Lines follow entries one to one.
    if (doc.history_lines.size() != doc.history.size()) rebuild_history_lines(doc);
    return true;
}

void clear_history(Document& doc) {
    doc.history.clear();
    doc.history_lines.clear();
}

int32_t parse_history_depth(const std::string& text) {
    const int32_t v = integer_from_text(text);
    if (v < 1) throw Error(kHistoryDepthTooSmall);
    return v;
}

int history_entries_erased_by_depth(const Document& doc, int32_t depth) {
    // Only a lower maximum trims; trimming keeps depth - 1 entries to make room for the next one.
    if (depth >= doc.history_depth) return 0;
    const int64_t n = int64_t(doc.history.size());
    return n < depth ? 0 : int(n - depth + 1);
}

std::string history_depth_question(int erased) {
    return "First " + std::to_string(erased) + " history entries shall be erased. Continue?";
}

void set_history_depth(Document& doc, int32_t depth) {
    const bool lower = depth < doc.history_depth;
    doc.history_depth = std::max<int32_t>(depth, 1);
    if (lower) trimm_history(doc);
}

std::optional<RgbMap> history_preview_bitmap(const layer_history& entry) {
    if (entry.kind != kHistoryBoth && entry.kind != kHistoryBitmap) return std::nullopt;
    return entry.bitmap;
}

std::optional<OpacityMap> history_preview_opacity(const layer_history& entry) {
    if (entry.kind != kHistoryBoth && entry.kind != kHistoryOpacity && entry.kind != kHistorySurface)
        return std::nullopt;
    return entry.opacity_map;
}

std::string history_preview_caption(const layer_history& entry) {
    return "Preview Previous Instance - [" + std::to_string(entry.id) + "]";
}

int fader_layer_for(const Document& doc, int index) {
    if (index < 0 || index >= int(doc.history.size())) return -1;
    const layer_history& e = doc.history[size_t(index)];
    if (e.kind != kHistoryBoth) return -1;
    for (size_t i = 0; i < doc.layers.size(); ++i)
        if (int32_t(doc.layers[i].id) == e.id) return int(i);
    return -1;
}

} // namespace vlr
