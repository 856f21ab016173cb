/*
 * Tests how the canvas controller turns press, move, release and key calls into band updates, host
 * requests and document changes. The fixture builds a small document whose clean composite encodes
 * each pixel's coordinates as its colour, so read-outs and flood seeds can be checked by
 * arithmetic. RecordingHost stands in for the window. For shape, translate and layer-selection
 * requests it runs the matching commands on the shared session, and it logs calls, repaints,
 * bands, areas, fills and picks for the tests to compare. make() rebuilds document, state, host
 * and controller together, because the host points at the state and session and the controller is
 * built from the document, state and host.
 */
#include "velarium/canvas/canvas_controller.h"
#include "velarium/canvas/history.h"

#include "velarium/canvas/selection.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/commands/layer_commands.h"
#include "velarium/commands/selection_commands.h"
#include "velarium/commands/surface_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vlr {
namespace {

// Records what the controller asks of its window, and runs the commands the editor's window runs for
// the document changes it reports.
struct RecordingHost : CanvasHost {
    // Set by make(). command_layer writes the spin value through it, so it must be set before the
    // controller asks for a layer.
    EditorState* state = nullptr;
    Session* session = nullptr;
    int spin_layer = 0;  // "Layer:" - 1
    // Returned by fan_mode(). LineAndFan sets it so the line tool draws rays instead of showing a
    // band.
    bool fan = false;
    // One entry per host action that moved a layer or the surface, picked a layer or changed the
    // texture offset. EscapeCancelsTheReleaseChanges expects it to stay empty.
    std::vector<std::string> calls;
    // Only areas of changes that report a View redraw land here.
    std::vector<SurfaceRect> repaints;
    // One before/after pair per band report. An empty after rectangle means the band was erased.
    std::vector<std::pair<SurfaceRect, SurfaceRect>> bands;
    std::string status_text;
    struct Area {
        // Press and release canvas points exactly as the controller passed them, unclipped.
        int px, py, rx, ry;
    };
    std::vector<Area> areas;
    struct FillCall {
        int x, y;
        // Clean colour the controller read at the release point.
        Rgb seed;
    };
    std::vector<FillCall> fills;
    std::vector<Rgb> picks;
    void colour_picked(Rgb colour) override { picks.push_back(colour); }

    void draw_shape(SelectionShape shape, int x1, int y1, int x2, int y2) override {
        // The command changes the session's selection. Only a View redraw's area is logged, so
        // repaints counts the shape changes that need the view refreshed.
        const Change c = commands::draw_selection_shape(*session, shape, x1, y1, x2, y2);
        if (c.redraw == Change::Redraw::View) repaints.push_back(c.area);
    }
    void translate_layer(int i, int dx, int dy) override {
        commands::translate_layer(*session, i, dx, dy);
        calls.push_back("translate_layer " + std::to_string(i));
    }
    void translate_surface(int dx, int dy) override {
        commands::translate_surface(*session, dx, dy);
        calls.push_back("translate_surface");
    }
    void select_layer_at(int x, int y) override {
        const Change c = commands::select_layer_at(*session, x, y);
        // A negative layer in the Change means nothing was chosen, and nothing is logged. The
        // select-layer test relies on this for points with no opaque enough layer.
        if (c.layer >= 0) calls.push_back("layer_selected " + std::to_string(c.layer));
    }
    void band_changed(const SurfaceRect& before, const SurfaceRect& after) override { bands.push_back({before, after}); }
    void status(const std::string& text) override { status_text = text; }
    int command_layer() override {
        // Mimics the window reading its spin box: the returned index also becomes the selected
        // layer, which the translate and select-layer tests read back from state.
        state->selected_layer = spin_layer;
        return spin_layer;
    }
    int selection_edits = 0;  // presses reported as the start of a selection edit
    void selection_edit_starting() override { ++selection_edits; }
    void texture_offset_changed() override { calls.push_back("texture"); }
    void select_area(int px, int py, int rx, int ry) override { areas.push_back({px, py, rx, ry}); }
    void flood_fill(int x, int y, Rgb seed) override { fills.push_back({x, y, seed}); }
    bool fan_mode() const override { return fan; }
};

// Member order matters: session is built from state, prompts and runner, which are declared before
// it.
class CanvasControllerTest : public ::testing::Test {
protected:
    Document doc;
    EditorState state;
    UnattendedPrompts prompts;
    DirectRunner runner;
    Session session{state, prompts, runner};
    RecordingHost host;
    std::unique_ptr<CanvasController> ctl;

