/*
 * Edits a BrushSettings object held by reference: controls in three columns (stroke and presets,
 * equation and load, previews) write into settings_, and changed() emits settings_changed unless
 * refreshing_ is set. Work that may take long (resizing, building the mask at an opacity,
 * evaluating presets or an equation, loading a texture) goes through run(), which hands it to
 * work_ with progress, reports failures through prompts_, and then copies back the radii, opacity,
 * source and previews. refresh() copies every setting into the controls with their signals
 * blocked. prompts_ and work_ start as the window's own dialog-based services until use_services()
 * replaces them.
 */
#include "velarium/ui/brush_settings_window.h"

#include "imaging/numbers.h"
#include "plugkit/qt_text.h"
#include "velarium/canvas/brush_file.h"
#include "velarium/commands/session.h"
#include "velarium/ui/busy.h"
#include "velarium/ui/prompts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <new>

namespace vlr {

using plugkit::q;

namespace {

// Masks with more cells than this are rebuilt when a track bar is let go rather than at every step
// of the drag (a 10001 x 10001 brush takes a while to evaluate).
constexpr int64_t kDragCells = int64_t(1) << 20;

// Long work behind the editor's busy cursor and progress dialog, titled as its message boxes are.
class BusyWork : public WorkRunner {
public:
    explicit BusyWork(QWidget* parent) : parent_(parent) {}
    void run(const std::string& label, const std::function<void(const ProgressFn&)>& work) override {
        // The label is converted to a QString and the work, with its progress callback, is passed
        // on unchanged; the window's run() catches what the work throws.
        run_with_progress(parent_, q(label), work);
    }

private:
    QWidget* parent_;
};

// One formatting for every number shown; distance_edited also compares the field's text against
// this exact form to tell an untouched field from an edit.
QString number_text(long double v) { return q(format_preset_number(v)); }

// The picture types the loader reads, and brush files.
QString texture_filter() {
    const QString pictures = "*.bmp *.jpg *.jpeg *.png *.ico *.gif *.tif *.tiff *.webp";
    // Three filter entries; the first combines the picture patterns with "*.dat" so both kinds
    // show at once.
    return "All (" + pictures + " *.dat);;Pictures (" + pictures + ");;DAT Files (*.dat)";
}

QLabel* caption(const QString& text, QWidget* parent) {
    // Right-aligned and vertically centred, so captions sit flush against the field in the next
    // grid column.
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QSlider* track_bar(int minimum, int maximum, int value, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    // The range is set before the value so the initial value is not clamped to the default 0..99
    // range.
    s->setRange(minimum, maximum);
    s->setValue(value);
    s->setMinimumWidth(150);
    return s;
}

QLineEdit* number_field(QWidget* parent, int width = 56) {
    auto* e = new QLineEdit(parent);
    // Fixed width, 56 by default; "Distance:" passes 70.
    e->setFixedWidth(width);
    return e;
}

// A source radio shows which evaluation last ran; the user does not choose it.
QRadioButton* source_radio(const QString& text, QWidget* parent) {
    auto* r = new QRadioButton(text, parent);
    // Mouse clicks pass through and it never takes focus, so the user cannot choose the source;
    // only refresh_source() and browse_clicked() check it.
    r->setAttribute(Qt::WA_TransparentForMouseEvents);
    r->setFocusPolicy(Qt::NoFocus);
    QFont f = r->font();
    f.setBold(true);
    r->setFont(f);
    return r;
}

} // namespace

// ---- the preview ----------------------------------------------------------------------------------

MaskPreview::MaskPreview(QWidget* parent) : QLabel(parent) {
    // The preview is kSide plus 4 pixels on each side's total, so a picture of at most kSide
    // square fits inside the sunken panel frame.
    setFixedSize(kSide + 4, kSide + 4);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Sunken);
    // Without background filling the palette's Window colour would not be painted; the dark blue
    // shows around a picture narrower or shorter than the square.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0, 0, 128));
    setPalette(p);
}

void MaskPreview::show_map(int width, int height, const std::function<uint8_t(int x, int y)>& cell) {
    // An empty map (either side below 1) clears the picture instead of building a zero-sized
    // image.
    if (width < 1 || height < 1) {
        setPixmap(QPixmap());
        return;
    }
    // Fit the square, keeping the proportions.
    const double scale = std::min(double(kSide) / width, double(kSide) / height);
    // At least one pixel, so a very thin map (say 10000 x 1) still yields a valid image.
    const int tw = std::max(1, int(std::lround(width * scale)));
    const int th = std::max(1, int(std::lround(height * scale)));
    QImage picture;
    // Up to twice the square each way every cell is read once; beyond that the cost of reading
    // every cell would grow with the map's area while only tw x th pixels are shown.
    if (width <= 2 * kSide && height <= 2 * kSide) {
        // A small map whole, then smoothly scaled.
        QImage full(width, height, QImage::Format_Grayscale8);
        for (int y = 0; y < height; ++y) {
            uchar* line = full.scanLine(y);
            for (int x = 0; x < width; ++x) line[x] = cell(x, y);
        }
        // Aspect ratio is ignored here because tw and th already carry the proportions.
        picture = full.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        // A large one sampled at the shown pixels' centres only.
        picture = QImage(tw, th, QImage::Format_Grayscale8);
        for (int ty = 0; ty < th; ++ty) {
            uchar* line = picture.scanLine(ty);
            // The centre of shown row ty maps back to a source row: with height 1000 and th 100,
            // row 0 samples y 5 and row 99 samples y 995; the min keeps rounding from reaching
            // height.
            const int y = std::min(height - 1, int((ty + 0.5) * height / th));
            for (int tx = 0; tx < tw; ++tx) line[tx] = cell(std::min(width - 1, int((tx + 0.5) * width / tw)), y);
        }
    }
    setPixmap(QPixmap::fromImage(picture));
}

// ---- the window ---------------------------------------------------------------------------------

BrushSettingsWindow::BrushSettingsWindow(BrushSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings) {
    setWindowTitle("Brush settings");
    setModal(false);
    // The window owns a prompt and a work service; prompts_ and work_ point at them until
    // use_services() swaps in others.
    own_prompts_ = std::make_unique<DialogPrompts>(this);
    own_work_ = std::make_unique<BusyWork>(this);
    prompts_ = own_prompts_.get();
    work_ = own_work_.get();

    auto* outer = new QVBoxLayout(this);
    // Three columns inside one group: stroke and presets on the left, equation and load in the
    // middle, previews on the right.
    auto* group = new QGroupBox("Classical, non-variational brush", this);
    outer->addWidget(group);
    auto* columns = new QHBoxLayout(group);
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left);
    columns->addLayout(middle);
    columns->addLayout(right);

