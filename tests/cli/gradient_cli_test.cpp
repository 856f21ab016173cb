/*
 * Runs the gradient effect from the command line. It writes a two-keypoint red-to-blue gradient
 * file, paints a 5 x 3 picture with it, and checks one pixel at each end and one in between. It
 * then passes a malformed gradient file and checks that the command fails without writing an
 * output.
 */
#include "tests/cli/run_vlr.h"

#include "imaging/picture.h"
#include "velarium/effects/gradient.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using vlr::test::vlr_run;

// Builds an opaque keypoint with the given red, blue and position; green keeps the value a
// default-constructed keypoint has.
vlr::keypoint key(uint8_t r, uint8_t b, long double pos) {
    vlr::keypoint k;
    k.red = r, k.blue = b, k.alpha = 255, k.position = pos;
    return k;
}

TEST(GradientCli, PaintsAPictureFromAGradientFileAndRefusesABadOne) {
    const vlr::test::TempDir tmp("vlr_gradient_cli");
    vlr::save_picture(tmp.file("in.png"), vlr::RgbMap(5, 3, vlr::Rgb{40, 40, 40}), nullptr);
    vlr::write_gradient_file(tmp.file("rb.grd"), {key(255, 0, 0), key(0, 255, 1)});
    const auto r = vlr_run({"effect", tmp.file("in.png"), tmp.file("out.png"), "gradient", "file=" + tmp.file("rb.grd"),
                            "formula=x", "xmin=0", "xmax=1", "zmin=0", "zmax=1", "fold=boundary"});
    ASSERT_EQ(r.code, 0) << r.err;
    const vlr::RgbMap out = vlr::load_picture(tmp.file("out.png")).rgb;
    EXPECT_EQ(out(0, 2), (vlr::Rgb{255, 0, 0}));
    // With formula=x across 5 columns, x is 0, 0.25, ..., 1, so column 1 mixes 75 % red and 25 %
    // blue, giving 191 red and 64 blue.
    EXPECT_EQ(out(1, 0), (vlr::Rgb{191, 0, 64}));
    EXPECT_EQ(out(4, 1), (vlr::Rgb{0, 0, 255}));

    // A count beyond the file's lines: exit 1, a message naming the file, nothing written.
    std::ofstream(tmp.file("bad.grd"), std::ios::binary) << "2\r\n255\r\n0\r\n0\r\n255\r\nC\r\n 0.00000000000000E+0000\r\n";
    const auto bad = vlr_run({"effect", tmp.file("in.png"), tmp.file("bad.png"), "gradient", "file=" + tmp.file("bad.grd")});
    EXPECT_EQ(bad.code, 1);
    EXPECT_NE(bad.err.find("bad.grd"), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(tmp.file("bad.png")));
}

} // namespace
