// The "Brush" and "Spray" tools driven through the canvas controller as a window drives it: presses,
// moves and releases in window coordinates, and the document timer's ticks called one by one.
#include "velarium/canvas/brush_tool.h"
#include "velarium/canvas/canvas_controller.h"
#include "velarium/canvas/history.h"
#include "velarium/commands/brush_commands.h"

#include "base/random.h"

#include <gtest/gtest.h>

#include <vector>

namespace vlr {
namespace {

// A window with brushes: stamps run the commands the editor's window runs.
struct BrushHost : CanvasHost {
    BrushTools* tools = nullptr;
    Session* session = nullptr;
    AssociatedEffect effect;
    std::vector<SurfaceRect> painted_rects;
    std::vector<std::pair<SurfaceRect, SurfaceRect>> outlines;
    int effect_brushes = 0, selection_edits = 0, stamps = 0;

    BrushTools* brush_tools() override { return tools; }
    void effect_brush_starting() override {
        ++effect_brushes;
        commands::start_effect_brush(*session);
    }
    SurfaceRect stamp_effect(const BrushParams& b, BrushPoints& pts, int x, int y, bool force) override {
        ++stamps;
        return commands::stamp_with_effect(*session, effect, b, pts, x, y, force).area;
    }
    void painted(const SurfaceRect& r) override { painted_rects.push_back(r); }
    void outline_changed(const SurfaceRect& before, const SurfaceRect& after) override {
        outlines.push_back({before, after});
    }
    void band_changed(const SurfaceRect&, const SurfaceRect&) override {}
    void status(const std::string&) override {}
    int command_layer() override { return 0; }
    void selection_edit_starting() override { ++selection_edits; }
    void draw_shape(SelectionShape, int, int, int, int) override {}
    void translate_layer(int, int, int) override {}
    void translate_surface(int, int) override {}
    void select_layer_at(int, int) override {}
    void texture_offset_changed() override {}
    void select_area(int, int, int, int) override {}
    void flood_fill(int, int, Rgb) override {}
    bool fan_mode() const override { return false; }
};

class BrushToolTest : public ::testing::Test {
protected:
    Document doc;
    EditorState state;
    UnattendedPrompts prompts;
    DirectRunner runner;
    Session session{state, prompts, runner};
    BrushTools tools;
    BrushHost host;
    std::unique_ptr<CanvasController> ctl;