    // ---- size and stroke ----
    auto* stroke = new QGroupBox("Stroke", group);
    auto* sg = new QGridLayout(stroke);
    x_radius = new QSpinBox(stroke);
    y_radius = new QSpinBox(stroke);
    for (QSpinBox* s : {x_radius, y_radius}) {
        // Both radii share the brush's radius limits; the start value 20 is replaced by refresh()
        // before any signal is connected.
        s->setRange(kMinBrushRadius, kMaxBrushRadius);
        s->setValue(20);
    }
    lock = new QCheckBox("Lock", stroke);
    update_button = new QPushButton("Update", stroke);
    update_button->setToolTip("Resizes the brush to the radii (cells outside the old brush are 0)");
    auto* radii = new QHBoxLayout;
    radii->addWidget(new QLabel("XRad:", stroke));
    radii->addWidget(x_radius);
    radii->addWidget(new QLabel("YRad:", stroke));
    radii->addWidget(y_radius);
    radii->addWidget(lock);
    radii->addStretch();
    radii->addWidget(update_button);
    sg->addLayout(radii, 0, 0, 1, 3);

    // Opacity positions 5..1000 are shown divided by 1000, so 5 reads 0.005 and 1000 reads 1.000.
    opacity = track_bar(5, 1000, 1000, stroke);
    opacity_value = new QLabel(stroke);
    opacity_value->setMinimumWidth(40);
    sg->addWidget(caption("Opacity:", stroke), 1, 0);
    sg->addWidget(opacity, 1, 1);
    sg->addWidget(opacity_value, 1, 2);

    distance = number_field(stroke, 70);
    applies = new QSpinBox(stroke);
    // At least one application per step, at most 1000.
    applies->setRange(1, 1000);
    auto* steps = new QHBoxLayout;
    steps->addWidget(distance);
    steps->addSpacing(12);
    steps->addWidget(new QLabel("Applies:", stroke));
    steps->addWidget(applies);
    steps->addStretch();
    sg->addWidget(caption("Distance:", stroke), 2, 0);
    sg->addLayout(steps, 2, 1, 1, 2);

    random_deviation = new QCheckBox("Random deviation. Magnitude:", stroke);
    deviation = new QSpinBox(stroke);
    deviation->setRange(0, 10000);
    deviation->setValue(20);
    auto* dev = new QHBoxLayout;
    dev->addWidget(random_deviation);
    dev->addWidget(deviation);
    dev->addStretch();
    sg->addLayout(dev, 3, 0, 1, 3);

