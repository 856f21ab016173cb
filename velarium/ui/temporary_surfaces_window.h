#pragma once
// "Temporary surfaces": a small tool window that stays on top, with the ten slot buttons, the copy and
// paste buttons, "Save", "Load", "Remove", "Visualize" and the option column behind "Options >>".
#include "velarium/commands/temporary_surfaces.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>

class QPushButton;
class QToolButton;

namespace vlr {

class EditorWindow;

class TemporarySurfacesWindow : public QWidget {
    Q_OBJECT
public:
    TemporarySurfacesWindow(EditorWindow& window, QWidget* parent);

    commands::TemporarySurfaces& surfaces() { return surfaces_; }

    QToolButton* slot_buttons[commands::TemporarySurfaces::kSlots] = {};  // "1" .. "10"
    QPushButton* copy_bitmap = nullptr;     // "Copy Bitmap"
    QPushButton* copy_opacity = nullptr;    // "Copy opacity"
    QPushButton* copy_selection = nullptr;  // "Copy Selection"
    QPushButton* copy_surface = nullptr;    // "Copy Surface"
    QPushButton* paste_bitmap = nullptr;    // "Paste Bitmap"
    QPushButton* paste_opacity = nullptr;   // "Paste opacity"
    QPushButton* paste_selection = nullptr;  // "Paste Selection"
    QPushButton* save = nullptr;            // "Save"
    QPushButton* load = nullptr;            // "Load"
    QPushButton* remove = nullptr;          // "Remove"
    QPushButton* visualize = nullptr;       // "Visualize"
    QPushButton* options = nullptr;         // "Options >>" / "Options<<"
    QWidget* option_column = nullptr;
    QToolButton* selection_opacity = nullptr;  // "Copy with selection opacity"
    QToolButton* layer_opacity = nullptr;      // "Copy with layer opacity"
    QToolButton* opacity_view = nullptr;       // "Opacity visualization"
    QToolButton* paste_bitmap_24 = nullptr;    // "Paste bitmap:" "24"
    QToolButton* paste_bitmap_32 = nullptr;    //                "32" (down)
    QToolButton* paste_opacity_8 = nullptr;    // "Paste opacity:" "8" (down)
    QToolButton* paste_opacity_24 = nullptr;
    QToolButton* paste_opacity_32 = nullptr;

    // The save dialog: the file name and whether the second filter entry ("Bitmaps 32 bit") was
    // chosen; nullopt when cancelled. QFileDialog by default.
    std::function<std::optional<std::pair<std::string, bool>>()> ask_save_name;

private:
    void read_options();
    void slot_clicked(int index);
    // Runs a command on the active document; errors go to a message box.
    void command(const std::function<Change(Session&)>& fn);
    void save_clicked();
    void load_clicked();
    void visualize_clicked();
    void options_clicked();

    EditorWindow& window_;
    commands::TemporarySurfaces surfaces_;
};

} // namespace vlr
