/*
 * Drives the command line through run_map, run_blur, parse_map_options and plan_launch. The
 * fixture writes a 9 x 7 BMP gradient into a temporary directory. map prepends --map, runs run_map
 * with string streams, and returns the exit code and error text. Tests check that options land in
 * MappingSettings and that a mapped picture shifts its pixels as expected. They also check that
 * each listed failure writes no output and returns its exit code, that the blur averages along the
 * motion, and how plan_launch picks the launch mode.
 */
#include "loomwarp/core/command_line.h"
#include "loomwarp/core/headless.h"

#include "base/error.h"
#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct MapRun {
    int code;
    std::string err;
};

MapRun map(std::vector<std::string> args) {
    std::ostringstream out, err;
    // run_map expects the mode flag first, as plan_launch sees it.
    args.insert(args.begin(), "--map");
    const int code = loomwarp::run_map(args, out, err);
    return {code, err.str()};
}

class LoomwarpHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        // Red steps 25 per column and green 30 per row, so a one-pixel shift changes every
        // compared pixel.
        rgb = vlr::RgbMap(9, 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) rgb(x, y) = {uint8_t(25 * x), uint8_t(30 * y), uint8_t(x * y)};
        in = path("in.bmp");
        // Saved as BMP with no opacity map, then read back by the mappers as their input.
        vlr::write_file_atomic(in, vlr::encode_bmp(rgb, nullptr));
    }
    std::string path(const std::string& name) const { return (tmp.path() / name).string(); }
    const vlr::test::TempDir tmp{"lw_headless"};
    vlr::RgbMap rgb;
    std::string in;
};

TEST_F(LoomwarpHeadless, OptionsReachTheSettings) {
    const loomwarp::MapOptions o = loomwarp::parse_map_options(
        {"--map", "a.png", "b.bmp", "--kind", "ode", "--polar", "--source", "0,1,2,3.5", "--dest", "-2,-2,2,2",
         "--size", "64x32", "--source-size", "5x6", "--extrapolation", "wrap", "--background", "1,2,3", "--dx", "x*y",
         "--dy", "t", "--t0", "0", "--t1", "2", "--dt", "0.5", "--method", "modified", "--x0", "x+1", "--y0", "y-1",
         "--a", "3", "--b", "4", "--height", "x*x", "--solution", "differential", "--threads", "2"});
    const loomwarp::MappingSettings& s = o.settings;
    EXPECT_EQ(o.in, "a.png");
    EXPECT_EQ(o.out, "b.bmp");
    EXPECT_EQ(s.kind, loomwarp::Kind::Ode);
    EXPECT_EQ(s.analytic.conversion, loomwarp::Conversion::Polar);
    EXPECT_EQ(s.source, (loomwarp::Frame{0, 1, 2, 3.5L}));
    EXPECT_EQ(s.dest, (loomwarp::Frame{-2, -2, 2, 2}));
    EXPECT_EQ(s.width, 64);
    EXPECT_EQ(s.height, 32);
    EXPECT_EQ(s.source_width, 5);
    EXPECT_EQ(s.source_height, 6);
    EXPECT_EQ(s.sampling.mode, loomwarp::Extrapolation::Wrap);
    EXPECT_EQ(s.sampling.background, (vlr::Rgb{1, 2, 3}));
    EXPECT_EQ(s.ode.f1, "x*y");
    EXPECT_EQ(s.ode.f2, "t");
    EXPECT_EQ(s.ode.dt, 0.5L);
    EXPECT_EQ(s.ode.t1, 2);
    EXPECT_EQ(s.ode.method, loomwarp::Method::EulerModified);
    EXPECT_EQ(s.ode.x0, "x+1");
    EXPECT_EQ(s.ode.b, "4");
    EXPECT_EQ(s.height_map.formula, "x*x");
    EXPECT_EQ(s.height_map.solution, loomwarp::HeightSolution::Differential);
    EXPECT_EQ(o.threads, 2);
    // the defaults are the window's
    const loomwarp::MapOptions d = loomwarp::parse_map_options({"--map", "a", "b", "--extrapolation", "off"});
    EXPECT_EQ(d.settings.analytic.x, "x+sin(4*y)/10");
    EXPECT_EQ(d.settings.analytic.y, "y+cos(4*x)/10");
    EXPECT_EQ(d.settings.source, loomwarp::Frame{});
    EXPECT_FALSE(d.settings.sampling.extrapolate);
    EXPECT_EQ(d.settings.width, 0);  // the picture's
}

