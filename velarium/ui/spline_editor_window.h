#pragma once
// The "Spline Editor": the active document's curves (list, "Add", "Remove", "Clear"), the current
// curve's tension, bias, continuity and "Closed curve", its key points (fields, "Update", "Delete"),
// the pen's settings, the canvas preview ("Redraw", "Clear Canvas", the active key point's circle) and
// "Render" with the soft line, the brush or the spray. The window works on the SplineTools it is given
// (the canvas tools read them) and runs its commands through the main window's session.
#include "velarium/canvas/spline.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vlr {

class EditorWindow;
namespace commands {
struct SplineChange;
}

class SplineEditorWindow : public QDialog {
    Q_OBJECT
public:
    SplineEditorWindow(SplineTools& tools, EditorWindow& window, QWidget* parent = nullptr);

    SplineTools& tools() { return tools_; }

    // The active document's curves in the list, the current one selected with its fields and its last
    // key point (the activation refresh, and opening the window).
    void rebuild();
    // The canvas tools changed the active document's curves: the list and the fields follow (the
    // pen's changes only with "Refresh automatically").
    void canvas_changed(const commands::SplineChange& change, bool pen);

    // Curves.
    QListWidget* curve_list = nullptr;
    QLineEdit* name = nullptr;  // "Name:"
    QPushButton* add_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* clear_button = nullptr;
    QLabel* kp_count = nullptr;  // "KP Count: " + count
    QLineEdit* tension = nullptr;     // "Tension:"
    QLineEdit* bias = nullptr;        // "Bias:"
    QLineEdit* continuity = nullptr;  // "Continuity:"
    QCheckBox* closed = nullptr;      // "Closed curve"
    QPushButton* update_curve_button = nullptr;  // "Update"
    QPushButton* calculate_button = nullptr;     // "Calculate tangents"
    QCheckBox* auto_all_tangents = nullptr;      // "Auto calculate tangents"
    // Key points.
    QSpinBox* selected_kp = nullptr;  // "Selected KP:" (1-based)
    QLineEdit* kp_x = nullptr;        // "X:"
    QLineEdit* kp_y = nullptr;        // "Y:"
    QLineEdit* lx = nullptr;          // "LX:" the outgoing tangent
    QLineEdit* ly = nullptr;          // "LY:"
    QLineEdit* rx = nullptr;          // "RX:" the incoming tangent at the next point
    QLineEdit* ry = nullptr;          // "RY:"
    QPushButton* update_kp_button = nullptr;  // "Update"
    QPushButton* delete_button = nullptr;     // "Delete"
    QCheckBox* auto_tangents = nullptr;       // "Automatically Calculate Tangents"
    // The pen.
    QCheckBox* add_new_curve = nullptr;  // "Add new curve on click"
    QSpinBox* distance = nullptr;        // "Distance:" 1..200
    QCheckBox* refresh_auto = nullptr;   // "Refresh automatically"
    // The canvas.
    QPushButton* redraw_button = nullptr;        // "Redraw"
    QPushButton* clear_canvas_button = nullptr;  // "Clear Canvas"
    QCheckBox* auto_redraw = nullptr;            // "Automatically redraw key-points"
    QCheckBox* always_on_top = nullptr;          // "Always on Top"
    QCheckBox* show_active = nullptr;            // "Show active key-point"
    // Render.
    QRadioButton* render_line = nullptr;   // "Antialiased Line"
    QRadioButton* render_brush = nullptr;  // "Brush" (right button: the brush settings)
    QRadioButton* render_spray = nullptr;  // "Spray" (right button: the spray settings)
    QRadioButton* max_button = nullptr;    // "MAX"
    QRadioButton* min_button = nullptr;    // "MIN"
    QSpinBox* render_value = nullptr;      // the soft line's value 0..255
    QPushButton* render_button = nullptr;  // "Render"

    // The buttons' work (each does nothing without a document).
    void add_clicked();
    void remove_clicked();
    void clear_clicked();
    void update_curve_clicked();
    void calculate_clicked();
    void update_kp_clicked();
    void delete_clicked();
    void redraw_clicked();
    void clear_canvas_clicked();
    void render_clicked();

signals:
    // The spray's flow changed (the density question): its settings window shows it.
    void spray_settings_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a spline command on the active document; marks it changed and lets the fields follow.
    template <class Command>
    void run(Command command);
    void follow(const commands::SplineChange& change);
    // The curve names, the current one selected.
    void fill_list();
    // The current curve's fields ("KP Count: ", T, B, C, "Closed curve") and its selected key point's.
    void show_curve();
    void show_key_point();
    // The circle on the selected key point, per "Show active key-point".
    void update_circle();
    void read_curve_fields();
    // Throws vlr::Error when "Tension:", "Bias:" or "Continuity:" is not a number; else reads them.
    void check_curve_fields();
    void spray_chosen();

    SplineTools& tools_;
    EditorWindow& window_;
    bool showing_ = false;  // the fields are being filled from the document
};

} // namespace vlr