    // Every test starts on a 30 x 20 surface unless it calls make() again.
    void SetUp() override { make(30, 20); }

    // A surface of w x h with one white layer; the clean composite holds a colour per pixel.
    void make(int w, int h) {
        doc = Document{};
        doc.surface_width = w, doc.surface_height = h;
        doc.layers.push_back(make_white_layer("Layer 1", w, h, 1));
        doc.selection = OpacityMap(w, h);
        doc.clean = RgbMap(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) doc.clean(x, y) = Rgb{uint8_t(x), uint8_t(y), uint8_t(x + y)};
        // shown starts equal to clean, so any drawing into it is detectable by comparing the two.
        doc.shown = doc.clean;
        state = EditorState{};
        // Resetting the host clears every log; its pointers are then reattached to this fixture's
        // state and session.
        host = RecordingHost{};
        host.state = &state;
        session.document = &doc;
        host.session = &session;
        // A fresh controller, so no press point, band or key carries over from an earlier drag.
        ctl = std::make_unique<CanvasController>(doc, state, host);
    }

    // One midpoint move and then the end move, so band and fan code see two moves. The midpoint
    // uses integer division in window coordinates.
    void drag(int px, int py, int rx, int ry, int modifiers = 0) {
        ctl->press(kButtonLeft, modifiers, px, py);
        ctl->move(kButtonLeft, modifiers, (px + rx) / 2, (py + ry) / 2);
        ctl->move(kButtonLeft, modifiers, rx, ry);
        ctl->release(kButtonLeft, modifiers, rx, ry);
    }

