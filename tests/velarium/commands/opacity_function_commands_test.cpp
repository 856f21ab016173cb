// The "Opacity functions" commands: the selection changes and its view follows; while the document
// records surface changes one "Selection Map Edit" step keeps the old selection; a tool that fails
// leaves selection and history alone.
#include "velarium/commands/opacity_function_commands.h"

#include "velarium/canvas/history.h"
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

} // namespace
} // namespace vlr