    // Button ids 0..3 are cast straight to CombineRule and back (set_rule here,
    // rule_buttons[int(rule())] in refresh), so the texts must stay in the enum's order.
    rules_ = new QButtonGroup(this);
    rules_->setExclusive(true);
    auto* rules = new QHBoxLayout;
    static const char* const rule_texts[4] = {"MAX", "MIN", "Add.", "Substr."};
    static const char* const rule_tips[4] = {"The higher of selection and brush", "Erases with the brush profile",
                                             "Adds the brush to the selection", "Subtracts the brush from the selection"};
    for (int i = 0; i < 4; ++i) {
        rule_buttons[i] = new QPushButton(rule_texts[i], stroke);
        rule_buttons[i]->setCheckable(true);
        rule_buttons[i]->setToolTip(rule_tips[i]);
        rule_buttons[i]->setMinimumWidth(52);
        rules_->addButton(rule_buttons[i], i);
        rules->addWidget(rule_buttons[i]);
    }
    rules->addStretch();
    sg->addLayout(rules, 4, 0, 1, 3);

    selection_mode = new QRadioButton("Selection", stroke);
    stamp_mode = new QRadioButton("Stamp (effect)", stroke);
    // The two radios are exclusive, so only selection_mode's toggled signal is connected: it fires
    // whichever of the two is chosen.
    auto* modes = new QButtonGroup(this);
    modes->addButton(selection_mode);
    modes->addButton(stamp_mode);
    auto* mode_row = new QHBoxLayout;
    mode_row->addWidget(selection_mode);
    mode_row->addWidget(stamp_mode);
    mode_row->addStretch();
    sg->addLayout(mode_row, 5, 0, 1, 3);
    left->addWidget(stroke);

    // One exclusive group for the three source radios, so checking one unchecks the others.
    auto* sources = new QButtonGroup(this);

    // ---- presets ----
    auto* presets_box = new QGroupBox(group);
    auto* pg = new QGridLayout(presets_box);
    presets_source = source_radio("Presets", presets_box);
    sources->addButton(presets_source);
    pg->addWidget(presets_source, 0, 0, 1, 4);
    // Hardness 1000..10000 (start 1.5), roundness 5..10000 (start 2.0), ellipticity 100..1000
    // where the maximum, 1.000, is round.
    hardness = track_bar(1000, 10000, 1500, presets_box);
    roundness = track_bar(5, 10000, 2000, presets_box);
    ellipticity = track_bar(100, 1000, 1000, presets_box);
    hardness_label = caption("Hardness:", presets_box);
    roundness_label = caption("Roundness:", presets_box);
    ellipticity_label = caption("Ellipticity:", presets_box);
    hardness_label->setToolTip("Double-click: 1500");
    roundness_label->setToolTip("Double-click: 2000");
    ellipticity_label->setToolTip("Double-click: round");
    int row = 1;
    for (auto [label, slider] : {std::pair{hardness_label, hardness}, std::pair{roundness_label, roundness},
                                 std::pair{ellipticity_label, ellipticity}}) {
        // Each caption is filtered so a double click can reset its slider (see eventFilter).
        label->installEventFilter(this);
        pg->addWidget(label, row, 0);
        pg->addWidget(slider, row, 1, 1, 2);
        auto* value = new QLabel(presets_box);
        value->setMinimumWidth(40);
        // Value labels are stored in slider order (hardness, roundness, ellipticity), the order
        // show_preset_values() walks.
        preset_values_[row - 1] = value;
        pg->addWidget(value, row, 3);
        ++row;
    }
    thick = new QCheckBox("\"Thick\"", presets_box);
    auto_evaluate = new QCheckBox("Auto-Evaluate", presets_box);
    evaluate_presets_button = new QPushButton("Evaluate", presets_box);
    auto* pb = new QHBoxLayout;
    pb->addWidget(thick);
    pb->addStretch();
    pb->addWidget(auto_evaluate);
    pb->addWidget(evaluate_presets_button);
    pg->addLayout(pb, row, 0, 1, 4);
    left->addWidget(presets_box);
    left->addStretch();

