#include "velarium/canvas/canvas_controller.h"

#include "velarium/canvas/selection.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace vlr {

namespace {

int32_t add_clamped(int32_t a, int32_t b) {
    return int32_t(std::clamp<int64_t>(int64_t(a) + b, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

int abs_clamped(int v) { return v == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(v); }

} // namespace

SurfaceRect RubberBand::bounds() const {
    if (!visible()) return {};
    return SurfaceRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

CanvasController::CanvasController(Document& doc, EditorState& state, CanvasHost& host)
    : doc_(doc), state_(state), host_(host) {}

int CanvasController::canvas_coordinate(int w, float view_scale) {
    // canvas = Round(window x view_scale), halves to even
    const long double c = std::nearbyint((long double)w * (long double)view_scale);
    return int(std::clamp<long double>(c, std::numeric_limits<int>::min() + 1.0L, std::numeric_limits<int>::max()));
}

void CanvasController::press(int button, int modifiers, int wx, int wy) {
    (void)button;
    const uint8_t tool = doc_.active_tool;
    BrushTools* tools = host_.brush_tools();
    const bool stamp = stamp_mode();
    // A spray press in "Stamp (effect)" mode records "Effect brush"; any other press may start a
    // selection edit, which the host records when the document records surface changes.
    if (tool == kToolSpray && stamp)
        host_.effect_brush_starting();
    else
        host_.selection_edit_starting();
    last_key = 0;
    mouse_held = true;
    last_shift = uint8_t(modifiers);
    const int x = canvas_coordinate(wx, doc_.view_scale), y = canvas_coordinate(wy, doc_.view_scale);
    press_x = current_x = outline_x = x;
    press_y = current_y = outline_y = y;
    brush_points = BrushPoints{x, y, x, y};
    // "SplinePen" starts a curve or appends to it; "Translate KP" chooses the key point to move.
    if (tool == kToolSplinePen && host_.spline_pen_press(x, y)) {
        spline_overlay_.crosses.push_back({(long double)x, (long double)y});
        host_.spline_overlay_changed();
    }
    if (tool == kToolTranslateKeyPoint) host_.select_nearest_key_point(x, y);
    if (!tools) return;
    if (tool == kToolSpray) {
        // Parameters at their middle values, the counter from 0, and one fast particle at the point.
        start_particle_press(particles, tools->spray);
        if (doc_.selection.width() == doc_.surface_width && doc_.selection.height() == doc_.surface_height) {
            const SurfaceRect r = emit_fast_particle(doc_.selection, particles, tools->spray, x, y);
            if (!r.empty()) {
                draw_selection_view(doc_, r);
                host_.painted(r);
            }
        }
    }
    if (tool == kToolBrush) {
        if (stamp) host_.effect_brush_starting();
        // The press always paints: the minimum distance does not apply.
        const BrushParams params = brush_params(tools->brush);
        const SurfaceRect r = brush_at(params, x, y, true, doc_.selection_view == 1);
        // The stamp brush's host refreshed what it changed; the others changed the view only.
        if (brush_method_for(doc_.selection_view, stamp) != BrushMethod::Stamp) host_.painted(r);
    }
}

namespace {
// A surface pixel that the clean composite has.
bool on_clean(const Document& doc, int x, int y) {
    return x >= 0 && y >= 0 && x < doc.surface_width && y < doc.surface_height && x < doc.clean.width() &&
           y < doc.clean.height();
}
} // namespace

void CanvasController::move(int buttons, int modifiers, int wx, int wy) {
    mouse_held = (buttons & (kButtonLeft | kButtonRight)) != 0;
    last_shift = uint8_t(modifiers);
    current_x = canvas_coordinate(wx, doc_.view_scale);
    current_y = canvas_coordinate(wy, doc_.view_scale);
    move_dx = current_x - previous_x;
    move_dy = current_y - previous_y;
    show_read_out();
    BrushTools* tools = host_.brush_tools();
    if (doc_.active_tool == kToolBrush && tools) {
        // The outline follows the mouse in "Selection" mode; the stamp brush shows none.
        BrushOutline o;
        if (!stamp_mode())
            o = BrushOutline{true, current_x, current_y, tools->brush.mask_rx(), tools->brush.mask_ry()};
        set_outline(o);
        if (buttons & kButtonLeft) {
            // The stroke from the stroke point to the mouse, repainted once.
            const BrushParams params = brush_params(tools->brush);
            const bool stamp = brush_method_for(doc_.selection_view, stamp_mode()) == BrushMethod::Stamp;
            const SurfaceRect r = stroke_with(brush_points.stroke_x, brush_points.stroke_y, current_x, current_y,
                                              doc_.selection_view == 1, [&](int x, int y, bool force, bool show) {
                                                  return brush_at(params, x, y, force, show);
                                              });
            brush_points.stroke_x = current_x;
            brush_points.stroke_y = current_y;
            if (!stamp) host_.painted(r);
        }
    }
    if (buttons & kButtonLeft) {
        const uint8_t tool = doc_.active_tool;
        const bool fan = tool == kToolLine && host_.fan_mode();
        RubberBand b;
        b.line = tool == kToolTranslateSurface || tool == kToolTranslateLayer || (tool == kToolLine && !fan) ||
                 (modifiers & kModAlt);
        if (tool == kToolRectangle || tool == kToolSuperEllipse || tool == kToolShapes || tool == kToolSelectArea)
            b.shape = BandShape::Rectangle;
        else if (tool == kToolEllipse)
            b.shape = BandShape::Ellipse;
        if (b.visible()) {
            outline_x = current_x, outline_y = current_y;
            b.x1 = press_x, b.y1 = press_y, b.x2 = outline_x, b.y2 = outline_y;
        }
        // The spline tools that drag show the drag as a line.
        if ((tool == kToolTranslateKeyPoint || tool == kToolTranslateSpline || tool == kToolTranslateTangent) &&
            !b.line) {
            b.line = true;
            outline_x = current_x, outline_y = current_y;
            b.x1 = press_x, b.y1 = press_y, b.x2 = outline_x, b.y2 = outline_y;
        }
        set_band(b);
        // "SplinePen": the key point is appended unless it lies closer than the pen distance.
        if (tool == kToolSplinePen && host_.spline_pen_move(current_x, current_y)) {
            spline_overlay_.crosses.push_back({(long double)current_x, (long double)current_y});
            host_.spline_overlay_changed();
        }
        if (tool == kToolColourPick && current_x >= 0 && current_y >= 0 && current_x < doc_.clean.width() &&
            current_y < doc_.clean.height())
            host_.colour_picked(doc_.clean(current_x, current_y));
        // "*": every move draws a ray from the mouse to the press point.
        if (fan) host_.draw_shape(SelectionShape::Line, current_x, current_y, press_x, press_y);
        // The mixer's pick: the clean composite's colour under the mouse, on the surface only.
        if (tool == kToolMixerPick && on_clean(doc_, current_x, current_y))
            host_.mixer_pick(std::as_const(doc_.clean)(current_x, current_y));
    }
    previous_x = current_x, previous_y = current_y;
}

void CanvasController::release(int button, int modifiers, int wx, int wy) {
    (void)button;
    // The release point is mirrored: |Round(w view_scale)|. Shapes use it without the absolute value.
    const int sx = canvas_coordinate(wx, doc_.view_scale), sy = canvas_coordinate(wy, doc_.view_scale);
    current_x = abs_clamped(sx);
    current_y = abs_clamped(sy);
    set_band(RubberBand{});  // the rubber band goes, also when the release is cancelled
    // Escape during the drag cancels what the release would change; a document without layers takes
    // no change.
    if (!doc_.layers.empty() && last_key != kKeyEscape) release_changes(modifiers, sx, sy);
    mouse_held = false;
    last_key = 0;
}

void CanvasController::release_changes(int modifiers, int sx, int sy) {
    const int sel = host_.command_layer();
    const bool valid_layer = sel >= 0 && sel < int(doc_.layers.size());
    const int dx = current_x - press_x, dy = current_y - press_y;
    const uint8_t tool = doc_.active_tool;
    if (tool == kToolTranslateLayer && valid_layer) host_.translate_layer(sel, dx, dy);
    if (modifiers & kModAlt) {
        // The texture offset is minus the drag vector.
        state_.texture_offset_x = -dx;
        state_.texture_offset_y = -dy;
        host_.texture_offset_changed();
    }
    if (tool == kToolSelectLayer) host_.select_layer_at(current_x, current_y);
    if (tool == kToolTranslateSurface) host_.translate_surface(dx, dy);
    if (tool == kToolSelectArea && std::abs(dx) > 1 && std::abs(dy) > 1)
        host_.select_area(press_x, press_y, current_x, current_y);
    // The shapes use the release point as it is, not mirrored.
    switch (tool) {
    case kToolLine: host_.draw_shape(SelectionShape::Line, press_x, press_y, sx, sy); break;
    case kToolRectangle: host_.draw_shape(SelectionShape::Rectangle, press_x, press_y, sx, sy); break;
    case kToolEllipse: host_.draw_shape(SelectionShape::Ellipse, press_x, press_y, sx, sy); break;
    case kToolSuperEllipse: host_.draw_shape(SelectionShape::SuperEllipse, press_x, press_y, sx, sy); break;
    case kToolShapes: host_.shapes_released(press_x, press_y, sx, sy); break;
    default: break;
    }
    if ((tool == kToolBrush || tool == kToolSpray) && stamp_mode()) {
        // The stamp brush used the selection map as its stencil: it is cleared once the stroke ends.
        doc_.selection.fill(0);
        if (doc_.selection_view == 1 || doc_.selection_view == 2) {
            draw_selection_view(doc_);
            host_.painted(SurfaceRect{0, 0, doc_.surface_width - 1, doc_.surface_height - 1});
        }
    }
    // The spline tools: the pen's tangents, and the drags (each only when the drag is not zero).
    if (tool == kToolSplinePen) host_.spline_pen_release();
    if (dx != 0 || dy != 0) {
        if (tool == kToolTranslateKeyPoint) {
            host_.translate_key_point(dx, dy);
            show_spline(true);
        }
        if (tool == kToolTranslateTangent) {
            host_.move_tangent(current_x, current_y, (modifiers & kModCtrl) != 0, (modifiers & kModShift) != 0);
            show_spline(true);
        }
        if (tool == kToolTranslateSpline) {
            host_.translate_spline(dx, dy);
            show_spline(false);
        }
    }
    if (tool == kToolFill) {
        // The flood starts only on a surface pixel that the clean composite has: a release beyond the
        // surface (mirrored or far outside) floods nothing.
        const int x = current_x, y = current_y;
        if (x >= 0 && y >= 0 && x < doc_.surface_width && y < doc_.surface_height && x < doc_.clean.width() &&
            y < doc_.clean.height())
            host_.flood_fill(x, y, std::as_const(doc_.clean)(x, y));
    }
    // "Pick" of "Opacity functions": the clean composite's colour at the release point.
    if (tool == kToolOpacityPick && on_clean(doc_, current_x, current_y))
        host_.opacity_pick(std::as_const(doc_.clean)(current_x, current_y));
    // "Auto": the associated effect follows every selection edit, but not a stamp stroke (which used
    // the selection as its stencil), a colour pick for "Opacity functions", nor a drag that moved
    // something or set the texture offset.
    if (tool != kToolTranslateSurface && tool != kToolTranslateLayer && tool != kToolOpacityPick &&
        !(modifiers & kModAlt) && !stamp_mode())
        host_.selection_edited();
}

void CanvasController::leave() {
    mouse_held = false;
    set_outline(BrushOutline{});
}

void CanvasController::brush_tool_changed() { set_outline(BrushOutline{}); }

bool CanvasController::stamp_mode() const {
    const BrushTools* tools = host_.brush_tools();
    return tools && tools->brush.mode() == BrushMode::Stamp;
}

SurfaceRect CanvasController::brush_at(const BrushParams& params, int x, int y, bool force, bool show) {
    switch (brush_method_for(doc_.selection_view, stamp_mode())) {
    case BrushMethod::Grey: return brush_call(doc_, params, BrushView::Grey, brush_points, x, y, force, show);
    case BrushMethod::Tinted: return brush_call(doc_, params, BrushView::Tinted, brush_points, x, y, force, show);
    case BrushMethod::Stamp: return host_.stamp_effect(params, brush_points, x, y, force);
    }
    return {};
}

void CanvasController::tick() {
    BrushTools* tools = host_.brush_tools();
    if (doc_.active_tool != kToolSpray || !tools || !mouse_held) return;
    const BrushParams params = brush_params(tools->brush);
    const SpraySettings& spray = tools->spray;
    if (spray.mode == SprayMode::Airbrush && brush_method_for(doc_.selection_view, stamp_mode()) == BrushMethod::Stamp) {
        // The airbrush with the stamp brush: the host refreshes what each stamp changed.
        airbrush_tick(brush_points, current_x, current_y, doc_.selection_view == 1,
                      [&](int x, int y, bool force, bool) { return host_.stamp_effect(params, brush_points, x, y, force); });
        return;
    }
    const SprayMouse mouse{mouse_held, current_x, current_y, move_dx, move_dy};
    const SurfaceRect r =
        spray_tick(doc_, params, spray_view_for(doc_.selection_view), brush_points, spray, particles, mouse);
    host_.painted(r);
}

void CanvasController::set_outline(const BrushOutline& o) {
    if (o == outline_) return;
    const SurfaceRect before = outline_.bounds();
    outline_ = o;
    host_.outline_changed(before, outline_.bounds());
}

void CanvasController::key(int16_t code) { last_key = code; }

void CanvasController::show_spline(bool samples) {
    spline_overlay_.crosses.clear();
    spline_overlay_.samples.clear();
    if (const spline_curve* c = current_curve(doc_))
        show_spline_in_overlay(spline_overlay_, *c, doc_.surface_width, doc_.surface_height, samples);
    host_.spline_overlay_changed();
}

void CanvasController::clear_spline_overlay() {
    if (spline_overlay_.crosses.empty() && spline_overlay_.samples.empty()) return;
    spline_overlay_.crosses.clear();
    spline_overlay_.samples.clear();
    host_.spline_overlay_changed();
}

void CanvasController::set_spline_circle(std::optional<SplinePoint> centre) {
    if (centre == spline_overlay_.circle) return;
    spline_overlay_.circle = centre;
    host_.spline_overlay_changed();
}

void CanvasController::set_band(const RubberBand& b) {
    if (b == band_) return;
    const SurfaceRect before = band_.bounds();
    band_ = b;
    host_.band_changed(before, band_.bounds());
}

void CanvasController::show_read_out() {
    host_.status(canvas_read_out(doc_, current_x, current_y, move_dx, move_dy));
}


std::string canvas_read_out(const Document& doc, int x, int y, int dx, int dy) {
    // Points off the surface (a drag leaving the window, any view scale) read the nearest pixel.
    Rgb c;
    if (!doc.clean.empty())
        c = doc.clean(std::clamp(x, 0, doc.clean.width() - 1), std::clamp(y, 0, doc.clean.height() - 1));
    int s = 0;
    if (!doc.selection.empty())
        s = doc.selection(std::clamp(x, 0, doc.selection.width() - 1), std::clamp(y, 0, doc.selection.height() - 1));
    return "X: " + std::to_string(x) + " Y: " + std::to_string(y) + " R: " + std::to_string(c.r) +
           " G: " + std::to_string(c.g) + " B: " + std::to_string(c.b) + " Sel: " + std::to_string(s) +
           " dX: " + std::to_string(dx) + " dY: " + std::to_string(dy);
}

int layer_under_point(const Document& doc, int x, int y) {
    int chosen = -1;
    for (size_t i = 0; i < doc.layers.size(); ++i) {
        const layer& l = doc.layers[i];
        // layer pixel = surface point - surface offset - layer position
        const int64_t lx = int64_t(x) - doc.surface_offset_x - l.x, ly = int64_t(y) - doc.surface_offset_y - l.y;
        const OpacityMap& o = l.opacity_map;
        if (lx < 0 || ly < 0 || lx >= o.width() || ly >= o.height()) continue;
        if (o(int(lx), int(ly)) > 16) chosen = int(i);
    }
    return chosen;
}

void translate_layer(layer& l, int dx, int dy) {
    l.x = add_clamped(l.x, dx);
    l.y = add_clamped(l.y, dy);
}

void translate_surface(Document& doc, int dx, int dy) {
    doc.surface_offset_x = add_clamped(doc.surface_offset_x, dx);
    doc.surface_offset_y = add_clamped(doc.surface_offset_y, dy);
}

} // namespace vlr
