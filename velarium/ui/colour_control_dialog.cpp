/*
 * A dialog that adjusts a layer's colours in one of two ways. The first uses per-channel level
 * records (white, black and grey points, gamma, contrast) that are turned into tone tables; the
 * second runs three text formulas as the colour-equations effect. Edits in the boxes, the pick
 * tool or the free-hand curve change `records` or `tables`, and refresh_changes then rebuilds the
 * tables and, with Autopreview on, renders the preview again. target() fixes the layer and
 * rectangle that every histogram, preview and apply works on, from the command layer and, for
 * "selected area", from a region stored when that scope was chosen. Applying goes through
 * apply_effect, and both histograms are then counted again from the changed layer.
 */
#include "velarium/ui/colour_control_dialog.h"

#include "imaging/numbers.h"
#include "velarium/canvas/canvas_controller.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/commands/effect_commands.h"
#include "velarium/document/clipboard.h"
#include "velarium/document/document.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/preview_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vlr {

// The curve image: 260 x 105, input b at x = b + 2, value v at y = 105 - round(v 105 / 255).
class CurveView : public QWidget {
public:
    explicit CurveView(ColourControlDialog& d) : QWidget(&d), d_(d) {
        // A height of 106 makes rows 0..105 drawable, which is the whole range of y_of: 0 for
        // value 255 and 105 for value 0.
        setFixedSize(260, 106);
        // Tracking lets mouseMoveEvent follow the cursor with no button held, so the In/Out marker
        // moves.
        setMouseTracking(true);
    }
    // -1 means no marker is shown; otherwise it holds the input level 0..255 under the mouse.
    int marker = -1;

protected:
    // Worked example: v = 128 gives 13440 / 255 ≈ 52.71, which rounds to 53, so the value is drawn
    // at y = 52.
    static int y_of(int v) { return 105 - int(round_half_even(v * 105.0L / 255.0L)); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const ToneTable& t = d_.current_table();
        p.setPen(Qt::black);
        // Each segment joins level b-1 at x = b+1 to level b at x = b+2, so 255 segments draw the
        // whole table from x = 2 to x = 257.
        for (int b = 1; b < 256; ++b) p.drawLine(b + 1, y_of(t[size_t(b - 1)]), b + 2, y_of(t[size_t(b)]));
        if (marker >= 0) {
            p.setPen(Qt::gray);
            p.drawLine(marker + 2, 0, marker + 2, 105);
        }
    }
    // Only stores the start point; in free-hand mode the drawing happens on the following moves.
    void mousePressEvent(QMouseEvent* e) override { last_ = e->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPoint at = e->position().toPoint();
        // In free-hand mode a left-drag writes the stroke from the previous mouse point into the
        // current table; otherwise moving the mouse only reports the value under it.
        if (d_.free_hand->isChecked()) {
            if (e->buttons() & Qt::LeftButton) {
                free_hand_stroke(d_.current_table(), last_.x(), last_.y(), at.x(), at.y());
                update();
            }
        } else {
            // The 2-pixel margin is removed and the result clamped, so x = 1 still reads level 0
            // and anything past the right end reads 255.
            const int n = std::clamp(at.x() - 2, 0, 255);
            marker = n;
            d_.curve_label->setText(QString("In: %1  Out: %2").arg(n).arg(d_.current_table()[size_t(n)]));
            update();
        }
        // Updated on every move, with or without a button held, so the next stroke segment starts
        // where the mouse last was.
        last_ = at;
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (!d_.free_hand->isChecked()) return;
        update();
        // The tables and the autopreview are rebuilt once per finished free-hand stroke, not once
        // per mouse move.
        d_.refresh_changes();
    }

private:
    ColourControlDialog& d_;
    QPoint last_;
};