    // ---- equation ----
    auto* equation_box = new QGroupBox(group);
    auto* eg = new QGridLayout(equation_box);
    equation_source = source_radio("Equation", equation_box);
    sources->addButton(equation_source);
    formula_presets = new QComboBox(equation_box);
    // Items follow kFormulaPresets, so an item's index is used directly as the preset's index in
    // formula_preset_chosen.
    for (FormulaPreset p : kFormulaPresets) formula_presets->addItem(formula_preset_info(p).item);
    formula_presets->setPlaceholderText("Formula presets");
    // Index -1 shows the placeholder; QComboBox::activated fires on any user choice, so the same
    // preset can be picked again.
    formula_presets->setCurrentIndex(-1);
    formula_presets->setToolTip("Writes a formula after asking for its parameters");
    auto* eq_top = new QHBoxLayout;
    eq_top->addWidget(equation_source);
    eq_top->addStretch();
    eq_top->addWidget(formula_presets);
    eg->addLayout(eq_top, 0, 0, 1, 4);
    formula = new QLineEdit(equation_box);
    formula->setMinimumWidth(300);
    formula->setToolTip("f(x, y): the brush profile over the rectangle X0..X1, Y0..Y1");
    eg->addWidget(formula, 1, 0, 1, 4);
    x0 = number_field(equation_box);
    y0 = number_field(equation_box);
    x1 = number_field(equation_box);
    y1 = number_field(equation_box);
    z0 = number_field(equation_box);
    z1 = number_field(equation_box);
    auto* bounds = new QGridLayout;
    bounds->addWidget(caption("X0:", equation_box), 0, 0);
    bounds->addWidget(x0, 0, 1);
    bounds->addWidget(caption("Y0:", equation_box), 0, 2);
    bounds->addWidget(y0, 0, 3);
    bounds->addWidget(caption("Z0:", equation_box), 0, 4);
    bounds->addWidget(z0, 0, 5);
    bounds->addWidget(caption("X1:", equation_box), 1, 0);
    bounds->addWidget(x1, 1, 1);
    bounds->addWidget(caption("Y1:", equation_box), 1, 2);
    bounds->addWidget(y1, 1, 3);
    bounds->addWidget(caption("Z1:", equation_box), 1, 4);
    bounds->addWidget(z1, 1, 5);
    bounds->setColumnStretch(6, 1);
    eg->addLayout(bounds, 2, 0, 1, 4);
    auto_fit = new QCheckBox("Auto-Fit", equation_box);
    auto_fit->setToolTip("Scales the formula's lowest value to 0 and its highest to 255");
    evaluate_equation_button = new QPushButton("Evaluate", equation_box);
    auto* eb = new QHBoxLayout;
    eb->addWidget(auto_fit);
    eb->addStretch();
    eb->addWidget(evaluate_equation_button);
    eg->addLayout(eb, 3, 0, 1, 4);
    middle->addWidget(equation_box);

    // ---- load ----
    auto* load_box = new QGroupBox(group);
    auto* lg = new QGridLayout(load_box);
    load_source = source_radio("Load", load_box);
    sources->addButton(load_source);
    lg->addWidget(load_source, 0, 0, 1, 3);
    file = new QLineEdit(load_box);
    file->setToolTip("A picture, or a brush file (.dat)");
    browse_button = new QPushButton("...", load_box);
    browse_button->setFixedWidth(32);
    lg->addWidget(file, 1, 0, 1, 2);
    lg->addWidget(browse_button, 1, 2);
    additional_function = new QCheckBox("Additional function", load_box);
    functions = new QComboBox(load_box);
    // Editable, so a function not in the list can be typed; currentTextChanged stores whatever
    // text is there.
    functions->setEditable(true);
    for (const std::string& f : vlr::additional_functions()) functions->addItem(q(f));
    functions->setToolTip("f(x, y, t), t the loaded value / 255");
    functions->setMinimumWidth(200);
    lg->addWidget(additional_function, 2, 0);
    lg->addWidget(functions, 2, 1, 1, 2);
    resize_to_fit = new QCheckBox("Resize brush to fit loaded data", load_box);
    consider_shape = new QCheckBox("Consider Hardness/Roundness/Ellipticity", load_box);
    lg->addWidget(resize_to_fit, 3, 0, 1, 3);
    lg->addWidget(consider_shape, 4, 0, 1, 3);
    load_button = new QPushButton("Load texture", load_box);
    save_button = new QPushButton("Save texture", load_box);
    save_button->setToolTip("Saves the brush profile as a brush file (.dat)");
    auto* lb = new QHBoxLayout;
    lb->addStretch();
    lb->addWidget(load_button);
    lb->addWidget(save_button);
    lg->addLayout(lb, 5, 0, 1, 3);
    lg->setColumnStretch(1, 1);
    middle->addWidget(load_box);
    middle->addStretch();

    // ---- previews ----
    profile_preview = new MaskPreview(group);
    mask_preview = new MaskPreview(group);
    profile_preview->setToolTip("The brush profile");
    mask_preview->setToolTip("The brush mask (the profile at the opacity)");
    right->addWidget(new QLabel("Profile:", group));
    right->addWidget(profile_preview);
    right->addSpacing(6);
    right->addWidget(new QLabel("Mask:", group));
    right->addWidget(mask_preview);
    right->addStretch();

    close_button = new QPushButton("Close", this);
    outer->addWidget(close_button, 0, Qt::AlignRight);

    // Filled from the settings before any signal is connected, so this first fill writes nothing
    // back.
    refresh();

