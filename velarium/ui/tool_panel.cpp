/*
 * Builds the "Selection and related effects" panel: the tool buttons with their one-key shortcuts,
 * the selection view buttons, the selection commands, the spline tools and the associated-effect
 * row. Each document window is given, through attach(), a CanvasController and a WindowCanvasHost.
 * The host runs the canvas's commands on that window's own document through a copy of the main
 * session, and updates the main window's panels only while that document is the active one. The
 * current tool is stored in each document as active_tool. update_tool_buttons presses the matching
 * button and starts or stops the spray timers. Right-clicking some buttons opens their settings
 * windows through the event filter.
 */
#include "velarium/ui/tool_panel.h"

#include "plugkit/qt_text.h"

#include "velarium/canvas/canvas_controller.h"
#include "velarium/canvas/brush_tool.h"
#include "velarium/commands/associated_commands.h"
#include "velarium/commands/brush_commands.h"
#include "velarium/commands/layer_commands.h"
#include "velarium/commands/selection_commands.h"
#include "velarium/commands/spline_commands.h"
#include "velarium/commands/surface_commands.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/fill_dialog.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/worksurface_control.h"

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

using plugkit::q;

// What the canvas of one document window asks of the main window. The document is this window's own:
// its commands run in a session pointed at it.
class WindowCanvasHost : public CanvasHost {
public:
    WindowCanvasHost(EditorWindow& window, ToolPanel& panel, WorksurfaceControl* worksurface, FillDialog* fill,
                     TMDIChild* child)
        : window_(window), panel_(panel), worksurface_(worksurface), fill_(fill), child_(child) {}

    void band_changed(const SurfaceRect& before, const SurfaceRect& after) override {
        // Band changes go straight to this document's canvas, whether or not it is active.
        child_->canvas()->band_changed(before, after);
    }
    void status(const std::string& text) override { window_.show_read_out(q(text)); }
    int command_layer() override { return window_.command_layer(); }
    void selection_edit_starting() override {
        Session s = session();
        const Change c = commands::start_selection_edit(s, s.state.selected_layer);
        // The main window is only told when the command made a history step and this document is
        // active.
        if (c.history && active()) window_.show_change(c);
    }
    void draw_shape(SelectionShape shape, int x1, int y1, int x2, int y2) override {
        Session s = session();
        const Change c = commands::draw_selection_shape(s, shape, x1, y1, x2, y2);
        // Only a View redraw is shown, and only on this canvas. The main window is not told, so no
        // history step appears here.
        if (c.redraw == Change::Redraw::View) child_->canvas()->repaint_surface(c.area);
    }
    void shapes_released(int x1, int y1, int x2, int y2) override {
        if (active()) window_.shapes_released(x1, y1, x2, y2);
    }
    void translate_layer(int index, int dx, int dy) override {
        Session s = session();
        const Change c = commands::translate_layer(s, index, dx, dy);
        // A layer move on an inactive document still changes that document; only the main window's
        // display is skipped.
        if (c.redraw == Change::Redraw::None || !active()) return;
        // The full redraw and the History list with the "Move" step; the position fields show where
        // the layer went, the boundary follows it.
        window_.show_change(c);
        // Read after the command, so the fields show the layer's new position.
        const layer& l = child_->document().layers[size_t(index)];
        window_.layer_control()->x_pos->setText(QString::number(l.x));
        window_.layer_control()->y_pos->setText(QString::number(l.y));
        window_.place_boundary();
    }
    void translate_surface(int dx, int dy) override {
        Session s = session();
        const Change c = commands::translate_surface(s, dx, dy);
        if (c.redraw == Change::Redraw::None || !active()) return;
        window_.show_change(c);
        window_.place_boundary();
    }
    void select_layer_at(int x, int y) override {
        Session s = session();
        const Change c = commands::select_layer_at(s, x, y);
        // A negative layer means no layer was found at the point; otherwise the main window acts
        // as if that layer had been double-clicked.
        if (c.layer >= 0 && active()) window_.layer_double_clicked(c.layer);
    }
    void texture_offset_changed() override { window_.texture_offset_changed(); }
    void select_area(int px, int py, int rx, int ry) override {
        if (active()) worksurface_->select_area(px, py, rx, ry);
    }
    void flood_fill(int x, int y, Rgb seed) override {
        Session s = session();
        const Change c = commands::fill_selection(s, x, y, seed, fill_->settings());
        if (c.redraw == Change::Redraw::View) child_->canvas()->repaint_surface(c.area);
    }
    bool fan_mode() const override { return panel_.fan_down(); }

