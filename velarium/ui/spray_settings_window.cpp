/*
 * Edits a SpraySettings it is given: ten min/max range rows driven by a member-pointer table,
 * scalar number fields, flow and opacity spin boxes, overlay and turbulence lists, and three mode
 * buttons. Text fields take effect only through store(), which reads every field into a copy and
 * writes settings_ back only when all of them parse, passing the copy through
 * store_spray_settings. refresh() then refills the fields from what was stored. The lists and the
 * mode apply at once through signals. Closing or hiding the window stores, and a field that is not
 * a number shows an error through prompts_.
 */
#include "velarium/ui/spray_settings_window.h"

#include "imaging/numbers.h"
#include "plugkit/qt_text.h"
#include "velarium/canvas/brush_settings.h"
#include "velarium/ui/prompts.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vlr {

using plugkit::q;

namespace {

// The ranges as the window lists them.
struct RangeField {
    // The row's label; it stays a plain C string so the table can be constexpr.
    const char* caption;
    // Member pointer into SpraySettings; refresh() and store() apply it with .* to the live
    // settings or to the copy.
    SprayRange SpraySettings::*range;
};
// The table order is the row order in the grid, and index i here matches ranges[i] in both
// refresh() and store().
constexpr RangeField kRangeFields[SpraySettingsWindow::kRanges] = {
    {"Height:", &SpraySettings::height},   {"Aperture:", &SpraySettings::aperture},
    {"WindX:", &SpraySettings::wind_x},    {"WindY:", &SpraySettings::wind_y},
    {"Damping:", &SpraySettings::damping}, {"Speed:", &SpraySettings::speed},
    {"dX:", &SpraySettings::dx},           {"dY:", &SpraySettings::dy},
    {"\u03b1:", &SpraySettings::alpha},    {"\u03b2:", &SpraySettings::beta},
};

// Every number field is written through format_preset_number, so the field text matches the preset
// number format.
QString number_text(long double v) { return q(format_preset_number(v)); }

QLineEdit* number_field(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setFixedWidth(80);
    return e;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// The field's number; throws vlr::Error naming the field's text when it is not one.
long double read(const QLineEdit* field) { return real_from_text(field->text().toStdString()); }

} // namespace

// Builds the layout, then fills and normalizes the fields before connecting the signals, so the
// initial fill triggers none of the lambdas below.
SpraySettingsWindow::SpraySettingsWindow(SpraySettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setWindowTitle("Spray Brush Settings");
    setModal(false);
    // The window owns a default DialogPrompts; prompts_ points at it until use_prompts() swaps in
    // another.
    own_prompts_ = std::make_unique<DialogPrompts>(this);
    prompts_ = own_prompts_.get();

    auto* outer = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    outer->addLayout(columns);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right);

    // ---- the particles: ranges (the current value runs from max to min with the turbulence) ----
    auto* particles = new QGroupBox("Classical spray brush (particles)", this);
    auto* pg = new QGridLayout(particles);
    pg->setVerticalSpacing(3);
    pg->addWidget(new QLabel("min", particles), 0, 1, Qt::AlignHCenter);
    pg->addWidget(new QLabel("max", particles), 0, 2, Qt::AlignHCenter);
    // Rows start at 1 because row 0 holds the "min"/"max" headings; column k+1 puts k=0 (min) in
    // column 1 and k=1 (max) in column 2.
    for (int i = 0; i < kRanges; ++i) {
        pg->addWidget(caption(kRangeFields[i].caption, particles), i + 1, 0);
        for (int k = 0; k < 2; ++k) {
            ranges[i][k] = number_field(particles);
            pg->addWidget(ranges[i][k], i + 1, k + 1);
        }
    }
    // The scalar rows continue below the ranges; with the ten listed ranges in rows 1..10,
    // "Gravity:" lands on row 11.
    int row = kRanges + 1;
    gravity = number_field(particles);
    medium_density = number_field(particles);
    particle_density = number_field(particles);
    pg->addWidget(caption("Gravity:", particles), row, 0);
    pg->addWidget(gravity, row++, 1);
    pg->addWidget(caption("Medium density:", particles), row, 0);
    pg->addWidget(medium_density, row++, 1);
    pg->addWidget(caption("Particle density:", particles), row, 0);
    pg->addWidget(particle_density, row++, 1);
    particle_density->setToolTip("At or below the medium density it becomes 0.9 x the medium density");
    flow = new QSpinBox(particles);
    flow->setRange(1, 9999);
    flow->setFixedWidth(80);
    // The range 1..255 keeps the uint8_t cast in store() from wrapping.
    particle_opacity = new QSpinBox(particles);
    particle_opacity->setRange(1, 255);
    particle_opacity->setFixedWidth(80);
    pg->addWidget(caption("Flow (particles/step):", particles), row, 0);
    pg->addWidget(flow, row++, 1);
    pg->addWidget(caption("Particle opacity:", particles), row, 0);
    pg->addWidget(particle_opacity, row++, 1);
    overlay = new QComboBox(particles);
    // The item order must follow ParticleOverlay, because the lambda below casts the combo index
    // straight to that enum.
    for (const char* item : kParticleOverlayItems) overlay->addItem(item);
    pg->addWidget(caption("Overlay:", particles), row, 0);
    pg->addWidget(overlay, row++, 1, 1, 2);
    pg->setColumnStretch(3, 1);
    left->addWidget(particles);
    left->addStretch();

