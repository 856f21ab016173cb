/*
 * Implements the plug-in host. load reads the data folder, registers the bundled plug-ins once
 * each, and then loads the library. Each step catches its own failure, so later steps still run.
 * Sends and library sends all go through the one launcher_, and nothing is sent while it is
 * waiting. Registry edits save the file right away and then emit registry_changed, and
 * choice_changed where a document's choice can move. The views rebuild from these signals.
 * Failures are shown through the prompts or the window and are never passed on to the caller.
 */
#include "velarium/ui/plugin_host.h"

#include "base/error.h"
#include "imaging/text_file.h"
#include "velarium/commands/plugin_commands.h"
#include "velarium/commands/associated_effect.h"
#include "velarium/pluginhost/data_folder.h"
#include "velarium/ui/editor_window.h"

#include <filesystem>

namespace vlr {

namespace fs = std::filesystem;

// library_ is built from the member data_folder_, not from the moved-from parameter. This works
// because data_folder_ is declared before library_, so it is already set when library_ is built.
PluginHost::PluginHost(EditorWindow& window, std::string data_folder, std::string program_folder,
                       std::function<std::vector<Document*>()> documents, QObject* parent)
    : QObject(parent),
      window_(window),
      data_folder_(std::move(data_folder)),
      program_folder_(std::move(program_folder)),
      documents_(std::move(documents)),
      library_(data_folder_) {
    // The launcher's wait start and end are passed on as waiting_changed, which the windows use to
    // disable their controls.
    launcher_.on_waiting = [this](bool w) { emit waiting_changed(w); };
}

void PluginHost::load() {
    Prompts& prompts = window_.session().prompts;
    try {
        // A failure here is only shown. Reading still goes ahead, so a partly prepared folder
        // yields whatever can be read.
        prepare_data_folder(data_folder_);
    } catch (const std::exception& e) {
        prompts.show_error(e.what());
    }
    std::string error;
    // This reader reports problems through the out string, not by throwing. registry_ keeps what
    // it returned either way.
    registry_ = read_plug_in_data(data_file(data_folder_, kPluginDataFile), &error);
    if (!error.empty()) prompts.show_error(error);
    // The plug-ins beside the editor are offered once each, so a new user finds them registered.
    const std::string offered_file = data_file(data_folder_, kBundledPluginsFile);
    std::vector<std::string> offered;
    std::error_code ec;
    try {
        // A missing or unreadable offered file leaves `offered` empty. The error_code stops exists
        // from throwing, and the catch swallows read errors.
        if (fs::exists(offered_file, ec)) offered = read_text_lines(offered_file);
    } catch (const std::exception&) {
    }
    // The registry and the offered list are written back only when this call returns true.
    if (register_bundled_plugins(registry_, offered, program_folder_)) {
        try {
            write_plug_in_data(data_file(data_folder_, kPluginDataFile), registry_);
            write_text_lines(offered_file, offered);
        } catch (const std::exception& e) {
            prompts.show_error(e.what());
        }
    }
    try {
        library_.load();
    } catch (const std::exception& e) {
        prompts.show_error(e.what());
    }
    // Both signals go out even after errors, so the views show whatever was read.
    emit registry_changed();
    emit library_changed();
}

void PluginHost::save_registry() {
    try {
        write_plug_in_data(data_file(data_folder_, kPluginDataFile), registry_);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

// Returns silently while a plug-in is running or when no document is active.
void PluginHost::send(PluginSend kind) {
    if (waiting()) return;
    Session& s = window_.session();
    if (!s.document) return;
    // A Selection send passes -1 in place of a layer index. Every other kind uses the window's
    // command layer.
    const int index = kind == PluginSend::Selection ? -1 : window_.command_layer();
    AssociatedRun* effect = nullptr;
    // Only BothEffect and AreaEffect pass the associated effect's run. The other kinds pass
    // nullptr.
    if (kind == PluginSend::BothEffect || kind == PluginSend::AreaEffect) effect = &window_.associated_effect().run();
    try {
        window_.show_change(commands::send_to_plugin(s, index, kind, registry_, launcher_, effect));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void PluginHost::send_library(int selected, int row, const std::string& parameters) {
    // The negative check comes first, so size_t(row) cannot wrap -1 into a huge index.
    if (waiting() || row < 0 || size_t(row) >= registry_.size()) return;
    try {
        const bool added = commands::send_library_to_plugin(library_, selected, registry_[size_t(row)], parameters,
                                                            window_.session().prompts, launcher_);
        // The library view is told to rebuild only when the command reports that an entry was
        // added.
        if (added) emit library_changed();
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void PluginHost::add_plugin() {
    Prompts& p = window_.session().prompts;
    const std::string path = p.open_file_name("Add plug-in", "Executables (*)");
    std::error_code ec;
    // An empty path (the dialog was cancelled) or a path that is not a regular file ends here with
    // no change. The error_code keeps is_regular_file from throwing.
    if (path.empty() || !fs::is_regular_file(path, ec)) return;
    const std::string default_name = fs::path(path).filename().string();
    const std::optional<std::string> name = p.ask_text("Plug-in name", "Insert plug-in name:", default_name);
    // Cancelling the name box keeps the file name: for "/opt/tools/blur" that is "blur". one_line
    // is applied to whichever text results.
    const std::string chosen = one_line(name.value_or(default_name));
    const std::optional<std::string> description =
        p.ask_text("Plug-in description", "Insert plug-in description:", chosen);
    // The description box's default is the name just given; cancelling it keeps that default.
    const std::string described = description.value_or(chosen);
    // New entries are appended, so the existing rows, and the document indexes that refer to them,
    // stay as they were.
    registry_.push_back(new_plugin_entry(path, &chosen, &described));
    save_registry();
    emit registry_changed();
}

void PluginHost::remove_plugin(int row) {
    if (waiting() || row < 0 || size_t(row) >= registry_.size()) return;
    registry_.erase(registry_.begin() + row);
    // Every document keeps pointing at the same program, or at none when its own was removed.
    for (Document* d : documents_()) d->current_plugin = plugin_choice_after_removal(d->current_plugin, row);
    save_registry();
    emit registry_changed();
    emit choice_changed();
}

void PluginHost::about_plugin(int row) {
    if (row < 0 || size_t(row) >= registry_.size()) return;
    window_.session().prompts.show_information("About plug-in", plugin_about_text(registry_[size_t(row)]));
}

bool PluginHost::select_plugin(int row) {
    Session& s = window_.session();
    // Returns false and emits nothing when there is no active document or the row is out of range.
    if (!s.document || row < 0 || size_t(row) >= registry_.size()) return false;
    s.document->current_plugin = row;
    emit choice_changed();
    return true;
}

} // namespace vlr
