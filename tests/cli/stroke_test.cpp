/*
 * Checks the `vlr stroke` command against the library's brush tool: for the same points, seed,
 * radius and combining rule, the command must write the same selection that paint_brush_stroke
 * leaves in a document. SetUp writes a blank 80 x 50 project, and both the command and
 * window_stroke load it, so both start from the same selection. A brush file test checks that a
 * loaded profile sets the brush size. The refusal cases check for exit code 1, an error that names
 * the bad input, and that o.png never appears.
 */
#include "tests/cli/run_vlr.h"

#include "base/random.h"
#include "imaging/picture.h"
#include "velarium/canvas/brush_file.h"
#include "velarium/canvas/brush_tool.h"
#include "velarium/document/document.h"
#include "velarium/document/project_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using vlr::test::vlr_run;

class StrokeCli : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (tmp_.path() / name).string(); }
    const vlr::test::TempDir tmp_{"vlr_stroke"};

    void SetUp() override { vlr::save_vlr(vlr::make_blank_document(80, 50), path("p.vlr")); }

    // The selection the brush tool leaves for the same stroke, as the window paints it.
    vlr::OpacityMap window_stroke(const std::vector<vlr::StrokePoint>& points, uint32_t seed, int radius,
                                  vlr::CombineRule rule) {
        vlr::Document doc = vlr::load_vlr(path("p.vlr"));
        // The generator is seeded with the value the command receives as --seed, so any random
        // draws made while painting follow the same sequence.
        vlr::random::seed(seed);
        vlr::BrushTools tools;
        tools.brush.set_radius_x(radius);
        tools.brush.update();
        tools.brush.evaluate_presets();
        tools.brush.set_rule(rule);
        vlr::paint_brush_stroke(doc, tools, points);
        // Only the selection is compared; the layers of the document are not checked.
        return doc.selection;
    }
    static vlr::OpacityMap grey_of(const std::string& file) {
        const vlr::Picture pic = vlr::load_picture(file);
        vlr::OpacityMap g(pic.rgb.width(), pic.rgb.height());
        for (int y = 0; y < g.height(); ++y)
            for (int x = 0; x < g.width(); ++x) g(x, y) = pic.rgb(x, y).r;
        return g;
    }
};

TEST_F(StrokeCli, DrawsTheStrokeTheWindowDraws) {
    const auto r = vlr_run({"stroke", path("p.vlr"), path("s.png"), "--points", "10,10,70,40,20,45", "--radius", "6",
                            "--seed", "3", "--rule", "max"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The points are taken in pairs: 10,10,70,40,20,45 becomes (10,10), (70,40) and (20,45).
    const vlr::OpacityMap expected = window_stroke({{10, 10}, {70, 40}, {20, 45}}, 3, 6, vlr::CombineRule::Max);
    const vlr::OpacityMap got = grey_of(path("s.png"));
    EXPECT_TRUE(got == expected);
    // (40,25) is the midpoint of the first segment, from (10,10) to (70,40).
    EXPECT_EQ(got(40, 25), 255);  // on the stroke
    EXPECT_EQ(got(75, 5), 0);     // far from it
}

TEST_F(StrokeCli, LoadsABrushFile) {
    // A 5 x 3 brush file of full strength: the brush takes its size (radii 3 and 2).
    vlr::Map<float> profile(5, 3);
    // Full strength in every cell of the 5 x 3 profile.
    profile.fill(255.0f);
    vlr::write_brush_file(path("b.dat"), profile);
    const auto r = vlr_run({"stroke", path("p.vlr"), path("s.bmp"), "--points", "40,25", "--brush", path("b.dat")});
    ASSERT_EQ(r.code, 0) << r.err;
    const vlr::OpacityMap got = grey_of(path("s.bmp"));
    int selected = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) selected += got(x, y) != 0;
    EXPECT_EQ(got(40, 25), 255);
    // More than five pixels rules out a single-pixel dab, and at most 35 is the box for radii 3
    // and 2: (2*3+1)*(2*2+1) = 7*5 = 35.
    EXPECT_GT(selected, 5);
    EXPECT_LE(selected, 7 * 5);  // within the (2 rx + 1) x (2 ry + 1) mask
}

TEST_F(StrokeCli, RefusesBadInputAndWritesNothing) {
    // A plain-text file that the brush loader must refuse.
    std::ofstream(path("bad.dat"), std::ios::binary) << "not a brush";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"stroke", path("p.vlr"), path("o.png")}, "--points"},
        {{"stroke", path("p.vlr"), path("o.png"), "--points", "1,2,3"}, "odd"},
        {{"stroke", path("p.vlr"), path("o.png"), "--points", "1,x"}, "not a valid"},
        {{"stroke", path("p.vlr"), path("o.png"), "--points", "1,2", "--rule", "xor"}, "not a rule"},
        {{"stroke", path("p.vlr"), path("o.png"), "--points", "1,2", "--radius", "0"}, "--radius"},
        {{"stroke", path("p.vlr"), path("o.png"), "--points", "1,2", "--brush", path("bad.dat")}, "bad.dat"},
        {{"stroke", path("p.vlr"), path("o.png"), "--points", "1,2", "--brush", path("none.dat")}, "none.dat"},
        {{"stroke", path("missing.vlr"), path("o.png"), "--points", "1,2"}, "missing.vlr"},
    };
    // All cases share o.png, so a file left behind by one case would also fail the existence check
    // of every later case.
    for (const Case& c : cases) {
        const auto r = vlr_run(c.args);
        // The exit code must be exactly 1, not just non-zero, and the message fragment must appear
        // in stderr.
        EXPECT_EQ(r.code, 1) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("o.png"))) << c.message;
    }
}

} // namespace