    // Counts non-zero selection pixels; a rectangle from (2, 3) to (9, 7) gives 8 x 5 = 40.
    int selected_count() const {
        int n = 0;
        for (int y = 0; y < doc.selection.height(); ++y)
            for (int x = 0; x < doc.selection.width(); ++x) n += doc.selection(x, y) != 0;
        return n;
    }
};

// Press and move store the window point times the view scale, rounded half to even. Release stores
// the absolute values, so a point left of or above the window is mirrored.
TEST_F(CanvasControllerTest, WindowPointsBecomeCanvasPoints) {
    struct Case {
        float scale;
        int wx, wy;
        int press_x, press_y;      // Round(w scale)
        int release_x, release_y;  // |Round(w scale)|
    };
    const Case cases[] = {
        {1.0f, 10, 7, 10, 7, 10, 7},
        {1.0f, -4, 3, -4, 3, 4, 3},
        {0.5f, 21, 7, 10, 4, 10, 4},    // 10.5 and 3.5 go to the even neighbour
        {0.5f, 23, -9, 12, -4, 12, 4},  // 11.5 -> 12, -4.5 -> -4
        {2.0f, -3, 5, -6, 10, 6, 10},
        {0.025f, 1000, 20, 25, 1, 25, 1},  // the float 0.025 lies just above: 20 x 0.025f > 0.5
    };
    // The same controller handles every case; each release ends that case's drag before the scale
    // changes. For example, at scale 2 a window x of -3 gives -6, and 6 at release.
    for (const Case& c : cases) {
        doc.view_scale = c.scale;
        ctl->press(kButtonLeft, 0, c.wx, c.wy);
        EXPECT_EQ(ctl->press_x, c.press_x) << c.scale << " " << c.wx;
        EXPECT_EQ(ctl->press_y, c.press_y) << c.scale << " " << c.wy;
        ctl->move(kButtonLeft, 0, c.wx, c.wy);
        EXPECT_EQ(ctl->current_x, c.press_x);
        ctl->release(kButtonLeft, 0, c.wx, c.wy);
        EXPECT_EQ(ctl->current_x, c.release_x);
        EXPECT_EQ(ctl->current_y, c.release_y);
    }
}

// While dragging only the band changes. The release writes shape_value into the selection over the
// inclusive rectangle and reports one View repaint of it.
TEST_F(CanvasControllerTest, RectangleToolDrawsABandThenFillsTheSelection) {
    doc.active_tool = kToolRectangle;
    doc.shape_value = 200;
    ctl->press(kButtonLeft, 0, 2, 3);
    ctl->move(kButtonLeft, 0, 8, 6);
    EXPECT_EQ(ctl->band(), (RubberBand{false, BandShape::Rectangle, 2, 3, 8, 6}));
    EXPECT_EQ(doc.shown, doc.clean);  // the band is never drawn into an image
    EXPECT_EQ(selected_count(), 0);
    ctl->move(kButtonLeft, 0, 9, 7);
    // One band report per move: the second gives the previous rectangle as before and the new one
    // as after.
    ASSERT_EQ(host.bands.size(), 2u);
    EXPECT_EQ(host.bands[1].first, (SurfaceRect{2, 3, 8, 6}));
    EXPECT_EQ(host.bands[1].second, (SurfaceRect{2, 3, 9, 7}));
    ctl->release(kButtonLeft, 0, 9, 7);
    EXPECT_FALSE(ctl->band().visible());
    // The release erases the band with a report whose after rectangle is empty.
    EXPECT_TRUE(host.bands.back().second.empty());
    // Inclusive corners: columns 2..9 are 8 and rows 3..7 are 5.
    EXPECT_EQ(selected_count(), 8 * 5);
    EXPECT_EQ(doc.selection(2, 3), 200);
    EXPECT_EQ(doc.selection(9, 7), 200);
    ASSERT_EQ(host.repaints.size(), 1u);
    EXPECT_EQ(host.repaints[0], (SurfaceRect{2, 3, 9, 7}));
    // The tinted view shows over exactly the changed rectangle.
    EXPECT_EQ(doc.shown(5, 5).r, selection_tint(200, doc.selection_tint_r, doc.clean(5, 5).r));
    // Column 10 lies right of the rectangle, so its shown pixel stays the clean one.
    EXPECT_EQ(doc.shown(10, 5), doc.clean(10, 5));
}

// For every band tool, a press and release without a move leaves no band. Escape pressed during a
// drag still lets the release erase it.
TEST_F(CanvasControllerTest, ABandIsErasedAlsoWithoutAMove) {
    for (uint8_t tool : {kToolTranslateSurface, kToolTranslateLayer, kToolRectangle, kToolEllipse, kToolSuperEllipse,
                         kToolSelectArea, kToolLine}) {
        doc.active_tool = tool;
        ctl->press(kButtonLeft, 0, 4, 4);
        ctl->release(kButtonLeft, 0, 4, 4);
        EXPECT_FALSE(ctl->band().visible()) << int(tool);
        ctl->press(kButtonLeft, 0, 4, 4);
        ctl->move(kButtonLeft, 0, 6, 6);
        EXPECT_TRUE(ctl->band().visible()) << int(tool);
        ctl->key(kKeyEscape);
        ctl->release(kButtonLeft, 0, 6, 6);
        EXPECT_FALSE(ctl->band().visible()) << int(tool);
        // The release resets the key that Escape set.
        EXPECT_EQ(ctl->last_key, 0);
    }
    // Moves without the left button draw no band.
    doc.active_tool = kToolRectangle;
    // Button argument 0 stands for no button held.
    ctl->move(0, 0, 10, 10);
    EXPECT_FALSE(ctl->band().visible());
}

// Shapes clip to the surface but use the release point as given, not mirrored. The expected maps
// come from the same fill helpers at 255.
TEST_F(CanvasControllerTest, ShapesUseTheUnmirroredReleasePoint) {
    struct Case {
        uint8_t tool;
        int px, py, rx, ry;
        SurfaceRect changed;
    };
    // A release left of or above the window reaches the edge of the surface.
    const Case cases[] = {
        {kToolRectangle, 5, 4, -7, 9, {0, 4, 5, 9}},
        {kToolEllipse, 10, 10, 40, -30, {10, 0, 29, 10}},
        {kToolSuperEllipse, 3, 3, 8, 8, {3, 3, 8, 8}},
    };
    for (const Case& c : cases) {
        // A fresh document per case, so the selection and the repaint log start empty.
        make(30, 20);
        doc.active_tool = c.tool;
        drag(c.px, c.py, c.rx, c.ry);
        ASSERT_EQ(host.repaints.size(), 1u) << int(c.tool);
        EXPECT_EQ(host.repaints[0], c.changed) << int(c.tool);
        OpacityMap expected(30, 20);
        // For example, the rectangle from (5, 4) to (-7, 9) clips to columns 0..5, which matches
        // the changed area {0, 4, 5, 9}.
        if (c.tool == kToolRectangle) fill_selection_rectangle(expected, c.px, c.py, c.rx, c.ry, 255);
        if (c.tool == kToolEllipse) fill_selection_ellipse(expected, c.px, c.py, c.rx, c.ry, 255);
        if (c.tool == kToolSuperEllipse) fill_selection_superellipse(expected, c.px, c.py, c.rx, c.ry, 4, 255);
        EXPECT_EQ(doc.selection, expected) << int(c.tool);
    }
    // The ellipse over the whole surface leaves the corners.
    make(30, 20);
    doc.active_tool = kToolEllipse;
    drag(0, 0, 29, 19);
    EXPECT_EQ(doc.selection(0, 0), 0);
    EXPECT_EQ(doc.selection(29, 19), 0);
    EXPECT_EQ(doc.selection(1, 10), 255);
    EXPECT_EQ(doc.selection(15, 10), 255);
    // A zero-width ellipse selects its segment.
    make(30, 20);
    doc.active_tool = kToolEllipse;
    drag(7, 2, 7, 12);
    // Column 7 from row 2 to row 12 inclusive is 11 pixels.
    EXPECT_EQ(selected_count(), 11);
}

TEST_F(CanvasControllerTest, LineAndFan) {
    doc.active_tool = kToolLine;
    doc.shape_value = 120;
    drag(2, 10, 25, 10);
    EXPECT_EQ(doc.selection(10, 10), 120 + 2 * 2);  // centre plus both side neighbours (Round(120 e^-4) = 2)
    const OpacityMap once = doc.selection;
    drag(2, 10, 25, 10);
    // A second identical line adds to the selection, capped at 255, so every pixel on row 10
    // doubles or saturates.
    for (int x = 0; x < 30; ++x) EXPECT_EQ(doc.selection(x, 10), std::min(255, 2 * once(x, 10))) << x;

    // With "*" there is no band, and every move draws a ray to the press point.
    make(30, 20);
    doc.active_tool = kToolLine;
    host.fan = true;
    // Press at (15, 10); the moves to (15, 0) and (29, 10) each draw one ray from there, giving
    // two repaints. (22, 3) lies on neither ray and stays 0.
    ctl->press(kButtonLeft, 0, 15, 10);
    ctl->move(kButtonLeft, 0, 15, 0);
    ctl->move(kButtonLeft, 0, 29, 10);
    EXPECT_FALSE(ctl->band().visible());
    EXPECT_TRUE(host.bands.empty());
    EXPECT_EQ(doc.selection(15, 3), 255);
    EXPECT_EQ(doc.selection(22, 10), 255);
    EXPECT_EQ(doc.selection(22, 3), 0);
    EXPECT_EQ(host.repaints.size(), 2u);
    // The first ray's repaint is the rectangle x 14..16, y 0..11.
    EXPECT_EQ(host.repaints[0], (SurfaceRect{14, 0, 16, 11}));
}

// For each tool, Escape between the move and the release makes the release change nothing, even
// with Alt held. There is no selection, translation, host call, history entry, area, fill or
// texture offset.
TEST_F(CanvasControllerTest, EscapeCancelsTheReleaseChanges) {
    // The layer sits at x 3 so that any translation would show.
    doc.layers[0].x = 3;
    for (uint8_t tool : {kToolTranslateLayer, kToolTranslateSurface, kToolRectangle, kToolLine, kToolFill,
                         kToolSelectArea, kToolSelectLayer}) {
        doc.active_tool = tool;
        ctl->press(kButtonLeft, 0, 2, 2);
        ctl->move(kButtonLeft, 0, 12, 9);
        ctl->key(kKeyEscape);
        ctl->release(kButtonLeft, kModAlt, 12, 9);
        EXPECT_EQ(selected_count(), 0) << int(tool);
        EXPECT_EQ(doc.layers[0].x, 3);
        EXPECT_EQ(doc.surface_offset_x, 0);
        // gtest builds the message only when the check fails, that is when calls is non-empty, so
        // front() is valid there.
        EXPECT_TRUE(host.calls.empty()) << host.calls.front();
        EXPECT_TRUE(doc.history.empty()) << int(tool);
        EXPECT_TRUE(host.areas.empty());
        EXPECT_TRUE(host.fills.empty());
        EXPECT_EQ(state.texture_offset_x, 0);
    }
    // A press clears the key: the next drag is not cancelled.
    doc.active_tool = kToolRectangle;
    drag(2, 2, 4, 4);
    // Rows and columns 2..4 give 3 x 3 = 9 pixels.
    EXPECT_EQ(selected_count(), 9);
}

// The tool moves the layer that command_layer returns by the drag vector. (10, 10) to (4, 15) is
// (-6, +5), so layer 1 goes from (7, -2) to (1, 3) and layer 0 stays.
TEST_F(CanvasControllerTest, TranslateLayerSurfaceAndAltDrag) {
    doc.layers.push_back(make_white_layer("Layer 2", 5, 5, 2));
    doc.layers[1].x = 7, doc.layers[1].y = -2;
    host.spin_layer = 1;
    doc.active_tool = kToolTranslateLayer;
    drag(10, 10, 4, 15);
    EXPECT_EQ(ctl->band().visible(), false);
    EXPECT_EQ(doc.layers[1].x, 1);
    EXPECT_EQ(doc.layers[1].y, 3);
    EXPECT_EQ(doc.layers[0].x, 0);
    EXPECT_EQ(state.selected_layer, 1);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"translate_layer 1"}));
    EXPECT_EQ(state.texture_offset_x, 0);

    host.calls.clear();
    doc.active_tool = kToolTranslateSurface;
    doc.view_scale = 0.5f;
    drag(20, 20, -10, 30);  // canvas (10, 10) to |(-5, 15)|
    // The canvas drag is (10, 10) to the mirrored (5, 15), a vector of (-5, +5) from offset 0.
    EXPECT_EQ(doc.surface_offset_x, -5);
    EXPECT_EQ(doc.surface_offset_y, 5);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"translate_surface"}));
    // One entry per completed drag: the layer's properties, then the surface.
    ASSERT_EQ(doc.history.size(), 2u);
    EXPECT_EQ(doc.history[0].kind, kHistoryProperties);
    // The properties entry keeps the layer's x from before the drag.
    EXPECT_EQ(doc.history[0].x, 7);
    EXPECT_EQ(doc.history[1].kind, kHistorySurface);
    EXPECT_EQ(doc.history[1].x, 0);

    // Alt: the texture offset becomes minus the drag vector, whatever the tool.
    host.calls.clear();
    doc.view_scale = 1;
    // With Alt even kToolNone gives a band, whose shape is None.
    doc.active_tool = kToolNone;
    ctl->press(kButtonLeft, kModAlt, 5, 5);
    ctl->move(kButtonLeft, kModAlt, 9, 2);
    EXPECT_EQ(ctl->band(), (RubberBand{true, BandShape::None, 5, 5, 9, 2}));
    ctl->release(kButtonLeft, kModAlt, 9, 2);
    // The drag vector (4, -3) negated.
    EXPECT_EQ(state.texture_offset_x, -4);
    EXPECT_EQ(state.texture_offset_y, 3);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"texture"}));
    // The Alt drag leaves the surface offset from the earlier drag alone.
    EXPECT_EQ(doc.surface_offset_x, -5);
}

