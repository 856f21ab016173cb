#pragma once
// The document's history: snapshots taken just before an operation changes a layer, the surface or the
// selection map. Snapshots share pixels with the layer until either side is written (see Map).
#include "velarium/document/document.h"

#include <functional>
#include <optional>
#include <string>

namespace vlr {

// What an entry keeps.
enum HistoryKind : int32_t {
    kHistoryProperties = 0,   // layer properties only
    kHistoryBoth = 1,         // properties, RGB map and opacity map
    kHistoryOpacity = 2,      // properties and opacity map
    kHistoryBitmap = 3,       // properties and RGB map
    kHistorySurface = 4,      // surface offset, size, name and the selection map
    kHistorySurfaceSame = 5,  // layer properties only ("Canvas change" with the same size)
};

// Drops the oldest entries (and their list lines) so that one more fits under history_depth; returns
// the index the next entry takes.
int trimm_history(Document& doc);

// Records an entry of `kind` for layer `layer_index` (ignored for kind 4) before an operation changes
// it, and appends its list line. Does nothing and returns -1 while recording is off, or when a layer
// entry names no valid layer. Returns the new entry's index.
int new_history_item(Document& doc, int layer_index, int kind, const std::string& description);

// The list line of entry i as recording writes it: `i+1:"name";P;` followed by the kind's marker
// ("B;O;", "O;", "B;" or nothing).
std::string history_line(const layer_history& entry, int i);

// The list as document activation rebuilds it: `i+1:"name";F;` for odd kinds, `;P;` for even ones.
void rebuild_history_lines(Document& doc);

// ---- undo / redo ----
//
// Undoing an entry swaps what it saved with the present state, so running it again on the same entry
// redoes the change. Kind 4 swaps the surface offset, size and name and the selection map with the
// entry (an entry that kept no selection map, as a surface move records it, gives back the offset
// only: the selection and `surface_history` stay as they are); every other kind acts on the first
// layer whose id equals the entry's.
//
// Sizes and maps never get out of step. A layer's width and height always equal the size of both its
// maps, and an entry's width and height describe the maps it keeps:
//   - kind 1 keeps both maps: width and height are swapped together with the two maps;
//   - kinds 2 and 3 keep one map: they apply only while that map has the size of the layer's other
//     map (the layer's present size); then the size does not change. After a crop, a resize or a tool
//     that grew the layer, such an entry no longer fits: nothing changes and vlr::Error
//     kHistoryNoLongerFits is thrown;
//   - kinds 0 and 5 keep no map: the properties are swapped, width and height stay the layer's own
//     (and the entry keeps its own), whatever happened to the size since.
// An entry whose maps do not have the entry's own size is refused the same way.

// "This history step no longer fits the layer: its size has changed since."
extern const char* const kHistoryNoLongerFits;
// The question asked before a deleted layer is brought back.
inline constexpr const char* kRestoreLayerQuestion = "The layer has been deleted. Do you want it restored?";

enum class UndoOutcome {
    Nothing,        // no such entry, or its layer is gone and nothing was restored
    Swapped,        // a layer and the entry swapped their state
    SurfaceSwapped, // the surface and the entry swapped their state (kind 4)
    Restored,       // the deleted layer was appended again; the entry and its line are gone
};

// Undo/Redo of entry `index`. When the entry's layer no longer exists and the entry keeps pixels
// (kinds 1, 2, 3), `ask_restore` is asked (kRestoreLayerQuestion); on true the layer is appended on
// top with the entry's properties and maps and a fresh id (draw_layer_id), and the entry and its list
// line are removed. A kind-2 entry restores a white RGB map under its opacity, a kind-3 entry a fully
// opaque opacity map under its colours. Entries of kinds 0 and 5 without their layer are ignored.
// After a kind-4 undo the selection is fitted to the restored surface size (the next full redraw
// resizes the images) and `surface_history` is true. Throws vlr::Error (nothing changed) when the
// entry no longer fits its layer.
UndoOutcome undo_history_entry(Document& doc, int index, const std::function<bool()>& ask_restore);

// ---- the list ----

// Deletes entry `index` and its line (later entries move up). False when there is no such entry.
bool remove_history_entry(Document& doc, int index);
// Deletes every entry and line.
void clear_history(Document& doc);

// "Select": the maximum number of steps as typed. Throws vlr::Error "'<text>' is not a valid integer
// value" for text that is not an integer and kHistoryDepthTooSmall for a value below 1.
int32_t parse_history_depth(const std::string& text);
extern const char* const kHistoryDepthTooSmall;
// The number of entries that taking `depth` as the maximum erases: trimming to a lower maximum makes
// room for the next entry, so with n entries it erases n - depth + 1 of them (at least 0); a maximum
// not lower than the present one erases nothing.
int history_entries_erased_by_depth(const Document& doc, int32_t depth);
// "First k history entries shall be erased. Continue?" for k = history_entries_erased_by_depth.
std::string history_depth_question(int erased);
// Takes `depth` as the maximum; a lower maximum trims at once (entries and lines).
void set_history_depth(Document& doc, int32_t depth);

// ---- previews ----

// "Bitmap": the entry's RGB map for kinds 1 and 3, nothing for other kinds.
std::optional<RgbMap> history_preview_bitmap(const layer_history& entry);
// "Opacity": the entry's opacity map (the selection for kind 4) for kinds 1, 2 and 4.
std::optional<OpacityMap> history_preview_opacity(const layer_history& entry);
// "Preview Previous Instance - [" + id + "]"
std::string history_preview_caption(const layer_history& entry);

// ---- the fader's entry ----

// Index of the layer the fader blends entry `index` with: the entry must be of kind 1 and a layer
// with its id must exist; -1 otherwise (kNoFaderData is then shown).
int fader_layer_for(const Document& doc, int index);
inline constexpr const char* kNoFaderData = "There is no relevant history data that can be used for Fading.";

} // namespace vlr
