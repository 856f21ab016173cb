// The four spline tools driven through the canvas controller, with a host that runs the spline
// commands as the editor's window does; and the commands the Spline Editor runs.
#include "velarium/canvas/canvas_controller.h"
#include "velarium/canvas/history.h"
#include "velarium/commands/spline_commands.h"

#include <gtest/gtest.h>

#include <memory>

namespace vlr {
namespace {

// SplineHost answers the canvas controller for the spline tools. Every non-spline callback does
// nothing. Each spline callback passes its arguments to the matching commands:: function, using
// the session and tools shown here. It counts overlay changes and pen releases and keeps each band
// rectangle, so the tests can read what the controller asked for.
struct SplineHost : CanvasHost {
    // Each spline callback dereferences this pointer, so it must be set before the controller
    // sends any event; SetUp points it at the fixture's session.
    Session* session = nullptr;
    // These are the spline settings and the selection that every forwarded command reads and
    // updates. Tests set fields here directly (pen distance, tension, closed, selected key point)
    // to steer the commands.
    SplineTools tools;
    int overlay_changes = 0;
    int pen_releases = 0;
    // This keeps only the "after" rectangle of each band change, in order. An empty rectangle at
    // the back shows that the band was taken away.
    std::vector<SurfaceRect> bands;

    void band_changed(const SurfaceRect&, const SurfaceRect& after) override { bands.push_back(after); }
    void status(const std::string&) override {}
    int command_layer() override { return 0; }
    void selection_edit_starting() override {}
    void draw_shape(SelectionShape, int, int, int, int) override {}
    void translate_layer(int, int, int) override {}
    void translate_surface(int, int) override {}
    void select_layer_at(int, int) override {}
    void texture_offset_changed() override {}
    void select_area(int, int, int, int) override {}
    void flood_fill(int, int, Rgb) override {}
    bool fan_mode() const override { return false; }

    // The controller gets back only whether the press appended a key point; the rest of the
    // command's result is dropped here.
    bool spline_pen_press(int x, int y) override { return commands::spline_pen_press(*session, tools, x, y).appended; }
    bool spline_pen_move(int x, int y) override { return commands::spline_pen_move(*session, tools, x, y).appended; }
    // The release command is the step that computes the tangents of the drawn points, as the first
    // test checks after its drag.
    void spline_pen_release() override {
        ++pen_releases;
        commands::spline_pen_release(*session, tools);
    }
    void select_nearest_key_point(int x, int y) override { commands::select_nearest_key_point(*session, tools, x, y); }
    void translate_key_point(int dx, int dy) override { commands::translate_key_point(*session, tools, dx, dy); }
    // The controller's spline translation runs the command that moves the whole current curve.
    void translate_spline(int dx, int dy) override { commands::translate_curve(*session, tools, dx, dy); }
    // In the T. Tangent test, Ctrl sets the selected point's own tangent and Shift sets the one
    // stored at the point before it; the two flags choose which is written.
    void move_tangent(int x, int y, bool outgoing, bool incoming) override {
        commands::move_tangent(*session, tools, x, y, outgoing, incoming);
    }
    void spline_overlay_changed() override { ++overlay_changes; }
};

// The fixture builds a 300 x 200 document with one white layer, an empty selection and clean/shown
// maps. It points the session at the document and the host at the session, and only then builds
// the controller.
class SplineToolsTest : public ::testing::Test {
protected:
    Document doc;
    EditorState state;
    UnattendedPrompts prompts;
    DirectRunner runner;
    // Members are built in declaration order, so state, prompts and runner already exist when the
    // session takes them.
    Session session{state, prompts, runner};
    SplineHost host;
    // The controller is made in SetUp, after the document has its layer and maps and the host has
    // its session.
    std::unique_ptr<CanvasController> ctl;

    void SetUp() override {
        doc.surface_width = 300, doc.surface_height = 200;
        doc.layers.push_back(make_white_layer("Layer 1", 300, 200, 1));
        doc.selection = OpacityMap(300, 200);
        doc.clean = RgbMap(300, 200);
        // Shown starts as a copy of clean, so later comparisons of the two reveal whether a
        // command drew the view.
        doc.shown = doc.clean;
        session.document = &doc;
        host.session = &session;
        ctl = std::make_unique<CanvasController>(doc, state, host);
    }

