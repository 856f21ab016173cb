/*
 * Moves pictures between the active document and the system clipboard. Copies build a QImage from
 * a layer or from the composed surface and hand it to the clipboard. Pastes turn the clipboard
 * picture into colours and run a command, and the window shows that command's result. Each action
 * needs an active child window and quietly does nothing without one. Errors from a command or from
 * an unreadable picture go to the window's error display and are not passed on. Cut is a copy
 * followed by the removal command, and it removes only when the copy succeeded.
 */
#include "velarium/ui/clipboard_commands.h"

#include "velarium/commands/clipboard_commands.h"
#include "velarium/commands/layer_commands.h"
#include "velarium/document/clipboard.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/export_dialog.h"
#include "velarium/ui/mdi_child.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

namespace vlr {

namespace {

// Runs a command and shows what it changed, or its error.
template <class Command>
void run_command(EditorWindow& window, Command command) {
    // When the command throws, show_change is never reached, so the window shows only the message
    // and nothing else changes.
    try {
        window.show_change(command());
    } catch (const std::exception& e) {
        window.show_error(e);
    }
}

} // namespace

ClipboardCommands::ClipboardCommands(EditorWindow& window, ExportDialog* export_dialog, QObject* parent)
    : QObject(parent), window_(window), export_(export_dialog) {}

// When the application has no clipboard, the picture is dropped without a message.
void ClipboardCommands::set_clipboard(const QImage& picture) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setImage(picture);
}

std::optional<RgbMap> ClipboardCommands::clipboard_picture(bool* unreadable) {
    // The flag is cleared first so that a caller can tell "no picture on offer" from "picture on
    // offer but unreadable"; both cases return nullopt.
    if (unreadable) *unreadable = false;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // Text or any other data that is not a picture counts as no picture: nothing is shown and
    // nothing changes.
    if (!data || !data->hasImage()) return std::nullopt;
    try {
        return map_of_picture(qvariant_cast<QImage>(data->imageData()));
    } catch (const std::exception& e) {
        // A picture on offer that cannot be read: the message, and nothing changes.
        if (unreadable) *unreadable = true;
        window_.show_error(e);
        return std::nullopt;
    }
}

bool ClipboardCommands::copy_layer(LayerPicture what) {
    // Returns false, and leaves the clipboard alone, when there is no document or command_layer
    // names no layer; cut_layer relies on this to skip the removal.
    if (!window_.active_child()) return false;
    const layer* l = commands::layer_at(window_.session(), window_.command_layer());
    if (!l) return false;
    // Rgb and RgbAlpha each pick their own picture builder; the remaining value, Opacity, puts the
    // layer's opacity on the clipboard as a picture.
    set_clipboard(what == LayerPicture::Rgb        ? layer_rgb_picture(*l)
                  : what == LayerPicture::RgbAlpha ? layer_rgba_picture(*l)
                                                   : layer_opacity_picture(*l));
    return true;
}

void ClipboardCommands::cut_layer(LayerPicture what) {
    if (!copy_layer(what)) return;
    // "Remove" of the copied layer, with its history entry.
    run_command(window_, [this] { return commands::remove_layer(window_.session(), window_.session().state.selected_layer); });
}

void ClipboardCommands::copy_surface() {
    TMDIChild* child = window_.active_child();
    if (!child) return;
    set_clipboard(surface_picture(child->document()));
}

void ClipboardCommands::paste_new_layer() {
    if (!window_.active_child()) return;
    // The picture is read before the command runs. The lambda captures it by reference, which
    // holds because run_command calls the lambda at once.
    const std::optional<RgbMap> picture = clipboard_picture();
    if (!picture) return;
    run_command(window_, [&] { return commands::paste_new_layer(window_.session(), *picture); });
}

void ClipboardCommands::paste_into_layer() {
    if (!window_.active_child()) return;
    const std::optional<RgbMap> picture = clipboard_picture();
    if (!picture) return;
    run_command(window_, [&] { return commands::paste_into_layer(window_.session(), window_.command_layer(), *picture); });
}

void ClipboardCommands::paste_as_opacity() {
    TMDIChild* child = window_.active_child();
    // Pasting as opacity also needs at least one layer in the document.
    if (!child || child->document().layers.empty()) return;
    const std::optional<RgbMap> picture = clipboard_picture();
    if (!picture) return;
    run_command(window_, [&] { return commands::paste_as_opacity(window_.session(), window_.command_layer(), *picture); });
}

void ClipboardCommands::export_surface() {
    TMDIChild* child = window_.active_child();
    if (!child) return;
    Document& doc = child->document();
    const RgbMap surface = doc.clean;  // the export bitmap: the composite before this redraw
    window_.refresh();
    // The export dialog gets the surface size separately from the copied map.
    export_->export_surface(surface, doc.surface_width, doc.surface_height);
}

} // namespace vlr
