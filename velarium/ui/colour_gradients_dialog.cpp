/*
 * Edits the shared gradient state's key points and the gradient-map settings. The key-point
 * buttons read the swatch colour, the alpha spin box, the name box and the position slider, change
 * gradient_state().keys, re-sort them and redraw the list. Selecting a row copies that key back
 * into those widgets. "Render", "Apply" and closing first call commit(), which parses the map
 * boxes into gradient_state().in_force, so rendering and the effect use what the boxes show.
 * "Automatic" fills the Z boxes and sets only the rectangle and size in force. Exceptions from
 * parsing, files or rendering go to the main window's show_error.
 */
#include "velarium/ui/colour_gradients_dialog.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/commands/effect_commands.h"
#include "velarium/effects/gradient.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/preview_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace vlr {

namespace {

constexpr const char* kGradientFilter = "Gradient files (*.grd)";

// replace_extension swaps any existing extension or appends one, so "a/b.txt" and "a/b" both
// become "a/b.grd". Save and load therefore always use a .grd file, whatever extension was typed.
std::string with_grd(const std::string& path) {
    return std::filesystem::path(path).replace_extension(".grd").string();
}

// General format with up to 15 significant digits.
QString general(long double v) {
    // %.15Lg drops trailing zeros and switches to exponent form for very large or small values, so
    // 0.5 gives "0.5" and 1e-20 gives "1e-20". The L modifier is required because v is long
    // double.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    return QString::fromLatin1(buf);
}

// Writes through scanLine row by row because QImage lines are padded to four bytes. For example, a
// 3-pixel-wide map uses 9 bytes of a 12-byte line, so the index 3*x is only valid within one line.
QImage image_of(const RgbMap& map) {
    QImage image(map.width(), map.height(), QImage::Format_RGB888);
    for (int y = 0; y < map.height(); ++y) {
        uchar* line = image.scanLine(y);
        const Rgb* row = map.row(y);
        for (int x = 0; x < map.width(); ++x) {
            line[3 * x] = row[x].r;
            line[3 * x + 1] = row[x].g;
            line[3 * x + 2] = row[x].b;
        }
    }
    return image;
}

// Callers rely on conversion failures reaching them as exceptions; commit() and the button
// handlers catch std::exception around it.
long double real_of(const QLineEdit* box) { return real_from_text(box->text().toStdString()); }

} // namespace