    // This presses at the first point, moves through each later point and releases at the last
    // one, passing the same modifiers to all three kinds of event. A one-point list presses and
    // releases at the same place with no move in between.
    void drag(std::vector<std::pair<int, int>> points, int modifiers = 0) {
        ctl->press(kButtonLeft, modifiers, points.front().first, points.front().second);
        for (size_t i = 1; i < points.size(); ++i) ctl->move(kButtonLeft, modifiers, points[i].first, points[i].second);
        ctl->release(kButtonLeft, modifiers, points.back().first, points.back().second);
    }
    // This returns the current curve. at() throws std::out_of_range when current_spline is outside
    // the list, since a negative index turns into a huge size_t.
    const spline_curve& curve() { return doc.splines.at(size_t(doc.current_spline)); }
};

// Trace with pen distance 20, from a press at (10,10): (20,10) is 10 away and adds nothing.
// (30,10) is 20 away and is added. (45,10) is only 15 from (30,10). (50,10) is added. (80,30) is
// about 36 from (50,10) and is added. The key points' x values are therefore 10, 30, 50 and 80.
TEST_F(SplineToolsTest, PenStartsCurvesAndAppendsPointsOnlyBeyondTheDistance) {
    doc.active_tool = kToolSplinePen;
    host.tools.pen_distance = 20;
    host.tools.tension = 0.25L;
    host.tools.closed = false;
    // Moves of 10 add nothing; 20 and more from the last key point add one each.
    drag({{10, 10}, {20, 10}, {30, 10}, {45, 10}, {50, 10}, {80, 30}});
    ASSERT_EQ(doc.splines.size(), 1u);
    const spline_curve& c = curve();
    EXPECT_EQ(c.name, "Curve #1");
    EXPECT_EQ(c.tension, 0.25L);
    EXPECT_EQ(c.closed, 0);
    // For tension 0.25, 0.375 is (1 - 0.25) / 2.
    EXPECT_EQ(c.k1, 0.375L);
    ASSERT_EQ(c.points.size(), 4u);
    EXPECT_EQ(c.points[1].x, 30);
    EXPECT_EQ(c.points[2].x, 50);
    EXPECT_EQ(c.points[3].x, 80);
    // Released: the tangents are computed; each appended point is marked with a cross.
    for (const spline_key_point& k : c.points) EXPECT_TRUE(k.computed);
    // Point 1's tangent is k1 times the step to the next point plus k1 times the step from the
    // previous one. In x: 50 - 30 = 20 and 30 - 10 = 20.
    EXPECT_EQ(c.points[1].lx, 0.375L * 20 + 0.375L * 20);
    // In y the points lie at 10, 10, 10 and 30. At point 2 the step from the previous point is 0
    // and the step to the next is 20.
    EXPECT_EQ(c.points[2].ly, 0.375L * 0 + 0.375L * 20);
    // There are four crosses for four key points, so the first point of the press has one too.
    EXPECT_EQ(ctl->spline_overlay().crosses.size(), 4u);
    // The selection follows the pen to the last appended point.
    EXPECT_EQ(host.tools.selected_key_point, 3);

    // A second press starts "Curve #2"; with "Add new curve on click" off, points go to it.
    drag({{100, 100}});
    host.tools.add_new_curve = false;
    // With add_new_curve off, the press appends (150,100) to the current curve instead of starting
    // a third curve, giving it two points.
    drag({{150, 100}});
    ASSERT_EQ(doc.splines.size(), 2u);
    EXPECT_EQ(doc.current_spline, 1);
    EXPECT_EQ(curve().name, "Curve #2");
    EXPECT_EQ(curve().points.size(), 2u);
}

TEST_F(SplineToolsTest, TranslateKeyPointMovesTheNearestAndRecomputesItsNeighbours) {
    doc.active_tool = kToolSplinePen;
    host.tools.closed = false;
    host.tools.pen_distance = 5;
    // With pen distance 5, every 10-pixel step adds a point, giving ten key points at x = 0, 10,
    // ..., 90 on y = 0.
    drag({{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}, {60, 0}, {70, 0}, {80, 0}, {90, 0}});
    ASSERT_EQ(curve().points.size(), 10u);
    spline_curve before = curve();
    doc.active_tool = kToolTranslateKeyPoint;
    host.bands.clear();
    // The press at (21,2) picks the nearest key point, index 2 at (20,0). The key point moves by
    // the press-to-release offset (0,40) and ends at (20,40), whatever path the drag took in
    // between.
    drag({{21, 2}, {25, 20}, {21, 42}});
    EXPECT_EQ(host.tools.selected_key_point, 2);
    EXPECT_EQ(curve().points[2].x, 20);
    EXPECT_EQ(curve().points[2].y, 40);
    // The drag showed a line from the press point, and it went with the release.
    ASSERT_FALSE(host.bands.empty());
    // The first band runs from the press point to the first move point.
    EXPECT_EQ(host.bands.front(), (SurfaceRect{21, 2, 25, 20}));
    EXPECT_TRUE(host.bands.back().empty());
    // Points 0..5 are recomputed (2 +- 3, clamped), the rest keep their tangents.
    spline_curve expected = before;
    expected.points[2].y = 40;
    compute_all_tangents(expected);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(curve().points[size_t(i)].ly, (i <= 5 ? expected : before).points[size_t(i)].ly) << i;
        EXPECT_EQ(curve().points[size_t(i)].ry, (i <= 5 ? expected : before).points[size_t(i)].ry) << i;
    }
    // Point 0's tangent did change, so the recomputed range reaches the start of the curve and not
    // only the moved point.
    EXPECT_NE(curve().points[0].ry, before.points[0].ry);
    // The preview followed: crosses of every point and the curve's pixels.
    EXPECT_EQ(ctl->spline_overlay().crosses.size(), 10u);
    EXPECT_FALSE(ctl->spline_overlay().samples.empty());

