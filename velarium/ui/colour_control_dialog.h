#pragma once
// "Color Control": the classic RGB tool (levels, contrast, gamma, hand-drawn curves, automatic levels,
// the pick) and the equation tool, with the histograms of the layer and of the preview. The pixel
// work is colour_control.h's; "Apply" goes through the effect command, which records the history.
#include "velarium/document/composite.h"
#include "velarium/effects/colour_control.h"
#include "velarium/effects/registry.h"

#include <QDialog>

#include <array>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vlr {

class EditorWindow;
class CurveView;
class HistogramView;

class ColourControlDialog : public QDialog {
    Q_OBJECT
public:
    ColourControlDialog(EditorWindow& window, QWidget* parent);

    // ---- state (shared by all documents while the program runs) ----
    ChannelRecords records;
    CurveTables tables;
    ToneOrder order() const;
    AutoLevelFractions fractions;
    int channel() const;  // 0 "RGB", 1..3 R, G, B
    Histograms layer_histogram, preview_histogram;

    // The KEY=VALUE texts "Apply" passes to "colour-control" (tables= with "Free hand").
    std::vector<ParamText> classic_params() const;
    std::vector<ParamText> equation_params() const;

    // The colour under the pointer while "Pick" is down (the canvas pick tool calls this).
    void pick_colour(Rgb colour);

    // ---- controls ----
    QRadioButton* entire_layer = nullptr;   // "Apply on the entire layer"
    QRadioButton* selected_area = nullptr;  // "Apply on the selected area"
    QCheckBox* always_on_top = nullptr;     // "Always on top"
    QComboBox* channel_list = nullptr;      // "RGB", "R", "G", "B"
    HistogramView* layer_view = nullptr;
    HistogramView* preview_view = nullptr;
    QLabel* layer_label = nullptr;    // "Level:", "Number:", "Max:", "Total:"
    QLabel* preview_label = nullptr;  // "Level:", "Number:", "Max:"
    QRadioButton* classic_tool = nullptr;   // "   Classic RGB Control"
    QRadioButton* equation_tool = nullptr;  // "   RGB/HSL Control (equations)"
    CurveView* curve = nullptr;
    QLabel* curve_label = nullptr;  // "In:" / "Out:"
    QCheckBox* free_hand = nullptr;  // "Free hand"
    QPushButton* reset = nullptr;     // "Reset"
    QPushButton* smoothen = nullptr;  // "Smoothen"
    QPushButton* sharpen = nullptr;   // "Sharpen"
    QPushButton* auto_rgb = nullptr;  // "Auto (RGB)"
    QPushButton* auto_one = nullptr;  // "Auto (one channel)"
    QPushButton* auto_all = nullptr;  // "Auto (all channels)"
    QPushButton* more = nullptr;      // ">>"
    QAction* preemptive_reset = nullptr;  // "Resetare preemptiva"
    QPushButton* pick = nullptr;          // "Pick" (a toggle)
    QRadioButton* pick_white = nullptr;   // "White"
    QRadioButton* pick_grey = nullptr;    // "Grey"
    QRadioButton* pick_black = nullptr;   // "Black"
    QCheckBox* pick_all = nullptr;        // "All channels"
    QCheckBox* autopreview = nullptr;     // "Autopreview"
    QPushButton* preview = nullptr;       // "Preview"
    QPushButton* apply = nullptr;         // "Apply"
    QPushButton* reset_all = nullptr;     // "Reset all"
    // "White:", "Black:", "Grey:" x "In:", "Out:"
    QLineEdit* in_white = nullptr;
    QLineEdit* out_white = nullptr;
    QLineEdit* in_black = nullptr;
    QLineEdit* out_black = nullptr;
    QLineEdit* in_grey = nullptr;
    QLineEdit* out_grey = nullptr;
    QLineEdit* gamma = nullptr;     // "Gamma:"
    QLineEdit* contrast = nullptr;  // "Contrast (NL):"
    QRadioButton* pre_processing = nullptr;   // "Pre-processing"
    QRadioButton* post_processing = nullptr;  // "Post-processing (recommended)"
    std::array<QLineEdit*, 3> formulas{};     // "R:", "G:", "B:" (or "H:", "S:", "L:")
    std::array<QLabel*, 3> formula_labels{};
    std::array<QButtonGroup*, 3> folds{};     // ids 0 "Mirror", 1 "Wrap", 2 "Boundary"
    QRadioButton* rgb_result = nullptr;       // "RGB Result"
    QRadioButton* hsl_result = nullptr;       // "HSL Result"
    QPushButton* preview_eq = nullptr;        // "Preview"
    QPushButton* apply_eq = nullptr;          // "Apply"

    // The table the curve image shows: T0 for "RGB", T1..T3 for R, G, B.
    ToneTable& current_table() { return tables.curve[size_t(channel())]; }
    // Rebuilds the tables, renders the preview with "Autopreview", recounts the preview histogram.
    void refresh_changes();
    void count_layer_histogram();
    // Whether a marker line shows over the curve or a histogram.
    bool markers_shown() const;
    QWidget* curve_view() const;  // the curve image

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class CurveView;
    friend class HistogramView;
    void build_tables_now();
    void show_record();  // the current channel's record in the boxes
    void channel_changed();
    void scope_changed();
    void render_preview(bool show_window = false);
    void render_preview_eq();
    void apply_clicked();
    void apply_eq_clicked();
    void run_auto(int which);  // 0 "Auto (RGB)", 1 "Auto (one channel)", 2 "Auto (all channels)"
    void level_edited(QLineEdit* box, LevelKind kind, bool out);
    void reset_records();
    void ask_fraction(double& fraction, const QString& title, const QString& label, const QString& text);
    void redraw_histograms();
    // Hides the marker lines of the curve and of both histograms (the mouse moved over a group box).
    void hide_markers();
    // Shift + left drag at x inside a record box: the value from the mouse position.
    bool drag_box(QObject* box, int x);

    // The current layer and where to act on it: the whole layer, or the stored region clipped to it.
    struct Target {
        int index = -1;
        LayerRect rect;                       // layer pixels
        std::optional<SurfaceRect> surface;   // the region on the surface, for the selected area
        OpacityMap weight;                    // the selection over `surface`
    };
    std::optional<Target> target();

    EditorWindow& window_;
    SurfaceRect stored_region_{};
    long long layer_total_ = 0;  // "Total:": the layer's pixel count
    bool updating_ = false;
};

} // namespace vlr
