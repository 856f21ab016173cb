/*
 * Checks the render and info commands on a three-layer project by comparing the rendered picture
 * with composite_all run on the same document inside the test. project() builds the document fresh
 * each time, so the saved copy and the expected copy start out equal. Rendering is tested with
 * every composite routine and with explicit and default seeds. info is tested through its
 * tab-separated layer list. Failures are tested for the exact message naming the layer, equation
 * and pixel, and for leaving no output file.
 */
#include "tests/cli/run_vlr.h"

#include "imaging/picture.h"
#include "velarium/document/composite.h"
#include "velarium/document/document.h"
#include "velarium/document/project_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Result = vlr::test::CliResult;
using vlr::test::vlr_run;

class Render : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    const vlr::test::TempDir tmp_{"vlr_render"};
    const fs::path& dir_ = tmp_.path();

    // Three layers: a gradient, a half-transparent Dissolve square, a user-defined layer off the edge.
    vlr::Document project() {
        vlr::Document doc = vlr::make_blank_document(40, 30);
        doc.background_g = 0;
        vlr::layer& base = doc.layers[0];
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) base.bitmap(x, y) = {uint8_t(6 * x), uint8_t(8 * y), 77};
        base.opacity_map.fill(200);
        vlr::layer dissolve = vlr::make_white_layer("Dissolve square", 16, 16, 2);
        dissolve.bitmap.fill({255, 0, 0});
        dissolve.opacity_map.fill(128);
        // With Dissolve, the result depends on the seed, so the expected composite must use the
        // same seed as the command.
        dissolve.blend_mode = vlr::BlendMode::Dissolve;
        dissolve.x = 5;
        dissolve.y = 4;
        doc.layers.push_back(std::move(dissolve));
        vlr::layer eq = vlr::make_white_layer("Equations", 30, 20, 3);
        eq.blend_mode = vlr::BlendMode::UserDefined;
        // At (20, -5) with size 30 x 20, the layer runs past the right edge (to column 49) and
        // above the top edge of the 40 x 30 surface.
        eq.x = 20;
        eq.y = -5;
        eq.opacity = 0.8f;
        eq.equation_r.set_expression("a*x");
        eq.equation_g.set_expression("e");
        eq.equation_b.set_expression("1-t");
        doc.layers.push_back(std::move(eq));
        return doc;
    }
};

TEST_F(Render, ProjectToPictureForEveryRoutine) {
    vlr::Document doc = project();
    vlr::save_vlr(doc, path("p.vlr"));
    const std::pair<const char*, vlr::CompositeRoutine> routines[] = {
        {"full", vlr::CompositeRoutine::Full},
        {"fast", vlr::CompositeRoutine::Fast},
        {"variable", vlr::CompositeRoutine::Variable}};
    for (auto [name, routine] : routines) {
        const std::string out = path(std::string(name) + ".bmp");
        const Result r = vlr_run({"render", path("p.vlr"), out, "--routine", name, "--seed", "12"});
        ASSERT_EQ(r.code, 0) << r.err;
        vlr::Document expected = project();
        // Each routine name on the command line must select the matching routine. The expected
        // composite is built with reference = true and compared with the shown surface.
        vlr::composite_all(expected, routine, 12, {.reference = true});
        EXPECT_EQ(vlr::load_picture(out).rgb, expected.shown) << name;
    }
    // The default seed is 7; a picture renders as its own single layer.
    ASSERT_EQ(vlr_run({"render", path("p.vlr"), path("seed7.bmp")}).code, 0);
    vlr::Document expected = project();
    // Without --seed, the result must match a composite with seed 7.
    vlr::composite_all(expected, vlr::CompositeRoutine::Full, 7);
    EXPECT_EQ(vlr::load_picture(path("seed7.bmp")).rgb, expected.shown);
    // The BMP just written is itself valid input, and --quality applies to the JPEG output.
    ASSERT_EQ(vlr_run({"render", path("seed7.bmp"), path("again.jpg"), "--quality", "95"}).code, 0);
    EXPECT_EQ(vlr::load_picture(path("again.jpg")).format, "JPEG");
}

TEST_F(Render, InfoListsTheLayers) {
    vlr::save_vlr(project(), path("p.vlr"));
    const Result r = vlr_run({"info", path("p.vlr")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Opacity 0.8f is printed as the float widened to double, which gives 0.800000011920929.
    EXPECT_EQ(r.out,
              "surface 40x30\n"
              "1\tLayer 1\t0,0\t40x30\tNormal\t1\n"
              "2\tDissolve square\t5,4\t16x16\tDissolve\t1\n"
              "3\tEquations\t20,-5\t30x20\tUser-Defined\t0.800000011920929\n");
}

TEST_F(Render, FailuresWriteNothing) {
    vlr::Document doc = project();
    doc.background_r = 0;
    doc.layers[2].equation_r.set_expression("a/x");
    doc.layers[2].x = -20;  // over the black-red background column 0
    doc.layers[0].opacity = 0;
    vlr::save_vlr(doc, path("bad.vlr"));
    const Result r = vlr_run({"render", path("bad.vlr"), path("out.bmp")});
    EXPECT_EQ(r.code, 3);
    // Named by the layer, its channel equation and the first failing pixel of the sequential order.
    EXPECT_EQ(r.err, "layer 3 (\"Equations\"), red equation \"a/x\", pixel (0, 0): Floating point division by zero\n");
    EXPECT_FALSE(fs::exists(path("out.bmp")));
    // Inside the surface, on another channel, with a formula too long to echo whole.
    const std::string formula = "b/x+0." + std::string(60, '0') + "1";
    doc.layers[2].equation_r.set_expression("a");
    doc.layers[2].equation_g.set_expression(formula);
    doc.layers[2].x = 7;
    // The layer now starts at surface pixel (7, 3), which is where the failure is reported.
    doc.layers[2].y = 3;
    doc.layers[1].opacity = 0;
    vlr::save_vlr(doc, path("bad.vlr"));
    const std::string shown = formula.substr(0, 57) + "...";
    EXPECT_EQ(vlr_run({"render", path("bad.vlr"), path("out.bmp")}).err,
              "layer 3 (\"Equations\"), green equation \"" + shown + "\", pixel (7, 3): Floating point division by zero\n");

    // A missing input, an unknown routine and a missing output are all usage errors.
    EXPECT_EQ(vlr_run({"render", path("missing.vlr"), path("out.bmp")}).code, 1);
    EXPECT_EQ(vlr_run({"render", path("bad.vlr"), path("out.bmp"), "--routine", "slow"}).code, 1);
    EXPECT_EQ(vlr_run({"render", path("bad.vlr")}).code, 1);
    // None of the failing runs above created out.bmp.
    EXPECT_FALSE(fs::exists(path("out.bmp")));
}

} // namespace