    // A release where it was pressed moves nothing.
    const spline_curve now = curve();
    // The key point now sits at (20,40). A press and release both there give a zero offset, so the
    // curve must compare equal to the copy taken just before.
    drag({{20, 40}, {20, 40}});
    EXPECT_EQ(curve(), now);
}

TEST_F(SplineToolsTest, TranslateSplineAndTangents) {
    doc.active_tool = kToolSplinePen;
    host.tools.pen_distance = 5;
    // With pen distance 5 the three points are (50,50), (100,50) and (100,100).
    drag({{50, 50}, {100, 50}, {100, 100}});
    const spline_curve before = curve();
    doc.active_tool = kToolTranslateSpline;
    // The drag offset is (17 - 10, 7 - 10) = (7, -3). The test checks that every key point moves
    // by it and that the tangent checked (lx) is left untouched.
    drag({{10, 10}, {17, 7}});
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(curve().points[i].x, before.points[i].x + 7);
        EXPECT_EQ(curve().points[i].y, before.points[i].y - 3);
        EXPECT_EQ(curve().points[i].lx, before.points[i].lx);
    }
    // T. Spline leaves the crosses and no preview.
    EXPECT_EQ(ctl->spline_overlay().crosses.size(), 3u);
    EXPECT_TRUE(ctl->spline_overlay().samples.empty());

    // T. Tangent on key point 1 (107, 47): Ctrl sets its outgoing tangent, Shift the incoming one
    // stored at key point 0 (57, 47), each as release point - that point.
    host.tools.selected_key_point = 1;
    doc.active_tool = kToolTranslateTangent;
    // This sets point 1's tangent to (120 - 107, 60 - 47) = (13, 13) and leaves point 0's stored
    // tangent alone.
    drag({{107, 47}, {120, 60}}, kModCtrl);
    EXPECT_EQ(curve().points[1].lx, 13);
    EXPECT_EQ(curve().points[1].ly, 13);
    EXPECT_EQ(curve().points[0].rx, before.points[0].rx);
    // This sets point 0's rx, ry to (90 - 57, 40 - 47) = (33, -7), while point 1's tangent keeps
    // the 13 written by the Ctrl drag.
    drag({{107, 47}, {90, 40}}, kModShift);
    EXPECT_EQ(curve().points[0].rx, 90 - 57);
    EXPECT_EQ(curve().points[0].ry, 40 - 47);
    EXPECT_EQ(curve().points[1].lx, 13);
    // Unlike T. Spline, T. Tangent leaves a drawn preview.
    EXPECT_FALSE(ctl->spline_overlay().samples.empty());
}

