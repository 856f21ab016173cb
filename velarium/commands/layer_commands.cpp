/*
 * Carries out the Layer Control commands: each finds its layer through layer_at, asks the user
 * through the session's prompts where a value is needed, changes the layer or the stack, and
 * returns a Change telling the window what to rebuild. Update, remove, drag move, crop and opacity
 * reset build a HistoryStep just before the change and keep it once the change went through; the
 * other commands take no step. Typed text is parsed before any step, so bad text throws with the
 * history untouched.
 */
#include "velarium/commands/layer_commands.h"

#include "imaging/picture.h"
#include "velarium/canvas/canvas_controller.h"
#include "velarium/commands/history_commands.h"

#include <algorithm>

namespace vlr::commands {

namespace {

// Names the layer the change selects.
Change with_layer(Change c, int index) {
    c.layer = index;
    return c;
}

} // namespace

// The one guard every command starts with; the pointer stays valid only until the layer vector
// changes.
layer* layer_at(Session& s, int index) {
    if (!s.document || index < 0 || index >= int(s.document->layers.size())) return nullptr;
    return &s.document->layers[size_t(index)];
}

Change update_layer(Session& s, int index, const LayerPanel& panel) {
    layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    // Built before apply_layer_panel so the entry holds the properties as they were.
    HistoryStep step(*s.document, index, kHistoryProperties, "Proprieties update");
    std::vector<std::string> notes;
    apply_layer_panel(*l, panel, &notes);
    // Kept before the warnings: the layer has already changed, so if showing a warning throws, the
    // entry must not be rolled back.
    const bool recorded = step.keep();
    // An equation that does not compile gives way to its default; the user is told which one and why.
    for (const std::string& note : notes) s.prompts.show_warning(note);
    return Change::of_layers(recorded);
}

Change centre_layer(Session& s, int index, bool horizontal) {
    layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    const Document& doc = *s.document;
    // Only the chosen axis moves; the other coordinate and the layer's size stay.
    if (horizontal)
        l->x = centred_position(doc.surface_width, l->width);
    else
        l->y = centred_position(doc.surface_height, l->height);
    return Change::of_layers();
}

Change choose_background(Session& s) {
    Document* doc = s.document;
    if (!doc || doc->empty()) return Change::nothing();
    const auto colour = s.prompts.pick_colour(Rgb{doc->background_r, doc->background_g, doc->background_b});
    // Cancelling the colour dialog keeps the old colour.
    if (!colour) return Change::nothing();
    doc->background_r = colour->r;
    doc->background_g = colour->g;
    doc->background_b = colour->b;
    return Change::of_layers();
}

Change new_layer(Session& s, const LayerPanel& panel, const NewLayerSize& size, std::vector<std::string>* notes) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    // add_layer throws above the pixel limit before the selection moves, so a refused layer
    // changes neither current_layer nor selected_layer.
    const int index = add_layer(*doc, panel, size, notes);
    doc->current_layer = index;
    s.state.selected_layer = index;
    return with_layer(Change::of_layers(), index);
}

Change load_layer_picture(Session& s, int index, PictureTarget target, const std::string& title) {
    const layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    // An opacity picture needs a layer with pixels to fall on.
    if (target == PictureTarget::Opacity && (l->width <= 0 || l->height <= 0)) return Change::nothing();
    const std::string path = s.prompts.open_file_name(
        title, "Pictures (*.bmp *.jpg *.jpeg *.png *.ico *.gif *.tif *.tiff *.webp);;Bitmaps (*.bmp);;"
               "JPEG Image File (*.jpg *.jpeg);;All files (*)");
    // An empty path is the dialog's cancel.
    if (path.empty()) return Change::nothing();
    return load_layer_picture_file(s, index, target, path);
}

Change load_layer_picture_file(Session& s, int index, PictureTarget target, const std::string& path) {
    layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    // The picture is loaded before the layer is touched, so a loader error leaves the layer as it
    // was.
    const Picture picture = load_picture(path);
    const EditorState& st = s.state;
    if (target == PictureTarget::Bitmap)
        load_bitmap_into_layer(*l, picture.rgb, st.edge_mode, st.outside_value);
    else
        load_opacity_into_layer(*l, picture.rgb, st.load_mode, st.edge_mode);
    s.document->current_layer = index;
    // A new RGB map brings a new size: the panel shows the layer again.
    return target == PictureTarget::Bitmap ? with_layer(Change::of_layers(), index) : Change::of_layers();
}

Change remove_layer(Session& s, int index) {
    if (!layer_at(s, index)) return Change::nothing();
    Document& doc = *s.document;
    // Recorded while the layer still exists, so the entry holds it and undo can bring it back.
    HistoryStep step(doc, index, kHistoryBoth, "Remove");
    vlr::remove_layer(doc, index);
    // The old index may no longer exist, so both selections fall back to the bottom layer.
    doc.current_layer = 0;
    s.state.selected_layer = 0;
    return Change::of_layers(step.keep());
}

Change translate_layer(Session& s, int index, int dx, int dy) {
    layer* l = layer_at(s, index);
    // The zero move returns before the HistoryStep, so a click without a drag records nothing.
    if (!l || (dx == 0 && dy == 0)) return Change::nothing();
    // A move is a step of its own: undoing it gives back the position, and only the position.
    HistoryStep step(*s.document, index, kHistoryProperties, "Move");
    vlr::translate_layer(*l, dx, dy);
    return Change::of_layers(step.keep());
}

