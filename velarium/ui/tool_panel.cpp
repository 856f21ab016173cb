#include "velarium/ui/tool_panel.h"

#include "velarium/canvas/canvas_controller.h"
#include "velarium/canvas/fill.h"
#include "velarium/canvas/selection.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/ui/fill_dialog.h"
#include "velarium/ui/history_panel.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/worksurface_control.h"

#include <QAction>
#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QToolButton>

#include <string>

namespace vlr {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// What the canvas of one document window asks of the main window.
class WindowCanvasHost : public CanvasHost {
public:
    WindowCanvasHost(TMainForm& form, ToolPanel& panel, TMDIChild* child) : form_(form), panel_(panel), child_(child) {}

    void refresh_surface() override {
        if (active()) form_.refresh(-1, -1, -1, -1, true);
    }
    void repaint(const SurfaceRect& r) override { child_->canvas()->repaint_surface(r); }
    void band_changed(const SurfaceRect& before, const SurfaceRect& after) override {
        child_->canvas()->band_changed(before, after);
    }
    void status(const std::string& text) override { form_.status_panel(1)->setText(q(text)); }
    int command_layer() override { return form_.command_layer(); }
    void history_recorded() override { form_.history_panel()->update_list(); }
    void layer_moved(int index) override {
        if (!active()) return;
        const layer& l = child_->document().layers[size_t(index)];
        form_.layer_control()->x_pos->setText(QString::number(l.x));
        form_.layer_control()->y_pos->setText(QString::number(l.y));
        form_.place_boundary();
        form_.mark_modified();
    }
    void layer_selected(int index) override {
        if (active()) form_.layer_double_clicked(index);
    }
    void surface_moved() override {
        if (!active()) return;
        form_.place_boundary();
        form_.mark_modified();
    }
    void texture_offset_changed() override {}  // the associated-effect dialog shows it when it opens
    void select_area(int px, int py, int rx, int ry) override {
        if (active()) form_.worksurface_control()->select_area(px, py, rx, ry);
    }
    void flood_fill(int x, int y, Rgb seed) override {
        Document& doc = child_->document();
        const SurfaceRect r = vlr::flood_fill(doc, x, y, seed, form_.fill_dialog()->settings());
        if (r.empty()) return;
        draw_selection_view(doc, r);
        child_->canvas()->repaint_surface(r);
    }
    bool fan_mode() const override { return panel_.fan_down(); }

private:
    // Commands of the main window act on the active document; a canvas event comes from it.
    bool active() const { return form_.active_child() == child_; }

    TMainForm& form_;
    ToolPanel& panel_;
    TMDIChild* child_;
};

} // namespace

ToolPanel::ToolPanel(TMainForm& form, QWidget* parent) : QGroupBox("Selection and related effects", parent), form_(form) {
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
    setFont(small);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(2);

    struct ToolButton {
        const char* caption;
        uint8_t code;
        int key;
        int row, column;
    };
    const ToolButton buttons[] = {
        {"T. Surface", kToolTranslateSurface, Qt::Key_M, 0, 0},
        {"T. Layer", kToolTranslateLayer, Qt::Key_V, 0, 1},
        {"Select Area", kToolSelectArea, Qt::Key_A, 0, 2},
        {"Rectangle", kToolRectangle, Qt::Key_R, 1, 0},
        {"Ellipse", kToolEllipse, Qt::Key_E, 1, 1},
        {"SuperEllipse", kToolSuperEllipse, Qt::Key_S, 1, 2},
        {"Line", kToolLine, Qt::Key_L, 2, 0},
        {"Fill", kToolFill, Qt::Key_F, 2, 2},
        {"Select Layer", kToolSelectLayer, Qt::Key_K, 3, 0},
    };
    for (const ToolButton& s : buttons) {
        QToolButton* b = make_button(s.caption, true);
        b->setToolTip(QString("%1 (%2)").arg(s.caption, QKeySequence(s.key).toString()));
        grid->addWidget(b, s.row, s.column, 1, s.row == 3 ? 2 : 1);
        tools_.push_back(Tool{s.code, b, s.key});
        const uint8_t code = s.code;
        connect(b, &QToolButton::clicked, this, [this, code](bool down) { tool_clicked(code, down); });
    }
    fan_ = make_button("*", true);
    fan_->setToolTip("* (the Line tool draws a fan of rays while dragging)");
    grid->addWidget(fan_, 2, 1);
    // Right button on "Fill": the fill options.
    button("Fill")->installEventFilter(this);

    view_group_ = new QButtonGroup(this);
    view_group_->setExclusive(true);
    const char* view_captions[3] = {"No Selection", "Selection A", "Selection B"};
    const int view_columns[3] = {2, 0, 1};
    for (int v = 0; v < 3; ++v) {
        views_[v] = make_button(view_captions[v], true);
        view_group_->addButton(views_[v], v);
        grid->addWidget(views_[v], 4, view_columns[v]);
        connect(views_[v], &QToolButton::clicked, this, [this, v] { set_selection_view(uint8_t(v)); });
    }
    views_[2]->setToolTip("Selection B: the tinted view");
    views_[1]->setToolTip("Selection A: the grey view");

    auto* commands = new QHBoxLayout;
    commands->setSpacing(2);
    struct Command {
        const char* caption;
        void (ToolPanel::*run)();
        const char* tip;
    };
    const Command list[] = {
        {"C", &ToolPanel::pick_tint, "The colour of the tinted view"},
        {"Val", &ToolPanel::ask_shape_value, "The value the shape tools write"},
        {"R", &ToolPanel::ask_superellipse_order, "The order of the superellipse"},
        {"Neg.", &ToolPanel::negate, "Negate the selection"},
        {"Const.", &ToolPanel::ask_constant, "Set the whole selection to one value"},
    };
    for (const Command& c : list) {
        QToolButton* b = make_button(c.caption, false);
        b->setToolTip(c.tip);
        commands->addWidget(b);
        connect(b, &QToolButton::clicked, this, c.run);
    }
    grid->addLayout(commands, 5, 0, 1, 3);
}

