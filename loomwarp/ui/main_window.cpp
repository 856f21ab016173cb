/*
 * Builds the Loomwarp main window: the settings panel, the analytic, differential and height-map
 * panels, the motion-blur row and the two stored-system lists, and runs mapping, fitting and
 * motion blur on the GUI thread. A command reads the boxes into MappingSettings (read_settings,
 * read_rectangles, read_definition) and calls the core with a RunControl whose check pumps window
 * events, retitles the preview and stops the run when Stop is pressed or the preview is closed.
 * running_, stop_requested_ and close_after_run_ are shared by every command and by closeEvent.
 * source_, dest_ and positions_ hold the pictures and displacement map shown in two
 * PictureWindows, and the stored lists are read at construction and written back at close.
 */
#include "loomwarp/ui/main_window.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"
#include "loomwarp/core/command_line.h"
#include "loomwarp/ui/picture_window.h"
#include "plugkit/help.h"
#include "plugkit/help_window.h"
#include "plugkit/picture_view.h"
#include "plugkit/qt_text.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QListWidget>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTableWidget>
#include <QHeaderView>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace loomwarp {

namespace {

using plugkit::q;

// The general format with up to 15 significant digits.
QString general(long double v) { return QString::number(double(v), 'g', 15); }

// A number from a box; the conversion error names the text.
long double number(const QLineEdit* box) { return vlr::real_from_text(box->text().toStdString()); }

// A size box rounded to an integer; values far outside any usable size are refused before they are
// converted.
int size_of(const QLineEdit* box) {
    // A box that holds no number throws from number(). A NaN fails the test below because every
    // comparison with NaN is false. The 1e9 bound keeps the later int conversion in range.
    const long double v = number(box);
    if (!(std::fabs(v) <= 1e9L)) throw vlr::Error("'" + box->text().toStdString() + "' is not a usable size.");
    // Ties go to the even neighbour: "640.5" gives 640 and "641.5" gives 642.
    return int(vlr::round_half_even(v));
}

QLineEdit* edit(const QString& text, int width = 0) {
    auto* e = new QLineEdit(text);
    // A width of 0 leaves the box free to stretch with its layout.
    if (width) e->setFixedWidth(width);
    return e;
}

void set_swatch(QPushButton* b, vlr::Rgb c) {
    b->setStyleSheet(QString("background-color: rgb(%1,%2,%3); min-width: 24px;").arg(c.r).arg(c.g).arg(c.b));
}

QString sky_blue_style() { return "color: rgb(166,202,240); font-weight: normal;"; }
QString red_style() { return "color: red; font-weight: bold;"; }

} // namespace

MainWindow::MainWindow(std::vector<std::string> arguments, std::string program_folder,
                       std::unique_ptr<plugkit::Prompts> prompts, std::string data_folder, QWidget* parent)
    : QWidget(parent),
      arguments_(std::move(arguments)),
      program_folder_(std::move(program_folder)),
      prompts_(prompts ? std::move(prompts) : std::make_unique<plugkit::DialogPrompts>(this, "Loomwarp")),
      data_folder_(std::move(data_folder)) {
    // When no folder is given, the stored-system files are read from and written to Qt's writable
    // application-data folder.
    if (data_folder_.empty())
        data_folder_ = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
    setWindowTitle("Loomwarp");
    auto* column = new QWidget;
    column->setFixedWidth(575);
    auto* v = new QVBoxLayout(column);
    // This order matters. build_settings creates the swatch, the mode rows and the blur row. The
    // three panel builders fill kinds_[0..2], which are grouped below.
    v->addWidget(build_settings());
    v->addWidget(build_analytic());
    v->addWidget(build_ode());
    v->addWidget(build_height());
    v->addStretch();
    // names for scripts and tests
    const std::pair<QLineEdit*, const char*> named[] = {
        {an_x_, "x_formula"}, {an_y_, "y_formula"}, {ode_f1_, "f1"}, {ode_f2_, "f2"}, {ode_t0_, "t0"},
        {ode_t1_, "t1"},      {ode_dt_, "dt"},      {ode_x0_, "x0"}, {ode_y0_, "y0"}, {ode_a_, "a"},
        {ode_b_, "b"},        {height_, "height"}};
    // The object names let scripts and tests find these boxes without depending on the layout.
    for (const auto& [box, name] : named) box->setObjectName(name);
    auto* scroll = new QScrollArea;
    scroll->setWidget(column);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    setMinimumSize(600, 300);
    resize(600, 860);

    auto* kinds = new QButtonGroup(this);
    // The group makes the three kind buttons exclusive. read_definition treats "neither ODE nor
    // height checked" as analytic, which matches the default here.
    for (QRadioButton* r : kinds_) kinds->addButton(r);
    kinds_[0]->setChecked(true);

    source_view_ = new PictureWindow("Original image", this);
    dest_view_ = new PictureWindow("Image destination", this);
    // The views are handed the addresses of the member maps source_ and dest_. After one changes,
    // refresh or repaint_now brings its view up to date.
    source_view_->show_pixels(&source_);
    dest_view_->show_pixels(&dest_);
    connect(source_view_, &PictureWindow::picked, this, &MainWindow::source_picked);
    connect(dest_view_, &PictureWindow::picked, this, &MainWindow::dest_picked);
    // Brings the widgets in line with the initial state. With no picture, the picture commands are
    // disabled. update_sampling now runs in full because its rows exist. One of the two Auto
    // buttons is hidden. The weight row and "dt:" are sized from the default t0 0, t1 0.5 and
    // Steps 7.
    enable_commands();
    update_sampling();
    update_formula_labels();
    blur_toggled();
    blur_times_changed();
    // Read last, so the lists fill widgets that already exist. Read errors are shown only after
    // the event loop starts.
    read_stored_systems();
}

MainWindow::~MainWindow() = default;

QPushButton* MainWindow::button(const QString& caption) const {
    // Returns the first button whose caption matches. Captions used twice, such as "Auto" and "1",
    // give one of the two.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == caption) return b;
    return nullptr;
}

// Relies on int(Kind) following the panel order that read_definition uses: kinds_[0] analytic, [1]
// ODE, [2] height maps.
QRadioButton* MainWindow::kind_button(Kind k) const { return kinds_[int(k)]; }

// ---- building ----

