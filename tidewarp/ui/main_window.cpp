/*
 * Builds the main window, a scrolling picture view beside a column of settings groups, and
 * connects the controls to the model, the mapping field, the brushes and the tool controller that
 * the window owns. Values are copied from the controls into the field and the brushes before they
 * are used (mouse presses, "Update", exact apply). Each change to the map sets warped_, which
 * closeEvent uses to decide whether to ask about saving. Commands that resize or release the maps
 * are refused while the simulation group runs, and a close asked for during a run waits for its
 * end. At start-up the window opens the command-line picture or, when hosted, the exchange
 * picture; on close it writes the result back to the host.
 */
#include "tidewarp/ui/main_window.h"
#include "tidewarp/ui/number_field.h"

#include "exchange/map_file.h"
#include "base/error.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"
#include "plugkit/busy.h"
#include "plugkit/help.h"
#include "plugkit/help_window.h"
#include "plugkit/picture_view.h"
#include "plugkit/qt_text.h"
#include "tidewarp/core/brush.h"
#include "tidewarp/core/command_line.h"
#include "tidewarp/core/field.h"
#include "tidewarp/core/map_load.h"
#include "tidewarp/core/presets.h"
#include "tidewarp/core/render.h"
#include "tidewarp/core/tools.h"
#include "tidewarp/core/exact_apply.h"
#include "tidewarp/ui/exact_apply_window.h"
#include "tidewarp/ui/simulation_group.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace tidewarp {

