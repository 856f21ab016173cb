/*
 * Checks how documents are built and how layer properties move between a layer and its text panel.
 * It covers a blank surface, the new-surface dialog's parsing helpers, layer id drawing,
 * panel-to-layer updates, and documents created from picture or project files. File tests run in a
 * fresh temporary directory from the DocumentFiles fixture, writing inputs with save_picture or
 * save_vlr and reading them back through create_document. create_document takes an optional
 * warnings vector and a progress callback, and a callback returning false makes it throw
 * Cancelled. Tests that depend on id drawing reseed the shared random generator first so that the
 * draws repeat.
 */
#include "velarium/document/document.h"

#include "base/error.h"
#include "imaging/picture.h"
#include "base/random.h"
#include "velarium/document/project_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vlr {
namespace {

namespace fs = std::filesystem;

// A blank document holds one full-size white, fully opaque layer at the origin with the formulas
// a, b and c for R, G and B, an empty selection, and a shown picture equal to its clean copy.
TEST(Document, BlankSurface) {
    const Document doc = make_blank_document(800, 600);
    ASSERT_EQ(doc.layers.size(), 1u);
    const layer& l = doc.layers[0];
    EXPECT_EQ(l.name, "Layer 1");
    EXPECT_EQ(l.blend_mode, BlendMode::Normal);
    EXPECT_EQ(l.x, 0);
    EXPECT_EQ(l.y, 0);
    EXPECT_EQ(l.width, 800);
    EXPECT_EQ(l.height, 600);
    EXPECT_EQ(l.opacity, 1.0f);
    EXPECT_EQ(l.opacity_r, 1.0f);
    EXPECT_EQ(l.opacity_g, 1.0f);
    EXPECT_EQ(l.opacity_b, 1.0f);
    EXPECT_EQ(l.equation_r.expression(), "a");
    EXPECT_EQ(l.equation_g.expression(), "b");
    EXPECT_EQ(l.equation_b.expression(), "c");
    EXPECT_TRUE(l.parameters.empty());
    // Only an upper bound is checked, because the id comes from the random generator and this test
    // does not seed it.
    EXPECT_LE(l.id, 0x7FFFFFFEu);
    EXPECT_EQ(l.bitmap, RgbMap(800, 600, Rgb{255, 255, 255}));
    EXPECT_EQ(l.opacity_map, OpacityMap(800, 600, 255));
    EXPECT_EQ(doc.selection, OpacityMap(800, 600, 0));
    EXPECT_EQ(doc.shown, RgbMap(800, 600, Rgb{255, 255, 255}));
    EXPECT_EQ(doc.clean, doc.shown);
    EXPECT_EQ(doc.surface_width, 800);
    EXPECT_EQ(doc.surface_height, 600);
    EXPECT_EQ(doc.view_scale, 1.0f);
    EXPECT_FALSE(doc.has_file);
    EXPECT_EQ(doc.history_depth, 10);
    EXPECT_EQ(doc.selection_view, 2);
    EXPECT_TRUE(doc.history_recording);
    // The surface id is nine characters, each an upper-case letter or a digit.
    ASSERT_EQ(doc.surface_id.size(), 9u);
    for (char c : doc.surface_id) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << doc.surface_id;
}

TEST(Document, NewSurfaceFields) {
    EXPECT_EQ(new_surface_dimension("-640"), 640);
    EXPECT_EQ(new_surface_dimension("480.6"), 481);
    EXPECT_EQ(new_surface_dimension("0.4"), 0);
    EXPECT_EQ(new_surface_dimension("2.5"), 2);  // halves to even
    EXPECT_THROW(new_surface_dimension("abc"), Error);
    EXPECT_EQ(new_surface_pixels_label("800", "600"), "Pixels: 480000");
    // 100000 × 100000 is 10^10, beyond the 32-bit range, and the label still shows the exact
    // count.
    EXPECT_EQ(new_surface_pixels_label("100000", "100000"), "Pixels: 10000000000");
    // Unparsable input gives no label rather than throwing.
    EXPECT_EQ(new_surface_pixels_label("80x", "600"), std::nullopt);
    // The number in the name is one more than the argument: 0 gives VLR1 and 2 gives VLR3.
    EXPECT_EQ(new_surface_name(0), "NoName_VLR1");
    EXPECT_EQ(new_surface_name(2), "NoName_VLR3");
    // a size that rounds to 0 gives an empty document
    EXPECT_TRUE(create_document("NoName_VLR1", 0, 600).empty());
}

// Drawing an id skips values already used by a layer or a history entry: with seed 42 the first
// two draws are taken, so the third is returned, while an empty document gets the first draw.
TEST(Document, LayerIdsAvoidLayersAndHistory) {
    random::seed(42);
    const uint32_t first = random::next_int(0x7FFFFFFFu);
    const uint32_t second = random::next_int(0x7FFFFFFFu);
    const uint32_t third = random::next_int(0x7FFFFFFFu);
    Document doc;
    doc.layers.push_back(make_white_layer("a", 1, 1, first));
    layer_history h;
    // The history id field is filled through an int32_t cast of the second draw.
    h.id = int32_t(second);
    doc.history.push_back(h);
    // Reseeding makes draw_layer_id replay the same sequence as the three draws above.
    random::seed(42);
    EXPECT_EQ(draw_layer_id(doc), third);
    random::seed(42);
    EXPECT_EQ(draw_layer_id(Document{}), first);
}

TEST(Document, UpdateRules) {
    struct Case {
        const char* typed;
        float stored;
    };
    const Case opacities[] = {{"-0.5", 0.5f}, {"2", 1.0f}, {"abc", 1.0f}, {"", 1.0f}, {"0.25", 0.25f},
                              {"0,25", 0.25f}, {" 0.8 ", 0.8f}, {"-1e9", 1.0f}};
    for (const Case& c : opacities) {
        layer l = make_white_layer("L", 10, 20, 5);
        LayerPanel p = layer_panel_of(l);
        p.opacity = c.typed;
        p.opacity_g = c.typed;
        apply_layer_panel(l, p);
        EXPECT_EQ(l.opacity, c.stored) << c.typed;
        EXPECT_EQ(l.opacity_g, c.stored) << c.typed;
        // Only the fields changed in the panel differ; opacity_r keeps its starting 1.
        EXPECT_EQ(l.opacity_r, 1.0f);
    }

    layer l = make_white_layer("L", 10, 20, 5);
    LayerPanel p = layer_panel_of(l);
    p.name = "Sky";
    p.blend_mode = BlendMode::Overlay;
    // The parameter text is stored verbatim, double spaces included.
    p.parameters = "a b  c";
    p.x = "-12";
    // An unparsable coordinate is stored as 0.
    p.y = "y";
    p.equation_r = "(a";        // does not compile: the channel default
    p.equation_g = "a*x";
    p.equation_b = "";          // an empty formula is kept
    std::vector<std::string> notes;
    // The optional notes vector receives an entry for each rejected formula, starting with the
    // channel letter and naming the default used.
    apply_layer_panel(l, p, &notes);
    ASSERT_EQ(notes.size(), 1u);  // why R was replaced, named by its field
    EXPECT_EQ(notes[0].rfind("R: Missing brackets", 0), 0u) << notes[0];
    EXPECT_NE(notes[0].find("The equation a is used instead."), std::string::npos) << notes[0];
    EXPECT_EQ(l.name, "Sky");
    EXPECT_EQ(l.blend_mode, BlendMode::Overlay);
    EXPECT_EQ(l.parameters, "a b  c");
    EXPECT_EQ(l.x, -12);
    EXPECT_EQ(l.y, 0);
    EXPECT_EQ(l.equation_r.expression(), "a");
    EXPECT_EQ(l.equation_g.expression(), "a*x");
    EXPECT_EQ(l.equation_b.expression(), "");
    EXPECT_EQ(l.width, 10);  // never from the panel
    EXPECT_EQ(l.height, 20);

    // Opacity goes back to the panel with full float precision, so 0.8f shows as
    // 0.800000011920929, its single-precision value to 15 significant digits.
    l.opacity = 0.8f;
    EXPECT_EQ(layer_panel_of(l).opacity, "0.800000011920929");
    EXPECT_EQ(layer_panel_of(l).x, "-12");
}

// Gives each test its own temporary directory; path() joins a file name onto it.
class DocumentFiles : public ::testing::Test {
protected:
    // tmp is declared before dir, so it is constructed first and dir refers to a live path.
    const vlr::test::TempDir tmp{"vlr_doc"};
    const fs::path& dir = tmp.path();
    std::string path(const char* name) const { return (dir / name).string(); }
};

// The source is chosen by extension: jpg, jpeg, bmp and png match in any case, only a lower-case
// .vlr is a project, and a .vlr directory name does not count.
TEST_F(DocumentFiles, SourcesByExtension) {
    EXPECT_EQ(document_source_of("a/pic.JPG"), DocumentSource::Picture);
    EXPECT_EQ(document_source_of("pic.jpeg"), DocumentSource::Picture);
    EXPECT_EQ(document_source_of("pic.Bmp"), DocumentSource::Picture);
    EXPECT_EQ(document_source_of("pic.png"), DocumentSource::Picture);
    EXPECT_EQ(document_source_of("pic.vlr"), DocumentSource::Project);
    EXPECT_EQ(document_source_of("pic.VLR"), DocumentSource::None);
    EXPECT_EQ(document_source_of("pic.txt"), DocumentSource::None);
    EXPECT_EQ(document_source_of("dir.vlr/pic"), DocumentSource::None);

    // Files that exist but are neither pictures nor projects, and missing paths: empty documents.
    std::ofstream(path("notes.txt")) << "hello";
    // Files of another kind and missing files give an empty document rather than an error, and the
    // caption still carries the path.
    EXPECT_TRUE(create_document(path("notes.txt"), -1, -1).empty());
    EXPECT_TRUE(create_document(path("missing.bmp"), -1, -1).empty());
    EXPECT_EQ(create_document(path("missing.bmp"), -1, -1).caption, path("missing.bmp"));
    // An upper-case .VLR is not taken as a project, so its contents are never parsed.
    std::ofstream(path("UPPER.VLR")) << "anything";
    EXPECT_TRUE(create_document(path("UPPER.VLR"), -1, -1).empty());
}

// A picture becomes one opaque layer of the picture's size, and the shown image equals that
// layer's bitmap.
TEST_F(DocumentFiles, PictureDocument) {
    RgbMap rgb(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) rgb(x, y) = {uint8_t(10 * x), uint8_t(20 * y), uint8_t(x + y)};
    save_picture(path("pic.JPG"), rgb, nullptr, {.jpeg_quality = 100});
    const Document doc = create_document(path("pic.JPG"), -1, -1);
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.caption, path("pic.JPG"));
    EXPECT_EQ(doc.layers[0].name, "Layer 1");
    EXPECT_EQ(doc.surface_width, 3);
    EXPECT_EQ(doc.surface_height, 2);
    EXPECT_EQ(doc.selection, OpacityMap(3, 2, 0));
    EXPECT_EQ(doc.layers[0].opacity_map, OpacityMap(3, 2, 255));
    EXPECT_EQ(doc.shown, doc.layers[0].bitmap);
    // has_file stays false for a document made from a picture.
    EXPECT_FALSE(doc.has_file);

