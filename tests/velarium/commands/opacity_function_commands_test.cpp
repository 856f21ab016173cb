// The "Opacity functions" commands: the selection changes and its view follows; while the document
// records surface changes one "Selection Map Edit" step keeps the old selection; a tool that fails
// leaves selection and history alone.
#include "velarium/commands/opacity_function_commands.h"

#include "velarium/canvas/history.h"
#include "velarium/canvas/selection.h"
#include "velarium/commands/effect_commands.h"
#include "velarium/document/composite.h"
#include "velarium/document/document.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

class OpacityFunctionCommands : public ::testing::Test {
protected:
    void SetUp() override {
        doc = make_blank_document(8, 6);
        doc.selection(3, 3) = 255;
        doc.selection_view = 1;
        s.document = &doc;
        s.state.selected_layer = 0;
    }
    Document doc;
    EditorState state;
    UnattendedPrompts prompts;
    DirectRunner runner;
    Session s{state, prompts, runner};
};

TEST_F(OpacityFunctionCommands, GrowRecordsASelectionStepWhenSurfaceChangesAreRecorded) {
    const SelectionGrid ones{1, 1, 1, 1, 1, 1, 1, 1, 1};
    const OpacityMap before = doc.selection;
    // Not recording surface changes: the selection changes, no step.
    Change c = commands::grow_shrink_selection(s, ones, 1, true);
    EXPECT_EQ(c.redraw, Change::Redraw::View);
    EXPECT_FALSE(c.history);
    EXPECT_EQ(doc.selection(2, 2), 255);
    EXPECT_EQ(std::as_const(doc.shown)(2, 2).b, 255);  // the grey view follows
    EXPECT_TRUE(doc.history_lines.empty());
    // Recording: one kind-4 step that keeps the selection as it was.
    doc.selection = before;
    doc.surface_history = true;
    c = commands::grow_shrink_selection(s, ones, 1, true);
    EXPECT_TRUE(c.history);
    ASSERT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history[0].description, "Selection Map Edit");
    EXPECT_EQ(doc.history[0].kind, 4);
    EXPECT_EQ(doc.history_lines.size(), 1u);
    EXPECT_EQ(doc.selection(4, 4), 255);
    // A formula that does not compile: nothing changes, nothing is recorded.
    const OpacityMap grown = doc.selection;
    EXPECT_THROW(commands::selection_function(s, "x+", EdgeMode::Mirror), std::exception);
    EXPECT_EQ(doc.selection, grown);
    EXPECT_EQ(doc.history_lines.size(), 1u);
    // Without a document: nothing.
    s.document = nullptr;
    EXPECT_EQ(commands::selection_function(s, "1", EdgeMode::Mirror).redraw, Change::Redraw::None);
}

// The registry's selection entries run through apply_effect give what the window's tools give, write
// the selection and leave the layer alone.
TEST_F(OpacityFunctionCommands, RegistryEntriesReshapeTheSelectionAsTheToolsDo) {
    // Colours to select by: a red block on the white layer; a selection to reshape.
    for (int y = 1; y < 5; ++y)
        for (int x = 4; x < 8; ++x) doc.layers[0].bitmap(x, y) = Rgb{250, 10, 0};
    for (int x = 1; x < 7; ++x) doc.selection(x, 2) = uint8_t(40 * x);
    composite_all(doc, CompositeRoutine::Full, 7);
    draw_selection_view(doc);
    ColourSelection cs;
    cs.attraction = {make_sample(Rgb{250, 10, 0}, 30)};
    cs.entire = true;
    cs.formula = "x*(1-y)";
    struct Case {
        std::string name;
        std::vector<ParamText> params;
        std::function<Change(Session&)> tool;
    };
    const std::vector<Case> cases{
        {"selection-function", {{"f", "1-x"}, {"edge", "boundary"}},
         [](Session& t) { return commands::selection_function(t, "1-x", EdgeMode::Boundary); }},
        {"grow", {{"element", "0,1,0,1,1,1,0,0,0"}, {"iterations", "2"}},
         [](Session& t) { return commands::grow_shrink_selection(t, {0, 1, 0, 1, 1, 1, 0, 0, 0}, 2, true); }},
        {"shrink", {{"element", "1,1,1,1,1,1,1,1,1"}, {"iterations", "1"}},
         [](Session& t) { return commands::grow_shrink_selection(t, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 1, false); }},
        {"colour-selection", {{"attraction", "250,10,0,30"}, {"surface", "entire"}, {"o", "x*(1-y)"}},
         [&cs](Session& t) { return commands::colour_selection(t, cs); }},
    };
    const Document start = doc;
    for (const Case& c : cases) {
        Document by_tool = start;
        s.document = &by_tool;
        c.tool(s);
        doc = start;
        s.document = &doc;
        const Change change = apply_effect(s, c.name, c.params, 0);
        EXPECT_EQ(change.redraw, Change::Redraw::View) << c.name;
        EXPECT_NE(doc.selection, start.selection) << c.name;
        EXPECT_EQ(doc.selection, by_tool.selection) << c.name;
        EXPECT_EQ(doc.shown, by_tool.shown) << c.name;  // the view follows
        EXPECT_EQ(doc.layers[0].bitmap, start.layers[0].bitmap) << c.name;
        EXPECT_TRUE(doc.history_lines.empty()) << c.name;
    }
    // The red block, at the sample's colour, selected whole.
    EXPECT_EQ(doc.selection(5, 3), 255);
    EXPECT_EQ(doc.selection(1, 1), 0);
}

TEST_F(OpacityFunctionCommands, RegistryEntriesFollowTheSelectionEditHistoryRule) {
    doc.surface_history = true;
    const OpacityMap before = doc.selection;
    Change c = apply_effect(s, "grow", {{"iterations", "1"}}, 0);
    EXPECT_TRUE(c.history);
    ASSERT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history[0].kind, kHistorySurface);
    EXPECT_EQ(doc.history[0].description, "Selection Map Edit");
    EXPECT_EQ(doc.selection(2, 2), 255);
    // Failures before anything is written: a bad value, a formula that does not compile, an
    // evaluation error. The selection and the history stay.
    const OpacityMap grown = doc.selection;
    EXPECT_THROW(apply_effect(s, "grow", {{"element", "1,1"}}, 0), Error);
    EXPECT_THROW(apply_effect(s, "selection-function", {{"f", "x+"}}, 0), std::exception);
    EXPECT_THROW(apply_effect(s, "selection-function", {{"f", "1/(x-x)"}}, 0), std::exception);
    EXPECT_THROW(apply_effect(s, "colour-selection", {{"attraction", "1,2,3,0"}}, 0), Error);
    EXPECT_EQ(doc.selection, grown);
    EXPECT_EQ(doc.history.size(), 1u);
    // Undoing the step brings the old selection back.
    undo_history_entry(doc, 0, [] { return false; });
    EXPECT_EQ(doc.selection, before);
}

} // namespace
} // namespace vlr