// One histogram image: for level n a line at x = n + 2 from y = 106 to 105 - round(count 105 / max).
class HistogramView : public QWidget {
public:
    // h_ refers to one of the dialog's two Histograms members, so counting into that member
    // changes what this view draws on its next paint.
    HistogramView(ColourControlDialog& d, const Histograms& h, bool layer) : QWidget(&d), d_(d), h_(h), layer_(layer) {
        setFixedSize(260, 107);
        setMouseTracking(true);
    }
    uint32_t max_count() const {
        const auto& t = h_.counts[size_t(d_.channel())];
        // The result is at least 1, so an empty histogram never divides by zero in paintEvent.
        return std::max<uint32_t>(1, *std::max_element(t.begin(), t.end()));
    }
    int marker() const { return marker_; }
    void hide_marker() {
        if (marker_ < 0) return;
        marker_ = -1;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const auto& t = h_.counts[size_t(d_.channel())];
        const uint32_t max = max_count();
        p.setPen(Qt::black);
        for (int n = 0; n < 256; ++n)
            if (t[size_t(n)]) p.drawLine(n + 2, 106, n + 2, 105 - int(round_half_even(t[size_t(n)] * 105.0L / max)));
        if (marker_ >= 0) {
            p.setPen(Qt::red);
            p.drawLine(marker_ + 2, 0, marker_ + 2, 106);
        }
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Uses the same 2-pixel offset as the curve: x = 2 is level 0.
        marker_ = std::clamp(int(e->position().x()) - 2, 0, 255);
        const uint32_t count = h_.counts[size_t(d_.channel())][size_t(marker_)];
        // The layer view writes into layer_label, together with the layer's total; the preview
        // view writes into preview_label.
        QLabel* label = layer_ ? d_.layer_label : d_.preview_label;
        label->setText(layer_ ? QString("Level: %1  Number: %2  Max: %3  Total: %4")
                                    .arg(marker_)
                                    .arg(count)
                                    .arg(max_count())
                                    .arg(d_.layer_total_)
                              : QString("Level: %1  Grey: %2  Max: %3").arg(marker_).arg(count).arg(max_count()));
        update();
    }

private:
    ColourControlDialog& d_;
    const Histograms& h_;
    bool layer_;
    int marker_ = -1;
};

namespace {

QString level_text(int v) { return QString::number(v); }
// Five decimals, as the gamma and contrast boxes show them; drag_box stores its dragged values
// through this same text.
QString real_text(long double v) { return QString::number(double(v), 'f', 5); }

} // namespace