    // A BMP round-trips exactly.
    save_picture(path("pic.bmp"), rgb, nullptr);
    EXPECT_EQ(create_document(path("pic.bmp"), -1, -1).layers[0].bitmap, rgb);

    // Own alpha survives; a 32-bit BMP whose fourth bytes are all 0 is opaque.
    OpacityMap alpha(3, 2, 0);
    alpha(1, 1) = 77;
    save_picture(path("alpha.png"), rgb, &alpha);
    // A PNG with alpha and a 32-bit BMP both carry their opacity into the layer's opacity map.
    EXPECT_EQ(create_document(path("alpha.png"), -1, -1).layers[0].opacity_map, alpha);
    save_picture(path("alpha32.bmp"), rgb, &alpha, {.bmp32 = true});
    EXPECT_EQ(create_document(path("alpha32.bmp"), -1, -1).layers[0].opacity_map, alpha);
    const OpacityMap zero(3, 2, 0);
    save_picture(path("zero32.bmp"), rgb, &zero, {.bmp32 = true});
    EXPECT_EQ(create_document(path("zero32.bmp"), -1, -1).layers[0].opacity_map, OpacityMap(3, 2, 255));

    // A picture that cannot be read is an error, not a half document.
    std::ofstream(path("broken.bmp")) << "BMnonsense";
    // The file starts with the BMP signature but the rest is not valid, so loading throws Error.
    EXPECT_THROW(create_document(path("broken.bmp"), -1, -1), Error);
}

