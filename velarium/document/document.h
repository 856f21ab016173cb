#pragma once
// The state of one open surface (a document window without its widgets) and how documents come to be.
#include "imaging/progress.h"
#include "velarium/document/layer.h"

#include <optional>
#include <string>
#include <vector>

namespace vlr {

struct Document {
    std::vector<layer> layers;  // index 0 is the bottom layer, composited first
    std::vector<layer_history> history;  // oldest first
    std::vector<std::string> history_lines;  // the History panel's list, one line per entry
    std::vector<wsset> worksurfaces;  // stored surface views
    std::vector<spline_curve> splines;
    OpacityMap selection;  // surface_width x surface_height, 0 unselected .. 255 selected
    float view_scale = 1;  // surface pixels per window pixel
    int32_t current_layer = 0;
    int32_t current_worksurface = 0;
    int32_t current_spline = 0;
    int32_t history_depth = 10;
    int32_t current_plugin = 0;
    int32_t surface_offset_x = 0, surface_offset_y = 0;  // surface pixel (sx, sy) shows layer pixel
                                                         // (sx - x - offset_x, sy - y - offset_y)
    int32_t surface_width = 0, surface_height = 0;
    bool has_file = false;
    bool history_recording = true;
    bool surface_history = false;  // surface changes record kind-4/5 entries (set by undoing one)
    uint8_t background_r = 255, background_g = 255, background_b = 255;
    uint8_t active_tool = 255;   // the canvas tool's code; 255 none
    uint8_t selection_view = 2;  // 0 none, 1 grey view, 2 tinted view
    uint8_t selection_tint_r = 164, selection_tint_b = 56, selection_tint_g = 0;  // "C": the tinted view's colour
    uint8_t shape_value = 255;               // "Val": what the shape tools write into the selection
    long double superellipse_order = 4.0L;   // "R": the "SuperEllipse" tool's exponent
    int32_t tool_layer = 0;  // the layer last chosen through "Layer:", an opacity load or "Select Layer"
    std::string file_name;
    std::string surface_name;
    std::string surface_id;
    std::string caption;  // the window caption: a file path or "NoName_VLR" + number

    // What the window draws: the composite with the selection view, and the clean composite.
    RgbMap shown;
    RgbMap clean;

    bool empty() const { return layers.empty(); }
};

// A fresh document window's state: history depth 10, recording on, tinted selection view, white
// background, and a 9-character surface identifier of upper-case letters and digits drawn with the
// process generator (which the caller seeds).
Document new_document_state();

// A 9-character surface identifier: each character a fair coin between 'A' + random(26) and a digit.
std::string make_surface_id();

// Blank document of w x h: one white opaque "Layer 1", a zero selection, white shown image.
// The layer id is drawn from the process generator.
Document make_blank_document(int32_t width, int32_t height);

// Document from a picture file: "Layer 1" holds its colours; its opacity map takes the picture's own
// alpha when it has one (255 elsewhere). Throws vlr::Error when the picture cannot be read.
Document make_document_from_picture(const std::string& path);

// CreateMDIChild without the window: with a positive size a blank document; otherwise a picture
// (".BMP", ".JPG", ".JPEG", ".WMF", ".ICO", ".EMF" in any case, and the other picture types our
// loader reads) or a project file (".vlr" in lower case); anything else gives an empty document.
// The caption is `name`. Throws vlr::Error when an existing picture or project fails to load.
// A project's loading warnings are appended to `warnings`; `progress` hears how far loading a project
// or picture has come (Cancelled is thrown when it asks to stop, and nothing is returned).
Document create_document(const std::string& name, int32_t width, int32_t height,
                         std::vector<std::string>* warnings = nullptr, const ProgressFn& progress = {});

// Which kind of file create_document builds a document from.
enum class DocumentSource { None, Picture, Project };
DocumentSource document_source_of(const std::string& path);

// "New surface": a size field as typed becomes Round(|v|); throws vlr::Error for text that is not a
// number (or a value too large for a surface side).
int32_t new_surface_dimension(const std::string& text);
// The label under the size fields: "Pixels: " + Round(w) x Round(h) as a 64-bit product; nullopt while
// either field is not a number (the label then keeps its text).
std::optional<std::string> new_surface_pixels_label(const std::string& width, const std::string& height);
// The caption of the n-th new surface: "NoName_VLR" + n.
inline std::string new_surface_name(int open_documents) { return "NoName_VLR" + std::to_string(open_documents + 1); }

// A new layer id: random integers in 0..2^31-2 until one differs from every layer's id and from the
// layer id of every history entry.
uint32_t draw_layer_id(const Document& doc);

// The values of the Layer Control panel as typed.
struct LayerPanel {
    std::string name;
    BlendMode blend_mode = BlendMode::Normal;  // selected row of "Blending:" (rows in mode order)
    std::string parameters;
    std::string x, y;  // "XPos:", "YPos:"
    std::string opacity, opacity_r, opacity_g, opacity_b;  // "Global opacity:", "R:", "G:", "B:"
    std::string equation_r, equation_g, equation_b;
};

// "Update": panel values into the layer. Positions that are not integers give 0; opacities are
// min(|v|, 1), text that is not a number gives 1.0; an equation that does not compile is replaced by
// its channel default, and `notes` (when given) receives why, named by the field: "R: Error parsing
// expression: ...", then "The equation a is used instead.". Width and height are never taken from the panel.
void apply_layer_panel(layer& target, const LayerPanel& panel, std::vector<std::string>* notes = nullptr);

// The panel showing a layer (numbers as the panel writes them: opacities with up to 15 significant
// digits, so a stored 0.8 reads 0.800000011920929).
LayerPanel layer_panel_of(const layer& source);

// Fits the selection map to the surface size, keeping values where old and new sizes overlap.
void fit_selection_to_surface(Document& doc);

} // namespace vlr
