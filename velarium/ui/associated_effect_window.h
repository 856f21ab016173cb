#pragma once
// "Associated effect": what the selection ("Go", "Apply Effect", "Auto") and the stamp brush apply
// to the selected layer. The window edits its own copy of the settings and, after every change,
// installs them, compiled, as the main window's associated effect; an equation that does not compile
// leaves the effect installed before and is reported when the window is hidden. The pixel rule and
// the texture sampling are the associated effect's own (velarium/effects/associated.h).
#include "velarium/effects/associated.h"

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace vlr {

class EditorWindow;

class AssociatedEffectWindow : public QDialog {
    Q_OBJECT
public:
    AssociatedEffectWindow(EditorWindow& window, QWidget* parent = nullptr);

    // The settings as the window holds them (installed, unless `install_error` says otherwise).
    const AssociatedSettings& settings() const { return settings_; }
    // The evaluator's message for the equation that kept the settings from being installed; empty
    // when the installed effect is the window's.
    const QString& install_error() const { return install_error_; }
    // The key colour of "Shape brush" (the "Brush" swatch).
    Rgb key_colour() const { return key_; }

    // Settings from outside (the presets): the controls show them and they are installed as the
    // controls' own changes would install them.
    void take_settings(const AssociatedSettings& settings);

    // The Alt drag on the canvas: the offset fields show the editor's texture offset.
    void show_texture_offset();
    // An IFS colour texture: it becomes the texture, reference "Surface", at offset (offset_x,
    // offset_y) (the editor's texture offset too); its size labels read "Latime: " and "Inaltime: ".
    void take_texture(RgbMap texture, int offset_x, int offset_y);

    // ---- the buttons' actions (each does nothing that needs a document when none is active) ----
    void pick_colour();            // the constant colour's swatch: the colour dialog
    void pick_key_colour();        // the "Brush" swatch
    void load_texture();           // "Load": a picture file
    void load_surface();           // "Load surface": the clean composite; reference "Surface"
    void load_layer();             // "Load layer": the RGB map of "Layer:"; reference "Layer"
    void ask_imprint_value();      // "Imprint Value"
    void shape_brush();            // "Shape brush": the brush mask from the texture by colour keying
    void show_texture_preview();   // double click on the texture

    // ---- controls (public for the tests) ----
    QRadioButton* constant_source = nullptr;  // "   Constant color"
    QRadioButton* texture_source = nullptr;   // "   Texture"
    QRadioButton* other_source = nullptr;     // "   Other effects ..."
    QToolButton* colour_swatch = nullptr;     // the constant colour; click: the colour dialog
    QLabel* colour_text = nullptr;            // "(R,G,B)"
    QPushButton* mixer_button = nullptr;      // "GetMixerColor": the colour becomes the mixer's
    QListWidget* other_list = nullptr;        // the effects of the list, then "---------------"
    QPushButton* other_settings = nullptr;    // "Settings" (disabled: no convolution dialog yet)

    QLabel* texture_view = nullptr;  // the texture, scaled to fit; left drag picks the key colour
    QPushButton* load_button = nullptr;          // "Load"
    QPushButton* load_surface_button = nullptr;  // "Load surface"
    QPushButton* load_layer_button = nullptr;    // "Load layer"
    QCheckBox* auto_surface = nullptr;           // "Auto" beside "Load surface"
    QCheckBox* auto_layer = nullptr;             // "Auto" beside "Load layer"
    QLabel* width_label = nullptr;               // "Width: " + width
    QLabel* height_label = nullptr;              // "Height: " + height
    QLineEdit* offset_x = nullptr;               // "Offset X:"
    QLineEdit* offset_y = nullptr;               // "Offset Y:"
    QRadioButton* layer_reference = nullptr;     // "Layer"
    QRadioButton* surface_reference = nullptr;   // "Surface"
    QRadioButton* point_reference = nullptr;     // "Point of appliance"
    QPushButton* mirror_button = nullptr;        // "Extrapolate:" "Mirror"
    QPushButton* neglect_button = nullptr;       // "Neglect"
    QPushButton* wrap_button = nullptr;          // "Wrap"
    QPushButton* boundary_button = nullptr;      // "Boundary"
    QPushButton* shape_brush_button = nullptr;   // "Shape brush"
    QToolButton* key_swatch = nullptr;           // "Brush": the key colour
    QSpinBox* tolerance = nullptr;               // "Tolerance:" 1..255

    QComboBox* blend_list = nullptr;      // the 56 blending modes
    QComboBox* alpha_list = nullptr;      // the seven alpha rules
    QPushButton* imprint_button = nullptr;  // "Imprint Value" (shown with "Imprint" only)
    QLineEdit* alfa_l = nullptr;          // "AlfaL:"
    QLineEdit* alfa_b = nullptr;          // "AlfaB:"
    QLineEdit* equations[3] = {};         // "R:", "G:", "B:" (or "H:", "S:", "L:")
    QLabel* equation_labels[3] = {};
    QRadioButton* rgb_model = nullptr;    // "RGB Model"
    QRadioButton* hsl_model = nullptr;    // "HSL Model"
    QLineEdit* global_opacity = nullptr;  // "Global opacity:"
    QLineEdit* channel_opacity[3] = {};   // "oR:", "oG:", "oB:" (or "oH:", "oS:", "oL:")
    QLabel* channel_labels[3] = {};
    QRadioButton* restrict_layer = nullptr;  // "Restrict to layer"
    QRadioButton* expand_layer = nullptr;    // "Expand layer"
    QPushButton* close_button = nullptr;     // "Close"

signals:
    // "Shape brush" wrote a new brush mask (the brush settings window shows it again).
    void brush_shaped();

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* build_source();
    QWidget* build_texture();
    QWidget* build_blending();
    void connect_fields();
    // Installs the settings as the associated effect; keeps the evaluator's message when they do not
    // compile (the effect installed before stays).
    void changed();
    void set_texture(RgbMap texture, TextureReference reference);
    void show_texture();
    void show_colour();
    void show_key_colour();
    void show_reference();
    void show_alpha();
    void relabel();
    void other_chosen();
    void offset_edited();
    void opacity_edited();
    // The texture pixel under a point of the texture view, if any.
    bool texture_point(QPoint p, int& x, int& y) const;

    EditorWindow& window_;
    AssociatedSettings settings_;
    Rgb key_{255, 255, 255};
    QString install_error_;
    QButtonGroup* edge_group_ = nullptr;
    // The texture view's picture: scale and top-left corner inside the view.
    double view_scale_ = 1;
    QPoint view_origin_;
};

} // namespace vlr