QGroupBox* MainWindow::build_settings() {
    auto* box = new QGroupBox("Settings");
    auto* v = new QVBoxLayout(box);
    auto* buttons = new QGridLayout;
    // Each button calls a member handler. "Host" and "Exit" both lead to close, so closeEvent
    // alone decides whether the window closes and whether the result goes back to the host.
    auto add = [&](const QString& caption, int row, int col, auto handler) {
        auto* b = new QPushButton(caption);
        connect(b, &QPushButton::clicked, this, handler);
        buttons->addWidget(b, row, col);
        return b;
    };
    open_ = add("Open", 0, 0, &MainWindow::open_clicked);
    original_ = add("Original", 0, 1, &MainWindow::original_clicked);
    mapping_ = add("Mapping", 0, 2, &MainWindow::mapping_clicked);
    destination_ = add("Destination", 0, 3, &MainWindow::destination_clicked);
    save_ = add("Save", 1, 0, &MainWindow::save_clicked);
    host_ = add("Host", 1, 1, &MainWindow::close);
    add("Exit", 1, 2, &MainWindow::close);
    add("?", 1, 3, &MainWindow::help_clicked);
    blur_ = add("Motion blur", 2, 0, &MainWindow::blur_clicked);
    save_map_ = add("Save map", 2, 1, &MainWindow::save_map_clicked);
    // Host stays disabled unless start_up loads the host's exchange picture.
    host_->setEnabled(false);
    v->addLayout(buttons);

    extrapolate_ = new QCheckBox("Extrapolation");
    // Checked before its toggled signal is connected at the end of this block, so this raises no
    // update_sampling call.
    extrapolate_->setChecked(true);
    mode_row_ = new QWidget;
    auto* mr = new QHBoxLayout(mode_row_);
    mr->setContentsMargins(0, 0, 0, 0);
    const char* names[3] = {"Boundary", "Wrap", "Mirror"};
    auto* modes = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        modes_[i] = new QRadioButton(names[i]);
        modes->addButton(modes_[i]);
        mr->addWidget(modes_[i]);
        connect(modes_[i], &QRadioButton::toggled, this, [this] { update_sampling(); });
    }
    // Checking Mirror fires update_sampling, which returns at once because background_row_ is only
    // created on the next line.
    modes_[2]->setChecked(true);
    background_row_ = new QWidget;
    auto* br = new QHBoxLayout(background_row_);
    br->setContentsMargins(0, 0, 0, 0);
    br->addWidget(new QLabel("Background color:"));
    swatch_ = new QPushButton;
    swatch_->setToolTip("Pick the background colour");
    // The swatch starts with the default background of Sampling, white.
    set_swatch(swatch_, sampling_.background);
    connect(swatch_, &QPushButton::clicked, this, &MainWindow::background_clicked);
    br->addWidget(swatch_);
    br->addStretch();
    auto* ex = new QHBoxLayout;
    ex->addWidget(extrapolate_);
    ex->addWidget(mode_row_);
    ex->addWidget(background_row_);
    ex->addStretch();
    v->addLayout(ex);
    connect(extrapolate_, &QCheckBox::toggled, this, [this] { update_sampling(); });

    // The two columns "Source" and "Destination" with the copying buttons between them.
    auto* g = new QGridLayout;
    auto* src_title = new QHBoxLayout;
    src_title->addWidget(new QLabel("Source"));
    auto_ = new QPushButton("Auto");
    connect(auto_, &QPushButton::clicked, this, &MainWindow::auto_clicked);
    src_title->addWidget(auto_);
    // This button shares the spot of the plain "Auto"; blur_toggled shows only the one that
    // matches the "Motion blur" box.
    blur_auto_ = new QPushButton("Auto");
    blur_auto_->setToolTip("Fit the source rectangle over every motion-blur sample");
    connect(blur_auto_, &QPushButton::clicked, this, &MainWindow::blur_auto_clicked);
    src_title->addWidget(blur_auto_);
    src_title->addStretch();
    g->addLayout(src_title, 0, 0, 1, 2);
    g->addWidget(new QLabel("Destination"), 0, 3, 1, 2);
    const char* labels[6] = {"X1:", "Y1:", "X2:", "Y2:", "W:", "H:"};
    // W and H start empty; picture_loaded fills both columns with the picture's size.
    const char* initial[6] = {"-1", "-1", "1", "1", "", ""};
    // Indices 0..3 are X1, Y1, X2, Y2 and 4, 5 are W, H in both columns. read_rectangles, size_of
    // and the copy buttons depend on this order.
    for (int i = 0; i < 6; ++i) {
        source_boxes_[i] = edit(initial[i], 120);
        dest_boxes_[i] = edit(initial[i], 120);
        g->addWidget(new QLabel(labels[i]), i + 1, 0);
        g->addWidget(source_boxes_[i], i + 1, 1);
        g->addWidget(new QLabel(labels[i]), i + 1, 3);
        g->addWidget(dest_boxes_[i], i + 1, 4);
    }
    auto* row = new QHBoxLayout;
    auto row_button = [&](const QString& caption, const QString& tip, auto handler) {
        auto* b = new QPushButton(caption);
        b->setToolTip(tip);
        b->setFixedWidth(36);
        connect(b, &QPushButton::clicked, this, handler);
        row->addWidget(b);
    };
    // The two "1" buttons reset only the rectangle, X1..Y2. The sizes are left alone.
    row_button("1", "Source rectangle -1, -1, 1, 1", [this] { reset_boxes(false); });
    row_button(">", "Copy the source rectangle to the destination", [this] { copy_boxes(true); });
    row_button("<>", "Exchange the two rectangles", [this] { swap_boxes(); });
    row_button("<", "Copy the destination rectangle to the source", [this] { copy_boxes(false); });
    row_button("1", "Destination rectangle -1, -1, 1, 1", [this] { reset_boxes(true); });
    g->addLayout(row, 7, 0, 1, 5);
    v->addLayout(g);

    v->addWidget(build_blur_row());

    stop_ = new QPushButton("Stop");
    // Shown while a command runs and hidden again by stop_clicked or at the end of the run.
    stop_->setVisible(false);
    connect(stop_, &QPushButton::clicked, this, &MainWindow::stop_clicked);
    v->addWidget(stop_);
    return box;
}

