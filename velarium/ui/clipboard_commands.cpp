#include "velarium/ui/clipboard_commands.h"

#include "velarium/canvas/history.h"
#include "velarium/document/clipboard.h"
#include "velarium/ui/export_dialog.h"
#include "velarium/ui/history_panel.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"

#include <QPushButton>
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace vlr {

ClipboardCommands::ClipboardCommands(TMainForm& form) : QObject(&form), form_(form) {
    auto wire = [this](const char* caption, auto command) {
        if (QAction* a = form_.action(caption)) connect(a, &QAction::triggered, this, command);
    };
    wire("Cut layer (RGB only)", [this] { cut_layer(LayerPicture::Rgb); });
    wire("Cut layer (RGB alpha)", [this] { cut_layer(LayerPicture::RgbAlpha); });
    wire("Copy layer (plain RGB)", [this] { copy_layer(LayerPicture::Rgb); });
    wire("Copy layer (RGB alfa)", [this] { copy_layer(LayerPicture::RgbAlpha); });
    wire("Copy layer (alfa)", [this] { copy_layer(LayerPicture::Opacity); });
    wire("Copy Surface", [this] { copy_surface(); });
    wire("Paste (new layer)", [this] { paste_new_layer(); });
    wire("Paste (inherit in layer)", [this] { paste_into_layer(); });
    wire("Paste (inherit as opacity)", [this] { paste_as_opacity(); });
    wire("Export...", [this] { export_surface(); });
}

void ClipboardCommands::set_clipboard(const QImage& picture) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setImage(picture);
}

std::optional<RgbMap> ClipboardCommands::clipboard_picture(bool* unreadable) {
    if (unreadable) *unreadable = false;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasImage()) return std::nullopt;
    try {
        return map_of_picture(qvariant_cast<QImage>(data->imageData()));
    } catch (const std::exception& e) {
        // A picture on offer that cannot be read: the message, and nothing changes.
        if (unreadable) *unreadable = true;
        form_.show_error(e);
        return std::nullopt;
    }
}

bool ClipboardCommands::copy_layer(LayerPicture what) {
    TMDIChild* child = form_.active_child();
    if (!child) return false;
    const Document& doc = child->document();
    const int i = form_.command_layer();
    if (i < 0 || i >= int(doc.layers.size())) return false;
    const layer& l = doc.layers[size_t(i)];
    set_clipboard(what == LayerPicture::Rgb        ? layer_rgb_picture(l)
                  : what == LayerPicture::RgbAlpha ? layer_rgba_picture(l)
                                                   : layer_opacity_picture(l));
    return true;
}

void ClipboardCommands::cut_layer(LayerPicture what) {
    if (!copy_layer(what)) return;
    // "Remove" records its own history entry, redraws and marks the document.
    if (LayerControl* lc = form_.layer_control(); lc && lc->remove_button) lc->remove_button->click();
}

void ClipboardCommands::copy_surface() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    set_clipboard(surface_picture(child->document()));
}

void ClipboardCommands::paste_new_layer() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    const std::optional<RgbMap> picture = clipboard_picture();
    if (!picture) return;
    Document& doc = child->document();
    const int i = vlr::paste_new_layer(doc, *picture);
    doc.current_layer = i;
    form_.mark_modified();
    form_.refresh();
    form_.activation_refresh();
    form_.layer_double_clicked(i);
}

void ClipboardCommands::paste_into_layer() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    bool unreadable = false;
    const std::optional<RgbMap> picture = clipboard_picture(&unreadable);
    if (!picture) return;
    Document& doc = child->document();
    const int i = form_.command_layer();
    if (i >= 0 && i < int(doc.layers.size())) {
        new_history_item(doc, i, kHistoryBoth, "Paste");
        const EditorState& s = form_.state();
        vlr::paste_into_layer(doc.layers[size_t(i)], *picture, s.edge_mode, s.outside_value);
        form_.history_panel()->update_list();
        form_.mark_modified();
        form_.layer_double_clicked(i);
    }
    // The redraw runs whenever the clipboard held a picture, with or without a layer to paste into.
    form_.refresh();
}

void ClipboardCommands::paste_as_opacity() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    Document& doc = child->document();
    if (doc.layers.empty()) return;
    const std::optional<RgbMap> picture = clipboard_picture();
    if (!picture) return;
    const int i = form_.command_layer();
    if (i < 0 || i >= int(doc.layers.size())) return;
    new_history_item(doc, i, kHistoryOpacity, "Paste");
    const EditorState& s = form_.state();
    vlr::paste_as_opacity(doc.layers[size_t(i)], *picture, s.edge_mode, s.load_mode, s.outside_value);
    form_.history_panel()->update_list();
    form_.mark_modified();
    // No redraw: the change shows at the next one.
    form_.layer_double_clicked(i);
}

void ClipboardCommands::export_surface() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    Document& doc = child->document();
    const RgbMap surface = doc.clean;  // the export bitmap: the composite before this redraw
    form_.refresh();
    form_.export_dialog()->export_surface(surface, doc.surface_width, doc.surface_height);
}

} // namespace vlr
