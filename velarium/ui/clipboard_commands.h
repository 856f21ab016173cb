#pragma once
// The "&Edit" menu's cut, copy and paste items and "Export...": pictures between documents and the
// system clipboard.
#include "imaging/map.h"

#include <QObject>

#include <optional>

class QImage;

namespace vlr {

class TMainForm;

class ClipboardCommands : public QObject {
    Q_OBJECT
public:
    explicit ClipboardCommands(TMainForm& form);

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

    TMainForm& form_;
};

} // namespace vlr
