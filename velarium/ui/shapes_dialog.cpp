/*
 * Builds the "Shapes and Patterns" dialog, which sets three model groups side by side in columns
 * (parametric curves, implicit regions and the group made by build_ifs); the "Active model" combo
 * picks which one a drag on the canvas draws. The parametric and implicit groups each keep a
 * vector of systems (parametric_, implicit_) that runs parallel to a QListWidget, so list row k
 * describes vector element k, and the add, update, remove and clear methods change both together.
 * Field text is parsed only when an action runs, and every action that can throw runs inside
 * guarded. The "Draw" buttons render a grey preview through the session's work runner, while
 * shape_released draws on the active document with the active model.
 */
#include "velarium/ui/shapes_dialog.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/canvas/brush_tool.h"
#include "velarium/commands/shape_commands.h"
#include "velarium/document/clipboard.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/preview_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

namespace vlr {

namespace {

using LD = long double;

// Field text is read as a std::string and parsed by real_from_text at the moment of use, so a
// malformed field only fails when an action reads it; shown writes stored values back in
// shortest_real form.
std::string text_of(const QLineEdit* e) { return e->text().toStdString(); }
LD real_of(const QLineEdit* e) { return real_from_text(text_of(e)); }
QString shown(LD v) { return QString::fromStdString(shortest_real(v)); }

// Checkable by default, so painter buttons and toggles such as "Line" and "Clear selection" hold a
// pressed state.
QToolButton* tool(const QString& caption, QWidget* parent, bool checkable = true) {
    auto* b = new QToolButton(parent);
    b->setText(caption);
    b->setCheckable(checkable);
    return b;
}

// The width is a minimum in pixels, 56 unless given; callers pass 160 for the equations and 36 for
// short counts such as n.
QLineEdit* field(const QString& text, QWidget* parent, int width = 56) {
    auto* e = new QLineEdit(text, parent);
    e->setMinimumWidth(width);
    return e;
}

// Until the user picks an item, currentIndex() stays -1, and that -1 is what combine_op_of_row
// later receives.
QComboBox* operator_list(const QString& shown_text, QWidget* parent) {
    auto* c = new QComboBox(parent);
    for (const std::string& n : combine_op_names()) c->addItem(QString::fromStdString(n));
    // No item chosen: the list combines with "Max" whatever text it shows.
    c->setPlaceholderText(shown_text);
    c->setCurrentIndex(-1);
    return c;
}

// A row of "Label" field pairs.
void add_pairs(QGridLayout* g, int row, std::initializer_list<std::pair<const char*, QLineEdit*>> pairs, QWidget* parent) {
    // Each pair takes two grid columns, the label at 2k and its field at 2k+1; for example three
    // pairs fill columns 0 to 5 of the row.
    int col = 0;
    for (const auto& [label, edit] : pairs) {
        g->addWidget(new QLabel(label, parent), row, col++);
        g->addWidget(edit, row, col++);
    }
}

// The grey picture of a board.
QImage grey_image(const OpacityMap& m) {
    // Each opacity byte goes into all three channels, so 0 shows black, 255 white and values in
    // between as grey.
    RgbMap rgb(m.width(), m.height());
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) {
            const uint8_t v = m(x, y);
            rgb(x, y) = Rgb{v, v, v};
        }
    return picture_of_map(rgb);
}

} // namespace

// The groups array is filled in the order parametric, implicit, IFS, matching the item indexes of
// active_model; eventFilter and shape_released both rely on that order.
ShapesDialog::ShapesDialog(EditorWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setWindowTitle("Shapes and Patterns");
    auto* top = new QVBoxLayout(this);
    auto* model_row = new QHBoxLayout;
    model_row->addWidget(new QLabel("Active model", this));
    active_model = new QComboBox(this);
    active_model->addItems({"Parametric", "Implicit", "IFS"});
    model_row->addWidget(active_model);
    model_row->addStretch(1);
    top->addLayout(model_row);
    auto* columns = new QHBoxLayout;
    groups[0] = build_parametric();
    groups[1] = build_implicit();
    groups[2] = build_ifs();
    for (QGroupBox* g : groups) {
        columns->addWidget(g, 0, Qt::AlignTop);
        // Double-clicking a group makes its model the active one.
        g->installEventFilter(this);
    }
    top->addLayout(columns);

    // The two "Clear selection" toggles of the parametric and implicit groups: pressing one releases
    // the other; both may be up.
    connect(p_clear, &QToolButton::toggled, this, [this](bool down) {
        if (down) i_clear->setChecked(false);
    });
    connect(i_clear, &QToolButton::toggled, this, [this](bool down) {
        if (down) p_clear->setChecked(false);
    });
}

