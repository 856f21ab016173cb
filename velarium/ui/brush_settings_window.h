#pragma once
// "Brush settings" (group "Classical, non-variational brush"): the brush mask the brush engine stamps
// and the stroke parameters it reads. The window works on a BrushSettings it is given: every control
// writes into it at once and the mask is rebuilt by the settings' own logic; the window only gathers
// input, runs that logic (long work with progress and "Cancel") and shows the two previews.
#include "velarium/canvas/brush_settings.h"

#include <QDialog>
#include <QLabel>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace vlr {

class Prompts;
class WorkRunner;

// A grey map shown scaled to fit a fixed square, keeping its proportions.
class MaskPreview : public QLabel {
    Q_OBJECT
public:
    explicit MaskPreview(QWidget* parent = nullptr);
    // `cell(x, y)` gives the grey byte of the map (width x height) at a cell; only the cells the
    // shown picture needs are read, so a mask of 10001 x 10001 costs a few thousand reads.
    void show_map(int width, int height, const std::function<uint8_t(int x, int y)>& cell);
    static constexpr int kSide = 150;  // the preview's square, in pixels
};

class BrushSettingsWindow : public QDialog {
    Q_OBJECT
public:
    // The window shows `settings` and writes into it; `settings` must outlive the window.
    // Questions, file dialogs and messages go to the window's own dialogs and long work runs behind the
    // editor's busy cursor and progress, until use_services points them elsewhere.
    explicit BrushSettingsWindow(BrushSettings& settings, QWidget* parent = nullptr);
    ~BrushSettingsWindow() override;

    // Questions and messages through `prompts`, long work through `work` (the session's, say).
    void use_services(Prompts& prompts, WorkRunner& work);

    BrushSettings& settings() { return settings_; }

    // Reads every control and both previews again from the settings.
    void refresh();

    // The buttons' actions, also for callers that have no mouse.
    void update_clicked();             // "Update"
    void evaluate_presets_clicked();   // "Evaluate" of the presets
    void evaluate_equation_clicked();  // "Evaluate" beside the formula
    void formula_preset_chosen(int index);  // an item of the preset list
    void browse_clicked();             // "..."
    void load_texture_clicked();       // "Load texture"
    void save_texture_clicked();       // "Save texture"

    // ---- controls (public for the tests and the lead's wiring) ----
    QSpinBox* x_radius = nullptr;   // "XRad:"
    QSpinBox* y_radius = nullptr;   // "YRad:"
    QCheckBox* lock = nullptr;      // "Lock"
    QPushButton* update_button = nullptr;  // "Update"
    QSlider* opacity = nullptr;     // "Opacity:" 5..1000
    QLabel* opacity_value = nullptr;
    QLineEdit* distance = nullptr;  // "Distance:"
    QSpinBox* applies = nullptr;    // "Applies:"
    QCheckBox* random_deviation = nullptr;  // "Random deviation. Magnitude:"
    QSpinBox* deviation = nullptr;
    QPushButton* rule_buttons[4] = {};  // "MAX", "MIN", "Add.", "Substr." (CombineRule order)
    QRadioButton* selection_mode = nullptr;  // "Selection"
    QRadioButton* stamp_mode = nullptr;      // "Stamp (effect)"

    QRadioButton* presets_source = nullptr;   // "Presets"
    QRadioButton* equation_source = nullptr;  // "Equation"
    QRadioButton* load_source = nullptr;      // "Load"

    QSlider* hardness = nullptr;     // "Hardness:" 1000..10000
    QSlider* roundness = nullptr;    // "Roundness:" 5..10000
    QSlider* ellipticity = nullptr;  // "Ellipticity:" 100..1000
    QLabel* hardness_label = nullptr;
    QLabel* roundness_label = nullptr;
    QLabel* ellipticity_label = nullptr;
    QCheckBox* thick = nullptr;          // "\"Thick\""
    QCheckBox* auto_evaluate = nullptr;  // "Auto-Evaluate"
    QPushButton* evaluate_presets_button = nullptr;

    QLineEdit* formula = nullptr;
    QComboBox* formula_presets = nullptr;  // "Supersphere", "Gauss", "Wave", "Gauss-Wave", "Weibull"
    QLineEdit* x0 = nullptr;
    QLineEdit* y0 = nullptr;
    QLineEdit* x1 = nullptr;
    QLineEdit* y1 = nullptr;
    QLineEdit* z0 = nullptr;
    QLineEdit* z1 = nullptr;
    QCheckBox* auto_fit = nullptr;  // "Auto-Fit"
    QPushButton* evaluate_equation_button = nullptr;

    QLineEdit* file = nullptr;
    QPushButton* browse_button = nullptr;  // "..."
    QCheckBox* additional_function = nullptr;  // "Additional function"
    QComboBox* functions = nullptr;            // the additional function (x, y, t)
    QCheckBox* resize_to_fit = nullptr;        // "Resize brush to fit loaded data"
    QCheckBox* consider_shape = nullptr;       // "Consider Hardness/Roundness/Ellipticity"
    QPushButton* load_button = nullptr;        // "Load texture"
    QPushButton* save_button = nullptr;        // "Save texture"

    MaskPreview* profile_preview = nullptr;  // the profile, rounded and clamped
    MaskPreview* mask_preview = nullptr;     // the final mask
    QPushButton* close_button = nullptr;     // "Close"

signals:
    // After every change of the settings (radii, stroke parameters, a new profile or mask).
    void settings_changed();
    // "Selection" or "Stamp (effect)" was chosen (the tool panel follows).
    void mode_chosen(vlr::BrushMode mode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs `work` (given the progress) under `label` behind the busy cursor; a vlr::Error or an
    // evaluator error is shown and changes nothing, "Cancel" changes nothing. Afterwards the window
    // shows what the logic may have changed and, when `work` ran through and returned true, says the
    // settings changed. True when it did.
    bool run(const char* label, const std::function<bool(const ProgressFn&)>& work);
    void show_error(const std::exception& e);
    void changed();
    void refresh_previews();
    void refresh_radii();
    void refresh_source();
    void radius_edited(bool x);
    void opacity_moved();
    void preset_moved(QSlider* slider);
    void preset_released();
    void show_preset_values();
    bool large_mask() const;
    void distance_edited();
    void deviation_edited();
    // Reads X0, Y0, X1, Y1 (and Z0, Z1 with `z`) into the settings' equation; false (message shown,
    // nothing changed) when one is not a number.
    bool read_equation_fields(bool z);

    BrushSettings& settings_;
    std::unique_ptr<Prompts> own_prompts_;
    std::unique_ptr<WorkRunner> own_work_;
    Prompts* prompts_ = nullptr;
    WorkRunner* work_ = nullptr;
    QButtonGroup* rules_ = nullptr;
    QLabel* preset_values_[3] = {};  // hardness, roundness, ellipticity / 1000
    bool refreshing_ = false;
};

} // namespace vlr