    BrushTools* brush_tools() override { return &window_.brush_tools(); }
    void effect_brush_starting() override {
        Session s = session();
        const Change c = commands::start_effect_brush(s);
        if (c.history && active()) window_.show_change(c);
    }
    SurfaceRect stamp_effect(const BrushParams& brush, BrushPoints& points, int x, int y, bool force) override {
        Session s = session();
        const Change c = commands::stamp_with_effect(s, window_.associated_effect(), brush, points, x, y, force);
        // Returns an empty rectangle when nothing was painted.
        if (c.redraw == Change::Redraw::None) return {};
        if (active()) {
            window_.show_change(c);
        } else {
            // For an inactive document the main window is not told, so this window marks itself
            // modified and repaints its own canvas.
            child_->set_modified(true);
            child_->canvas()->update();
        }
        return c.area;
    }
    void painted(const SurfaceRect& r) override { child_->canvas()->repaint_surface(r); }
    void colour_picked(Rgb colour) override {
        if (active()) window_.colour_picked(colour);
    }
    void selection_edited() override {
        // With "Auto" down, every finished selection edit applies the associated effect and then
        // clears the selection.
        if (panel_.auto_button->isChecked() && active()) panel_.apply_effect(true);
    }

    // The spline tools: commands on this window's document; the spline editor follows.
    bool spline_pen_press(int x, int y) override {
        // True when the press appended to the spline.
        return spline(true, [&](Session& s, SplineTools& t) { return commands::spline_pen_press(s, t, x, y); }).appended;
    }
    bool spline_pen_move(int x, int y) override {
        return spline(true, [&](Session& s, SplineTools& t) { return commands::spline_pen_move(s, t, x, y); }).appended;
    }
    void spline_pen_release() override {
        spline(true, [](Session& s, SplineTools& t) { return commands::spline_pen_release(s, t); });
    }
    void select_nearest_key_point(int x, int y) override {
        spline(false, [&](Session& s, SplineTools& t) { return commands::select_nearest_key_point(s, t, x, y); });
    }
    void translate_key_point(int dx, int dy) override {
        spline(false, [&](Session& s, SplineTools& t) { return commands::translate_key_point(s, t, dx, dy); });
    }
    void translate_spline(int dx, int dy) override {
        spline(false, [&](Session& s, SplineTools& t) { return commands::translate_curve(s, t, dx, dy); });
    }
    void move_tangent(int x, int y, bool outgoing, bool incoming) override {
        spline(false,
               [&](Session& s, SplineTools& t) { return commands::move_tangent(s, t, x, y, outgoing, incoming); });
    }
    void spline_overlay_changed() override { child_->canvas()->update(); }
    void mixer_pick(Rgb colour) override { window_.mixer_pick(colour); }
    void opacity_pick(Rgb colour) override { window_.opacity_pick(colour); }

private:
    template <class Command>
    commands::SplineChange spline(bool pen, Command command) {
        SplineTools* tools = window_.spline_tools();
        if (!tools) return {};
        Session s = session();
        const commands::SplineChange c = command(s, *tools);
        // The document is marked modified even when it is not active; the spline editor is only
        // updated for the active one.
        if (c.modified) child_->set_modified(true);
        if (c.any() && active()) window_.splines_changed(c, pen);
        return c;
    }

    // Commands of the main window act on the active document; a canvas event comes from it.
    bool active() const { return window_.active_child() == child_; }
    // The main window's session, pointed at this window's document.
    Session session() {
        // A copy: setting `document` points only this copy at the window's document, and the main
        // window's own session is left as it was.
        Session s = window_.session();
        s.document = &child_->document();
        return s;
    }

    EditorWindow& window_;
    ToolPanel& panel_;
    WorksurfaceControl* worksurface_;
    FillDialog* fill_;
    TMDIChild* child_;
};

} // namespace

