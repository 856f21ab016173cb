/*
 * Tests the layer and surface resize commands. Resizing one layer records one undo step, while a
 * surface resize scales every layer's size and position, rounding halves to even and never going
 * below 1 pixel. Refused settings and a cancelled run leave the document and history untouched.
 * Each test goes through a Session whose runner decides whether the work runs to the end.
 */
#include "velarium/commands/resize_commands.h"

#include "base/error.h"
#include "velarium/canvas/history.h"
#include "velarium/document/document.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

// The progress callback returns true while the reported fraction is below 0.5, so the work goes on
// until its first report at or past half, where it is asked to stop.
class CancellingRunner : public WorkRunner {
public:
    void run(const std::string&, const std::function<void(const ProgressFn&)>& work) override {
        work([](double d) { return d < 0.5; });
    }
};

// A 10 x 6 surface with offset (3, -1): the bottom layer covers it, a 5 x 3 layer lies at (-3, 5).
class ResizeCommand : public ::testing::Test {
protected:
    void SetUp() override {
        doc = make_blank_document(10, 6);
        layer top = make_white_layer("Top", 5, 3, 77);
        top.x = -3;
        top.y = 5;
        doc.layers.push_back(std::move(top));
        doc.surface_offset_x = 3;
        doc.surface_offset_y = -1;
        for (layer& l : doc.layers)
            for (int y = 0; y < l.height; ++y)
                for (int x = 0; x < l.width; ++x) l.bitmap(x, y) = Rgb{uint8_t(20 * x), uint8_t(30 * y), uint8_t(x * y)};
        session.document = &doc;
    }
    Document doc;
    EditorState editor;
    UnattendedPrompts prompts;
    DirectRunner runner;
    Session session{editor, prompts, runner};
};

TEST_F(ResizeCommand, LayerResizeRecordsOneStepAndSameSizeNone) {
    // Captured so the undo at the end can be checked against the original pixels.
    const RgbMap before = doc.layers[1].bitmap;
    // The layer already measures 5 x 3, so this resize changes nothing and must leave the history
    // empty.
    Change c = commands::resize_layer(session, 1, 5, 3, {});
    EXPECT_EQ(c.redraw, Change::Redraw::None);
    EXPECT_TRUE(doc.history.empty());
    // Spline with 120 is accepted here, while Box with 150 is refused below.
    c = commands::resize_layer(session, 1, 9, 2, {ResampleKernel::Spline, 120});
    EXPECT_EQ(c.redraw, Change::Redraw::Layers);
    EXPECT_TRUE(c.history);
    EXPECT_EQ(doc.layers[1].width, 9);
    EXPECT_EQ(doc.layers[1].height, 2);
    ASSERT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history[0].kind, kHistoryBoth);
    EXPECT_EQ(doc.history[0].description, "Redimensionare");
    // Refused settings and sizes: nothing recorded, nothing changed.
    EXPECT_THROW(commands::resize_layer(session, 1, 0, 4, {}), Error);
    EXPECT_THROW(commands::resize_layer(session, 1, 4, 4, {ResampleKernel::Box, 150}), Error);
    EXPECT_EQ(doc.history.size(), 1u);
    // Entry 0 is the only step recorded, so undoing it must restore the 5 x 3 bitmap.
    ASSERT_EQ(undo_history_entry(doc, 0, [] { return false; }), UndoOutcome::Swapped);
    EXPECT_EQ(doc.layers[1].bitmap, before);
    EXPECT_EQ(doc.layers[1].width, 5);
}

TEST_F(ResizeCommand, SurfaceByHalfRoundsHalvesToEven) {
    WorksurfaceFields fields;
    const Change c = commands::resize_surface(session, 5, 3, {ResampleKernel::Bilinear, 100}, true, fields, 0);
    EXPECT_EQ(c.redraw, Change::Redraw::Layers);
    EXPECT_EQ(doc.surface_width, 5);
    EXPECT_EQ(doc.surface_height, 3);
    EXPECT_EQ(doc.surface_offset_x, 2);   // 1.5 -> 2
    EXPECT_EQ(doc.surface_offset_y, 0);   // -0.5 -> 0
    EXPECT_EQ(doc.layers[0].width, 5);
    EXPECT_EQ(doc.layers[0].height, 3);
    EXPECT_EQ(doc.layers[1].width, 2);    // 2.5 -> 2
    EXPECT_EQ(doc.layers[1].height, 2);   // 1.5 -> 2
    EXPECT_EQ(doc.layers[1].x, -2);       // -1.5 -> -2
    EXPECT_EQ(doc.layers[1].y, 2);        // 2.5 -> 2
    EXPECT_EQ(fields.width, "5");
    EXPECT_EQ(fields.tx, "2");
    ASSERT_EQ(doc.history.size(), 2u);  // one step per layer; the surface records none while it is off
    EXPECT_EQ(doc.history[1].description, "Redimensionare");
    // Undoing the top layer's step gives its maps and position back.
    ASSERT_EQ(undo_history_entry(doc, 1, [] { return false; }), UndoOutcome::Swapped);
    EXPECT_EQ(doc.layers[1].width, 5);
    EXPECT_EQ(doc.layers[1].x, -3);
    // A tiny scale never makes a layer of size 0.
    commands::resize_surface(session, 1, 1, {}, false, fields, 0);
    // The scale is 1/10 by 1/6, so the 5 x 3 layer becomes 0.5 x 0.5. Halves to even would give 0
    // x 0, but each side is held at 1.
    EXPECT_EQ(doc.layers[1].width, 1);
    EXPECT_EQ(doc.layers[1].height, 1);
    EXPECT_EQ(doc.history.size(), 2u);  // "Don't keep in history"
}

TEST_F(ResizeCommand, CancelOrRefusalLeavesEverything) {
    const Document before = doc;
    CancellingRunner cancelling;
    Session cancel_session{editor, prompts, cancelling};
    cancel_session.document = &doc;
    WorksurfaceFields fields;
    // With the cancelling runner, the work stops once progress reaches half, and the command
    // throws Cancelled.
    EXPECT_THROW(commands::resize_surface(cancel_session, 20, 12, {}, true, fields, 0), Cancelled);
    // A width of 0.2 is refused, as are settings of Box with 101 below.
    EXPECT_THROW(commands::resize_surface(session, 0.2L, 12, {}, true, fields, 0), Error);
    EXPECT_THROW(commands::resize_surface(session, 20, 12, {ResampleKernel::Box, 101}, true, fields, 0), Error);
    // Both layers must keep the bitmaps and positions they had before all three failed calls.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(doc.layers[i].bitmap, before.layers[i].bitmap);
        EXPECT_EQ(doc.layers[i].x, before.layers[i].x);
    }
    EXPECT_EQ(doc.surface_width, 10);
    EXPECT_TRUE(doc.history.empty());
}

} // namespace
} // namespace vlr
