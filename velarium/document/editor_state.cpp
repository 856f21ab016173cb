/*
 * Keeps the main window's layer-editing state apart from any widgets. It redraws through composite
 * using the chosen routine and seed, and formats the texts the window shows: layer rows, history
 * caption, scale and dragged opacities. It also maps a layer's surface position into window pixels
 * and applies a layer-list selection to both the state and the document.
 */
#include "velarium/document/editor_state.h"

#include "base/error.h"
#include "imaging/numbers.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vlr {

SurfaceRect refresh(const EditorState& state, Document* doc, int x1, int y1, int x2, int y2) {
    // Without a document the default SurfaceRect is returned, which is empty because x2 < x1.
    if (!doc) return {};
    return composite(*doc, state.refresh_routine, x1, y1, x2, y2, state.random_seed);
}

int32_t parse_random_seed(const std::string& text) { return integer_from_text(text); }

std::vector<std::string> layer_list_rows(const Document& doc) {
    std::vector<std::string> rows;
    rows.reserve(doc.layers.size());
    for (size_t i = 0; i < doc.layers.size(); ++i) rows.push_back(std::to_string(i + 1) + ". " + doc.layers[i].name);
    return rows;
}

std::string history_caption(const Document& doc) { return "Store " + std::to_string(doc.history_depth) + " steps."; }

std::string scale_text(float view_scale) {
    // Example: a view scale of 0.5 gives 1/0.5 = 2. With one digit "2" reads back as float(1/2) =
    // 0.5, so "2" is returned.
    if (view_scale <= 0.001f) return "1";
    // The fewest digits that "Apply" (view scale = float(1 / Scale)) reads back as this view scale, so
    // a view scale of float(1/3) shows "3", not "2.99999994039536".
    char buf[64];
    for (int digits = 1; digits < 15; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*Lg", digits, 1.0L / view_scale);
        if (float(1.0L / std::strtold(buf, nullptr)) == view_scale) return buf;
    }
    std::snprintf(buf, sizeof buf, "%.15Lg", 1.0L / view_scale);
    return buf;
}

WindowRect layer_boundary_rect(const Document& doc, const layer& l, int h_scroll, int v_scroll) {
    const long double scale = doc.view_scale;
    auto round = [](long double v) { return int(round_half_even(v)); };
    // Sums are made in int64 so position plus offset cannot overflow int32. Example: x 100, offset
    // 0, scroll 20, scale 2 gives left 40.
    return {round((int64_t(l.x) + doc.surface_offset_x - h_scroll) / scale),
            round((int64_t(l.y) + doc.surface_offset_y - v_scroll) / scale), round(l.width / scale),
            round(l.height / scale)};
}

int32_t centred_position(int32_t surface_size, int32_t layer_size) {
    // Example: surface 5, layer 10 gives -5 / 2 = -2, truncated toward zero.
    return int32_t((int64_t(surface_size) - layer_size) / 2);
}

std::string drag_opacity_text(int mouse_x, int span) {
    // Example: mouse_x 52 over span 105 gives 0.4952, shown as "0.495"; a negative x gives
    // "0.000".
    const long double v = std::min(std::max((long double)mouse_x / span, 0.0L), 1.0L);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3Lf", v);
    return buf;
}

bool select_layer(EditorState& state, Document& doc, int row, LayerPanel* panel) {
    // The selected layer takes `row` even when it is out of range. The current layer and the panel
    // change only for a valid row.
    state.selected_layer = row;
    if (row < 0 || row >= int(doc.layers.size())) return false;
    doc.current_layer = row;
    if (panel) *panel = layer_panel_of(doc.layers[size_t(row)]);
    return true;
}

} // namespace vlr