// The tool picks the topmost layer whose opacity at the point exceeds 16. (8, 4) hits layer 1's
// local (3, 4) at 17. (25, 5) hits layer 2 at only 16 and falls to the white layer 0. (12, 15)
// lies below layer 1's ten rows.
TEST_F(CanvasControllerTest, SelectLayerPicksTheHighestLayerAboveSixteen) {
    doc.layers.push_back(make_white_layer("Layer 2", 10, 10, 2));
    doc.layers.push_back(make_white_layer("Layer 3", 10, 10, 3));
    doc.layers[1].x = 5;   // covers surface x 5..14
    doc.layers[2].x = 20;  // covers 20..29
    doc.layers[1].opacity_map(3, 4) = 17;
    doc.layers[2].opacity_map.fill(16);
    host.spin_layer = 0;
    doc.active_tool = kToolSelectLayer;
    struct Case {
        int x, y;
        int chosen;  // -1: the spin value stays
    };
    for (const Case& c : {Case{8, 4, 1}, {2, 2, 0}, {25, 5, 0}, {12, 15, 0}}) {
        host.calls.clear();
        // Reset per case so the check sees the value this drag sets.
        state.selected_layer = -1;
        drag(c.x, c.y, c.x, c.y);
        EXPECT_EQ(state.selected_layer, c.chosen) << c.x;
        EXPECT_EQ(doc.tool_layer, c.chosen) << c.x;
        EXPECT_EQ(host.calls, (std::vector<std::string>{"layer_selected " + std::to_string(c.chosen)}));
    }
    // Nothing above 16 at the point: the layer the spin gave stays, no selection happens.
    doc.layers[0].opacity_map.fill(10);
    doc.layers[1].opacity_map.fill(0);
    host.spin_layer = 2;
    host.calls.clear();
    drag(8, 4, 8, 4);
    // Still 2, the value command_layer wrote from the spin.
    EXPECT_EQ(state.selected_layer, 2);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(layer_under_point(doc, -100000, 5), -1);
}

