#pragma once
// The main window's share of the layer model, without widgets: which layer commands act on, the
// compositing routine and seed of redraws, and the values the Layer Control panel shows.
#include "imaging/edge.h"
#include "velarium/document/composite.h"
#include "velarium/document/document.h"

#include <string>
#include <vector>

namespace vlr {

struct EditorState {
    int32_t selected_layer = -1;  // the layer commands act on ("Layer:" - 1)
    int32_t random_seed = 7;      // "Random seed:"
    CompositeRoutine refresh_routine = CompositeRoutine::Full;
    // The menu beside the opacity "Load": how loaded grey values combine with the opacity, how
    // coordinates outside a source are brought back, and the byte written outside in "Neglijate".
    OpacityLoadMode load_mode = OpacityLoadMode::Substitutive;
    EdgeMode edge_mode = EdgeMode::Mirror;
    uint8_t outside_value = 255;
    // The associated effect's texture offset, set by an Alt drag on the canvas.
    int32_t texture_offset_x = 0, texture_offset_y = 0;
};

// refresh(x1, y1, x2, y2): recomposites the rectangle of `doc` (the whole surface for x1 = -1) with
// the chosen routine and seed; nothing happens without a document. Returns the rectangle redrawn.
SurfaceRect refresh(const EditorState& state, Document* doc, int x1 = -1, int y1 = -1, int x2 = -1, int y2 = -1);

// "Random seed:" as typed: a 32-bit integer, else vlr::Error "'<text>' is not a valid integer value"
// (the previous seed then stays in use).
int32_t parse_random_seed(const std::string& text);

// Layer list rows: "1. Layer 1", bottom layer first.
std::vector<std::string> layer_list_rows(const Document& doc);

// History caption: "Store " + depth + " steps."
std::string history_caption(const Document& doc);

// "Scale:": "1" when view_scale <= 0.001, else 1 / view_scale with the fewest significant digits (at
// most 15) that read back as the same view scale.
std::string scale_text(float view_scale);

// The layer boundary rectangle in window pixels, with the window's scroll positions h and v.
struct WindowRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const WindowRect&) const = default;
};
WindowRect layer_boundary_rect(const Document& doc, const layer& l, int h_scroll, int v_scroll);

// Double-click on "XPos:" / "YPos:": (surface size - layer size) div 2, truncating toward zero.
int32_t centred_position(int32_t surface_size, int32_t layer_size);

// Shift-drag over an opacity field: min(max(mouse_x / span, 0), 1) in fixed format with 3 decimals
// (span 105 for "Global opacity:", 41 for "R:", "G:", "B:").
std::string drag_opacity_text(int mouse_x, int span);

// Selecting layer `row` (double-click in the layer list): the selected layer, the document's current
// layer, and the panel values; false when there is no such layer.
bool select_layer(EditorState& state, Document& doc, int row, LayerPanel* panel = nullptr);

} // namespace vlr
