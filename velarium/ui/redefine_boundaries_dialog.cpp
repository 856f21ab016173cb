/*
 * Runs the non-modal "Redefine boundaries" tool window, whose four fields give the pixels added
 * (positive) or removed (negative) on each side of the selected layer. The change is previewed
 * live as the canvas's boundary rectangle. start() resets the fields and shows the rectangle, and
 * each field edit or checkbox click recomputes the rectangle through preview_horizontal and
 * preview_vertical. "Selection bounding-box" fills the fields from the selection, and OK hands the
 * typed texts to commands::crop_layer. However the dialog finishes, restore_boundary sets the
 * rectangle's visibility back from the layer control's button caption.
 */
#include "velarium/ui/redefine_boundaries_dialog.h"

#include "imaging/numbers.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/commands/layer_commands.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/mdi_child.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <optional>

namespace vlr {

namespace {

std::optional<int32_t> typed_integer(const QLineEdit* e) {
    try {
        // Any exception becomes nullopt, so the previews skip a field that holds no integer, such
        // as one cleared while typing.
        return integer_from_text(e->text().toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int round_to_int(long double v) { return int(round_half_even(v)); }

} // namespace

RedefineBoundariesDialog::RedefineBoundariesDialog(EditorWindow& window, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), window_(window) {
    setWindowTitle("Redefine boundaries");
    // Non-modal, so the editor stays usable while the boundary preview is shown.
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox("Redefinirea dimensiunii layerului", this);
    auto* grid = new QGridLayout(group);
    // Each field starts at "0" and sits in the grid cell right after its caption.
    auto field = [&](const char* caption, int row, int column) {
        auto* e = new QLineEdit("0", group);
        e->setFixedWidth(70);
        grid->addWidget(new QLabel(caption, group), row, column);
        grid->addWidget(e, row, column + 1);
        return e;
    };
    left_edit = field("Left:", 0, 0);
    right_edit = field("Right:", 0, 2);
    up_edit = field("Up:", 1, 0);
    down_edit = field("Down:", 1, 2);
    left_edit->setToolTip("Pixels added on the left side");
    right_edit->setToolTip("Pixels added on the right side");
    up_edit->setToolTip("Pixels added on the top side");
    down_edit->setToolTip("Pixels added on the bottom side");
    grid->addWidget(new QLabel("Negative values for cropping.", group), 2, 0, 1, 4);
    grid->addWidget(new QLabel("Positive values for expanding.", group), 3, 0, 1, 4);
    old_width_label = new QLabel("Old width:", group);
    old_height_label = new QLabel("Old height:", group);
    width_label = new QLabel("Width:", group);
    height_label = new QLabel("Height:", group);
    grid->addWidget(old_width_label, 4, 0, 1, 2);
    grid->addWidget(old_height_label, 4, 2, 1, 2);
    grid->addWidget(width_label, 5, 0, 1, 2);
    grid->addWidget(height_label, 5, 2, 1, 2);
    keep_position = new QCheckBox("Keep real position", group);
    keep_position->setChecked(true);
    keep_position->setToolTip("Checked: the content stays where it is on the surface");
    grid->addWidget(keep_position, 6, 0, 1, 4);
    layout->addWidget(group);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_button = new QPushButton("OK", this);
    cancel_button = new QPushButton("Cancel", this);
    selection_button = new QPushButton("Selection bounding-box", this);
    selection_button->setToolTip("Fit the layer to the bounds of the selection");
    // Without this, Enter in a field could press this button instead of the default OK.
    selection_button->setAutoDefault(false);
    ok_button->setDefault(true);
    buttons->insertWidget(0, selection_button);
    buttons->addWidget(ok_button);
    buttons->addWidget(cancel_button);
    layout->addLayout(buttons);

    connect(left_edit, &QLineEdit::textChanged, this, &RedefineBoundariesDialog::preview_horizontal);
    connect(right_edit, &QLineEdit::textChanged, this, &RedefineBoundariesDialog::preview_horizontal);
    connect(up_edit, &QLineEdit::textChanged, this, &RedefineBoundariesDialog::preview_vertical);
    connect(down_edit, &QLineEdit::textChanged, this, &RedefineBoundariesDialog::preview_vertical);
    // clicked fires only on user clicks, not on setChecked, so selection_clicked runs the previews
    // itself.
    connect(keep_position, &QCheckBox::clicked, this, [this] {
        preview_horizontal();
        preview_vertical();
    });
    connect(ok_button, &QPushButton::clicked, this, &RedefineBoundariesDialog::ok_clicked);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(selection_button, &QPushButton::clicked, this, &RedefineBoundariesDialog::selection_clicked);
    // Hiding, by either button, Escape or the close box, gives the rectangle back to "B"/"NB".
    connect(this, &QDialog::finished, this, &RedefineBoundariesDialog::restore_boundary);
}

void RedefineBoundariesDialog::start() {
    TMDIChild* child = window_.active_child();
    const int i = window_.session().state.selected_layer;
    // With no document or no valid selected layer, the dialog is not shown.
    if (!child || i < 0 || i >= int(child->document().layers.size())) return;
    const layer& l = child->document().layers[size_t(i)];
    // The rectangle is made visible and keeps its geometry; place_boundary then positions it.
    child->canvas()->set_boundary(true, child->canvas()->boundary());
    window_.place_boundary();
    for (QLineEdit* e : {left_edit, right_edit, up_edit, down_edit}) {
        // Blocking signals stops each reset from running a preview; the previews run once, after
        // the labels are set.
        const QSignalBlocker block(e);
        e->setText("0");
    }
    old_width_label->setText("Old width:" + QString::number(l.width));
    old_height_label->setText("Old height:" + QString::number(l.height));
    width_label->setText("Width:" + QString::number(l.width));
    height_label->setText("Height:" + QString::number(l.height));
    preview_horizontal();
    preview_vertical();
    show();
    raise();
}

// Width: left + right + W; the rectangle's left edge Round((x + offset_x - left) / view_scale), its
// width Round((left + right + W) / view_scale) (canvas coordinates: scroll positions 0).
void RedefineBoundariesDialog::preview_horizontal() {
    TMDIChild* child = window_.active_child();
    const int i = window_.session().state.selected_layer;
    if (!child || i < 0 || i >= int(child->document().layers.size())) return;
    const auto left = typed_integer(left_edit), right = typed_integer(right_edit);
    // If either field holds no integer, the label and the rectangle stay as they were.
    if (!left || !right) return;
    const Document& doc = child->document();
    const layer& l = doc.layers[size_t(i)];
    // The sum uses 64 bits so that three 32-bit values cannot overflow. For example, with width
    // 200, left -20 and right 50 the result is 230; with x 10, surface offset 0 and view_scale 2
    // the rectangle's left is Round(30 / 2) = 15 and its width Round(230 / 2) = 115.
    const int64_t width = int64_t(*left) + *right + l.width;
    width_label->setText("Width: " + QString::number(width));
    WindowRect r = child->canvas()->boundary();
    r.left = round_to_int((static_cast<long double>(l.x) + doc.surface_offset_x - *left) / doc.view_scale);
    r.width = round_to_int(static_cast<long double>(width) / doc.view_scale);
    // Only the geometry changes; the rectangle stays shown or hidden as it was.
    child->canvas()->set_boundary(child->canvas()->boundary_visible(), r);
}

void RedefineBoundariesDialog::preview_vertical() {
    TMDIChild* child = window_.active_child();
    const int i = window_.session().state.selected_layer;
    if (!child || i < 0 || i >= int(child->document().layers.size())) return;
    const auto up = typed_integer(up_edit), down = typed_integer(down_edit);
    if (!up || !down) return;
    const Document& doc = child->document();
    const layer& l = doc.layers[size_t(i)];
    // For example, height 100, up 10 and down -30 give 80; y 0, surface offset 0 and view_scale 1
    // put the rectangle's top at -10.
    const int64_t height = int64_t(*up) + *down + l.height;
    height_label->setText("Height: " + QString::number(height));
    WindowRect r = child->canvas()->boundary();
    r.top = round_to_int((static_cast<long double>(l.y) + doc.surface_offset_y - *up) / doc.view_scale);
    r.height = round_to_int(static_cast<long double>(height) / doc.view_scale);
    child->canvas()->set_boundary(child->canvas()->boundary_visible(), r);
}

void RedefineBoundariesDialog::selection_clicked() {
    TMDIChild* child = window_.active_child();
    const int i = window_.session().state.selected_layer;
    if (!child || i < 0 || i >= int(child->document().layers.size())) return;
    const auto m = selection_crop_margins(child->document(), child->document().layers[size_t(i)]);
    // An empty selection yields no margins, so the fields keep their values.
    if (!m) {
        window_.session().prompts.show_information("Redefine boundaries", "The selection is empty: there are no bounds to fit.");
        return;
    }
    // Each setText runs that field's preview, at first paired with the other side's old value. The
    // calls at the end redo both previews with all four values and the checked box.
    left_edit->setText(QString::number(m->left));
    right_edit->setText(QString::number(m->right));
    up_edit->setText(QString::number(m->up));
    down_edit->setText(QString::number(m->down));
    keep_position->setChecked(true);
    preview_horizontal();
    preview_vertical();
}

void RedefineBoundariesDialog::ok_clicked() {
    // accept() hides the dialog and emits finished, so restore_boundary runs before the crop; the
    // fields can still be read after the hide.
    accept();
    if (!window_.active_child()) return;
    commands::CropAmounts typed;
    // The texts go to crop_layer as typed, and any exception it throws is shown through
    // show_error.
    typed.left = left_edit->text().toStdString();
    typed.right = right_edit->text().toStdString();
    typed.up = up_edit->text().toStdString();
    typed.down = down_edit->text().toStdString();
    try {
        window_.show_change(commands::crop_layer(window_.session(), window_.session().state.selected_layer, typed,
                                                 keep_position->isChecked()));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void RedefineBoundariesDialog::restore_boundary() {
    TMDIChild* child = window_.active_child();
    if (!child) return;
    // The visibility is read from the button's caption: "B" means shown, and any other text hides
    // the rectangle.
    const bool shown = window_.layer_control()->boundary_button->text() == "B";
    child->canvas()->set_boundary(shown, child->canvas()->boundary());
    window_.place_boundary();
}

} // namespace vlr
