#include "velarium/commands/effect_commands.h"

#include "base/error.h"
#include "expr/parser.h"
#include "imaging/numbers.h"
#include "velarium/canvas/history.h"
#include "velarium/document/document.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

// Runs the work with a progress function that asks to stop at once, as the editor's "Cancel" does.
class CancellingRunner : public WorkRunner {
public:
    void run(const std::string& label, const std::function<void(const ProgressFn&)>& work) override {
        labels.push_back(label);
        work([](double) { return false; });
    }
    std::vector<std::string> labels;
};

struct LayerState {
    int32_t width, height;
    RgbMap bitmap;
    OpacityMap opacity_map;
    bool operator==(const LayerState&) const = default;
};
LayerState state_of(const layer& l) { return {l.width, l.height, l.bitmap, l.opacity_map}; }

// A 10 x 8 surface: the bottom layer covers it; the top layer, 6 x 5, lies at (6, -2), partly off the
// surface. Every pixel differs from its neighbours.
class EffectCommand : public ::testing::Test {
protected:
    void SetUp() override {
        doc = make_blank_document(10, 8);
        layer top = make_white_layer("Top", 6, 5, 77);
        top.x = 6;
        top.y = -2;
        doc.layers.push_back(std::move(top));
        for (layer& l : doc.layers)
            for (int y = 0; y < l.height; ++y)
                for (int x = 0; x < l.width; ++x) {
                    l.bitmap(x, y) = Rgb{uint8_t(20 * x + 3), uint8_t(30 * y + 1), uint8_t(x * y)};
                    l.opacity_map(x, y) = uint8_t(200 + x - y);
                }
        session.document = &doc;
    }
    Document doc;
    EditorState editor;
    UnattendedPrompts prompts;
    DirectRunner runner;
    Session session{editor, prompts, runner};
};

TEST_F(EffectCommand, RecordsOneEntryAndUndoRestoresTheLayerExactly) {
    const LayerState before = state_of(doc.layers[1]);
    const Change c = apply_effect(session, "formula", {{"r", "1-a"}, {"a", "1"}}, 1);
    EXPECT_EQ(c.redraw, Change::Redraw::Surface);
    EXPECT_TRUE(c.history);
    EXPECT_TRUE(c.modified);
    const layer& top = doc.layers[1];
    EXPECT_EQ(top.bitmap(2, 3), (Rgb{uint8_t(255 - 43), 91, 6}));
    EXPECT_EQ(top.opacity_map(4, 0), 255);
    ASSERT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history[0].kind, kHistoryBoth);
    EXPECT_EQ(doc.history[0].description, "... advanced");
    EXPECT_EQ(doc.history_lines, std::vector<std::string>{"1:\"Top\";P;B;O;"});
    EXPECT_EQ(doc.layers[0].bitmap(2, 3), (Rgb{43, 91, 6}));  // the other layer is left alone

    const LayerState after = state_of(top);
    ASSERT_EQ(undo_history_entry(doc, 0, [] { return false; }), UndoOutcome::Swapped);
    EXPECT_EQ(state_of(doc.layers[1]), before);
    ASSERT_EQ(undo_history_entry(doc, 0, [] { return false; }), UndoOutcome::Swapped);
    EXPECT_EQ(state_of(doc.layers[1]), after);
}

TEST_F(EffectCommand, ARegionChangesOnlyItsPartOnTheSurfaceAndTheLayer) {
    const LayerState before = state_of(doc.layers[1]);
    // Surface columns 4..12, rows 0..3: on the surface 4..9, on the layer (columns 6..11, rows -2..2)
    // 6..9 and 0..2, which are layer columns 0..3 and rows 2..4.
    const Change c = apply_effect(session, "formula", {{"g", "0"}}, 1, SurfaceRect{4, 0, 12, 3});
    EXPECT_EQ(c.redraw, Change::Redraw::Area);
    EXPECT_EQ(c.area, (SurfaceRect{6, 0, 9, 2}));
    EXPECT_TRUE(c.history);
    const layer& top = doc.layers[1];
    for (int y = 0; y < top.height; ++y)
        for (int x = 0; x < top.width; ++x) {
            const bool inside = x <= 3 && y >= 2;
            Rgb expected = before.bitmap(x, y);
            if (inside) expected.g = 0;
            ASSERT_EQ(top.bitmap(x, y), expected) << x << "," << y;
            ASSERT_EQ(top.opacity_map(x, y), before.opacity_map(x, y));
        }
    // x and y stay relative to the whole layer: column 3 of 6 is x = 0.6.
    apply_effect(session, "formula", {{"r", "x"}}, 1, SurfaceRect{9, 0, 9, 0});
    EXPECT_EQ(top.bitmap(3, 2).r, 153);

    // A region off the layer or off the surface changes nothing and records nothing.
    for (const SurfaceRect& r : {SurfaceRect{0, 3, 5, 7}, SurfaceRect{10, 0, 14, 2}, SurfaceRect{6, -2, 9, -1}}) {
        const LayerState now = state_of(top);
        EXPECT_EQ(apply_effect(session, "formula", {{"r", "0"}}, 1, r).redraw, Change::Redraw::None);
        EXPECT_EQ(state_of(top), now);
    }
    EXPECT_EQ(doc.history.size(), 2u);
}

