#pragma once
// "Color Gradients": the key-point editor (list, position slider, swatch, alpha, name; Add, Update,
// Remove, Clear, Save, Load), the gradient map's "Function definition" (formula list, plane rectangle,
// z range, size, extrapolation; "Automatic", "Render") and "Apply", which paints the functional
// gradient into the selected layer through the effect "gradient". The key points are the shared
// gradient state the associated effect's "Functional Gradient" also uses; "Render", "Apply" and
// closing commit the boxes as the settings in force.
#include "imaging/map.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;

namespace vlr {

class EditorWindow;

class ColourGradientsDialog : public QDialog {
    Q_OBJECT
public:
    ColourGradientsDialog(EditorWindow& window, QWidget* parent);

    // Takes the boxes as the settings in force; the boxes' conversion error otherwise (nothing changes).
    void commit();
    // Redraws the list from the gradient's key points.
    void redraw_list();
    Rgb swatch_colour() const { return swatch_colour_; }
    void set_swatch_colour(Rgb c);

    // "Colors"
    QListWidget* key_list = nullptr;
    QSlider* position = nullptr;       // 0..10000
    QPushButton* swatch = nullptr;     // "Color:" (opens the colour dialog)
    QPushButton* get_mixer = nullptr;  // "GetMixerColor"
    QSpinBox* alpha = nullptr;         // "Alpha:" 0..255
    QLineEdit* name = nullptr;         // "Name:"
    QPushButton* add_key = nullptr;    // "Add"
    QPushButton* update_key = nullptr; // "Update"
    QPushButton* remove_key = nullptr; // "Remove"
    QPushButton* clear_keys = nullptr; // "Clear"
    QPushButton* save = nullptr;       // "Save"
    QPushButton* load = nullptr;       // "Load "
    // "Gradient Map"
    QComboBox* formula = nullptr;      // "z=" (editable)
    QPushButton* add_formula = nullptr;
    QPushButton* remove_formula = nullptr;
    QLineEdit *xmin = nullptr, *xmax = nullptr, *ymin = nullptr, *ymax = nullptr, *zmin = nullptr, *zmax = nullptr;
    QLineEdit *width_box = nullptr, *height_box = nullptr;
    QComboBox* extrapolation = nullptr;  // "Wrap", "Mirror", "Boundary"
    QPushButton* automatic = nullptr;
    QPushButton* render = nullptr;
    QPushButton* apply = nullptr;
    QPushButton* close_button = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void key_selected();
    void add_clicked();
    void update_clicked();
    void remove_clicked();
    void save_clicked();
    void load_clicked();
    void automatic_clicked();
    void render_clicked();
    void apply_clicked();
    int chosen_index() const;

    EditorWindow& window_;
    Rgb swatch_colour_{255, 0, 0};
    int current_ = 0;  // the key point last selected in the list
};

} // namespace vlr
