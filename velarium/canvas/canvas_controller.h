#pragma once
// The mouse on a document window: window coordinates become canvas coordinates, presses, moves and
// releases drive the active tool, the rubber band follows the drag, and the status read-out shows the
// point. No widgets: the window reaches the controller through plain calls and hears back through
// CanvasHost, so tests drive it with synthetic events.
#include "velarium/canvas/brush_tool.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/canvas/spline.h"
#include "velarium/document/composite.h"
#include "velarium/document/document.h"
#include "velarium/document/editor_state.h"

#include <cstdint>
#include <string>

namespace vlr {

// Tool codes of `active_tool`.
enum ToolCode : uint8_t {
    kToolTranslateSurface = 0,  // "T. Surface"
    kToolTranslateLayer = 1,    // "T. Layer"
    kToolBrush = 2,
    kToolRectangle = 3,
    kToolEllipse = 4,
    kToolSuperEllipse = 5,
    kToolShapes = 7,
    kToolFill = 8,
    kToolSelectArea = 9,
    kToolSpray = 10,
    kToolLine = 11,
    kToolSplinePen = 12,         // "SplinePen"
    kToolTranslateKeyPoint = 13, // "Translate KP"
    kToolTranslateSpline = 14,   // "T. Spline"
    kToolTranslateTangent = 15,  // "T. Tangent"
    kToolSelectLayer = 16,
    kToolMixerPick = 252,        // the "Mixer"'s "Pick": left drags pick into a mixing colour
    kToolOpacityPick = 254,      // "Pick" of "Opacity functions": a release picks a sample colour
    kToolColourPick = 253,       // the "Color Control" pick: moves with the left button pass the colour
    kToolNone = 255,
};

// Mouse buttons and modifier keys as the window passes them (bit sets).
enum CanvasButton : int { kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 4 };
enum CanvasModifier : int { kModShift = 1, kModAlt = 2, kModCtrl = 4 };

// The key code of Escape as `last_key` records it.
inline constexpr int16_t kKeyEscape = 27;

// The rubber band of a drag, in surface coordinates: a line and/or a rectangle or ellipse spanned by
// the press point and the outline point. Windows paint it over the image with an inverting pen; it is
// never drawn into an image.
enum class BandShape : uint8_t { None, Rectangle, Ellipse };
struct RubberBand {
    bool line = false;
    BandShape shape = BandShape::None;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // press point, outline point
    bool visible() const { return line || shape != BandShape::None; }
    // The surface pixels it covers (empty when not visible).
    SurfaceRect bounds() const;
    bool operator==(const RubberBand&) const = default;
};

// What the controller asks of its window. The tools change no document themselves: they report what
// the user did, and the window runs the command that does it (and redraws what it changed).
class CanvasHost {
public:
    virtual ~CanvasHost() = default;
    // The rubber band changed; `before` and `after` are the surface rectangles it covered.
    virtual void band_changed(const SurfaceRect& before, const SurfaceRect& after) = 0;
    // The canvas read-out of the status bar.
    virtual void status(const std::string& text) = 0;
    // "Layer:" - 1, which also becomes the selected layer.
    virtual int command_layer() = 0;
    // A press starts an edit of the selection map (the host records the surface first when the
    // document records surface changes).
    virtual void selection_edit_starting() = 0;
    // A shape tool (or a ray of the fan) drew `shape` from (x1, y1) to (x2, y2) into the selection.
    virtual void draw_shape(SelectionShape shape, int x1, int y1, int x2, int y2) = 0;
    // "Shapes" released: the rectangle from the press point (x1, y1) to the release point (x2, y2) goes
    // to the shape generator.
    virtual void shapes_released(int x1, int y1, int x2, int y2) { (void)x1, (void)y1, (void)x2, (void)y2; }
    // "T. Layer" released: layer `index` moves by (dx, dy).
    virtual void translate_layer(int index, int dx, int dy) = 0;
    // "T. Surface" released: the surface offset moves by (dx, dy).
    virtual void translate_surface(int dx, int dy) = 0;
    // "Select Layer" released at surface point (x, y).
    virtual void select_layer_at(int x, int y) = 0;
    // The Alt drag set the texture offset (state.texture_offset_x/y): its fields show it.
    virtual void texture_offset_changed() = 0;
    // "Select Area" released: redefine the surface by the drag from (px, py) to (rx, ry).
    virtual void select_area(int px, int py, int rx, int ry) = 0;
    // "Fill" released at surface pixel (x, y) with the clean composite's colour there.
    virtual void flood_fill(int x, int y, Rgb seed) = 0;
    // The "*" button: the "Line" tool draws a fan of rays while dragging.
    virtual bool fan_mode() const = 0;

    // ---- brushes (a host without brush settings keeps the defaults: "Brush" and "Spray" paint nothing)
    // The brush and spray settings the tools paint with.
    virtual BrushTools* brush_tools() { return nullptr; }
    // A press in "Stamp (effect)" mode: the "Effect brush" history entry (kind 1) of the selected layer.
    virtual void effect_brush_starting() {}
    // The stamp brush at (x, y): stamps the selection stencil and applies the associated effect to the
    // selected layer under every stamp, then refreshes what changed. Returns the rectangle it refreshed.
    virtual SurfaceRect stamp_effect(const BrushParams& brush, BrushPoints& points, int x, int y, bool force) {
        (void)brush, (void)points, (void)x, (void)y, (void)force;
        return {};
    }
    // The brushes changed the selection map and its view in the shown image over `r`: repaint it (once
    // per mouse event or tick).
    virtual void painted(const SurfaceRect& r) { (void)r; }
    // The brush outline moved from surface rectangle `before` to `after` (both are repainted).
    virtual void outline_changed(const SurfaceRect& before, const SurfaceRect& after) { band_changed(before, after); }