    void SetUp() override {
        doc = make_blank_document(60, 40);
        doc.selection = OpacityMap(60, 40);
        doc.clean = RgbMap(60, 40);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) doc.clean(x, y) = Rgb{uint8_t(4 * x), uint8_t(6 * y), 90};
        doc.shown = doc.clean;
        state.selected_layer = 0;
        session.document = &doc;
        host.tools = &tools;
        host.session = &session;
        // A small round brush: radius 3, full strength at the centre.
        tools.brush.set_lock(true);
        tools.brush.set_radius_x(3);
        tools.brush.update();
        tools.brush.evaluate_presets();
        ctl = std::make_unique<CanvasController>(doc, state, host);
    }
    int selected() const {
        int n = 0;
        for (int y = 0; y < doc.selection.height(); ++y)
            for (int x = 0; x < doc.selection.width(); ++x) n += doc.selection(x, y) != 0;
        return n;
    }
};

TEST_F(BrushToolTest, DragPaintsTheSameStrokeAsTheEngine) {
    doc.active_tool = kToolBrush;
    doc.selection_view = 2;
    Document expected = doc;
    ctl->press(kButtonLeft, 0, 10, 10);
    ctl->move(kButtonLeft, 0, 30, 18);
    ctl->move(kButtonLeft, 0, 44, 30);
    ctl->release(kButtonLeft, 0, 44, 30);

    // The engine by hand: a forced stamp at the press, then the stroke segments.
    const BrushParams params = brush_params(tools.brush);
    BrushPoints pts{10, 10, 10, 10};
    brush_call(expected, params, BrushView::Tinted, pts, 10, 10, true, false);
    brush_stroke(expected, params, BrushView::Tinted, pts, 10, 10, 30, 18, false);
    brush_stroke(expected, params, BrushView::Tinted, pts, 30, 18, 44, 30, false);
    EXPECT_GT(selected(), 60);
    EXPECT_TRUE(doc.selection == expected.selection);
    EXPECT_TRUE(doc.shown == expected.shown);  // the tinted view follows each stamp
    // Repainted once per event (press and two moves), each time only the changed rectangle.
    ASSERT_EQ(host.painted_rects.size(), 3u);
    EXPECT_EQ(host.painted_rects[0], (SurfaceRect{7, 7, 13, 13}));
    // The layers are untouched.
    EXPECT_EQ(doc.layers[0].bitmap(20, 15), (Rgb{255, 255, 255}));
}

TEST_F(BrushToolTest, PaintBrushStrokeEqualsTheDrag) {
    doc.active_tool = kToolBrush;
    Document scripted = doc;
    ctl->press(kButtonLeft, 0, 5, 35);
    ctl->move(kButtonLeft, 0, 50, 5);
    ctl->release(kButtonLeft, 0, 50, 5);
    const StrokePoint pts[] = {{5, 35}, {50, 5}};
    paint_brush_stroke(scripted, tools, pts);
    EXPECT_GT(selected(), 100);
    EXPECT_TRUE(scripted.selection == doc.selection);
    EXPECT_EQ(scripted.active_tool, kToolBrush);  // restored
}

TEST_F(BrushToolTest, PressAlwaysPaintsMovesHonourTheDistance) {
    doc.active_tool = kToolBrush;
    tools.brush.set_rule(CombineRule::Add);
    tools.brush.set_distance(5);
    ctl->press(kButtonLeft, 0, 20, 20);
    const uint8_t after_press = doc.selection(20, 20);
    EXPECT_GT(after_press, 0);
    ctl->move(kButtonLeft, 0, 23, 20);  // 3 pixels from the stamp: below the minimum distance
    EXPECT_EQ(doc.selection(20, 20), after_press);
    ctl->press(kButtonLeft, 0, 20, 20);  // a new press stamps again
    EXPECT_EQ(doc.selection(20, 20), std::min(255, 2 * after_press));
}

TEST_F(BrushToolTest, OutlineFollowsTheMouseAndLeavesNoMark) {
    doc.active_tool = kToolBrush;
    const RgbMap shown = doc.shown;
    ctl->move(0, 0, 15, 12);
    EXPECT_TRUE(ctl->outline().visible);
    EXPECT_EQ(ctl->outline().bounds(), (SurfaceRect{12, 9, 18, 15}));
    ctl->move(0, 0, 40, 22);
    EXPECT_EQ(ctl->outline().bounds(), (SurfaceRect{37, 19, 43, 25}));
    ASSERT_EQ(host.outlines.size(), 2u);
    EXPECT_EQ(host.outlines[1].first, (SurfaceRect{12, 9, 18, 15}));  // the old place is repainted
    ctl->leave();
    EXPECT_FALSE(ctl->outline().visible);
    EXPECT_TRUE(doc.shown == shown);  // an overlay: never drawn into the image
    EXPECT_EQ(selected(), 0);
    // The stamp brush shows no outline.
    tools.brush.set_mode(BrushMode::Stamp);
    ctl->move(0, 0, 15, 12);
    EXPECT_FALSE(ctl->outline().visible);
}

TEST_F(BrushToolTest, StampModeAppliesTheEffectAndClearsTheStencil) {
    doc.active_tool = kToolBrush;
    doc.selection_view = 0;  // no view: the stamp brush paints
    tools.brush.set_mode(BrushMode::Stamp);
    doc.layers[0].opacity_map.fill(0);
    ctl->press(kButtonLeft, 0, 30, 20);
    ctl->move(kButtonLeft, 0, 31, 20);
    EXPECT_GT(host.stamps, 0);
    // "Effect brush" at the press (kind 1), recorded once; stamps record nothing themselves.
    ASSERT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history[0].description, "Effect brush");
    // The constant colour (95, 112, 255) with "Foreground": full strength at the centre.
    EXPECT_EQ(doc.layers[0].bitmap(30, 20), (Rgb{95, 112, 255}));
    EXPECT_EQ(doc.layers[0].opacity_map(30, 20), 255);
    EXPECT_EQ(doc.layers[0].bitmap(0, 0), (Rgb{255, 255, 255}));
    EXPECT_GT(selected(), 0);  // the stencil stays until the release
    ctl->release(kButtonLeft, 0, 31, 20);
    EXPECT_EQ(selected(), 0);
    // Undo brings the layer back.
    ASSERT_EQ(undo_history_entry(doc, 0, [] { return true; }), UndoOutcome::Swapped);
    EXPECT_EQ(doc.layers[0].bitmap(30, 20), (Rgb{255, 255, 255}));
    EXPECT_EQ(doc.layers[0].opacity_map(30, 20), 0);
}