// The read-out lists the canvas point, the clean colour and selection there, and dX dY as the
// change from the previous point, starting from (0, 0). For example, (3, 4) then (5, 3) gives 2
// and -1.
TEST_F(CanvasControllerTest, ReadOutAndFillStayInsideTheImages) {
    doc.selection(3, 4) = 7;
    ctl->move(0, 0, 3, 4);
    EXPECT_EQ(host.status_text, "X: 3 Y: 4 R: 3 G: 4 B: 7 Sel: 7 dX: 3 dY: 4");
    ctl->move(0, 0, 5, 3);
    EXPECT_EQ(host.status_text, "X: 5 Y: 3 R: 5 G: 3 B: 8 Sel: 0 dX: 2 dY: -1");
    // Off the surface the nearest pixel is read.
    ctl->move(0, 0, -50, 500);
    // (-50, 500) reads the nearest pixel (0, 19), whose colour is {0, 19, 19}.
    EXPECT_EQ(host.status_text, "X: -50 Y: 500 R: 0 G: 19 B: 19 Sel: 0 dX: -55 dY: 497");
    doc.view_scale = 0.5f;
    ctl->move(kButtonLeft, 0, 1000000, -1000000);
    // At scale 0.5 the point is (500000, -500000). It reads pixel (29, 0), and its deltas are
    // taken from (-50, 500).
    EXPECT_EQ(host.status_text, "X: 500000 Y: -500000 R: 29 G: 0 B: 29 Sel: 0 dX: 500050 dY: -500500");

    // Every tool with points far outside at view scale 0.5: nothing reads or writes outside.
    for (uint8_t tool : {kToolTranslateSurface, kToolRectangle, kToolEllipse, kToolSuperEllipse, kToolFill,
                         kToolSelectArea, kToolLine, kToolSelectLayer}) {
        doc.active_tool = tool;
        host.fan = tool == kToolLine;
        // Alt and huge points on both axes, with the fan on for the line tool.
        drag(-2000000, 7, 3000000, -4000000, kModAlt);
        drag(61, 41, 59, 39);  // (30.5, 20.5) -> (30, 20): just beyond the last pixel
    }
    EXPECT_TRUE(host.fills.empty());  // no release landed on a surface pixel

    // A release on the surface floods with the clean colour there; the mirrored release too.
    doc.active_tool = kToolFill;
    doc.view_scale = 1;
    drag(1, 1, 6, 9);
    // The release (-6, -9) is mirrored to (6, 9), whose clean colour is {6, 9, 15}.
    drag(1, 1, -6, -9);
    ASSERT_EQ(host.fills.size(), 2u);
    for (const auto& f : host.fills) {
        EXPECT_EQ(f.x, 6);
        EXPECT_EQ(f.y, 9);
        EXPECT_EQ(f.seed, (Rgb{6, 9, 15}));
    }
    // A document without images reads zeros.
    Document empty;
    // The read-out still reports the point, and both deltas are 0 because the previous point
    // equals the current one.
    EXPECT_EQ(canvas_read_out(empty, 4, 4, 0, 0), "X: 4 Y: 4 R: 0 G: 0 B: 0 Sel: 0 dX: 0 dY: 0");
}

