/*
 * Routes mouse events and timer ticks to the current tool. A press records the position and held
 * buttons, clears the stall flag and, for "Click" or "Freeze", acts at once. Moves keep the last
 * position, which later ticks use, and make strokes only for "Freeze". Ticks drive "Airbrush" and
 * "Undo" at that last position. Each action's changed rectangle is rendered through render_rect
 * before it is returned, and an empty rectangle skips rendering.
 */
#include "tidewarp/core/tools.h"

#include "tidewarp/core/render.h"

namespace tidewarp {

ToolController::ToolController(Model& model, MappingField& field, Brushes& brushes)
    : model_(model), field_(field), brushes_(brushes) {}

void ToolController::set_tool(Tool t) {
    tool_ = t;
    // Only the two continuous tools arm the timer; stalled_ is left as it is, so switching tools
    // does not restart a timer stopped by a failed tick.
    timer_ = t == Tool::Airbrush || t == Tool::Undo;
}

bool ToolController::timer_running() const { return timer_ && !stalled_; }

bool ToolController::wants_ticks() const { return timer_running() && inside_ && (held_ & kLeftButton); }

Rect ToolController::render(Rect r) {
    // An empty rectangle means nothing changed: rendering is skipped and an empty rectangle is
    // returned.
    if (r.empty()) return Rect{};
    return render_rect(model_, r);
}

Rect ToolController::apply_field() {
    try {
        return render(field_.apply(model_, x_, y_, brushes_.freeze.use_freezing));
    } catch (...) {
        // Pixels done before the failure keep their new positions: show them.
        render(clip_window(model_, x_, y_, field_.weights_rx(), field_.weights_ry()));
        throw;
    }
}

Rect ToolController::mouse_down(MouseButton button, int x, int y) {
    inside_ = true;
    x_ = x;
    y_ = y;
    held_ |= button;
    // A new press re-arms a timer that a failed tick stopped.
    stalled_ = false;
    switch (tool_) {
    case Tool::Click: return apply_field();
    case Tool::Freeze: return render(brushes_.freeze_stroke(model_, x, y));
    default: return Rect{};
    }
}

Rect ToolController::mouse_move(int x, int y, unsigned held) {
    x_ = x;
    y_ = y;
    held_ = held;
    if (tool_ == Tool::Freeze && (held & kLeftButton)) return render(brushes_.freeze_stroke(model_, x, y));
    return Rect{};
}

Rect ToolController::mouse_up(MouseButton button, int x, int y) {
    x_ = x;
    y_ = y;
    // Only the released button's bit is cleared; the other held buttons stay as they were.
    held_ &= ~unsigned(button);
    return Rect{};
}

Rect ToolController::tick() {
    // A tick that arrives when the mouse is outside, the left button is up or the timer is stalled
    // does nothing.
    if (!wants_ticks()) return Rect{};
    try {
        if (tool_ == Tool::Airbrush) return apply_field();
        // Any tool that gets here is "Undo": only "Airbrush" and "Undo" set timer_, and
        // wants_ticks needs it.
        return render(brushes_.undo_stroke(model_, x_, y_));
    } catch (...) {
        // reported once: the timer stays stopped until the next mouse down
        stalled_ = true;
        throw;
    }
}

Rect ToolController::constant(long double answer) { return render(fill_frozen(model_, frozen_constant(answer))); }

Rect ToolController::negative() { return render(negate_frozen(model_)); }

} // namespace tidewarp