QGroupBox* MainWindow::build_analytic() {
    auto* box = new QGroupBox;
    auto* v = new QVBoxLayout(box);
    kinds_[0] = new QRadioButton("   Analitic definition");
    v->addWidget(kinds_[0]);
    cartesian_ = new QRadioButton("Cartesian");
    polar_ = new QRadioButton("Polar");
    auto* conv = new QButtonGroup(this);
    conv->addButton(cartesian_);
    conv->addButton(polar_);
    cartesian_->setChecked(true);
    auto* cr = new QHBoxLayout;
    cr->addWidget(cartesian_);
    cr->addWidget(polar_);
    cr->addStretch();
    v->addLayout(cr);
    connect(polar_, &QRadioButton::toggled, this, [this] { update_formula_labels(); });
    // The boxes start from a default-constructed AnalyticSettings. build_ode and build_height do
    // the same with OdeSettings and HeightSettings.
    const AnalyticSettings defaults;
    auto* g = new QGridLayout;
    an_x_label_ = new QLabel;
    an_y_label_ = new QLabel;
    an_x_ = edit(q(defaults.x));
    an_y_ = edit(q(defaults.y));
    g->addWidget(an_x_label_, 0, 0);
    g->addWidget(an_x_, 0, 1);
    g->addWidget(an_y_label_, 1, 0);
    g->addWidget(an_y_, 1, 1);
    v->addLayout(g);
    // Index 0 is the analytic list and index 1 the differential one, in lists_, list_names_,
    // systems_ and damaged_.
    v->addWidget(build_systems(0));
    return box;
}

QGroupBox* MainWindow::build_ode() {
    auto* box = new QGroupBox;
    auto* v = new QVBoxLayout(box);
    kinds_[1] = new QRadioButton("   Ordinal Differential Equations");
    v->addWidget(kinds_[1]);
    const OdeSettings d;
    auto* g = new QGridLayout;
    ode_f1_ = edit(q(d.f1));
    ode_f2_ = edit(q(d.f2));
    g->addWidget(new QLabel("x`(x,y,t)="), 0, 0);
    g->addWidget(ode_f1_, 0, 1, 1, 5);
    g->addWidget(new QLabel("y`(x,y,t)="), 1, 0);
    g->addWidget(ode_f2_, 1, 1, 1, 5);
    ode_t0_ = edit("0.1", 70);
    ode_t1_ = edit("1", 70);
    ode_dt_ = edit("0.1", 70);
    g->addWidget(new QLabel("t0="), 2, 0);
    g->addWidget(ode_t0_, 2, 1);
    g->addWidget(new QLabel("t1="), 2, 2);
    g->addWidget(ode_t1_, 2, 3);
    g->addWidget(new QLabel("dt="), 2, 4);
    g->addWidget(ode_dt_, 2, 5);
    method_ = new QComboBox;
    for (const char* m : kMethodNames) method_->addItem(m);
    // The third method starts selected. read_definition clamps the index to 0..2, so no selection
    // (-1) reads as the first method.
    method_->setCurrentIndex(2);
    g->addWidget(new QLabel("Method:"), 3, 0);
    g->addWidget(method_, 3, 1, 1, 5);
    ode_x0_ = edit(q(d.x0));
    ode_y0_ = edit(q(d.y0));
    ode_a_ = edit(q(d.a));
    ode_b_ = edit(q(d.b));
    g->addWidget(new QLabel("X0(x,y):"), 4, 0);
    g->addWidget(ode_x0_, 4, 1, 1, 2);
    g->addWidget(new QLabel("Y0(x,y):"), 4, 3);
    g->addWidget(ode_y0_, 4, 4, 1, 2);
    g->addWidget(new QLabel("A(x,y):"), 5, 0);
    g->addWidget(ode_a_, 5, 1, 1, 2);
    g->addWidget(new QLabel("B(x,y):"), 5, 3);
    g->addWidget(ode_b_, 5, 4, 1, 2);
    v->addLayout(g);
    v->addWidget(build_systems(1));
    // This label sits in the ODE panel but reports on every mapping and fitting run through
    // set_status.
    status_ = new QLabel;
    status_->setWordWrap(true);
    v->addWidget(status_);
    return box;
}

QGroupBox* MainWindow::build_height() {
    auto* box = new QGroupBox;
    auto* v = new QVBoxLayout(box);
    kinds_[2] = new QRadioButton("   Height maps");
    v->addWidget(kinds_[2]);
    const HeightSettings d;
    auto* h = new QHBoxLayout;
    h->addWidget(new QLabel("f(x,y,a,d)="));
    height_ = edit(q(d.formula));
    h->addWidget(height_);
    v->addLayout(h);
    differential_ = new QRadioButton("Differential Solution");
    integral_ = new QRadioButton("Integral Solution");
    auto* sol = new QButtonGroup(this);
    sol->addButton(differential_);
    sol->addButton(integral_);
    integral_->setChecked(true);
    auto* r = new QHBoxLayout;
    r->addWidget(differential_);
    r->addWidget(integral_);
    r->addStretch();
    v->addLayout(r);
    return box;
}

// ---- state ----

void MainWindow::enable_commands() {
    // Original and Mapping need a picture, and Destination and Save need a finished run. Motion
    // blur also needs its check box. Save map needs a map from a Mapping run that blur_clicked has
    // not cleared since.
    const bool picture = !source_.empty();
    original_->setEnabled(picture);
    mapping_->setEnabled(picture);
    destination_->setEnabled(mapped_);
    save_->setEnabled(mapped_);
    blur_->setEnabled(picture && blur_on_->isChecked());
    save_map_->setEnabled(map_saved_ok_ && !positions_.empty());
}

void MainWindow::update_sampling() {
    // Toggled signals reach this while build_settings is still running, before every row exists.
    if (!background_row_) return;  // still being built
    sampling_.extrapolate = extrapolate_->isChecked();
    // Mirror is the fallback when neither of the first two is checked.
    sampling_.mode = modes_[0]->isChecked() ? Extrapolation::Boundary
                     : modes_[1]->isChecked() ? Extrapolation::Wrap
                                              : Extrapolation::Mirror;
    // Only one of the two rows is visible: the modes while extrapolating, the background colour
    // otherwise.
    mode_row_->setVisible(sampling_.extrapolate);
    background_row_->setVisible(!sampling_.extrapolate);
}

void MainWindow::update_formula_labels() {
    const bool polar = polar_->isChecked();
    an_x_label_->setText(polar ? "D(x,y,a,d)=" : "X(x,y,a,d)=");
    an_y_label_->setText(polar ? "A(x,y,a,d)=" : "Y(x,y,a,d)=");
}

void MainWindow::show_error(const std::exception& e) { prompts_->show_error(e.what()); }

// A second command while a run processes its window messages is refused.
bool MainWindow::refuse_during_run() {
    if (!running_) return false;
    // The beep is the only sign of the refusal; the caller returns without doing anything.
    QApplication::beep();
    return true;
}

void MainWindow::set_status(bool errors, bool after_auto) {
    if (errors) {
        status_->setText(after_auto ? "Errors encountered. Singularities may have formed, but have been removed."
                                    : "Errors occured. Singularities may have formed, but were removed.");
        status_->setStyleSheet(red_style());
    } else {
        status_->setText(after_auto ? "No errors occured. Map is singularity-free."
                                    : "No errors occured. Map in singularity-free.");
        status_->setStyleSheet(sky_blue_style());
    }
}

