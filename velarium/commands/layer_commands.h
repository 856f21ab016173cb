#pragma once
// The Layer Control commands: "Update", centring, the background colour, and the buttons that change
// the layer stack and a layer's maps. Each acts on layer `index` of the session's document (the
// window passes "Layer:" - 1) and does nothing (Change::nothing()) without a document or such a layer.
#include "velarium/commands/session.h"
#include "velarium/document/layer_geometry.h"
#include "velarium/document/layer_stack.h"

#include <string>
#include <vector>

namespace vlr::commands {

// Layer `index` of the session's document; null without a document or such a layer.
layer* layer_at(Session& s, int index);

// "Update": the panel's fields into the layer after a kind-0 entry "Proprieties update".
Change update_layer(Session& s, int index, const LayerPanel& panel);

// Double-click on "XPos:" (horizontal) or "YPos:": the layer centred on the surface along that axis.
Change centre_layer(Session& s, int index, bool horizontal);

// The swatch beside "B"/"NB": asks for the background colour (a document with layers only).
Change choose_background(Session& s);

// "New": a layer on top of the stack from the panel's fields; `notes` gets the sentences of the sizes
// it mended. The change selects the new layer. Throws vlr::Error (nothing added) above the pixel limit.
Change new_layer(Session& s, const LayerPanel& panel, const NewLayerSize& size,
                 std::vector<std::string>* notes = nullptr);

// "Load" under "Bitmap" / "Opacity", and the two pictures "New" offers: asks for a picture (`title`)
// and loads it into the layer's RGB map (with the edge mode and outside value) or its opacity map
// (with the load mode and edge mode). Nothing when the dialog is cancelled; a layer without pixels
// takes no opacity picture. Throws the loader's vlr::Error (nothing changed).
enum class PictureTarget { Bitmap, Opacity };
Change load_layer_picture(Session& s, int index, PictureTarget target, const std::string& title);
// The same for a picture file already chosen.
Change load_layer_picture_file(Session& s, int index, PictureTarget target, const std::string& path);

// "Remove": the layer goes after a kind-1 entry "Remove" (from which "Undo" can restore it); the
// bottom layer is selected.
Change remove_layer(Session& s, int index);

// "T. Layer": the layer moves by (dx, dy) after a kind-0 entry "Move" (one per completed drag). A
// drag of (0, 0) changes and records nothing.
Change translate_layer(Session& s, int index, int dx, int dy);

// The arrows: the layer exchanges places with layer index + delta and stays selected; nothing at the
// ends of the stack.
Change move_layer(Session& s, int index, int delta);

// "Move": asks "Select target layer for the switch:" and exchanges the two layers. Switching a layer
// with itself is refused with a warning. Throws vlr::Error for text that is not an integer.
Change switch_layer(Session& s, int index);

// "Inherit": asks "Choose the layer to be inherited:" and copies that layer into this one (keeping this
// one's id). Inheriting itself is refused with a warning. Throws vlr::Error for text that is not an
// integer.
Change inherit_layer(Session& s, int index);

// The exact transforms of "Rot.".
Change transform_layer(Session& s, int index, LayerTransform t);

// "Arbitrary": asks the angle in degrees and rotates; a layer one pixel wide or high is told that it has
// no area to rotate. Throws vlr::Error for text that is not a number.
Change rotate_layer(Session& s, int index);

// "Redefine boundaries" OK: the four amounts as typed (negative crops, positive expands), with or
// without "Keep real position", after a kind-1 entry "Crop". A width or height below 1 changes nothing
// and records nothing. Throws vlr::Error for text that is not an integer (nothing changed).
struct CropAmounts {
    std::string left = "0", right = "0", up = "0", down = "0";
};
Change crop_layer(Session& s, int index, const CropAmounts& typed, bool keep_position);

// "Reduce": trims the layer to its opaque part; a fully transparent layer is told so.
Change reduce_layer(Session& s, int index);

// "Negative": every opacity byte o becomes 255 - o.
Change negate_layer_opacity(Session& s, int index);

// "Reset": asks the value and sets the whole opacity map to it after a kind-2 entry "Reset selection".
// Throws vlr::Error for text that is not a number.
Change reset_layer_opacity(Session& s, int index);

// The load-mode menu: the opacity load mode, and the edge mode ("Neglijate" then asks the outside
// value; text that is not a number throws vlr::Error and keeps the previous value).
void choose_load_mode(Session& s, OpacityLoadMode mode);
void choose_edge_mode(Session& s, EdgeMode mode);

} // namespace vlr::commands
