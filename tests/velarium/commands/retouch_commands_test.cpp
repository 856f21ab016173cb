/*
 * Tests the retouch copy, which takes a working copy of the tool layer's bitmap and filters it.
 * Applying the copy writes it into a layer as one "Retouch" bitmap step. Freeing the copy, or a
 * cancelled initialize, leaves nothing to apply.
 */
#include "velarium/commands/retouch_commands.h"

#include "velarium/canvas/history.h"
#include "velarium/document/document.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

// Asks to stop at the first report, as the "X" toggle does.
class CancellingRunner : public WorkRunner {
public:
    // The callback returns false at the first report, which asks the work to stop at once.
    void run(const std::string&, const std::function<void(const ProgressFn&)>& work) override {
        work([](double) { return false; });
    }
};

// A 12 x 9 bottom layer and a 5 x 4 layer above it, filled with differing colours so a filter
// visibly changes them.
class RetouchCommands : public ::testing::Test {
protected:
    void SetUp() override {
        doc = make_blank_document(12, 9);
        layer small = make_white_layer("Small", 5, 4, 31);
        doc.layers.push_back(std::move(small));
        for (layer& l : doc.layers)
            for (int y = 0; y < l.height; ++y)
                for (int x = 0; x < l.width; ++x) l.bitmap(x, y) = Rgb{uint8_t(x * 20), uint8_t((x * y * 37) % 256), uint8_t(y * 25)};
        session.document = &doc;
    }
    Document doc;
    EditorState editor;
    UnattendedPrompts prompts;
    DirectRunner runner;
    Session session{editor, prompts, runner};
    // One copy object serves the whole test, so state carries from initialize through filtering to
    // apply and free.
    commands::RetouchCopy copy;
};

TEST_F(RetouchCommands, InitializeFromTheToolLayerFilterAndApplyTheOverlap) {
    // A width of -1 means nothing has been copied yet.
    EXPECT_EQ(copy.width(), -1);
    doc.tool_layer = 0;
    ASSERT_TRUE(copy.initialize(session));
    EXPECT_EQ(copy.width(), 12);
    EXPECT_EQ(copy.height(), 9);
    copy.susan_fast(session, 40, 3, std::nullopt);
    const RgbMap filtered = copy.copy();
    ASSERT_NE(filtered, doc.layers[0].bitmap);
    // Applied to the smaller layer: only its 5 x 4 take the copy; the opacity stays.
    const OpacityMap opacity = doc.layers[1].opacity_map;
    // Layer 1 is smaller than the 12 x 9 copy, so only the overlapping 5 x 4 corner is written.
    const Change c = copy.apply(session, 1);
    EXPECT_TRUE(c.history);
    EXPECT_EQ(c.redraw, Change::Redraw::Surface);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(doc.layers[1].bitmap(x, y), filtered(x, y));
    EXPECT_EQ(doc.layers[1].opacity_map, opacity);
    ASSERT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history[0].description, "Retouch");
    EXPECT_EQ(doc.history[0].kind, kHistoryBitmap);
    // The copy stays for further filtering.
    EXPECT_TRUE(copy.has_copy());
    copy.free();
    // Once the copy is freed, apply has nothing to write and asks for no redraw.
    EXPECT_EQ(copy.apply(session, 1).redraw, Change::Redraw::None);
    // No such layer: nothing.
    doc.tool_layer = 5;
    // Index 5 is past the two layers, so initialize refuses.
    EXPECT_FALSE(copy.initialize(session));
}

TEST_F(RetouchCommands, CancellingInitializeDiscardsTheCopy) {
    doc.tool_layer = 1;
    ASSERT_TRUE(copy.initialize(session));
    CancellingRunner cancelling;
    Session stopped{editor, prompts, cancelling};
    stopped.document = &doc;
    // The cancelled second initialize also drops the copy made by the first.
    EXPECT_THROW(copy.initialize(stopped), Cancelled);
    EXPECT_FALSE(copy.has_copy());
    EXPECT_EQ(copy.width(), -1);
    EXPECT_EQ(copy.apply(session, 1).redraw, Change::Redraw::None);
    EXPECT_TRUE(doc.history.empty());
}

} // namespace
} // namespace vlr