ColourGradientsDialog::ColourGradientsDialog(EditorWindow& window, QWidget* parent)
    : QDialog(parent), window_(window) {
    setWindowTitle("Color Gradients");
    auto* top = new QHBoxLayout(this);

    auto* colours = new QGroupBox("Colors", this);
    auto* cl = new QVBoxLayout(colours);
    key_list = new QListWidget(colours);
    cl->addWidget(key_list);
    position = new QSlider(Qt::Horizontal, colours);
    // The slider works in ten-thousandths of the gradient: key_selected sets it to position*10000.
    position->setRange(0, 10000);
    cl->addWidget(position);
    auto* form = new QFormLayout;
    swatch = new QPushButton(colours);
    swatch->setFixedSize(48, 20);
    form->addRow("Color:", swatch);
    get_mixer = new QPushButton("GetMixerColor", colours);
    get_mixer->setToolTip("The swatch takes the Mixer's colour");
    form->addRow(get_mixer);
    alpha = new QSpinBox(colours);
    alpha->setRange(0, 255);
    alpha->setValue(255);
    form->addRow("Alpha:", alpha);
    name = new QLineEdit("C", colours);
    form->addRow("Name:", name);
    cl->addLayout(form);
    auto* buttons = new QGridLayout;
    add_key = new QPushButton("Add", colours);
    update_key = new QPushButton("Update", colours);
    remove_key = new QPushButton("Remove", colours);
    clear_keys = new QPushButton("Clear", colours);
    save = new QPushButton("Save", colours);
    load = new QPushButton("Load ", colours);
    buttons->addWidget(add_key, 0, 0);
    buttons->addWidget(update_key, 0, 1);
    buttons->addWidget(remove_key, 0, 2);
    buttons->addWidget(clear_keys, 1, 0);
    buttons->addWidget(save, 1, 1);
    buttons->addWidget(load, 1, 2);
    cl->addLayout(buttons);
    top->addWidget(colours);

    auto* map = new QGroupBox("Gradient Map", this);
    auto* ml = new QVBoxLayout(map);
    auto* def = new QGroupBox("Function definition", map);
    auto* df = new QFormLayout(def);
    auto* formula_row = new QHBoxLayout;
    formula = new QComboBox(def);
    formula->setEditable(true);
    formula->setEditText("sin(7*cos(a)+10*d)");
    formula->setMinimumWidth(200);  // the formula readable whole
    add_formula = new QPushButton("Add", def);
    remove_formula = new QPushButton("Remove", def);
    formula_row->addWidget(formula, 1);
    formula_row->addWidget(add_formula);
    formula_row->addWidget(remove_formula);
    df->addRow("z=", formula_row);
    // Each call adds a labelled row to the definition form and returns the box so it can be kept
    // in its member.
    const auto box = [&](const char* label, const char* initial) {
        auto* e = new QLineEdit(initial, def);
        df->addRow(label, e);
        return e;
    };
    xmin = box("Xmin:", "-3.142");
    xmax = box("Xmax:", "3.142");
    ymin = box("Ymin:", "-3.142");
    ymax = box("Ymax:", "3.142");
    zmin = box("Zmin:", "-1");
    zmax = box("Zmax:", "1");
    width_box = box("Width:", "640");
    height_box = box("Height:", "480");
    extrapolation = new QComboBox(def);
    // commit() casts the current index straight to GradientFold, so the items must stay in the
    // order of kGradientFoldTitles.
    for (const char* t : kGradientFoldTitles) extrapolation->addItem(t);
    extrapolation->setCurrentText("Mirror");
    df->addRow("Extrapolation:", extrapolation);
    ml->addWidget(def);
    auto* actions = new QHBoxLayout;
    automatic = new QPushButton("Automatic", map);
    render = new QPushButton("Render", map);
    apply = new QPushButton("Apply", map);
    apply->setToolTip("Paint the functional gradient into the selected layer");
    close_button = new QPushButton("Close", map);
    actions->addWidget(automatic);
    actions->addWidget(render);
    actions->addWidget(apply);
    actions->addWidget(close_button);
    ml->addLayout(actions);
    top->addWidget(map);

    // Shows the initial swatch colour and lists any key points already in the shared state, which
    // outlives this dialog.
    set_swatch_colour(swatch_colour_);
    redraw_list();

    // Both signals are needed. Clicking the row that is already current changes no row, so only
    // itemClicked fires; keyboard navigation changes the row without a click.
    connect(key_list, &QListWidget::itemClicked, this, [this] { key_selected(); });
    connect(key_list, &QListWidget::currentRowChanged, this, [this] { key_selected(); });
    connect(swatch, &QPushButton::clicked, this, [this] {
        // An empty result from the colour prompt leaves the swatch unchanged.
        if (const std::optional<Rgb> c = window_.session().prompts.pick_colour(swatch_colour_)) set_swatch_colour(*c);
    });
    // "GetMixerColor": the swatch takes the Mixer's colour.
    connect(get_mixer, &QPushButton::clicked, this, [this] {
        if (const std::optional<Rgb> c = window_.mixer_colour()) set_swatch_colour(*c);
    });
    connect(add_key, &QPushButton::clicked, this, &ColourGradientsDialog::add_clicked);
    connect(update_key, &QPushButton::clicked, this, &ColourGradientsDialog::update_clicked);
    connect(remove_key, &QPushButton::clicked, this, &ColourGradientsDialog::remove_clicked);
    connect(clear_keys, &QPushButton::clicked, this, [this] {
        // Empties the shared key points, which the "Functional Gradient" effect also reads.
        gradient_state().keys.clear();
        redraw_list();
    });
    connect(save, &QPushButton::clicked, this, &ColourGradientsDialog::save_clicked);
    connect(load, &QPushButton::clicked, this, &ColourGradientsDialog::load_clicked);
    // There is no duplicate check, so the same formula can be listed more than once.
    connect(add_formula, &QPushButton::clicked, this, [this] { formula->addItem(formula->currentText()); });
    connect(remove_formula, &QPushButton::clicked, this, [this] {
        // currentIndex is -1 when nothing is selected; the guard avoids removing with that index.
        if (formula->count() > 0 && formula->currentIndex() >= 0) formula->removeItem(formula->currentIndex());
    });
    connect(automatic, &QPushButton::clicked, this, &ColourGradientsDialog::automatic_clicked);
    connect(render, &QPushButton::clicked, this, &ColourGradientsDialog::render_clicked);
    connect(apply, &QPushButton::clicked, this, &ColourGradientsDialog::apply_clicked);
    connect(close_button, &QPushButton::clicked, this, &QDialog::close);
}