TEST_F(EffectCommand, AWeightedRegionMixesByTheSelectionOnTheLayersPart) {
    // The top layer's pixel (x, y) lies on surface (x + 6, y - 2); the region reaches past the layer.
    const LayerState before = state_of(doc.layers[1]);
    doc.selection.fill(0);
    doc.selection(6, 0) = 255;  // layer (0, 2)
    doc.selection(7, 0) = 128;  // layer (1, 2)
    doc.selection(8, 1) = 1;    // layer (2, 3)
    const Change c = apply_effect(session, "colour-equations", {{"r", "0"}, {"fold", "boundary"}}, 1,
                                  SurfaceRect{2, 0, 14, 5}, true);
    EXPECT_TRUE(c.history);
    const layer& top = doc.layers[1];
    EXPECT_EQ(top.bitmap(0, 2).r, 0);
    EXPECT_EQ(top.bitmap(1, 2).r, round_to_byte(127 / 255.0L * before.bitmap(1, 2).r));
    EXPECT_EQ(top.bitmap(2, 3).r, round_to_byte(254 / 255.0L * before.bitmap(2, 3).r));
    EXPECT_EQ(top.bitmap(3, 2), before.bitmap(3, 2));
    EXPECT_EQ(top.bitmap(0, 0), before.bitmap(0, 0));  // off the surface
}

TEST_F(EffectCommand, FailuresLeaveTheLayerAndTheHistoryAsTheyWere) {
    apply_effect(session, "formula", {{"b", "0.5"}}, 0);
    const LayerState before = state_of(doc.layers[0]);
    const std::vector<std::string> lines = doc.history_lines;

    EXPECT_THROW(apply_effect(session, "formula", {{"r", "1-a"}, {"g", "sin("}}, 0), EMathParserError);
    // Division by zero in the last column, after every other column was computed.
    EXPECT_THROW(apply_effect(session, "formula", {{"r", "1-a"}, {"g", "1/(x-1)"}}, 0), EZeroDivide);
    EXPECT_THROW(apply_effect(session, "formula", {{"q", "1"}}, 0), Error);
    EXPECT_THROW(apply_effect(session, "blurr", {}, 0), Error);
    CancellingRunner cancelling;
    Session cancelled{editor, prompts, cancelling};
    cancelled.document = &doc;
    EXPECT_THROW(apply_effect(cancelled, "formula", {{"r", "1-a"}}, 0), Cancelled);
    EXPECT_EQ(cancelling.labels, std::vector<std::string>{"Applying the formulas..."});

    EXPECT_EQ(state_of(doc.layers[0]), before);
    EXPECT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history_lines, lines);
}

TEST_F(EffectCommand, NothingHappensWithoutADocumentOrSuchALayer) {
    const LayerState before = state_of(doc.layers[0]);
    for (int index : {-1, 2}) EXPECT_EQ(apply_effect(session, "formula", {{"r", "0"}}, index).redraw, Change::Redraw::None);
    session.document = nullptr;
    EXPECT_EQ(apply_effect(session, "formula", {{"r", "0"}}, 0).redraw, Change::Redraw::None);
    EXPECT_EQ(state_of(doc.layers[0]), before);
    EXPECT_TRUE(doc.history.empty());

    // With recording off the layer changes and no entry is made.
    session.document = &doc;
    doc.history_recording = false;
    const Change c = apply_effect(session, "formula", {{"r", "0"}}, 0);
    EXPECT_EQ(c.redraw, Change::Redraw::Surface);
    EXPECT_FALSE(c.history);
    EXPECT_EQ(doc.layers[0].bitmap(5, 5).r, 0);
    EXPECT_TRUE(doc.history.empty());
}

} // namespace
} // namespace vlr
