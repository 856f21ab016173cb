#pragma once
// The "&Edit" menu's cut, copy and paste items and "Export...": pictures between documents and the
// system clipboard. The main window connects its menu items to these.
#include "imaging/map.h"

#include <QObject>

#include <optional>

class QImage;

namespace vlr {

class EditorWindow;
class ExportDialog;

class ClipboardCommands : public QObject {
    Q_OBJECT
public:
    // `export_dialog`: the window "Export..." shows.
    ClipboardCommands(EditorWindow& window, ExportDialog* export_dialog, QObject* parent);

    // What the layer copies put on the clipboard.
    enum class LayerPicture { Rgb, RgbAlpha, Opacity };

    // The commands behind the menu items.
    bool copy_layer(LayerPicture what);
    void cut_layer(LayerPicture what);
    void copy_surface();
    void paste_new_layer();
    void paste_into_layer();
    void paste_as_opacity();
    void export_surface();

private:
    // The clipboard picture as colours; nullopt when the clipboard offers no picture, or (with
    // `unreadable` set and the message shown) when the picture it offers cannot be read.
    std::optional<RgbMap> clipboard_picture(bool* unreadable = nullptr);
    void set_clipboard(const QImage& picture);

    EditorWindow& window_;
    ExportDialog* export_;
};

} // namespace vlr
