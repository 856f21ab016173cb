/*
 * Tests the effect command by calling vlr::cli::run in the same process, with string streams in
 * place of standard output and error. Each test works in a fresh directory named after the test.
 * project() builds a two-layer document that tests save as p.vlr and then rebuild to compute
 * expected results. The checks cover the effect list, that formula writes the same bytes as fx on
 * an opaque picture, how --layer and --region choose the pixels that change, and that each kind of
 * failure exits with its code and leaves no files behind.
 */
#include "velarium/cli/commands.h"

#include "imaging/picture.h"
#include "velarium/document/composite.h"
#include "velarium/document/document.h"
#include "velarium/document/project_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Result {
    int code;
    std::string out, err;
};

// The return value is the exit code, and the two streams collect what would otherwise go to
// standard output and standard error.
Result vlr_run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = vlr::cli::run(args, out, err);
    return {code, out.str(), err.str()};
}

std::string bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class EffectCli : public ::testing::Test {
protected:
    void SetUp() override {
        // The name includes the test so tests never share a directory, and removing it first
        // clears files left from an earlier run.
        dir_ = fs::temp_directory_path() /
               ("vlr_effect_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;

    // A 12 x 9 surface: a gradient bottom layer and a half-transparent 6 x 5 top layer at (4, 2).
    static vlr::Document project() {
        // The base layer has red 20*x and green 25*y, so each column and row can be told apart.
        vlr::Document doc = vlr::make_blank_document(12, 9);
        vlr::layer& base = doc.layers[0];
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) base.bitmap(x, y) = {uint8_t(20 * x), uint8_t(25 * y), 90};
        vlr::layer top = vlr::make_white_layer("Top", 6, 5, 5);
        top.x = 4;
        top.y = 2;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) top.bitmap(x, y) = {uint8_t(40 * x), 200, uint8_t(50 * y)};
        // Opacity 128 makes the top layer half transparent, so the composite depends on both
        // layers.
        top.opacity_map.fill(128);
        doc.layers.push_back(std::move(top));
        return doc;
    }
};

TEST_F(EffectCli, ListShowsEveryEffectWithItsDefaults) {
    const Result r = vlr_run({"effect", "--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The formula effect comes first in the list, with each channel defaulting to its own input.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "formula r=a g=b b=c a=d\n");
    // --list takes no further arguments, so an extra one is a usage error.
    EXPECT_EQ(vlr_run({"effect", "--list", "extra"}).code, 1);
}

TEST_F(EffectCli, FormulaDoesWhatFxDoes) {
    // An opaque picture: `effect` writes the rendered surface, `fx` the picture itself.
    vlr::RgbMap rgb(13, 7);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x) rgb(x, y) = {uint8_t(19 * x), uint8_t(36 * y), uint8_t(x * y)};
    vlr::save_picture(path("in.png"), rgb, nullptr);
    vlr::save_picture(path("in.bmp"), rgb, nullptr);
    for (const char* ext : {".png", ".bmp"}) {
        const std::string in = path(std::string("in") + ext);
        ASSERT_EQ(vlr_run({"fx", in, path(std::string("fx") + ext), "--r", "1-a"}).code, 0);
        const Result r = vlr_run({"effect", in, path(std::string("effect") + ext), "formula", "r=1-a"});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(bytes_of(path(std::string("effect") + ext)), bytes_of(path(std::string("fx") + ext))) << ext;
        // At (2, 1) red is 19 * 2 = 38, so r=1-a gives 255 - 38 = 217.
        EXPECT_EQ(vlr::load_picture(path(std::string("effect") + ext)).rgb(2, 1).r, 255 - 38);
    }
}

TEST_F(EffectCli, LayerAndRegionOnAProject) {
    vlr::save_vlr(project(), path("p.vlr"));
    // The bottom layer, surface columns 2..5 and rows 1..3.
    Result r = vlr_run({"effect", path("p.vlr"), path("out.vlr"), "formula", "r=1-a", "b=0", "--layer", "1",
                        "--region", "2,1,4,3"});
    ASSERT_EQ(r.code, 0) << r.err;
    // --layer counts from 1, so layer 1 is the bottom layer at index 0. The region 2,1,4,3 is x,
    // y, width, height and covers columns 2..5 and rows 1..3.
    const vlr::Document in = project();
    vlr::Document out = vlr::load_vlr(path("out.vlr"));
    ASSERT_EQ(out.layers.size(), 2u);
    EXPECT_EQ(out.layers[1].bitmap, in.layers[1].bitmap);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            vlr::Rgb expected = in.layers[0].bitmap(x, y);
            // Inside the region, r=1-a inverts red and b=0 clears blue, while green keeps its
            // value.
            if (x >= 2 && x <= 5 && y >= 1 && y <= 3) expected = {uint8_t(255 - expected.r), expected.g, 0};
            ASSERT_EQ(out.layers[0].bitmap(x, y), expected) << x << "," << y;
        }

    // By default the top layer; the region is cut to the layer (surface columns 4..9, rows 2..6), and a
    // picture gets the surface rendered with the seed.
    r = vlr_run({"effect", path("p.vlr"), path("out.bmp"), "formula", "a=1", "--region", "0,0,6,4", "--seed", "3"});
    ASSERT_EQ(r.code, 0) << r.err;
    vlr::Document expected = project();
    // The top layer starts at (4, 2), so the region 0,0,6,4 (columns 0..5, rows 0..3) overlaps it
    // at layer pixels 0..1 in both directions, and a=1 makes those pixels fully opaque.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) expected.layers[1].opacity_map(x, y) = 255;
    // The picture written is the composite with seed 3, taken from the document's clean surface.
    vlr::composite_all(expected, vlr::CompositeRoutine::Full, 3);
    EXPECT_EQ(vlr::load_picture(path("out.bmp")).rgb, expected.clean);

    // A region that misses the layer changes nothing and says so.
    r = vlr_run({"effect", path("p.vlr"), path("same.vlr"), "formula", "r=0", "--region", "0,0,3,9"});
    // Columns 0..2 end before the top layer's first column, 4.
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("nothing changed"), std::string::npos);
    EXPECT_EQ(vlr::load_vlr(path("same.vlr")).layers[1].bitmap, in.layers[1].bitmap);
}