Change move_layer(Session& s, int index, int delta) {
    if (!layer_at(s, index)) return Change::nothing();
    Document& doc = *s.document;
    // For example, index 2 with delta 1 exchanges with layer 3, which then becomes current.
    const int other = index + delta;
    if (!exchange_layers(doc, index, other)) return Change::nothing();  // no row beyond the ends
    doc.current_layer = other;
    s.state.selected_layer = other;
    return Change::of_layers();
}

Change switch_layer(Session& s, int index) {
    if (!layer_at(s, index)) return Change::nothing();
    Document& doc = *s.document;
    // With a single layer there is nothing to exchange with, so the question is not asked.
    if (doc.layers.size() < 2) return Change::nothing();
    const auto answer = s.prompts.ask_text("Move to...", "Select target layer for the switch:", std::to_string(index));
    if (!answer) return Change::nothing();
    const int other = chosen_layer_index(*answer, int(doc.layers.size()));
    if (other == index) {
        s.prompts.show_warning("It is irrelevant to switch a layer with itself!");
        return Change::nothing();
    }
    exchange_layers(doc, index, other);
    // The selection follows the moved layer to its new place.
    doc.current_layer = other;
    s.state.selected_layer = other;
    return Change::of_layers();
}

Change inherit_layer(Session& s, int index) {
    if (!layer_at(s, index)) return Change::nothing();
    Document& doc = *s.document;
    const auto answer = s.prompts.ask_text("Inheritance", "Choose the layer to be inherited:", "1");
    if (!answer) return Change::nothing();
    // The same parse as the switch, against the current layer count.
    const int source = chosen_layer_index(*answer, int(doc.layers.size()));
    if (source == index) {
        s.prompts.show_warning("It is irrelevant for a layer to inherit itself!");
        return Change::nothing();
    }
    // No HistoryStep is taken here.
    vlr::inherit_layer(doc, index, source);
    return Change::of_layers();
}

Change transform_layer(Session& s, int index, LayerTransform t) {
    layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    // No prompt and no HistoryStep: the transform is applied directly.
    vlr::transform_layer(*l, t);
    return Change::of_layers();
}

Change rotate_layer(Session& s, int index) {
    layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    const auto answer = s.prompts.ask_text("Insert degrees", "How many degrees should the rotation be of:", "45.00");
    if (!answer) return Change::nothing();
    // The text is parsed first, so text that is not a number throws before anything changes; false
    // means the layer has no area to rotate.
    if (!vlr::rotate_layer(*l, real_from_text(*answer))) {
        s.prompts.show_information(
            "Arbitrary", "The layer is one pixel wide or high: there is no area to rotate by an arbitrary angle.");
        return Change::nothing();
    }
    return Change::of_layers();
}

Change crop_layer(Session& s, int index, const CropAmounts& typed, bool keep_position) {
    layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    // All four amounts are parsed before the step, so bad text records no entry.
    const int32_t left = integer_from_text(typed.left), right = integer_from_text(typed.right);
    const int32_t up = integer_from_text(typed.up), down = integer_from_text(typed.down);
    HistoryStep step(*s.document, index, kHistoryBoth, "Crop");
    // A refused crop returns without keep(): the step's destructor removes the entry it just
    // recorded.
    if (!vlr::crop_layer(*l, left, right, up, down, keep_position)) return Change::nothing();
    return Change::of_layers(step.keep());
}

Change reduce_layer(Session& s, int index) {
    layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    // False only for a fully transparent layer, which is left as it was.
    if (!vlr::reduce_layer(*l)) {
        s.prompts.show_information("Reduce", "The layer is fully transparent: there is nothing to reduce to.");
        return Change::nothing();
    }
    return Change::of_layers();
}

Change negate_layer_opacity(Session& s, int index) {
    layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    // Each opacity byte o becomes 255 - o: 0 gives 255 and 200 gives 55, so applying it twice
    // gives the map back.
    negate_opacity(*l);
    return Change::of_layers();
}

Change reset_layer_opacity(Session& s, int index) {
    layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    const auto answer = s.prompts.ask_text(
        "Reset to value", "Insert value at which opacity map should be reseted to [0..255]: ", "255");
    if (!answer) return Change::nothing();
    // Parsed before the step, so text that is not a number throws with no entry recorded.
    const uint8_t value = reset_value_from_text(*answer);
    HistoryStep step(*s.document, index, kHistoryOpacity, "Reset selection");
    reset_opacity(*l, value);
    return Change::of_layers(step.keep());
}

// Only the editor state changes; later opacity loads and pastes read it.
void choose_load_mode(Session& s, OpacityLoadMode mode) { s.state.load_mode = mode; }

void choose_edge_mode(Session& s, EdgeMode mode) {
    EditorState& st = s.state;
    st.edge_mode = mode;
    // Only Neglijate asks for an outside value; every other mode is set without a prompt.
    if (mode != EdgeMode::Neglijate) return;
    const auto answer =
        s.prompts.ask_text("Outside value", "Insert the outside value:", std::to_string(st.outside_value));
    // The mode was set above, so a cancel keeps the new mode with the previous outside value.
    if (!answer) return;
    st.outside_value = outside_value_from_text(*answer);
}

} // namespace vlr::commands