    // ---- turbulence ----
    auto* noise = new QGroupBox("Turbulence and Noise Generator", this);
    auto* ng = new QGridLayout(noise);
    ng->setVerticalSpacing(3);
    turbulence = new QComboBox(noise);
    // The item order must follow Turbulence, for the same index-to-enum cast.
    for (const char* item : kTurbulenceItems) turbulence->addItem(item);
    ng->addWidget(turbulence, 0, 0, 1, 2);
    resident = number_field(noise);
    attenuation = number_field(noise);
    bluntness = number_field(noise);
    turbulence1 = number_field(noise);
    turbulence2 = number_field(noise);
    turbulence3 = number_field(noise);
    const std::pair<const char*, QLineEdit*> constants[] = {
        {"Rezident oscillation:", resident}, {"Attenuation speed::", attenuation}, {"Bluntness:", bluntness},
        {"Turbulence1:", turbulence1},       {"Turbulence2:", turbulence2},        {"Turbulence3:", turbulence3}};
    // Row 0 holds the turbulence list, so the constants start at row 1.
    row = 1;
    for (const auto& [text, field] : constants) {
        ng->addWidget(caption(text, noise), row, 0);
        ng->addWidget(field, row++, 1);
    }
    right->addWidget(noise);

    // ---- the mode ----
    auto* mode_box = new QGroupBox("Spray mode", this);
    auto* mg = new QGridLayout(mode_box);
    auto* mode_group = new QButtonGroup(this);
    // The button ids 0..2 double as SprayMode values: the toggle lambda casts the id, and the
    // layout and refresh() index modes[] by int(SprayMode).
    for (int i = 0; i < 3; ++i) {
        modes[i] = new QRadioButton(kSprayModeItems[i], mode_box);
        mode_group->addButton(modes[i], i);
    }
    density = number_field(mode_box);
    density->setToolTip("The share of the brush's pixels each spray call touches (0..1)");
    // Both buttons emit the same brush_settings_requested signal; one sits in the Simple row and
    // one in the Airbrush row.
    for (auto& b : brush_buttons) {
        b = new QPushButton("Brush Settings", mode_box);
        b->setToolTip("Opens the brush settings");
    }
    mg->addWidget(modes[int(SprayMode::Simple)], 0, 0, 1, 3);
    auto* density_row = new QHBoxLayout;
    density_row->addSpacing(22);
    density_row->addWidget(new QLabel("Density:", mode_box));
    density_row->addWidget(density);
    density_row->addStretch();
    density_row->addWidget(brush_buttons[0]);
    mg->addLayout(density_row, 1, 0, 1, 3);
    mg->addWidget(modes[int(SprayMode::Classical)], 2, 0, 1, 3);
    mg->addWidget(modes[int(SprayMode::Airbrush)], 3, 0, 1, 2);
    mg->addWidget(brush_buttons[1], 3, 2, Qt::AlignRight);
    right->addWidget(mode_box);
    right->addStretch();

    close_button = new QPushButton("Close", this);
    outer->addWidget(close_button, 0, Qt::AlignRight);

    // The fields are read when the window is created: the settings follow the storage rules from
    // the start.
    refresh();
    store();

    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    for (QPushButton* b : brush_buttons)
        connect(b, &QPushButton::clicked, this, &SpraySettingsWindow::brush_settings_requested);
    // The lists and the mode hold valid choices only: they take effect at once (the particle painter
    // follows "Overlay:").
    connect(overlay, &QComboBox::currentIndexChanged, this, [this](int i) {
        // A combo reports -1 when it has no current item, and that must not be cast to an enum.
        if (i < 0) return;
        settings_.overlay = ParticleOverlay(i);
        emit settings_changed();
    });
    connect(turbulence, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i < 0) return;
        settings_.turbulence = Turbulence(i);
        emit settings_changed();
    });
    // Switching modes toggles two buttons; only the newly checked one is applied, so each switch
    // emits settings_changed once.
    connect(mode_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (!on) return;
        settings_.mode = SprayMode(id);
        emit settings_changed();
    });
}