void MainWindow::read_rectangles(MappingSettings& s) {
    // the eight rectangle boxes, in order; they become the current rectangles
    long double r[8];
    // All eight boxes are read before anything is assigned, so a box that holds no number leaves
    // current_source_ and current_dest_ unchanged.
    for (int i = 0; i < 4; ++i) r[i] = number(source_boxes_[i]);
    for (int i = 0; i < 4; ++i) r[4 + i] = number(dest_boxes_[i]);
    s.source = {r[0], r[1], r[2], r[3]};
    s.dest = {r[4], r[5], r[6], r[7]};
    // These are the rectangles that pick() uses to turn clicks on the views into coordinates.
    current_source_ = s.source;
    current_dest_ = s.dest;
}

void MainWindow::read_definition(MappingSettings& s) {
    s.kind = kinds_[1]->isChecked() ? Kind::Ode : kinds_[2]->isChecked() ? Kind::Height : Kind::Analytic;
    s.sampling = sampling_;
    s.analytic.x = an_x_->text().toStdString();
    s.analytic.y = an_y_->text().toStdString();
    s.analytic.conversion = polar_->isChecked() ? Conversion::Polar : Conversion::Cartesian;
    s.ode.f1 = ode_f1_->text().toStdString();
    s.ode.f2 = ode_f2_->text().toStdString();
    s.ode.x0 = ode_x0_->text().toStdString();
    s.ode.y0 = ode_y0_->text().toStdString();
    s.ode.a = ode_a_->text().toStdString();
    s.ode.b = ode_b_->text().toStdString();
    // Clamped so that an unselected or unexpected index still gives a valid Method.
    s.ode.method = Method(std::clamp(method_->currentIndex(), 0, 2));
    // The times are read only for the ODE kind, so junk in them does not block the other kinds.
    // The read order decides which bad box is reported first.
    if (s.kind == Kind::Ode) {  // read in the order dt, t0, t1
        s.ode.dt = number(ode_dt_);
        s.ode.t0 = number(ode_t0_);
        s.ode.t1 = number(ode_t1_);
    }
    s.height_map.formula = height_->text().toStdString();
    s.height_map.solution = differential_->isChecked() ? HeightSolution::Differential : HeightSolution::Integral;
}

MappingSettings MainWindow::read_settings() {
    MappingSettings s;
    read_rectangles(s);
    s.source_width = size_of(source_boxes_[4]);
    s.source_height = size_of(source_boxes_[5]);
    s.width = size_of(dest_boxes_[4]);
    s.height = size_of(dest_boxes_[5]);
    // Only the source size is checked here; the destination size goes on to check_run.
    if (s.source_width < 1 || s.source_height < 1)
        throw vlr::Error("The source size must be at least 1 x 1 pixels.");
    read_definition(s);
    return s;
}

// ---- commands ----

void MainWindow::open_clicked() {
    if (refuse_during_run()) return;
    const std::string name =
        prompts_->open_file_name("All (*.jpg *.jpeg *.bmp);;JPEG Image File (*.jpg *.jpeg);;Bitmaps (*.bmp)");
    // An empty name means the dialog was cancelled.
    if (name.empty()) return;
    open_picture_file(name);
}

bool MainWindow::open_picture_file(const std::string& path) {
    // Errors are shown, not thrown. The result tells the caller whether the picture loaded, which
    // start_up does not use.
    try {
        vlr::Picture pic = vlr::load_picture(path);
        picture_loaded(std::move(pic.rgb));
        return true;
    } catch (const std::exception& e) {
        show_error(e);
        return false;
    }
}

// The views open beside the main window the first time: the source to its right, the destination
// below the source.
static void place_beside(QWidget* main, PictureWindow* view, int below) {
    // The "placed" property marks a view once it has been positioned, so a view the user moved
    // stays where they put it.
    if (view->property("placed").toBool()) return;
    view->setProperty("placed", true);
    const QRect g = main->frameGeometry();
    // 8 pixels right of the main frame; `below` is 0 for the source view and 440 for the
    // destination view.
    view->move(g.right() + 8, g.top() + below);
}

void MainWindow::picture_loaded(vlr::RgbMap rgb) {
    source_ = std::move(rgb);
    source_view_->refresh();
    place_beside(this, source_view_, 0);
    source_view_->show();
    // The second marker goes 9 pixels in from the lower-right corner: (631, 471) for a 640 x 480
    // picture.
    source_view_->place_marker(1, source_.width() - 9, source_.height() - 9);
    for (QLineEdit** col : {source_boxes_, dest_boxes_}) {
        // Both columns get the picture's size, so by default the destination is as large as the
        // source.
        col[4]->setText(QString::number(source_.width()));
        col[5]->setText(QString::number(source_.height()));
    }
    enable_commands();
}

void MainWindow::original_clicked() {
    place_beside(this, source_view_, 0);
    source_view_->show();
    source_view_->raise();
}

void MainWindow::destination_clicked() {
    place_beside(this, dest_view_, 440);
    dest_view_->show();
    dest_view_->raise();
}

void MainWindow::mapping_clicked() {
    if (refuse_during_run() || source_.empty()) return;
    stop_requested_ = false;
    // Shown before the settings are read, so every failure path below must hide it again.
    stop_->setVisible(true);
    MappingSettings s;
    try {
        s = read_settings();
        // Settings are checked before running_ is set, so a bad setting changes no state.
        check_run(source_, s);
    } catch (const std::exception& e) {
        stop_->setVisible(false);
        show_error(e);
        return;
    }
    running_ = true;
    RunControl control;
    // s is captured by reference. It outlives the run because check is only called inside
    // run_mapping below.
    control.check = [this, &s](int c) {
        // Lets Stop, closing the preview and other clicks run during the run; refuse_during_run
        // turns away any other command.
        QApplication::processEvents();
        if (!dest_view_->isVisible() || stop_requested_) return false;
        // Rounded half to even: with a height of 201 and c = 101, 101 / 200 x 100 = 50.5 shows as
        // 50%.
        const long long pct = vlr::round_half_even((long double)c / (s.height - 1) * 100);
        dest_view_->setWindowTitle("Preview Mapping - " + QString::number(pct) + "%");
        dest_view_->repaint_now();
        return true;
    };
    control.phase = [this](const std::string& caption) {
        dest_view_->setWindowTitle(q(caption));
        dest_view_->repaint_now();
    };
    try {
        // the destination is resized inside the run; its view follows at the first repaint
        place_beside(this, dest_view_, 440);
        dest_view_->show();
        // Fills dest_ and positions_. The title reaches "Complete!" only when this returns without
        // throwing.
        const RunOutcome out = run_mapping(source_, s, evaluators_, dest_, positions_, control);
        dest_view_->place_marker(0, 0, 0);
        dest_view_->place_marker(1, s.width - 9, s.height - 9);
        dest_view_->setWindowTitle("Preview Mapping - Complete!");
        dest_view_->repaint_now();
        // mapped_ enables Destination and Save; map_saved_ok_ enables Save map again after a
        // motion blur cleared it.
        mapped_ = true;
        map_saved_ok_ = true;
        set_status(out.errors, false);
    } catch (const std::exception& e) {
        // On failure the view still shows the rows that were computed; mapped_ and the status keep
        // their earlier values.
        dest_view_->repaint_now();
        show_error(e);
    }
    running_ = false;
    stop_->setVisible(false);
    enable_commands();
    // Closing on the next pass of the event loop means closeEvent sees running_ false and can
    // finish, writing back for the host if it is hosting.
    if (close_after_run_) QTimer::singleShot(0, this, &MainWindow::close);
}