ColourControlDialog::ColourControlDialog(EditorWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setWindowTitle("Color Control");
    // Starts on top, matching the "Always on top" box that is checked below.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* top = new QVBoxLayout(this);

    // "General settings"
    auto* general = new QGroupBox("General settings", this);
    auto* gl = new QHBoxLayout(general);
    entire_layer = new QRadioButton("Apply on the entire layer", general);
    selected_area = new QRadioButton("Apply on the selected area", general);
    always_on_top = new QCheckBox("Always on top", general);
    entire_layer->setChecked(true);
    always_on_top->setChecked(true);
    gl->addWidget(entire_layer);
    gl->addWidget(selected_area);
    gl->addWidget(always_on_top);
    top->addWidget(general);

    // "Histograms"
    auto* hist = new QGroupBox("Histograms", this);
    auto* hl = new QVBoxLayout(hist);
    channel_list = new QComboBox(hist);
    channel_list->addItems({"RGB", "R", "G", "B"});
    // The views are bound to layer_histogram and preview_histogram and draw whatever those members
    // hold at paint time.
    layer_view = new HistogramView(*this, layer_histogram, true);
    preview_view = new HistogramView(*this, preview_histogram, false);
    layer_label = new QLabel("Level:  Number:  Max:  Total:", hist);
    preview_label = new QLabel("Level:  Number:  Max:", hist);
    hl->addWidget(channel_list);
    hl->addWidget(layer_view);
    hl->addWidget(layer_label);
    hl->addWidget(preview_view);
    hl->addWidget(preview_label);

    auto* tools = new QHBoxLayout;
    tools->addWidget(hist);

    // "   Classic RGB Control"
    auto* classic = new QGroupBox(this);
    auto* cl = new QGridLayout(classic);
    classic_tool = new QRadioButton("   Classic RGB Control", classic);
    classic_tool->setChecked(true);
    cl->addWidget(classic_tool, 0, 0, 1, 4);
    curve = new CurveView(*this);
    curve_label = new QLabel("In:  Out:", classic);
    cl->addWidget(curve, 1, 0, 1, 4);
    cl->addWidget(curve_label, 2, 0, 1, 4);
    free_hand = new QCheckBox("Free hand", classic);
    reset = new QPushButton("Reset", classic);
    smoothen = new QPushButton("Smoothen", classic);
    sharpen = new QPushButton("Sharpen", classic);
    cl->addWidget(free_hand, 3, 0);
    cl->addWidget(reset, 3, 1);
    cl->addWidget(smoothen, 3, 2);
    cl->addWidget(sharpen, 3, 3);
    auto_rgb = new QPushButton("Auto (RGB)", classic);
    auto_one = new QPushButton("Auto (one channel)", classic);
    auto_all = new QPushButton("Auto (all channels)", classic);
    more = new QPushButton(">>", classic);
    auto* menu = new QMenu(more);
    QAction* set_black = menu->addAction("Setare minim pentru negru");
    QAction* set_white = menu->addAction("Setare maxim pentru alb");
    QAction* set_grey = menu->addAction("Setare valoare pentru gri");
    // Checked by default. With it checked, run_auto for "RGB" or "all channels" first sets every
    // record's levels back to 255/0/128.
    preemptive_reset = menu->addAction("Resetare preemptiva");
    preemptive_reset->setCheckable(true);
    preemptive_reset->setChecked(true);
    more->setMenu(menu);
    cl->addWidget(auto_rgb, 4, 0);
    cl->addWidget(auto_one, 4, 1);
    cl->addWidget(auto_all, 4, 2);
    cl->addWidget(more, 4, 3);
    pick = new QPushButton("Pick", classic);
    pick->setCheckable(true);
    pick_white = new QRadioButton("White", classic);
    pick_grey = new QRadioButton("Grey", classic);
    pick_black = new QRadioButton("Black", classic);
    pick_white->setChecked(true);
    pick_all = new QCheckBox("All channels", classic);
    auto* pl = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{pick, pick_white, pick_grey, pick_black, pick_all}) pl->addWidget(w);
    cl->addLayout(pl, 5, 0, 1, 4);
    autopreview = new QCheckBox("Autopreview", classic);
    preview = new QPushButton("Preview", classic);
    apply = new QPushButton("Apply", classic);
    reset_all = new QPushButton("Reset all", classic);
    cl->addWidget(autopreview, 6, 0);
    cl->addWidget(preview, 6, 1);
    cl->addWidget(apply, 6, 2);
    cl->addWidget(reset_all, 6, 3);
    const auto box = [&](const QString& text) {
        auto* e = new QLineEdit(text, classic);
        e->setFixedWidth(81);
        return e;
    };
    // Each box starts with the identity level for its row: white 255, black 0, grey 128.
    in_white = box("255"), out_white = box("255"), in_black = box("0"), out_black = box("0");
    in_grey = box("128"), out_grey = box("128");
    const std::array<std::pair<const char*, std::pair<QLineEdit*, QLineEdit*>>, 3> rows{
        {{"White:", {in_white, out_white}}, {"Black:", {in_black, out_black}}, {"Grey:", {in_grey, out_grey}}}};
    int row = 7;
    for (const auto& [name, boxes] : rows) {
        // Each caption beside its box (never over it: the boxes take clicks and Shift-drags).
        cl->addWidget(new QLabel(name, classic), row, 0);
        for (int side = 0; side < 2; ++side) {
            auto* cell = new QHBoxLayout;
            cell->addWidget(new QLabel(side ? "Out:" : "In:", classic));
            cell->addStretch(1);
            cell->addWidget(side ? boxes.second : boxes.first);
            cl->addLayout(cell, row, 1 + side);
        }
        ++row;
    }
    cl->addWidget(new QLabel("Additional non-linear effects:", classic), row++, 0, 1, 4);
    gamma = new QLineEdit("1.00000", classic);
    contrast = new QLineEdit("0.00000", classic);
    gamma->setFixedWidth(97);
    contrast->setFixedWidth(97);
    cl->addWidget(new QLabel("Gamma:", classic), row, 0);
    cl->addWidget(gamma, row, 1);
    cl->addWidget(new QLabel("Contrast (NL):", classic), row, 2);
    cl->addWidget(contrast, row++, 3);
    pre_processing = new QRadioButton("Pre-processing", classic);
    post_processing = new QRadioButton("Post-processing (recommended)", classic);
    post_processing->setChecked(true);
    cl->addWidget(pre_processing, row, 0, 1, 2);
    cl->addWidget(post_processing, row, 2, 1, 2);
    tools->addWidget(classic);

    // "   RGB/HSL Control (equations)"
    auto* eq = new QGroupBox(this);
    auto* el = new QGridLayout(eq);
    equation_tool = new QRadioButton("   RGB/HSL Control (equations)", eq);
    el->addWidget(equation_tool, 0, 0, 1, 5);
    const char* labels[3] = {"R:", "G:", "B:"};
    const char* defaults[3] = {"a", "b", "c"};
    // For each of the three formulas this builds a label, a text box and a group of three fold
    // buttons with ids 0..2, which equation_params maps to mirror, wrap and boundary.
    for (size_t k = 0; k < 3; ++k) {
        formula_labels[k] = new QLabel(labels[k], eq);
        formulas[k] = new QLineEdit(defaults[k], eq);
        folds[k] = new QButtonGroup(eq);
        el->addWidget(formula_labels[k], int(k) + 1, 0);
        el->addWidget(formulas[k], int(k) + 1, 1);
        const char* hints[3] = {"Mirror", "Wrap", "Boundary"};
        for (int m = 0; m < 3; ++m) {
            auto* b = new QRadioButton(eq);
            b->setToolTip(hints[m]);
            folds[k]->addButton(b, m);
            el->addWidget(b, int(k) + 1, 2 + m);
        }
        // Mirror is the starting fold for every formula.
        folds[k]->button(0)->setChecked(true);
    }
    rgb_result = new QRadioButton("RGB Result", eq);
    hsl_result = new QRadioButton("HSL Result", eq);
    rgb_result->setChecked(true);
    preview_eq = new QPushButton("Preview", eq);
    apply_eq = new QPushButton("Apply", eq);
    el->addWidget(rgb_result, 4, 0, 1, 2);
    el->addWidget(hsl_result, 4, 2, 1, 3);
    el->addWidget(preview_eq, 5, 0, 1, 2);
    el->addWidget(apply_eq, 5, 2, 1, 3);
    tools->addWidget(eq);
    top->addLayout(tools);

    // The two tool captions are one choice; the radio buttons that share a group box form their own
    // choices (a group box alone would make all of them one).
    auto* which = new QButtonGroup(this);
    which->addButton(classic_tool);
    which->addButton(equation_tool);
    auto* pick_level_group = new QButtonGroup(this);
    for (QRadioButton* b : {pick_white, pick_grey, pick_black}) pick_level_group->addButton(b);
    auto* processing = new QButtonGroup(this);
    processing->addButton(pre_processing);
    processing->addButton(post_processing);
    auto* result = new QButtonGroup(this);
    result->addButton(rgb_result);
    result->addButton(hsl_result);
    auto* scope = new QButtonGroup(this);
    scope->addButton(entire_layer);
    scope->addButton(selected_area);
    classic_tool->setChecked(true);
    pick_white->setChecked(true);
    post_processing->setChecked(true);
    rgb_result->setChecked(true);

    // ---- wiring ----
    connect(always_on_top, &QCheckBox::toggled, this, [this](bool on) {
        // Changing the window flags hides a visible window, so the dialog is shown again when it
        // was on screen.
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (shown) show();
    });
    // clicked fires only on user choices, so the stored region is taken again only when the user
    // picks a scope.
    connect(entire_layer, &QRadioButton::clicked, this, &ColourControlDialog::scope_changed);
    connect(selected_area, &QRadioButton::clicked, this, &ColourControlDialog::scope_changed);
    connect(channel_list, &QComboBox::currentIndexChanged, this, &ColourControlDialog::channel_changed);
    connect(free_hand, &QCheckBox::toggled, this, [this] { refresh_changes(); });
    // Reset, Smoothen and Sharpen change the tables directly and redraw only the curve; they do
    // not touch the records or render the preview.
    connect(reset, &QPushButton::clicked, this, [this] {
        tables.reset();
        curve->update();
    });
    connect(smoothen, &QPushButton::clicked, this, [this] {
        smoothen_table(current_table());
        curve->update();
    });
    connect(sharpen, &QPushButton::clicked, this, [this] {
        sharpen_table(current_table());
        curve->update();
    });
    // The argument selects what run_auto adjusts: 0 is the RGB record only, 1 is the chosen
    // channel, 2 is R, G and B.
    connect(auto_rgb, &QPushButton::clicked, this, [this] { run_auto(0); });
    connect(auto_one, &QPushButton::clicked, this, [this] { run_auto(1); });
    connect(auto_all, &QPushButton::clicked, this, [this] { run_auto(2); });
    connect(set_black, &QAction::triggered, this, [this] {
        // The fraction is asked for as a percentage, so the default "0.5" stores 0.005.
        ask_fraction(fractions.black, "Minimum for black", "Insert the minimum integral value for black (%):", "0.5");
    });
    connect(set_white, &QAction::triggered, this, [this] {
        ask_fraction(fractions.white, "Maximum for white", "Insert the maximum integral value for white (%):", "0.5");
    });
    connect(set_grey, &QAction::triggered, this,
            [this] { ask_fraction(fractions.grey, "Value for grey", "Insert the integral value for grey (%):", "50"); });
    // "Pick" switches the active document to the pick tool, and back to no tool when released.
    connect(pick, &QPushButton::toggled, this, [this](bool down) {
        TMDIChild* child = window_.active_child();
        if (!child) {
            // With no document the button springs back up; setChecked(false) calls this slot again
            // with down false, which returns at once.
            if (down) pick->setChecked(false);
            return;
        }
        child->document().active_tool = down ? kToolColourPick : kToolNone;
    });
    connect(preview, &QPushButton::clicked, this, [this] {
        // The tables are rebuilt first so that the preview includes edits made while Autopreview
        // was off; true opens the preview window.
        build_tables_now();
        render_preview(true);
    });
    connect(apply, &QPushButton::clicked, this, &ColourControlDialog::apply_clicked);
    connect(reset_all, &QPushButton::clicked, this, [this] {
        // Sets the auto-level fractions and all records to their defaults and shows them;
        // channel_changed then counts and previews again before the tables are rebuilt.
        fractions = AutoLevelFractions{};
        reset_records();
        channel_changed();
        build_tables_now();
        render_preview();
    });
    // The same six (box, level, out) triples appear again in drag_box.
    const std::array<std::tuple<QLineEdit*, LevelKind, bool>, 6> levels{{{in_white, LevelKind::White, false},
                                                                         {out_white, LevelKind::White, true},
                                                                         {in_black, LevelKind::Black, false},
                                                                         {out_black, LevelKind::Black, true},
                                                                         {in_grey, LevelKind::Grey, false},
                                                                         {out_grey, LevelKind::Grey, true}}};
    for (const auto& [b, kind, out] : levels) {
        // Plain copies of the structured bindings, so the lambda can capture them by value.
        QLineEdit* e = b;
        const LevelKind k = kind;
        const bool o = out;
        connect(e, &QLineEdit::textEdited, this, [this, e, k, o] { level_edited(e, k, o); });
        // When editing ends the boxes are rewritten from the record, so text that was ignored is
        // replaced by the stored value.
        connect(e, &QLineEdit::editingFinished, this, [this] { show_record(); });
    }
    // Double clicks on the grey boxes, Shift-drags in every record box, the right button on "Preview".
    for (QLineEdit* e : {in_white, out_white, in_black, out_black, in_grey, out_grey, gamma, contrast})
        e->installEventFilter(this);
    preview->installEventFilter(this);
    // Moving over the group boxes hides the markers of the curve and the histograms.
    for (QGroupBox* g : {general, hist, classic, eq}) {
        g->setMouseTracking(true);
        g->installEventFilter(this);
    }
    connect(gamma, &QLineEdit::textEdited, this, [this](const QString& t) {
        try {
            // Text that does not parse leaves the current channel's gamma unchanged.
            records[size_t(channel())].gamma = real_from_text(t.toStdString());
            refresh_changes();
        } catch (const Error&) {
        }
    });
    connect(contrast, &QLineEdit::textEdited, this, [this](const QString& t) {
        try {
            records[size_t(channel())].contrast = real_from_text(t.toStdString());
            refresh_changes();
        } catch (const Error&) {
        }
    });
    // toggled fires on pre_processing whenever the choice between the pair changes, in either
    // direction.
    connect(pre_processing, &QRadioButton::toggled, this, [this] { refresh_changes(); });
    connect(rgb_result, &QRadioButton::clicked, this, [this] {
        const char* l[3] = {"R:", "G:", "B:"};
        for (size_t k = 0; k < 3; ++k) formula_labels[k]->setText(l[k]);
        // The RGB result names the rows R, G, B and sets the first formula's fold to mirror; the
        // HSL result below names them H, S, L and sets it to wrap.
        folds[0]->button(0)->setChecked(true);
    });
    connect(hsl_result, &QRadioButton::clicked, this, [this] {
        const char* l[3] = {"H:", "S:", "L:"};
        for (size_t k = 0; k < 3; ++k) formula_labels[k]->setText(l[k]);
        folds[0]->button(1)->setChecked(true);
    });
    connect(preview_eq, &QPushButton::clicked, this, &ColourControlDialog::render_preview_eq);
    connect(apply_eq, &QPushButton::clicked, this, &ColourControlDialog::apply_eq_clicked);
}