// Cancelled is caught first, so a cancellation is never reported even if it derives from
// std::exception; any other std::exception goes to the window's error display. In both cases the
// dialog stays open and the action simply stops where it threw.
void ShapesDialog::guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

// ---- parametric ----

QGroupBox* ShapesDialog::build_parametric() {
    // The defaults draw x = cos(t)^3, y = sin(t) for t from 0 to 6.3 in steps of 0.001.
    auto* g = new QGroupBox("Parametric equations", this);
    auto* v = new QVBoxLayout(g);
    auto* eq = new QGridLayout;
    p_x = field("cos(t)^3", g, 160);
    p_y = field("sin(t)", g, 160);
    eq->addWidget(new QLabel("x=", g), 0, 0);
    eq->addWidget(p_x, 0, 1, 1, 5);
    eq->addWidget(new QLabel("y=", g), 1, 0);
    eq->addWidget(p_y, 1, 1, 1, 5);
    p_t0 = field("0", g), p_t1 = field("6.3", g), p_dt = field("0.001", g);
    add_pairs(eq, 2, {{"t0=", p_t0}, {"t1=", p_t1}, {"dt=", p_dt}}, g);
    const char* names[5] = {" a=", " b=", " c=", " d=", " e="};
    // a starts at 1 and b to e at 0; a is the parameter that "Add set" sweeps.
    for (int i = 0; i < 5; ++i) p_abcde[size_t(i)] = field(i == 0 ? "1" : "0", g);
    add_pairs(eq, 3, {{names[0], p_abcde[0]}, {names[1], p_abcde[1]}, {names[2], p_abcde[2]}}, g);
    add_pairs(eq, 4, {{names[3], p_abcde[3]}, {names[4], p_abcde[4]}}, g);
    v->addLayout(eq);

    auto* presets = new QHBoxLayout;
    presets->addWidget(new QLabel("Presets:", g));
    p_presets = new QComboBox(g);
    for (const CurvePreset& p : curve_presets()) p_presets->addItem(p.name);
    presets->addWidget(p_presets, 1);
    p_preset_ok = new QPushButton("OK", g);
    presets->addWidget(p_preset_ok);
    v->addLayout(presets);

    auto* draw = new QHBoxLayout;
    draw->addWidget(new QLabel("Draw:", g));
    auto* painters = new QButtonGroup(g);
    const char* painter_names[5] = {"Pixel", "Antialias", "Blur", "Brush", "SplineKP"};
    // The ids 0 to 4 follow the order used by parametric_painter, and the exclusive button group
    // keeps at most one pressed. The event filter lets right-clicks reach eventFilter.
    for (int i = 0; i < 5; ++i) {
        p_painters[i] = tool(painter_names[i], g);
        painters->addButton(p_painters[i], i);
        draw->addWidget(p_painters[i]);
        p_painters[i]->installEventFilter(this);
    }
    // Antialias is the starting painter.
    p_painters[1]->setChecked(true);
    p_painters[1]->setToolTip("Right click: the edge roughness");
    p_painters[3]->setToolTip("Click dreapta pentru Setari");
    p_painters[4]->setToolTip("Click dreapta pentru Setari");
    p_line = tool("Line", g);
    draw->addWidget(p_line);
    v->addLayout(draw);

    auto* board = new QGridLayout;
    p_name = field("Parametric#1", g, 100);
    p_width = field("640", g), p_height = field("480", g);
    board->addWidget(new QLabel("Nume:", g), 0, 0);
    board->addWidget(p_name, 0, 1, 1, 3);
    add_pairs(board, 1, {{"Width:", p_width}, {"Height:", p_height}}, g);
    // The plot window defaults to [-1, 1] on both axes, mapped onto a 640 by 480 board.
    p_x0 = field("-1", g), p_x1 = field("1", g), p_y0 = field("-1", g), p_y1 = field("1", g);
    add_pairs(board, 2, {{"X0:", p_x0}, {"X1:", p_x1}}, g);
    add_pairs(board, 3, {{"Y0:", p_y0}, {"Y1:", p_y1}}, g);
    // This step is used only by "Auto" when it searches for bounds; the curve's own dt field is
    // separate.
    p_auto_step = field("0.001", g);
    p_auto_step->setToolTip("Pasul diferential (dt)");
    p_auto = new QPushButton("Auto", g);
    board->addWidget(p_auto_step, 4, 1);
    board->addWidget(p_auto, 4, 2);
    p_clear = tool("Clear selection", g);
    board->addWidget(p_clear, 4, 3);
    v->addLayout(board);
    p_operator = operator_list("Max", g);
    v->addWidget(p_operator);

    v->addWidget(new QLabel("Independent systems:", g));
    p_list = new QListWidget(g);
    p_list->setMinimumHeight(90);
    v->addWidget(p_list);
    auto* set = new QHBoxLayout;
    p_range0 = field("0", g), p_range1 = field("1", g), p_n = field("10", g, 36);
    set->addWidget(new QLabel("[", g));
    set->addWidget(p_range0);
    set->addWidget(new QLabel(",", g));
    set->addWidget(p_range1);
    set->addWidget(new QLabel("]  n=", g));
    set->addWidget(p_n);
    v->addLayout(set);
    auto* buttons = new QGridLayout;
    p_add = new QPushButton("Add", g), p_add_set = new QPushButton("Add set", g);
    p_remove = new QPushButton("Remove", g), p_clear_list = new QPushButton("Clear", g);
    p_update = new QPushButton("Update", g), p_list_auto = new QPushButton("Auto", g);
    p_draw = new QPushButton("Draw", g);
    QPushButton* list_buttons[7] = {p_add, p_add_set, p_remove, p_clear_list, p_update, p_list_auto, p_draw};
    // Four buttons per row: row i/4 and column i%4, so "Draw" (i = 6) lands at row 1, column 2.
    for (int i = 0; i < 7; ++i) buttons->addWidget(list_buttons[i], i / 4, i % 4);
    v->addLayout(buttons);

    connect(p_add, &QPushButton::clicked, this, &ShapesDialog::parametric_add);
    connect(p_add_set, &QPushButton::clicked, this, &ShapesDialog::parametric_add_set);
    connect(p_update, &QPushButton::clicked, this, &ShapesDialog::parametric_update);
    connect(p_remove, &QPushButton::clicked, this, &ShapesDialog::parametric_remove);
    connect(p_clear_list, &QPushButton::clicked, this, &ShapesDialog::parametric_clear);
    connect(p_list, &QListWidget::itemDoubleClicked, this, [this] { parametric_load(p_list->currentRow()); });
    connect(p_preset_ok, &QPushButton::clicked, this, &ShapesDialog::parametric_preset);
    connect(p_auto, &QPushButton::clicked, this, &ShapesDialog::parametric_auto);
    connect(p_list_auto, &QPushButton::clicked, this, &ShapesDialog::parametric_list_auto);
    connect(p_draw, &QPushButton::clicked, this, &ShapesDialog::parametric_draw);
    return g;
}