    // ---- splines (a host without them keeps the defaults: the spline tools change nothing)
    // "SplinePen" press at (x, y): a new curve or one more key point (the spline editor's "Add new
    // curve on click"); a move with the left button: one more key point unless it lies closer than the
    // pen distance to the last one. True when a key point was appended at (x, y).
    virtual bool spline_pen_press(int x, int y) { (void)x, (void)y; return false; }
    virtual bool spline_pen_move(int x, int y) { (void)x, (void)y; return false; }
    // "SplinePen" released: the tangents of the key points not yet computed.
    virtual void spline_pen_release() {}
    // "Translate KP" press: the current curve's key point nearest to (x, y) becomes the selected one.
    virtual void select_nearest_key_point(int x, int y) { (void)x, (void)y; }
    // Released with a drag (dx, dy) other than (0, 0): "Translate KP" moves the selected key point,
    // "T. Spline" the whole current curve; "T. Tangent" (release point x, y) sets the selected point's
    // outgoing tangent with Ctrl, the incoming one stored at the previous point with Shift.
    virtual void translate_key_point(int dx, int dy) { (void)dx, (void)dy; }
    virtual void translate_spline(int dx, int dy) { (void)dx, (void)dy; }
    virtual void move_tangent(int x, int y, bool outgoing, bool incoming) {
        (void)x, (void)y, (void)outgoing, (void)incoming;
    }
    // The spline overlay (crosses, preview, active key point) changed: the window repaints it.
    virtual void spline_overlay_changed() {}

    // ---- the associated effect
    // A release of a tool that edits the selection ended (every tool but "T. Surface" and "T. Layer",
    // no Alt drag, the brush not in "Stamp (effect)" mode): with "Auto" down the host applies the
    // associated effect through the selection and clears it.
    virtual void selection_edited() {}

    // ---- colour picks (a host without the windows ignores them)
    // Tool 252, at every move with the left button: the clean composite's colour under the mouse.
    virtual void mixer_pick(Rgb colour) { (void)colour; }
    // Tool 254, at the release: the clean composite's colour at the release point.
    virtual void opacity_pick(Rgb colour) { (void)colour; }
    // ---- the colour pick (tool 253): each move with the left button held passes the clean-composite
    // colour under the pointer.
    virtual void colour_picked(Rgb colour) { (void)colour; }
};

class CanvasController {
public:
    CanvasController(Document& doc, EditorState& state, CanvasHost& host);

    // Window coordinates (pixels of the image as shown at the view scale).
    void press(int button, int modifiers, int wx, int wy);
    void move(int buttons, int modifiers, int wx, int wy);
    void release(int button, int modifiers, int wx, int wy);
    void leave();
    // A key pressed in the document window: only its code is kept (27 = Escape cancels a release).
    void key(int16_t code);
    // One tick of the document window's 1 ms timer, which runs while the "Spray" tool is active: the
    // airbrush, the simple spray or the particle spray paints while the button is held.
    void tick();

    const RubberBand& band() const { return band_; }
    const BrushOutline& outline() const { return outline_; }
    // The "Brush" button went down or up: the outline starts hidden until the mouse moves.
    void brush_tool_changed();

    // What the spline tools show over the picture (windows paint it; it is never drawn into an image).
    const SplineOverlay& spline_overlay() const { return spline_overlay_; }
    // "Redraw": the view cleared, then the crosses of the current curve's key points and, with
    // `samples`, its preview. "Clear Canvas": crosses and preview go. The circle on the active key
    // point ("Show active key-point") is set or hidden on its own.
    void show_spline(bool samples);
    void clear_spline_overlay();
    void set_spline_circle(std::optional<SplinePoint> centre);

    // Canvas point of window coordinate w: Round(w view_scale).
    static int canvas_coordinate(int w, float view_scale);

    // State of the last events, in canvas coordinates.
    int press_x = 0, press_y = 0;
    int current_x = 0, current_y = 0;
    int previous_x = 0, previous_y = 0;
    int move_dx = 0, move_dy = 0;
    int outline_x = 0, outline_y = 0;
    BrushPoints brush_points;  // the stroke point and the last stamp point
    ParticleState particles;   // the particle spray since the last press
    bool mouse_held = false;
    uint8_t last_shift = 0;
    int16_t last_key = 0;

private:
    void set_band(const RubberBand& b);
    void show_read_out();
    void release_changes(int modifiers, int signed_x, int signed_y);
    void set_outline(const BrushOutline& o);
    // The brush routine the selection view and the brush mode choose, at (x, y).
    SurfaceRect brush_at(const BrushParams& params, int x, int y, bool force, bool show);
    bool stamp_mode() const;

    Document& doc_;
    EditorState& state_;
    CanvasHost& host_;
    RubberBand band_;
    BrushOutline outline_;
    SplineOverlay spline_overlay_;
};

// The status read-out at canvas point (x, y): "X: x Y: y R: r G: g B: b Sel: s dX: dx dY: dy", the
// colour from the clean composite and the selection byte, both read at the point clamped into their
// images (0 where an image has no pixels).
std::string canvas_read_out(const Document& doc, int x, int y, int dx, int dy);

// "Select Layer": the last layer, in index order, whose opacity at surface point (x, y) is above 16;
// -1 when none.
int layer_under_point(const Document& doc, int x, int y);

// "T. Layer" and "T. Surface": the layer's position, or the surface offset, moves by (dx, dy), held
// inside the 32-bit range.
void translate_layer(layer& l, int dx, int dy);
void translate_surface(Document& doc, int dx, int dy);

} // namespace vlr