ToneOrder ColourControlDialog::order() const { return pre_processing->isChecked() ? ToneOrder::Pre : ToneOrder::Post; }
// A -1 index from an empty list is clamped, so it reads record 0 instead of indexing out of range.
int ColourControlDialog::channel() const { return std::clamp(channel_list->currentIndex(), 0, 3); }

std::vector<ParamText> ColourControlDialog::classic_params() const {
    // In free-hand mode a copy of the tables is finished and sent as text, so the dialog's own
    // tables stay as they are.
    std::vector<ParamText> kv = colour_control_params(records, order());
    if (free_hand->isChecked()) {
        CurveTables t = tables;
        build_edited_tables(t);
        kv.emplace_back("tables", tables_text(t));
    }
    return kv;
}

std::vector<ParamText> ColourControlDialog::equation_params() const {
    const char* modes[3] = {"mirror", "wrap", "boundary"};
    std::string fold;
    // Example: checked ids 0, 1 and 2 give "mirror,wrap,boundary"; a group with nothing checked
    // (-1) counts as mirror.
    for (size_t k = 0; k < 3; ++k) fold += std::string(k ? "," : "") + modes[std::clamp(folds[k]->checkedId(), 0, 2)];
    return {{"r", formulas[0]->text().toStdString()},
            {"g", formulas[1]->text().toStdString()},
            {"b", formulas[2]->text().toStdString()},
            {"fold", fold},
            {"result", hsl_result->isChecked() ? "HSL" : "RGB"}};
}

