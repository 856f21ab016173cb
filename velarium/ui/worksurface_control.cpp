/*
 * Builds the "Worksurface Control" group (seven text fields, eight command buttons and a list of
 * the active document's stored surface sets) and turns each button into a surface command on the
 * editor window's session. The fields are read as raw strings into a WorksurfaceFields, which is
 * passed by reference to the command. When the command reports something to redraw, the fields are
 * rewritten from it, so they show what was actually applied. rebuild refills both the list and the
 * fields from the active document. An event filter on "Scale:" lets a Shift + left-button drag set
 * the zoom.
 */
#include "velarium/ui/worksurface_control.h"

#include "plugkit/qt_text.h"

#include "velarium/commands/surface_commands.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>

namespace vlr {

namespace {
using plugkit::q;
// Converts the field's text to a UTF-8 std::string, the form WorksurfaceFields holds.
std::string s(const QLineEdit* e) { return e->text().toStdString(); }

// A zero minimum width with an Expanding policy lets the buttons in one row of the button grid
// share its width instead of sizing to their captions. The small padding keeps the captions
// readable at the fixed 22-pixel height.
QPushButton* command_button(QWidget* parent, const QString& text, const QString& tip) {
    auto* b = new QPushButton(text, parent);
    b->setToolTip(tip);
    b->setMinimumWidth(0);
    b->setFixedHeight(22);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setStyleSheet("padding: 1px 2px;");
    return b;
}

// A zero minimum width leaves each column's width to the grid's stretch factors rather than to the
// text.
QLineEdit* field(QWidget* parent, const QString& text, const QString& tip) {
    auto* e = new QLineEdit(text, parent);
    e->setToolTip(tip);
    e->setMinimumWidth(0);
    e->setFixedHeight(21);
    return e;
}
} // namespace

WorksurfaceControl::WorksurfaceControl(EditorWindow& window, QWidget* parent)
    : QGroupBox("Worksurface Control", parent), window_(window) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(2);
    width = field(this, "", "Surface width in pixels");
    height = field(this, "", "Surface height in pixels");
    tx = field(this, "", "Surface offset added to the layers' horizontal positions");
    ty = field(this, "", "Surface offset added to the layers' vertical positions");
    scale = field(this, "1", "Zoom: window pixels per surface pixel (Shift + drag to set)");
    name = field(this, "Surface", "Surface name");
    id = field(this, "", "Surface identifier");
    // Mouse tracking delivers moves with no button held as well, which is why the filter checks
    // the left button itself.
    scale->installEventFilter(this);
    scale->setMouseTracking(true);
    auto label = [this](const char* text) { return new QLabel(text, this); };

    grid->addWidget(label("Width:"), 0, 0);
    grid->addWidget(width, 0, 1);
    grid->addWidget(label("Height:"), 0, 2);
    grid->addWidget(height, 0, 3);
    grid->addWidget(label("Tx:"), 1, 0);
    grid->addWidget(tx, 1, 1);
    grid->addWidget(label("Ty:"), 1, 2);
    grid->addWidget(ty, 1, 3);
    grid->addWidget(label("Scale:"), 2, 0);
    grid->addWidget(scale, 2, 1);
    grid->addWidget(label("ID:"), 2, 2);
    grid->addWidget(id, 2, 3);
    grid->addWidget(label("Name:"), 3, 0);
    // The name field spans columns 1 to 3, the full width right of its label.
    grid->addWidget(name, 3, 1, 1, 3);

    apply_button = command_button(this, "Apply", "Apply the fields to the surface");
    random_button = command_button(this, "Random", "A new random identifier");
    fit_button = command_button(this, "Fit to Layer", "Fit the surface to the selected layer");
    show_all_button = command_button(this, "Show All", "Fit the surface around all layers");
    add_button = command_button(this, "Add", "Store the fields as a surface set");
    remove_button = command_button(this, "Remove", "Remove the selected surface set");
    clear_button = command_button(this, "Clear", "Remove all surface sets");
    load_button = command_button(this, "Load", "Apply the selected surface set");
    auto* buttons = new QGridLayout;
    buttons->setHorizontalSpacing(2);
    buttons->setVerticalSpacing(2);
    buttons->addWidget(apply_button, 0, 0);
    buttons->addWidget(random_button, 0, 1);
    buttons->addWidget(fit_button, 0, 2, 1, 2);
    buttons->addWidget(show_all_button, 1, 0, 1, 2);
    buttons->addWidget(add_button, 1, 2);
    buttons->addWidget(remove_button, 1, 3);
    buttons->addWidget(clear_button, 2, 0);
    buttons->addWidget(load_button, 2, 1);
    grid->addLayout(buttons, 4, 0, 1, 4);

    list = new QListWidget(this);
    list->setFixedHeight(64);
    grid->addWidget(list, 5, 0, 1, 4);
    // Only the field columns take extra width; the label columns keep their natural size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    connect(apply_button, &QPushButton::clicked, this, &WorksurfaceControl::apply_clicked);
    connect(random_button, &QPushButton::clicked, this, &WorksurfaceControl::random_clicked);
    connect(fit_button, &QPushButton::clicked, this, &WorksurfaceControl::fit_clicked);
    connect(show_all_button, &QPushButton::clicked, this, &WorksurfaceControl::show_all_clicked);
    connect(add_button, &QPushButton::clicked, this, &WorksurfaceControl::add_clicked);
    connect(remove_button, &QPushButton::clicked, this, &WorksurfaceControl::remove_clicked);
    connect(clear_button, &QPushButton::clicked, this, &WorksurfaceControl::clear_clicked);
    connect(load_button, &QPushButton::clicked, this, &WorksurfaceControl::load_clicked);
}

