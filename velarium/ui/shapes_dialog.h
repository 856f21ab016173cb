#pragma once
// "Shapes and Patterns": three models kept as lists of independent systems ("Parametric equations",
// "Implicit equations", "Iterated function systems (IFS)"). The "Shapes" tool draws the active model
// over the dragged rectangle into the selection; each model's "Draw" renders it into the preview
// window. The dialog gathers the fields; the drawing is the effects' logic, run by the commands.
#include "velarium/effects/ifs.h"
#include "velarium/effects/shapes.h"

#include <QDialog>

#include <array>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace vlr {

class EditorWindow;

class ShapesDialog : public QDialog {
    Q_OBJECT
public:
    ShapesDialog(EditorWindow& window, QWidget* parent = nullptr);

    // The "Shapes" tool released over the canvas rectangle (x1, y1)-(x2, y2), corners in any order:
    // the active model drawn into the active document's selection. Errors are shown.
    void shape_released(int x1, int y1, int x2, int y2);

    // The systems as the lists hold them.
    const std::vector<ParametricSystem>& parametric_systems() const { return parametric_; }
    const std::vector<ImplicitSystem>& implicit_systems() const { return implicit_; }
    const std::vector<IfsSystem>& ifs_systems() const { return ifs_; }
    long double roughness() const { return roughness_; }

    // ---- the buttons' actions (public for the tests; errors are shown) ----
    void parametric_add();
    void parametric_add_set();
    void parametric_update();
    void parametric_remove();
    void parametric_clear();
    void parametric_load(int row);  // double click
    void parametric_preset();       // "OK" beside "Presets:"
    void parametric_auto();         // "Auto" beside the bounds
    void parametric_list_auto();    // "Auto" of the list
    void parametric_draw();         // "Draw"
    void implicit_add();
    void implicit_add_set();
    void implicit_update();
    void implicit_remove();
    void implicit_clear();
    void implicit_load(int row);
    void implicit_draw();
    void ifs_add();
    void ifs_update();
    void ifs_remove();
    void ifs_clear();
    void ifs_load(int row);
    void ifs_update_all();  // the lower "Update": every system takes the lower colour and variation
    void ifs_auto();
    void ifs_draw();
    void ifs_save();
    void ifs_open();
    void ask_roughness();  // right button on an "Antialias"

    // ---- controls (public for the tests) ----
    QComboBox* active_model = nullptr;  // "Parametric", "Implicit", "IFS"
    QGroupBox* groups[3] = {};

    // Parametric
    QLineEdit *p_x = nullptr, *p_y = nullptr, *p_t0 = nullptr, *p_t1 = nullptr, *p_dt = nullptr;
    std::array<QLineEdit*, 5> p_abcde{};
    QComboBox* p_presets = nullptr;
    QPushButton* p_preset_ok = nullptr;
    QToolButton* p_painters[5] = {};  // "Pixel", "Antialias", "Blur", "Brush", "SplineKP"
    QToolButton* p_line = nullptr;
    QLineEdit *p_name = nullptr, *p_width = nullptr, *p_height = nullptr;
    QLineEdit *p_x0 = nullptr, *p_x1 = nullptr, *p_y0 = nullptr, *p_y1 = nullptr;
    QLineEdit* p_auto_step = nullptr;
    QPushButton* p_auto = nullptr;
    QToolButton* p_clear = nullptr;
    QComboBox* p_operator = nullptr;
    QListWidget* p_list = nullptr;
    QLineEdit *p_range0 = nullptr, *p_range1 = nullptr, *p_n = nullptr;
    QPushButton *p_add = nullptr, *p_add_set = nullptr, *p_remove = nullptr, *p_clear_list = nullptr,
                *p_update = nullptr, *p_list_auto = nullptr, *p_draw = nullptr;

    // Implicit
    QLineEdit *i_lower = nullptr, *i_f = nullptr, *i_upper = nullptr, *i_a = nullptr;
    QComboBox* i_operator = nullptr;
    QToolButton* i_painters[3] = {};  // "Pixel", "Antialias 4", "Antialias 9"
    QLineEdit *i_width = nullptr, *i_height = nullptr;
    QLineEdit *i_x0 = nullptr, *i_x1 = nullptr, *i_y0 = nullptr, *i_y1 = nullptr;
    QToolButton* i_clear = nullptr;
    QListWidget* i_list = nullptr;
    QLineEdit *i_range0 = nullptr, *i_range1 = nullptr, *i_n = nullptr;
    QPushButton *i_add = nullptr, *i_add_set = nullptr, *i_update = nullptr, *i_remove = nullptr,
                *i_clear_list = nullptr, *i_draw = nullptr;

    // IFS
    QLineEdit *f_name = nullptr, *f_x = nullptr, *f_y = nullptr, *f_p = nullptr;
    std::array<QLineEdit*, 5> f_abcde{};
    QComboBox* f_variation = nullptr;
    QToolButton* f_colour = nullptr;
    QPushButton* f_mixer = nullptr;
    QRadioButton *f_boolean = nullptr, *f_logarithmic = nullptr;
    QLineEdit* f_gamma = nullptr;
    QCheckBox *f_texture = nullptr, *f_auto_go = nullptr;
    QLineEdit *f_t0 = nullptr, *f_t1 = nullptr, *f_start_x = nullptr, *f_start_y = nullptr;
    QToolButton* f_painters[4] = {};  // "Pixel", "Antialias", "Brush", "Blur"
    QComboBox* f_operator = nullptr;
    QLineEdit *f_width = nullptr, *f_height = nullptr;
    QLineEdit *f_x0 = nullptr, *f_x1 = nullptr, *f_y0 = nullptr, *f_y1 = nullptr;
    QToolButton* f_clear = nullptr;
    QListWidget* f_list = nullptr;
    QPushButton *f_add = nullptr, *f_remove = nullptr, *f_clear_list = nullptr, *f_update = nullptr,
                *f_auto = nullptr, *f_draw = nullptr, *f_save = nullptr, *f_open = nullptr;
    QComboBox* f_all_variation = nullptr;
    QToolButton* f_all_colour = nullptr;
    QPushButton *f_all_mixer = nullptr, *f_all_update = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGroupBox* build_parametric();
    QGroupBox* build_implicit();
    QGroupBox* build_ifs();
    // Runs an action; shows what it throws.
    void guarded(const std::function<void()>& action);

    ParametricSystem parametric_from_fields(long double a) const;
    ImplicitSystem implicit_from_fields(long double a) const;
    IfsSystem ifs_from_fields(int position) const;
    PlotBounds parametric_bounds() const;
    PlotBounds implicit_bounds() const;
    PlotBounds ifs_bounds() const;
    PainterSettings parametric_painter() const;
    ImplicitPainter implicit_painter() const;
    IfsDrawing ifs_drawing() const;
    void set_parametric_bounds(const PlotBounds& b);
    void show_swatch(QToolButton* swatch, Rgb c);
    void show_preview(const QImage& image, const QString& caption);

    void draw_parametric_canvas(int x1, int y1, int x2, int y2);
    void draw_implicit_canvas(int x1, int y1, int x2, int y2);
    void draw_ifs_canvas(int x1, int y1, int x2, int y2);

    EditorWindow& window_;
    std::vector<ParametricSystem> parametric_;
    std::vector<ImplicitSystem> implicit_;
    std::vector<IfsSystem> ifs_;
    long double roughness_ = 0.8L;  // kappa, shared by every "Antialias" painter
    Rgb colour_{255, 255, 255}, all_colour_{255, 255, 255};
};

} // namespace vlr