QToolButton* ToolPanel::make_button(const QString& caption, bool checkable) {
    auto* b = new QToolButton(this);
    b->setText(caption);
    b->setCheckable(checkable);
    b->setAutoRaise(false);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumWidth(10);
    buttons_.push_back(b);
    return b;
}

QToolButton* ToolPanel::button(const QString& caption) const {
    for (QToolButton* b : buttons_)
        if (b->text() == caption) return b;
    return nullptr;
}

bool ToolPanel::fan_down() const { return fan_->isChecked(); }

void ToolPanel::connect_menu() {
    if (menu_connected_) return;
    if (QAction* a = form_.action("Clear Selection")) {
        connect(a, &QAction::triggered, this, &ToolPanel::clear_selection);
        menu_connected_ = true;
    }
}

void ToolPanel::rebuild() {
    connect_menu();
    update_tool_buttons();
    TMDIChild* child = form_.active_child();
    const uint8_t view = child ? child->document().selection_view : 0;
    // View 1 presses "Selection A", 2 "Selection B"; any other value releases both.
    const QSignalBlocker block(view_group_);
    views_[view == 1 ? 1 : view == 2 ? 2 : 0]->setChecked(true);
}

void ToolPanel::update_tool_buttons() {
    TMDIChild* child = form_.active_child();
    const uint8_t tool = child ? child->document().active_tool : kToolNone;
    for (const Tool& t : tools_) {
        const QSignalBlocker block(t.button);
        t.button->setChecked(t.code == tool);
    }
}

void ToolPanel::tool_clicked(uint8_t code, bool down) {
    TMDIChild* child = form_.active_child();
    if (child) child->document().active_tool = down ? code : kToolNone;  // down: the tool; up: none
    update_tool_buttons();
}

void ToolPanel::attach(TMDIChild* child) {
    connect_menu();
    auto host = std::make_unique<WindowCanvasHost>(form_, *this, child);
    auto controller = std::make_unique<CanvasController>(child->document(), form_.state(), *host);
    child->set_canvas_tools(std::move(host), std::move(controller));
    child->canvas()->on_error = [this](const std::exception& e) { form_.show_error(e); };
    connect(child->canvas(), &CanvasView::key_pressed, this, &ToolPanel::key_pressed);
}

void ToolPanel::key_pressed(int key, Qt::KeyboardModifiers modifiers) {
    // One-key shortcuts: a plain letter does what clicking its button does.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return;
    for (const Tool& t : tools_)
        if (t.key == key) {
            t.button->click();
            return;
        }
}

bool ToolPanel::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
        watched == button("Fill")) {
        FillDialog* d = form_.fill_dialog();
        d->show();
        d->raise();
        d->activateWindow();
        return true;
    }
    return QGroupBox::eventFilter(watched, event);
}

// ---- selection commands ----

void ToolPanel::set_selection_view(uint8_t view) {
    TMDIChild* child = form_.active_child();
    if (!child) {
        rebuild();
        return;
    }
    child->document().selection_view = view;
    form_.refresh(-1, -1, -1, -1, true);  // the full redraw draws the new view
}

void ToolPanel::pick_tint() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    Document& doc = child->document();
    const std::optional<Rgb> c = form_.prompts().pick_colour(Rgb{doc.selection_tint_r, doc.selection_tint_g, doc.selection_tint_b});
    if (!c) return;
    doc.selection_tint_r = c->r, doc.selection_tint_g = c->g, doc.selection_tint_b = c->b;
    form_.refresh(-1, -1, -1, -1, true);
}

void ToolPanel::ask_shape_value() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    Document& doc = child->document();
    const auto answer = form_.prompts().ask_text("Valoarea selectie", "Introduceti valoarea selectiei:",
                                                 std::to_string(doc.shape_value));
    if (!answer) return;
    try {
        doc.shape_value = selection_byte_from_text(*answer);
    } catch (const std::exception& e) {
        form_.show_error(e);
    }
}

void ToolPanel::ask_superellipse_order() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    Document& doc = child->document();
    const auto answer = form_.prompts().ask_text("Rotunjimea superelipsei", "Introduceti ordinul superelipsei:",
                                                 superellipse_order_text(doc.superellipse_order));
    if (!answer) return;
    try {
        doc.superellipse_order = superellipse_order_from_text(*answer);
    } catch (const std::exception& e) {
        form_.show_error(e);
    }
}

void ToolPanel::selection_rewritten() {
    TMDIChild* child = form_.active_child();
    Document& doc = child->document();
    if (doc.selection_view != 1 && doc.selection_view != 2) return;  // no view: only the map changed
    draw_selection_view(doc);
    child->canvas()->update();
}

void ToolPanel::negate() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    negate_selection(child->document().selection);
    selection_rewritten();
}

void ToolPanel::ask_constant() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    const auto answer = form_.prompts().ask_text("Constant selection", "Insert the constant value of selection:", "0");
    if (!answer) return;
    try {
        const uint8_t v = selection_byte_from_text(*answer);
        child->document().selection.fill(v);
    } catch (const std::exception& e) {
        form_.show_error(e);
        return;
    }
    selection_rewritten();
}

void ToolPanel::clear_selection() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    Document& doc = child->document();
    doc.selection.fill(0);
    draw_selection_view(doc);  // every view, also none: the shown image is the clean one again
    child->canvas()->update();
}

} // namespace vlr
