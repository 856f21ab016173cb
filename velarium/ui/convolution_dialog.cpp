/*
 * Builds the "Convolution" dialog as a scrollable column of group boxes, one per neighbourhood
 * effect, plus the shared "General settings". Each "Apply" hands apply() an effect name and a
 * deferred parameter function. apply() evaluates that function, appends general_params(), and runs
 * apply_effect over the whole layer or the selection bounds. The grid groups keep their divisor
 * boxes in step through calculate_3x3() and calculate_mxn(), which run on cell signals when
 * "Automatic" is checked and are muted by QSignalBlocker during programmatic fills. The in-line
 * grids are filled from inline_weights() with per-direction target_ and bluntness_ values that
 * persist between preset runs.
 */
#include "velarium/ui/convolution_dialog.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/commands/associated_effect.h"
#include "velarium/commands/effect_commands.h"
#include "velarium/document/document.h"
#include "velarium/effects/convolution.h"
#include "velarium/ui/editor_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vlr {

namespace {

// The range is set before the value, so the value is clamped against the new range rather than
// QSpinBox's default 0–99.
QSpinBox* spin(QWidget* parent, int lo, int hi, int value) {
    auto* s = new QSpinBox(parent);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

// QTableWidget takes rows before columns, so the parameters are swapped on the way in. The minimum
// height shows at most 7 rows of 22 px plus 6: 1 row gives 28, 3 rows give 72, 7 or more give 160.
QTableWidget* grid(QWidget* parent, int cols, int rows, int cell_width = 45) {
    auto* t = new QTableWidget(rows, cols, parent);
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->horizontalHeader()->setDefaultSectionSize(cell_width);
    t->verticalHeader()->setDefaultSectionSize(22);
    t->setMinimumHeight(std::min(rows, 7) * 22 + 6);
    return t;
}

// A cell that was never set has no item and reads as an empty string, which the converting callers
// then reject.
QString cell_text(const QTableWidget* g, int r, int c) {
    const QTableWidgetItem* item = g->item(r, c);
    return item ? item->text() : QString();
}

// Reuses an existing item so the cell keeps its item, and creates one only for a cell that has
// none yet.
void set_cell(QTableWidget* g, int r, int c, const QString& text) {
    if (QTableWidgetItem* item = g->item(r, c))
        item->setText(text);
    else
        g->setItem(r, c, new QTableWidgetItem(text));
}

// A real as text: general format, up to 15 significant digits.
QString real_text(long double v) {
    // 15 significant digits in general format, so 0.1L prints as "0.1", 1/3 as "0.333333333333333"
    // and 1e20 as "1e+20"; 64 bytes holds any such form.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    return QString::fromLatin1(buf);
}

// The cells row by row, as typed; an empty cell reads as text that does not convert.
std::string cells_text(const QTableWidget* g, bool integers) {
    // Cells are read row-major and joined by commas, so a 3x3 grid yields nine values and a grid
    // with no cells yields an empty string. A conversion failure throws out to apply(), and
    // nothing is applied.
    std::string out;
    for (int r = 0; r < g->rowCount(); ++r)
        for (int c = 0; c < g->columnCount(); ++c) {
            const std::string t = cell_text(g, r, c).trimmed().toStdString();
            std::string v;
            // nearbyint uses the current rounding mode, by default round-half-to-even, so "2.5"
            // becomes 2, "2.6" becomes 3 and "-1.5" becomes -2.
            if (integers) {
                // Each cell converted to a real and rounded to an integer.
                v = std::to_string(int64_t(std::nearbyint(real_from_text(t))));
            } else {
                // The real form is normalised through real_text, so "1.50" is passed as "1.5".
                v = real_text(real_from_text(t)).toStdString();
            }
            out += (out.empty() ? "" : ",") + v;
        }
    return out;
}

// A divisor box read at "Apply": 0 becomes 1 and the box shows "1".
std::string divisor_text(QLineEdit* box, bool integer) {
    // The zero test runs on the converted value, so "0", "0.0" and "-0" are all replaced by 1.
    // Text that does not convert throws here, before the box is touched.
    const long double v = real_from_text(box->text().trimmed().toStdString());
    if (v == 0) {
        box->setText("1");
        return "1";
    }
    return integer ? std::to_string(int64_t(std::nearbyint(v))) : real_text(v).toStdString();
}

} // namespace

// Every widget is parented to its group box, so Qt owns and deletes them with the dialog. Signal
// connections in each block are made after that block's widgets exist, because the lambdas read
// those members.
ConvolutionDialog::ConvolutionDialog(EditorWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setWindowTitle("Convolution");
    // The outer layout holds only the scroll area. All group boxes go into `column` on the content
    // widget, so the tall dialog scrolls inside its 560x700 size.
    auto* outer = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    resize(560, 700);

    // ---- "General settings"
    {
        auto* g = new QGroupBox("General settings", content);
        auto* l = new QGridLayout(g);
        entire_layer = new QRadioButton("Apply on the entire layer", g);
        selected_area = new QRadioButton("Apply on selected area", g);
        entire_layer->setChecked(true);
        auto* scope = new QButtonGroup(g);
        scope->addButton(entire_layer);
        scope->addButton(selected_area);
        use_blending = new QCheckBox("Use blending equations", g);
        use_blending->setChecked(true);
        opacity_edge = new QComboBox(g);
        // The index order matters: general_params() maps index 1 to "constant" and anything else
        // to "boundary".
        opacity_edge->addItems({"Boundary", "Constant"});
        opacity_constant = spin(g, 0, 255, 0);
        l->addWidget(entire_layer, 0, 0, 1, 2);
        l->addWidget(selected_area, 1, 0, 1, 2);
        l->addWidget(use_blending, 2, 0, 1, 2);
        l->addWidget(new QLabel("Extrapolate opacity:", g), 3, 0);
        l->addWidget(opacity_edge, 3, 1);
        l->addWidget(opacity_constant, 3, 2);
        column->addWidget(g);
    }

    // ---- "In-Line Convolution"
    {
        auto* g = new QGroupBox("In-Line Convolution", content);
        auto* l = new QGridLayout(g);
        // Both sizes are radii. The grid gets 2*r+1 columns, so the default 5 matches the
        // 11-column grids created below.
        inline_h = spin(g, 1, 100, 5);
        inline_v = spin(g, 1, 100, 5);
        inline_preset = new QComboBox(g);
        inline_preset->addItems({"Gauss", "Weibull"});
        inline_calculate = new QPushButton("Calculate", g);
        arithmetic = new QRadioButton("Arithmetic Mean (fast, recommended)", g);
        geometric = new QRadioButton("Geometric Mean (slow)", g);
        arithmetic->setChecked(true);
        auto* mean = new QButtonGroup(g);
        mean->addButton(arithmetic);
        mean->addButton(geometric);
        grid5 = grid(g, 11, 1, 60);
        grid6 = grid(g, 11, 1, 60);
        inline_apply = new QPushButton("Apply", g);
        l->addWidget(new QLabel("Horizontal:", g), 0, 0);
        l->addWidget(inline_h, 0, 1);
        l->addWidget(new QLabel("Vertical:", g), 0, 2);
        l->addWidget(inline_v, 0, 3);
        l->addWidget(new QLabel("Presets:", g), 1, 0);
        l->addWidget(inline_preset, 1, 1);
        l->addWidget(inline_calculate, 1, 2);
        l->addWidget(grid5, 2, 0, 1, 4);
        l->addWidget(grid6, 3, 0, 1, 4);
        l->addWidget(arithmetic, 4, 0, 1, 2);
        l->addWidget(geometric, 4, 2, 1, 2);
        l->addWidget(inline_apply, 5, 3);
        column->addWidget(g);
        // Changing a size changes only the number of cells.
        connect(inline_h, &QSpinBox::valueChanged, this, [this](int r) { grid5->setColumnCount(2 * r + 1); });
        connect(inline_v, &QSpinBox::valueChanged, this, [this](int r) { grid6->setColumnCount(2 * r + 1); });
        // activated fires whenever the user picks an entry, even the current one, so choosing
        // "Gauss" again still re-runs the prompts.
        connect(inline_preset, &QComboBox::activated, this, [this] { inline_presets(); });
        connect(inline_calculate, &QPushButton::clicked, this, [this] { inline_presets(); });
        // The effect name is chosen at click time from the mean radio buttons. The parameters are
        // passed as a function so apply() reads the grids only after checking for an active
        // document, inside its try block.
        connect(inline_apply, &QPushButton::clicked, this,
                [this] { apply(inline_effect(), [this] { return inline_params(); }); });
        // At creation: Gauss weights for 11 cells in both grids.
        fill_inline_grid(grid5, 5, false, target_[0], bluntness_[0]);
        fill_inline_grid(grid6, 5, false, target_[1], bluntness_[1]);
    }

    // ---- "Fast Non-Linear Gauss Blur"
    {
        auto* g = new QGroupBox("Fast Non-Linear Gauss Blur", content);
        auto* l = new QHBoxLayout(g);
        // The radius is passed as the single key "r" by nonlinear_params().
        radius = spin(g, 1, 100, 3);
        nonlinear_apply = new QPushButton("Apply", g);
        l->addWidget(new QLabel("Radius:", g));
        l->addWidget(radius);
        l->addStretch();
        l->addWidget(nonlinear_apply);
        column->addWidget(g);
        connect(nonlinear_apply, &QPushButton::clicked, this,
                [this] { apply("nonlinear-gauss", [this] { return nonlinear_params(); }); });
    }

    // ---- "Fast Linear Blur"
    {
        auto* g = new QGroupBox("Fast Linear Blur", content);
        auto* l = new QHBoxLayout(g);
        box_h = spin(g, 1, 100, 10);
        box_v = spin(g, 1, 100, 10);
        box_apply = new QPushButton("Apply", g);
        l->addWidget(new QLabel("Horizontal:", g));
        l->addWidget(box_h);
        l->addWidget(new QLabel("Vertical:", g));
        l->addWidget(box_v);
        l->addStretch();
        l->addWidget(box_apply);
        column->addWidget(g);
        connect(box_apply, &QPushButton::clicked, this, [this] { apply("box", [this] { return box_params(); }); });
    }

    // ---- "Fast 3x3 convolution, with integer kernel"
    {
        auto* g = new QGroupBox("Fast 3x3 convolution, with integer kernel", content);
        auto* l = new QGridLayout(g);
        grid3 = grid(g, 3, 3);
        grid4 = grid(g, 3, 3);
        // The kernels are filled with "0" before the cellChanged connections below exist, so this
        // fill triggers no divisor calculation.
        for (QTableWidget* t : {grid3, grid4})
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) set_cell(t, r, c, "0");
        divisor3 = new QLineEdit("1", g);
        divisor4 = new QLineEdit("1", g);
        automatic3 = new QCheckBox("Automatic", g);
        automatic4 = new QCheckBox("Automatic", g);
        automatic3->setChecked(true);
        automatic4->setChecked(true);
        presets3 = new QComboBox(g);
        presets4 = new QComboBox(g);
        for (const Preset3x3& p : conv3x3_presets()) {
            presets3->addItem(p.name);
            presets4->addItem(p.name);
        }
        presets3->setCurrentIndex(-1);
        calculate3 = new QPushButton("Calcuate", g);
        calculate4 = new QPushButton("Calculate", g);
        conv3x3_apply = new QPushButton("Apply", g);
        l->addWidget(new QLabel("RGB", g), 0, 0);
        l->addWidget(new QLabel("Alpha", g), 0, 3);
        l->addWidget(grid3, 1, 0, 1, 3);
        l->addWidget(grid4, 1, 3, 1, 3);
        l->addWidget(new QLabel("Divisor:", g), 2, 0);
        l->addWidget(divisor3, 2, 1);
        l->addWidget(automatic3, 2, 2);
        l->addWidget(new QLabel("Divisor:", g), 2, 3);
        l->addWidget(divisor4, 2, 4);
        l->addWidget(automatic4, 2, 5);
        l->addWidget(presets3, 3, 0, 1, 2);
        l->addWidget(calculate3, 3, 2);
        l->addWidget(presets4, 3, 3, 1, 2);
        l->addWidget(calculate4, 3, 5);
        l->addWidget(conv3x3_apply, 4, 5);
        column->addWidget(g);
        // Picking a preset overwrites the grid and the divisor with the preset's own values.
        // choose_preset blocks the grid's signals so "Automatic" does not replace the preset
        // divisor with the cell sum.
        connect(presets3, &QComboBox::activated, this, [this] { choose_preset(presets3, grid3, divisor3); });
        connect(presets4, &QComboBox::activated, this, [this] { choose_preset(presets4, grid4, divisor4); });
        // The buttons pass quiet=false so a bad cell is reported. The cellChanged handlers pass
        // quiet=true so a half-typed cell fails silently and leaves the divisor as it was.
        connect(calculate3, &QPushButton::clicked, this, [this] { calculate_3x3(grid3, divisor3, false); });
        connect(calculate4, &QPushButton::clicked, this, [this] { calculate_3x3(grid4, divisor4, false); });
        // With "Automatic" checked, every committed cell edit re-sums all nine cells into the
        // divisor box.
        connect(grid3, &QTableWidget::cellChanged, this, [this] {
            if (automatic3->isChecked()) calculate_3x3(grid3, divisor3, true);
        });
        connect(grid4, &QTableWidget::cellChanged, this, [this] {
            if (automatic4->isChecked()) calculate_3x3(grid4, divisor4, true);
        });
        connect(conv3x3_apply, &QPushButton::clicked, this,
                [this] { apply("conv3x3", [this] { return conv3x3_params(); }); });
        // At creation: the alpha list starts on "Identity"; the RGB kernel stays all zeros.
        presets4->setCurrentText("Identity");
        // setCurrentText does not emit activated, so the preset is loaded by an explicit call.
        choose_preset(presets4, grid4, divisor4);
    }