// A picture reports progress 0 then 1, and a project adds 0.8 between them.
TEST_F(DocumentFiles, LoadingReportsProgressAndWarnings) {
    std::vector<double> seen;
    auto log = [&](double v) {
        seen.push_back(v);
        return true;
    };
    save_picture(path("pic.bmp"), RgbMap(3, 2, Rgb{1, 2, 3}), nullptr);
    EXPECT_EQ(create_document(path("pic.bmp"), -1, -1, nullptr, log).layers.size(), 1u);
    EXPECT_EQ(seen, (std::vector<double>{0.0, 1.0}));
    // A callback that returns false at the first report aborts loading with Cancelled.
    EXPECT_THROW(create_document(path("pic.bmp"), -1, -1, nullptr, [](double) { return false; }), Cancelled);

    // A project passes its warnings and progress through.
    Document doc = make_blank_document(4, 4);
    doc.layers.push_back(make_white_layer("Layer 2", 2, 2, 9));
    // BlendMode(-3) lies outside the list of modes, and loading reports it as a warning and draws
    // the layer as Normal.
    doc.layers[1].blend_mode = BlendMode(-3);
    save_vlr(doc, path("pro.vlr"));
    seen.clear();
    std::vector<std::string> warnings;
    const Document back = create_document(path("pro.vlr"), -1, -1, &warnings, log);
    EXPECT_EQ(back.layers.size(), 2u);
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.8, 1.0}));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Blending mode outside the list in layer 2. Layer 2 (mode -3); it is drawn as \"Normal\".");
    size_t calls = 0;
    // The callback agrees once and refuses on its second call, so loading stops there and calls
    // ends at 2.
    EXPECT_THROW(create_document(path("pro.vlr"), -1, -1, nullptr, [&](double) { return ++calls < 2; }), Cancelled);
    EXPECT_EQ(calls, 2u);
}

} // namespace
} // namespace vlr
