// The "Iterated function systems (IFS)" group of "Shapes and Patterns".
#include "velarium/ui/shapes_dialog.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/canvas/brush_tool.h"
#include "velarium/commands/shape_commands.h"
#include "velarium/document/clipboard.h"
#include "velarium/ui/editor_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

namespace vlr {

namespace {

using LD = long double;

// Reads the field's text as a real; real_from_text throws on text that is not a number, so every
// caller either catches or runs inside guarded().
std::string text_of(const QLineEdit* e) { return e->text().toStdString(); }
LD real_of(const QLineEdit* e) { return real_from_text(text_of(e)); }
// Shortest text for the value, so a system loaded back into the fields shows the numbers it was
// built with rather than long decimal tails.
QString shown(LD v) { return QString::fromStdString(shortest_real(v)); }

// Only a minimum width is set, so the field can still widen with its layout column.
QLineEdit* field(const QString& text, QWidget* parent, int width = 56) {
    auto* e = new QLineEdit(text, parent);
    e->setMinimumWidth(width);
    return e;
}

// Items follow the order of ifs_variation_names(), so a row index is cast straight to IfsVariation
// elsewhere; row 0 is preselected.
QComboBox* variation_list(QWidget* parent) {
    auto* c = new QComboBox(parent);
    for (const std::string& n : ifs_variation_names()) c->addItem(QString::fromStdString(n));
    c->setCurrentIndex(0);
    return c;
}

} // namespace

// Builds the IFS group top to bottom: formulas and coefficients, look, method, walk, painters,
// bounds, the system list with its buttons and the lower "apply to all" row; the signals are wired
// last, once every control exists.
QGroupBox* ShapesDialog::build_ifs() {
    auto* g = new QGroupBox("Iterated function systems (IFS)", this);
    auto* v = new QVBoxLayout(g);
    auto* eq = new QGridLayout;
    f_name = field("", g, 100);
    f_x = field("x/2", g, 140), f_y = field("y/2", g, 140);
    eq->addWidget(new QLabel("Name:", g), 0, 0);
    eq->addWidget(f_name, 0, 1, 1, 5);
    eq->addWidget(new QLabel("x=", g), 1, 0);
    eq->addWidget(f_x, 1, 1, 1, 5);
    eq->addWidget(new QLabel("y=", g), 2, 0);
    eq->addWidget(f_y, 2, 1, 1, 5);
    const char* names[5] = {"a=", "b=", "c=", "d=", "e="};
    for (int i = 0; i < 5; ++i) f_abcde[size_t(i)] = field("0", g);
    f_p = field("1", g);
    // Six label/field pairs, three per row: i=4 ("e=") lands on row 4, columns 2 and 3; i=5 ("
    // p=") on row 4, columns 4 and 5.
    for (int i = 0; i < 6; ++i) {
        eq->addWidget(new QLabel(i < 5 ? names[i] : " p=", g), 3 + i / 3, (i % 3) * 2);
        eq->addWidget(i < 5 ? f_abcde[size_t(i)] : f_p, 3 + i / 3, (i % 3) * 2 + 1);
    }
    v->addLayout(eq);
    auto* look = new QHBoxLayout;
    look->addWidget(new QLabel("Aberation:", g));
    f_variation = variation_list(g);
    look->addWidget(f_variation);
    look->addWidget(new QLabel("Color:", g));
    f_colour = new QToolButton(g);
    f_colour->setFixedSize(24, 18);
    show_swatch(f_colour, colour_);
    look->addWidget(f_colour);
    f_mixer = new QPushButton("GetMixerColor", g);
    look->addWidget(f_mixer);
    v->addLayout(look);

    auto* method = new QHBoxLayout;
    method->addWidget(new QLabel("Method:", g));
    f_boolean = new QRadioButton("Boolean", g);
    f_logarithmic = new QRadioButton("Logarithmic", g);
    // Logarithmic is the default method, the only one that can yield a texture for the canvas
    // drawing.
    f_logarithmic->setChecked(true);
    method->addWidget(f_boolean);
    method->addWidget(f_logarithmic);
    method->addWidget(new QLabel("Gamma:", g));
    f_gamma = field("2", g, 36);
    method->addWidget(f_gamma);
    v->addLayout(method);
    auto* texture = new QHBoxLayout;
    f_texture = new QCheckBox("Texture update (RGB)", g);
    f_auto_go = new QCheckBox("Auto", g);
    f_auto_go->setToolTip("After a drawing with the texture: the associated effect is applied (\"Go\")");
    texture->addWidget(f_texture);
    texture->addWidget(f_auto_go);
    v->addLayout(texture);

    auto* walk = new QGridLayout;
    f_t0 = field("0", g), f_t1 = field("100000", g), f_start_x = field("0", g), f_start_y = field("0", g);
    walk->addWidget(new QLabel("t0=", g), 0, 0);
    walk->addWidget(f_t0, 0, 1);
    walk->addWidget(new QLabel("t1=", g), 0, 2);
    walk->addWidget(f_t1, 0, 3);
    walk->addWidget(new QLabel("x0=", g), 1, 0);
    walk->addWidget(f_start_x, 1, 1);
    walk->addWidget(new QLabel("y0=", g), 1, 2);
    walk->addWidget(f_start_y, 1, 3);
    v->addLayout(walk);

    auto* draw = new QHBoxLayout;
    draw->addWidget(new QLabel("Draw:", g));
    // The group is exclusive, so at most one painter is checked and ifs_drawing() picks it; the
    // event filter on each button lets the dialog react to other mouse buttons on them.
    auto* painters = new QButtonGroup(g);
    const char* painter_names[4] = {"Pixel", "Antialias", "Brush", "Blur"};
    for (int i = 0; i < 4; ++i) {
        f_painters[i] = new QToolButton(g);
        f_painters[i]->setText(painter_names[i]);
        f_painters[i]->setCheckable(true);
        painters->addButton(f_painters[i], i);
        draw->addWidget(f_painters[i]);
        f_painters[i]->installEventFilter(this);
    }
    f_painters[1]->setChecked(true);
    f_painters[1]->setToolTip("Right click: the edge roughness");
    f_painters[2]->setToolTip("Click dreapta pentru Setari");
    v->addLayout(draw);
    f_operator = new QComboBox(g);
    for (const std::string& n : combine_op_names()) f_operator->addItem(QString::fromStdString(n));
    // With no row selected the combo shows "Max" as placeholder text, and draw_ifs_canvas passes
    // row -1 to combine_op_of_row.
    f_operator->setPlaceholderText("Max");
    f_operator->setCurrentIndex(-1);
    v->addWidget(f_operator);

    auto* board = new QGridLayout;
    f_width = field("640", g), f_height = field("480", g);
    f_x0 = field("-1", g), f_x1 = field("1", g), f_y0 = field("-1", g), f_y1 = field("1", g);
    const std::pair<const char*, QLineEdit*> cells[6] = {{"Width:", f_width}, {"Height:", f_height}, {"X0:", f_x0},
                                                        {"X1:", f_x1},       {"Y0:", f_y0},         {"Y1:", f_y1}};
    for (int i = 0; i < 6; ++i) {
        board->addWidget(new QLabel(cells[i].first, g), i / 2, (i % 2) * 2);
        board->addWidget(cells[i].second, i / 2, (i % 2) * 2 + 1);
    }
    f_clear = new QToolButton(g);
    f_clear->setText("Clear selection");
    // Checkable, so it acts as an on/off option read at canvas drawing time rather than an action.
    f_clear->setCheckable(true);
    board->addWidget(f_clear, 3, 1, 1, 3);
    v->addLayout(board);

    f_list = new QListWidget(g);
    f_list->setMinimumHeight(90);
    v->addWidget(f_list);
    auto* buttons = new QGridLayout;
    f_add = new QPushButton("Add", g), f_remove = new QPushButton("Remove", g);
    f_clear_list = new QPushButton("Clear", g), f_update = new QPushButton("Update", g);
    f_auto = new QPushButton("Auto", g), f_draw = new QPushButton("Draw", g);
    f_save = new QPushButton("Save", g), f_open = new QPushButton("Open", g);
    QPushButton* list_buttons[8] = {f_add, f_remove, f_clear_list, f_update, f_auto, f_draw, f_save, f_open};
    for (int i = 0; i < 8; ++i) buttons->addWidget(list_buttons[i], i / 4, i % 4);
    v->addLayout(buttons);
    auto* all = new QHBoxLayout;
    all->addWidget(new QLabel("Aberation:", g));
    f_all_variation = variation_list(g);
    all->addWidget(f_all_variation);
    f_all_colour = new QToolButton(g);
    f_all_colour->setFixedSize(24, 18);
    show_swatch(f_all_colour, all_colour_);
    all->addWidget(f_all_colour);
    f_all_mixer = new QPushButton("GetMixerColor", g);
    all->addWidget(f_all_mixer);
    f_all_update = new QPushButton("Update", g);
    all->addWidget(f_all_update);
    v->addLayout(all);

    connect(f_add, &QPushButton::clicked, this, &ShapesDialog::ifs_add);
    connect(f_update, &QPushButton::clicked, this, &ShapesDialog::ifs_update);
    connect(f_remove, &QPushButton::clicked, this, &ShapesDialog::ifs_remove);
    connect(f_clear_list, &QPushButton::clicked, this, &ShapesDialog::ifs_clear);
    // Loads the row the double click made current; ifs_load ignores an out-of-range row.
    connect(f_list, &QListWidget::itemDoubleClicked, this, [this] { ifs_load(f_list->currentRow()); });
    connect(f_all_update, &QPushButton::clicked, this, &ShapesDialog::ifs_update_all);
    connect(f_auto, &QPushButton::clicked, this, &ShapesDialog::ifs_auto);
    connect(f_draw, &QPushButton::clicked, this, &ShapesDialog::ifs_draw);
    connect(f_save, &QPushButton::clicked, this, &ShapesDialog::ifs_save);
    connect(f_open, &QPushButton::clicked, this, &ShapesDialog::ifs_open);
    // A cancelled colour prompt returns no value, which leaves the swatch and colour_ as they
    // were.
    connect(f_colour, &QToolButton::clicked, this, [this] {
        if (const std::optional<Rgb> c = window_.session().prompts.pick_colour(colour_)) {
            colour_ = *c;
            show_swatch(f_colour, colour_);
        }
    });
    connect(f_all_colour, &QToolButton::clicked, this, [this] {
        if (const std::optional<Rgb> c = window_.session().prompts.pick_colour(all_colour_)) {
            all_colour_ = *c;
            show_swatch(f_all_colour, all_colour_);
        }
    });
    // Both "GetMixerColor" buttons copy the mixer's colour into the lower swatch.
    for (QPushButton* b : {f_mixer, f_all_mixer})
        connect(b, &QPushButton::clicked, this, [this] {
            if (const std::optional<Rgb> c = window_.mixer_colour()) {
                all_colour_ = *c;
                show_swatch(f_all_colour, all_colour_);
            }
        });
    return g;
}

// Builds one system from the upper fields; position is 1-based (Add passes size+1, Update passes
// row+1). A combo with no selection (-1) maps to variation 0. Non-numeric fields throw from
// real_of.
IfsSystem ShapesDialog::ifs_from_fields(int position) const {
    std::array<LD, 5> abcde{};
    for (int i = 0; i < 5; ++i) abcde[size_t(i)] = real_of(f_abcde[size_t(i)]);
    return make_ifs_system(text_of(f_name), position, text_of(f_x), text_of(f_y), abcde, real_of(f_p),
                           IfsVariation(std::max(0, f_variation->currentIndex())), colour_);
}

// Order is x0, x1, y0, y1, as read from the X0, X1, Y0, Y1 fields.
PlotBounds ShapesDialog::ifs_bounds() const { return {real_of(f_x0), real_of(f_x1), real_of(f_y0), real_of(f_y1)}; }

// Collects the drawing settings shared by the preview and the canvas; any field that is not a
// number throws here, before any drawing starts.
IfsDrawing ShapesDialog::ifs_drawing() const {
    IfsDrawing d;
    d.method = f_boolean->isChecked() ? IfsMethod::Boolean : IfsMethod::Logarithmic;
    d.gamma = real_of(f_gamma);
    d.texture = f_texture->isChecked();
    d.t0 = real_of(f_t0);
    d.t1 = real_of(f_t1);
    d.x0 = real_of(f_start_x);
    d.y0 = real_of(f_start_y);
    d.bounds = ifs_bounds();
    const ShapePainter order[4] = {ShapePainter::Pixel, ShapePainter::Antialias, ShapePainter::Brush, ShapePainter::Blur};
    // If no painter button were checked, the painter left in a default-built IfsDrawing would be
    // used.
    for (int i = 0; i < 4; ++i)
        if (f_painters[i]->isChecked()) d.painter.painter = order[i];
    d.painter.roughness = roughness_;
    return d;  // seeded from the clock
}

void ShapesDialog::ifs_add() {
    // A field that is not a number or a formula that does not compile appends nothing, silently.
    try {
        IfsSystem s = ifs_from_fields(int(ifs_.size()) + 1);
        f_list->addItem(QString::fromStdString(ifs_line(s)));
        ifs_.push_back(std::move(s));
    } catch (const std::exception&) {
    }
}

// Replaces the selected system with the upper fields, keeping its list name; a missing or
// out-of-range selection does nothing, and a failing field leaves both the list and ifs_ untouched
// because the assignment comes last.
void ShapesDialog::ifs_update() {
    const int row = f_list->currentRow();
    if (row < 0 || row >= int(ifs_.size())) return;
    guarded([&] {
        IfsSystem s = ifs_from_fields(row + 1);
        s.name = ifs_[size_t(row)].name;  // the name stays
        f_list->item(row)->setText(QString::fromStdString(ifs_line(s)));
        ifs_[size_t(row)] = std::move(s);
    });
}

// The list widget and ifs_ are kept row for row, so the same index is erased from both; takeItem
// hands the item over, which is why it is deleted here.
void ShapesDialog::ifs_remove() {
    const int row = f_list->currentRow();
    if (row < 0 || row >= int(ifs_.size())) return;
    ifs_.erase(ifs_.begin() + row);
    delete f_list->takeItem(row);
}

void ShapesDialog::ifs_clear() {
    ifs_.clear();
    f_list->clear();
}

// Copies a stored system back into the upper fields and swatch; the name field is not touched.
void ShapesDialog::ifs_load(int row) {
    if (row < 0 || row >= int(ifs_.size())) return;
    const IfsSystem& s = ifs_[size_t(row)];
    f_x->setText(QString::fromStdString(s.x_text));
    f_y->setText(QString::fromStdString(s.y_text));
    for (int i = 0; i < 5; ++i) f_abcde[size_t(i)]->setText(shown(s.abcde[size_t(i)]));
    f_p->setText(shown(s.p));
    f_variation->setCurrentIndex(int(s.variation));
    colour_ = s.colour;
    show_swatch(f_colour, colour_);
}

// Sets every stored system's colour and variation from the lower row, then mirrors them into the
// upper swatch and combo so that a following Add uses the same look. The list texts are not
// rebuilt.
void ShapesDialog::ifs_update_all() {
    const IfsVariation v = IfsVariation(std::max(0, f_all_variation->currentIndex()));
    for (IfsSystem& s : ifs_) s.colour = all_colour_, s.variation = v;
    colour_ = all_colour_;
    show_swatch(f_colour, colour_);
    f_variation->setCurrentIndex(int(v));
}

// Asks for bounds fitting the current systems under the current drawing settings and writes them
// into X0..Y1, so the next Draw uses them.
void ShapesDialog::ifs_auto() {
    guarded([&] {
        const PlotBounds b = ifs_auto_bounds(ifs_, ifs_drawing());
        f_x0->setText(shown(b.x0));
        f_x1->setText(shown(b.x1));
        f_y0->setText(shown(b.y0));
        f_y1->setText(shown(b.y1));
    });
}

// Renders into a preview of Width x Height; the sizes are rounded absolute values, e.g. "-640.4"
// gives 640.
void ShapesDialog::ifs_draw() {
    guarded([&] {
        IfsDrawing d = ifs_drawing();
        const int W = int(std::nearbyint(std::fabs(real_of(f_width))));
        const int H = int(std::nearbyint(std::fabs(real_of(f_height))));
        OpacityMap mask;
        // The brush mask is copied into a local that lives until the render ends, since d only
        // keeps a pointer to it.
        if (d.painter.painter == ShapePainter::Brush) {
            mask = brush_params(window_.brush_tools().brush).mask;
            d.painter.brush = &mask;
        }
        IfsResult r;
        // The render runs under the session's progress reporter; r is filled by the time run
        // returns.
        window_.session().work.run("Drawing the IFS...", [&](const ProgressFn& progress) {
            r = ifs_preview(ifs_, W, H, d, progress);
        });
        // Boolean drawing yields a one-byte pattern, shown as grey by putting each byte in all
        // three channels; Logarithmic shows the colour texture.
        if (d.method == IfsMethod::Boolean) {
            RgbMap grey(r.pattern.width(), r.pattern.height());
            for (int y = 0; y < grey.height(); ++y)
                for (int x = 0; x < grey.width(); ++x) {
                    const uint8_t b = r.pattern(x, y);
                    grey(x, y) = Rgb{b, b, b};
                }
            show_preview(picture_of_map(grey), "Preview image - [IFS]");
        } else {
            show_preview(picture_of_map(r.texture), "Preview image - [IFS]");
        }
    });
}

// An empty list saves nothing and asks for no file name; a cancelled prompt gives an empty path
// and stops too.
void ShapesDialog::ifs_save() {
    if (ifs_.empty()) return;
    guarded([&] {
        std::string path = window_.session().prompts.save_file_name("Save IFS", "IFS Files (*.ifs)");
        if (path.empty()) return;
        // The extension is forced: "shapes.txt" becomes "shapes.ifs" and "shapes" becomes
        // "shapes.ifs".
        path = std::filesystem::path(path).replace_extension(".ifs").string();
        write_ifs_file(path, ifs_);
    });
}

void ShapesDialog::ifs_open() {
    guarded([&] {
        const std::string path = window_.session().prompts.open_file_name("Open IFS", "IFS Files (*.ifs)");
        if (path.empty()) return;
        // The whole file is checked first: a bad file leaves the list as it was.
        std::vector<IfsSystem> loaded = read_ifs_file(path);
        ifs_ = std::move(loaded);
        f_list->clear();
        // The list is rebuilt from the loaded systems so its rows match ifs_ again; for a file
        // with no systems ifs_load(0) returns at once.
        for (const IfsSystem& s : ifs_) f_list->addItem(QString::fromStdString(ifs_line(s)));
        f_list->setCurrentRow(0);
        ifs_load(0);
    });
}

// Draws the active model over the dragged rectangle through the command layer and shows the
// resulting change; the painter and mask are set up as for the preview.
void ShapesDialog::draw_ifs_canvas(int x1, int y1, int x2, int y2) {
    IfsDrawing d = ifs_drawing();
    OpacityMap mask;
    if (d.painter.painter == ShapePainter::Brush) {
        mask = brush_params(window_.brush_tools().brush).mask;
        d.painter.brush = &mask;
    }
    RgbMap texture;
    const Change c = commands::draw_ifs_shape(window_.session(), ifs_, d, combine_op_of_row(f_operator->currentIndex()),
                                              f_clear->isChecked(), x1, y1, x2, y2, &texture);
    window_.show_change(c);
    if (d.method == IfsMethod::Logarithmic && d.texture && !texture.empty()) {
        // The texture lies exactly under the drawn rectangle: offset (-x1, -y1), reference "Surface".
        window_.take_effect_texture(std::move(texture), -std::min(x1, x2), -std::min(y1, y2));
        // "Auto" runs the associated effect only after the texture has been handed over, so it
        // works on the new texture.
        if (f_auto_go->isChecked()) window_.apply_associated_effect();
    }
}

} // namespace vlr
