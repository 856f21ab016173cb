#pragma once
// The editor's plug-in host: the registered plug-ins, the image library, and the sends. It loads the
// plug-in list and the library from the per-user data folder at start (registering the plug-ins that
// ship beside the editor), runs every exchange through one ProcessLauncher, and tells the windows
// when a wait starts and ends so that they disable their controls meanwhile.
#include "velarium/pluginhost/image_library.h"
#include "velarium/pluginhost/plugin_exchange.h"
#include "velarium/pluginhost/plugin_launch.h"
#include "velarium/pluginhost/plugin_registry.h"

#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace vlr {

class EditorWindow;
struct Document;

class PluginHost : public QObject {
    Q_OBJECT
public:
    // `data_folder`: where "plugdata.txt", "lib_data.txt" and "lib_img" live; `program_folder`: where
    // the bundled plug-ins are looked for. `documents` lists the open documents (their choices follow
    // a removal).
    PluginHost(EditorWindow& window, std::string data_folder, std::string program_folder,
               std::function<std::vector<Document*>()> documents, QObject* parent = nullptr);

    // Reads the list and the library; problems are shown as errors (what was read stays).
    void load();

    const std::vector<about_plug_in>& registry() const { return registry_; }
    ImageLibrary& library() { return library_; }
    ProcessLauncher& launcher() { return launcher_; }
    bool waiting() const { return launcher_.waiting(); }
    const std::string& data_folder() const { return data_folder_; }

    // The sends of the active document (the Layer Control and tool panel buttons).
    void send(PluginSend kind);
    // The library's send of entry `selected` to registry row `row`.
    void send_library(int selected, int row, const std::string& parameters);
    // Stops waiting for the running plug-in.
    void cut_off() { launcher_.cut_off(); }

    // The "Plug-ins" group: "Add" (file dialog and the two input boxes), "Remove" of row `row`,
    // "About" of row `row`, "Select" of row `row` for the active document.
    void add_plugin();
    void remove_plugin(int row);
    void about_plugin(int row);
    bool select_plugin(int row);

signals:
    void registry_changed();
    void library_changed();
    void waiting_changed(bool waiting);
    // The active document's choice changed ("Select", or a removal).
    void choice_changed();

private:
    void save_registry();

    EditorWindow& window_;
    std::string data_folder_;
    std::string program_folder_;
    std::function<std::vector<Document*>()> documents_;
    std::vector<about_plug_in> registry_;
    ImageLibrary library_;
    ProcessLauncher launcher_;
};

} // namespace vlr
