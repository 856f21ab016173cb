#pragma once
// The "History" group of the control panel: the active document's history list and its commands.
#include <QGroupBox>

class QLabel;
class QListWidget;
class QPushButton;

namespace vlr {

class EditorWindow;

class HistoryPanel : public QGroupBox {
    Q_OBJECT
public:
    HistoryPanel(EditorWindow& window, QWidget* parent = nullptr);

    // Activation refresh: the "Store n steps." caption, the "Activate" state and the list, from the
    // active document (empty without one).
    void rebuild();
    // After a command recorded or removed entries: shows the document's list lines as they stand.
    void update_list();

    // The commands (each acts on the active document and does nothing without one).
    void undo_last();      // "Undo" (Ctrl+Z): the last line, then Undo/Redo Selected
    void undo_selected();  // "Undo/Redo Selected"
    void fader_last();     // Edit "Fader" (Ctrl+F): the last line, then the fader
    void fader_selected(); // "Fader"
    void remove_selected();
    void clear_all();
    void select_depth();   // "Select": the maximum number of steps
    void preview(bool bitmap);  // "Bitmap" / "Opacity"

    QListWidget* list = nullptr;
    QPushButton* activate = nullptr;  // checkable: history recording
    QPushButton* undo_last_button = nullptr;
    QPushButton* undo_selected_button = nullptr;
    QPushButton* fader_button = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* preview_bitmap = nullptr;
    QPushButton* preview_opacity = nullptr;
    QPushButton* select_button = nullptr;
    QLabel* steps_label = nullptr;  // "Store 10 steps."

signals:
    // "Fader" on entry `row`: the fader opens on it.
    void fader_requested(int row);

private:
    EditorWindow& window_;
};

} // namespace vlr
