/*
 * Runs the headless map-applying command through run_apply_map with captured streams, then checks
 * the pictures it writes and how it fails. For each test, the fixture writes three files into a
 * fresh temporary folder: a 5 x 3 picture as a 24-bit BMP, the same picture as a 32-bit BMP, and a
 * 2 x 2 position map shifted one column right. Each test calls apply with an argument list and
 * checks the exit code, the error text and the written file.
 */
#include "exchange/map_file.h"
#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "tidewarp/core/headless.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Result of one command run: its exit code and all text written to standard output and standard
// error.
struct ApplyRun {
    int code;
    std::string out, err;
};

ApplyRun apply(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = tidewarp::run_apply_map(args, out, err);
    return {code, out.str(), err.str()};
}

class HeadlessApply : public ::testing::Test {
protected:
    void SetUp() override {
        rgb = vlr::RgbMap(5, 3);
        alpha = vlr::OpacityMap(5, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // Red comes from the column and green from the row, so every pixel differs and a
                // wrong source column shows up anywhere. Opacity 50x + y stays within 0..202.
                rgb(x, y) = {uint8_t(40 * x), uint8_t(60 * y), uint8_t(x + y)};
                alpha(x, y) = uint8_t(50 * x + y);
            }
        in24 = path("in24.bmp");
        in32 = path("in32.bmp");
        vlr::write_file_atomic(in24, vlr::encode_bmp(rgb, nullptr));
        // The same colours are written once without and once with the opacity plane, giving inputs
        // of both depths.
        vlr::write_file_atomic(in32, vlr::encode_bmp(rgb, &alpha));
        // A 2 x 2 map showing the pixel to the right: extrapolated, the whole picture shifts by one.
        vlr::PositionMap shift = vlr::identity_positions(2, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) shift(x, y).x += 1;
        map = path("shift.dat");
        vlr::save_map_file(map, shift);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }

    const vlr::test::TempDir tmp{"tw_headless"};
    const fs::path& dir = tmp.path();
    vlr::RgbMap rgb;
    vlr::OpacityMap alpha;
    std::string in24, in32, map;
};

TEST_F(HeadlessApply, WritesTheShiftedPictureAtTheInputsDepth) {
    struct Case { const char* in; const char* out; int bits; };
    for (const Case c : {Case{"in24.bmp", "out24.bmp", 24}, Case{"in32.bmp", "out32.bmp", 32}}) {
        const ApplyRun r = apply({"--apply-map", map, path(c.in), path(c.out)});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(r.err.empty());
        const std::vector<uint8_t> bytes = vlr::read_file(path(c.out));
        // Offset 28 of a BMP file is its bits-per-pixel field, so this checks that the output
        // keeps the input's depth.
        EXPECT_EQ(bytes[28], c.bits);
        const vlr::BmpImage out = vlr::decode_bmp(bytes, c.out, 1 << 20);
        ASSERT_EQ(out.rgb.width(), 5);
        ASSERT_EQ(out.rgb.height(), 3);
        // Only the 32-bit input brings an opacity plane back.
        ASSERT_EQ(out.alpha.has_value(), c.bits == 32);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const int sx = std::min(x + 1, 4);  // Boundary beyond the last column
                EXPECT_EQ(out.rgb(x, y), rgb(sx, y)) << x << "," << y;
                if (out.alpha) {
                    EXPECT_EQ((*out.alpha)(x, y), alpha(sx, y));
                }
            }
    }
}

TEST_F(HeadlessApply, ExtrapolationModeAndOutputFormatFollowTheArguments) {
    // Without the leading option word too; Wrap takes column 4 + 1 around to column 0.
    const ApplyRun r = apply({map, in32, path("out.png"), "--extrapolation", "wrap"});
    ASSERT_EQ(r.code, 0) << r.err;
    const vlr::Picture out = vlr::load_picture(path("out.png"));
    EXPECT_EQ(out.format, "PNG");
    ASSERT_TRUE(out.opacity.has_value());
    // Column 4 reads column 5, which Wrap takes to column 0 of the same row. Inner pixels such as
    // (1, 2) still read their right neighbour.
    EXPECT_EQ(out.rgb(4, 1), rgb(0, 1));
    EXPECT_EQ((*out.opacity)(4, 1), alpha(0, 1));
    EXPECT_EQ(out.rgb(1, 2), rgb(2, 2));

    const ApplyRun b = apply({"--apply-map", map, in24, path("b.bmp"), "--extrapolation", "boundary"});
    ASSERT_EQ(b.code, 0) << b.err;
    // With Boundary the last column reads itself, since column 5 is held at 4.
    EXPECT_EQ(vlr::load_picture(path("b.bmp")).rgb(4, 1), rgb(4, 1));
}

TEST_F(HeadlessApply, ErrorsExitOneAndWriteNothing) {
    std::vector<uint8_t> odd = vlr::read_file(map);
    odd[5] = 0x40;  // first tag 3
    vlr::write_file_atomic(path("odd.dat"), odd);
    // cut.dat keeps the odd tags but loses its last three bytes. The message expected for it is
    // still the truncation one.
    vlr::write_file_atomic(path("cut.dat"), std::span<const uint8_t>(odd.data(), odd.size() - 3));
    const std::string out = path("never.bmp");
    struct Case { std::vector<std::string> args; const char* fragment; };
    // Each case pairs an argument list with text that the error must contain. Wrong word counts
    // give usage. An unknown mode or option is named back, and so is a missing input file. The map
    // file gives its type or truncation message, and an output folder that does not exist names
    // the file.
    const Case cases[] = {
        {{"--apply-map"}, "usage"},
        {{"--apply-map", map, in24}, "usage"},
        {{"--apply-map", map, in24, out, "extra"}, "usage"},
        {{"--apply-map", map, in24, out, "--extrapolation"}, "needs a mode"},
        {{"--apply-map", map, in24, out, "--extrapolation", "neglijate"}, "neglijate"},
        {{"--apply-map", map, in24, out, "--fast"}, "--fast"},
        {{"--apply-map", map, path("missing.bmp"), out}, "missing.bmp"},
        {{"--apply-map", path("missing.dat"), in24, out}, "missing.dat"},
        {{"--apply-map", path("odd.dat"), in24, out}, "File seems to contain a different data type."},
        {{"--apply-map", path("cut.dat"), in24, out}, "truncated"},
        {{"--apply-map", map, in24, path("no/such/folder.bmp")}, "folder.bmp"},
    };
    for (const Case& c : cases) {
        const ApplyRun r = apply(c.args);
        EXPECT_EQ(r.code, 1) << c.fragment;
        EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
        // No failure may leave the output file behind, whichever step failed.
        EXPECT_FALSE(fs::exists(out)) << c.fragment;
    }
}

} // namespace