    // ---- wiring ----
    connect(close_button, &QPushButton::clicked, this, &QDialog::hide);
    // The bool tells radius_edited which field changed.
    connect(x_radius, &QSpinBox::valueChanged, this, [this] { radius_edited(true); });
    connect(y_radius, &QSpinBox::valueChanged, this, [this] { radius_edited(false); });
    connect(lock, &QCheckBox::toggled, this, [this](bool on) {
        settings_.set_lock(on);
        changed();
    });
    connect(update_button, &QPushButton::clicked, this, &BrushSettingsWindow::update_clicked);
    // Both signals go to opacity_moved: during a drag of a large mask the value changes return
    // early and the release does the work.
    connect(opacity, &QSlider::valueChanged, this, [this] { opacity_moved(); });
    connect(opacity, &QSlider::sliderReleased, this, [this] { opacity_moved(); });
    connect(distance, &QLineEdit::editingFinished, this, &BrushSettingsWindow::distance_edited);
    connect(applies, &QSpinBox::valueChanged, this, [this](int n) {
        settings_.set_applies(n);
        changed();
    });
    connect(random_deviation, &QCheckBox::toggled, this, &BrushSettingsWindow::deviation_edited);
    connect(deviation, &QSpinBox::valueChanged, this, &BrushSettingsWindow::deviation_edited);
    connect(rules_, &QButtonGroup::idClicked, this, [this](int id) {
        settings_.set_rule(CombineRule(id));
        changed();
    });
    connect(selection_mode, &QRadioButton::toggled, this, [this](bool on) {
        // refresh() does not block the mode radios, so the guard keeps a refresh from writing the
        // mode back and emitting signals.
        if (refreshing_) return;
        settings_.set_mode(on ? BrushMode::Selection : BrushMode::Stamp);
        // The stamp writes rx + ry into "Distance:".
        distance->setText(number_text(settings_.distance()));
        emit mode_chosen(settings_.mode());
        changed();
    });
    for (QSlider* s : {hardness, roundness, ellipticity}) {
        // The slider pointer tells preset_moved which preset value to write.
        connect(s, &QSlider::valueChanged, this, [this, s] { preset_moved(s); });
        connect(s, &QSlider::sliderReleased, this, &BrushSettingsWindow::preset_released);
    }
    connect(thick, &QCheckBox::toggled, this, [this](bool on) {
        if (refreshing_) return;
        settings_.presets.thick = on;
        // Goes straight to evaluation, skipping changed() here; run() emits it if the evaluation
        // finishes.
        evaluate_presets_clicked();  // "Thick" evaluates whether or not Auto-Evaluate is checked
    });
    // This and the following text and check-box handlers only store values read at the next
    // evaluation or load; none of them emits settings_changed.
    connect(auto_evaluate, &QCheckBox::toggled, this, [this](bool on) { settings_.presets.auto_evaluate = on; });
    connect(evaluate_presets_button, &QPushButton::clicked, this, &BrushSettingsWindow::evaluate_presets_clicked);
    connect(formula, &QLineEdit::textChanged, this, [this](const QString& t) { settings_.equation.formula = t.toStdString(); });
    connect(auto_fit, &QCheckBox::toggled, this, [this](bool on) { settings_.equation.auto_fit = on; });
    connect(formula_presets, &QComboBox::activated, this, &BrushSettingsWindow::formula_preset_chosen);
    connect(evaluate_equation_button, &QPushButton::clicked, this, &BrushSettingsWindow::evaluate_equation_clicked);
    connect(file, &QLineEdit::textChanged, this, [this](const QString& t) { settings_.load.file = t.toStdString(); });
    connect(browse_button, &QPushButton::clicked, this, &BrushSettingsWindow::browse_clicked);
    connect(additional_function, &QCheckBox::toggled, this, [this](bool on) { settings_.load.additional_function = on; });
    connect(functions, &QComboBox::currentTextChanged, this,
            [this](const QString& t) { settings_.load.function = t.toStdString(); });
    connect(resize_to_fit, &QCheckBox::toggled, this, [this](bool on) { settings_.load.resize_to_fit = on; });
    connect(consider_shape, &QCheckBox::toggled, this, [this](bool on) { settings_.load.consider_shape = on; });
    connect(load_button, &QPushButton::clicked, this, &BrushSettingsWindow::load_texture_clicked);
    connect(save_button, &QPushButton::clicked, this, &BrushSettingsWindow::save_texture_clicked);
}

BrushSettingsWindow::~BrushSettingsWindow() = default;

void BrushSettingsWindow::use_services(Prompts& prompts, WorkRunner& work) {
    // Replaces both services; the window's own stay owned but unused, and the given objects must
    // outlive the window.
    prompts_ = &prompts;
    work_ = &work;
}

