#pragma once
// "Spray Brush Settings": the particle spray's ranges and constants, the turbulence list, the particle
// painter ("Overlay:") and the spray mode. The window works on a SpraySettings it is given. The typed
// fields are stored, by the storage rules of store_spray_settings, when the window is hidden or closed;
// a field that is not a number then shows its message, stores nothing and (on closing) keeps the window
// open. They are also read once when the window is created, so the settings it is given follow the
// storage rules from then on. The lists and the mode take effect at once.
#include "velarium/canvas/particles.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vlr {

class Prompts;

class SpraySettingsWindow : public QDialog {
    Q_OBJECT
public:
    explicit SpraySettingsWindow(SpraySettings& settings, QWidget* parent = nullptr);
    ~SpraySettingsWindow() override;

    // Messages through `prompts` (the session's, say) instead of the window's own boxes.
    void use_prompts(Prompts& prompts);

    SpraySettings& settings() { return settings_; }

    // Shows the settings in the fields.
    void refresh();
    // Reads every field and stores the settings by their rules, then shows what was stored. False
    // (the message shown, the settings unchanged) when a field is not a number.
    bool store();

    // The ranges in this order: "Height:", "Aperture:", "WindX:", "WindY:", "Damping:",
    // "Speed:", "dX:", "dY:", α, β; [0] the minimum, [1] the maximum.
    static constexpr int kRanges = 10;
    QLineEdit* ranges[kRanges][2] = {};
    QLineEdit* gravity = nullptr;           // "Gravity:"
    QLineEdit* medium_density = nullptr;    // "Medium density:"
    QLineEdit* particle_density = nullptr;  // "Particle density:"
    QSpinBox* flow = nullptr;               // "Flow (particles/step):" 1..9999
    QSpinBox* particle_opacity = nullptr;   // "Particle opacity:" 1..255
    QComboBox* overlay = nullptr;           // "Overlay:"
    QComboBox* turbulence = nullptr;        // "Turbulence and Noise Generator"
    QLineEdit* resident = nullptr;          // "Rezident oscillation:"
    QLineEdit* attenuation = nullptr;       // "Attenuation speed::"
    QLineEdit* bluntness = nullptr;         // "Bluntness:"
    QLineEdit* turbulence1 = nullptr;       // "Turbulence1:"
    QLineEdit* turbulence2 = nullptr;       // "Turbulence2:"
    QLineEdit* turbulence3 = nullptr;       // "Turbulence3:"
    QLineEdit* density = nullptr;           // "Density:" of the simple spray
    QRadioButton* modes[3] = {};            // SprayMode order
    QPushButton* brush_buttons[2] = {};     // the two "Brush Settings"
    QPushButton* close_button = nullptr;    // "Close"

signals:
    // After the settings changed (a store, a list or the mode).
    void settings_changed();
    // One of the "Brush Settings" buttons: the brush settings should be shown.
    void brush_settings_requested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SpraySettings& settings_;
    std::unique_ptr<Prompts> own_prompts_;
    Prompts* prompts_ = nullptr;
    bool stored_on_close_ = false;
};

} // namespace vlr