TEST_F(CanvasControllerTest, SelectAreaNeedsADragOfMoreThanOnePixel) {
    doc.active_tool = kToolSelectArea;
    // Only this first of three drags reaches the host, with its points passed unclipped even
    // though (50, 40) is off the surface.
    drag(50, 40, 10, 10);
    drag(5, 5, 7, 6);  // one row only
    drag(5, 5, 5, 9);
    ASSERT_EQ(host.areas.size(), 1u);
    EXPECT_EQ(host.areas[0].px, 50);
    EXPECT_EQ(host.areas[0].py, 40);
    EXPECT_EQ(host.areas[0].rx, 10);
    EXPECT_EQ(host.areas[0].ry, 10);
}

// Each press calls selection_edit_starting once, even when the translate drag moves by nothing.
TEST_F(CanvasControllerTest, EveryPressReportsTheStartOfASelectionEdit) {
    // The host records the surface (a command); the controller itself records nothing.
    doc.active_tool = kToolRectangle;
    doc.surface_history = true;
    drag(1, 1, 3, 3);
    EXPECT_EQ(host.selection_edits, 1);
    doc.active_tool = kToolTranslateSurface;
    drag(5, 5, 5, 5);  // a move by nothing: the command records nothing either
    EXPECT_EQ(host.selection_edits, 2);
    EXPECT_TRUE(doc.history.empty());
}

