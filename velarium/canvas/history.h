#pragma once
// The document's history: snapshots taken just before an operation changes a layer, the surface or the
// selection map. Snapshots share pixels with the layer until either side is written (see Map).
#include "velarium/document/document.h"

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

} // namespace vlr