    // ---- "Constant MxN constant kernel convolution"
    {
        auto* g = new QGroupBox("Constant MxN constant kernel convolution", content);
        auto* l = new QGridLayout(g);
        equation = new QComboBox(g);
        // Editable, so currentText() may be any typed expression, and setCurrentText can show a
        // formula that is not among the listed items.
        equation->setEditable(true);
        equation->addItems({"exp(0-0.7*(x^2+y^2))", "exp(0-(x^4+y^4)/200)"});
        equation->setCurrentText("exp(0-hypot(x,y))");
        evaluate = new QPushButton("Evaluate", g);
        // m and n are half-sizes: 3 gives 7 columns and 7 rows, matching the 7x7 grids created
        // below.
        mxn_m = spin(g, 1, 100, 3);
        mxn_n = spin(g, 1, 100, 3);
        rgb_toggle = new QPushButton("RGB", g);
        alpha_toggle = new QPushButton("Alpha", g);
        for (QPushButton* b : {rgb_toggle, alpha_toggle}) {
            b->setCheckable(true);
            b->setChecked(true);
        }
        grid1 = grid(g, 7, 7);
        grid2 = grid(g, 7, 7);
        divisor1 = new QLineEdit("1", g);
        divisor2 = new QLineEdit("1", g);
        automatic1 = new QCheckBox("Automatic", g);
        automatic2 = new QCheckBox("Automatic", g);
        automatic1->setChecked(true);
        automatic2->setChecked(true);
        calculate1 = new QPushButton("Calculate", g);
        calculate2 = new QPushButton("Calculate", g);
        mxn_apply = new QPushButton("Apply", g);
        l->addWidget(new QLabel("Convolution kernel equation:", g), 0, 0, 1, 2);
        l->addWidget(equation, 1, 0, 1, 3);
        l->addWidget(evaluate, 1, 3);
        l->addWidget(new QLabel("Columns (2*m+1):", g), 2, 0);
        l->addWidget(mxn_m, 2, 1);
        l->addWidget(new QLabel("Rows (2*n+1):", g), 2, 2);
        l->addWidget(mxn_n, 2, 3);
        l->addWidget(rgb_toggle, 3, 0);
        l->addWidget(new QLabel("Divisor:", g), 3, 1);
        l->addWidget(divisor1, 3, 2);
        l->addWidget(automatic1, 3, 3);
        l->addWidget(calculate1, 3, 4);
        l->addWidget(grid1, 4, 0, 1, 5);
        l->addWidget(alpha_toggle, 5, 0);
        l->addWidget(new QLabel("Divisor:", g), 5, 1);
        l->addWidget(divisor2, 5, 2);
        l->addWidget(automatic2, 5, 3);
        l->addWidget(calculate2, 5, 4);
        l->addWidget(grid2, 6, 0, 1, 5);
        l->addWidget(mxn_apply, 7, 4);
        column->addWidget(g);
        // Both grids are resized whatever the RGB/Alpha toggles say. Surviving cells keep their
        // text, new cells stay empty until the next evaluation, and cells cut off are dropped.
        auto resize_grids = [this] {
            for (QTableWidget* t : {grid1, grid2}) {
                t->setColumnCount(2 * mxn_m->value() + 1);
                t->setRowCount(2 * mxn_n->value() + 1);
            }
        };
        connect(mxn_m, &QSpinBox::valueChanged, this, resize_grids);
        connect(mxn_n, &QSpinBox::valueChanged, this, resize_grids);
        // mxn_cells may throw for an equation it cannot evaluate. The error is shown and the grids
        // keep their previous contents.
        connect(evaluate, &QPushButton::clicked, this, [this] {
            try {
                evaluate_equation();
            } catch (const std::exception& e) {
                window_.show_error(e);
            }
        });
        connect(calculate1, &QPushButton::clicked, this, [this] { calculate_mxn(grid1, divisor1, false); });
        connect(calculate2, &QPushButton::clicked, this, [this] { calculate_mxn(grid2, divisor2, false); });
        connect(grid1, &QTableWidget::cellChanged, this, [this] {
            if (automatic1->isChecked()) calculate_mxn(grid1, divisor1, true);
        });
        // The alpha MxN divisor is recalculated when a cell of grid2, grid3 or grid4 is clicked
        // while automatic2 is checked; editing a grid2 cell does not itself trigger it.
        for (QTableWidget* t : {grid2, grid3, grid4})
            connect(t, &QTableWidget::cellClicked, this, [this] {
                if (automatic2->isChecked()) calculate_mxn(grid2, divisor2, true);
            });
        connect(mxn_apply, &QPushButton::clicked, this, [this] { apply("mxn", [this] { return mxn_params(); }); });
        // At creation: the equation evaluated into both grids and their divisors calculated.
        evaluate_equation();
    }

