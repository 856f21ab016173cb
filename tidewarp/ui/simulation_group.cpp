/*
 * Builds the simulation settings group and drives a run. The constructor lays out the widgets and
 * wires their clicks. update_buttons keeps the enabled state in step with running_ and the
 * velocity map held by sim_. simulate_clicked reads the fields, builds a stepper and runs it to
 * the end on this thread. The run calls back after every step to process pending events and read
 * stop_, so request_stop and every other handler run nested inside simulate_clicked, and running_
 * turns away the handlers that would free or resize the map under it.
 */
#include "tidewarp/ui/simulation_group.h"

#include "plugkit/prompts.h"
#include "plugkit/qt_text.h"
#include "tidewarp/ui/number_field.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>
#include <optional>

namespace tidewarp {

namespace {

// With a group, the group's default exclusivity lets only one of its buttons stay checked; a null
// group leaves the button an independent on/off toggle.
QPushButton* toggle(const QString& caption, QButtonGroup* group) {
    auto* b = new QPushButton(caption);
    b->setCheckable(true);
    if (group) group->addButton(b);
    return b;
}

QLineEdit* short_field(const QString& text) {
    auto* e = new QLineEdit(text);
    e->setMaximumWidth(60);
    return e;
}

} // namespace

SimulationGroup::SimulationGroup(Model& model, plugkit::Prompts& prompts, std::function<void()> render_all,
                                 QWidget* parent)
    : QGroupBox("Partial Differential Equations (Monge)", parent),
      model_(model),
      prompts_(prompts),
      render_all_(std::move(render_all)) {
    auto* v = new QVBoxLayout(this);

    legend_ = new QPlainTextEdit(kLegendStart);
    legend_->setReadOnly(true);
    // Five text lines plus 12 pixels for frame and margins; for example, a line spacing of 16
    // gives 5 * 16 + 12 = 92 pixels.
    legend_->setFixedHeight(legend_->fontMetrics().lineSpacing() * 5 + 12);
    v->addWidget(legend_);

    auto* meaning = new QButtonGroup(this);
    velocity_a_ = toggle("d(z)/dt", meaning);
    z_a_ = toggle("z", meaning);
    velocity_a_->setChecked(true);
    auto* order = new QButtonGroup(this);
    first_ = toggle("1st Order", order);
    second_ = toggle("2nd Order", order);
    second_->setChecked(true);
    normalize_ = toggle("Normalize", nullptr);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {velocity_a_, z_a_, first_, second_, normalize_}) row->addWidget(b);
    v->addLayout(row);

    auto* eq = new QHBoxLayout;
    equation_ = new QLineEdit(kDefaultEquation);
    equation_->setObjectName("f =");
    eq->addWidget(new QLabel("f ="));
    eq->addWidget(equation_, 1);
    v->addLayout(eq);

    auto* grid = new QGridLayout;
    const char* names[4] = {"X0:", "Y0:", "X1:", "Y1:"};
    const char* values[4] = {"-1", "-1", "1", "1"};
    for (int i = 0; i < 4; ++i) {
        domain_[i] = short_field(values[i]);
        domain_[i]->setObjectName(names[i]);
        // Two fields per row: i = 0 and 1 go to row 0, i = 2 and 3 to row 1, with labels in
        // columns 0 and 2 and fields in 1 and 3; for example, i = 3 ("Y1:") puts its label at (1,
        // 2) and its field at (1, 3).
        grid->addWidget(new QLabel(names[i]), i / 2, (i % 2) * 2);
        grid->addWidget(domain_[i], i / 2, (i % 2) * 2 + 1);
    }
    // The empty column 4 takes the spare width, so the four short fields stay packed at the left.
    grid->setColumnStretch(4, 1);
    v->addLayout(grid);

    reinitialize_ = new QPushButton("(Re)initialize");
    free_ = new QPushButton("Free memory");
    auto* memory = new QHBoxLayout;
    memory->addWidget(reinitialize_);
    memory->addWidget(free_);
    memory->addStretch();
    v->addLayout(memory);

    dt_ = short_field("20");
    dh_ = short_field("0.2");
    dt_->setObjectName("dt:");
    dh_->setObjectName("dh:");
    refresh_ = new QSpinBox;
    refresh_->setRange(kMinRefresh, kMaxRefresh);
    refresh_->setValue(10);
    auto* times = new QHBoxLayout;
    times->addWidget(new QLabel("dt:"));
    times->addWidget(dt_);
    times->addWidget(new QLabel("dh:"));
    times->addWidget(dh_);
    times->addWidget(new QLabel("Refresh rate:"));
    times->addWidget(refresh_);
    times->addStretch();
    v->addLayout(times);

    simulate_ = new QPushButton("Simulation");
    stop_button_ = new QPushButton("Stop");
    // update_buttons shows it only while running_ is set.
    stop_button_->hide();
    auto* run = new QHBoxLayout;
    run->addWidget(simulate_);
    run->addWidget(stop_button_);
    run->addStretch();
    v->addLayout(run);

