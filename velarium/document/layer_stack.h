#pragma once
// Operations on a document's layer stack: add, remove, exchange and inherit layers, and the pictures
// and captions of the layer previews.
#include "imaging/numbers.h"
#include "velarium/document/document.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vlr {

// Typed numbers are read by integer_from_text and real_from_text (imaging/numbers.h).

// The size fields of the panel for a new layer.
struct NewLayerSize {
    std::string width, height;  // "Width:", "Height:" as typed
};

// "New": appends a layer on top of the stack built from the panel values and returns its index.
// - name: the panel's name unless a layer already has exactly that name, else "Layer " + new count;
// - x, y as integers (0 for other text); opacities min(|v|, 1) (1 for other text); blending mode and
//   "Other parameters:" from the panel; equations "a", "b", "c" (the panel's equations are not used);
// - width, height as integers; text that is not an integer gives the surface size, and so does 0 or a
//   negative number (a map needs at least one pixel): each such mend adds a sentence to `notes`
//   ("Width 0 is not a layer size: the new layer takes the surface width 640.");
// - both maps white and fully opaque; the id differs from every layer's and every history entry's.
// Throws vlr::Error (and adds nothing) when the layer would exceed the picture pixel limit.
int add_layer(Document& doc, const LayerPanel& panel, const NewLayerSize& size,
              std::vector<std::string>* notes = nullptr);

// The new layer's name by the rule above.
std::string new_layer_name(const Document& doc, const std::string& typed);

// "Remove": drops layer `index`; the layers above move down by one. False for an invalid index.
bool remove_layer(Document& doc, int index);

// The arrows and "Move": layers a and b exchange names, parameters, blending modes, positions, sizes,
// opacities, ids and maps; each equation evaluator stays at its index and is given the other layer's
// formula. False (nothing changes) for an invalid index or a == b.
bool exchange_layers(Document& doc, int a, int b);

// "Inherit": layer `target` takes everything of layer `source` (maps copied at the source's size)
// except its own id. False for an invalid index or target == source.
bool inherit_layer(Document& doc, int target, int source);

// The row chosen in the "Move to..." / "Inheritance" input box: an integer limited to 1..rows, minus 1.
// Throws vlr::Error (the conversion message) for text that is not an integer.
int chosen_layer_index(const std::string& text, int rows);

// The previews of the panel's top row: the RGB map as it is, or each opacity byte in all three
// channels (a grey picture).
RgbMap layer_bitmap_preview(const layer& l);
RgbMap layer_opacity_preview(const layer& l);

// "Preview - Layer [" + index + "] [" + id + "]"
std::string layer_preview_caption(int index, uint32_t id);

// The preview window's client size for a layer: min(800, width) x min(600, height).
struct PreviewSize {
    int width = 0, height = 0;
    bool operator==(const PreviewSize&) const = default;
};
PreviewSize layer_preview_size(const layer& l);

} // namespace vlr
