/*
 * A dialog that stays on top and shapes the active document's selection in four ways: from a
 * formula with an edge mode, from colour samples, by growing or shrinking it with a 3 x 3 element,
 * and by blurring or sharpening it with a 3 x 3 kernel. Each "Apply" reads the widgets into plain
 * values and hands run a command, which calls it on the editor window's session and shows the
 * change, or shows any exception. The two sample lists live in lists_ and are mirrored in the
 * lists widgets. The swatch colour, the channel weights, the gaussian sharpness and the last
 * focused list are kept between actions. The "Pick" toggle turns the window's tool to the opacity
 * picker and back; picked receives a picked colour.
 */
#include "velarium/ui/opacity_functions_dialog.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/canvas/canvas_controller.h"
#include "velarium/commands/opacity_function_commands.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"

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
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace vlr {

namespace {

// Three decimals: a weight of 1 gives "1.000", the starting text of the weight labels.
QString weight_text(long double w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3Lf", w);
    return buf;
}

// A checkable tool button, which stays down until it is clicked again.
QToolButton* toggle(const QString& caption, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(caption);
    b->setCheckable(true);
    return b;
}

// Fills nine slots of cells, row by row, onto a 3 x 3 grid: cell 5 goes to row 1, column 2. The
// caller's array must hold at least nine pointers.
QGridLayout* cell_grid(QLineEdit** cells, const char* fill, QWidget* parent) {
    auto* g = new QGridLayout;
    for (int i = 0; i < 9; ++i) {
        cells[i] = new QLineEdit(fill, parent);
        cells[i]->setFixedWidth(40);
        g->addWidget(cells[i], i / 3, i % 3);
    }
    return g;
}

} // namespace

// The dialog keeps a reference to the editor window, so that window must outlive it.
OpacityFunctionsDialog::OpacityFunctionsDialog(EditorWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setWindowTitle("Opacity functions");
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    auto* top = new QVBoxLayout(this);

    // ---- "Simple function"
    auto* simple = new QGroupBox("Simple function", this);
    auto* simple_row = new QHBoxLayout(simple);
    simple_row->addWidget(new QLabel("f(x)=", simple));
    formula = new QLineEdit("sqrt((1-x)*x)", simple);
    simple_row->addWidget(formula);
    const char* edge_names[3] = {"Boundary", "Mirror", "Wrap"};
    for (int k = 0; k < 3; ++k) {
        edge_buttons[k] = new QRadioButton(edge_names[k], simple);
        simple_row->addWidget(edge_buttons[k]);
    }
    // Mirror is the edge mode chosen at the start.
    edge_buttons[1]->setChecked(true);
    function_apply = new QPushButton("Apply", simple);
    simple_row->addWidget(function_apply);
    connect(function_apply, &QPushButton::clicked, this, [this] {
        // Mirror is used whenever neither Boundary nor Wrap is checked.
        const EdgeMode mode = edge_buttons[0]->isChecked() ? EdgeMode::Boundary
                              : edge_buttons[2]->isChecked() ? EdgeMode::Wrap
                                                             : EdgeMode::Mirror;
        const std::string f = formula->text().toStdString();
        run([f, mode](Session& s) { return commands::selection_function(s, f, mode); });
    });
    top->addWidget(simple);

    // ---- "Color selection"
    auto* colour = new QGroupBox("Color selection", this);
    auto* cg = new QGridLayout(colour);
    const char* list_captions[2] = {"Attraction color (x):", "Rejection color (y):"};
    for (int k = 0; k < 2; ++k) {
        cg->addWidget(new QLabel(list_captions[k], colour), 0, k * 2, 1, 2);
        lists[k] = new QListWidget(colour);
        // The filter records which list took the focus last, and "Remove" works on that list.
        lists[k]->installEventFilter(this);
        cg->addWidget(lists[k], 1, k * 2, 1, 2);
    }
    list_a = toggle("A", colour);
    list_r = toggle("R", colour);
    auto* list_group = new QButtonGroup(this);
    // chosen_list reads only "R", so "A" means list 0.
    list_group->setExclusive(true);  // one of the two is always down
    list_group->addButton(list_a);
    list_group->addButton(list_r);
    list_a->setChecked(true);
    swatch = new QToolButton(colour);
    swatch->setFixedSize(32, 20);
    connect(swatch, &QToolButton::clicked, this, [this] {
        // A cancelled prompt returns nothing and leaves the swatch as it was.
        if (const std::optional<Rgb> c = window_.session().prompts.pick_colour(swatch_colour_)) {
            swatch_colour_ = *c;
            show_swatch();
        }
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(list_a);
    buttons->addWidget(list_r);
    buttons->addWidget(swatch);
    add = new QPushButton("Add", colour);
    pick = toggle("Pick", colour);
    remove = new QPushButton("Remove", colour);
    clear = new QPushButton("Clear", colour);
    general = new QPushButton("General", colour);
    local = new QPushButton("Local", colour);
    mixer_button = new QPushButton("GetMixerColor", colour);
    for (QWidget* b : {static_cast<QWidget*>(add), static_cast<QWidget*>(pick), static_cast<QWidget*>(remove),
                       static_cast<QWidget*>(clear), static_cast<QWidget*>(general), static_cast<QWidget*>(local),
                       static_cast<QWidget*>(mixer_button)})
        buttons->addWidget(b);
    cg->addLayout(buttons, 2, 0, 1, 4);
    connect(add, &QPushButton::clicked, this, &OpacityFunctionsDialog::add_colour);
    connect(pick, &QToolButton::toggled, this, &OpacityFunctionsDialog::pick_toggled);
    connect(remove, &QPushButton::clicked, this, &OpacityFunctionsDialog::remove_colour);
    connect(clear, &QPushButton::clicked, this, [this] {
        // Clear empties the list chosen by A/R. Remove uses the list focused last instead.
        lists_[chosen_list()].clear();
        rebuild_list(chosen_list());
    });
    // General sets the radius of every sample in the chosen list; Local sets only the current row.
    connect(general, &QPushButton::clicked, this, [this] { set_radius(true); });
    connect(local, &QPushButton::clicked, this, [this] { set_radius(false); });
    connect(mixer_button, &QPushButton::clicked, this, [this] {
        if (const std::optional<Rgb> c = window_.mixer_colour()) {
            swatch_colour_ = *c;
            show_swatch();
        }
    });

    auto* settings = new QGridLayout;
    settings->addWidget(new QLabel("Raza:", colour), 0, 0);
    radius = new QLineEdit("25", colour);
    settings->addWidget(radius, 0, 1);
    // Shift and a left-button drag over the radius field set its value (see eventFilter).
    radius->installEventFilter(this);
    settings->addWidget(new QLabel("Filtru:", colour), 0, 2);
    filter = new QComboBox(colour);
    for (const std::string& name : sample_filter_names()) filter->addItem(QString::fromStdString(name));
    // activated fires only on a user choice, so filling the combo box does not prompt for a
    // sharpness.
    connect(filter, qOverload<int>(&QComboBox::activated), this, &OpacityFunctionsDialog::filter_chosen);
    settings->addWidget(filter, 0, 3);
    settings->addWidget(new QLabel("Color space:", colour), 1, 0);
    rgb_space = new QRadioButton("RGB", colour);
    hsl_space = new QRadioButton("HSL", colour);
    rgb_space->setChecked(true);
    settings->addWidget(rgb_space, 1, 1);
    settings->addWidget(hsl_space, 1, 2);
    // The channel checkboxes are renamed to match the space. Unchecking RGB means HSL is checked,
    // since the two share a button group.
    connect(rgb_space, &QRadioButton::toggled, this, [this](bool rgb) {
        const char* names[2][3] = {{"R", "G", "B"}, {"H", "S", "L"}};
        for (int k = 0; k < 3; ++k) channels[k]->setText(names[rgb ? 0 : 1][k]);
    });
    const char* channel_names[3] = {"R", "G", "B"};
    for (int k = 0; k < 3; ++k) {
        channels[k] = new QCheckBox(channel_names[k], colour);
        channels[k]->setChecked(true);
        weights[k] = new QLabel("1.000", colour);
        // Shift and a left-button drag over a weight label set that weight.
        weights[k]->installEventFilter(this);
        settings->addWidget(channels[k], 2, k * 2);
        settings->addWidget(weights[k], 2, k * 2 + 1);
        // Each box passes its own index k.
        connect(channels[k], &QCheckBox::toggled, this, [this, k](bool on) { channel_toggled(k, on); });
    }
    settings->addWidget(new QLabel("Apply to:", colour), 3, 0);
    entire = new QRadioButton("Entire surface", colour);
    selected = new QRadioButton("Selected surface", colour);
    selected->setChecked(true);
    // Double-clicking either choice replaces the O(x,y) formula with the preset for that choice.
    entire->installEventFilter(this);
    selected->installEventFilter(this);
    // Two choices in one group box: each its own button group.
    auto* space_group = new QButtonGroup(this);
    space_group->addButton(rgb_space);
    space_group->addButton(hsl_space);
    auto* surface_group = new QButtonGroup(this);
    surface_group->addButton(entire);
    surface_group->addButton(selected);
    rgb_space->setChecked(true);
    selected->setChecked(true);
    settings->addWidget(entire, 3, 1, 1, 2);
    settings->addWidget(selected, 3, 3, 1, 2);
    settings->addWidget(new QLabel("O(x,y)=", colour), 4, 0);
    output = new QLineEdit("x*(1-y)*t", colour);
    settings->addWidget(output, 4, 1, 1, 3);
    colour_apply = new QPushButton("Apply", colour);
    settings->addWidget(colour_apply, 4, 4);
    cg->addLayout(settings, 3, 0, 1, 4);
    connect(colour_apply, &QPushButton::clicked, this, [this] {
        // Building the selection and running it share one error path, which the window shows.
        if (!window_.active_child()) return;
        try {
            const ColourSelection cs = colour_selection();
            run([cs](Session& s) { return commands::colour_selection(s, cs); });
        } catch (const std::exception& e) {
            window_.show_error(e);
        }
    });
    top->addWidget(colour);
    // Colours the swatch from swatch_colour_ before the dialog is first shown.
    show_swatch();

    // ---- "Grow/shrink" and "Blur/Sharpen"
    auto* morph_row = new QHBoxLayout;
    auto* morph = new QGroupBox("Grow/shrink", this);
    auto* mg = new QVBoxLayout(morph);
    mg->addLayout(cell_grid(element, "1", morph));
    grow_count = new QSpinBox(morph);
    grow_count->setRange(1, 20);
    grow_count->setValue(5);
    grow = new QPushButton("Grow selection", morph);
    shrink = new QPushButton("Shrink selection", morph);
    mg->addWidget(grow_count);
    mg->addWidget(grow);
    mg->addWidget(shrink);
    // One handler per button; g is true for "Grow selection".
    for (bool g : {true, false})
        connect(g ? grow : shrink, &QPushButton::clicked, this, [this, g] {
            if (!window_.active_child()) return;
            try {
                // Any exception raised while reading the cells or running the command is shown by
                // the window.
                const SelectionGrid e = grid(element);
                const int n = grow_count->value();
                run([e, n, g](Session& s) { return commands::grow_shrink_selection(s, e, n, g); });
            } catch (const std::exception& ex) {
                window_.show_error(ex);
            }
        });
    morph_row->addWidget(morph);

    auto* blur = new QGroupBox("Blur/Sharpen", this);
    auto* bg = new QVBoxLayout(blur);
    kernel_list = new QComboBox(blur);
    for (const NamedKernel& k : selection_kernels()) kernel_list->addItem(k.name);
    bg->addWidget(kernel_list);
    bg->addLayout(cell_grid(kernel, "0", blur));
    connect(kernel_list, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        // The bounds check also covers index -1, which the combo box reports when it has no item.
        if (i < 0 || i >= int(selection_kernels().size())) return;
        for (int c = 0; c < 9; ++c) kernel[c]->setText(QString::number(selection_kernels()[size_t(i)].cells[size_t(c)]));
    });
    // This is set after the connection, so a change of index writes the chosen kernel's nine cells
    // into the grid.
    kernel_list->setCurrentText("Blur (hard)");
    kernel_count = new QSpinBox(blur);
    kernel_count->setRange(1, 20);
    kernel_count->setValue(5);
    kernel_grow = toggle("Grow selection", blur);
    kernel_shrink = toggle("Shrink selection", blur);
    kernel_grow->setChecked(true);
    // At most one of the two is down.
    connect(kernel_grow, &QToolButton::toggled, this, [this](bool down) { if (down) kernel_shrink->setChecked(false); });
    connect(kernel_shrink, &QToolButton::toggled, this, [this](bool down) { if (down) kernel_grow->setChecked(false); });
    kernel_apply = new QPushButton("Apply", blur);
    bg->addWidget(kernel_count);
    bg->addWidget(kernel_grow);
    bg->addWidget(kernel_shrink);
    bg->addWidget(kernel_apply);
    connect(kernel_apply, &QPushButton::clicked, this, [this] {
        if (!window_.active_child()) return;
        try {
            const SelectionGrid k = grid(kernel);
            const int n = kernel_count->value();
            const KernelMode mode = kernel_grow->isChecked()     ? KernelMode::Grow
                                    : kernel_shrink->isChecked() ? KernelMode::Shrink
                                                                 : KernelMode::Plain;
            run([k, n, mode](Session& s) { return commands::blur_sharpen_selection(s, k, n, mode); });
        } catch (const std::exception& ex) {
            window_.show_error(ex);
        }
    });
    morph_row->addWidget(blur);
    top->addLayout(morph_row);
}

int OpacityFunctionsDialog::chosen_list() const { return list_r->isChecked() ? 1 : 0; }

template <class Command>
void OpacityFunctionsDialog::run(Command command) {
    if (!window_.active_child()) return;
    try {
        window_.show_change(command(window_.session()));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

// Reads the nine cells in row order, in the same layout as cell_grid.
SelectionGrid OpacityFunctionsDialog::grid(QLineEdit* const* cells) const {
    SelectionGrid g{};
    for (int i = 0; i < 9; ++i) g[size_t(i)] = real_from_text(cells[i]->text().toStdString());
    return g;
}

ColourSelection OpacityFunctionsDialog::colour_selection() const {
    ColourSelection cs;
    cs.attraction = lists_[0];
    cs.rejection = lists_[1];
    // currentIndex is -1 for an empty combo box; it is clamped to the first filter.
    cs.filter = SampleFilter(std::max(0, filter->currentIndex()));
    cs.sharpness = sharpness_;
    cs.hsl = hsl_space->isChecked();
    cs.weights = {weights_[0], weights_[1], weights_[2]};
    cs.entire = entire->isChecked();
    cs.formula = output->text().toStdString();
    return cs;
}

void OpacityFunctionsDialog::show_swatch() {
    const Rgb c = swatch_colour_;
    swatch->setStyleSheet(QString("background-color: rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b));
    // The tooltip gives the numbers, for example "[255,0,0]".
    swatch->setToolTip(QString("[%1,%2,%3]").arg(c.r).arg(c.g).arg(c.b));
}

// Rebuilding drops the widget's current row, so set_radius saves it first.
void OpacityFunctionsDialog::rebuild_list(int k) {
    lists[k]->clear();
    for (const SampleColour& s : lists_[k]) lists[k]->addItem(QString::fromStdString(sample_line(s)));
}

void OpacityFunctionsDialog::add_colour() {
    try {
        // The radius is parsed first, so text that cannot be read adds nothing. The new item is
        // then appended without a full rebuild.
        const long double r = sample_radius_from_text(radius->text().toStdString());
        lists_[chosen_list()].push_back(make_sample(swatch_colour_, r));
        lists[chosen_list()]->addItem(QString::fromStdString(sample_line(lists_[chosen_list()].back())));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void OpacityFunctionsDialog::remove_colour() {
    // The list that had the keyboard focus last.
    const int k = last_focused_list_;
    const int row = lists[k]->currentRow();
    // The row must be valid in both the widget and lists_[k]. With no current row (-1), nothing is
    // removed.
    if (row < 0 || row >= int(lists_[k].size())) return;
    lists_[k].erase(lists_[k].begin() + row);
    rebuild_list(k);
}

void OpacityFunctionsDialog::set_radius(bool all) {
    try {
        const long double r = sample_radius_from_text(radius->text().toStdString());
        const int k = chosen_list();
        if (all) {
            for (SampleColour& s : lists_[k]) s.radius = r;
        } else {
            const int row = lists[k]->currentRow();
            // Local with no current row changes nothing.
            if (row < 0 || row >= int(lists_[k].size())) return;
            lists_[k][size_t(row)].radius = r;
        }
        const int row = lists[k]->currentRow();
        rebuild_list(k);
        lists[k]->setCurrentRow(row);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void OpacityFunctionsDialog::channel_toggled(int k, bool on) {
    // At least one channel always stays checked. Checking it again here re-enters channel_toggled
    // with on true, which resets its weight to 1.
    if (!on && !channels[0]->isChecked() && !channels[1]->isChecked() && !channels[2]->isChecked()) {
        // The last checked box cannot be unchecked: it checks itself again.
        channels[k]->setChecked(true);
        return;
    }
    // Unchecking sets a weight of 0 and checking sets 1, which replaces any weight dragged before.
    weights_[k] = on ? 1 : 0;
    weights[k]->setText(weight_text(weights_[k]));
}

void OpacityFunctionsDialog::filter_chosen(int index) {
    // Only the gaussian filter asks for a sharpness. The prompt starts from the current value.
    if (index != int(SampleFilter::Gaussian)) return;
    char current[64];
    std::snprintf(current, sizeof current, "%.15Lg", sharpness_);
    const auto answer = window_.session().prompts.ask_text("Filter sharpness", "Insert gaussian filter sharpness:", current);
    if (!answer) return;
    try {
        // If the answer cannot be read, the previous sharpness stays.
        sharpness_ = real_from_text(*answer);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void OpacityFunctionsDialog::pick_toggled(bool down) {
    // With no document window, the button goes back up and the tool is not changed.
    if (!window_.active_child()) {
        release_pick();
        return;
    }
    window_.set_active_tool(down ? uint8_t(kToolOpacityPick) : uint8_t(kToolNone));
}

// The picked colour becomes the swatch and is added to the chosen list, with the radius in the
// field.
void OpacityFunctionsDialog::picked(Rgb colour) {
    swatch_colour_ = colour;
    show_swatch();
    add_colour();
}

void OpacityFunctionsDialog::release_pick() {
    // The signals are blocked so that unchecking does not run pick_toggled and change the window's
    // tool.
    const QSignalBlocker block(pick);
    pick->setChecked(false);
}

// Only watches events and never consumes them; every event goes on to QDialog::eventFilter.
bool OpacityFunctionsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        for (int k = 0; k < 2; ++k)
            if (watched == lists[k]) last_focused_list_ = k;
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == selected) output->setText("x*(1-y)*t");
        if (watched == entire) output->setText("x*(1-y)");
    }
    if (event->type() == QEvent::MouseMove) {
        const auto* m = static_cast<QMouseEvent*>(event);
        if ((m->modifiers() & Qt::ShiftModifier) && (m->buttons() & Qt::LeftButton)) {
            const long double x = m->position().x();
            for (int k = 0; k < 3; ++k)
                if (watched == weights[k]) {
                    // The weight is the mouse x over the label divided by 200, clamped to 0 to 2:
                    // x = 300 gives 1.5, and x = 500 gives 2.
                    weights_[k] = std::clamp(x / 200, 0.0L, 2.0L);
                    weights[k]->setText(weight_text(weights_[k]));
                }
            // The radius is |x| + 1, so x = 24 gives 25.
            if (watched == radius) radius->setText(QString::number(double(std::abs(x) + 1)));
        }
    }
    return QDialog::eventFilter(watched, event);
}

void OpacityFunctionsDialog::hideEvent(QHideEvent* event) {
    // Hiding gives up the pick tool.
    if (pick->isChecked()) pick->setChecked(false);
    QDialog::hideEvent(event);
}

} // namespace vlr