    // The legend follows the variable-meaning and order buttons; nothing else does.
    connect(velocity_a_, &QPushButton::clicked, this, [this] { legend_->setPlainText(kLegendVelocity); });
    connect(z_a_, &QPushButton::clicked, this, [this] { legend_->setPlainText(kLegendZ); });
    connect(first_, &QPushButton::clicked, this, [this] { legend_->setPlainText(kLegendZ); });
    connect(reinitialize_, &QPushButton::clicked, this, &SimulationGroup::reinitialize_clicked);
    connect(free_, &QPushButton::clicked, this, &SimulationGroup::free_memory_clicked);
    connect(simulate_, &QPushButton::clicked, this, &SimulationGroup::simulate_clicked);
    connect(stop_button_, &QPushButton::clicked, this, &SimulationGroup::request_stop);
    // Sets the first enabled and visible state from running_ and sim_.
    update_buttons();
}

void SimulationGroup::update_buttons() {
    // "Free memory" and "Simulation" exist exactly while the velocity map does; nothing that
    // releases or resizes it, or starts a second run, is offered while a run is under way.
    reinitialize_->setEnabled(!running_);
    free_->setEnabled(!running_ && sim_.has_velocity());
    simulate_->setEnabled(!running_ && sim_.has_velocity());
    stop_button_->setVisible(running_);
}

void SimulationGroup::reinitialize_clicked() {
    // Without a picture there is no W and H to size the map by; during a run the loop holds a
    // pointer to the velocity map, which reinitializing would replace.
    if (running_ || !model_.has_picture()) return;
    try {
        sim_.reinitialize(model_.W, model_.H);
    } catch (const std::bad_alloc&) {
        prompts_.show_error("Not enough memory for the velocity map.");
    }
    // This also runs after a failed allocation, so the buttons follow whatever has_velocity
    // reports then.
    update_buttons();
}

void SimulationGroup::free_memory_clicked() { free_memory(); }

void SimulationGroup::free_memory() {
    if (running_) return;
    sim_.free_memory();
    update_buttons();
}

SimulationSettings SimulationGroup::settings_from_fields() const {
    SimulationSettings s;
    s.order = first_->isChecked() ? SchemeOrder::First : SchemeOrder::Second;
    s.a_is_velocity = velocity_a_->isChecked();
    s.normalize = normalize_->isChecked();
    s.equation = equation_->text().toStdString();
    // X0..Y1 that are not numbers throw here, while "dt:" and "dh:" go through number_of, so
    // read_time_fields receives nullopt for them instead of an exception.
    s.x0 = number_or_throw(domain_[0]->text());
    s.y0 = number_or_throw(domain_[1]->text());
    s.x1 = number_or_throw(domain_[2]->text());
    s.y1 = number_or_throw(domain_[3]->text());
    // Only dh is kept from the time fields; dt counts only through planned_steps.
    s.dh = read_time_fields(number_of(dt_->text()), number_of(dh_->text())).dh;
    return s;
}

int64_t SimulationGroup::planned_steps() const {
    const TimeFields f = read_time_fields(number_of(dt_->text()), number_of(dh_->text()));
    return step_count(f.dt, f.dh);
}

void SimulationGroup::simulate_clicked() {
    // running_ also refuses a second click that reaches this handler through processEvents inside
    // an earlier run's callback.
    if (running_ || !sim_.has_velocity() || !model_.has_picture()) return;
    // A velocity map of another size (a picture opened since) is made again.
    if (sim_.velocity().width() != model_.W || sim_.velocity().height() != model_.H) sim_.reinitialize(model_.W, model_.H);
    // The stepper is built inside the try, because its construction can throw, and then used after
    // it, hence the optional.
    std::optional<SimulationStepper> stepper;
    int64_t planned = 0;
    try {
        const SimulationSettings s = settings_from_fields();
        planned = planned_steps();
        stepper.emplace(s, model_.W, model_.H);  // checks the size, compiles the equation
    } catch (const std::exception& e) {
        prompts_.show_error(e.what());
        return;
    }
    // Read once, so changing the spin box during a run does not change the render interval.
    const int refresh = refresh_->value();
    running_ = true;
    // Clears a stop request left over from earlier, so it does not end this run after its first
    // step.
    stop_ = false;
    update_buttons();
    // running_ and the buttons are set before the signal, so receivers see running() as true.
    emit running_changed();
    std::string error;
    try {
        // The callback's processEvents is the only point where a click on "Stop" can set stop_,
        // and returning false ends the run.
        run_simulation(*stepper, model_, &sim_.velocity(), planned, refresh, render_all_, [this] {
            // the window stays live between steps: brushes, "Stop", closing
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            return !stop_;
        });
    } catch (const std::exception& e) {
        error = e.what();
    }
    // Cleared before the render and the error prompt, so the buttons come back even when the run
    // threw.
    running_ = false;
    update_buttons();
    if (!error.empty()) {
        // the steps done and the pixels already updated stay: show them
        render_all_();
        prompts_.show_error(error);
    }
    // stepper is always engaged here, because a failed construction returned early.
    if (stepper->steps_done() > 0) emit map_stepped();
    // Emitted last, after map_stepped, with running() already false.
    emit running_changed();
}

} // namespace tidewarp
