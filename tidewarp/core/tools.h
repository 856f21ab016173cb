#pragma once
// The four tools of "General settings" ("Click", "Airbrush", "Freeze", "Undo") driven by mouse events
// and the 1 ms timer's ticks. Each event applies to the model, renders the rectangle it changed with
// the current display mode and returns that rectangle (empty when nothing changed).
#include "tidewarp/core/brush.h"
#include "tidewarp/core/field.h"
#include "tidewarp/core/model.h"

namespace tidewarp {

enum class Tool { Click, Airbrush, Freeze, Undo };

// Mouse buttons, combined as a bit set for the buttons held.
enum MouseButton : unsigned { kLeftButton = 1, kRightButton = 2, kMiddleButton = 4 };

class ToolController {
public:
    // The controller keeps references: the model, the "Mapping settings" field and the brushes must
    // outlive it.
    ToolController(Model& model, MappingField& field, Brushes& brushes);

    Tool tool() const { return tool_; }
    // "Click", "Freeze": the timer stops; "Airbrush", "Undo": it starts.
    void set_tool(Tool t);

    // The timer runs: a continuous tool is chosen and no tick has failed since the last mouse down.
    bool timer_running() const;
    // A tick would do something now (timer running, mouse inside, left button held): the window may
    // keep its timer stopped otherwise.
    bool wants_ticks() const;

    // Mouse over the picture view (label coordinates are picture pixels).
    void mouse_enter() { inside_ = true; }
    void mouse_leave() { inside_ = false; }
    // Any button: "Click" applies the field once at (x, y), "Freeze" makes a freeze stroke.
    Rect mouse_down(MouseButton button, int x, int y);
    // `held`: the buttons down during the move. With the left button held, "Freeze" strokes.
    Rect mouse_move(int x, int y, unsigned held);
    // Releasing the left button stops the continuous tools.
    Rect mouse_up(MouseButton button, int x, int y);
    // One timer tick: with the mouse inside and the left button held, "Airbrush" applies the field at
    // the last position and "Undo" strokes there. An error in a tick is thrown once; the timer then
    // stays stopped until the next mouse down.
    Rect tick();

    // "Constant" (an answer already read as a number) and "Negative": the whole picture is rendered.
    Rect constant(long double answer);
    Rect negative();

    int last_x() const { return x_; }
    int last_y() const { return y_; }
    unsigned held() const { return held_; }
    bool inside() const { return inside_; }

private:
    Rect apply_field();  // at the last position; renders even when the application stops half way
    Rect render(Rect r);

    Model& model_;
    MappingField& field_;
    Brushes& brushes_;
    Tool tool_ = Tool::Airbrush;
    bool timer_ = true;
    bool stalled_ = false;
    bool inside_ = false;
    unsigned held_ = 0;
    int x_ = 0, y_ = 0;
};

} // namespace tidewarp