// a is passed in rather than read from its field, so "Add set" can sweep it while the equations, t
// range and b to e come from the fields. Any field that fails to parse throws out of here.
ParametricSystem ShapesDialog::parametric_from_fields(LD a) const {
    std::array<LD, 5> abcde{a, real_of(p_abcde[1]), real_of(p_abcde[2]), real_of(p_abcde[3]), real_of(p_abcde[4])};
    return make_parametric_system(text_of(p_x), text_of(p_y), real_of(p_t0), real_of(p_t1), real_of(p_dt), abcde);
}

PlotBounds ShapesDialog::parametric_bounds() const {
    return {real_of(p_x0), real_of(p_x1), real_of(p_y0), real_of(p_y1)};
}

// All five buttons are scanned and the last checked one wins. If none is checked, painter keeps
// the default of PainterSettings. The roughness comes from roughness_, which ask_roughness sets.
PainterSettings ShapesDialog::parametric_painter() const {
    PainterSettings p;
    const ShapePainter order[5] = {ShapePainter::Pixel, ShapePainter::Antialias, ShapePainter::Blur,
                                   ShapePainter::Brush, ShapePainter::SplineKP};
    for (int i = 0; i < 5; ++i)
        if (p_painters[i]->isChecked()) p.painter = order[i];
    p.roughness = roughness_;
    return p;
}

