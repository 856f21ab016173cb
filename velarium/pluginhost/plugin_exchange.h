#pragma once
// What the editor sends to a plug-in and how the returned picture is read back, per sending
// operation. Plain rules over a document; the commands add the questions, the history and the wait.
#include "exchange/host_session.h"
#include "imaging/edge.h"
#include "velarium/document/composite.h"
#include "velarium/document/document.h"

#include <optional>

namespace vlr {

class AssociatedRun;

enum class PluginSend {
    Bitmap,      // "Send to" beside "Bitmap": the RGB map, 24-bit; read back into the RGB map
    Opacity,     // "Send to" beside "Opacity": the opacity map as grey; read back combined
    Both,        // "Send bitmap and opacity to": 32-bit; both maps
    BothEffect,  // "Send [E] bitmap and opacity to": as Both, read back through the associated effect
    Area,        // "Send selected area to": the layer under the selection's bounds, weighted back
    AreaEffect,  // "Send [E] selected area to": the same through the associated effect
    Selection,   // "Send to" of the tool panel: the selection map as grey; read back combined
};

// The history entry a read-back records first (kind): 2 for the opacity map, -1 (none) for the
// selection, 1 (both maps) for the others.
int plugin_history_kind(PluginSend kind);
inline constexpr const char* kPluginHistoryName = "Plug-in";
inline constexpr const char* kNoOpacityData = "There is no opacity data.";

// The area the selection sends cover: the bounds of the selection bytes above 1, clipped to the
// layer's rectangle on the surface. Empty when nothing is selected there.
SurfaceRect plugin_area(const Document& doc, const layer& l);

// The layer as the 17-line description tells it.
ExchangeLayer exchange_layer_of(const layer& l);

// The picture sent (for the layer sends `l` is the layer; for Selection it is ignored).
struct SentPicture {
    RgbMap rgb;
    std::optional<OpacityMap> alpha;  // 32-bit sends
};
SentPicture sent_picture(const Document& doc, const layer* l, PluginSend kind, const SurfaceRect& area);

// The main window's settings a read-back uses.
struct ReadBackSettings {
    EdgeMode edge = EdgeMode::Mirror;
    uint8_t outside = 255;
    OpacityLoadMode load = OpacityLoadMode::Substitutive;
    AssociatedRun* effect = nullptr;  // the associated effect, for BothEffect and AreaEffect
};

// Reads `result` back into layer `index` of `doc` (or into the selection map) as `kind` says. The
// result has been validated; its size may differ from what was sent: the whole-layer sends follow it,
// the combined ones map coordinates by the edge mode, and the area sends change only the part of the
// area the result covers. Returns true when the result had no alpha where alpha was sent ("There is
// no opacity data.": the colours were read alone). Throws the associated effect's evaluator error
// for an equation that fails (the caller restores the layer).
bool read_back(Document& doc, int index, PluginSend kind, const SurfaceRect& area, const ExchangeResult& result,
               const ReadBackSettings& settings);

} // namespace vlr
