/*
 * Sends a document layer, its opacity or the selection map to an external plug-in through files in
 * the plug-in's folder, waits for the plug-in, and reads the result back. It also sends library
 * pictures and loads pictures into layers. An ExchangeLock is taken before any file is written and
 * is handed to the launcher. An ExchangeFiles guard deletes the files on every exit, including
 * throws. SentState records the document, the layer and the sizes before launch, so still_there
 * can refuse a read-back when any of them changed while the plug-in ran.
 */
#include "velarium/commands/plugin_commands.h"

#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "velarium/canvas/history.h"
#include "velarium/canvas/selection.h"
#include "velarium/commands/history_commands.h"

#include <filesystem>

namespace vlr::commands {

namespace fs = std::filesystem;

namespace {

// Deletes the exchange files when the exchange ends, however it ends.
struct ExchangeFiles {
    std::string folder;
    // The destructor runs on every return and every exception after the guard exists, so the
    // folder is cleaned even when writing or launching throws.
    ~ExchangeFiles() { remove_exchange_files(folder); }
};

// What was sent, to check before reading back that it is still there.
struct SentState {
    Document* document = nullptr;
    uint32_t layer_id = 0;
    int width = 0, height = 0;  // the layer's, or the surface's for the selection
    int surface_width = 0, surface_height = 0;
};

// The document must be the same Document pointer with the same surface size. For a layer send, the
// layer now at `index` must also carry the sent id and size, so a different layer moved into that
// slot fails on the id.
bool still_there(const Session& s, int index, PluginSend kind, const SentState& sent) {
    if (s.document != sent.document) return false;
    const Document& doc = *s.document;
    if (doc.surface_width != sent.surface_width || doc.surface_height != sent.surface_height) return false;
    if (kind == PluginSend::Selection)
        return doc.selection.width() == sent.width && doc.selection.height() == sent.height;
    if (index < 0 || size_t(index) >= doc.layers.size()) return false;
    const layer& l = doc.layers[size_t(index)];
    return l.id == sent.layer_id && l.width == sent.width && l.height == sent.height;
}

} // namespace

Change send_to_plugin(Session& s, int index, PluginSend kind, const std::vector<about_plug_in>& registry,
                      PluginLauncher& launcher, AssociatedRun* effect) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    // This is checked before registry is indexed below, so an invalid current_plugin row is never
    // read.
    if (!valid_plugin_choice(registry, doc->current_plugin)) return Change::nothing();
    const layer* l = nullptr;
    if (kind != PluginSend::Selection) {
        l = layer_at(s, index);
        if (!l || l->width < 1 || l->height < 1) return Change::nothing();
        // The sent layer becomes the selected one here, even if the exchange later stops without a
        // read-back.
        s.state.selected_layer = index;
    } else if (doc->selection.width() < 1 || doc->selection.height() < 1) {
        return Change::nothing();
    }
    if ((kind == PluginSend::BothEffect || kind == PluginSend::AreaEffect) && !effect) return Change::nothing();
    SurfaceRect area;
    if (kind == PluginSend::Area || kind == PluginSend::AreaEffect) {
        // l is non-null here, because the area kinds are not Selection sends. For the other kinds,
        // area stays default-constructed.
        area = plugin_area(*doc, *l);
        if (area.empty()) return Change::nothing();
    }

    // Checked before anything is written: the program, its folder, and that no other exchange uses it.
    const PluginTarget target = resolve_plugin(registry[size_t(doc->current_plugin)].path);
    // The lock is moved into the launcher rather than released here, so the folder stays reserved
    // while the files are written and the plug-in runs.
    auto lock = std::make_unique<ExchangeLock>(target.folder);

    const SentPicture picture = sent_picture(*doc, l, kind, area);
    const std::string parameters =
        s.prompts.ask_text(kParametersTitle, kParametersPrompt, kNoParameters).value_or(kNoParameters);
    const std::string image = exchange_image_path(target.folder);
    // For the Selection send l is null, so only the short description is built. Layer sends add
    // the layer's exchange data.
    const std::vector<std::string> description = kind == PluginSend::Selection
                                                     ? short_description_lines(image, parameters)
                                                     : layer_description_lines(image, parameters, exchange_layer_of(*l));
    SentState sent;
    sent.document = doc;
    sent.surface_width = doc->surface_width;
    sent.surface_height = doc->surface_height;
    // l is null exactly for the Selection send, so the recorded size is then the selection map's,
    // matching what still_there compares.
    if (l) {
        sent.layer_id = l->id;
        sent.width = l->width;
        sent.height = l->height;
    } else {
        sent.width = doc->selection.width();
        sent.height = doc->selection.height();
    }

    // The guard is built before writing, so partly written files are removed as well if
    // write_exchange_files throws.
    ExchangeFiles files{target.folder};
    write_exchange_files(target.folder, picture.rgb, picture.alpha ? &*picture.alpha : nullptr, description);