void ShapesDialog::set_parametric_bounds(const PlotBounds& b) {
    p_x0->setText(shown(b.x0));
    p_x1->setText(shown(b.x1));
    p_y0->setText(shown(b.y0));
    p_y1->setText(shown(b.y1));
}

void ShapesDialog::parametric_add() {
    guarded([&] {
        // The system is built before the push, so a parse error leaves both the vector and the
        // list unchanged. The list line shows the a field's raw text.
        ParametricSystem s = parametric_from_fields(real_of(p_abcde[0]));
        parametric_.push_back(std::move(s));
        p_list->addItem(QString::fromStdString(parametric_line(text_of(p_x), text_of(p_y), text_of(p_abcde[0]))));
    });
}

void ShapesDialog::parametric_add_set() {
    guarded([&] {
        // n is rounded to the nearest integer, so "9.6" gives 10; parameter_set then supplies the
        // a values over [range0, range1].
        const int n = int(std::nearbyint(real_of(p_n)));
        const std::vector<LD> as = parameter_set(real_of(p_range0), real_of(p_range1), n);
        // Every system is made first: a field that fails appends none, so the list and its lines
        // stay in step.
        std::vector<ParametricSystem> made;
        for (LD a : as) made.push_back(parametric_from_fields(a));
        for (size_t k = 0; k < made.size(); ++k) {
            parametric_.push_back(std::move(made[k]));
            // Here the line shows each swept a in shortest_real form, not the a field's text.
            p_list->addItem(QString::fromStdString(parametric_line(text_of(p_x), text_of(p_y), shortest_real(as[k]))));
        }
    });
}

void ShapesDialog::parametric_update() {
    // A row out of range, including -1 when nothing is selected, does nothing. On a parse error
    // the assignment never happens, so the row keeps its old system and text.
    const int row = p_list->currentRow();
    if (row < 0 || row >= int(parametric_.size())) return;
    guarded([&] {
        parametric_[size_t(row)] = parametric_from_fields(real_of(p_abcde[0]));
        p_list->item(row)->setText(
            QString::fromStdString(parametric_line(text_of(p_x), text_of(p_y), text_of(p_abcde[0]))));
    });
}

void ShapesDialog::parametric_remove() {
    const int row = p_list->currentRow();
    if (row < 0 || row >= int(parametric_.size())) return;
    // Erasing from the vector and the list at the same index keeps them aligned; takeItem gives up
    // ownership of the item, so it is deleted here.
    parametric_.erase(parametric_.begin() + row);
    delete p_list->takeItem(row);
}

void ShapesDialog::parametric_clear() {
    parametric_.clear();
    p_list->clear();
}

// Fields are filled from the stored numbers, so they show shortest_real text rather than the text
// first typed.
void ShapesDialog::parametric_load(int row) {
    if (row < 0 || row >= int(parametric_.size())) return;
    const ParametricSystem& s = parametric_[size_t(row)];
    p_x->setText(QString::fromStdString(s.x_text));
    p_y->setText(QString::fromStdString(s.y_text));
    p_t0->setText(shown(s.t0));
    p_t1->setText(shown(s.t1));
    p_dt->setText(shown(s.dt));
    for (int i = 0; i < 5; ++i) p_abcde[size_t(i)]->setText(shown(s.abcde[size_t(i)]));
}