// Picks happen only on moves with the left button held over the image. The press and the release
// add none, so the two picks come from the moves to (5, 3) and (6, 3).
TEST_F(CanvasControllerTest, ThePickToolPassesTheCleanColourWhileTheLeftButtonMoves) {
    doc.active_tool = kToolColourPick;
    doc.clean(5, 3) = Rgb{1, 2, 3};
    doc.clean(6, 3) = Rgb{4, 5, 6};
    ctl->press(kButtonLeft, 0, 5, 3);
    ctl->move(kButtonLeft, 0, 5, 3);
    ctl->move(0, 0, 6, 3);             // no button: nothing
    ctl->move(kButtonLeft, 0, -2, 3);  // off the image: nothing
    ctl->move(kButtonLeft, 0, 6, 3);
    ctl->release(kButtonLeft, 0, 6, 3);
    EXPECT_EQ(host.picks, (std::vector<Rgb>{Rgb{1, 2, 3}, Rgb{4, 5, 6}}));
}

// With no layers, a rectangle drag changes no selection and leaves no band, and a fill drag sends
// no fill.
TEST_F(CanvasControllerTest, ADocumentWithoutLayersTakesNoChange) {
    doc.layers.clear();
    doc.active_tool = kToolRectangle;
    drag(1, 1, 5, 5);
    EXPECT_EQ(selected_count(), 0);
    EXPECT_FALSE(ctl->band().visible());
    doc.active_tool = kToolFill;
    drag(1, 1, 5, 5);
    EXPECT_TRUE(host.fills.empty());
}

} // namespace
} // namespace vlr
