/*
 * Checks the layer undo history: recording entries with new_history_item, trimming to the history
 * depth and the question asked before lowering it, parsing a typed depth, and undoing an entry by
 * swapping its saved state with the layer's or surface's current one. Because undo swaps rather
 * than copies, each entry afterwards holds the newer state, so undoing the same entry twice goes
 * forward again. A deleted layer can be restored from an entry, and kinds that keep only one map
 * must not be applied at a changed size. Helpers build a small layer with distinct pixels, capture
 * thrown messages and snapshot a layer or entry as a LayerState, so a refused undo can be shown to
 * change nothing.
 */
#include "velarium/canvas/history.h"

#include "base/error.h"
#include "velarium/document/layer_stack.h"

#include <gtest/gtest.h>

#include <string>

namespace vlr {
namespace {

// A 4 x 3 document whose single layer has distinct pixels, so that swapped maps can be told apart.
Document small_document() {
    // Pixels and opacities depend on x and y, so every position differs: (3, 2) holds {30, 20, 7}
    // with opacity 105, and a swapped or cropped map cannot pass for the original.
    Document doc = make_blank_document(4, 3);
    layer& l = doc.layers[0];
    for (int y = 0; y < l.height; ++y)
        for (int x = 0; x < l.width; ++x) {
            l.bitmap(x, y) = Rgb{uint8_t(10 * x), uint8_t(10 * y), 7};
            l.opacity_map(x, y) = uint8_t(100 + x + y);
        }
    return doc;
}

// Returns the message of a thrown Error, or an empty string when f returns normally; exceptions of
// other types are not caught and escape the helper.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

// The state a failed undo must leave untouched.
struct LayerState {
    int32_t x, y, width, height;
    // eq_r is the expression text: a layer gives it through equation_r.expression(), while an
    // entry already stores the text.
    std::string name, eq_r;
    RgbMap bitmap;
    OpacityMap opacity_map;
    // The defaulted comparison checks every member, maps included, so one equality covers
    // position, size, name, expression and pixels.
    bool operator==(const LayerState&) const = default;
};
LayerState state_of(const layer& l) {
    return {l.x, l.y, l.width, l.height, l.name, l.equation_r.expression(), l.bitmap, l.opacity_map};
}
LayerState state_of(const layer_history& e) {
    return {e.x, e.y, e.width, e.height, e.name, e.equation_r, e.bitmap, e.opacity_map};
}

TEST(History, DepthTenKeepsTheNewestTenEntriesAndLines) {
    Document doc = small_document();
    // Eleven entries against a depth of ten: the oldest, "step 0", is dropped, and the description
    // list and the text lines shrink together.
    for (int i = 0; i < 11; ++i) new_history_item(doc, 0, kHistoryProperties, "step " + std::to_string(i));
    ASSERT_EQ(doc.history.size(), 10u);
    ASSERT_EQ(doc.history_lines.size(), 10u);
    EXPECT_EQ(doc.history.front().description, "step 1");
    EXPECT_EQ(doc.history.back().description, "step 10");
    // A line holds a number, the layer name in quotes and one tag per saved part; a properties
    // entry has only P.
    EXPECT_EQ(doc.history_lines.back(), "10:\"Layer 1\";P;");
}

TEST(History, LoweringTheDepthErasesAndAsksAboutTheRealCount) {
    Document doc = small_document();
    for (int i = 0; i < 10; ++i) new_history_item(doc, 0, kHistoryBoth, "step " + std::to_string(i));
    // Lowering the depth to n leaves n - 1 entries, so 10 entries at depth 5 lose 10 - 4 = 6;
    // depths of 10 and above erase nothing.
    EXPECT_EQ(history_entries_erased_by_depth(doc, 5), 6);
    EXPECT_EQ(history_depth_question(6), "First 6 history entries shall be erased. Continue?");
    EXPECT_EQ(history_entries_erased_by_depth(doc, 10), 0);
    EXPECT_EQ(history_entries_erased_by_depth(doc, 30), 0);
    set_history_depth(doc, 5);
    EXPECT_EQ(doc.history_depth, 5);
    ASSERT_EQ(doc.history.size(), 4u);
    EXPECT_EQ(doc.history_lines.size(), 4u);
    EXPECT_EQ(doc.history.front().description, "step 6");

    // Fewer entries than the new maximum: nothing to erase, nothing asked.
    Document few = small_document();
    for (int i = 0; i < 3; ++i) new_history_item(few, 0, kHistoryProperties, "x");
    EXPECT_EQ(history_entries_erased_by_depth(few, 5), 0);
    // Three entries at depth 3 must shrink to 2, so one is erased, while depth 5 leaves all three.
    EXPECT_EQ(history_entries_erased_by_depth(few, 3), 1);
    set_history_depth(few, 5);
    EXPECT_EQ(few.history.size(), 3u);
}

TEST(History, DepthAsTyped) {
    // Spaces around the number are accepted; text, fractions, zero and negative values throw, and
    // the last two share one message.
    EXPECT_EQ(parse_history_depth(" 7 "), 7);
    EXPECT_EQ(error_of([] { parse_history_depth("abc"); }), "'abc' is not a valid integer value");
    EXPECT_EQ(error_of([] { parse_history_depth("2.5"); }), "'2.5' is not a valid integer value");
    EXPECT_EQ(error_of([] { parse_history_depth("0"); }), kHistoryDepthTooSmall);
    EXPECT_EQ(error_of([] { parse_history_depth("-3"); }), kHistoryDepthTooSmall);
}

TEST(History, UndoAfterAMoveSwapsPositionsAndTwiceRestoresTheNewerState) {
    Document doc = small_document();
    layer& l = doc.layers[0];
    l.x = 5;
    // The entry records x 5 with the default name "Layer 1" and expression "a"; the changes after
    // it become the newer state.
    new_history_item(doc, 0, kHistoryProperties, "Move");
    l.x = 20;
    l.name = "moved";
    l.equation_r.set_expression("a*x");
    // A swap on a layer that still exists must never call the question callback; this one fails
    // the test if it is called.
    const auto no_question = [] {
        ADD_FAILURE() << "asked";
        return false;
    };
    EXPECT_EQ(undo_history_entry(doc, 0, no_question), UndoOutcome::Swapped);
    EXPECT_EQ(l.x, 5);
    EXPECT_EQ(l.name, "Layer 1");
    EXPECT_EQ(l.equation_r.expression(), "a");
    EXPECT_EQ(doc.history[0].x, 20);
    EXPECT_EQ(doc.history[0].equation_r, "a*x");
    // Undoing the same entry again swaps the newer state back, which works as redo.
    EXPECT_EQ(undo_history_entry(doc, 0, no_question), UndoOutcome::Swapped);
    EXPECT_EQ(l.x, 20);
    EXPECT_EQ(l.name, "moved");
    // The swapped text is compiled again.
    EXPECT_FALSE(l.equation_r.error());
    // With A and X both 0.5 the restored "a*x" yields 0.25, which only happens if the swapped text
    // was compiled anew.
    l.equation_r.A = 0.5L;
    l.equation_r.X = 0.5L;
    EXPECT_EQ(l.equation_r.value(), 0.25L);
}

TEST(History, UndoOfBothMapsSwapsMapsAndSize) {
    Document doc = small_document();
    const layer before = doc.layers[0];
    new_history_item(doc, 0, kHistoryBoth, "Crop");
    layer& l = doc.layers[0];
    l.bitmap.resize(2, 2);
    l.opacity_map.resize(2, 2);
    l.width = l.height = 2;
    // An empty callback is passed because a swap on an existing layer never asks.
    ASSERT_EQ(undo_history_entry(doc, 0, {}), UndoOutcome::Swapped);
    EXPECT_EQ(l.width, 4);
    EXPECT_EQ(l.height, 3);
    EXPECT_EQ(l.bitmap, before.bitmap);
    EXPECT_EQ(l.opacity_map, before.opacity_map);
    // The entry now holds the 2 x 2 crop, ready for the swap back.
    EXPECT_EQ(doc.history[0].width, 2);
    EXPECT_EQ(doc.history[0].bitmap.width(), 2);
}

// Entries that keep one map, or none, after the layer's size changed.
TEST(History, SizeChangesNeverLeaveMapsAndSizeOutOfStep) {
    struct Case {
        int kind;
        int new_width, new_height;
        bool applies;
    };
    // One-map kinds with a changed size (2 x 2 or 6 x 5 against 4 x 3) must be refused; at the
    // unchanged 4 x 3 they apply, and kinds with both maps or none apply at any size.
    const Case cases[] = {
        {kHistoryProperties, 2, 2, true}, {kHistoryProperties, 6, 5, true}, {kHistorySurfaceSame, 2, 2, true},
        {kHistorySurfaceSame, 6, 5, true}, {kHistoryBoth, 2, 2, true},      {kHistoryBoth, 6, 5, true},
        {kHistoryOpacity, 2, 2, false},   {kHistoryOpacity, 6, 5, false},   {kHistoryBitmap, 2, 2, false},
        {kHistoryBitmap, 6, 5, false},    {kHistoryOpacity, 4, 3, true},    {kHistoryBitmap, 4, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + " to " + std::to_string(c.new_width) + "x" +
                     std::to_string(c.new_height));
        Document doc = small_document();
        new_history_item(doc, 0, c.kind, "step");
        layer& l = doc.layers[0];
        l.x = 9;
        l.bitmap.resize(c.new_width, c.new_height, Rgb{1, 2, 3});
        l.opacity_map.resize(c.new_width, c.new_height, 9);
        l.width = c.new_width;
        l.height = c.new_height;
        const LayerState layer_before = state_of(l), entry_before = state_of(doc.history[0]);
        if (!c.applies) {
            // A refused undo throws kHistoryNoLongerFits and leaves both the layer and the entry
            // exactly as they were.
            EXPECT_EQ(error_of([&] { undo_history_entry(doc, 0, {}); }), kHistoryNoLongerFits);
            EXPECT_EQ(state_of(l), layer_before);
            EXPECT_EQ(state_of(doc.history[0]), entry_before);
            continue;
        }
        ASSERT_EQ(undo_history_entry(doc, 0, {}), UndoOutcome::Swapped);
        EXPECT_EQ(l.x, 0);  // the properties always come back
        EXPECT_EQ(l.bitmap.width(), l.width);
        EXPECT_EQ(l.bitmap.height(), l.height);
        EXPECT_EQ(l.opacity_map.width(), l.width);
        EXPECT_EQ(l.opacity_map.height(), l.height);
        if (c.kind == kHistoryBoth) EXPECT_EQ(l.width, 4);
        else EXPECT_EQ(l.width, c.new_width);  // a kind without both maps keeps the layer's size
    }
}

TEST(History, RecordingSharesPixelsAndUndoSwapsWithoutCopies) {
    Document doc = small_document();
    for (int i = 0; i < 10; ++i) new_history_item(doc, 0, kHistoryBoth, "step");
    layer& l = doc.layers[0];
    for (const layer_history& e : doc.history) {
        // Recording shares the layer's pixel storage instead of copying it, so ten entries cost no
        // extra pixel memory.
        EXPECT_TRUE(e.bitmap.shares_with(std::as_const(l).bitmap));
        EXPECT_TRUE(e.opacity_map.shares_with(std::as_const(l).opacity_map));
    }
    const RgbMap snapshot = doc.history[9].bitmap;
    // Writing one pixel gives the layer its own storage; the ten entries still share the old
    // pixels with each other.
    l.bitmap(0, 0) = Rgb{1, 1, 1};  // the layer takes its own copy; the entries keep the old pixels
    for (const layer_history& e : doc.history) EXPECT_FALSE(e.bitmap.shares_with(std::as_const(l).bitmap));
    EXPECT_TRUE(doc.history[0].bitmap.shares_with(doc.history[9].bitmap));
    const RgbMap present = l.bitmap;
    // The undo moves the entry's storage into the layer and the layer's storage into the entry,
    // with no copy in either direction.
    undo_history_entry(doc, 9, {});
    EXPECT_TRUE(l.bitmap.shares_with(snapshot));
    EXPECT_TRUE(doc.history[9].bitmap.shares_with(present));
}

TEST(History, DeletedLayerIsRestoredWithAFreshId) {
    Document doc = small_document();
    const layer gone = doc.layers[0];
    new_history_item(doc, 0, kHistoryProperties, "Proprieties update");
    new_history_item(doc, 0, kHistoryBoth, "Remove");
    doc.layers.clear();

    int asked = 0;
    // Undoing a both-maps entry whose layer is gone asks first; a refusal gives Nothing and leaves
    // layers and history untouched.
    EXPECT_EQ(undo_history_entry(doc, 1, [&] { return ++asked, false; }), UndoOutcome::Nothing);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(doc.layers.empty());
    EXPECT_EQ(doc.history.size(), 2u);
    // A properties entry has nothing to bring back: no question.
    EXPECT_EQ(undo_history_entry(doc, 0, [&] { return ++asked, true; }), UndoOutcome::Nothing);
    EXPECT_EQ(asked, 1);

    // A yes restores the layer from the entry, appends it, gives it a new nonzero id and removes
    // the entry, leaving only the properties entry and its line.
    EXPECT_EQ(undo_history_entry(doc, 1, [&] { return ++asked, true; }), UndoOutcome::Restored);
    ASSERT_EQ(doc.layers.size(), 1u);
    const layer& back = doc.layers[0];
    EXPECT_EQ(back.name, gone.name);
    EXPECT_EQ(back.bitmap, gone.bitmap);
    EXPECT_EQ(back.opacity_map, gone.opacity_map);
    EXPECT_EQ(back.width, 4);
    EXPECT_NE(back.id, 0u);
    EXPECT_NE(back.id, gone.id);
    EXPECT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history_lines, std::vector<std::string>{"1:\"Layer 1\";P;"});
}

// Three layers "Bottom", "Middle", "Top" with distinct ids, positions and pixels.
Document three_layers() {
    Document doc = small_document();
    const char* names[] = {"Bottom", "Middle", "Top"};
    doc.layers[0].name = names[0];
    for (int i = 1; i < 3; ++i) {
        // Each copy starts with layer 0's id, so a new one is drawn; x becomes 10 and 20, bitmaps
        // {50, 0, 150} and {100, 0, 100}, opacities 60 and 120.
        layer l = doc.layers[0];
        l.name = names[i];
        l.x = 10 * i;
        l.bitmap.fill(Rgb{uint8_t(50 * i), 0, uint8_t(200 - 50 * i)});
        l.opacity_map.fill(uint8_t(60 * i));
        l.id = draw_layer_id(doc);
        doc.layers.push_back(std::move(l));
    }
    return doc;
}

// Undo looks the layer up by its id, wherever the arrows have moved it; the others stay as they are.
TEST(History, UndoFindsItsLayerByIdAfterTheLayersWereReordered) {
    Document doc = three_layers();
    const layer bottom = doc.layers[0];
    new_history_item(doc, 0, kHistoryBoth, "Constant Color");
    doc.layers[0].bitmap.fill(Rgb{1, 2, 3});
    doc.layers[0].opacity_map.fill(4);
    doc.layers[0].x = 77;
    // Exchanging positions 0 and 2 puts "Bottom" at the last index while its id stays the same.
    ASSERT_TRUE(exchange_layers(doc, 0, 2));  // "Bottom" is now on top
    ASSERT_EQ(doc.layers[2].id, bottom.id);
    const LayerState top_before = state_of(doc.layers[0]), middle_before = state_of(doc.layers[1]);

    // The entry still says layer index 0, yet the swap lands on index 2, where the id now is.
    ASSERT_EQ(undo_history_entry(doc, 0, {}), UndoOutcome::Swapped);
    EXPECT_EQ(doc.layers[2].name, "Bottom");
    EXPECT_EQ(doc.layers[2].x, bottom.x);
    EXPECT_EQ(doc.layers[2].bitmap, bottom.bitmap);
    EXPECT_EQ(doc.layers[2].opacity_map, bottom.opacity_map);
    EXPECT_EQ(state_of(doc.layers[0]), top_before);
    EXPECT_EQ(state_of(doc.layers[1]), middle_before);
    EXPECT_EQ(doc.history[0].x, 77);  // the entry now holds the newer state, for redo
    EXPECT_EQ(doc.history[0].bitmap, RgbMap(4, 3, Rgb{1, 2, 3}));
}

// A deleted layer comes back on top of the layers there are now, below none of them.
TEST(History, RestoredLayerGoesOnTopOfTheExistingOnes) {
    Document doc = three_layers();
    const layer middle = doc.layers[1];
    new_history_item(doc, 1, kHistoryBoth, "Remove");
    // After the removal "Bottom" sits at index 0 and "Top" at index 1.
    ASSERT_TRUE(remove_layer(doc, 1));
    const LayerState bottom_before = state_of(doc.layers[0]), top_before = state_of(doc.layers[1]);

    // The restored layer is appended at index 2 with an id that clashes with neither remaining
    // layer.
    ASSERT_EQ(undo_history_entry(doc, 0, [] { return true; }), UndoOutcome::Restored);
    ASSERT_EQ(doc.layers.size(), 3u);
    EXPECT_EQ(state_of(doc.layers[0]), bottom_before);
    EXPECT_EQ(state_of(doc.layers[1]), top_before);
    const layer& back = doc.layers[2];
    EXPECT_EQ(back.name, "Middle");
    EXPECT_EQ(back.x, middle.x);
    EXPECT_EQ(back.bitmap, middle.bitmap);
    EXPECT_EQ(back.opacity_map, middle.opacity_map);
    EXPECT_NE(back.id, doc.layers[0].id);
    EXPECT_NE(back.id, doc.layers[1].id);
}

TEST(History, RestoringFromOneMapFillsTheOther) {
    Document doc = small_document();
    const layer gone = doc.layers[0];
    new_history_item(doc, 0, kHistoryBitmap, "Retouch");
    new_history_item(doc, 0, kHistoryOpacity, "Paste");
    doc.layers.clear();
    // Each restore removes its entry, so the opacity entry slides to index 0 and the second call
    // restores it.
    ASSERT_EQ(undo_history_entry(doc, 0, [] { return true; }), UndoOutcome::Restored);
    ASSERT_EQ(undo_history_entry(doc, 0, [] { return true; }), UndoOutcome::Restored);
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_EQ(doc.layers[0].bitmap, gone.bitmap);
    // The map a one-map entry does not hold is filled: opacity 255 for a bitmap entry, white
    // pixels for an opacity entry.
    EXPECT_EQ(doc.layers[0].opacity_map, OpacityMap(4, 3, 255));
    EXPECT_EQ(doc.layers[1].bitmap, RgbMap(4, 3, Rgb{255, 255, 255}));
    EXPECT_EQ(doc.layers[1].opacity_map, gone.opacity_map);
    EXPECT_NE(doc.layers[0].id, doc.layers[1].id);
    EXPECT_TRUE(doc.history.empty());
    EXPECT_TRUE(doc.history_lines.empty());
}

TEST(History, SurfaceUndoSwapsOffsetSizeNameAndSelection) {
    Document doc = small_document();
    doc.surface_name = "before";
    doc.selection(1, 1) = 200;
    const OpacityMap old_selection = doc.selection;
    // Index -1 records a surface entry rather than a layer entry.
    new_history_item(doc, -1, kHistorySurface, "Canvas change");
    doc.surface_width = 8;
    doc.surface_height = 6;
    doc.surface_offset_x = -3;
    doc.surface_name = "after";
    // Fitting the selection to the new 8 x 6 surface makes (7, 5) a valid position to write.
    fit_selection_to_surface(doc);
    doc.selection(7, 5) = 9;
    ASSERT_EQ(undo_history_entry(doc, 0, {}), UndoOutcome::SurfaceSwapped);
    EXPECT_EQ(doc.surface_width, 4);
    EXPECT_EQ(doc.surface_height, 3);
    EXPECT_EQ(doc.surface_offset_x, 0);
    EXPECT_EQ(doc.surface_name, "before");
    EXPECT_EQ(doc.selection, old_selection);
    // surface_history is checked as true after a surface swap.
    EXPECT_TRUE(doc.surface_history);
    ASSERT_EQ(undo_history_entry(doc, 0, {}), UndoOutcome::SurfaceSwapped);
    EXPECT_EQ(doc.surface_width, 8);
    EXPECT_EQ(doc.surface_offset_x, -3);
    EXPECT_EQ(doc.surface_name, "after");
    EXPECT_EQ(doc.selection.width(), 8);
    // The second swap brings back the 8 x 6 selection along with the byte written at (7, 5).
    EXPECT_EQ(doc.selection(7, 5), 9);
}

TEST(History, RemoveAndClearKeepTheLinesInStep) {
    Document doc = small_document();
    for (int i = 0; i < 3; ++i) new_history_item(doc, 0, kHistoryBitmap, "step " + std::to_string(i));
    // Index 3 is past the three entries, so nothing is removed and false comes back.
    EXPECT_FALSE(remove_history_entry(doc, 3));
    EXPECT_TRUE(remove_history_entry(doc, 1));
    ASSERT_EQ(doc.history.size(), 2u);
    EXPECT_EQ(doc.history[1].description, "step 2");
    // The remaining lines keep their numbers 1 and 3 rather than being renumbered; P;B; marks a
    // bitmap entry.
    EXPECT_EQ(doc.history_lines, (std::vector<std::string>{"1:\"Layer 1\";P;B;", "3:\"Layer 1\";P;B;"}));
    clear_history(doc);
    EXPECT_TRUE(doc.history.empty());
    EXPECT_TRUE(doc.history_lines.empty());
}

TEST(History, PreviewsByKind) {
    Document doc = small_document();
    // Kinds 0 to 5 are recorded in order, so each entry's index equals its kind.
    for (int kind = 0; kind <= 5; ++kind) new_history_item(doc, 0, kind, "k");
    const bool bitmap[6] = {false, true, false, true, false, false};
    const bool opacity[6] = {false, true, true, false, true, false};
    for (int kind = 0; kind <= 5; ++kind) {
        const layer_history& e = doc.history[size_t(kind)];
        EXPECT_EQ(history_preview_bitmap(e).has_value(), bitmap[kind]) << kind;
        EXPECT_EQ(history_preview_opacity(e).has_value(), opacity[kind]) << kind;
    }
    EXPECT_EQ(*history_preview_bitmap(doc.history[1]), doc.layers[0].bitmap);
    // The opacity preview of kind 4 equals the document's selection, not the layer's opacity map.
    EXPECT_EQ(*history_preview_opacity(doc.history[4]), doc.selection);
    EXPECT_EQ(history_preview_caption(doc.history[1]),
              "Preview Previous Instance - [" + std::to_string(doc.layers[0].id) + "]");
}

TEST(History, FaderNeedsABothMapsEntryOfAnExistingLayer) {
    Document doc = small_document();
    new_history_item(doc, 0, kHistoryBitmap, "Retouch");
    new_history_item(doc, 0, kHistoryBoth, "Blur");
    // Only a both-maps entry yields a layer index: the bitmap entry and the out-of-range index 2
    // both give -1.
    EXPECT_EQ(fader_layer_for(doc, 0), -1);
    EXPECT_EQ(fader_layer_for(doc, 1), 0);
    EXPECT_EQ(fader_layer_for(doc, 2), -1);
    // Changing the layer's id breaks the match, so the entry no longer finds a layer.
    doc.layers[0].id += 1;
    EXPECT_EQ(fader_layer_for(doc, 1), -1);
}

} // namespace
} // namespace vlr