// No validation happens here; the commands parse and check the strings.
WorksurfaceFields WorksurfaceControl::fields() const {
    WorksurfaceFields f;
    f.width = s(width), f.height = s(height), f.tx = s(tx), f.ty = s(ty);
    f.scale = s(scale), f.name = s(name), f.id = s(id);
    return f;
}

void WorksurfaceControl::show_fields(const WorksurfaceFields& f) {
    width->setText(q(f.width));
    height->setText(q(f.height));
    tx->setText(q(f.tx));
    ty->setText(q(f.ty));
    scale->setText(q(f.scale));
    name->setText(q(f.name));
    id->setText(q(f.id));
}

void WorksurfaceControl::fill_list() {
    // Blocks the list's signals while it is cleared and refilled, so neither step emits a
    // selection change.
    const QSignalBlocker block(list);
    list->clear();
    TMDIChild* child = window_.active_child();
    if (!child) return;
    const Document& doc = child->document();
    for (const std::string& row : worksurface_rows(doc)) list->addItem(q(row));
    // current_worksurface can be -1 or beyond the rows; then no row is selected. For example, -1
    // with 3 rows selects nothing.
    if (doc.current_worksurface >= 0 && doc.current_worksurface < list->count())
        list->setCurrentRow(doc.current_worksurface);
}

void WorksurfaceControl::rebuild() {
    fill_list();
    TMDIChild* child = window_.active_child();
    // Without a document the list is left empty, and of the fields only the name is cleared; the
    // others keep their text.
    if (!child) {
        name->clear();  // a closed document leaves no name behind
        return;
    }
    show_fields(worksurface_fields_of(child->document()));
}

template <class Command>
void WorksurfaceControl::run(Command command) {
    if (!window_.active_child()) return;
    // The command may rewrite this copy, for example with a normalized value or a generated id.
    WorksurfaceFields f = fields();
    Change change;
    try {
        change = command(window_.session(), f);
    } catch (const std::exception& e) {
        window_.show_error(e);
        return;
    }
    // With nothing to redraw, the fields also keep the user's text rather than the command's copy.
    if (change.redraw == Change::Redraw::None) return;
    show_fields(f);
    window_.show_change(change);
}

void WorksurfaceControl::apply_clicked() {
    // Reading the layer here and capturing it by reference is safe because the lambda runs inside
    // run, before this function returns.
    const int layer = window_.command_layer();
    run([&](Session& s, WorksurfaceFields& f) { return commands::apply_surface(s, f, layer); });
}

void WorksurfaceControl::random_clicked() {
    // Only the ID field changes. The document is untouched until "Apply" or "Add".
    WorksurfaceFields f = fields();
    random_worksurface_id(f);
    id->setText(q(f.id));
}

void WorksurfaceControl::fit_clicked() {
    const int layer = window_.command_layer();
    run([&](Session& s, WorksurfaceFields& f) { return commands::fit_surface_to_layer(s, f, layer); });
}

void WorksurfaceControl::show_all_clicked() {
    const int layer = window_.command_layer();
    run([&](Session& s, WorksurfaceFields& f) { return commands::show_all_layers(s, f, layer); });
}

// Unlike run, this path always writes the id back and appends a single row. That relies on
// add_surface_view storing the new set last in worksurfaces.
void WorksurfaceControl::add_clicked() {
    TMDIChild* child = window_.active_child();
    if (!child) return;
    WorksurfaceFields f = fields();
    Change change;
    try {
        change = commands::add_surface_view(window_.session(), f);
    } catch (const std::exception& e) {
        window_.show_error(e);
        return;
    }
    id->setText(q(f.id));
    list->addItem(q(worksurface_row(child->document().worksurfaces.back())));
    window_.show_change(change);
}

void WorksurfaceControl::remove_clicked() {
    // currentRow is -1 with nothing selected. Remove and clear test `modified`, and a change
    // refills the whole list because the later rows shift.
    const Change change = commands::remove_surface_view(window_.session(), list->currentRow());
    if (!change.modified) return;
    fill_list();
    window_.show_change(change);
}

void WorksurfaceControl::clear_clicked() {
    const Change change = commands::clear_surface_views(window_.session());
    if (!change.modified) return;
    fill_list();
    window_.show_change(change);
}

void WorksurfaceControl::load_clicked() {
    const int row = list->currentRow();
    // -1 means no row is selected, so the command never sees a negative index.
    if (row < 0) return;
    const int layer = window_.command_layer();
    run([&](Session& s, WorksurfaceFields& f) { return commands::load_surface_view(s, f, row, layer); });
}

// Passes both corners in press/release order. Ordering the rectangle is left to the command.
void WorksurfaceControl::select_area(int press_x, int press_y, int release_x, int release_y) {
    const int layer = window_.command_layer();
    run([&](Session& s, WorksurfaceFields& f) {
        return commands::select_surface_area(s, f, press_x, press_y, release_x, release_y, layer);
    });
}

bool WorksurfaceControl::eventFilter(QObject* watched, QEvent* event) {
    // Shift + left-button drag over "Scale:" writes min(10, max(x / 50, 0) + 0.1).
    if (watched == scale && (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)) {
        auto* m = static_cast<QMouseEvent*>(event);
        if ((m->modifiers() & Qt::ShiftModifier) && (m->buttons() & Qt::LeftButton)) {
            // position() is in the field's own coordinates, so x runs from its left edge.
            // Returning true consumes the event, so the drag does not also move the cursor or
            // select text.
            scale->setText(q(scale_drag_text(int(m->position().x()))));
            return true;
        }
    }
    // Every other event keeps its default handling.
    return QGroupBox::eventFilter(watched, event);
}

} // namespace vlr