TEST_F(EffectCli, FailuresExitByKindAndWriteNothing) {
    vlr::save_vlr(project(), path("p.vlr"));
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;  // a part of the message
    };
    const std::string p = path("p.vlr");
    // g=sin( fails to parse (code 2), and 1/(x-1) fails when x reaches 1 (code 3). Every other
    // case is a usage error (code 1), including --layer 3 on a two-layer project and a region of
    // width 0.
    const Case cases[] = {
        {{"formula", "g=sin("}, 2, "Missing brackets"},
        {{"formula", "g=1/(x-1)"}, 3, "Floating point division by zero"},
        {{"blurr"}, 1, "Unknown effect \"blurr\""},
        {{"formula", "q=1"}, 1, "has no parameter \"q\""},
        {{"formula", "r"}, 1, "\"r\" is not KEY=VALUE"},
        {{"formula", "r=1", "r=0"}, 1, "given twice"},
        {{"formula", "--layer", "3"}, 1, "has layers 1..2"},
        {{"formula", "--layer", "top"}, 1, "not a valid layer"},
        {{"formula", "--region", "1,2,3"}, 1, "not a region"},
        {{"formula", "--region", "1,2,0,4"}, 1, "at least 1"},
        {{"formula", "--seed", "x"}, 1, "not a valid seed"},
        {{"formula", "--quality", "0"}, 1, "quality"},
        {{}, 1, "needs IN, OUT and an effect NAME"},
    };
    // Each case is run with a project output and again with a picture output.
    for (const char* target : {"out.vlr", "out.png"}) {
        for (const Case& c : cases) {
            std::vector<std::string> args{"effect", p, path(target)};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const Result r = vlr_run(args);
            // The failure message names the target and the first and last arguments of the case.
            EXPECT_EQ(r.code, c.code) << target << " " << (c.args.empty() ? "" : c.args[0] + " " + c.args.back());
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        }
        EXPECT_EQ(vlr_run({"effect", path("missing.vlr"), path(target), "formula"}).code, 1);
    }
    EXPECT_FALSE(fs::exists(path("out.vlr")));
    EXPECT_FALSE(fs::exists(path("out_files")));
    EXPECT_FALSE(fs::exists(path("out.png")));
    // Nothing else was left behind (temporary files included).
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // p.vlr, p_files
}

} // namespace