void ColourControlDialog::build_tables_now() {
    // In free-hand mode the tables are built from the drawn curve; otherwise they are built from
    // the records in the chosen order.
    if (free_hand->isChecked()) build_edited_tables(tables);
    else build_tables(records, order(), tables);
}

void ColourControlDialog::refresh_changes() {
    // While show_record rewrites the boxes, updating_ is set, so their handlers do not rebuild or
    // preview on every text change.
    if (updating_) return;
    build_tables_now();
    curve->update();
    if (autopreview->isChecked()) render_preview();
}

void ColourControlDialog::show_record() {
    updating_ = true;
    const ChannelRecord& r = records[size_t(channel())];
    in_white->setText(level_text(r.in_white));
    out_white->setText(level_text(r.out_white));
    in_black->setText(level_text(r.in_black));
    out_black->setText(level_text(r.out_black));
    in_grey->setText(level_text(r.in_grey));
    out_grey->setText(level_text(r.out_grey));
    gamma->setText(real_text(r.gamma));
    contrast->setText(real_text(r.contrast));
    updating_ = false;
}

void ColourControlDialog::level_edited(QLineEdit* box, LevelKind kind, bool out) {
    try {
        // Only the current channel's record changes; set_level decides how the other levels of
        // that record respond.
        set_level(records[size_t(channel())], kind, out, integer_from_text(box->text().toStdString()));
        refresh_changes();
    } catch (const Error&) {
        // Text that is not a number is ignored.
    }
}