void BrushSettingsWindow::refresh() {
    // Set first so handlers that are not blocked (the mode radios, the preset sliders through
    // preset_moved) skip their writes.
    refreshing_ = true;
    // Every control whose signal would write a setting is blocked for the whole function; the
    // radius fields are blocked inside refresh_radii.
    const QSignalBlocker b1(lock), b2(applies), b3(random_deviation), b4(deviation), b5(distance), b6(hardness),
        b7(roundness), b8(ellipticity), b9(thick), b10(auto_evaluate), b11(formula), b12(auto_fit), b13(file),
        b14(additional_function), b15(functions), b16(resize_to_fit), b17(consider_shape), b18(opacity);
    // Radii and lock come first through their own helper, which run() reuses.
    refresh_radii();
    opacity->setValue(settings_.opacity());
    opacity_value->setText(QString::number(settings_.opacity_factor(), 'f', 3));
    distance->setText(number_text(settings_.distance()));
    applies->setValue(settings_.applies());
    random_deviation->setChecked(settings_.random_deviation());
    deviation->setValue(settings_.deviation_value());
    // The rule's enum value indexes the button array directly.
    rule_buttons[int(settings_.rule())]->setChecked(true);
    (settings_.mode() == BrushMode::Selection ? selection_mode : stamp_mode)->setChecked(true);

    const PresetControls& p = settings_.presets;
    hardness->setValue(p.hardness);
    roundness->setValue(p.roundness);
    ellipticity->setValue(p.ellipticity);
    thick->setChecked(p.thick);
    auto_evaluate->setChecked(p.auto_evaluate);
    show_preset_values();

    const EquationControls& e = settings_.equation;
    formula->setText(q(e.formula));
    QLineEdit* fields[6] = {x0, y0, x1, y1, z0, z1};
    const long double values[6] = {e.x0, e.y0, e.x1, e.y1, e.z0, e.z1};
    // Fields and values are listed in the same order, so field i shows value i.
    for (int i = 0; i < 6; ++i) fields[i]->setText(number_text(values[i]));
    auto_fit->setChecked(e.auto_fit);

    const LoadControls& l = settings_.load;
    file->setText(q(l.file));
    additional_function->setChecked(l.additional_function);
    functions->setCurrentText(q(l.function));
    resize_to_fit->setChecked(l.resize_to_fit);
    consider_shape->setChecked(l.consider_shape);
    refresh_source();
    refresh_previews();
    // The blockers are released only when the function returns, after this flag is cleared; the
    // values are already set by then.
    refreshing_ = false;
}

void BrushSettingsWindow::refresh_radii() {
    // Blocked so writing the settings' radii does not call radius_edited again.
    const QSignalBlocker bx(x_radius), by(y_radius), bl(lock);
    x_radius->setValue(settings_.radius_x());
    y_radius->setValue(settings_.radius_y());
    lock->setChecked(settings_.lock());
}

void BrushSettingsWindow::refresh_source() {
    switch (settings_.source()) {
    case ProfileSource::Presets: presets_source->setChecked(true); break;
    case ProfileSource::Equation: equation_source->setChecked(true); break;
    case ProfileSource::Load: load_source->setChecked(true); break;
    }
}

void BrushSettingsWindow::refresh_previews() {
    const BrushProfile& profile = settings_.profile();
    const OpacityMap& mask = settings_.mask();
    // The profile as grey pixels: clamp(round(profile), 0, 255).
    profile_preview->show_map(profile.width(), profile.height(),
                              [&profile](int x, int y) { return round_to_byte(profile(x, y)); });
    // Mask cells are shown as stored.
    mask_preview->show_map(mask.width(), mask.height(), [&mask](int x, int y) { return mask(x, y); });
}

void BrushSettingsWindow::show_error(const std::exception& e) { prompts_->show_error(e.what()); }

void BrushSettingsWindow::changed() {
    // Refreshes copy settings into the controls, which is not a change of the settings.
    if (!refreshing_) emit settings_changed();
}

bool BrushSettingsWindow::run(const char* label, const std::function<bool(const ProgressFn&)>& work) {
    // done stays false when the work throws or is cancelled, so only a finished job emits
    // changed().
    bool done = false;
    try {
        // The work's own result decides done; load_texture, for one, returns whether anything was
        // loaded.
        work_->run(label, [&](const ProgressFn& progress) { done = work(progress); });
    } catch (const Cancelled&) {
    } catch (const std::bad_alloc&) {
        // bad_alloc is caught before std::exception, its base, so it gets the memory message
        // instead of its own text.
        prompts_->show_error("There is not enough memory for a brush of this size.");
    } catch (const std::exception& e) {
        show_error(e);
    }
    // What the logic may have changed: the radii and lock (a load that fits the brush), the opacity
    // (kept at its old position when cancelled), the source and both previews. The typed fields stay.
    refreshing_ = true;
    refresh_radii();
    {
        // Blocked so moving the slider back does not re-enter opacity_moved; a cancelled opacity
        // change puts the slider at the old position.
        const QSignalBlocker b(opacity);
        opacity->setValue(settings_.opacity());
    }
    opacity_value->setText(QString::number(settings_.opacity_factor(), 'f', 3));
    refresh_source();
    refresh_previews();
    refreshing_ = false;
    if (done) changed();
    return done;
}