ToolPanel::ToolPanel(EditorWindow& window, WorksurfaceControl* worksurface, FillDialog* fill, QWidget* parent)
    : QGroupBox("Selection and related effects", parent), window_(window), worksurface_(worksurface), fill_(fill) {
    QFont small = font();
    // One point smaller than the inherited font, but never below 6 points.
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
    // key 0 means no shortcut. Row and column place the button in the grid, except for "Line",
    // which gets a cell shared with "*".
    const ToolButton buttons[] = {
        {"T. Surface", kToolTranslateSurface, Qt::Key_M, 0, 0},
        {"T. Layer", kToolTranslateLayer, Qt::Key_V, 0, 1},
        {"Select Area", kToolSelectArea, Qt::Key_A, 0, 2},
        {"Rectangle", kToolRectangle, Qt::Key_R, 1, 0},
        {"Ellipse", kToolEllipse, Qt::Key_E, 1, 1},
        {"SuperEllipse", kToolSuperEllipse, Qt::Key_S, 1, 2},
        {"Line", kToolLine, Qt::Key_L, 2, 0},
        {"Shapes", kToolShapes, 0, 2, 1},
        {"Fill", kToolFill, Qt::Key_F, 2, 2},
        {"Brush", kToolBrush, Qt::Key_B, 3, 0},
        {"Spray", kToolSpray, Qt::Key_P, 3, 1},
        {"Select Layer", kToolSelectLayer, Qt::Key_K, 3, 2},
    };
    for (const ToolButton& s : buttons) {
        QToolButton* b = make_button(s.caption, true);
        // For example "Rectangle (R)"; a button without a key shows just its caption.
        b->setToolTip(s.key ? QString("%1 (%2)").arg(s.caption, QKeySequence(s.key).toString()) : QString(s.caption));
        if (s.code != kToolLine) grid->addWidget(b, s.row, s.column);
        // tools_ keeps the order of this table, followed by the spline tools; tool_button and
        // key_pressed search it in that order.
        tools_.push_back(Tool{s.code, b, s.key});
        const uint8_t code = s.code;
        connect(b, &QToolButton::clicked, this, [this, code](bool down) { tool_clicked(code, down); });
    }
    fan_ = make_button("*", true);
    fan_->setToolTip("* (the Line tool draws a fan of rays while dragging)");
    // "Line" and "*" share a cell, beside "Shapes".
    auto* line_row = new QHBoxLayout;
    line_row->setSpacing(2);
    // The stretch factors 3:1 give "Line" three quarters of the cell and "*" one quarter.
    line_row->addWidget(tool_button(kToolLine), 3);
    line_row->addWidget(fan_, 1);
    grid->addLayout(line_row, 2, 0);
    // Right button on "Shapes": "Shapes and Patterns".
    tool_button(kToolShapes)->setToolTip("Shapes (right button: Shapes and Patterns)");
    // The event filter takes right presses on these buttons; left presses still reach the buttons.
    tool_button(kToolShapes)->installEventFilter(this);
    // Right button on "Fill": the fill options.
    fill_button_ = tool_button(kToolFill);
    fill_button_->installEventFilter(this);
    // Right button on "Brush" and "Spray": their settings.
    tool_button(kToolBrush)->installEventFilter(this);
    tool_button(kToolSpray)->installEventFilter(this);

    view_group_ = new QButtonGroup(this);
    view_group_->setExclusive(true);
    const char* view_captions[3] = {"No Selection", "Selection A", "Selection B"};
    // Group ids follow the view numbers 0..2, while the columns place "Selection A" leftmost and
    // "No Selection" last.
    const int view_columns[3] = {2, 0, 1};
    for (int v = 0; v < 3; ++v) {
        views_[v] = make_button(view_captions[v], true);
        view_group_->addButton(views_[v], v);
        grid->addWidget(views_[v], 4, view_columns[v]);
        connect(views_[v], &QToolButton::clicked, this, [this, v] { set_selection_view(uint8_t(v)); });
    }
    views_[2]->setToolTip("Selection B: the tinted view");
    views_[1]->setToolTip("Selection A: the grey view");
    // The right button on "Selection A" or "Selection B" opens "Opacity functions".
    views_[1]->installEventFilter(this);
    views_[2]->installEventFilter(this);

    auto* commands = new QHBoxLayout;
    commands->setSpacing(2);
    struct Command {
        const char* caption;
        QToolButton* ToolPanel::*button;
        void (ToolPanel::*run)();
        const char* tip;
    };
    const Command list[] = {
        {"C", &ToolPanel::tint_button, &ToolPanel::pick_tint, "Chooses the colour the selection is tinted with in the Selection B view"},
        {"Val", &ToolPanel::value_button, &ToolPanel::ask_shape_value, "Sets the value (0 to 255) the shape tools write into the selection"},
        {"R", &ToolPanel::order_button, &ToolPanel::ask_superellipse_order, "Sets the order of the SuperEllipse tool (2 draws an ellipse, larger values squarer shapes)"},
        {"Neg.", &ToolPanel::negate_button, &ToolPanel::negate, "Inverts the selection: every value v becomes 255 - v"},
        {"Const.", &ToolPanel::constant_button, &ToolPanel::ask_constant, "Sets the whole selection to one value (0 clears it, 255 selects everything)"},
    };
    for (const Command& c : list) {
        QToolButton* b = make_button(c.caption, false);
        // Stores the new button in the ToolPanel member that the table names.
        this->*c.button = b;
        b->setToolTip(c.tip);
        commands->addWidget(b);
        connect(b, &QToolButton::clicked, this, c.run);
    }
    grid->addLayout(commands, 6, 0, 1, 3);

    // The spline tools, a row of their own; the right button on any of them opens the spline editor.
    auto* splines = new QHBoxLayout;
    splines->setSpacing(2);
    const std::pair<const char*, uint8_t> spline_tools[] = {{"SplinePen", kToolSplinePen},
                                                            {"Translate KP", kToolTranslateKeyPoint},
                                                            {"T. Spline", kToolTranslateSpline},
                                                            {"T. Tangent", kToolTranslateTangent}};
    for (const auto& [caption, code] : spline_tools) {
        QToolButton* b = make_button(caption, true);
        b->setToolTip(QString("%1 (right button: the Spline Editor)").arg(caption));
        splines->addWidget(b);
        tools_.push_back(Tool{code, b, 0});
        // The code is captured by value: the structured binding `code` cannot be captured
        // directly.
        connect(b, &QToolButton::clicked, this, [this, c = code](bool down) { tool_clicked(c, down); });
        b->installEventFilter(this);
    }
    grid->addLayout(splines, 5, 0, 1, 3);

    // The associated effect.
    auto* effect_row = new QHBoxLayout;
    effect_row->setSpacing(2);
    effect_button = make_button("Effect", false);
    effect_button->setToolTip("Effect: the associated effect's settings (colour, texture, blending)");
    go_button = make_button("Go", false);
    go_button->setToolTip("Go: applies the associated effect to the selected layer through the selection (Ctrl+G)");
    auto_button = make_button("Auto", true);
    auto_button->setToolTip("Auto: applies the associated effect after every selection stroke, then clears the "
                            "selection");
    effect_row->addWidget(effect_button);
    effect_row->addWidget(go_button);
    effect_row->addWidget(auto_button);
    send_selection_button = make_button("Send to", false);
    send_selection_button->setToolTip("Sends the selection map, as a grey picture, to the selected plug-in; the result "
                                      "is combined into the selection by the opacity load mode");
    effect_row->addWidget(send_selection_button);
    grid->addLayout(effect_row, 7, 0, 1, 3);
    connect(effect_button, &QToolButton::clicked, this, [this] { window_.show_associated_effect(); });
    connect(go_button, &QToolButton::clicked, this, [this] { apply_effect(false); });
}

