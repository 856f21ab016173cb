#pragma once
// The plug-in exchanges and the library loads: the seven sends of a document (a layer, its opacity,
// both, through the associated effect, a selected area, the selection map), the library's send, and
// loading a library picture into a layer. Each exchange writes the exchange files beside the plug-in,
// runs it through a PluginLauncher (the editor waits with its windows alive), asks whether to
// retrieve the result, checks that the document, the layer and its size are still those sent,
// validates the returned picture, and only then records the history step "Plug-in" and reads the
// result back. The exchange files are deleted whatever happens.
#include "velarium/commands/layer_commands.h"
#include "velarium/commands/session.h"
#include "velarium/pluginhost/image_library.h"
#include "velarium/pluginhost/plugin_exchange.h"
#include "velarium/pluginhost/plugin_launch.h"
#include "velarium/pluginhost/plugin_registry.h"

#include <string>
#include <vector>

namespace vlr {
class AssociatedRun;
}

namespace vlr::commands {

inline constexpr const char* kRetrieveQuestion = "Plug-in terminated. Retrieve data?";
inline constexpr const char* kRetrieveCutOffQuestion = "Plug-in link cut-off. Retrieve data anyway?";
inline constexpr const char* kNoSourceQuestion = "Nu source specified. Continue?";
inline constexpr const char* kParametersTitle = "Additional parameters";
inline constexpr const char* kParametersPrompt = "Insert additional parameters, if any:";
inline constexpr const char* kDocumentChangedDuringExchange =
    "The document, the layer or its size changed while the plug-in ran: its result was not read back.";

// One send of the active document to the document's current plug-in (`registry` row
// doc.current_plugin). Does nothing (Change::nothing()) without a document, without layer `index`
// (every send but Selection), without a valid current plug-in, for a layer without pixels, and for
// the area sends when the selection covers nothing of the layer. Throws vlr::Error, before anything is
// written, when the plug-in is missing, not executable, its folder not writable or busy with another
// exchange; a plug-in that cannot be started is reported and nothing is read back. `effect` is the
// associated effect (the [E] sends).
Change send_to_plugin(Session& s, int index, PluginSend kind, const std::vector<about_plug_in>& registry,
                      PluginLauncher& launcher, AssociatedRun* effect);

// The library's "Send to ...": entry `selected` (or none: -1, after the question kNoSourceQuestion)
// goes to `plugin` with `parameters` as the description's second line; the result becomes a new
// library entry. Returns true when an entry was added. Throws as send_to_plugin.
bool send_library_to_plugin(ImageLibrary& library, int selected, const about_plug_in& plugin,
                            const std::string& parameters, Prompts& prompts, PluginLauncher& launcher);

// "Send to layer" of the Library window: the picture file into layer `index`'s RGB map or opacity map
// (as the "Load" buttons load, with the edge mode, outside value and load mode), after a kind-1
// history step "Library". Throws the loader's vlr::Error (nothing changed, no step).
Change load_library_picture(Session& s, int index, PictureTarget target, const std::string& path);

} // namespace vlr::commands