void BrushSettingsWindow::radius_edited(bool x) {
    // Writes only the edited radius; with "Lock" the settings change the other too.
    if (x)
        settings_.set_radius_x(x_radius->value());
    else
        settings_.set_radius_y(y_radius->value());
    // Shows both radii as the settings now hold them, blocked so the other field's change is not
    // handled again.
    refresh_radii();  // with "Lock" the other field follows
    changed();
}

void BrushSettingsWindow::update_clicked() {
    // Resizing reports no progress; run() still gives it the busy cursor and error handling.
    run("Resizing the brush...", [this](const ProgressFn&) {
        settings_.update();
        return true;
    });
}

void BrushSettingsWindow::opacity_moved() {
    const int position = opacity->value();
    // The label follows the slider even while the mask is not rebuilt.
    opacity_value->setText(QString::number(position / 1000.0, 'f', 3));
    // Equal positions do nothing: after a small mask's drag the release finds the value already
    // applied.
    if (position == settings_.opacity()) return;
    // Example: dragging a large mask's slider from 1000 to 500 returns here at every step; on
    // release the slider is up, 500 differs from 1000, and the mask is rebuilt once.
    if (opacity->isSliderDown() && large_mask()) return;  // a large brush at the release
    run("Building the brush mask...", [this, position](const ProgressFn& progress) {
        settings_.set_opacity(position, progress);
        return true;
    });
}

void BrushSettingsWindow::show_preset_values() {
    // The track bars' values as the profile reads them: position / 1000.
    const QSlider* sliders[3] = {hardness, roundness, ellipticity};
    // 1500 shows as 1.500.
    for (int i = 0; i < 3; ++i) preset_values_[i]->setText(QString::number(sliders[i]->value() / 1000.0, 'f', 3));
}

void BrushSettingsWindow::preset_moved(QSlider* slider) {
    // Also reached when refresh sets a slider; then nothing is written.
    if (refreshing_) return;
    show_preset_values();
    PresetControls& p = settings_.presets;
    (slider == hardness ? p.hardness : slider == roundness ? p.roundness : p.ellipticity) = slider->value();
    changed();
    // With "Auto-Evaluate" every move evaluates; a large brush only once the track bar is let go.
    if (p.auto_evaluate && !(slider->isSliderDown() && large_mask())) evaluate_presets_clicked();
}

void BrushSettingsWindow::preset_released() {
    // Only large masks are evaluated on release, since small ones were already evaluated at every
    // step of the drag.
    if (settings_.presets.auto_evaluate && large_mask()) evaluate_presets_clicked();
}

// Strictly above 2^20 = 1,048,576 cells: a 1024 x 1024 mask counts as small, a 1025 x 1025 one
// (1,050,625 cells) as large.
bool BrushSettingsWindow::large_mask() const { return int64_t(settings_.mask().size()) > kDragCells; }

void BrushSettingsWindow::evaluate_presets_clicked() {
    run("Evaluating the brush...", [this](const ProgressFn& progress) {
        settings_.evaluate_presets(progress);
        return true;
    });
}

bool BrushSettingsWindow::read_equation_fields(bool z) {
    // Parsed into a copy, so one bad field leaves every equation setting as it was.
    EquationControls e = settings_.equation;
    try {
        e.x0 = real_from_text(x0->text().toStdString());
        e.y0 = real_from_text(y0->text().toStdString());
        e.x1 = real_from_text(x1->text().toStdString());
        e.y1 = real_from_text(y1->text().toStdString());
        // With z false the stored Z0 and Z1 are kept; loading with the additional function needs
        // only X and Y.
        if (z) {
            e.z0 = real_from_text(z0->text().toStdString());
            e.z1 = real_from_text(z1->text().toStdString());
        }
    } catch (const std::exception& ex) {
        show_error(ex);
        return false;
    }
    settings_.equation = e;
    return true;
}

void BrushSettingsWindow::evaluate_equation_clicked() {
    // A field that does not parse has been reported; nothing is evaluated.
    if (!read_equation_fields(true)) return;
    run("Evaluating the brush...", [this](const ProgressFn& progress) {
        settings_.evaluate_equation(progress);
        return true;
    });
}

