/*
 * A non-modal editor for the active document's spline curves. Its fields and check boxes write
 * straight into the shared SplineTools the canvas tools read, while its buttons run spline
 * commands through run(), which shows errors and passes the returned SplineChange to follow() to
 * refresh the list, the key-point fields and the overlay. The showing_ flag is raised while the
 * dialog fills its own widgets, so the signals this raises run no commands. canvas_changed() is
 * the entry for changes made on the canvas.
 */
#include "velarium/ui/spline_editor_window.h"

#include "imaging/numbers.h"
#include "plugkit/qt_text.h"
#include "velarium/commands/spline_commands.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vlr {

using plugkit::q;

namespace {

// Printed as a double with 15 significant digits, so typical tension values read back as typed,
// e.g. 0.5 shows as "0.5".
QString number_text(long double v) { return QString::number(double(v), 'g', 15); }

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QLineEdit* field(QWidget* parent, int width = 70) {
    auto* e = new QLineEdit(parent);
    e->setFixedWidth(width);
    return e;
}

} // namespace

// Pen and render controls start from tools_, while the curve fields and "Closed curve" push their
// values into tools_ once the widgets are built.
SplineEditorWindow::SplineEditorWindow(SplineTools& tools, EditorWindow& window, QWidget* parent)
    : QDialog(parent), tools_(tools), window_(window) {
    setWindowTitle("Spline Editor");
    setModal(false);
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    outer->addLayout(left);
    outer->addLayout(right);

    // ---- the curves ----
    auto* curves = new QGroupBox("Curves", this);
    auto* cg = new QGridLayout(curves);
    curve_list = new QListWidget(curves);
    curve_list->setMinimumHeight(110);
    cg->addWidget(curve_list, 0, 0, 1, 4);
    name = new QLineEdit("Curve", curves);
    cg->addWidget(caption("Name:", curves), 1, 0);
    cg->addWidget(name, 1, 1, 1, 3);
    add_button = new QPushButton("Add", curves);
    remove_button = new QPushButton("Remove", curves);
    clear_button = new QPushButton("Clear", curves);
    cg->addWidget(add_button, 2, 1);
    cg->addWidget(remove_button, 2, 2);
    cg->addWidget(clear_button, 2, 3);
    kp_count = new QLabel("KP Count: 0", curves);
    cg->addWidget(kp_count, 3, 0, 1, 4);
    tension = field(curves);
    bias = field(curves);
    continuity = field(curves);
    for (QLineEdit* e : {tension, bias, continuity}) e->setText("0");
    cg->addWidget(caption("Tension:", curves), 4, 0);
    cg->addWidget(tension, 4, 1);
    cg->addWidget(caption("Bias:", curves), 5, 0);
    cg->addWidget(bias, 5, 1);
    cg->addWidget(caption("Continuity:", curves), 6, 0);
    cg->addWidget(continuity, 6, 1);
    closed = new QCheckBox("Closed curve", curves);
    closed->setChecked(true);
    cg->addWidget(closed, 4, 2, 1, 2);
    update_curve_button = new QPushButton("Update", curves);
    update_curve_button->setToolTip("The current curve takes the tension, bias, continuity and \"Closed curve\"");
    cg->addWidget(update_curve_button, 5, 2, 1, 2);
    calculate_button = new QPushButton("Calculate tangents", curves);
    cg->addWidget(calculate_button, 6, 2, 1, 2);
    auto_all_tangents = new QCheckBox("Auto calculate tangents", curves);
    cg->addWidget(auto_all_tangents, 7, 0, 1, 4);
    left->addWidget(curves);

    // ---- the key points ----
    auto* points = new QGroupBox("Key points", this);
    auto* pg = new QGridLayout(points);
    selected_kp = new QSpinBox(points);
    // The spin box is 1-based and starts at 1..1; show_curve() later widens it to the key-point
    // count, while tools_.selected_key_point is 0-based.
    selected_kp->setRange(1, 1);
    pg->addWidget(caption("Selected KP:", points), 0, 0);
    pg->addWidget(selected_kp, 0, 1);
    kp_x = field(points);
    kp_y = field(points);
    pg->addWidget(caption("X:", points), 1, 0);
    pg->addWidget(kp_x, 1, 1);
    pg->addWidget(caption("Y:", points), 1, 2);
    pg->addWidget(kp_y, 1, 3);
    lx = field(points);
    ly = field(points);
    rx = field(points);
    ry = field(points);
    // Tangents are only shown; they change through the tangent commands, not by typing.
    for (QLineEdit* e : {lx, ly, rx, ry}) e->setReadOnly(true);
    lx->setToolTip("The outgoing tangent at this key point");
    rx->setToolTip("The incoming tangent at the next key point");
    pg->addWidget(caption("LX:", points), 2, 0);
    pg->addWidget(lx, 2, 1);
    pg->addWidget(caption("LY:", points), 2, 2);
    pg->addWidget(ly, 2, 3);
    pg->addWidget(caption("RX:", points), 3, 0);
    pg->addWidget(rx, 3, 1);
    pg->addWidget(caption("RY:", points), 3, 2);
    pg->addWidget(ry, 3, 3);
    update_kp_button = new QPushButton("Update", points);
    update_kp_button->setToolTip("The selected key point takes X and Y");
    delete_button = new QPushButton("Delete", points);
    pg->addWidget(update_kp_button, 4, 1);
    pg->addWidget(delete_button, 4, 3);
    auto_tangents = new QCheckBox("Automatically Calculate Tangents", points);
    auto_tangents->setChecked(true);
    pg->addWidget(auto_tangents, 5, 0, 1, 4);
    left->addWidget(points);
    left->addStretch();

    // ---- the pen ----
    auto* pen = new QGroupBox("SplinePen", this);
    auto* eg = new QGridLayout(pen);
    add_new_curve = new QCheckBox("Add new curve on click", pen);
    add_new_curve->setChecked(tools_.add_new_curve);
    eg->addWidget(add_new_curve, 0, 0, 1, 2);
    distance = new QSpinBox(pen);
    distance->setRange(1, 200);
    distance->setValue(tools_.pen_distance);
    distance->setToolTip("The pen appends a key point once the mouse is this far from the last one");
    eg->addWidget(caption("Distance:", pen), 1, 0);
    eg->addWidget(distance, 1, 1);
    refresh_auto = new QCheckBox("Refresh automatically", pen);
    refresh_auto->setChecked(true);
    eg->addWidget(refresh_auto, 2, 0, 1, 2);
    right->addWidget(pen);

    // ---- the canvas ----
    auto* canvas = new QGroupBox("Canvas", this);
    auto* vg = new QGridLayout(canvas);
    redraw_button = new QPushButton("Redraw", canvas);
    redraw_button->setToolTip("Shows the key points and the current curve over the picture");
    clear_canvas_button = new QPushButton("Clear Canvas", canvas);
    vg->addWidget(redraw_button, 0, 0);
    vg->addWidget(clear_canvas_button, 0, 1);
    auto_redraw = new QCheckBox("Automatically redraw key-points", canvas);
    always_on_top = new QCheckBox("Always on Top", canvas);
    show_active = new QCheckBox("Show active key-point", canvas);
    vg->addWidget(auto_redraw, 1, 0, 1, 2);
    vg->addWidget(always_on_top, 2, 0, 1, 2);
    vg->addWidget(show_active, 3, 0, 1, 2);
    right->addWidget(canvas);

    // ---- render ----
    auto* render = new QGroupBox("Render", this);
    auto* rg = new QGridLayout(render);
    auto* method = new QButtonGroup(this);
    render_line = new QRadioButton("Antialiased Line", render);
    render_brush = new QRadioButton("Brush", render);
    render_spray = new QRadioButton("Spray", render);
    render_brush->setToolTip("Right button: the brush settings");
    render_spray->setToolTip("Right button: the spray settings");
    // The button ids are SplineRender values, so idToggled can cast an id straight back to the
    // render mode.
    method->addButton(render_line, int(SplineRender::AntialiasedLine));
    method->addButton(render_brush, int(SplineRender::Brush));
    method->addButton(render_spray, int(SplineRender::Spray));
    render_line->setChecked(true);
    rg->addWidget(render_line, 0, 0, 1, 3);
    rg->addWidget(render_brush, 1, 0, 1, 3);
    rg->addWidget(render_spray, 2, 0, 1, 3);
    auto* rule = new QButtonGroup(this);
    max_button = new QRadioButton("MAX", render);
    min_button = new QRadioButton("MIN", render);
    // Both buttons share an exclusive group, so only MIN's toggle needs a handler: it reports true
    // for MIN and false when MAX is taken.
    rule->addButton(max_button);
    rule->addButton(min_button);
    max_button->setChecked(!tools_.render_min);
    min_button->setChecked(tools_.render_min);
    render_value = new QSpinBox(render);
    render_value->setRange(0, 255);
    render_value->setValue(tools_.render_value);
    render_value->setToolTip("The value the antialiased line deposits");
    rg->addWidget(max_button, 3, 0);
    rg->addWidget(min_button, 3, 1);
    rg->addWidget(render_value, 3, 2);
    render_button = new QPushButton("Render", render);
    rg->addWidget(render_button, 4, 0, 1, 3);
    right->addWidget(render);
    right->addStretch();

    // The fields feed the settings the canvas tools read.
    for (QLineEdit* e : {tension, bias, continuity})
        connect(e, &QLineEdit::textChanged, this, [this] { read_curve_fields(); });
    connect(closed, &QCheckBox::toggled, this, [this](bool on) { tools_.closed = on; });
    connect(add_new_curve, &QCheckBox::toggled, this, [this](bool on) { tools_.add_new_curve = on; });
    connect(distance, &QSpinBox::valueChanged, this, [this](int v) { tools_.pen_distance = v; });
    connect(render_value, &QSpinBox::valueChanged, this, [this](int v) { tools_.render_value = uint8_t(v); });
    connect(min_button, &QRadioButton::toggled, this, [this](bool on) { tools_.render_min = on; });
    // idToggled fires for the button turned off as well as the one turned on; only the new choice
    // is kept, and picking Spray also asks for its settings.
    connect(method, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (!on) return;
        tools_.render = SplineRender(id);
        if (tools_.render == SplineRender::Spray) spray_chosen();
    });
    // The fields start at "0" and setText ran before the connections, so the values are read once
    // here by hand.
    read_curve_fields();
    tools_.closed = closed->isChecked();

    // Clearing or refilling the list emits this signal with row -1 or the document's own row;
    // showing_ and the row check keep that from running select_curve.
    connect(curve_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (showing_ || row < 0) return;
        run([row](Session& s, SplineTools& t) { return commands::select_curve(s, t, row); });
    });
    // The spin box value is converted to the 0-based index the commands use.
    connect(selected_kp, &QSpinBox::valueChanged, this, [this](int v) {
        if (showing_) return;
        run([v](Session& s, SplineTools& t) { return commands::select_key_point(s, t, v - 1); });
    });
    connect(add_button, &QPushButton::clicked, this, &SplineEditorWindow::add_clicked);
    connect(remove_button, &QPushButton::clicked, this, &SplineEditorWindow::remove_clicked);
    connect(clear_button, &QPushButton::clicked, this, &SplineEditorWindow::clear_clicked);
    connect(update_curve_button, &QPushButton::clicked, this, &SplineEditorWindow::update_curve_clicked);
    connect(calculate_button, &QPushButton::clicked, this, &SplineEditorWindow::calculate_clicked);
    connect(update_kp_button, &QPushButton::clicked, this, &SplineEditorWindow::update_kp_clicked);
    connect(delete_button, &QPushButton::clicked, this, &SplineEditorWindow::delete_clicked);
    connect(redraw_button, &QPushButton::clicked, this, &SplineEditorWindow::redraw_clicked);
    connect(clear_canvas_button, &QPushButton::clicked, this, &SplineEditorWindow::clear_canvas_clicked);
    connect(render_button, &QPushButton::clicked, this, &SplineEditorWindow::render_clicked);
    // Turning auto redraw off also clears the overlay, so the canvas does not keep a picture that
    // will no longer follow changes.
    connect(auto_redraw, &QCheckBox::toggled, this, [this](bool on) { on ? redraw_clicked() : clear_canvas_clicked(); });
    connect(show_active, &QCheckBox::toggled, this, [this] { update_circle(); });
    // Changing the window flags hides a shown window, so it is shown again only if it was visible
    // before.
    connect(always_on_top, &QCheckBox::toggled, this, [this](bool on) {
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (visible) show();  // changing the flags hides the window
    });
    // Right button on "Brush" and "Spray": their settings.
    render_brush->installEventFilter(this);
    render_spray->installEventFilter(this);
}