namespace {

using plugkit::PictureView;
using plugkit::q;

QPixmap grey_pixmap(const vlr::OpacityMap& m) {
    if (m.empty()) return QPixmap();
    // QImage only wraps the map's bytes, one byte per pixel with a row stride equal to the width,
    // so copy() detaches the pixmap from the map before the map can change.
    QImage img(reinterpret_cast<const uchar*>(m.data()), m.width(), m.height(), m.width(), QImage::Format_Grayscale8);
    QImage copy = img.copy();
    // previews are at most 101 pixels on their longer side
    const int side = std::max(copy.width(), copy.height());
    // For example, 400 x 200 gives 101 x 50 (200 * 101 / 400); KeepAspectRatio keeps the ratio
    // where the integer division rounds.
    if (side > 101) copy = copy.scaled(copy.width() * 101 / side, copy.height() * 101 / side, Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
    return QPixmap::fromImage(copy);
}

QPushButton* toggle(const QString& caption, QButtonGroup* group) {
    auto* b = new QPushButton(caption);
    b->setCheckable(true);
    if (group) group->addButton(b);
    return b;
}

void set_swatch(QPushButton* b, vlr::Rgb c) {
    // min-width keeps the otherwise empty button wide enough for its colour to show.
    b->setStyleSheet(QString("background-color: rgb(%1,%2,%3); min-width: 24px;").arg(c.r).arg(c.g).arg(c.b));
}

QLineEdit* field(const QString& text, int width = 0) {
    auto* e = new QLineEdit(text);
    if (width) e->setMaximumWidth(width);
    return e;
}

QSpinBox* radius_box(int value) {
    auto* s = new QSpinBox;
    s->setRange(kMinRadius, kMaxRadius);
    s->setValue(value);
    return s;
}

// "X0:", "Y0:", "X1:", "Y1:" in two rows of two.
QGridLayout* domain_grid(QLineEdit* boxes[4], const Domain& d) {
    auto* g = new QGridLayout;
    const char* names[4] = {"X0:", "Y0:", "X1:", "Y1:"};
    const long double values[4] = {d.x0, d.y0, d.x1, d.y1};
    for (int i = 0; i < 4; ++i) {
        // The value goes through double for QString::number, so a box shows at most double
        // precision.
        boxes[i] = field(QString::number(double(values[i])), 60);
        // For i = 0..3 the label sits at row i / 2 and column (i % 2) * 2, with its box in the
        // next column: X0 and Y0 on the first row, X1 and Y1 on the second.
        g->addWidget(new QLabel(names[i]), i / 2, (i % 2) * 2);
        g->addWidget(boxes[i], i / 2, (i % 2) * 2 + 1);
    }
    // Column 4 is empty and takes the spare width, keeping the boxes packed at the left.
    g->setColumnStretch(4, 1);
    return g;
}

// The four boxes as a domain; nullopt while any is not a number.
std::optional<Domain> domain_of(QLineEdit* const boxes[4]) {
    long double v[4];
    for (int i = 0; i < 4; ++i) {
        // A single box that is not a number gives nullopt, and the callers then keep their
        // previous domain.
        const auto n = number_of(boxes[i]->text());
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    return Domain{v[0], v[1], v[2], v[3]};
}

} // namespace

MainWindow::MainWindow(std::vector<std::string> arguments, std::string program_folder,
                       std::unique_ptr<plugkit::Prompts> prompts, QWidget* parent)
    : QMainWindow(parent),
      field_(std::make_unique<MappingField>()),
      brushes_(std::make_unique<Brushes>()),
      prompts_(prompts ? std::move(prompts) : std::make_unique<plugkit::DialogPrompts>(this, "Tidewarp")),
      arguments_(std::move(arguments)),
      program_folder_(std::move(program_folder)) {
    // The controller keeps references to the model, the field and the brushes, so it is made only
    // after all three exist.
    tools_ = std::make_unique<ToolController>(model_, *field_, *brushes_);
    update_title();

    view_ = new PictureView;
    view_scroll_ = new QScrollArea;
    view_scroll_->setWidget(view_);
    view_scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_scroll_->setBackgroundRole(QPalette::Dark);

    auto* column = new QWidget;
    auto* col = new QVBoxLayout(column);
    col->addWidget(build_general());
    col->addWidget(build_mapping());
    col->addWidget(build_freeze());
    col->addWidget(build_undo());
    // The group calls back into rerender_all() whenever it needs the whole picture shown again.
    simulation_ = new SimulationGroup(model_, *prompts_, [this] { rerender_all(); });
    col->addWidget(simulation_);
    col->addStretch();
    auto* settings = new QScrollArea;
    settings->setWidget(column);
    settings->setWidgetResizable(true);
    settings->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The settings scroll area is made 24 pixels wider than the column asks for, because the
    // horizontal bar is off and the column must not be cut.
    settings->setMinimumWidth(column->sizeHint().width() + 24);

    auto* central = new QWidget;
    auto* h = new QHBoxLayout(central);
    h->setContentsMargins(2, 2, 2, 2);
    h->addWidget(view_scroll_, 1);
    h->addWidget(settings, 0);
    setCentralWidget(central);
    // The picture's size. The label takes the bar's free width and never less than its widest
    // read-out, so the text shows whole whenever it is set, without waiting for a relayout.
    status_ = new QLabel;
    status_->setMinimumWidth(status_->fontMetrics().horizontalAdvance("99999 x 99999, alpha") + 8);
    statusBar()->addWidget(status_, 1);

    add_shortcut(QKeySequence::Open, &MainWindow::open_clicked);               // Ctrl+O
    add_shortcut(QKeySequence::Save, &MainWindow::save_image_clicked);         // Ctrl+S
    add_shortcut(QKeySequence(Qt::Key_F1), &MainWindow::help_clicked);         // F1, as "?"

    connect(view_, &PictureView::pressed, this, &MainWindow::mouse_pressed);
    connect(view_, &PictureView::moved, this, &MainWindow::mouse_moved);
    connect(view_, &PictureView::released, this, &MainWindow::mouse_released);
    connect(view_, &PictureView::entered, this, [this] { tools_->mouse_enter(); });
    connect(view_, &PictureView::left, this, [this] { tools_->mouse_leave(); });
    timer_ = new QTimer(this);
    // The continuous tools ask for a 1 ms timer; the desktop this program comes from delivered about
    // 64 ticks a second, which is the rate the brushes' per-tick strength is made for (at a true
    // 1 ms the default field collapses the window to one colour within a second).
    timer_->setInterval(15);
    connect(timer_, &QTimer::timeout, this, &MainWindow::tick);
    connect(simulation_, &SimulationGroup::running_changed, this, &MainWindow::simulation_running_changed);
    // Each simulation step changes the map, so a later close asks whether to save.
    connect(simulation_, &SimulationGroup::map_stepped, this, [this] { warped_ = true; });

    // The picture commands stay disabled until a picture opens; "HOST" stays disabled unless
    // start_up opens the host's picture.
    enable_picture_commands(false);
    host_->setEnabled(false);
    refresh_previews();
    resize(1100, 760);
}

MainWindow::~MainWindow() = default;

// Commands that resize or release the maps wait for a running simulation to stop.
bool MainWindow::refuse_while_simulating() {
    // The refusal shows in the status bar for four seconds, so a shortcut gets feedback without a
    // dialog.
    if (!simulation_->running()) return false;
    statusBar()->showMessage("Stop the simulation first.", 4000);
    return true;
}

void MainWindow::simulation_running_changed() {
    const bool running = simulation_->running();
    // While a run goes on, both buttons are disabled; afterwards "Open" is always enabled and
    // "Load map" only with a picture open.
    for (QPushButton* b : {open_button_, load_map_button_}) b->setEnabled(!running && (b == open_button_ || model_.has_picture()));
    if (!running && close_after_run_) {
        // a close asked for during the run: now that it has stopped, close as asked (a hosted window
        // writes its result back on the way)
        close_after_run_ = false;
        // Posted with a zero delay, so the close runs from the event loop after this handler
        // returns, not inside the signal.
        QTimer::singleShot(0, this, &MainWindow::close);
    }
}

bool MainWindow::hosted() const { return host_enabled_; }

void MainWindow::add_shortcut(const QKeySequence& keys, void (MainWindow::*handler)()) {
    auto* action = new QAction(this);
    action->setShortcut(keys);
    // WindowShortcut: the keys act only while this window is the active one, not in the separate
    // exact-apply or help windows.
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, handler);
    addAction(action);
}

// "photo.png — Tidewarp"; "Tidewarp" with no picture open.
void MainWindow::update_title() {
    if (picture_path_.empty()) {
        setWindowTitle("Tidewarp");
        return;
    }
    // The em dash goes in as a Unicode escape read through fromUtf8.
    setWindowTitle(QFileInfo(q(picture_path_)).fileName() + QString::fromUtf8(" \u2014 Tidewarp"));
}

QPushButton* MainWindow::button(const QString& caption) const {
    // Returns the first button whose caption matches exactly, or null; several groups have an
    // "Update" button, so that caption finds only one of them.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == caption) return b;
    return nullptr;
}

// ---- building the settings column ----

QGroupBox* MainWindow::build_general() {
    auto* box = new QGroupBox("General settings");
    auto* g = new QGridLayout(box);
    // needs_picture puts the button in picture_commands_, which enable_picture_commands switches
    // on when a picture opens.
    auto add = [&](const QString& caption, int row, int col, auto handler, bool needs_picture) {
        auto* b = new QPushButton(caption);
        connect(b, &QPushButton::clicked, this, handler);
        g->addWidget(b, row, col);
        if (needs_picture) picture_commands_.push_back(b);
        return b;
    };
    open_button_ = add("Open", 0, 0, &MainWindow::open_clicked, false);
    add("Reinterpolate", 0, 1, &MainWindow::rerender_all, true);
    add("Save image", 0, 2, &MainWindow::save_image_clicked, true);
    add("Save map", 1, 0, &MainWindow::save_map_clicked, true);
    load_map_button_ = add("Load map", 1, 1, &MainWindow::load_map_clicked, true);
    // "Exit" and "HOST" both just close; closeEvent then chooses between asking to save and
    // writing back to the host.
    add("Exit", 1, 2, &MainWindow::close, false);
    host_ = add("HOST", 2, 0, &MainWindow::close, false);
    add("Exact applying", 2, 1, &MainWindow::exact_applying_clicked, true);
    add("?", 2, 2, &MainWindow::help_clicked, false);

    auto* tools = new QButtonGroup(box);
    tool_click_ = toggle("Click", tools);
    tool_airbrush_ = toggle("Airbrush", tools);
    tool_freeze_ = toggle("Freeze", tools);
    tool_undo_ = toggle("Undo", tools);
    // "Airbrush" is down at start, matching the controller's initial tool.
    tool_airbrush_->setChecked(true);
    auto* tool_row = new QHBoxLayout;
    for (QPushButton* b : {tool_click_, tool_airbrush_, tool_freeze_, tool_undo_}) tool_row->addWidget(b);
    g->addLayout(tool_row, 3, 0, 1, 3);
    // Connected to clicked, not toggled, so only a press by the user sets the tool and restarts or
    // stops the timer.
    connect(tool_click_, &QPushButton::clicked, this, [this] { set_tool(int(Tool::Click)); });
    connect(tool_airbrush_, &QPushButton::clicked, this, [this] { set_tool(int(Tool::Airbrush)); });
    connect(tool_freeze_, &QPushButton::clicked, this, [this] { set_tool(int(Tool::Freeze)); });
    connect(tool_undo_, &QPushButton::clicked, this, [this] { set_tool(int(Tool::Undo)); });

    auto* display = new QButtonGroup(box);
    rgb_ = toggle("RGB", display);
    alfa_ = toggle("Alfa", display);
    rgba_ = toggle("RGBA", display);
    rgb_->setChecked(true);
    backdrop_ = new QPushButton;
    backdrop_->setToolTip("Backdrop colour for RGBA");
    set_swatch(backdrop_, model_.backdrop);
    auto* display_row = new QHBoxLayout;
    display_row->addWidget(new QLabel("Display:"));
    for (QPushButton* b : {rgb_, alfa_, rgba_}) display_row->addWidget(b);
    display_row->addWidget(backdrop_);
    g->addLayout(display_row, 4, 0, 1, 3);
    connect(rgb_, &QPushButton::clicked, this, [this] { display_clicked(DisplayMode::RGB); });
    connect(alfa_, &QPushButton::clicked, this, [this] { display_clicked(DisplayMode::Alfa); });
    connect(rgba_, &QPushButton::clicked, this, [this] { display_clicked(DisplayMode::RGBA); });
    connect(backdrop_, &QPushButton::clicked, this, &MainWindow::backdrop_clicked);

    extrapolation_ = new QComboBox;
    extrapolation_->addItems({"Boundary", "Mirror", "Wrap"});
    auto* ex_row = new QHBoxLayout;
    ex_row->addWidget(new QLabel("Extrapolation:"));
    ex_row->addWidget(extrapolation_, 1);
    g->addLayout(ex_row, 5, 0, 1, 3);
    connect(extrapolation_, &QComboBox::currentIndexChanged, this,
            [this](int i) { model_.extrapolation = Extrapolation(std::clamp(i, 0, 2)); });
    return box;
}

QGroupBox* MainWindow::build_mapping() {
    auto* box = new QGroupBox("Mapping settings");
    auto* v = new QVBoxLayout(box);
    const FieldSettings& s = field_->settings;

    polar_ = new QRadioButton("Polar");
    cartesian_ = new QRadioButton("Cartesian");
    // Checked before the toggled handler is connected, so the field's form is not written here.
    polar_->setChecked(true);
    auto* form_row = new QHBoxLayout;
    form_row->addWidget(polar_);
    form_row->addWidget(cartesian_);
    form_row->addStretch();
    presets_ = new QComboBox;
    // Item 0 is a caption, so preset k sits at index k + 1, and preset_chosen subtracts one.
    presets_->addItem("Presets:");
    for (const PresetInfo& p : presets()) presets_->addItem(q(p.name));
    form_row->addWidget(presets_);
    v->addLayout(form_row);

    auto* fg = new QGridLayout;
    first_label_ = new QLabel;
    second_label_ = new QLabel;
    first_formula_ = field(q(s.first));
    second_formula_ = field(q(s.second));
    fg->addWidget(first_label_, 0, 0);
    fg->addWidget(first_formula_, 0, 1);
    fg->addWidget(second_label_, 1, 0);
    fg->addWidget(second_formula_, 1, 1);
    formulas_update_ = new QPushButton("Update");
    // "Update" starts disabled, because the formulas shown are the field's own.
    formulas_update_->setEnabled(false);
    fg->addWidget(formulas_update_, 2, 1, Qt::AlignRight);
    v->addLayout(fg);
    update_form_labels();

    v->addLayout(domain_grid(field_domain_, s.domain));
    auto* rg = new QGridLayout;
    field_rx_ = radius_box(s.rx);
    field_ry_ = radius_box(s.ry);
    dmax_ = field(QString::number(double(s.dmax)), 60);
    rg->addWidget(new QLabel("XRad:"), 0, 0);
    rg->addWidget(field_rx_, 0, 1);
    rg->addWidget(new QLabel("YRad:"), 0, 2);
    rg->addWidget(field_ry_, 0, 3);
    rg->addWidget(new QLabel("Dmax:"), 1, 0);
    rg->addWidget(dmax_, 1, 1);
    v->addLayout(rg);
    real_ = new QCheckBox("Real");
    mapped_ = new QCheckBox("Mapped");
    automatic_ = new QCheckBox("Automatic");
    real_->setChecked(s.real_test);
    mapped_->setChecked(s.mapped_test);
    automatic_->setChecked(s.automatic);
    auto* checks = new QHBoxLayout;
    for (QCheckBox* c : {real_, mapped_, automatic_}) checks->addWidget(c);
    v->addLayout(checks);

    auto* wg = new QGridLayout;
    weight_formula_ = field(q(s.weight_formula));
    wg->addWidget(new QLabel("f(x,y)="), 0, 0);
    wg->addWidget(weight_formula_, 0, 1);
    v->addLayout(wg);
    v->addLayout(domain_grid(weight_domain_, s.weight_domain));
    auto* weights_update = new QPushButton("Update");
    weight_preview_ = new QLabel;
    weight_preview_->setFixedSize(101, 101);
    weight_preview_->setAlignment(Qt::AlignCenter);
    auto* wrow = new QHBoxLayout;
    wrow->addWidget(weight_preview_);
    auto* wcol = new QVBoxLayout;
    wcol->addWidget(weights_update);
    auto* reset = new QPushButton("Reset");
    picture_commands_.push_back(reset);
    wcol->addWidget(reset);
    wcol->addStretch();
    wrow->addLayout(wcol);
    wrow->addStretch();
    v->addLayout(wrow);

    // Formula fields: edits enable the upper "Update"; the other fields take effect at once.
    connect(first_formula_, &QLineEdit::textEdited, this, [this](const QString& t) {
        // Each edit stores the text in the field at once, but only "Update" compiles it; a failed
        // compile leaves the button enabled so the user can try again.
        field_->set_first(t.toStdString());
        formulas_update_->setEnabled(true);
    });
    connect(second_formula_, &QLineEdit::textEdited, this, [this](const QString& t) {
        field_->set_second(t.toStdString());
        formulas_update_->setEnabled(true);
    });
    connect(formulas_update_, &QPushButton::clicked, this, [this] {
        try {
            field_->update_formulas();
            formulas_update_->setEnabled(false);
        } catch (const std::exception& e) {
            show_error(e);
        }
    });
    // Only polar_ is connected: choosing either radio button toggles polar_, so this handler sees
    // every change of form.
    connect(polar_, &QRadioButton::toggled, this, [this](bool) {
        field_->settings.form = polar_->isChecked() ? FieldForm::Polar : FieldForm::Cartesian;
        update_form_labels();
    });
    // Each change is read at once; a domain box or Dmax that does not parse keeps the previous
    // value.
    for (QLineEdit* e : field_domain_) connect(e, &QLineEdit::textChanged, this, &MainWindow::apply_field_settings);
    connect(dmax_, &QLineEdit::textChanged, this, &MainWindow::apply_field_settings);
    connect(field_rx_, &QSpinBox::valueChanged, this, &MainWindow::apply_field_settings);
    connect(field_ry_, &QSpinBox::valueChanged, this, &MainWindow::apply_field_settings);
    for (QCheckBox* c : {real_, mapped_, automatic_})
        connect(c, &QCheckBox::toggled, this, &MainWindow::apply_field_settings);
    connect(weights_update, &QPushButton::clicked, this, [this] {
        // The other mapping fields are copied first, then the weight formula; the weight domain
        // changes only when all four of its boxes parse.
        apply_field_settings();
        try {
            field_->settings.weight_formula = weight_formula_->text().toStdString();
            if (auto d = domain_of(weight_domain_)) field_->settings.weight_domain = *d;
            field_->update_weights();
            refresh_previews();
        } catch (const std::exception& e) {
            show_error(e);
        }
    });
    connect(reset, &QPushButton::clicked, this, &MainWindow::reset_clicked);
    connect(presets_, &QComboBox::activated, this, &MainWindow::preset_chosen);
    return box;
}

QGroupBox* MainWindow::build_freeze() {
    auto* box = new QGroupBox("Freeze settings");
    auto* v = new QVBoxLayout(box);
    const FreezeSettings& s = brushes_->freeze;
    auto* fg = new QHBoxLayout;
    freeze_formula_ = field(q(s.formula));
    fg->addWidget(new QLabel("f(x,y)="));
    fg->addWidget(freeze_formula_);
    v->addLayout(fg);
    auto* rg = new QHBoxLayout;
    freeze_rx_ = radius_box(s.xrad);
    freeze_ry_ = radius_box(s.yrad);
    rg->addWidget(new QLabel("XRad:"));
    rg->addWidget(freeze_rx_);
    rg->addWidget(new QLabel("YRad:"));
    rg->addWidget(freeze_ry_);
    v->addLayout(rg);
    v->addLayout(domain_grid(freeze_domain_, s.domain));
    freeze_max_ = new QRadioButton("MAX");
    freeze_min_ = new QRadioButton("MIN");
    freeze_max_->setChecked(true);
    use_freezing_ = new QCheckBox("Use freezing");
    use_freezing_->setChecked(s.use_freezing);
    auto* rules = new QHBoxLayout;
    rules->addWidget(freeze_max_);
    rules->addWidget(freeze_min_);
    rules->addWidget(use_freezing_);
    v->addLayout(rules);

    auto* row = new QHBoxLayout;
    freeze_preview_ = new QLabel;
    freeze_preview_->setFixedSize(101, 101);
    freeze_preview_->setAlignment(Qt::AlignCenter);
    row->addWidget(freeze_preview_);
    auto* buttons = new QVBoxLayout;
    auto* update = new QPushButton("Update");
    auto* constant = new QPushButton("Constant");
    auto* negative = new QPushButton("Negative");
    for (QPushButton* b : {update, constant, negative}) buttons->addWidget(b);
    buttons->addStretch();
    row->addLayout(buttons);
    row->addStretch();
    v->addLayout(row);

    auto* tint_row = new QHBoxLayout;
    tint_row->addWidget(new QLabel("Selection color:"));
    tint_ = new QPushButton;
    set_swatch(tint_, model_.tint);
    tint_row->addWidget(tint_);
    visible_selection_ = new QCheckBox("Visible selection");
    // Any tint_strength above zero counts as a visible selection; the box then sets 0.5 or 0.
    visible_selection_->setChecked(model_.tint_strength > 0);
    tint_row->addWidget(visible_selection_);
    tint_row->addStretch();
    v->addLayout(tint_row);

    connect(update, &QPushButton::clicked, this, [this] {
        // The mask is rebuilt only here; all the freeze controls, formula included, are copied
        // first.
        apply_freeze_settings();
        try {
            brushes_->update_freeze_mask();
            refresh_previews();
        } catch (const std::exception& e) {
            show_error(e);
        }
    });
    // Only MAX is connected, since choosing MIN toggles it too; each change copies every freeze
    // control, the formula included.
    connect(freeze_max_, &QRadioButton::toggled, this, &MainWindow::apply_freeze_settings);
    connect(use_freezing_, &QCheckBox::toggled, this, &MainWindow::apply_freeze_settings);
    connect(constant, &QPushButton::clicked, this, [this] {
        // A cancelled dialog gives nullopt and nothing changes; an answer that does not parse as a
        // real number shows an error.
        const auto answer = prompts_->ask_text("Constanta", "Valoarea constanta:", "0");
        if (!answer) return;
        try {
            const long double v = vlr::parse_real(*answer);
            rerender(tools_->constant(v));
        } catch (const std::exception& e) {
            show_error(e);
        }
    });
    connect(negative, &QPushButton::clicked, this, [this] {
        rerender(tools_->negative());
    });
    connect(tint_, &QPushButton::clicked, this, &MainWindow::tint_clicked);
    connect(visible_selection_, &QCheckBox::toggled, this, [this](bool on) {
        model_.tint_strength = on ? 0.5L : 0.0L;
        rerender_all();
    });
    return box;
}

QGroupBox* MainWindow::build_undo() {
    auto* box = new QGroupBox("Undo Settings");
    auto* v = new QVBoxLayout(box);
    const UndoSettings& s = brushes_->undo;
    auto* top = new QHBoxLayout;
    undo_strength_ = field(kUndoStrengthShown, 60);
    consider_frozen_ = new QCheckBox("Consider frozen areas");
    consider_frozen_->setChecked(s.consider_frozen);
    top->addWidget(new QLabel("Strength:"));
    top->addWidget(undo_strength_);
    top->addWidget(consider_frozen_);
    top->addStretch();
    v->addLayout(top);
    auto* fg = new QHBoxLayout;
    undo_formula_ = field(q(s.formula));
    fg->addWidget(new QLabel("f(x,y)="));
    fg->addWidget(undo_formula_);
    v->addLayout(fg);
    auto* rg = new QHBoxLayout;
    undo_rx_ = radius_box(s.xrad);
    undo_ry_ = radius_box(s.yrad);
    rg->addWidget(new QLabel("XRad:"));
    rg->addWidget(undo_rx_);
    rg->addWidget(new QLabel("YRad:"));
    rg->addWidget(undo_ry_);
    v->addLayout(rg);
    v->addLayout(domain_grid(undo_domain_, s.domain));
    auto* row = new QHBoxLayout;
    undo_preview_ = new QLabel;
    undo_preview_->setFixedSize(101, 101);
    undo_preview_->setAlignment(Qt::AlignCenter);
    row->addWidget(undo_preview_);
    auto* update = new QPushButton("Update:");
    row->addWidget(update, 0, Qt::AlignTop);
    row->addStretch();
    v->addLayout(row);

    connect(undo_strength_, &QLineEdit::textEdited, this,
            [this](const QString& t) { set_undo_strength(brushes_->undo, t.toStdString()); });
    connect(consider_frozen_, &QCheckBox::toggled, this, [this](bool on) { brushes_->undo.consider_frozen = on; });
    connect(update, &QPushButton::clicked, this, [this] {
        // The undo controls are copied before the mask is rebuilt; the strength and "Consider
        // frozen areas" are already set by their own handlers.
        apply_undo_settings();
        try {
            brushes_->update_undo_mask();
            refresh_previews();
        } catch (const std::exception& e) {
            show_error(e);
        }
    });
    return box;
}

// ---- settings from the controls ----

void MainWindow::apply_field_settings() {
    FieldSettings& s = field_->settings;
    // The domain and Dmax change only when their text parses, so a half-typed number keeps the
    // previous values.
    if (auto d = domain_of(field_domain_)) s.domain = *d;
    if (auto n = number_of(dmax_->text())) s.dmax = *n;
    field_->set_radii(field_rx_->value(), field_ry_->value());
    s.real_test = real_->isChecked();
    s.mapped_test = mapped_->isChecked();
    s.automatic = automatic_->isChecked();
}

void MainWindow::apply_freeze_settings() {
    FreezeSettings& s = brushes_->freeze;
    s.formula = freeze_formula_->text().toStdString();
    s.xrad = freeze_rx_->value();
    s.yrad = freeze_ry_->value();
    if (auto d = domain_of(freeze_domain_)) s.domain = *d;
    s.rule = freeze_max_->isChecked() ? FreezeRule::Max : FreezeRule::Min;
    s.use_freezing = use_freezing_->isChecked();
}

void MainWindow::apply_undo_settings() {
    UndoSettings& s = brushes_->undo;
    s.formula = undo_formula_->text().toStdString();
    s.xrad = undo_rx_->value();
    s.yrad = undo_ry_->value();
    if (auto d = domain_of(undo_domain_)) s.domain = *d;
}

void MainWindow::update_form_labels() {
    const FieldForm f = field_->settings.form;
    first_label_->setText(first_label(f));
    second_label_->setText(second_label(f));
}

void MainWindow::refresh_previews() {
    // grey_pixmap gives an empty pixmap for an empty mask, which clears that preview.
    weight_preview_->setPixmap(grey_pixmap(field_->weight_preview()));
    freeze_preview_->setPixmap(grey_pixmap(brushes_->freeze_mask()));
    undo_preview_->setPixmap(grey_pixmap(brushes_->undo_mask()));
}

void MainWindow::preset_chosen(int index) {
    // The box goes back to its caption at once, so choosing the same preset again still fires
    // activated.
    presets_->setCurrentIndex(0);
    // Index 0 is the caption; anything outside 1..presets().size() is ignored.
    if (index < 1 || index > int(presets().size())) return;
    const PresetInfo& info = presets()[size_t(index - 1)];
    std::vector<std::string> answers;
    for (const PresetQuestion& question : info.questions) {
        const auto a = prompts_->ask_text(question.title, question.prompt, question.default_answer);
        // Cancelling any question abandons the preset before anything has changed.
        if (!a) return;
        answers.push_back(*a);
    }
    try {
        const PresetFormulas f = preset_formulas_from_text(info.preset, answers);
        (f.form == FieldForm::Polar ? polar_ : cartesian_)->setChecked(true);
        // setText does not emit textEdited, so these lines do not re-enable "Update".
        first_formula_->setText(q(f.first));
        second_formula_->setText(q(f.second));
        field_->set_formulas(f.form, f.first, f.second);
        formulas_update_->setEnabled(false);
        update_form_labels();
    } catch (const std::exception& e) {
        show_error(e);
    }
}

// ---- picture commands ----

void MainWindow::enable_picture_commands(bool on) {
    for (QPushButton* b : picture_commands_) b->setEnabled(on);
}

void MainWindow::rerender(const Rect& r) {
    // An empty rectangle repaints nothing.
    if (!r.empty()) view_->repaint_pixels(r.x1, r.y1, r.x2, r.y2);
}

void MainWindow::rerender_all() {
    if (!model_.has_picture()) return;
    try {
        // After a failure the display buttons and the view are still brought up to date below.
        render_all(model_);
    } catch (const std::exception& e) {
        show_error(e);
    }
    // an Alfa or RGBA choice without alpha shows RGB
    (model_.display == DisplayMode::RGB ? rgb_ : model_.display == DisplayMode::Alfa ? alfa_ : rgba_)->setChecked(true);
    view_->refresh();
}

void MainWindow::show_error(const std::exception& e) { prompts_->show_error(e.what()); }

// Reading and decoding the file, then the identity map (most of the time for a big picture), under a
// busy cursor and, after a quarter of a second, a progress dialog whose "Cancel" keeps what was open.
bool MainWindow::load_with_progress(const std::string& name, const std::function<vlr::Picture()>& load) {
    try {
        plugkit::run_with_progress(this, "Tidewarp", "Opening " + QFileInfo(q(name)).fileName() + "...",
                                   [&](const vlr::ProgressFn& progress) {
                                       // Progress from 0 to 0.3 covers reading the file and 0.3 to
                                       // 1 the identity map; for example, a map half done reports
                                       // 0.3 + 0.7 x 0.5 = 0.65.
                                       vlr::report_progress(progress, 0);
                                       vlr::Picture pic = load();  // throws before anything changes
                                       vlr::report_progress(progress, 0.3);
                                       open_picture(model_, std::move(pic), [&](double done) {
                                           return progress(0.3 + 0.7 * done);
                                       });
                                   });
    } catch (const vlr::Cancelled&) {
        // Cancelled: the open picture stays and no message shows.
        return false;
    } catch (const std::bad_alloc&) {
        // A picture too large for memory gets a plain message that names the file.
        prompts_->show_error(name + ": not enough memory to open the picture.");
        return false;
    } catch (const std::exception& e) {
        show_error(e);
        return false;
    }
    return true;
}

void MainWindow::picture_opened(const std::string& path) {
    // the velocity map and the marks belong to the previous picture
    simulation_->free_memory();
    if (exact_) exact_->clear();
    picture_path_ = path;
    warped_ = false;
    // The view shows model_.shown by address, so it follows every render without being handed the
    // pixels again.
    view_->show_pixels(&model_.shown);
    enable_picture_commands(true);
    (model_.display == DisplayMode::RGB ? rgb_ : model_.display == DisplayMode::Alfa ? alfa_ : rgba_)->setChecked(true);
    // For example "640 x 480, alpha" for a picture in alpha mode, and "640 x 480" otherwise.
    status_->setText(QString("%1 x %2%3").arg(model_.W).arg(model_.H).arg(model_.alpha_mode ? ", alpha" : ""));
    update_title();
}

bool MainWindow::open_picture_file(const std::string& path) {
    // Checked again here, because start_up calls this as well as open_clicked.
    if (refuse_while_simulating()) return false;
    if (!load_with_progress(path, [&] { return vlr::load_picture(path); })) return false;
    picture_opened(path);
    return true;
}

void MainWindow::open_clicked() {
    if (refuse_while_simulating()) return;
    const std::string path = prompts_->open_file_name(
        "Pictures (*.bmp *.jpg *.jpeg *.png *.gif *.ico *.tif *.tiff *.webp);;All files (*)");
    // A cancelled dialog gives an empty path, and a path that is not a regular file is ignored
    // without a message.
    if (path.empty() || !std::filesystem::is_regular_file(path)) return;
    open_picture_file(path);
}

void MainWindow::save_image_clicked() { save_image(); }

bool MainWindow::save_image() {
    if (!model_.has_picture()) return false;
    std::string path = prompts_->save_file_name("Bitmaps (*.bmp)");
    if (path.empty()) return false;
    // Whatever extension was typed, the file is written as .bmp: "photo.png" becomes "photo.bmp".
    path = std::filesystem::path(path).replace_extension(".bmp").string();
    try {
        // the picture as the map makes it, as the host would receive it: no tint, no display mode
        save_output_picture(model_, path);
    } catch (const std::exception& e) {
        show_error(e);
        return false;
    }
    // Saved, so closing no longer asks about saving.
    warped_ = false;
    return true;
}

void MainWindow::save_map_clicked() {
    // "Save map" only reads the map, so it is not refused during a run.
    std::string path = prompts_->save_file_name("DAT Files (*.dat)");
    if (path.empty()) return;
    // As with pictures, the extension is forced: "warp" and "warp.txt" both become "warp.dat".
    path = std::filesystem::path(path).replace_extension(".dat").string();
    try {
        vlr::save_map_file(path, model_.map);
    } catch (const std::exception& e) {
        show_error(e);
    }
}

void MainWindow::load_map_clicked() {
    if (refuse_while_simulating()) return;
    const std::string path = prompts_->open_file_name("DAT Files (*.dat);;All Files (*)");
    if (path.empty() || !std::filesystem::is_regular_file(path)) return;
    try {
        // load_map asks its yes-or-no questions through this callback; warped_ is set only when it
        // returns true.
        if (load_map(model_, path, [this](const std::string& question) { return prompts_->ask_yes_no("Tidewarp", question); }))
            warped_ = true;
    } catch (const std::exception& e) {
        show_error(e);
    }
    // The view is refreshed in every case, including after a failure.
    view_->refresh();
}

void MainWindow::reset_clicked() {
    if (!model_.has_picture()) return;
    // Asks first, and a "no" changes nothing.
    if (!prompts_->ask_yes_no("Tidewarp", "Do you really want to reset distorsion map?")) return;
    reset_map(model_);
    // A reset counts as a change for the save question on close.
    warped_ = true;
    rerender_all();
}

void MainWindow::display_clicked(DisplayMode mode) {
    model_.display = mode;
    rerender_all();
}

void MainWindow::backdrop_clicked() {
    // A cancelled colour dialog gives nullopt and keeps the colour as it was.
    if (auto c = prompts_->pick_colour(model_.backdrop)) {
        model_.backdrop = *c;
        set_swatch(backdrop_, *c);
        rerender_all();
    }
}

void MainWindow::tint_clicked() {
    if (auto c = prompts_->pick_colour(model_.tint)) {
        model_.tint = *c;
        set_swatch(tint_, *c);
        rerender_all();
    }
}

void MainWindow::help_clicked() {
    // The help page ships beside the program (or in its source tree when run from the build) and shows
    // in a window of our own, so no web browser is needed.
    if (!help_window_) help_window_ = new plugkit::HelpWindow(*prompts_, this);
    plugkit::show_help_page(*help_window_, {"tidewarp_help.html", "tidewarp", TIDEWARP_HELP_SOURCE}, program_folder_,
                            *prompts_);
}

// ---- exact apply ----

void MainWindow::exact_applying_clicked() {
    if (!model_.has_picture()) return;
    // The window is made on first use and kept; its "Apply" calls back into exact_apply_marks on
    // this window's model.
    if (!exact_)
        exact_ = std::make_unique<ExactApplyWindow>(
            model_, *prompts_, [this](const vlr::RgbMap& marks, int h, int v) { exact_apply_marks(marks, h, v); });
    exact_->start();
}

void MainWindow::exact_apply_marks(const vlr::RgbMap& marks, int h, int v) {
    if (!model_.has_picture()) return;
    // The mapping controls are copied first, so the field uses what the controls show now.
    apply_field_settings();
    int64_t applied = 0;
    try {
        // The progress dialog is parented to the exact-apply window when it exists, so it shows
        // over the window where "Apply" was pressed.
        plugkit::run_with_progress(exact_ ? static_cast<QWidget*>(exact_.get()) : this, "Tidewarp", "Applying...",
                                   [&](const vlr::ProgressFn& progress) {
                                       applied = exact_apply(model_, *field_, marks, h, v,
                                                             brushes_->freeze.use_freezing, progress);
                                   });
    } catch (const vlr::Cancelled&) {
        // stopped: the map is as it was
    } catch (const std::exception& e) {
        show_error(e);
    }
    // applied stays 0 when the run is cancelled or throws, because the assignment never happens;
    // only a completed run that applied the field somewhere marks the picture as changed.
    if (applied > 0) warped_ = true;
    // Re-rendered in every case, since a failed run may have changed part of the map.
    rerender_all();
}

// ---- tools, mouse and timer ----

void MainWindow::set_tool(int tool) {
    tools_->set_tool(Tool(tool));
    // "Click" and "Freeze" stop the timer; a continuous tool starts it only while the mouse is
    // inside with the left button held.
    start_or_stop_timer();
}

void MainWindow::start_or_stop_timer() {
    if (tools_->wants_ticks()) {
        if (!timer_->isActive()) timer_->start();
    } else {
        timer_->stop();
    }
}

namespace {
MouseButton button_of(Qt::MouseButtons b) {
    // The left button takes precedence, then the right; any other button counts as middle.
    if (b & Qt::LeftButton) return kLeftButton;
    if (b & Qt::RightButton) return kRightButton;
    return kMiddleButton;
}
unsigned held_of(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? kLeftButton : 0u) | (b & Qt::RightButton ? kRightButton : 0u) |
           (b & Qt::MiddleButton ? kMiddleButton : 0u);
}
} // namespace