void MainWindow::auto_clicked() {
    if (refuse_during_run()) return;
    stop_requested_ = false;
    stop_->setVisible(true);
    // No picture is needed here: the fit works from the formulas and the rectangles alone.
    running_ = true;
    try {
        MappingSettings s;
        read_rectangles(s);
        // the grid: the destination size boxes, 500 x 500 when "W:" holds no number, 500 rows when "H:" holds none
        int n1 = 500, n2 = 500;
        // If "W:" holds no number, both sides use 500. If only "H:" holds none, only the rows do:
        // "320" and "" give a 320 x 500 grid.
        try {
            n1 = size_of(dest_boxes_[4]);
            try {
                n2 = size_of(dest_boxes_[5]);
            } catch (const vlr::Error&) {
                n2 = 500;
            }
        } catch (const vlr::Error&) {
            n1 = n2 = 500;
        }
        read_definition(s);
        const AutoOutcome out = auto_fit(s, evaluators_, n1, n2, [this](int) {
            QApplication::processEvents();
            return !stop_requested_;
        });
        // The source boxes change only when the fit produced a rectangle, each value written with
        // 15 significant digits.
        if (out.source) {
            const long double v[4] = {out.source->x1, out.source->y1, out.source->x2, out.source->y2};
            for (int i = 0; i < 4; ++i) source_boxes_[i]->setText(general(v[i]));
        }
        dest_view_->setWindowTitle("Preview Mapping - Completa!");
        dest_view_->repaint_now();
        // Enabled directly, with mapped_ left as it is, so the next enable_commands applies the
        // mapped_ rule again.
        save_->setEnabled(true);
        destination_->setEnabled(true);
        set_status(out.errors, true);
    } catch (const std::exception& e) {
        show_error(e);
    }
    running_ = false;
    stop_requested_ = false;
    stop_->setVisible(false);
    if (close_after_run_) QTimer::singleShot(0, this, &MainWindow::close);
}

void MainWindow::stop_clicked() {
    // The running command sees this at its next check.
    stop_requested_ = true;
    stop_->setVisible(false);
}

void MainWindow::save_clicked() {
    if (refuse_during_run() || dest_.empty()) return;
    std::string name = prompts_->save_file_name("Bitmaps (*.bmp)");
    if (name.empty()) return;
    try {
        // a bitmap, whatever extension was typed
        name = std::filesystem::path(name).replace_extension(".bmp").string();
        vlr::save_picture(name, dest_, nullptr);
    } catch (const std::exception& e) {
        show_error(e);
    }
}

void MainWindow::help_clicked() {
    // The help window is created on first use with this window as its parent and reused
    // afterwards.
    if (!help_window_) help_window_ = new plugkit::HelpWindow(*prompts_, this);
    plugkit::show_help_page(*help_window_, {"loomwarp_help.html", "loomwarp", LOOMWARP_HELP_SOURCE}, program_folder_,
                            *prompts_);
}

void MainWindow::background_clicked() {
    // A cancelled dialog changes nothing. The new colour is used from the next run, because
    // read_definition copies sampling_.
    if (auto c = prompts_->pick_colour(sampling_.background)) {
        sampling_.background = *c;
        set_swatch(swatch_, *c);
    }
}

// ---- rectangle editing ----

void MainWindow::reset_boxes(bool dest) {
    QLineEdit** b = dest ? dest_boxes_ : source_boxes_;
    const char* v[4] = {"-1", "-1", "1", "1"};
    for (int i = 0; i < 4; ++i) b[i]->setText(v[i]);
}

void MainWindow::copy_boxes(bool to_dest) {
    try {
        // All four values are read before any is written, so a box that holds no number leaves the
        // target column as it was. Values are rewritten in the 15-digit general form, so "0.50"
        // becomes "0.5".
        QLineEdit** from = to_dest ? source_boxes_ : dest_boxes_;
        QLineEdit** to = to_dest ? dest_boxes_ : source_boxes_;
        long double v[4];
        for (int i = 0; i < 4; ++i) v[i] = number(from[i]);
        for (int i = 0; i < 4; ++i) to[i]->setText(general(v[i]));
    } catch (const std::exception& e) {
        show_error(e);
    }
}

void MainWindow::swap_boxes() {
    try {
        long double s[4], d[4];
        // Both columns are read before either is written; otherwise the second column would
        // receive the first's new values.
        for (int i = 0; i < 4; ++i) s[i] = number(source_boxes_[i]);
        for (int i = 0; i < 4; ++i) d[i] = number(dest_boxes_[i]);
        for (int i = 0; i < 4; ++i) source_boxes_[i]->setText(general(d[i])), dest_boxes_[i]->setText(general(s[i]));
    } catch (const std::exception& e) {
        show_error(e);
    }
}

// A press at picture pixel (X, Y) of a Wp x Hp view: the left button puts the first marker there and
// sets X1, Y1 to X1 + (X2 - X1) X / Wp, Y1 + (Y2 - Y1) Y / Hp of the current rectangle; another button
// the second marker and X2, Y2.
static void pick(PictureWindow* view, QLineEdit** boxes, const Frame& f, const vlr::RgbMap& pic, int x, int y, bool left) {
    // The rectangle is the one last read, not the text now in the boxes. On a 200-pixel-wide view
    // of -1..1, a click at x = 50 gives -1 + 2 x 50 / 200 = -0.5.
    if (pic.empty()) return;
    // Marker 0 goes with the left button and X1, Y1; marker 1 with any other button and X2, Y2.
    view->place_marker(left ? 0 : 1, x, y);
    const long double px = f.x1 + (f.x2 - f.x1) * x / pic.width();
    const long double py = f.y1 + (f.y2 - f.y1) * y / pic.height();
    boxes[left ? 0 : 2]->setText(general(px));
    boxes[left ? 1 : 3]->setText(general(py));
}

