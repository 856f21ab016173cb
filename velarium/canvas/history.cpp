#include "velarium/canvas/history.h"

#include <chrono>

namespace vlr {

namespace {

// Days since 30 December 1899, the date-time form entries keep.
double now_as_day_number() {
    using namespace std::chrono;
    const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return 25569.0 + seconds / 86400.0;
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

} // namespace vlr