// Every tool but "Freeze" changes the map where it rendered; freezing changes only the tint.
void MainWindow::note_tool_result(const Rect& r) {
    if (!r.empty() && tools_->tool() != Tool::Freeze) warped_ = true;
    rerender(r);
}

void MainWindow::mouse_pressed(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers) {
    // The mapping controls are copied before the press can apply the field.
    apply_field_settings();
    try {
        note_tool_result(tools_->mouse_down(button_of(buttons), x, y));
    } catch (const std::exception& e) {
        // A failed press may have moved some pixels already, so the whole view is refreshed before
        // the message.
        view_->refresh();
        show_error(e);
    }
    // The press may have made the controller want ticks, so the timer is started or stopped here.
    start_or_stop_timer();
}

void MainWindow::mouse_moved(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers) {
    try {
        note_tool_result(tools_->mouse_move(x, y, held_of(buttons)));
    } catch (const std::exception& e) {
        view_->refresh();
        show_error(e);
    }
}

void MainWindow::mouse_released(int x, int y, Qt::MouseButtons, Qt::KeyboardModifiers) {
    try {
        // Every release is passed as the left button, so releasing any button clears the left bit
        // and stops the continuous tools.
        rerender(tools_->mouse_up(kLeftButton, x, y));
    } catch (const std::exception& e) {
        show_error(e);
    }
    start_or_stop_timer();
}