void BrushSettingsWindow::formula_preset_chosen(int index) {
    // Index -1 (the placeholder) or any index outside the preset list is ignored.
    if (index < 0 || index >= int(kFormulaPresets.size())) return;
    const FormulaPreset preset = kFormulaPresets[size_t(index)];
    const FormulaPresetInfo& info = formula_preset_info(preset);
    // Each parameter in its own input box titled with the preset; cancelling one writes nothing.
    std::vector<long double> values;
    for (const FormulaPresetPrompt& p : info.prompts) {
        const std::optional<std::string> text = prompts_->ask_text(info.title, p.prompt, p.default_text);
        // Cancelling any prompt stops before the formula is touched.
        if (!text) return;
        try {
            // Parsed as each answer comes in, so a bad value stops before the next prompt.
            values.push_back(real_from_text(*text));
        } catch (const std::exception& e) {
            show_error(e);
            return;
        }
    }
    try {
        // Building the text may throw for the values given; on success textChanged stores the
        // formula in the settings.
        formula->setText(q(formula_preset_text(preset, values)));  // the field writes the settings
    } catch (const std::exception& e) {
        show_error(e);
        return;
    }
    // Emitted here because the formula's own handler emits nothing.
    changed();
}

void BrushSettingsWindow::browse_clicked() {
    const std::string name = prompts_->open_file_name("Load texture", texture_filter().toStdString());
    // An empty name means the dialog was cancelled.
    if (name.empty()) return;
    file->setText(q(name));
    // Only the radio is checked here; the settings' source is unchanged, and the next run() sets
    // the radio back from settings_.source().
    load_source->setChecked(true);
}

void BrushSettingsWindow::load_texture_clicked() {
    // The additional function runs over X0..X1, Y0..Y1 of the equation.
    if (additional_function->isChecked() && !read_equation_fields(false)) return;
    // Both are read again from the controls so the load uses exactly what is shown.
    settings_.load.file = file->text().toStdString();
    settings_.load.function = functions->currentText().toStdString();
    // A file that does not exist loads nothing and changes nothing.
    run("Loading the brush...", [this](const ProgressFn& progress) { return settings_.load_texture(progress); });
}

void BrushSettingsWindow::save_texture_clicked() {
    const std::string chosen = prompts_->save_file_name("Save texture", "DAT Files (*.dat)");
    // An empty name means the dialog was cancelled.
    if (chosen.empty()) return;
    // The extension is always ".dat"; a name the dialog did not ask about is asked about here.
    const std::string path = with_dat_extension(chosen);
    std::error_code ec;
    // The dialog asked about the name it returned; only when the extension changed that name is
    // the new path checked. The error_code overload never throws and counts an error as "not
    // there".
    if (path != chosen && std::filesystem::exists(path, ec) &&
        !prompts_->ask_yes_no("Save texture", path + " already exists.\rDo you want to replace it?"))
        return;
    try {
        // The profile, not the opacity-scaled mask, is written; a failure is reported and nothing
        // else changes.
        write_brush_file(path, settings_.profile());
    } catch (const std::exception& e) {
        show_error(e);
    }
}

void BrushSettingsWindow::distance_edited() {
    const QString text = distance->text();
    // editingFinished also fires when focus just leaves the field; text identical to the formatted
    // current distance is no edit.
    if (text == number_text(settings_.distance())) return;
    try {
        settings_.set_distance(real_from_text(text.toStdString()));
    } catch (const std::exception& e) {
        // On a text that does not parse, or a value the setter rejects, the field shows the
        // distance kept.
        distance->setText(number_text(settings_.distance()));
        show_error(e);
        return;
    }
    changed();
}

void BrushSettingsWindow::deviation_edited() {
    // The check box and magnitude are always stored together, whichever of the two changed.
    settings_.set_random_deviation(random_deviation->isChecked(), deviation->value());
    changed();
}

bool BrushSettingsWindow::eventFilter(QObject* watched, QEvent* event) {
    // Double-clicking a label sets its track bar to the default: hardness 1500, roundness 2000,
    // ellipticity its maximum (round).
    if (event->type() == QEvent::MouseButtonDblClick) {
        // setValue sends valueChanged, so a reset acts as a slider move: it writes the preset and,
        // with Auto-Evaluate, evaluates; a slider already at its default sends nothing.
        if (watched == hardness_label) {
            hardness->setValue(1500);
            // Returning true consumes the double click.
            return true;
        }
        if (watched == roundness_label) {
            roundness->setValue(2000);
            return true;
        }
        if (watched == ellipticity_label) {
            ellipticity->setValue(ellipticity->maximum());
            return true;
        }
    }
    // Other events and watched objects go to the base class.
    return QDialog::eventFilter(watched, event);
}

} // namespace vlr