void ColourGradientsDialog::set_swatch_colour(Rgb c) {
    swatch_colour_ = c;
    // Only swatch_colour_ is read by Add and Update; the style sheet just displays it.
    swatch->setStyleSheet(QString("background-color: rgb(%1,%2,%3)").arg(c.r).arg(c.g).arg(c.b));
}

void ColourGradientsDialog::redraw_list() {
    // Blocks the list's signals so that clear() and addItem() do not fire currentRowChanged into
    // key_selected while the list is half built.
    const QSignalBlocker block(key_list);
    key_list->clear();
    for (const keypoint& k : gradient_state().keys) key_list->addItem(QString::fromStdString(key_point_label(k)));
}

int ColourGradientsDialog::chosen_index() const {
    const int row = key_list->currentRow();
    // With no current row (for example after redraw_list cleared the selection), falls back to the
    // last selected index. Callers still range-check the result, because the keys may have shrunk
    // since.
    return row >= 0 ? row : current_;
}

void ColourGradientsDialog::key_selected() {
    const int row = key_list->currentRow();
    const std::vector<keypoint>& keys = gradient_state().keys;
    // currentRow is -1 on an empty list.
    if (row < 0 || row >= int(keys.size())) return;
    current_ = row;
    const keypoint& k = keys[size_t(row)];
    set_swatch_colour(Rgb{k.red, k.green, k.blue});
    alpha->setValue(k.alpha);
    name->setText(QString::fromStdString(k.name));
    // Converts the 0..1 position back to slider units, rounding to nearest: 0.25 gives 2500.
    position->setValue(int(std::nearbyint(k.position * 10000)));
}

void ColourGradientsDialog::add_clicked() {
    std::vector<keypoint>& keys = gradient_state().keys;
    keypoint k;
    k.red = swatch_colour_.r, k.green = swatch_colour_.g, k.blue = swatch_colour_.b;
    k.alpha = uint8_t(alpha->value());
    k.name = name->text().toStdString();
    // The count is taken before the push.
    k.position = key_position(position->value(), keys.size());
    keys.push_back(k);
    // Sorting after the push means the new key need not end up in the last row.
    sort_key_points(keys);
    redraw_list();
}

void ColourGradientsDialog::update_clicked() {
    std::vector<keypoint>& keys = gradient_state().keys;
    const int i = chosen_index();
    if (i < 0 || i >= int(keys.size())) return;
    keypoint& k = keys[size_t(i)];
    k.red = swatch_colour_.r, k.green = swatch_colour_.g, k.blue = swatch_colour_.b;
    k.alpha = uint8_t(alpha->value());
    k.name = name->text().toStdString();
    // Sorting can move the updated key to another row, while current_ keeps its old index.
    k.position = key_position(position->value(), size_t(i));
    sort_key_points(keys);
    redraw_list();
}

void ColourGradientsDialog::remove_clicked() {
    std::vector<keypoint>& keys = gradient_state().keys;
    const int i = chosen_index();
    // On an empty gradient, or an index past its end, there is nothing to remove.
    if (i < 0 || i >= int(keys.size())) return;
    keys.erase(keys.begin() + i);
    redraw_list();
}