// Only the fields are filled from the preset; nothing enters the list until "Add" or "Add set" is
// pressed.
void ShapesDialog::parametric_preset() {
    const int i = p_presets->currentIndex();
    if (i < 0 || i >= int(curve_presets().size())) return;
    const PresetFields f = preset_fields(curve_presets()[size_t(i)]);
    p_x->setText(QString::fromStdString(f.x));
    p_y->setText(QString::fromStdString(f.y));
    p_t0->setText(QString::fromStdString(f.t0));
    p_t1->setText(QString::fromStdString(f.t1));
    p_dt->setText(QString::fromStdString(f.dt));
    for (int k = 0; k < 5; ++k) p_abcde[size_t(k)]->setText(QString::fromStdString(f.abcde[size_t(k)]));
}

// Bounds are fitted to the curve now in the fields, not to the list. The brush mask is fetched
// only while the Brush painter is pressed, and an empty mask is passed as null.
void ShapesDialog::parametric_auto() {
    guarded([&] {
        const ParametricSystem s = parametric_from_fields(real_of(p_abcde[0]));
        OpacityMap mask;
        if (p_painters[3]->isChecked()) mask = brush_params(window_.brush_tools().brush).mask;
        set_parametric_bounds(parametric_auto_bounds(s, real_of(p_auto_step), mask.empty() ? nullptr : &mask,
                                                     real_of(p_width), real_of(p_height)));
    });
}

// Fits bounds to every system in the list, with the same brush-mask rule as parametric_auto.
void ShapesDialog::parametric_list_auto() {
    guarded([&] {
        OpacityMap mask;
        if (p_painters[3]->isChecked()) mask = brush_params(window_.brush_tools().brush).mask;
        set_parametric_bounds(parametric_list_auto_bounds(parametric_, mask.empty() ? nullptr : &mask,
                                                          real_of(p_width), real_of(p_height)));
    });
}

void ShapesDialog::parametric_draw() {
    guarded([&] {
        const PlotBounds b = parametric_bounds();
        // The bounds are checked before the size, so bad bounds are reported even when the size is
        // also bad.
        if (b.degenerate()) throw Error("Boundaries are incorrect.");
        // The absolute value is rounded, so "-640.4" gives 640; anything that rounds to 0 is
        // refused below.
        const int W = int(std::nearbyint(std::fabs(real_of(p_width))));
        const int H = int(std::nearbyint(std::fabs(real_of(p_height))));
        if (W < 1 || H < 1) throw Error("Either width or height is zero.");
        ParametricDrawing d;
        d.bounds = b;
        d.line = p_line->isChecked();
        d.painter = parametric_painter();
        // The preview draws "SplineKP" with the "Pixel" painter.
        if (d.painter.painter == ShapePainter::SplineKP) d.painter.painter = ShapePainter::Pixel;
        // The mask is declared in this scope so the pointer stored in d.painter.brush stays valid
        // until run returns.
        OpacityMap mask;
        if (d.painter.painter == ShapePainter::Brush) {
            mask = brush_params(window_.brush_tools().brush).mask;
            d.painter.brush = &mask;
        }
        // The board is (W + 1) by (H + 1), zero-filled, so pixel indexes 0 to W and 0 to H exist;
        // for 640 by 480 that is 641 by 481.
        OpacityMap board(W + 1, H + 1, uint8_t(0));
        window_.session().work.run("Drawing the curves...", [&](const ProgressFn& progress) {
            draw_parametric(board, W, H, parametric_, d, progress);
        });
        show_preview(grey_image(board), "Preview image - [Parametric]");
    });
}