// This test checks that translate tools with no curve create none, and that Escape during a drag
// cancels the move.
TEST_F(SplineToolsTest, EscapeAndMissingCurvesChangeNothing) {
    doc.active_tool = kToolTranslateSpline;
    // There is no curve yet, so these drags must neither fail nor create a curve.
    drag({{0, 0}, {10, 10}});  // no curve at all
    doc.active_tool = kToolTranslateKeyPoint;
    drag({{0, 0}, {10, 10}});
    EXPECT_TRUE(doc.splines.empty());
    doc.active_tool = kToolSplinePen;
    drag({{10, 10}, {40, 40}});
    const spline_curve before = curve();
    doc.active_tool = kToolTranslateSpline;
    ctl->press(kButtonLeft, 0, 0, 0);
    // Escape comes between the press and the release, so the release at (30,30) must move nothing.
    ctl->key(kKeyEscape);
    ctl->release(kButtonLeft, 0, 30, 30);
    EXPECT_EQ(curve(), before);
}

// ---- the editor's commands ----

class SplineCommandsTest : public SplineToolsTest {};

// This test steps through adding, selecting, removing and clearing curves with host.tools shared,
// then checks that the tools do nothing on an empty list.
TEST_F(SplineCommandsTest, CurveListAddRemoveClear) {
    SplineTools& t = host.tools;
    // any() is false here, meaning that removing from an empty list reports no change at all.
    EXPECT_FALSE(commands::remove_curve(session, t).any());  // nothing to remove
    commands::add_curve(session, t, "a");
    commands::add_curve(session, t, "b");
    commands::add_curve(session, t, "c");
    // Each added curve becomes the current one, so after three adds the current index is 2.
    EXPECT_EQ(doc.current_spline, 2);
    commands::select_curve(session, t, 1);
    // Removing "b" at index 1 reports both a modified document and a changed curve list, and makes
    // the curve before it current.
    const commands::SplineChange removed = commands::remove_curve(session, t);
    EXPECT_TRUE(removed.modified && removed.curves);
    ASSERT_EQ(doc.splines.size(), 2u);
    EXPECT_EQ(doc.splines[1].name, "c");
    EXPECT_EQ(doc.current_spline, 0);  // the previous one
    // With index 0 current, removal takes "a", and "c" moves down to index 0.
    commands::remove_curve(session, t);
    EXPECT_EQ(doc.current_spline, 0);
    EXPECT_EQ(curve().name, "c");
    // Removing the only curve leaves none; the tools then do nothing.
    commands::remove_curve(session, t);
    EXPECT_TRUE(doc.splines.empty());
    EXPECT_FALSE(commands::delete_key_point(session, t).any());
    EXPECT_FALSE(commands::spline_pen_move(session, t, 5, 5).any());
    // The BrushTools made by make_unique lives until the end of the full expression, which is long
    // enough for render_spline to use it. With no curve, nothing is redrawn.
    EXPECT_TRUE(commands::render_spline(session, t, *std::make_unique<BrushTools>(), nullptr).redraw ==
                Change::Redraw::None);
    commands::add_curve(session, t, "d");
    commands::clear_curves(session, t);
    EXPECT_TRUE(doc.splines.empty());
}

