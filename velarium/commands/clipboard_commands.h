#pragma once
// The pastes of the "&Edit" menu: a picture taken from the clipboard (the window reads it) into the
// session's document. "Cut" is a copy (the window's) followed by remove_layer.
#include "imaging/map.h"
#include "velarium/commands/session.h"

namespace vlr::commands {

// "Paste (new layer)": the picture centred on the surface as a new layer, which is selected. No
// history entry.
Change paste_new_layer(Session& s, const RgbMap& picture);

// "Paste (inherit in layer)": the picture becomes layer `index`'s RGB map (the opacity map follows
// through the edge mode) after a kind-1 entry "Paste". Without such a layer only the redraw runs.
Change paste_into_layer(Session& s, int index, const RgbMap& picture);

// "Paste (inherit as opacity)": the picture's grey loaded into layer `index`'s opacity map after a
// kind-2 entry "Paste"; no redraw (the change shows at the next one).
Change paste_as_opacity(Session& s, int index, const RgbMap& picture);

} // namespace vlr::commands