void MainWindow::source_picked(int x, int y, bool left) { pick(source_view_, source_boxes_, current_source_, source_, x, y, left); }
void MainWindow::dest_picked(int x, int y, bool left) { pick(dest_view_, dest_boxes_, current_dest_, dest_, x, y, left); }

// ---- start and close ----

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing schedules start-up.
    if (!first_show_) return;
    first_show_ = false;
    // Deferred to the event loop so the window is on screen before loading starts and its errors
    // appear over it.
    QTimer::singleShot(0, this, &MainWindow::start_up);
}

void MainWindow::start_up() {
    session_ = vlr::detect_plugin_session(arguments_, program_folder_);
    if (!session_.hosted) {
        // Standalone, a picture named on the command line is opened; a file that fails to load is
        // reported and the window stays empty.
        const std::string file = plan_launch(arguments_).open_file;
        if (!file.empty()) open_picture_file(file);
    } else {
        try {
            vlr::Picture pic = vlr::load_exchange_picture(session_);
            // dest_ must be copied before pic.rgb is moved into source_ on the next line.
            dest_ = pic.rgb;  // the destination starts as the picture (24 bits; alpha is dropped)
            picture_loaded(std::move(pic.rgb));
            dest_view_->refresh();
            dest_view_->place_marker(1, dest_.width() - 9, dest_.height() - 9);
            // host_enabled_ makes closeEvent write dest_ back to the host's exchange file.
            host_enabled_ = true;
            host_->setEnabled(true);
            std::fprintf(stderr, "loomwarp: working on %s for the host\n", session_.image_path.c_str());
            std::fflush(stderr);
        } catch (const std::exception& e) {
            // A failed exchange load falls back to a standalone window, so closing writes nothing
            // back.
            session_.hosted = false;
            show_error(e);
        }
    }
    started_ = true;
    // main reports readiness to the host when this signal fires, after loading succeeded or
    // failed.
    emit start_up_done();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing during a run only asks the run to stop; mapping_clicked or the other run commands
    // close the window once running_ is false.
    if (running_) {
        // the run stops at its next check; the window closes (and a hosted one writes back) after it
        stop_requested_ = true;
        close_after_run_ = true;
        event->ignore();
        return;
    }
    if (host_enabled_ && !dest_.empty()) {
        // If the result cannot be written, the window stays open so that the picture is not lost.
        if (auto error = vlr::try_write_exchange_result(session_, dest_, nullptr)) {
            prompts_->show_error(*error);
            event->ignore();
            return;
        }
    }
    // Stored systems are written on every accepted close, except for a list that could not be read
    // whole.
    write_stored_systems();
    source_view_->close();
    dest_view_->close();
    if (help_window_) help_window_->close();
    event->accept();
}

// ---- motion blur ----

QWidget* MainWindow::build_blur_row() {
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    blur_on_ = new QCheckBox("Motion blur");
    g->addWidget(blur_on_, 0, 0);
    const char* labels[5] = {"t0:", "t1:", "Steps:", "dt:", "P(t):"};
    // "dt:" starts empty; blur_times_changed fills it at construction from t0, t1 and Steps.
    const char* initial[5] = {"0", "0.5", "7", "", "t^2"};
    auto* times = new QHBoxLayout;
    // The loop covers t0, t1, Steps and the read-only dt. P(t) gets its own row below.
    for (int i = 0; i < 4; ++i) {
        blur_fields_[i] = edit(initial[i], i == 3 ? 120 : 56);
        times->addWidget(new QLabel(labels[i]));
        times->addWidget(blur_fields_[i]);
    }
    blur_fields_[3]->setReadOnly(true);
    times->addStretch();
    g->addLayout(times, 0, 1, 1, 3);
    blur_fields_[4] = edit(initial[4]);
    g->addWidget(new QLabel(labels[4]), 1, 0);
    g->addWidget(blur_fields_[4], 1, 1, 1, 2);
    auto* evaluate = new QPushButton("Evaluate");
    connect(evaluate, &QPushButton::clicked, this, &MainWindow::evaluate_clicked);
    g->addWidget(evaluate, 1, 3);
    // Seven cells to match the default Steps of 7.
    weights_ = new QTableWidget(1, 7);
    weights_->horizontalHeader()->setVisible(false);
    weights_->verticalHeader()->setVisible(false);
    weights_->horizontalHeader()->setDefaultSectionSize(72);
    weights_->setFixedHeight(weights_->rowHeight(0) + 6);
    weights_->setToolTip("The weights P(t) of the samples (\"Evaluate\" fills them; they can be edited)");
    g->addWidget(weights_, 2, 0, 1, 4);
    // Only t0, t1 and Steps recompute. dt is derived and the weight formula is evaluated only on
    // "Evaluate".
    for (int i = 0; i < 3; ++i) connect(blur_fields_[i], &QLineEdit::textChanged, this, [this] { blur_times_changed(); });
    connect(blur_on_, &QCheckBox::toggled, this, [this] { blur_toggled(); });
    return w;
}

// "t0:", "t1:" or "Steps:" changed: with round(Steps - 1) not 0, the weight row gets round(Steps) cells
// (within 2..the maximum) and "dt:" shows (t1 - t0) / round(Steps - 1); a box that holds no number
// changes nothing.
void MainWindow::blur_times_changed() {
    // Called from the constructor and from textChanged, possibly before the weight row exists.
    if (!weights_) return;
    try {
        const long double t0 = number(blur_fields_[0]), t1 = number(blur_fields_[1]);
        const long double steps = number(blur_fields_[2]);
        // With t0 0, t1 0.5 and Steps 7: round(6) is not 0, the row gets seven cells, and dt shows
        // 0.5 / 6 = 0.0833333333333333. Steps 1 gives round(0) = 0 and changes nothing.
        if (!(std::fabs(steps) < 1e9L) || vlr::round_half_even(steps - 1) == 0) return;
        const int cells = clamp_cells(steps);
        weights_->setColumnCount(cells);
        blur_fields_[3]->setText(general((t1 - t0) / (cells - 1)));
        // Shows the start of a long number rather than its end.
        blur_fields_[3]->setCursorPosition(0);
    } catch (const vlr::Error&) {
    }
}

