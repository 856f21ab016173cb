#pragma once
// "Fader": blends a history snapshot of a layer with the layer's present state.
#include "velarium/canvas/fader.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

namespace vlr {

class EditorWindow;
class TMDIChild;

// The preview picture; a left drag reports its vector on release.
class FaderPreviewArea : public QLabel {
    Q_OBJECT
public:
    explicit FaderPreviewArea(QWidget* parent = nullptr) : QLabel(parent) {}
signals:
    void dragged(int dx, int dy);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint start_;
    bool dragging_ = false;
};

class FaderDialog : public QDialog {
    Q_OBJECT
public:
    FaderDialog(EditorWindow& window, QWidget* parent);

    // Opens the fader on history entry `entry` of the active document: the entry must be of kind 1
    // and its layer must exist, else the information kNoFaderData is shown. Fills the canvas size,
    // resets both offsets, shows the dialog and previews. False when it did not open.
    bool start(int entry);
    // "Preview" / "Apply"; false when nothing was done (hidden, the layer changed, a field or formula
    // failed: the message is shown and the previous result stays).
    bool preview();
    bool apply();

    int layer_index() const { return layer_index_; }  // -1 while hidden
    int entry_index() const { return entry_index_; }  // -1 while hidden
    const FaderResult& result() const { return result_; }
    QPoint old_offset() const { return {old_x_, old_y_}; }
    QPoint new_offset() const { return {new_x_, new_y_}; }
    // A drag in the preview by (dx, dy): moves the chosen offset and previews again.
    void drag_by(int dx, int dy);

    QComboBox* alpha_mode = nullptr;
    QLineEdit* alpha_equation = nullptr;
    QComboBox* rgb_mode = nullptr;
    QLineEdit* equations[3] = {};
    QRadioButton* rgb_model = nullptr;
    QRadioButton* hsl_model = nullptr;
    QLineEdit* opacity = nullptr;  // "Global opacity:"
    QLineEdit* opacity_r = nullptr;
    QLineEdit* opacity_g = nullptr;
    QLineEdit* opacity_b = nullptr;
    QCheckBox* selected_rgb = nullptr;
    QCheckBox* selected_opacity = nullptr;
    QLineEdit* canvas_width = nullptr;
    QLineEdit* canvas_height = nullptr;
    QPushButton* get_button = nullptr;
    QRadioButton* old_choice = nullptr;
    QRadioButton* new_choice = nullptr;
    QLineEdit* offset_x = nullptr;
    QLineEdit* offset_y = nullptr;
    FaderPreviewArea* preview_area = nullptr;
    QPushButton* preview_button = nullptr;
    QPushButton* apply_button = nullptr;
    QPushButton* cancel_button = nullptr;

    // The message shown when the layer the fader works on is gone or is another one now.
    static constexpr const char* kLayerChanged =
        "The layer of this history step has changed or is gone. Open the fader again.";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The document and layer the fader works on, when they still match the entry; else shows
    // kLayerChanged and returns nullptr.
    Document* checked_document();
    // The settings from the fields; throws the conversion error of a field that is not a number.
    FaderSettings read_settings();
    void get_canvas_size(bool larger);
    void show_offset();
    void offset_edited();

    EditorWindow& window_;
    QPointer<TMDIChild> child_;
    int layer_index_ = -1;
    int entry_index_ = -1;
    int32_t layer_id_ = 0;
    layer_history entry_;  // the snapshot (shares its pixels with the history entry)
    int32_t old_x_ = 0, old_y_ = 0, new_x_ = 0, new_y_ = 0;
    FaderResult result_;
};

} // namespace vlr
