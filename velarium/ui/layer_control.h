#pragma once
// The "Layer Control" group of the control panel: the layer list, the selected layer's properties,
// the blending mode and equations, and the redraw settings. The main window reacts to its signals.
#include "velarium/document/document.h"

#include <QGroupBox>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QAction;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace vlr {

class LayerControl : public QGroupBox {
    Q_OBJECT
public:
    explicit LayerControl(QWidget* parent = nullptr);

    // The fields as typed, and showing a layer in them.
    LayerPanel panel() const;
    void show_panel(const LayerPanel& p);
    void set_background(Rgb colour);

    QListWidget* layer_list = nullptr;
    QSpinBox* layer_spin = nullptr;  // "Layer:"
    QPushButton* boundary_button = nullptr;  // "B" / "NB"
    QToolButton* background_swatch = nullptr;
    QLineEdit* name = nullptr;
    QLineEdit* x_pos = nullptr;
    QLineEdit* y_pos = nullptr;
    QLineEdit* width = nullptr;
    QLineEdit* height = nullptr;
    QLineEdit* opacity = nullptr;
    QLineEdit* opacity_r = nullptr;
    QLineEdit* opacity_g = nullptr;
    QLineEdit* opacity_b = nullptr;
    QComboBox* blending = nullptr;
    QLineEdit* equations[3] = {};
    QPushButton* equations_about = nullptr;
    QLineEdit* parameters = nullptr;
    QPushButton* update_button = nullptr;
    QPushButton* repaint_button = nullptr;
    QComboBox* quality = nullptr;  // "Canvas refresh quality/speed"
    QLineEdit* random_seed = nullptr;

    // Layer stack and layer pixel commands (LayerCommands connects them).
    QPushButton* bitmap_preview_button = nullptr;   // "Bitmap"
    QPushButton* opacity_preview_button = nullptr;  // "Opacity"
    QPushButton* load_bitmap_button = nullptr;      // "Load" under "Bitmap"
    QPushButton* load_opacity_button = nullptr;     // "Load" under "Opacity"
    QToolButton* load_mode_button = nullptr;        // menu: opacity load modes and edge modes
    QPushButton* negative_button = nullptr;         // "Negative"
    QPushButton* reset_button = nullptr;            // "Reset"
    QPushButton* new_button = nullptr;              // "New"
    QPushButton* remove_button = nullptr;           // "Remove"
    QPushButton* down_button = nullptr;             // one row down the list (one step up the stack)
    QPushButton* up_button = nullptr;               // one row up the list
    QPushButton* move_button = nullptr;             // "Move"
    QPushButton* inherit_button = nullptr;          // "Inherit"
    QToolButton* rot_button = nullptr;              // "Rot." with the transforms' menu
    QPushButton* crop_button = nullptr;             // "Crop"
    QPushButton* reduce_button = nullptr;           // "Reduce"
    // The hand-over to plug-ins and the library (the main window's plug-in host connects them).
    QPushButton* send_bitmap_button = nullptr;    // "Send to" under "Bitmap"
    QPushButton* send_opacity_button = nullptr;   // "Send to" under "Opacity"
    QPushButton* library_bitmap_button = nullptr;   // "Library" on the "Bitmap" side
    QPushButton* library_opacity_button = nullptr;  // "Library" on the "Opacity" side
    QPushButton* send_both_button = nullptr;      // "Send bitmap and opacity to"
    QPushButton* send_both_e_button = nullptr;    // "Send [E] bitmap and opacity to"
    QPushButton* send_area_button = nullptr;      // "Send selected area to"
    QPushButton* send_area_e_button = nullptr;    // "Send [E] selected area to"
    QPushButton* cut_off_button = nullptr;        // "Cut off!"
    // The "Rot." menu in order: "90 degree clockwise", "90 degree trigonometrical", "180 degrees",
    // "Arbitrary", "Flip Horizontal", "Flip Vertical", "Pivot".
    QAction* rot_actions[7] = {};
    // The load-mode menu: "Substitutive", "Minimum", "Maximum", "Additive", "Substractive" (in
    // OpacityLoadMode order) and "Mirror", "Wrap", "Boundary", "Neglijate" (in EdgeMode order); two
    // exclusive groups.
    QAction* load_mode_actions[5] = {};
    QAction* edge_mode_actions[4] = {};

signals:
    void layer_double_clicked(int row);
    void centre_x_requested();
    void centre_y_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* x_label_ = nullptr;
    QLabel* y_label_ = nullptr;
};

// Field widths in pixels: Shift-drag over an opacity field sets X / width.
inline constexpr int kOpacityFieldWidth = 105;
inline constexpr int kChannelFieldWidth = 41;

} // namespace vlr