    // ---- "Fast Min/Max Iterated Convolution of Proximity"
    {
        auto* g = new QGroupBox("Fast Min/Max Iterated Convolution of Proximity", content);
        auto* l = new QHBoxLayout(g);
        // Both radii range over 1–20; the chosen direction ("max" by default) becomes the effect
        // name at click time.
        minmax_h = spin(g, 1, 20, 2);
        minmax_v = spin(g, 1, 20, 2);
        min = new QRadioButton("MIN", g);
        max = new QRadioButton("MAX", g);
        max->setChecked(true);
        auto* which = new QButtonGroup(g);
        which->addButton(min);
        which->addButton(max);
        minmax_apply = new QPushButton("Apply", g);
        l->addWidget(new QLabel("Horizontal:", g));
        l->addWidget(minmax_h);
        l->addWidget(new QLabel("Vertical:", g));
        l->addWidget(minmax_v);
        l->addWidget(min);
        l->addWidget(max);
        l->addStretch();
        l->addWidget(minmax_apply);
        column->addWidget(g);
        connect(minmax_apply, &QPushButton::clicked, this,
                [this] { apply(min_max_effect(), [this] { return min_max_params(); }); });
    }

    // ---- "Iterated Convolution of Proximity"
    {
        auto* g = new QGroupBox("Iterated Convolution of Proximity", content);
        auto* l = new QGridLayout(g);
        square = new QRadioButton("Square", g);
        linear = new QRadioButton("Linear", g);
        linear->setChecked(true);
        auto* shape = new QButtonGroup(g);
        shape->addButton(square);
        shape->addButton(linear);
        l->addWidget(square, 0, 0);
        l->addWidget(linear, 0, 1);
        const char* labels[4] = {"R:", "G:", "B:", "A:"};
        // One formula per channel in R, G, B, A order. icp_params() pairs index k with key "r",
        // "g", "b" or "a" in that same order.
        const char* defaults[4] = {"max(a,x)", "max(b,y)", "max(c,t)", "max(d,e)"};
        for (int k = 0; k < 4; ++k) {
            icp_formula[k] = new QLineEdit(defaults[k], g);
            l->addWidget(new QLabel(labels[k], g), 1 + k, 0);
            l->addWidget(icp_formula[k], 1 + k, 1, 1, 3);
        }
        icp_h = spin(g, 1, 20, 2);
        icp_v = spin(g, 1, 20, 2);
        l->addWidget(new QLabel("Horizontal:", g), 5, 0);
        l->addWidget(icp_h, 5, 1);
        l->addWidget(new QLabel("Vertical:", g), 5, 2);
        l->addWidget(icp_v, 5, 3);
        l->addWidget(new QLabel("Initialization:", g), 6, 0);
        constant_init = new QRadioButton("Constant Value", g);
        in_bounds_init = new QRadioButton("In-Bounds Value", g);
        constant_init->setChecked(true);
        auto* init = new QButtonGroup(g);
        init->addButton(constant_init);
        init->addButton(in_bounds_init);
        l->addWidget(constant_init, 6, 1);
        l->addWidget(in_bounds_init, 6, 2);
        auto* values = new QHBoxLayout;
        for (int k = 0; k < 4; ++k) {
            // One starting value per channel, 0–255, sent as "init-r" … "init-a" whichever
            // initialization mode is chosen.
            icp_init[k] = spin(g, 0, 255, 0);
            values->addWidget(icp_init[k]);
        }
        l->addLayout(values, 7, 0, 1, 4);
        icp_apply = new QPushButton("Apply", g);
        l->addWidget(icp_apply, 8, 3);
        column->addWidget(g);
        connect(icp_apply, &QPushButton::clicked, this, [this] { apply("icp", [this] { return icp_params(); }); });
    }
    // The stretch keeps the group boxes packed at the top when the scroll area is taller than its
    // content.
    column->addStretch();
}