    const LaunchResult launched = launcher.run(target, std::move(lock));
    // Only NotStarted throws. Any other outcome still goes on to the retrieve question.
    if (launched.outcome == LaunchOutcome::NotStarted) throw Error(launched.error);

    // Declining returns with the document untouched. The guard still removes the exchange files.
    if (!s.prompts.ask_yes_no("Confirm", kRetrieveQuestion, true)) return Change::nothing();
    // The user could not edit meanwhile, but a document window may have closed or changed.
    if (!still_there(s, index, kind, sent)) throw Error(kDocumentChangedDuringExchange);

    // Validated whole before anything changes.
    const ExchangeResult result = read_exchange_result(target.folder);
    ReadBackSettings settings;
    settings.edge = s.state.edge_mode;
    settings.outside = s.state.outside_value;
    settings.load = s.state.load_mode;
    settings.effect = effect;

    // The selection read-back records no history step here. It redraws the selection view only
    // when selection_view is 1 or 2.
    if (kind == PluginSend::Selection) {
        read_back(*doc, -1, kind, area, result, settings);
        if (doc->selection_view == 1 || doc->selection_view == 2) draw_selection_view(*doc);
        return Change::of_view();
    }
    // The step exists before the read-back, and keep() is reached only when read_back returns. On
    // a throw, the saved layer is put back and the exception goes on.
    HistoryStep step(*doc, index, plugin_history_kind(kind), kPluginHistoryName);
    layer saved = doc->layers[size_t(index)];  // shares its pixels: no copy unless the read-back fails
    bool no_opacity = false;
    try {
        no_opacity = read_back(*doc, index, kind, area, result, settings);
    } catch (...) {
        doc->layers[size_t(index)] = std::move(saved);
        throw;
    }
    doc->current_layer = index;
    Change c = Change::of_layers(step.keep());
    c.layer = index;
    // The warning is shown after the change is built, when read_back reports that the result
    // carried no opacity data.
    if (no_opacity) s.prompts.show_warning(kNoOpacityData);
    return c;
}

bool send_library_to_plugin(ImageLibrary& library, int selected, const about_plug_in& plugin,
                            const std::string& parameters, Prompts& prompts, PluginLauncher& launcher) {
    // has_source is false for -1 and for any index past the end. In that case no exchange image is
    // copied, and the plug-in starts without a source once the user agrees.
    const bool has_source = selected >= 0 && selected < library.size();
    const PluginTarget target = resolve_plugin(plugin.path);
    auto lock = std::make_unique<ExchangeLock>(target.folder);
    // The guard exists before the no-source question, so the files are also removed when the user
    // declines.
    ExchangeFiles files{target.folder};
    if (!has_source) {
        if (!prompts.ask_yes_no("Confirm", kNoSourceQuestion)) return false;
    } else {
        // The library's copy goes over the exchange image as it is (atomically).
        const std::vector<uint8_t> bytes = read_file(library.entries()[size_t(selected)].image_file);
        write_file_atomic(exchange_image_path(target.folder), bytes);
    }
    const std::string text =
        description_text(short_description_lines(exchange_image_path(target.folder), parameters));
    write_file_atomic(exchange_description_path(target.folder),
                      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));

    const LaunchResult launched = launcher.run(target, std::move(lock));
    if (launched.outcome == LaunchOutcome::NotStarted) throw Error(launched.error);
    // Unlike send_to_plugin, a cut-off link gets its own question before anything is added.
    // Declining returns false and adds no entry.
    if (launched.outcome == LaunchOutcome::CutOff && !prompts.ask_yes_no("Confirm", kRetrieveCutOffQuestion, true))
        return false;
    // like is the source entry passed to add_rendered, or null when there was no source.
    const elmnt* like = has_source && selected < library.size() ? &library.entries()[size_t(selected)] : nullptr;
    library.add_rendered(exchange_image_path(target.folder), like, plugin.path);
    return true;
}

Change load_library_picture(Session& s, int index, PictureTarget target, const std::string& path) {
    layer* l = layer_at(s, index);
    if (!l) return Change::nothing();
    const Picture picture = load_picture(path);  // before the step: a failed load records nothing
    HistoryStep step(*s.document, index, kHistoryBoth, "Library");
    const EditorState& st = s.state;
    if (target == PictureTarget::Bitmap)
        load_bitmap_into_layer(*l, picture.rgb, st.edge_mode, st.outside_value);
    else
        load_opacity_into_layer(*l, picture.rgb, st.load_mode, st.edge_mode);
    s.document->current_layer = index;
    // Afterwards, both the document's current layer and the editor's selected layer point at the
    // loaded layer.
    s.state.selected_layer = index;
    Change c = Change::of_layers(step.keep());
    c.layer = index;
    return c;
}

} // namespace vlr::commands