void MainWindow::blur_toggled() {
    const bool on = blur_on_->isChecked();
    auto_->setVisible(!on);
    blur_auto_->setVisible(on);
    enable_commands();
}

BlurSettings MainWindow::read_blur() {
    BlurSettings b;
    b.tm0 = number(blur_fields_[0]);
    b.tm1 = number(blur_fields_[1]);
    // The cell count comes from the weight row, not from the Steps box; the two agree only as long
    // as blur_times_changed or show_plan set the row.
    b.cells = weights_->columnCount();
    b.weight = blur_fields_[4]->text().toStdString();
    return b;
}

// The boxes and the weight row after a command worked out its plan.
void MainWindow::show_plan(const BlurPlan& plan, bool differential) {
    // Blocks textChanged so that setting these boxes does not run blur_times_changed and resize
    // the row again.
    const QSignalBlocker block0(blur_fields_[0]), block1(blur_fields_[1]), block2(blur_fields_[2]);
    // For the ODE kind, the blur times follow the ODE t0 and t1 boxes, and Steps shows the plan's
    // cell count.
    if (differential) {
        blur_fields_[0]->setText(ode_t0_->text());
        blur_fields_[1]->setText(ode_t1_->text());
        blur_fields_[2]->setText(QString::number(plan.shown.cells));
        blur_fields_[3]->setText(general((plan.shown.tm1 - plan.shown.tm0) / (plan.shown.cells - 1)));
        blur_fields_[3]->setCursorPosition(0);
    }
    // The row takes the plan's cell count, and each cell shows the plan's text for it.
    weights_->setColumnCount(int(plan.cells.size()));
    for (int k = 0; k < int(plan.cells.size()); ++k)
        weights_->setItem(0, k, new QTableWidgetItem(q(plan.cells[size_t(k)])));
}

void MainWindow::evaluate_clicked() {
    try {
        const BlurSettings b = read_blur();
        // Cells are filled only if every weight evaluates; on an error the row keeps its old
        // texts.
        const auto cells = evaluate_weight_cells(b.weight, b.tm0, b.tm1, b.cells, evaluators_.p[0]);
        for (int k = 0; k < int(cells.size()); ++k) weights_->setItem(0, k, new QTableWidgetItem(q(cells[size_t(k)])));
    } catch (const std::exception& e) {
        show_error(e);
    }
}

void MainWindow::blur_clicked() {
    if (refuse_during_run() || source_.empty()) return;
    // the displacement map is emptied: "Save map" waits for the next "Mapping"
    positions_ = DisplacementMap();
    map_saved_ok_ = false;
    enable_commands();
    stop_requested_ = false;
    stop_->setVisible(true);
    MappingSettings s;
    BlurPlan plan;
    try {
        const BlurSettings b = read_blur();
        s = read_settings();
        check_run(source_, s);
        // Planned and shown before running_ is set, so a bad formula or time leaves the row and
        // the boxes as they were.
        plan = plan_blur(s, b, evaluators_.p[0]);
        show_plan(plan, s.kind == Kind::Ode);
    } catch (const std::exception& e) {
        stop_->setVisible(false);
        show_error(e);
        return;
    }
    running_ = true;
    const QString caption = s.kind == Kind::Ode ? "Preview Motion Blur - " : "Preview Motion BLur - ";
    RunControl control;
    control.check = [this, &s, caption](int c) {
        QApplication::processEvents();
        if (!dest_view_->isVisible() || stop_requested_) return false;
        const long long pct = vlr::round_half_even((long double)c / (s.height - 1) * 100);
        dest_view_->setWindowTitle(caption + QString::number(pct) + "%");
        dest_view_->repaint_now();
        return true;
    };
    try {
        place_beside(this, dest_view_, 440);
        dest_view_->show();
        // Fills dest_ only. positions_ stays empty, and map_saved_ok_ stays false after this run.
        run_motion_blur(source_, s, plan, evaluators_, dest_, control);
        dest_view_->place_marker(0, 0, 0);
        dest_view_->place_marker(1, s.width - 9, s.height - 9);
        dest_view_->setWindowTitle("Preview Motion Blur - Completed!");
        dest_view_->repaint_now();
        mapped_ = true;
    } catch (const std::exception& e) {
        dest_view_->repaint_now();
        show_error(e);
    }
    running_ = false;
    stop_->setVisible(false);
    enable_commands();
    if (close_after_run_) QTimer::singleShot(0, this, &MainWindow::close);
}

void MainWindow::blur_auto_clicked() {
    if (refuse_during_run()) return;
    stop_requested_ = false;
    stop_->setVisible(true);
    running_ = true;
    try {
        const BlurSettings b = read_blur();
        MappingSettings s;
        // the destination rectangle only; the source boxes are not read
        long double r[4];
        // Only the destination rectangle is read, and it becomes current_dest_ even if a later
        // step throws.
        for (int i = 0; i < 4; ++i) r[i] = number(dest_boxes_[i]);
        s.dest = current_dest_ = {r[0], r[1], r[2], r[3]};
        int n1 = 500, n2 = 500;
        try {
            n1 = size_of(dest_boxes_[4]);
            try {
                n2 = size_of(dest_boxes_[5]);
            } catch (const vlr::Error&) {
                n2 = 500;
            }
        } catch (const vlr::Error&) {
            n1 = n2 = 500;
        }
        read_definition(s);
        BlurPlan plan;
        // Only the ODE kind needs a time plan. Other kinds get the blur settings as they are, with
        // one zero weight per cell.
        if (s.kind == Kind::Ode) {
            plan = plan_blur(s, b, evaluators_.p[0]);
            const long double group_t0 = s.ode.t0;
            show_plan(plan, true);
            if (!(group_t0 > b.tm0)) blur_fields_[0]->setText(general(b.tm0));  // "t0:" follows only a later start
        } else {
            plan.shown = b;
            // The count is kept within 2..kMaxBlurCells: a row of 1 cell gives 2 weights.
            plan.weights.assign(size_t(std::clamp(b.cells, 2, kMaxBlurCells)), 0.0L);
        }
        const AutoOutcome out = auto_fit_blur(s, plan, evaluators_, n1, n2, [this](int) {
            QApplication::processEvents();
            return !stop_requested_;
        });
        if (out.source) {
            const long double v[4] = {out.source->x1, out.source->y1, out.source->x2, out.source->y2};
            for (int i = 0; i < 4; ++i) source_boxes_[i]->setText(general(v[i]));
        }
        save_->setEnabled(true);
        destination_->setEnabled(true);
    } catch (const std::exception& e) {
        show_error(e);
    }
    running_ = false;
    stop_requested_ = false;
    stop_->setVisible(false);
    if (close_after_run_) QTimer::singleShot(0, this, &MainWindow::close);
}