// Every panel button is made here: it belongs to the panel, can grow across and has a fixed
// height.
QToolButton* ToolPanel::make_button(const QString& caption, bool checkable) {
    auto* b = new QToolButton(this);
    b->setText(caption);
    b->setCheckable(checkable);
    b->setAutoRaise(false);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setMinimumWidth(10);
    // The buttons never take the keyboard focus: it stays with the document, whose canvas hears the
    // tools' keys.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QToolButton* ToolPanel::tool_button(uint8_t code) const {
    for (const Tool& t : tools_)
        if (t.code == code) return t.button;
    // nullptr for a code with no button.
    return nullptr;
}

bool ToolPanel::fan_down() const { return fan_->isChecked(); }

void ToolPanel::rebuild() {
    update_tool_buttons();
    TMDIChild* child = window_.active_child();
    // With no active document, view 0 is shown.
    const uint8_t view = child ? child->document().selection_view : 0;
    // View 1 presses "Selection A", 2 "Selection B"; any other value releases both.
    const QSignalBlocker block(view_group_);
    views_[view == 1 ? 1 : view == 2 ? 2 : 0]->setChecked(true);
}

void ToolPanel::update_tool_buttons() {
    TMDIChild* child = window_.active_child();
    const uint8_t tool = child ? child->document().active_tool : uint8_t(kToolNone);
    for (const Tool& t : tools_) {
        // Blocked so that setting the check state from code sends no toggled signal. Exactly the
        // button whose code equals the active tool ends up down, and none with kToolNone.
        const QSignalBlocker block(t.button);
        t.button->setChecked(t.code == tool);
    }
    // The spray timer runs only for the active document with the "Spray" tool.
    for (TMDIChild* c : attached_)
        if (c != child) c->set_spray_timer(false);
    if (child) child->set_spray_timer(tool == kToolSpray);
    // The main window is told the active tool after the buttons have changed.
    window_.tool_buttons_updated(tool);
}

