#pragma once
// The "Selection and related effects" group of the control panel: the canvas tools, the selection
// views and the selection commands.
#include <QGroupBox>
#include <QPointer>

#include <cstdint>
#include <vector>

class QButtonGroup;
class QToolButton;

namespace vlr {

class EditorWindow;
class FillDialog;
class TMDIChild;
class WorksurfaceControl;

class ToolPanel : public QGroupBox {
    Q_OBJECT
public:
    // `worksurface` takes the "Select Area" drags, `fill` holds the "Fill options" (its right button
    // opens it).
    ToolPanel(EditorWindow& window, WorksurfaceControl* worksurface, FillDialog* fill, QWidget* parent = nullptr);

    // Activation refresh: the tool buttons and the selection-view buttons follow the active document.
    void rebuild();
    // Connects a new document window's canvas to the tools (mouse, keys, overlay painting).
    void attach(TMDIChild* child);

    // The tool-button update: the active document's tool button down, every other tool button up.
    void update_tool_buttons();

    // The button of tool `code` (kToolRectangle, ...); nullptr for a tool without one.
    QToolButton* tool_button(uint8_t code) const;
    // "*": the "Line" tool draws a fan of rays.
    bool fan_down() const;
    QToolButton* fan_button() const { return fan_; }
    // "No Selection", "Selection A", "Selection B" by view number (0 none, 1 grey, 2 tinted).
    QToolButton* view_button(int view) const { return views_[view]; }

    // The selection command buttons.
    QToolButton* tint_button = nullptr;      // "C"
    QToolButton* value_button = nullptr;     // "Val"
    QToolButton* order_button = nullptr;     // "R"
    QToolButton* negate_button = nullptr;    // "Neg."
    QToolButton* send_selection_button = nullptr;  // "Send to": the selection map to the document's
                                                   // plug-in (the main window's plug-in host runs it)
    QToolButton* constant_button = nullptr;  // "Const."

    // The commands behind the buttons and "Clear Selection" (each does nothing without a document).
    void set_selection_view(uint8_t view);
    void pick_tint();
    void ask_shape_value();
    void ask_superellipse_order();
    void negate();
    void ask_constant();
    void clear_selection();

    // The associated effect: "Effect" shows its window, "Go" (and "Apply Effect") applies it through
    // the selection; with "Auto" down it follows every selection edit and the selection is cleared.
    QToolButton* effect_button = nullptr;  // "Effect"
    QToolButton* go_button = nullptr;      // "Go"
    QToolButton* auto_button = nullptr;    // "Auto" (a toggle)
    // Applies the associated effect to the selected layer through the selection; `clear_after` clears
    // the selection afterwards ("Auto").
    void apply_effect(bool clear_after);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tool {
        uint8_t code;
        QToolButton* button;
        int key;  // the one-key shortcut (Qt key code), 0 for none
    };
    QToolButton* make_button(const QString& caption, bool checkable);
    void tool_clicked(uint8_t code, bool down);
    void key_pressed(int key, Qt::KeyboardModifiers modifiers);
    // Runs a selection command on the active document; shows its error, or what changed.
    template <class Command>
    void run(Command command);

    EditorWindow& window_;
    WorksurfaceControl* worksurface_;
    FillDialog* fill_;
    std::vector<Tool> tools_;
    std::vector<QPointer<TMDIChild>> attached_;  // the document windows whose canvas hears the tools
    QToolButton* fan_ = nullptr;
    QToolButton* views_[3] = {};  // "No Selection", "Selection A", "Selection B" by view number
    QButtonGroup* view_group_ = nullptr;
    QToolButton* fill_button_ = nullptr;
};

} // namespace vlr