// A right press on Brush or Spray opens that render mode's settings and is consumed, so it goes no
// further; all other events take the normal path.
bool SplineEditorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        if (watched == render_brush) {
            window_.show_brush_settings();
            return true;
        }
        if (watched == render_spray) {
            window_.show_spray_settings();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Each field is read on its own: with tension "abc" and bias "0.3", tension keeps its last value
// while bias becomes 0.3.
void SplineEditorWindow::read_curve_fields() {
    // Text that is not a number keeps the value last read (the field shows what was typed).
    auto read = [](const QLineEdit* e, long double& into) {
        try {
            into = real_from_text(e->text().toStdString());
        } catch (const std::exception&) {
        }
    };
    read(tension, tools_.tension);
    read(bias, tools_.bias);
    read(continuity, tools_.continuity);
}

// Does nothing without an active document. A throwing command is shown as an error and nothing is
// refreshed; otherwise a modifying change marks the document modified before the dialog follows
// it.
template <class Command>
void SplineEditorWindow::run(Command command) {
    if (!window_.active_child()) return;
    try {
        const commands::SplineChange c = command(window_.session(), tools_);
        if (c.modified) window_.mark_modified();
        follow(c);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

// An empty change touches nothing, not even the overlay. A change to the curves rebuilds the list
// as well, while a point-only change refreshes just the current curve's fields.
void SplineEditorWindow::follow(const commands::SplineChange& change) {
    if (!change.any()) return;
    if (change.curves)
        rebuild();
    else
        show_curve();
    // "Automatically redraw key-points": the canvas shows the current curve as it now is.
    if (auto_redraw->isChecked()) redraw_clicked();
}

// With the pen and "Refresh automatically" off, only the list is kept in step; the fields keep
// what they showed. Unlike follow(), this never redraws the overlay.
void SplineEditorWindow::canvas_changed(const commands::SplineChange& change, bool pen) {
    if (pen && !refresh_auto->isChecked()) {
        // The fields stay; the list still names every curve.
        if (change.curves) fill_list();
        return;
    }
    if (change.curves)
        rebuild();
    else if (change.points)
        show_curve();
}

// Names every curve of the active document and selects the current one; with no current curve no
// row is selected. showing_ keeps the list's row signals from running commands.
void SplineEditorWindow::fill_list() {
    showing_ = true;
    curve_list->clear();
    TMDIChild* child = window_.active_child();
    if (child) {
        const Document& doc = child->document();
        for (const spline_curve& c : doc.splines) curve_list->addItem(q(c.name));
        if (current_curve(doc)) curve_list->setCurrentRow(doc.current_spline);
    }
    showing_ = false;
}

void SplineEditorWindow::rebuild() {
    fill_list();
    show_curve();
}

// Shows the current curve's values and key-point count. Setting the text of tension, bias and
// continuity fires their textChanged, which copies the curve's values into tools_ as well. With no
// curve the fields keep their text.
void SplineEditorWindow::show_curve() {
    showing_ = true;
    TMDIChild* child = window_.active_child();
    const spline_curve* c = child ? current_curve(child->document()) : nullptr;
    const int n = c ? int(c->points.size()) : 0;
    kp_count->setText("KP Count: " + QString::number(n));
    if (c) {
        if (curve_list->currentRow() != child->document().current_spline)
            curve_list->setCurrentRow(child->document().current_spline);
        tension->setText(number_text(c->tension));
        bias->setText(number_text(c->bias));
        continuity->setText(number_text(c->continuity));
        closed->setChecked(c->closed != 0);
    }
    selected_kp->setRange(1, std::max(1, n));
    // Keeps the selection inside the curve: with 3 points and index 5 it becomes 2, shown as 3.
    // With no points the index is kept and the spin box, limited to 1..1, shows 1.
    if (n > 0) tools_.selected_key_point = std::clamp(tools_.selected_key_point, 0, n - 1);
    selected_kp->setValue(tools_.selected_key_point + 1);
    showing_ = false;
    // Called after showing_ is lowered, since it only sets texts and emits no spin or list signal.
    show_key_point();
}

void SplineEditorWindow::show_key_point() {
    TMDIChild* child = window_.active_child();
    const spline_curve* c = child ? current_curve(child->document()) : nullptr;
    const int i = tools_.selected_key_point;
    // An index past the curve's end, or no curve at all, clears the six fields instead of showing
    // stale numbers.
    if (c && i >= 0 && i < int(c->points.size())) {
        const spline_key_point& k = c->points[size_t(i)];
        kp_x->setText(QString::number(k.x));
        kp_y->setText(QString::number(k.y));
        lx->setText(number_text(k.lx));
        ly->setText(number_text(k.ly));
        rx->setText(number_text(k.rx));
        ry->setText(number_text(k.ry));
    } else {
        for (QLineEdit* e : {kp_x, kp_y, lx, ly, rx, ry}) e->clear();
    }
    update_circle();
}

// The circle is centred on the selected key point only when "Show active key-point" is checked and
// the index is valid; otherwise an empty centre is passed.
void SplineEditorWindow::update_circle() {
    TMDIChild* child = window_.active_child();
    if (!child || !child->controller()) return;
    std::optional<SplinePoint> centre;
    const spline_curve* c = current_curve(child->document());
    const int i = tools_.selected_key_point;
    if (show_active->isChecked() && c && i >= 0 && i < int(c->points.size()))
        centre = SplinePoint{(long double)c->points[size_t(i)].x, (long double)c->points[size_t(i)].y};
    child->controller()->set_spline_circle(centre);
}

void SplineEditorWindow::add_clicked() {
    const std::string n = name->text().toStdString();
    // The name is read before run(); capturing it by reference is fine because the command runs
    // before add_clicked returns.
    run([&n](Session& s, SplineTools& t) { return commands::add_curve(s, t, n); });
}

void SplineEditorWindow::remove_clicked() {
    run([](Session& s, SplineTools& t) { return commands::remove_curve(s, t); });
}

void SplineEditorWindow::clear_clicked() {
    run([](Session& s, SplineTools& t) { return commands::clear_curves(s, t); });
}

void SplineEditorWindow::update_curve_clicked() {
    // The check box is read when clicked, and the field check runs inside the command so that a
    // bad field's message is shown by run() and no update happens.
    const bool all = auto_all_tangents->isChecked();
    run([this, all](Session& s, SplineTools& t) {
        check_curve_fields();
        return commands::update_curve(s, t, all);
    });
}

void SplineEditorWindow::calculate_clicked() {
    run([this](Session& s, SplineTools& t) {
        check_curve_fields();
        return commands::calculate_tangents(s, t);
    });
}

// Throws on the first field that is not a number, so the command stops with its message; only when
// all three parse does read_curve_fields copy them, which it would otherwise do silently with the
// old values.
void SplineEditorWindow::check_curve_fields() {
    // A field that is not a number stops the command with its message.
    for (const QLineEdit* e : {tension, bias, continuity}) real_from_text(e->text().toStdString());
    read_curve_fields();
}

// X and Y must be whole numbers: integer_from_text throws inside the command, so run() shows the
// message and the key point is not changed.
void SplineEditorWindow::update_kp_clicked() {
    const bool tangents = auto_tangents->isChecked();
    run([this, tangents](Session& s, SplineTools& t) {
        // Fields that are not integers stop here with their message.
        const int x = integer_from_text(kp_x->text().toStdString());
        const int y = integer_from_text(kp_y->text().toStdString());
        return commands::update_key_point(s, t, x, y, tangents);
    });
}

void SplineEditorWindow::delete_clicked() {
    run([](Session& s, SplineTools& t) { return commands::delete_key_point(s, t); });
}

// Draws the key points and the current curve on the canvas overlay; nothing happens without a
// document or its controller.
void SplineEditorWindow::redraw_clicked() {
    if (TMDIChild* child = window_.active_child(); child && child->controller()) child->controller()->show_spline(true);
}

void SplineEditorWindow::clear_canvas_clicked() {
    if (TMDIChild* child = window_.active_child(); child && child->controller())
        child->controller()->clear_spline_overlay();
}

// Goes around run(): the change goes to show_change, and neither follow() nor mark_modified() is
// called here; errors are shown the same way.
void SplineEditorWindow::render_clicked() {
    if (!window_.active_child()) return;
    try {
        window_.show_change(
            commands::render_spline(window_.session(), tools_, window_.brush_tools(), &window_.associated_effect()));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

// The settings-changed signal is emitted only when the spray command reports true.
void SplineEditorWindow::spray_chosen() {
    // Asked even without a document: the flow is the spray's own.
    if (commands::choose_spline_spray(window_.session(), window_.brush_tools().spray)) emit spray_settings_changed();
}

} // namespace vlr