void ToolPanel::tool_clicked(uint8_t code, bool down) {
    TMDIChild* child = window_.active_child();
    // Clicking a button that is already down releases it, and the document is left with no tool.
    if (child) child->document().active_tool = down ? code : uint8_t(kToolNone);  // down: the tool; up: none
    // The controller is told before the buttons are updated.
    if (child && child->controller()) child->controller()->brush_tool_changed();
    // Releases the previously active tool's button too.
    update_tool_buttons();
    // The next key goes to the document's canvas, wherever the focus was before the click.
    if (child) child->canvas()->setFocus(Qt::OtherFocusReason);
}

void ToolPanel::attach(TMDIChild* child) {
    // The controller keeps a reference to *host. Moving the unique_ptrs into the child does not
    // move the host itself, so the reference stays valid while the child owns both.
    auto host = std::make_unique<WindowCanvasHost>(window_, *this, worksurface_, fill_, child);
    auto controller = std::make_unique<CanvasController>(child->document(), window_.session().state, *host);
    child->set_canvas_tools(std::move(host), std::move(controller));
    child->canvas()->on_error = [this](const std::exception& e) { window_.show_error(e); };
    // The canvas's key presses come to the panel, so the one-letter shortcuts work while a
    // document has the focus.
    connect(child->canvas(), &CanvasView::key_pressed, this, &ToolPanel::key_pressed);
    attached_.push_back(child);
    connect(child, &QObject::destroyed, this, [this](QObject* gone) {
        // QPointer entries become null when their child is destroyed; those are dropped together
        // with the one being destroyed.
        std::erase_if(attached_, [gone](const QPointer<TMDIChild>& c) { return c.isNull() || c == gone; });
    });
}

void ToolPanel::key_pressed(int key, Qt::KeyboardModifiers modifiers) {
    // One-key shortcuts: a plain letter does what clicking its button does.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return;
    for (const Tool& t : tools_)
        if (t.key != 0 && t.key == key) {
            // click() toggles the button and emits clicked, so tool_clicked runs: pressing the
            // same key twice selects a tool and then releases it.
            t.button->click();
            return;
        }
}

bool ToolPanel::eventFilter(QObject* watched, QEvent* event) {
    // The fill button is tested before the other right-button cases. Returning true keeps the
    // press from reaching the button, so the tool is not toggled.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton &&
        watched == fill_button_) {
        fill_->show();
        fill_->raise();
        fill_->activateWindow();
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        if (watched == tool_button(kToolBrush)) {
            window_.show_brush_settings();
            return true;
        }
        if (watched == tool_button(kToolSpray)) {
            window_.show_spray_settings();
            return true;
        }
        if (watched == views_[1] || watched == views_[2]) {
            window_.show_opacity_functions();
            return true;
        }
        if (watched == tool_button(kToolShapes)) {
            window_.show_shapes();
            return true;
        }
        for (uint8_t code : {kToolSplinePen, kToolTranslateKeyPoint, kToolTranslateSpline, kToolTranslateTangent})
            if (watched == tool_button(code)) {
                window_.show_spline_editor();
                return true;
            }
    }
    // Left presses and other events pass on unchanged.
    return QGroupBox::eventFilter(watched, event);
}

// ---- selection commands ----

template <class Command>
void ToolPanel::run(Command command) {
    // With no active document nothing runs.
    if (!window_.active_child()) return;
    try {
        window_.show_change(command(window_.session()));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void ToolPanel::set_selection_view(uint8_t view) {
    if (!window_.active_child()) {
        // With no document the click is undone: rebuild presses "No Selection" again.
        rebuild();
        return;
    }
    run([view](Session& s) { return commands::set_selection_view(s, view); });
}

void ToolPanel::pick_tint() {
    run([](Session& s) { return commands::choose_selection_tint(s); });
}

void ToolPanel::ask_shape_value() {
    run([](Session& s) {
        // The result of choose_shape_value is not used; the command reports Change::nothing(), and
        // the same holds for the SuperEllipse order.
        commands::choose_shape_value(s);
        return Change::nothing();
    });
}

void ToolPanel::ask_superellipse_order() {
    run([](Session& s) {
        commands::choose_superellipse_order(s);
        return Change::nothing();
    });
}

void ToolPanel::negate() {
    run([](Session& s) { return commands::negate_selection(s); });
}

void ToolPanel::ask_constant() {
    run([](Session& s) { return commands::constant_selection(s); });
}

void ToolPanel::clear_selection() {
    run([](Session& s) { return commands::clear_selection(s); });
}

void ToolPanel::apply_effect(bool clear_after) {
    if (!window_.active_child()) return;
    window_.command_layer();
    try {
        // clear_after is true for "Auto" and false for "Go".
        window_.show_change(commands::apply_effect_through_selection(window_.session(), window_.associated_effect(),
                                                                     clear_after));
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

} // namespace vlr