void MainWindow::tick() {
    try {
        note_tool_result(tools_->tick());
    } catch (const std::exception& e) {
        // Stop first, so the message shows once, not once per tick.
        timer_->stop();
        view_->refresh();
        show_error(e);
    }
    // Once the controller no longer wants ticks, the timer stays stopped until a press or a tool
    // change starts it again.
    if (!tools_->wants_ticks()) timer_->stop();
}

// ---- start and close ----

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!first_show_) return;
    first_show_ = false;
    // The show event comes before the window is on screen; the start-up work waits until it is.
    QTimer::singleShot(0, this, &MainWindow::start_up);
}

void MainWindow::start_up() {
    // Decides from the arguments and the program folder whether a host started this program.
    session_ = vlr::detect_plugin_session(arguments_, program_folder_);
    if (!session_.hosted) {
        // `tidewarp FILE`: the picture opens at start; one that cannot be read leaves the window empty
        const std::string file = plan_launch(arguments_).open_file;
        if (!file.empty()) open_picture_file(file);
    } else if (load_with_progress(session_.image_path, [this] { return vlr::load_exchange_picture(session_); })) {
        picture_opened(session_.image_path);
        host_enabled_ = true;
        // "HOST" is enabled only after the host's picture has opened.
        host_->setEnabled(true);
        // a line for whoever started us: the exchange picture is open
        std::fprintf(stderr, "tidewarp: working on %s for the host\n", session_.image_path.c_str());
        std::fflush(stderr);
    } else {
        // The host's picture could not be opened: the session is marked not hosted and
        // host_enabled_ stays false, so closing writes nothing back.
        session_.hosted = false;
    }
    started_ = true;
    // Emitted in every case, a failed open included, so the ready report in main always happens.
    emit start_up_done();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (simulation_->running()) {
        // the run ends after its current step; the close follows then
        simulation_->request_stop();
        close_after_run_ = true;
        // The close is ignored for now; simulation_running_changed closes the window once the run
        // stops.
        event->ignore();
        return;
    }
    // The timer is stopped before any dialog, so no tick runs behind the question.
    timer_->stop();
    // On its own, a warped picture is not dropped without asking; hosted, the result goes back to the
    // host below, as it always does.
    if (!host_enabled_ && warped_ && model_.has_picture()) {
        const std::string name = QFileInfo(q(picture_path_)).fileName().toStdString();
        // A picture without a file name is called "the picture" in the question.
        switch (prompts_->ask_save_changes("Save changes to " + (name.empty() ? std::string("the picture") : name) + "?")) {
        case plugkit::SaveAnswer::Save:
            // A save that is cancelled or fails keeps the window open.
            if (!save_image()) {
                event->ignore();
                return;
            }
            break;
        case plugkit::SaveAnswer::Discard:
            break;
        case plugkit::SaveAnswer::Cancel:
            event->ignore();
            return;
        }
    }
    if (host_enabled_ && model_.has_picture()) {
        std::optional<std::string> error;
        try {
            // The host receives the output picture, with its opacity when it has one.
            const vlr::Picture out = output_picture(model_);
            error = vlr::try_write_exchange_result(session_, out.rgb, out.opacity ? &*out.opacity : nullptr);
        } catch (const std::exception& e) {
            error = e.what();
        }
        if (error) {
            prompts_->show_error(*error);
            event->ignore();  // the window stays open with its work
            return;
        }
    }
    // The exact-apply window is a separate top-level window, so it is hidden here rather than left
    // on screen.
    if (exact_) exact_->hide();
    event->accept();
}

} // namespace tidewarp