void ColourGradientsDialog::save_clicked() {
    // An empty name means the prompt was cancelled.
    const std::string chosen = window_.session().prompts.save_file_name("Save gradient file...", kGradientFilter);
    if (chosen.empty()) return;
    try {
        write_gradient_file(with_grd(chosen), gradient_state().keys);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void ColourGradientsDialog::load_clicked() {
    const std::string chosen = window_.session().prompts.open_file_name("Open gradient file...", kGradientFilter);
    if (chosen.empty()) return;
    try {
        // A file that does not read whole changes nothing.
        std::vector<keypoint> keys = read_gradient_file(with_grd(chosen));
        sort_key_points(keys);
        gradient_state().keys = std::move(keys);
    } catch (const std::exception& e) {
        window_.show_error(e);
        // Returns so the list keeps showing the unchanged key points.
        return;
    }
    redraw_list();
    if (key_list->count() > 0) {
        // Selects and loads the first key point, so the editing widgets show the loaded gradient.
        key_list->setCurrentRow(0);
        key_selected();
    }
}

void ColourGradientsDialog::commit() {
    // Every conversion happens before the final assignment, so an exception from any box or from
    // commit_gradient_settings leaves in_force unchanged.
    GradientMapSettings s;
    s.formula = formula->currentText().toStdString();
    s.xmin = real_of(xmin), s.xmax = real_of(xmax), s.ymin = real_of(ymin), s.ymax = real_of(ymax);
    s.zmin = real_of(zmin), s.zmax = real_of(zmax);
    s.width = integer_from_text(width_box->text().toStdString());
    s.height = integer_from_text(height_box->text().toStdString());
    // currentIndex is -1 on an empty combo; max turns that into fold 0.
    s.fold = GradientFold(std::max(0, extrapolation->currentIndex()));
    gradient_state().in_force = commit_gradient_settings(s);
}

void ColourGradientsDialog::automatic_clicked() {
    try {
        // Builds settings from the formula, rectangle and size only, since the z range is what
        // this computes.
        GradientMapSettings s;
        s.formula = formula->currentText().toStdString();
        s.xmin = real_of(xmin), s.xmax = real_of(xmax), s.ymin = real_of(ymin), s.ymax = real_of(ymax);
        s.width = integer_from_text(width_box->text().toStdString());
        s.height = integer_from_text(height_box->text().toStdString());
        const ZRange r = automatic_z_range(s);
        // Writing the range into the boxes makes the next commit() take it.
        zmin->setText(general(r.zmin));
        zmax->setText(general(r.zmax));
        // The rectangle and the size are in force from here; Z0, Z1 and R wait for the next commit.
        GradientInForce& f = gradient_state().in_force;
        // These fields are assigned only after automatic_z_range succeeds, so a throw leaves both
        // in_force and the Z boxes as they were.
        f.xmin = s.xmin, f.xmax = s.xmax, f.ymin = s.ymin, f.ymax = s.ymax;
        f.width = s.width, f.height = s.height;
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void ColourGradientsDialog::render_clicked() {
    try {
        // Commits first so the render uses the boxes' current values, not stale settings.
        commit();
        const GradientState& g = gradient_state();
        const RgbMap map = render_gradient_map(g.keys, g.in_force);
        // If there is no preview window, the map is rendered but not shown.
        if (PreviewWindow* preview = window_.preview_window())
            preview->show_picture(image_of(map), "Preview image - [Gradient]",
                                  QSize(std::min(map.width(), 800), std::min(map.height(), 600)));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void ColourGradientsDialog::apply_clicked() {
    // Without an active child window there is no layer to paint, so nothing happens.
    if (!window_.active_child()) return;
    try {
        commit();
        // Runs the "gradient" effect with no parameters on the command layer, and passes the
        // resulting change to show_change.
        window_.show_change(apply_effect(window_.session(), "gradient", {}, window_.command_layer()));
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void ColourGradientsDialog::closeEvent(QCloseEvent* event) {
    // Closing commits the boxes; a box that holds no number keeps the dialog open.
    try {
        commit();
    } catch (const std::exception& e) {
        window_.show_error(e);
        // Ignoring the event is what keeps the dialog open.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace vlr
