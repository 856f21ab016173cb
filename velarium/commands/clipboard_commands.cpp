/*
 * Puts a clipboard picture into the session's document in three ways: as a new selected layer, as
 * a layer's colours, or as a layer's opacity. The last two record a "Paste" entry before they
 * change anything.
 */
#include "velarium/commands/clipboard_commands.h"

#include "velarium/commands/history_commands.h"
#include "velarium/commands/layer_commands.h"
#include "velarium/document/clipboard.h"

namespace vlr::commands {

Change paste_new_layer(Session& s, const RgbMap& picture) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    // The new layer becomes current; no HistoryStep is taken.
    const int i = vlr::paste_new_layer(*doc, picture);
    doc->current_layer = i;
    Change c = Change::of_layers();
    c.layer = i;
    return c;
}

Change paste_into_layer(Session& s, int index, const RgbMap& picture) {
    layer* l = layer_at(s, index);
    if (!l) {
        // The redraw runs whenever the clipboard held a picture, with or without a layer to paste into.
        Change c = Change::of_layers();
        c.modified = false;
        return c;
    }
    HistoryStep step(*s.document, index, kHistoryBoth, "Paste");
    vlr::paste_into_layer(*l, picture, s.state.edge_mode, s.state.outside_value);
    Change c = Change::of_layers(step.keep());
    c.layer = index;
    return c;
}

Change paste_as_opacity(Session& s, int index, const RgbMap& picture) {
    layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    // A kHistoryOpacity step, since this paste writes only the opacity map.
    HistoryStep step(*s.document, index, kHistoryOpacity, "Paste");
    vlr::paste_as_opacity(*l, picture, s.state.edge_mode, s.state.load_mode, s.state.outside_value);
    // A plain Change with modified set instead of of_layers: the document is marked changed and
    // the entry reported, with no redraw.
    Change c;
    c.modified = true;
    c.history = step.keep();
    c.layer = index;
    return c;
}

} // namespace vlr::commands
