#pragma once
// The "Partial Differential Equations (Monge)" group of the settings column: the velocity map
// ("(Re)initialize", "Free memory"), the scheme's settings, "Simulation" and "Stop". A run steps the
// model's displacement map on the user-interface thread, renders every "Refresh rate:" steps and
// handles the window's events after each step, so the brushes stay usable and "Stop" can end it.
#include "tidewarp/core/model.h"
#include "tidewarp/core/simulation.h"

#include <QGroupBox>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace plugkit {
class Prompts;
}

namespace tidewarp {

class SimulationGroup : public QGroupBox {
    Q_OBJECT
public:
    // `render_all` renders the whole picture with the current display mode and repaints the view.
    SimulationGroup(Model& model, plugkit::Prompts& prompts, std::function<void()> render_all,
                    QWidget* parent = nullptr);

    // A run is under way (its loop is on the stack below the current event).
    bool running() const { return running_; }
    // "Stop": the run ends after its current step.
    void request_stop() { stop_ = true; }
    // "Free memory" as opening a picture runs it (refused while running).
    void free_memory();
    const Simulation& simulation() const { return sim_; }
    // The settings as the fields stand (X0..Y1 that are not numbers throw vlr::Error).
    SimulationSettings settings_from_fields() const;
    // The steps "Simulation" would make with the "dt:" and "dh:" fields as they stand.
    int64_t planned_steps() const;

    QPushButton* simulation_button() const { return simulate_; }
    QPushButton* stop_button() const { return stop_button_; }
    QPlainTextEdit* legend() const { return legend_; }

signals:
    // A run starts or ends; `running()` tells which.
    void running_changed();
    // A run ended after doing at least one step (the map changed).
    void map_stepped();

private:
    void reinitialize_clicked();
    void free_memory_clicked();
    void simulate_clicked();
    void update_buttons();

    Model& model_;
    plugkit::Prompts& prompts_;
    std::function<void()> render_all_;
    Simulation sim_;
    bool running_ = false;
    bool stop_ = false;

    QPlainTextEdit* legend_ = nullptr;
    QPushButton* velocity_a_ = nullptr;  // "d(z)/dt"
    QPushButton* z_a_ = nullptr;         // "z"
    QPushButton* first_ = nullptr;       // "1st Order"
    QPushButton* second_ = nullptr;      // "2nd Order"
    QPushButton* normalize_ = nullptr;
    QLineEdit* equation_ = nullptr;
    QLineEdit* domain_[4] = {};
    QPushButton* reinitialize_ = nullptr;
    QPushButton* free_ = nullptr;
    QLineEdit* dt_ = nullptr;
    QLineEdit* dh_ = nullptr;
    QSpinBox* refresh_ = nullptr;
    QPushButton* simulate_ = nullptr;
    QPushButton* stop_button_ = nullptr;
};

} // namespace tidewarp