void ColourControlDialog::reset_records() {
    records = ChannelRecords{};
    show_record();
}

void ColourControlDialog::pick_colour(Rgb colour) {
    // Does nothing unless "Pick" is down. "All channels" decides whether the picked colour sets
    // every channel's record or only the current one.
    if (!pick->isChecked()) return;
    const LevelKind kind = pick_white->isChecked() ? LevelKind::White : pick_grey->isChecked() ? LevelKind::Grey : LevelKind::Black;
    pick_level(records, channel(), kind, pick_all->isChecked(), colour);
    show_record();
    refresh_changes();
}

void ColourControlDialog::ask_fraction(double& fraction, const QString& title, const QString& label, const QString& text) {
    bool ok = false;
    const QString answer = QInputDialog::getText(this, title, label, QLineEdit::Normal, text, &ok);
    // Cancel leaves the fraction as it was; a number that cannot be read shows the error and also
    // leaves it as it was.
    if (!ok) return;
    try {
        fraction = double(real_from_text(answer.toStdString()) / 100);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

std::optional<ColourControlDialog::Target> ColourControlDialog::target() {
    TMDIChild* child = window_.active_child();
    // Returns nullopt with no document, with a command layer out of range, or with a layer that
    // has no pixels. For "selected area" it can return a Target whose rect is empty, so callers
    // test rect.empty() separately.
    if (!child) return std::nullopt;
    const int index = window_.command_layer();
    const Document& doc = child->document();
    if (index < 0 || index >= int(doc.layers.size())) return std::nullopt;
    const layer& l = doc.layers[size_t(index)];
    if (l.width < 1 || l.height < 1) return std::nullopt;
    Target t;
    t.index = index;
    t.rect = whole_rect(l.width, l.height);
    if (selected_area->isChecked()) {
        // The stored region, clipped to the current layer (and the surface) every time it is used.
        const SurfaceRect on_surface{std::max(stored_region_.x1, 0), std::max(stored_region_.y1, 0),
                                     std::min(stored_region_.x2, doc.surface_width - 1),
                                     std::min(stored_region_.y2, doc.surface_height - 1)};
        const SurfaceRect r = clip_to_layer(doc, l, on_surface);
        // A region entirely outside the surface or the layer yields an empty rect rather than
        // nullopt.
        if (on_surface.empty() || r.empty()) {
            t.rect = LayerRect{};
            return t;
        }
        const int left = l.x + doc.surface_offset_x, top = l.y + doc.surface_offset_y;
        // Example: a layer at x = 10 with a surface offset of 5, and a clipped region starting at
        // surface x = 20, gives a layer x1 of 5.
        t.rect = LayerRect{r.x1 - left, r.y1 - top, r.x2 - left, r.y2 - top};
        t.surface = r;
        t.weight = OpacityMap(r.width(), r.height());
        // The weight map covers only the region. It is filled from the selection only when the
        // selection has the surface's size; otherwise it keeps the contents it was created with.
        if (doc.selection.width() == doc.surface_width && doc.selection.height() == doc.surface_height)
            for (int y = r.y1; y <= r.y2; ++y)
                std::copy_n(doc.selection.row(y) + r.x1, r.width(), t.weight.row(y - r.y1));
    }
    return t;
}

void ColourControlDialog::count_layer_histogram() {
    layer_histogram = Histograms{};
    int64_t total = 0;
    if (std::optional<Target> t = target(); t && !t->rect.empty()) {
        const layer& l = window_.active_child()->document().layers[size_t(t->index)];
        layer_histogram = count_histograms(l.bitmap, t->rect, t->surface ? &t->weight : nullptr);
        // Total is the whole layer's pixel count, even when only a region was counted.
        total = int64_t(l.width) * l.height;
    }
    layer_total_ = total;
    // This shorter text is replaced by the full one as soon as the mouse moves over the layer
    // view.
    layer_label->setText(QString("Max: %1  Total: %2").arg(layer_view->max_count()).arg(total));
    redraw_histograms();
}

void ColourControlDialog::redraw_histograms() {
    layer_view->update();
    preview_view->update();
    preview_label->setText(QString("Max: %1").arg(preview_view->max_count()));
}

void ColourControlDialog::render_preview(bool show_window) {
    std::optional<Target> t = target();
    if (!t) {
        preview_histogram = Histograms{};
        redraw_histograms();
        return;
    }
    const layer& l = window_.active_child()->document().layers[size_t(t->index)];
    // The preview works on a copy of the layer bitmap; the layer itself never changes here.
    RgbMap shown = l.bitmap;
    if (!t->rect.empty()) {
        apply_tables(shown, tables, t->rect, t->surface ? &t->weight : nullptr);
        preview_histogram = count_histograms(shown, t->rect, t->surface ? &t->weight : nullptr);
    } else {
        preview_histogram = Histograms{};
    }
    // The picture goes to the preview window when asked for, or when that window is already open.
    if (PreviewWindow* p = window_.preview_window(); p && (show_window || p->isVisible()))
        p->show_picture(picture_of_map(shown), "Previzualizare nivele",
                        QSize(std::min(shown.width(), 800), std::min(shown.height(), 600)));
    redraw_histograms();
}

void ColourControlDialog::render_preview_eq() {
    std::optional<Target> t = target();
    // Unlike render_preview, with no usable target this returns and leaves the preview histogram
    // as it was.
    if (!t || t->rect.empty()) return;
    const layer& l = window_.active_child()->document().layers[size_t(t->index)];
    RgbMap shown = l.bitmap;
    try {
        const std::vector<ParamText> kv = equation_params();
        EffectMaps maps{shown, l.opacity_map};
        EffectJob job;
        job.region = t->rect;
        job.weight = t->surface ? &t->weight : nullptr;
        // The text is parsed by the effect's own parser, so a bad formula throws, is shown, and
        // leaves the histograms untouched.
        colour_equations_effect().apply(parse_effect_params(colour_equations_effect(), kv), maps, job);
        shown = std::move(maps.rgb);
    } catch (const std::exception& e) {
        window_.show_error(e);
        return;
    }
    preview_histogram = count_histograms(shown, t->rect, t->surface ? &t->weight : nullptr);
    // Shows the picture whenever a preview window exists, visible or not.
    if (PreviewWindow* p = window_.preview_window())
        p->show_picture(picture_of_map(shown), "Previzualizare nivele",
                        QSize(std::min(shown.width(), 800), std::min(shown.height(), 600)));
    redraw_histograms();
}

void ColourControlDialog::apply_clicked() {
    // The tables are rebuilt before anything else, so classic_params and the curve agree with the
    // latest edits.
    build_tables_now();
    std::optional<Target> t = target();
    if (!t) return;
    try {
        if (t->rect.empty()) return;
        window_.show_change(apply_effect(window_.session(), "colour-control", classic_params(), t->index, t->surface,
                                         t->surface.has_value()));
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
    // Counted again whether the apply succeeded, failed or was cancelled; the preview histogram is
    // then the same as the layer's.
    count_layer_histogram();
    preview_histogram = layer_histogram;
    redraw_histograms();
}

void ColourControlDialog::apply_eq_clicked() {
    std::optional<Target> t = target();
    if (!t || t->rect.empty()) return;
    try {
        window_.show_change(apply_effect(window_.session(), "colour-equations", equation_params(), t->index, t->surface,
                                         t->surface.has_value()));
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
    count_layer_histogram();
    preview_histogram = layer_histogram;
    redraw_histograms();
}

void ColourControlDialog::run_auto(int which) {
    // Works from layer_histogram as it was last counted.
    if (!target()) return;
    const TMDIChild* child = window_.active_child();
    // command_layer is used directly as an index because target() has just checked that it is in
    // range.
    const layer& l = child->document().layers[size_t(window_.command_layer())];
    const int64_t pixels = int64_t(l.width) * l.height;
    // Per-channel auto (1) never resets. The reset sets every record's levels to identity but
    // keeps gamma and contrast.
    if (which != 1 && preemptive_reset->isChecked())
        for (ChannelRecord& r : records) {
            r.in_white = r.out_white = 255;
            r.in_black = r.out_black = 0;
            r.in_grey = r.out_grey = 128;
        }
    if (which == 0) auto_levels(records[0], layer_histogram.counts[0], pixels, fractions);
    else if (which == 1) auto_levels(records[size_t(channel())], layer_histogram.counts[size_t(channel())], pixels, fractions);
    else
        for (size_t c = 1; c < 4; ++c) auto_levels(records[c], layer_histogram.counts[c], pixels, fractions);
    show_record();
    build_tables_now();
    curve->update();
    if ((which == 0 && channel() != 0) || (which == 2 && channel() == 0)) render_preview();
}

void ColourControlDialog::channel_changed() {
    // Order: the boxes from the current record, the layer histogram, then the preview for
    // whichever tool is chosen, and finally the curve.
    show_record();
    count_layer_histogram();
    if (equation_tool->isChecked()) render_preview_eq();
    else {
        build_tables_now();
        render_preview();
    }
    curve->update();
}

void ColourControlDialog::scope_changed() {
    // The region is taken from the selection (threshold 1) only at this moment and reused
    // afterwards; a later change of the selection applies only after the scope is chosen again.
    stored_region_ = SurfaceRect{};
    if (selected_area->isChecked()) {
        TMDIChild* child = window_.active_child();
        bool empty = !child;
        if (child) {
            stored_region_ = selection_bounds(child->document().selection, 1);
            std::optional<Target> t = target();
            empty = !t || t->rect.empty();
        }
        // An empty region switches back to the whole layer.
        if (empty) entire_layer->setChecked(true);
    }
    // Recounts the histograms and the preview for the new scope.
    channel_changed();
}

QWidget* ColourControlDialog::curve_view() const { return curve; }

bool ColourControlDialog::markers_shown() const {
    return curve->marker >= 0 || layer_view->marker() >= 0 || preview_view->marker() >= 0;
}

void ColourControlDialog::hide_markers() {
    layer_view->hide_marker();
    preview_view->hide_marker();
    if (curve->marker >= 0) {
        curve->marker = -1;
        curve->update();
    }
}

// Returns true only when `box` is one of the eight record boxes; the event filter then consumes
// the event.
bool ColourControlDialog::drag_box(QObject* box, int x) {
    ChannelRecord& r = records[size_t(channel())];
    const std::array<std::tuple<QLineEdit*, LevelKind, bool>, 6> levels{{{in_white, LevelKind::White, false},
                                                                         {out_white, LevelKind::White, true},
                                                                         {in_black, LevelKind::Black, false},
                                                                         {out_black, LevelKind::Black, true},
                                                                         {in_grey, LevelKind::Grey, false},
                                                                         {out_grey, LevelKind::Grey, true}}};
    bool found = false;
    // `x` is the mouse position inside the box, which drag_level turns into the chosen level.
    for (const auto& [e, kind, out] : levels)
        if (e == box) {
            drag_level(r, kind, out, x);
            found = true;
        }
    // Gamma and contrast are stored as the box writes them, with five decimals.
    if (box == gamma) r.gamma = real_from_text(real_text(drag_gamma(x)).toStdString()), found = true;
    if (box == contrast) r.contrast = real_from_text(real_text(drag_contrast(x)).toStdString()), found = true;
    if (!found) return false;
    show_record();
    refresh_changes();
    return true;
}

// Returning true consumes the event, so a Shift-drag does not also select text in the box.
bool ColourControlDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        auto* m = static_cast<QMouseEvent*>(event);
        if (qobject_cast<QGroupBox*>(watched)) hide_markers();
        // Shift + left drag inside a record box sets it from the mouse position.
        else if ((m->buttons() & Qt::LeftButton) && (m->modifiers() & Qt::ShiftModifier) &&
                 drag_box(watched, int(m->position().x())))
            return true;
    }
    if (event->type() == QEvent::MouseButtonPress && qobject_cast<QLineEdit*>(watched)) {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ShiftModifier) &&
            drag_box(watched, int(m->position().x())))
            return true;
    }
    // A double click on a "Grey:" box sets that grey halfway between black and white.
    if (event->type() == QEvent::MouseButtonDblClick && (watched == in_grey || watched == out_grey)) {
        ChannelRecord& r = records[size_t(channel())];
        // Example: white 255 and black 0 give (255 + 0) >> 1 = 127.
        if (watched == in_grey) r.in_grey = (r.in_white + r.in_black) >> 1;
        else r.out_grey = (r.out_white + r.out_black) >> 1;
        show_record();
        refresh_changes();
        return true;
    }
    // A right-button press on "Preview" also shows the preview window.
    if (event->type() == QEvent::MouseButtonPress && watched == preview &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        if (PreviewWindow* p = window_.preview_window()) p->show();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ColourControlDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Each time the dialog is shown it counts and previews again for whichever document and layer
    // are now active.
    count_layer_histogram();
    build_tables_now();
    render_preview();
}

} // namespace vlr