// Draws on the document through draw_parametric_shape with the drag rectangle's corners. Unlike
// the preview, SplineKP is passed on unchanged. The list is passed by pointer and the mask lives
// in this scope until the command returns. Spline changes are collected in sc, and the window is
// told only when sc.any() is true.
void ShapesDialog::draw_parametric_canvas(int x1, int y1, int x2, int y2) {
    commands::ParametricCanvas c;
    c.systems = &parametric_;
    c.drawing.bounds = parametric_bounds();
    c.drawing.line = p_line->isChecked();
    c.drawing.painter = parametric_painter();
    OpacityMap mask;
    if (c.drawing.painter.painter == ShapePainter::Brush) {
        mask = brush_params(window_.brush_tools().brush).mask;
        c.drawing.painter.brush = &mask;
    }
    // With nothing picked, the index is -1.
    c.op = combine_op_of_row(p_operator->currentIndex());
    c.clear = p_clear->isChecked();
    c.curve_name = text_of(p_name);
    commands::SplineChange sc;
    const Change change = commands::draw_parametric_shape(window_.session(), window_.spline_tools(), c, x1, y1, x2, y2, &sc);
    window_.show_change(change);
    if (sc.any()) window_.splines_changed(sc, false);
}

// ---- implicit ----

QGroupBox* ShapesDialog::build_implicit() {
    // The defaults describe 0 < abs(x)^2 + abs(y)^2 < 1, as the label between the bounds reads.
    auto* g = new QGroupBox("Implicit equations", this);
    auto* v = new QVBoxLayout(g);
    auto* eq = new QHBoxLayout;
    i_lower = field("0", g, 36);
    i_f = field("abs(x)^2+abs(y)^2", g, 140);
    i_upper = field("1", g, 36);
    eq->addWidget(i_lower);
    eq->addWidget(new QLabel("<F(x,y)<", g));
    eq->addWidget(i_upper);
    v->addLayout(eq);
    v->addWidget(i_f);
    auto* row = new QHBoxLayout;
    i_a = field("0", g);
    row->addWidget(new QLabel(" a=", g));
    row->addWidget(i_a);
    i_operator = operator_list("XOR", g);
    row->addWidget(i_operator);
    v->addLayout(row);
    auto* draw = new QHBoxLayout;
    draw->addWidget(new QLabel("Draw:", g));
    auto* painters = new QButtonGroup(g);
    const char* painter_names[3] = {"Pixel", "Antialias 4", "Antialias 9"};
    for (int i = 0; i < 3; ++i) {
        i_painters[i] = tool(painter_names[i], g);
        painters->addButton(i_painters[i], i);
        draw->addWidget(i_painters[i]);
    }
    i_painters[1]->setChecked(true);
    v->addLayout(draw);
    auto* board = new QGridLayout;
    i_width = field("640", g), i_height = field("480", g);
    add_pairs(board, 0, {{"Width:", i_width}, {"Height:", i_height}}, g);
    i_x0 = field("-1", g), i_x1 = field("1", g), i_y0 = field("-1", g), i_y1 = field("1", g);
    add_pairs(board, 1, {{"X0:", i_x0}, {"X1:", i_x1}}, g);
    add_pairs(board, 2, {{"Y0:", i_y0}, {"Y1:", i_y1}}, g);
    i_clear = tool("Clear selection", g);
    board->addWidget(i_clear, 3, 1, 1, 3);
    v->addLayout(board);
    v->addWidget(new QLabel("Independent systems:", g));
    i_list = new QListWidget(g);
    i_list->setMinimumHeight(90);
    v->addWidget(i_list);
    auto* set = new QHBoxLayout;
    i_range0 = field("0", g), i_range1 = field("1", g), i_n = field("10", g, 36);
    set->addWidget(new QLabel("[", g));
    set->addWidget(i_range0);
    set->addWidget(new QLabel(",", g));
    set->addWidget(i_range1);
    set->addWidget(new QLabel("]  n=", g));
    set->addWidget(i_n);
    v->addLayout(set);
    auto* buttons = new QGridLayout;
    i_add = new QPushButton("Add", g), i_add_set = new QPushButton("Add set", g);
    i_update = new QPushButton("Update", g), i_remove = new QPushButton("Remove", g);
    i_clear_list = new QPushButton("Clear", g), i_draw = new QPushButton("Draw", g);
    QPushButton* list_buttons[6] = {i_add, i_add_set, i_update, i_remove, i_clear_list, i_draw};
    // Three buttons per row: row i/3 and column i%3.
    for (int i = 0; i < 6; ++i) buttons->addWidget(list_buttons[i], i / 3, i % 3);
    v->addLayout(buttons);
    v->addStretch(1);

    connect(i_add, &QPushButton::clicked, this, &ShapesDialog::implicit_add);
    connect(i_add_set, &QPushButton::clicked, this, &ShapesDialog::implicit_add_set);
    connect(i_update, &QPushButton::clicked, this, &ShapesDialog::implicit_update);
    connect(i_remove, &QPushButton::clicked, this, &ShapesDialog::implicit_remove);
    connect(i_clear_list, &QPushButton::clicked, this, &ShapesDialog::implicit_clear);
    connect(i_list, &QListWidget::itemDoubleClicked, this, [this] { implicit_load(i_list->currentRow()); });
    connect(i_draw, &QPushButton::clicked, this, &ShapesDialog::implicit_draw);
    return g;
}