void MainWindow::save_map_clicked() {
    if (refuse_during_run() || positions_.empty()) return;
    const std::string name = prompts_->save_file_name("DAT Files (*.dat);;All Files (*)");
    if (name.empty()) return;
    try {
        // The written name, ending in .dat, is not shown to the user.
        save_displacement_map(name, positions_);
    } catch (const std::exception& e) {
        show_error(e);
    }
}

// ---- stored systems ----

QWidget* MainWindow::build_systems(int which) {
    auto* w = new QWidget;
    auto* g = new QGridLayout(w);
    g->setContentsMargins(0, 0, 0, 0);
    g->addWidget(new QLabel("Predefined systems:"), 0, 0);
    lists_[which] = new QListWidget;
    lists_[which]->setFixedHeight(80);
    g->addWidget(lists_[which], 1, 0, 3, 1);
    list_names_[which] = edit("");
    list_names_[which]->setPlaceholderText("name of a new entry");
    g->addWidget(list_names_[which], 4, 0);
    const char* captions[3] = {"Load", "Add", "Remove"};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(captions[i]);
        // Names such as "Add_1", which systems_button looks up.
        b->setObjectName(QString("%1_%2").arg(captions[i]).arg(which));
        g->addWidget(b, 1 + i, 1);
        // One handler per button, chosen by its index: 0 Load, 1 Add, 2 Remove.
        connect(b, &QPushButton::clicked, this, [this, which, i] {
            if (i == 0) load_system(which);
            else if (i == 1) add_system(which);
            else remove_system(which);
        });
    }
    systems_[which] = w;
    return w;
}

QPushButton* MainWindow::systems_button(int which, const QString& caption) const {
    return findChild<QPushButton*>(QString("%1_%2").arg(caption).arg(which));
}

void MainWindow::rebuild_list(int which) {
    // The list rows follow the order of the vectors, so a row number is also a vector index for
    // load_system and remove_system.
    lists_[which]->clear();
    if (which == 0)
        for (const AnalyticSystem& e : analytic_) lists_[0]->addItem(q(e.name));
    else
        for (const DifferentialSystem& e : differential_systems_) lists_[1]->addItem(q(e.name));
}

void MainWindow::load_system(int which) {
    const int row = lists_[which]->currentRow();
    if (which == 0) {
        // Without a selection (row -1) nothing is loaded.
        if (row < 0 || row >= int(analytic_.size())) return;
        const AnalyticSystem& e = analytic_[size_t(row)];
        an_x_->setText(q(e.x));
        an_y_->setText(q(e.y));
        (e.conversion == 2 ? cartesian_ : polar_)->setChecked(true);
    } else {
        if (row < 0 || row >= int(differential_systems_.size())) return;
        const DifferentialSystem& e = differential_systems_[size_t(row)];
        ode_f1_->setText(q(e.f1));
        ode_f2_->setText(q(e.f2));
        ode_x0_->setText(q(e.x0));
        ode_y0_->setText(q(e.y0));
        ode_a_->setText(q(e.a));
        ode_b_->setText(q(e.b));
        // The reals return to their boxes with 15 significant digits.
        ode_t0_->setText(general(e.t0));
        ode_t1_->setText(general(e.t1));
        ode_dt_->setText(general(e.dt));
    }
}

void MainWindow::add_system(int which) {
    const std::string name = list_names_[which]->text().toStdString();
    if (which == 0) {
        // Any name is accepted, including an empty one or a name already in the list; the
        // conversion is stored as 3 for Polar and 2 otherwise.
        analytic_.push_back({name, an_x_->text().toStdString(), an_y_->text().toStdString(), polar_->isChecked() ? 3 : 2});
    } else {
        try {  // the numbers first: nothing is added when one is not a number
            DifferentialSystem e{name,
                                 ode_f1_->text().toStdString(),
                                 ode_f2_->text().toStdString(),
                                 ode_x0_->text().toStdString(),
                                 ode_y0_->text().toStdString(),
                                 ode_a_->text().toStdString(),
                                 ode_b_->text().toStdString()};
            e.t0 = number(ode_t0_);
            e.t1 = number(ode_t1_);
            e.dt = number(ode_dt_);
            differential_systems_.push_back(e);
        } catch (const std::exception& e) {
            show_error(e);
            return;
        }
    }
    // Appended in the same order as the vector push, which keeps rows and indices aligned.
    lists_[which]->addItem(q(name));
}

void MainWindow::remove_system(int which) {
    const int row = lists_[which]->currentRow();
    const int count = which == 0 ? int(analytic_.size()) : int(differential_systems_.size());
    if (row < 0 || row >= count) return;  // nothing selected: nothing to remove
    if (which == 0)
        analytic_.erase(analytic_.begin() + row);
    else
        differential_systems_.erase(differential_systems_.begin() + row);
    // Rebuilt from the vector, so the rows after the removed one move up with it.
    rebuild_list(which);
}

void MainWindow::read_stored_systems() {
    const std::filesystem::path folder(data_folder_);
    const auto a = read_analytic_systems((folder / kAnalyticFile).string());
    const auto d = read_differential_systems((folder / kDifferentialFile).string());
    // A damaged file still gives the entries read before the damage. damaged_ keeps
    // write_stored_systems from overwriting that file.
    analytic_ = a.entries;
    differential_systems_ = d.entries;
    damaged_[0] = a.damaged;
    damaged_[1] = d.damaged;
    rebuild_list(0);
    rebuild_list(1);
    // reported once the window is up
    std::string errors;
    for (const std::string* e : {&a.error, &d.error})
        if (!e->empty()) errors += (errors.empty() ? "" : "\n") + *e + " (the file is left as it is)";
    // Deferred to the event loop, so the message shows once the window exists and after the
    // constructor has returned.
    if (!errors.empty()) QTimer::singleShot(0, this, [this, errors] { prompts_->show_error(errors); });
}

// Both files are written anew at exit, except one that could not be read whole.
void MainWindow::write_stored_systems() {
    const std::filesystem::path folder(data_folder_);
    try {
        std::error_code ec;
        // A failure here is not thrown. A folder that cannot be created makes the writes below
        // throw, and that error is shown.
        std::filesystem::create_directories(folder, ec);
        if (!damaged_[0]) write_analytic_systems((folder / kAnalyticFile).string(), analytic_);
        if (!damaged_[1]) write_differential_systems((folder / kDifferentialFile).string(), differential_systems_);
    } catch (const std::exception& e) {
        show_error(e);
    }
}

} // namespace loomwarp
