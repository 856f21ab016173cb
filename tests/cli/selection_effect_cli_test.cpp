// `vlr effect` with the effects that rewrite the selection: the starting selection (a grey picture,
// the region fully selected, or none), the selection written as a grey picture, and the refusals.
#include "tests/cli/run_vlr.h"

#include "imaging/picture.h"
#include "velarium/document/document.h"
#include "velarium/document/project_file.h"
#include "velarium/effects/opacity_functions.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using vlr::test::vlr_run;

class SelectionEffectCli : public ::testing::Test {
protected:
    // A 12 x 9 picture: the left half red, the right half blue.
    void SetUp() override {
        vlr::RgbMap rgb(12, 9);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) rgb(x, y) = x < 6 ? vlr::Rgb{255, 0, 0} : vlr::Rgb{0, 0, 255};
        vlr::save_picture(path("in.png"), rgb, nullptr);
    }
    std::string path(const std::string& name) const { return (tmp_.path() / name).string(); }
    static vlr::OpacityMap grey_of(const std::string& file) {
        const vlr::Picture pic = vlr::load_picture(file);
        vlr::OpacityMap g(pic.rgb.width(), pic.rgb.height());
        for (int y = 0; y < g.height(); ++y)
            for (int x = 0; x < g.width(); ++x) g(x, y) = pic.rgb(x, y).g;
        return g;
    }
    static void save_grey(const std::string& file, const vlr::OpacityMap& g) {
        vlr::RgbMap rgb(g.width(), g.height());
        for (int y = 0; y < g.height(); ++y)
            for (int x = 0; x < g.width(); ++x) rgb(x, y) = vlr::Rgb{g(x, y), g(x, y), g(x, y)};
        vlr::save_picture(file, rgb, nullptr);
    }
    const vlr::test::TempDir tmp_{"vlr_selection_effect"};
};