// The combine operator is stored with each system, unlike the parametric group, where one operator
// applies when drawing on the canvas.
ImplicitSystem ShapesDialog::implicit_from_fields(LD a) const {
    return make_implicit_system(text_of(i_f), real_of(i_lower), real_of(i_upper), a,
                                combine_op_of_row(i_operator->currentIndex()));
}

PlotBounds ShapesDialog::implicit_bounds() const {
    return {real_of(i_x0), real_of(i_x1), real_of(i_y0), real_of(i_y1)};
}

// Only Pixel and "Antialias 9" are checked explicitly; anything else, including no pressed button,
// gives Antialias4.
ImplicitPainter ShapesDialog::implicit_painter() const {
    if (i_painters[0]->isChecked()) return ImplicitPainter::Pixel;
    if (i_painters[2]->isChecked()) return ImplicitPainter::Antialias9;
    return ImplicitPainter::Antialias4;
}

void ShapesDialog::implicit_add() {
    guarded([&] {
        // implicit_from_fields runs before push_back, so a parse error adds nothing to either the
        // vector or the list.
        implicit_.push_back(implicit_from_fields(real_of(i_a)));
        i_list->addItem(QString::fromStdString(implicit_line(text_of(i_f), text_of(i_lower), text_of(i_upper), text_of(i_a))));
    });
}

void ShapesDialog::implicit_add_set() {
    guarded([&] {
        const int n = int(std::nearbyint(real_of(i_n)));
        // As in the parametric group, every system is made before any is appended.
        const std::vector<LD> as = parameter_set(real_of(i_range0), real_of(i_range1), n);
        std::vector<ImplicitSystem> made;
        for (LD a : as) made.push_back(implicit_from_fields(a));
        for (size_t k = 0; k < made.size(); ++k) {
            implicit_.push_back(std::move(made[k]));
            i_list->addItem(QString::fromStdString(
                implicit_line(text_of(i_f), text_of(i_lower), text_of(i_upper), shortest_real(as[k]))));
        }
    });
}

void ShapesDialog::implicit_update() {
    const int row = i_list->currentRow();
    // An out-of-range row, including -1, does nothing; a failed parse leaves the row's system and
    // text as they were.
    if (row < 0 || row >= int(implicit_.size())) return;
    guarded([&] {
        implicit_[size_t(row)] = implicit_from_fields(real_of(i_a));
        i_list->item(row)->setText(
            QString::fromStdString(implicit_line(text_of(i_f), text_of(i_lower), text_of(i_upper), text_of(i_a))));
    });
}

void ShapesDialog::implicit_remove() {
    const int row = i_list->currentRow();
    if (row < 0 || row >= int(implicit_.size())) return;
    // The vector and the list are erased at the same index so they stay aligned.
    implicit_.erase(implicit_.begin() + row);
    delete i_list->takeItem(row);
}

void ShapesDialog::implicit_clear() {
    implicit_.clear();
    i_list->clear();
}

void ShapesDialog::implicit_load(int row) {
    if (row < 0 || row >= int(implicit_.size())) return;
    const ImplicitSystem& s = implicit_[size_t(row)];
    i_f->setText(QString::fromStdString(s.f_text));
    i_lower->setText(shown(s.lower));
    i_upper->setText(shown(s.upper));
    i_a->setText(shown(s.a));
    // The stored operator's enum value is used directly as the combo row, so the enum order has to
    // match the order of combine_op_names.
    i_operator->setCurrentIndex(int(s.op));
}