// Defined here, where DialogPrompts is a complete type, because own_prompts_'s unique_ptr needs
// that type to destroy it.
SpraySettingsWindow::~SpraySettingsWindow() = default;

// Only redirects where errors go; own_prompts_ stays alive but unused, and the given object must
// outlive the window's stores.
void SpraySettingsWindow::use_prompts(Prompts& prompts) { prompts_ = &prompts; }

// Writes the settings into the widgets only; it neither parses nor emits.
void SpraySettingsWindow::refresh() {
    for (int i = 0; i < kRanges; ++i) {
        const SprayRange& r = settings_.*kRangeFields[i].range;
        ranges[i][0]->setText(number_text(r.min));
        ranges[i][1]->setText(number_text(r.max));
    }
    gravity->setText(number_text(settings_.gravity));
    medium_density->setText(number_text(settings_.medium_density));
    particle_density->setText(number_text(settings_.particle_density));
    flow->setValue(settings_.flow);
    particle_opacity->setValue(settings_.particle_opacity);
    resident->setText(number_text(settings_.resident));
    attenuation->setText(number_text(settings_.attenuation));
    bluntness->setText(number_text(settings_.bluntness));
    turbulence1->setText(number_text(settings_.turbulence1));
    turbulence2->setText(number_text(settings_.turbulence2));
    turbulence3->setText(number_text(settings_.turbulence3));
    density->setText(number_text(settings_.density));
    // Blocking the lists keeps the immediate-apply lambdas from firing, and so from emitting
    // settings_changed, while the widgets only mirror settings_.
    const QSignalBlocker b1(overlay), b2(turbulence);
    overlay->setCurrentIndex(int(settings_.overlay));
    turbulence->setCurrentIndex(int(settings_.turbulence));
    // Each button is blocked in turn because idToggled comes from the buttons' own toggled
    // signals.
    for (QRadioButton* m : modes) {
        const QSignalBlocker b(m);
        m->setChecked(m == modes[int(settings_.mode)]);
    }
}

// Works on a copy so that a bad field leaves settings_ untouched; returns false after showing the
// parse error.
bool SpraySettingsWindow::store() {
    SpraySettings typed = settings_;
    try {
        for (int i = 0; i < kRanges; ++i) {
            SprayRange& r = typed.*kRangeFields[i].range;
            r.min = read(ranges[i][0]);
            r.max = read(ranges[i][1]);
        }
        typed.gravity = read(gravity);
        typed.medium_density = read(medium_density);
        typed.particle_density = read(particle_density);
        typed.resident = read(resident);
        typed.attenuation = read(attenuation);
        typed.bluntness = read(bluntness);
        typed.turbulence1 = read(turbulence1);
        typed.turbulence2 = read(turbulence2);
        typed.turbulence3 = read(turbulence3);
        typed.density = read(density);
    } catch (const std::exception& e) {
        prompts_->show_error(e.what());
        return false;
    }
    // The spin boxes cannot hold a non-number, so they are read after the try block.
    typed.flow = flow->value();
    typed.particle_opacity = uint8_t(particle_opacity->value());
    // The stored result may differ from what was typed (absolute values, particle density raised
    // from at or below the medium density), hence the refresh that follows.
    settings_ = store_spray_settings(typed);
    refresh();  // the fields show what is stored (absolute values, the density rule, ...)
    emit settings_changed();
    return true;
}

void SpraySettingsWindow::closeEvent(QCloseEvent* event) {
    // A field that is not a number keeps the window open.
    if (!store()) {
        event->ignore();
        return;
    }
    // When the window is visible, closing will hide it and hideEvent would store a second time;
    // the flag skips that store. A close on a hidden window leaves the flag false.
    stored_on_close_ = isVisible();  // the hide that follows need not store again
    QDialog::closeEvent(event);
}

void SpraySettingsWindow::hideEvent(QHideEvent* event) {
    // A hide without a close still stores; a failure here shows the error but does not stop the
    // hide. The flag is cleared so the next hide stores again.
    if (!stored_on_close_) store();
    stored_on_close_ = false;
    QDialog::hideEvent(event);
}

} // namespace vlr
