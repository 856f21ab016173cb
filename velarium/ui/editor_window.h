#pragma once
// What the panels and dialogs of the editor need from the main window: the session their commands
// run in, the active document window, and the window services around a command (redraw, the
// activation refresh, the panel's selected layer, the status bar, messages). TMainForm implements it;
// panels and dialogs never see the main window itself.
#include "imaging/map.h"
#include "velarium/commands/session.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <memory>

class QString;

namespace vlr {

class AssociatedEffect;
struct AssociatedSettings;
struct BrushTools;
struct SplineTools;
namespace commands {
struct SplineChange;
}
class LayerControl;
class PreviewWindow;
class TMDIChild;

class EditorWindow {
public:
    virtual ~EditorWindow() = default;

    // The session of the commands, pointed at the active document.
    virtual Session& session() = 0;
    // The active document window (nullptr without one).
    virtual TMDIChild* active_child() const = 0;

    // Sets `selected_layer` from "Layer:" - 1 and returns it (the layer most commands act on).
    virtual int command_layer() = 0;
    // After a command: marks the active document changed, lets the History list follow, redraws and
    // shows the chosen layer in the panel, as `change` says.
    virtual void show_change(const Change& change) = 0;
    // refresh(x1, y1, x2, y2, reactivate): recomposites the rectangle of the active document (the
    // whole surface for x1 = -1), repaints it and, when asked, runs the activation refresh. False when
    // the redraw failed or was cancelled.
    virtual bool refresh(int x1 = -1, int y1 = -1, int x2 = -1, int y2 = -1, bool reactivate = true) = 0;
    // Rebuilds the panels from the active document.
    virtual void activation_refresh() = 0;
    // The layer-list double-click: selects row `row` and shows that layer in the panel.
    virtual void layer_double_clicked(int row) = 0;
    // Places the layer boundary rectangle over the selected layer.
    virtual void place_boundary() = 0;
    virtual void mark_modified() = 0;

    // The message of a failed command.
    virtual void show_error(const std::exception& e) = 0;
    // The long part of a hint, or any notice, in the first status panel; the canvas read-out in the
    // second.
    virtual void show_status(const QString& text) = 0;
    virtual void show_read_out(const QString& text) = 0;

    // The brush and spray settings every document's tools paint with, and the associated-effect slot.
    virtual BrushTools& brush_tools() = 0;
    virtual AssociatedEffect& associated_effect() = 0;
    // Installs the "Associated effect" window's settings, compiled, as the associated effect. Throws
    // the evaluator's error (named by its field) for an equation that does not compile; the slot then
    // keeps the effect it had.
    virtual void set_associated_effect(AssociatedSettings settings) = 0;
    // "Effect": shows the "Associated effect" window.
    virtual void show_associated_effect() = 0;
    // An Alt drag on the canvas set the texture offset (EditorState::texture_offset_x, _y): the
    // window's offset fields and the effect follow it.
    virtual void texture_offset_changed() = 0;
    // The brush settings window and the "Spray Brush Settings" window (right button on "Brush" and
    // "Spray").
    virtual void show_brush_settings() = 0;
    virtual void show_spray_settings() = 0;

    // The spline tools' settings (none: the spline tools change nothing), the "Spline Editor" (right
    // button on a spline tool), and what follows when the canvas tools changed the active document's
    // curves (`pen`: the "SplinePen", whose changes the editor shows only with "Refresh automatically").
    virtual SplineTools* spline_tools() { return nullptr; }
    virtual void show_spline_editor() {}
    virtual void splines_changed(const commands::SplineChange& change, bool pen) { (void)change, (void)pen; }

    // The active document's canvas tool becomes `code` (255: none); the tool buttons follow.
    virtual void set_active_tool(uint8_t code) { (void)code; }
    // The "Mixer"'s colour, which the "GetMixerColor" buttons copy (black until the first pick or
    // mix); nullopt without a mixer.
    virtual std::optional<Rgb> mixer_colour() const { return std::nullopt; }
    // The canvas picks: tool 252 feeds the mixer, tool 254 the "Opacity functions" list.
    virtual void mixer_pick(Rgb colour) { (void)colour; }
    virtual void opacity_pick(Rgb colour) { (void)colour; }
    // The tool-button update ran with the active document's tool `code`: the "Pick" toggles of the
    // "Mixer" and of "Opacity functions" go up unless the tool is theirs.
    virtual void tool_buttons_updated(uint8_t code) { (void)code; }
    // The right button on "Selection A" or "Selection B": shows "Opacity functions".
    virtual void show_opacity_functions() {}
    // The right button on "Shapes": shows "Shapes and Patterns"; the "Shapes" tool released over the
    // canvas rectangle (x1, y1)-(x2, y2): its active model drawn into the selection.
    virtual void show_shapes() {}
    virtual void shapes_released(int x1, int y1, int x2, int y2) { (void)x1, (void)y1, (void)x2, (void)y2; }
    // An IFS colour texture becomes the associated effect's texture at offset (offset_x, offset_y),
    // reference "Surface"; and "Go" (the associated effect through the selection).
    virtual void take_effect_texture(RgbMap texture, int offset_x, int offset_y) {
        (void)texture, (void)offset_x, (void)offset_y;
    }
    virtual void apply_associated_effect() {}

    virtual LayerControl* layer_control() const = 0;
    virtual PreviewWindow* preview_window() const = 0;
    // The canvas colour pick (tool 253) passed the colour under the pointer: "Color Control" takes it.
    virtual void colour_picked(Rgb colour) { (void)colour; }
};

} // namespace vlr