void ShapesDialog::implicit_draw() {
    guarded([&] {
        // Width and height are parsed as integers here, with no rounding or absolute value as in
        // parametric_draw.
        const int W = integer_from_text(text_of(i_width)), H = integer_from_text(text_of(i_height));
        const PlotBounds b = implicit_bounds();
        OpacityMap board;
        // board is assigned inside the work runner and shown only after run returns.
        window_.session().work.run("Drawing the region...", [&](const ProgressFn& progress) {
            board = implicit_preview(implicit_, W, H, b, implicit_painter(), progress);
        });
        show_preview(grey_image(board), "Preview image - [Implicit]");
    });
}

void ShapesDialog::draw_implicit_canvas(int x1, int y1, int x2, int y2) {
    // The selected operator of each system is used, and "Clear selection" is read from the
    // implicit group's own toggle.
    const Change c = commands::draw_implicit_shape(window_.session(), implicit_, implicit_bounds(), implicit_painter(),
                                                   i_clear->isChecked(), x1, y1, x2, y2);
    window_.show_change(c);
}

// ---- common ----

void ShapesDialog::shape_released(int x1, int y1, int x2, int y2) {
    // Nothing happens without an active child. Index 1 selects implicit and 2 selects IFS; any
    // other index, including -1, falls to parametric.
    if (!window_.active_child()) return;
    guarded([&] {
        switch (active_model->currentIndex()) {
        case 1: draw_implicit_canvas(x1, y1, x2, y2); break;
        case 2: draw_ifs_canvas(x1, y1, x2, y2); break;
        default: draw_parametric_canvas(x1, y1, x2, y2); break;
        }
    });
}

void ShapesDialog::ask_roughness() {
    guarded([&] {
        // A cancelled prompt yields no answer and keeps roughness_. A parse failure in
        // roughness_from_text is reported by guarded and also keeps the old value.
        const std::optional<std::string> answer = window_.session().prompts.ask_text(
            "Asprimea muchiei", "Coeficientul de asprime a muchiei: ", shortest_real(roughness_));
        if (answer) roughness_ = roughness_from_text(*answer);
    });
}

void ShapesDialog::show_swatch(QToolButton* swatch, Rgb c) {
    // The swatch shows the color as a style-sheet background built from the 0 to 255 channel
    // values.
    swatch->setStyleSheet(QString("background-color: rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b));
}

void ShapesDialog::show_preview(const QImage& image, const QString& caption) {
    PreviewWindow* preview = window_.preview_window();
    // Without a preview window the picture is dropped silently.
    if (!preview) return;
    // The preview's client size is derived from the image size, not taken from it directly.
    const std::array<int, 2> client = preview_client_size(image.width(), image.height());
    preview->show_picture(image, caption, QSize(client[0], client[1]));
}

bool ShapesDialog::eventFilter(QObject* watched, QEvent* event) {
    // A double-click on a group box makes the index of that box in groups the active model, and
    // returning true consumes the event.
    if (event->type() == QEvent::MouseButtonDblClick)
        for (int i = 0; i < 3; ++i)
            if (watched == groups[i]) {
                active_model->setCurrentIndex(i);
                return true;
            }
    // A right-click on Antialias opens the roughness prompt, on Brush the brush settings, and on
    // SplineKP the spline editor; f_painters[1] and f_painters[2] share the first two actions.
    // Each handled case returns true to consume the press.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        if (watched == p_painters[1] || watched == f_painters[1]) {
            ask_roughness();
            return true;
        }
        if (watched == p_painters[3] || watched == f_painters[2]) {
            window_.show_brush_settings();
            return true;
        }
        if (watched == p_painters[4]) {
            window_.show_spline_editor();
            return true;
        }
    }
    // Every other event goes on to the base handling.
    return QDialog::eventFilter(watched, event);
}

} // namespace vlr
