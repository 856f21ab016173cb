/*
 * Turns the shared brush settings into the engine's parameters, gives the brush outline's pixel
 * rectangle, and replays a scripted brush stroke. paint_brush_stroke switches the document to the
 * brush tool at view scale 1 and feeds press, moves and release to a canvas controller. Its host
 * only collects the painted rectangles, and a scope guard restores the tool and scale afterwards.
 */
#include "velarium/canvas/brush_tool.h"

#include "base/error.h"
#include "velarium/canvas/canvas_controller.h"
#include "velarium/canvas/particles.h"

#include <algorithm>
#include <limits>

namespace vlr {

BrushParams brush_params(const BrushSettings& settings) {
    BrushParams p;
    p.mask = settings.mask();
    p.applies = settings.applies();
    p.deviation = settings.deviation();
    p.min_distance = settings.minimum_distance();
    p.combine = settings.rule();
    return p;
}

SurfaceRect BrushOutline::bounds() const {
    if (!visible) return {};
    // Edges are computed in 64 bits so x ± rx cannot overflow, then held in int range: x =
    // INT_MAX, rx = 20 gives a right edge of INT_MAX.
    auto held = [](int64_t v) {
        return int(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    return SurfaceRect{held(int64_t(x) - rx), held(int64_t(y) - ry), held(int64_t(x) + rx), held(int64_t(y) + ry)};
}

namespace {

// A window that only paints: no rubber bands to show, no layers to move, no history to record.
class StrokeHost : public CanvasHost {
public:
    explicit StrokeHost(BrushTools& tools) : tools_(tools) {}
    BrushTools* brush_tools() override { return &tools_; }
    // Each stamp's rectangle is united in, so area ends as the union of everything the stroke
    // changed.
    void painted(const SurfaceRect& r) override { area = unite_rects(area, r); }
    void band_changed(const SurfaceRect&, const SurfaceRect&) override {}
    void outline_changed(const SurfaceRect&, const SurfaceRect&) override {}
    void status(const std::string&) override {}
    int command_layer() override { return -1; }
    void selection_edit_starting() override {}
    void draw_shape(SelectionShape, int, int, int, int) override {}
    void translate_layer(int, int, int) override {}
    void translate_surface(int, int) override {}
    void select_layer_at(int, int) override {}
    void texture_offset_changed() override {}
    void select_area(int, int, int, int) override {}
    void flood_fill(int, int, Rgb) override {}
    bool fan_mode() const override { return false; }

    SurfaceRect area;

private:
    BrushTools& tools_;
};

} // namespace

SurfaceRect paint_brush_stroke(Document& doc, BrushTools& tools, std::span<const StrokePoint> points) {
    if (points.empty()) throw Error("A stroke needs at least one point.");
    fit_selection_to_surface(doc);
    const uint8_t tool = doc.active_tool;
    const float scale = doc.view_scale;
    doc.active_tool = kToolBrush;
    // At scale 1 canvas_coordinate returns the window coordinate unchanged, so stroke points land
    // on those canvas pixels.
    doc.view_scale = 1;
    // The destructor runs on return and on a throw alike, so the document always gets its tool and
    // scale back.
    struct Restore {
        Document& doc;
        uint8_t tool;
        float scale;
        ~Restore() {
            doc.active_tool = tool;
            doc.view_scale = scale;
        }
    } restore{doc, tool, scale};
    EditorState state;
    StrokeHost host(tools);
    CanvasController c(doc, state, host);
    c.press(kButtonLeft, 0, points.front().x, points.front().y);
    // With one point the subspan is empty: press and release hit the same pixel.
    for (const StrokePoint& p : points.subspan(1)) c.move(kButtonLeft, 0, p.x, p.y);
    c.release(kButtonLeft, 0, points.back().x, points.back().y);
    return host.area;
}

} // namespace vlr