TEST_F(BrushToolTest, StampEffectRestrictsToOrExpandsTheLayer) {
    // A 20 x 20 layer at (10, 10); a stamp at (10, 10) reaches 3 pixels beyond its corner.
    doc.layers[0] = make_white_layer("Layer 1", 20, 20, 1);
    doc.layers[0].x = doc.layers[0].y = 10;
    AssociatedSettings expand;
    expand.restrict_to_layer = false;
    AssociatedEffect expanding(expand), restricting;
    const BrushParams params = brush_params(tools.brush);
    BrushPoints pts;
    Document restricted = doc;
    Session rs{state, prompts, runner};
    rs.document = &restricted;
    const Change r = commands::stamp_with_effect(rs, restricting, params, pts, 10, 10, true);
    EXPECT_EQ(r.redraw, Change::Redraw::Area);
    EXPECT_EQ(r.area, (SurfaceRect{7, 7, 13, 13}));  // the unclipped stamp
    EXPECT_EQ(restricted.layers[0].width, 20);
    EXPECT_EQ(restricted.layers[0].bitmap(0, 0), (Rgb{95, 112, 255}));

    const Change e = commands::stamp_with_effect(session, expanding, params, pts, 10, 10, true);
    EXPECT_EQ(e.redraw, Change::Redraw::Surface);
    const layer& l = doc.layers[0];
    EXPECT_EQ(l.x, 6);  // grown by lx - x1 + 1 = 4
    EXPECT_EQ(l.width, 24);
    EXPECT_EQ(l.bitmap(4, 4), (Rgb{95, 112, 255}));  // canvas (10, 10)
    EXPECT_GT(l.opacity_map(2, 4), 0);               // canvas (8, 10), outside the old layer
    // Without such a layer nothing happens.
    state.selected_layer = 4;
    EXPECT_EQ(commands::stamp_with_effect(session, restricting, params, pts, 10, 10, true).redraw,
              Change::Redraw::None);
}

TEST_F(BrushToolTest, SprayPressInStampModeRecordsTheEffectBrush) {
    doc.active_tool = kToolSpray;
    tools.brush.set_mode(BrushMode::Stamp);
    ctl->press(kButtonLeft, 0, 30, 20);
    EXPECT_EQ(host.effect_brushes, 1);
    EXPECT_EQ(host.selection_edits, 0);
    doc.active_tool = kToolBrush;
    ctl->press(kButtonLeft, 0, 30, 20);
    EXPECT_EQ(host.effect_brushes, 2);  // the brush press records it as well
    EXPECT_EQ(host.selection_edits, 1);
}

TEST_F(BrushToolTest, AirbrushTicksIntensifyWhileHeld) {
    doc.active_tool = kToolSpray;
    tools.spray.mode = SprayMode::Airbrush;
    tools.brush.set_rule(CombineRule::Add);
    tools.brush.set_opacity(150);  // a soft brush: the centre takes several ticks to fill
    ctl->tick();  // no press: nothing
    EXPECT_EQ(selected(), 0);
    ctl->press(kButtonLeft, 0, 30, 20);
    const uint8_t centre = tools.brush.mask()(3, 3);
    ASSERT_GT(centre, 0);
    int ticks = 0;
    std::vector<int> values;
    while (doc.selection(30, 20) < 255 && ticks < 1000) {
        ctl->tick();
        values.push_back(doc.selection(30, 20));
        ++ticks;
    }
    // Each tick adds the mask's centre (the press threw one fast particle, which may add a little).
    EXPECT_GE(values[0], centre);
    EXPECT_EQ(values[1] - values[0], centre);
    EXPECT_EQ(doc.selection(30, 20), 255);
    EXPECT_EQ(host.painted_rects.back(), (SurfaceRect{27, 17, 33, 23}));
    // Released: the ticks stop painting.
    ctl->release(kButtonLeft, 0, 30, 20);
    const OpacityMap before = doc.selection;
    ctl->tick();
    EXPECT_TRUE(doc.selection == before);
    // Another tool: the ticks do nothing.
    doc.active_tool = kToolBrush;
    ctl->press(kButtonLeft, 0, 5, 5);
    const OpacityMap brushed = doc.selection;
    ctl->tick();
    EXPECT_TRUE(doc.selection == brushed);
}

TEST_F(BrushToolTest, ParticleSprayRepeatsWithASeedAndRedrawsItsBox) {
    doc.active_tool = kToolSpray;
    tools.spray = store_spray_settings(SpraySettings{});
    tools.spray.flow = 50;
    auto spray = [&](uint32_t seed) {
        doc.selection.fill(0);
        random::seed(seed);
        ctl->move(0, 0, 30, 20);  // the same mouse-move delta each time
        ctl->press(kButtonLeft, 0, 30, 20);
        ctl->move(kButtonLeft, 0, 32, 21);
        for (int i = 0; i < 5; ++i) ctl->tick();
        ctl->release(kButtonLeft, 0, 32, 21);
        return doc.selection;
    };
    const OpacityMap a = spray(5);
    EXPECT_GT(selected(), 0);
    EXPECT_EQ(ctl->particles.particle_count, 1 + 5 * 50);  // the fast particle and five ticks
    // Every painted rectangle holds what changed: outside the union nothing is selected.
    SurfaceRect all;
    for (const SurfaceRect& r : host.painted_rects) all = unite_rects(all, r);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            if (x < all.x1 || x > all.x2 || y < all.y1 || y > all.y2) EXPECT_EQ(a(x, y), 0) << x << "," << y;
    EXPECT_TRUE(spray(5) == a);
    EXPECT_FALSE(spray(6) == a);
}

} // namespace
} // namespace vlr