TEST_F(SelectionEffectCli, StartsFromTheRegionOrAPictureAndWritesTheSelection) {
    // The region fully selected, grown once: a 3 x 3 square around the one pixel.
    auto r = vlr_run({"effect", path("in.png"), path("grown.png"), "grow", "iterations=1", "--region", "4,4,1,1"});
    ASSERT_EQ(r.code, 0) << r.err;
    vlr::OpacityMap expected(12, 9, 0);
    for (int y = 3; y <= 5; ++y)
        for (int x = 3; x <= 5; ++x) expected(x, y) = 255;
    EXPECT_EQ(grey_of(path("grown.png")), expected);

    // A selection picture in: the window's rule applied to it.
    vlr::OpacityMap start(12, 9, 0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) start(x, y) = uint8_t((x * 23 + y * 11) % 256);
    save_grey(path("start.png"), start);
    r = vlr_run({"effect", path("in.png"), path("f.bmp"), "selection-function", "f=1-x", "edge=wrap", "--selection",
                 path("start.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    vlr::OpacityMap by_rule = start;
    vlr::apply_selection_function(by_rule, "1-x", vlr::EdgeMode::Wrap);
    EXPECT_NE(by_rule, start);
    EXPECT_EQ(grey_of(path("f.bmp")), by_rule);

    // Colours read from the picture: the red half attracted, over the entire surface.
    r = vlr_run({"effect", path("in.png"), path("red.png"), "colour-selection", "attraction=250,0,0", "surface=entire",
                 "o=x*(1-y)"});
    ASSERT_EQ(r.code, 0) << r.err;
    const vlr::OpacityMap red = grey_of(path("red.png"));
    EXPECT_EQ(red(0, 0), 204);  // Round(255 (1 - 5/25))
    EXPECT_EQ(red(11, 8), 0);

    // Without a region or a selection picture the selection starts empty: growing keeps it empty,
    // shrinking a full selection keeps its border (the outermost rows and columns never change).
    r = vlr_run({"effect", path("in.png"), path("none.png"), "grow"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(grey_of(path("none.png")), vlr::OpacityMap(12, 9, 0));
    r = vlr_run({"effect", path("in.png"), path("shrunk.png"), "shrink", "iterations=2", "--region", "0,0,12,9"});
    ASSERT_EQ(r.code, 0) << r.err;
    const vlr::OpacityMap shrunk = grey_of(path("shrunk.png"));
    EXPECT_EQ(shrunk(0, 0), 255);
    EXPECT_EQ(shrunk(1, 1), 0);
    EXPECT_EQ(shrunk(5, 4), 255);
}

TEST_F(SelectionEffectCli, AProjectOutKeepsTheProjectAndLayerEffectsHonourASelectionPicture) {
    auto r_ = vlr_run({"effect", path("in.png"), path("out.vlr"), "grow", "--region", "2,2,1,1"});
    ASSERT_EQ(r_.code, 0) << r_.err;
    const vlr::Document doc = vlr::load_vlr(path("out.vlr"));
    ASSERT_EQ(doc.layers.size(), 1u);
    EXPECT_EQ(doc.layers[0].bitmap(0, 0), (vlr::Rgb{255, 0, 0}));

    // A layer effect weighted by the selection picture: only the selected pixels change.
    vlr::OpacityMap half(12, 9, 0);
    for (int x = 0; x < 12; ++x) half(x, 4) = 255;
    save_grey(path("row.png"), half);
    r_ = vlr_run({"effect", path("in.png"), path("neg.png"), "formula", "r=1-a", "--selection", path("row.png")});
    ASSERT_EQ(r_.code, 0) << r_.err;
    const vlr::Picture out = vlr::load_picture(path("neg.png"));
    EXPECT_EQ(out.rgb(0, 4), (vlr::Rgb{0, 0, 0}));
    EXPECT_EQ(out.rgb(8, 4), (vlr::Rgb{255, 0, 255}));
    EXPECT_EQ(out.rgb(0, 3), (vlr::Rgb{255, 0, 0}));
}

TEST_F(SelectionEffectCli, RefusalsWriteNothing) {
    save_grey(path("small.png"), vlr::OpacityMap(5, 5, 255));
    const std::vector<std::vector<std::string>> bad{
        {"grow", "element=1,1,1"},
        {"grow", "iterations=21"},
        {"colour-selection", "radius=0"},
        {"colour-selection", "attraction=1,2,300"},
        {"colour-selection", "weights=1,1"},
        {"selection-function", "f=x+"},
        {"grow", "--selection", "small.png"},
        {"grow", "--selection", "missing.png"},
    };
    for (std::vector<std::string> args : bad) {
        for (std::string& a : args)
            if (a.ends_with(".png")) a = path(a);
        args.insert(args.begin(), {"effect", path("in.png"), path("out.png")});
        const auto r = vlr_run(args);
        EXPECT_NE(r.code, 0) << args[3];
        EXPECT_FALSE(fs::exists(path("out.png"))) << args[3];
    }
    const auto list = vlr_run({"effect", "--list"});
    for (const char* name : {"selection-function f=", "colour-selection attraction=", "grow element=", "shrink element="})
        EXPECT_NE(list.out.find(std::string("\n") + name), std::string::npos) << name;
}

} // namespace

namespace {

TEST_F(SelectionEffectCli, ShapesDrawIntoTheSelectionRepeatablyBySeed) {
    // An implicit disc over the whole 12 x 9 surface: selected in the middle, not in the corners.
    auto r = vlr_run({"effect", path("in.png"), path("disc.png"), "implicit", "f=x^2+y^2", "lower=-1", "upper=0.5"});
    ASSERT_EQ(r.code, 0) << r.err;
    const vlr::OpacityMap disc = grey_of(path("disc.png"));
    ASSERT_EQ(disc.width(), 12);
    EXPECT_EQ(disc(6, 4), 255);
    EXPECT_EQ(disc(0, 0), 0);
    EXPECT_EQ(disc(11, 8), 0);

    // The IFS walk repeats under one seed and differs under another.
    // "Julia" draws its branch from the process generator.
    const std::vector<std::string> ifs = {"ifs", "x=x/2+0.3", "y=y/2", "variation=julia", "iterations=300", "method=boolean"};
    auto run_seed = [&](const std::string& out, const char* seed) {
        std::vector<std::string> args = {"effect", path("in.png"), path(out)};
        args.insert(args.end(), ifs.begin(), ifs.end());
        args.insert(args.end(), {"--seed", seed});
        return vlr_run(args);
    };
    ASSERT_EQ(run_seed("a.png", "3").code, 0);
    ASSERT_EQ(run_seed("b.png", "3").code, 0);
    ASSERT_EQ(run_seed("c.png", "4").code, 0);
    EXPECT_EQ(grey_of(path("a.png")), grey_of(path("b.png")));
    EXPECT_NE(grey_of(path("a.png")), vlr::OpacityMap(12, 9, 0));
    EXPECT_NE(grey_of(path("a.png")), grey_of(path("c.png")));
}

} // namespace