TEST_F(SplineCommandsTest, KeyPointUpdateDeleteAndCurveUpdate) {
    SplineTools& t = host.tools;
    t.closed = false;
    t.pen_distance = 1;
    commands::add_curve(session, t, "k");
    // There is no press: with pen distance 1, each move appends a key point to curve "k", giving
    // four points.
    for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {20, 10}, {30, 0}}) commands::spline_pen_move(session, t, x, y);
    commands::spline_pen_release(session, t);
    // "Update" moves the selected point; its tangents and its neighbours' follow (the last point's
    // successor is the first).
    commands::select_key_point(session, t, 3);
    // This moves point 3 to (30,20). The expected values come from recomputing every tangent on a
    // copy.
    commands::update_key_point(session, t, 30, 20, true);
    spline_curve expected = curve();
    compute_all_tangents(expected);
    EXPECT_EQ(curve().points[3].ly, expected.points[3].ly);
    EXPECT_EQ(curve().points[2].ry, expected.points[2].ry);
    // "Update" of the curve: new weights, tangents of every point when asked.
    t.tension = 1;
    // With tension 1 the weight is zero, so recomputing every point's tangents zeroes them all.
    commands::update_curve(session, t, true);
    for (const spline_key_point& k : curve().points) EXPECT_EQ(k.lx, 0);
    // "Delete" the last point, then every point: the selection stays inside the curve.
    commands::delete_key_point(session, t);
    EXPECT_EQ(curve().points.size(), 3u);
    EXPECT_EQ(t.selected_key_point, 2);
    // Four deletes against three remaining points: the extra delete on an empty curve is harmless,
    // and the selection settles at 0.
    for (int i = 0; i < 4; ++i) commands::delete_key_point(session, t);
    EXPECT_TRUE(curve().points.empty());
    EXPECT_EQ(t.selected_key_point, 0);
}

// This test draws the curve from (20,20) to (120,20) into the selection. It checks that a history
// entry appears only after surface_history is turned on.
TEST_F(SplineCommandsTest, RenderRecordsTheSelectionEditOnlyWhenTheSurfaceIsRecorded) {
    SplineTools& t = host.tools;
    BrushTools brushes;
    t.closed = false;
    t.pen_distance = 1;
    commands::add_curve(session, t, "r");
    // Only the two move calls add key points here, since the curve was just added empty.
    commands::spline_pen_move(session, t, 20, 20);
    commands::spline_pen_move(session, t, 120, 20);
    commands::spline_pen_release(session, t);
    Change c = commands::render_spline(session, t, brushes, nullptr);
    EXPECT_EQ(c.redraw, Change::Redraw::View);
    // With surface_history off, the render changes the selection and draws the view but records
    // nothing.
    EXPECT_FALSE(c.history);
    EXPECT_TRUE(doc.history.empty());
    // (70,20) lies on the curve between the two key points.
    EXPECT_EQ(doc.selection(70, 20), 128);
    // The tinted view was drawn over what changed.
    EXPECT_NE(doc.shown(70, 20), doc.clean(70, 20));
    // The same render repeated with surface recording on adds exactly one entry, described as a
    // selection edit.
    doc.surface_history = true;
    c = commands::render_spline(session, t, brushes, nullptr);
    EXPECT_TRUE(c.history);
    ASSERT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history[0].description, "Selection Map Edit");
}

// This test has the spray question answered No and then Yes through a local prompts type. It then
// checks that a flow of 50 raises no question.
TEST_F(SplineCommandsTest, SprayDensityQuestion) {
    struct YesPrompts : UnattendedPrompts {
        bool answer = true;
        std::vector<std::string> asked;
        bool ask_warning_yes_no(const std::string&, const std::string& text) override {
            asked.push_back(text);
            return answer;
        }
    } p;
    // A separate session is built here so that choose_spline_spray reaches YesPrompts instead of
    // the fixture's prompts.
    Session s{state, p, runner};
    SpraySettings spray;
    spray.flow = 500;
    p.answer = false;
    // With the answer No, the flow keeps 500 and the command reports false.
    EXPECT_FALSE(commands::choose_spline_spray(s, spray));
    EXPECT_EQ(spray.flow, 500);
    p.answer = true;
    // With the answer Yes, the flow is set to 10 and the command reports true.
    EXPECT_TRUE(commands::choose_spline_spray(s, spray));
    EXPECT_EQ(spray.flow, 10);
    ASSERT_EQ(p.asked.size(), 2u);
    EXPECT_EQ(p.asked[0], "Due to point density issues a spray density of 10 is recommended.\r"
                          "If, however, you want to preserve current density, click NO.");
    spray.flow = 50;
    EXPECT_FALSE(commands::choose_spline_spray(s, spray));
    EXPECT_EQ(p.asked.size(), 2u);  // 50 is not asked about
}

} // namespace
} // namespace vlr