TEST_F(LoomwarpHeadless, WritesTheMappedPicture) {
    // x -> x + 2 over a rectangle 8 wide: one source pixel to the right, boundary at the edge
    const std::string out = path("out.png");
    // A frame 2 wide across 9 pixels has 8 intervals of 0.25, so x + 0.25 reads one pixel to the
    // right; boundary repeats the last column for x = 8.
    ASSERT_EQ(map({in, out, "--x", "x+0.25", "--y", "y", "--source", "-1,-1,1,1", "--extrapolation", "boundary"}).code, 0);
    const vlr::Picture got = vlr::load_picture(out);
    ASSERT_EQ(got.rgb.width(), 9);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(got.rgb(x, y), rgb(std::min(x + 1, 8), y)) << x << "," << y;
    // --size makes another destination size
    ASSERT_EQ(map({in, path("small.bmp"), "--size", "4x3"}).code, 0);
    EXPECT_EQ(vlr::load_picture(path("small.bmp")).rgb.width(), 4);
}

TEST_F(LoomwarpHeadless, ErrorsWriteNothing) {
    struct Case { std::vector<std::string> args; int code; const char* message; };
    // Exit codes: 2 for an expression that does not parse, 3 for one that fails when evaluated,
    // and 1 for bad options or settings.
    const Case cases[] = {
        {{"--x", "x+"}, 2, "Error parsing expression"},
        {{"--x", "1/(x-x)"}, 3, "Floating point division by zero"},
        {{"--kind", "ode", "--dt", "0"}, 1, "dt must be greater than 0"},
        {{"--size", "1x5"}, 1, "at least 2 x 2"},
        {{"--source", "1,1,1,2"}, 1, "needs a width and a height"},
        {{"--kind", "spline"}, 1, "unknown kind"},
        {{"--extrapolation", "tile"}, 1, "unknown extrapolation"},
        {{"--frobnicate"}, 1, "unknown option"},
        {{"--x", "x", "--x", "y"}, 1, "given twice"},
        {{"--size", "10"}, 1, "needs WxH"},
    };
    const std::string out = path("never.png");
    for (const Case& c : cases) {
        std::vector<std::string> args = {in, out};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const MapRun r = map(args);
        EXPECT_EQ(r.code, c.code) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Checked after each case, so any single case that wrote the file is caught.
        EXPECT_FALSE(fs::exists(out)) << c.message;
    }
    const MapRun missing = map({path("missing.bmp"), out});
    EXPECT_EQ(missing.code, 1);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(LoomwarpHeadless, BlurAveragesAlongTheMotion) {
    // x + t over a rectangle of pixel units, two cells of equal weight: each pixel averages itself and
    // its right-hand neighbour
    std::ostringstream out, err;
    // The 0..8 by 0..6 frames over the 9 x 7 picture make one unit one pixel, and two steps with P
    // = 1 sample t = 0 and t = 1 at equal weight.
    const std::vector<std::string> args = {"--blur", in, path("blur.png"), "--x", "x+t", "--y", "y", "--source",
                                           "0,0,8,6", "--dest", "0,0,8,6", "--blur-t0", "0", "--blur-t1", "1",
                                           "--steps", "2", "--p", "1"};
    ASSERT_EQ(loomwarp::run_blur(args, out, err), 0) << err.str();
    const vlr::RgbMap got = vlr::load_picture(path("blur.png")).rgb;
    // x stops at 7 because x = 8 would read past the right edge.
    for (int x = 0; x < 8; ++x) {
        // nearbyint rounds in the current mode, round to nearest even by default, so an odd sum's
        // half rounds the same way as the blur.
        const int want = int(std::nearbyint((rgb(x, 3).r + rgb(x + 1, 3).r) / 2.0L));
        EXPECT_EQ(int(got(x, 3).r), want) << x;
    }
    // the blur's options belong to --blur only; a weight sum of 0 writes nothing
    EXPECT_EQ(map({in, path("m.png"), "--steps", "3"}).code, 1);
    std::ostringstream e2;
    // P = 0 makes the weights sum to zero, so planning fails before anything is written.
    EXPECT_EQ(loomwarp::run_blur({"--blur", in, path("zero.png"), "--p", "0"}, out, e2), 1);
    EXPECT_NE(e2.str().find("add up to 0"), std::string::npos);
    EXPECT_FALSE(fs::exists(path("zero.png")));
}

TEST(LoomwarpCommandLine, Plans) {
    // No arguments open the window, one file is opened in it, and two files go to the window as
    // its arguments.
    EXPECT_EQ(loomwarp::plan_launch({}).launch, loomwarp::Launch::Window);
    EXPECT_EQ(loomwarp::plan_launch({"pic.bmp"}).open_file, "pic.bmp");
    EXPECT_EQ(loomwarp::plan_launch({"pir_vlr.bmp", "sfpi_vlr.txt"}).window_args.size(), 2u);
    EXPECT_EQ(loomwarp::plan_launch({"--map", "a", "b"}).launch, loomwarp::Launch::Map);
    EXPECT_EQ(loomwarp::plan_launch({"--blur", "a", "b"}).launch, loomwarp::Launch::Blur);
    // --help is honoured even after another argument, and an unknown dash option is an error.
    EXPECT_EQ(loomwarp::plan_launch({"x", "--help"}).launch, loomwarp::Launch::Help);
    EXPECT_EQ(loomwarp::plan_launch({"-q"}).launch, loomwarp::Launch::Error);
}

} // namespace