// "opacity-constant" is always sent, even with "Boundary" chosen. The blending keys come from the
// window's associated effect settings as they stand at the moment of the call, and only when "Use
// blending equations" is checked.
std::vector<ParamText> ConvolutionDialog::general_params() const {
    std::vector<ParamText> p{{"opacity-edge", opacity_edge->currentIndex() == 1 ? "constant" : "boundary"},
                             {"opacity-constant", std::to_string(opacity_constant->value())}};
    if (use_blending->isChecked())
        for (ParamText& kv : blending_params(window_.associated_effect().settings())) p.push_back(std::move(kv));
    return p;
}

// Does nothing without an active document, and nothing when the selection bounds are empty. A
// Cancelled exception ends the run silently, while any other std::exception is shown and leaves
// the document unchanged.
void ConvolutionDialog::apply(const std::string& name, const std::function<std::vector<ParamText>()>& params) {
    if (!window_.active_child()) return;
    try {
        Session& s = window_.session();
        const int layer = window_.command_layer();
        // The group's own keys come first and the general keys are appended after them. A cell or
        // divisor that fails to convert throws here, before any effect runs.
        std::vector<ParamText> keys = params();
        for (ParamText& kv : general_params()) keys.push_back(std::move(kv));
        Change change;
        if (selected_area->isChecked()) {
            // The selection's bounds (intensity above 1), weighted by the selection.
            const SurfaceRect bounds = selection_bounds(s.document->selection, 1);
            if (bounds.empty()) return;
            change = apply_effect(s, name, keys, layer, bounds, true);
        } else {
            change = apply_effect(s, name, keys, layer);
        }
        window_.show_change(change);
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

std::string ConvolutionDialog::inline_effect() const { return geometric->isChecked() ? "geometric" : "gauss"; }

// In-line weights are sent as integers, each cell rounded as in cells_text.
std::vector<ParamText> ConvolutionDialog::inline_params() {
    return {{"kernel-h", cells_text(grid5, true)}, {"kernel-v", cells_text(grid6, true)}};
}

std::vector<ParamText> ConvolutionDialog::nonlinear_params() const { return {{"r", std::to_string(radius->value())}}; }

std::vector<ParamText> ConvolutionDialog::box_params() const {
    return {{"h", std::to_string(box_h->value())}, {"v", std::to_string(box_v->value())}};
}

// Kernel cells and divisors are rounded to integers. A divisor box showing 0, for example after
// "Calculate" on a kernel summing to zero, is sent as "1" and redisplayed as "1".
std::vector<ParamText> ConvolutionDialog::conv3x3_params() {
    return {{"kernel", cells_text(grid3, true)},
            {"divisor", divisor_text(divisor3, true)},
            {"alpha-kernel", cells_text(grid4, true)},
            {"alpha-divisor", divisor_text(divisor4, true)}};
}

// The MxN grids keep real values: each cell goes through real_text, so up to 15 significant digits
// are passed, with m and n given separately so the effect can size the kernel.
std::vector<ParamText> ConvolutionDialog::mxn_params() {
    return {{"m", std::to_string(mxn_m->value())},
            {"n", std::to_string(mxn_n->value())},
            {"kernel", cells_text(grid1, false)},
            {"divisor", divisor_text(divisor1, false)},
            {"alpha-kernel", cells_text(grid2, false)},
            {"alpha-divisor", divisor_text(divisor2, false)}};
}

std::string ConvolutionDialog::min_max_effect() const { return max->isChecked() ? "max" : "min"; }

std::vector<ParamText> ConvolutionDialog::min_max_params() const {
    return {{"h", std::to_string(minmax_h->value())}, {"v", std::to_string(minmax_v->value())}};
}

// Four fixed keys come first, then per channel the formula (as typed, untrimmed) followed by its
// initial value: r, init-r, g, init-g, b, init-b, a, init-a.
std::vector<ParamText> ConvolutionDialog::icp_params() const {
    std::vector<ParamText> p{{"mode", square->isChecked() ? "square" : "linear"},
                             {"h", std::to_string(icp_h->value())},
                             {"v", std::to_string(icp_v->value())},
                             {"init", in_bounds_init->isChecked() ? "in-bounds" : "constant"}};
    const char* keys[4] = {"r", "g", "b", "a"};
    const char* init_keys[4] = {"init-r", "init-g", "init-b", "init-a"};
    for (int k = 0; k < 4; ++k) {
        p.push_back({keys[k], icp_formula[k]->text().toStdString()});
        p.push_back({init_keys[k], std::to_string(icp_init[k]->value())});
    }
    return p;
}

// `r` is the radius, so inline_weights is asked for 2*r+1 weights. The column count follows the
// length of the returned vector, and only row 0 is written. Any exception from inline_weights
// reaches the caller.
void ConvolutionDialog::fill_inline_grid(QTableWidget* g, int r, bool weibull, long double target,
                                         long double bluntness) {
    const std::vector<int32_t> w = inline_weights(2 * r + 1, weibull, target, bluntness);
    g->setColumnCount(int(w.size()));
    for (int i = 0; i < int(w.size()); ++i) set_cell(g, 0, i, QString::number(w[size_t(i)]));
}

// Runs the horizontal direction before the vertical one, updating target_ and bluntness_ as it
// goes. Any conversion error or size error returns at once, so the horizontal grid may already be
// refilled when the vertical one fails.
void ConvolutionDialog::inline_presets() {
    const bool weibull = inline_preset->currentIndex() == 1;
    Prompts& prompts = window_.session().prompts;
    QTableWidget* grids[2] = {grid5, grid6};
    QSpinBox* sizes[2] = {inline_h, inline_v};
    // The horizontal direction first, then the vertical one; a cancelled box keeps its default.
    for (int d = 0; d < 2; ++d) {
        // The prompt's default is the base-10 order of the stored target: the initial 10000 is
        // shown as "4". The accepted text is mapped back through uniformity_target.
        const long double order = std::log10(target_[d]);
        if (auto t = prompts.ask_text("Uniformity", "Insert uniformity order:", real_text(order).toStdString())) {
            try {
                target_[d] = uniformity_target(real_from_text(*t));
            } catch (const std::exception& e) {
                window_.show_error(e);
                return;
            }
        }
        if (weibull) {
            if (auto b = prompts.ask_text("Bluntness", "Insert bluntness factor:", real_text(bluntness_[d]).toStdString())) {
                try {
                    // Bluntness is clamped to 0.1–2.5, so 3 becomes 2.5 and 0.05 becomes 0.1. A
                    // cancelled prompt keeps the stored value.
                    bluntness_[d] = std::clamp(real_from_text(*b), 0.1L, 2.5L);
                } catch (const std::exception& e) {
                    window_.show_error(e);
                    return;
                }
            }
        }
        try {
            fill_inline_grid(grids[d], sizes[d]->value(), weibull, target_[d], bluntness_[d]);
        } catch (const Error& e) {
            window_.session().prompts.show_error(e.what());  // "Filter size overflow!"
            return;
        }
    }
}

// mxn_cells returns (2m+1)(2n+1) values row-major: for m=n=3 that is 49 values, and cell (r,c) is
// index r*7+c. If it throws, no grid or divisor is changed.
void ConvolutionDialog::evaluate_equation() {
    const int m = mxn_m->value(), n = mxn_n->value();
    const std::vector<long double> cells = mxn_cells(equation->currentText().toStdString(), m, n);
    for (auto [toggle, g] : {std::pair{rgb_toggle, grid1}, std::pair{alpha_toggle, grid2}}) {
        // A grid whose toggle is unchecked keeps its size and cells, and its divisor is not
        // recalculated below.
        if (!toggle->isChecked()) continue;
        // Blocked for this grid's iteration only, so the per-cell writes do not trigger the
        // automatic divisor handler dozens of times.
        const QSignalBlocker hold(g);
        g->setColumnCount(2 * m + 1);
        g->setRowCount(2 * n + 1);
        for (int r = 0; r <= 2 * n; ++r)
            for (int c = 0; c <= 2 * m; ++c) set_cell(g, r, c, real_text(cells[size_t(r * (2 * m + 1) + c)]));
    }
    // The divisors are computed once after the fill, with errors shown.
    if (rgb_toggle->isChecked()) calculate_mxn(grid1, divisor1, false);
    if (alpha_toggle->isChecked()) calculate_mxn(grid2, divisor2, false);
}

// Sums every cell as a real. The first cell that fails to convert stops the sum, leaves the
// divisor box unchanged and returns false, with a message unless quiet. Only vlr::Error is caught
// here.
bool ConvolutionDialog::calculate_mxn(QTableWidget* g, QLineEdit* divisor, bool quiet) {
    long double sum = 0;
    for (int r = 0; r < g->rowCount(); ++r)
        for (int c = 0; c < g->columnCount(); ++c) {
            try {
                sum += real_from_text(cell_text(g, r, c).trimmed().toStdString());
            } catch (const Error&) {
                if (!quiet)
                    window_.session().prompts.show_error(g == grid1 ? "Not all coeficients are corectly defined."
                                                                    : "Nu toti coeficientii au fost corect definiti");
                return false;
            }
        }
    // A zero sum becomes 1: a 3x3 kernel of all ones gives "9", while a row of -1 0 1 sums to 0
    // and shows "1".
    divisor->setText(real_text(sum == 0 ? 1 : sum));
    return true;
}

// Reads exactly the 3x3 cells as integers, whatever the grid's size. For example, all ones gives
// 9, and a centre of 5 with four -1 neighbours gives 1. On a bad cell it returns false and leaves
// the divisor box unchanged.
bool ConvolutionDialog::calculate_3x3(QTableWidget* g, QLineEdit* divisor, bool quiet) {
    int64_t sum = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            try {
                sum += integer_from_text(cell_text(g, r, c).trimmed().toStdString());
            } catch (const Error&) {
                if (!quiet) window_.session().prompts.show_error("Nu toti coeficientii au fost corect definiti");
                return false;
            }
        }
    // The integer sum, 0 included.
    divisor->setText(QString::number(sum));
    return true;
}

// Looks the preset up by its displayed name; a name with no preset, such as the empty text of a
// list with no current item, changes nothing. The divisor shown is the preset's own value, not the
// cell sum.
void ConvolutionDialog::choose_preset(QComboBox* list, QTableWidget* g, QLineEdit* divisor) {
    const std::optional<Kernel3x3> k = conv3x3_preset(list->currentText().toStdString());
    if (!k) return;
    const QSignalBlocker hold(g);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) set_cell(g, r, c, QString::number(k->k[size_t(r * 3 + c)]));
    divisor->setText(QString::number(k->divisor));
}

} // namespace vlr
