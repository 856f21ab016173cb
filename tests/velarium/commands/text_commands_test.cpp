/*
 * Checks text rendering on a one-layer 40 x 30 document. A texture source with no texture is
 * refused before the layer or the history changes. A plain render records one TextRender history
 * entry that holds the old bitmap, and it resizes the layer in place. A textured render then adds
 * a Constant Color entry that paints every pixel with the texture colour and keeps the plain
 * render's opacity map.
 */
#include "velarium/commands/text_commands.h"

#include "base/error.h"
#include "velarium/canvas/history.h"
#include "velarium/document/document.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

class TextCommands : public ::testing::Test {
protected:
    void SetUp() override {
        doc = make_blank_document(40, 30);
        // Moves the layer off 0 so the render can be shown to keep its x position.
        doc.layers[0].x = 3;
        session.document = &doc;
    }
    // These parameters are shared by every render, and the colour 9,8,7 is what the plain render
    // must leave at pixel (0, 0).
    const std::vector<ParamText> params{{"text", "Ab"}, {"font", "DejaVu Sans"}, {"size", "18"}, {"colour", "9,8,7"}};
    Document doc;
    EditorState editor;
    UnattendedPrompts prompts;
    DirectRunner runner;
    // The session is built from the members above and reaches the document only through the
    // pointer set in SetUp.
    Session session{editor, prompts, runner};
};

TEST_F(TextCommands, RenderRecordsItsEntryThenTheTexturePaintsTheLetters) {
    const layer before = doc.layers[0];
    // A texture source without a texture: refused before anything changes.
    AssociatedSettings none;
    EXPECT_THROW(commands::render_text(session, 0, params, &none), Error);
    EXPECT_EQ(doc.layers[0].bitmap, before.bitmap);
    EXPECT_TRUE(doc.history.empty());

    commands::render_text(session, 0, params);
    const layer plain = doc.layers[0];
    ASSERT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history[0].description, "TextRender");
    EXPECT_EQ(doc.history[0].kind, kHistoryBoth);
    EXPECT_EQ(doc.history[0].bitmap, before.bitmap);  // taken before the maps were replaced
    EXPECT_EQ(plain.x, 3);
    EXPECT_NE(plain.width, 40);
    EXPECT_EQ(plain.bitmap(0, 0), (Rgb{9, 8, 7}));

    AssociatedSettings textured;
    textured.texture = RgbMap(4, 4, Rgb{10, 200, 30});
    textured.alpha = AlphaRule::Foreground;  // the render uses "Neuter" whatever the window holds
    textured.global_opacity = 0.2L;         // and full strength
    commands::render_text(session, 0, params, &textured);
    ASSERT_EQ(doc.history.size(), 3u);
    EXPECT_EQ(doc.history[1].description, "TextRender");
    EXPECT_EQ(doc.history[2].description, "Constant Color");
    const layer& l = doc.layers[0];
    EXPECT_EQ(l.opacity_map, plain.opacity_map);  // the letters keep their opacity
    EXPECT_EQ(l.bitmap, RgbMap(l.width, l.height, Rgb{10, 200, 30}));
}

} // namespace
} // namespace vlr
