// `vlr effect susan|susan-fast|edge-enhance|text`: listed with their keys, the same bytes as the
// filters, and text rendered headless with the test font.
#include "tests/cli/run_vlr.h"

#include "imaging/picture.h"
#include "velarium/effects/retouch.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using Result = vlr::test::CliResult;
using vlr::test::vlr_run;

// Each test starts from a fresh temporary folder that holds in.png, a 60 x 40 picture written by
// SetUp.
class RetouchTextCli : public ::testing::Test {
protected:
    void SetUp() override {
        // No channel wraps past 255: red peaks at 4*59+8 = 244, green at 5*39+14 = 209 and blue at
        // 180+4 = 184, and the blue channel adds a checkerboard of 8-pixel squares, so the picture
        // has sharp steps as well as ramps.
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                rgb(x, y) = {uint8_t(4 * x + (x * y) % 9), uint8_t(5 * y + (x % 3) * 7), uint8_t((x / 8 + y / 8) % 2 * 180 + x % 5)};
        // Saved without alpha; the tests compare loaded files against this map, so the format must
        // keep the RGB bytes unchanged.
        vlr::save_picture(path("in.png"), rgb, nullptr);
    }
    std::string path(const std::string& name) const { return tmp_.file(name); }
    const vlr::test::TempDir tmp_{"vlr_retouch"};
    vlr::RgbMap rgb{60, 40};
};

TEST_F(RetouchTextCli, ListedWithTheirKeys) {
    const Result r = vlr_run({"effect", "--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Each entry has a newline on both sides, so it must match a whole listing line with all its
    // defaults, not a prefix of a longer line.
    for (const char* line : {"\nsusan order=2 space=2.71 levels=1,3 t=2.71\n", "\nsusan-fast order=3 t=3 space=\"\"\n",
                             "\nedge-enhance order=2 space=2.71 levels=1,3 threshold=20 width=3 vd=4 cd=0\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST_F(RetouchTextCli, FiltersGiveTheKernelsBytes) {
    Result r = vlr_run({"effect", path("in.png"), path("s.png"), "susan", "t=25", "order=3"});
    ASSERT_EQ(r.code, 0) << r.err;
    vlr::RgbMap expect = rgb;
    // The expected picture comes from calling the library directly: order 3 and t=25 come from the
    // command line, while space 2.71 and levels 1,3 are the listed defaults.
    vlr::susan(expect, vlr::space_mask_weights(vlr::build_space_mask(3, 2.71L, 1, 3)), 3, 25);
    EXPECT_EQ(vlr::load_picture(path("s.png")).rgb, expect);
    r = vlr_run({"effect", path("in.png"), path("f.png"), "susan-fast", "space=1.5", "t=10"});
    ASSERT_EQ(r.code, 0) << r.err;
    expect = rgb;
    // susan-fast keeps its listed order 3, and space and t come from the command line.
    vlr::susan_fast(expect, 10, 3, 1.5L);
    EXPECT_EQ(vlr::load_picture(path("f.png")).rgb, expect);
    r = vlr_run({"effect", path("in.png"), path("e.png"), "edge-enhance", "levels=1,2", "threshold=5", "width=2"});
    ASSERT_EQ(r.code, 0) << r.err;
    vlr::EdgeEnhanceSettings s;
    // levels=1,2 replaces the default levels, and order stays at its default of 2.
    s.mask = vlr::space_mask_weights(vlr::build_space_mask(2, 2.71L, 1, 2));
    s.threshold = 5;
    s.width = 2;
    expect = rgb;
    vlr::edge_enhance(expect, s);
    EXPECT_EQ(vlr::load_picture(path("e.png")).rgb, expect);
    // This stops the comparison from passing trivially, because edge-enhance with these settings
    // does change the input.
    EXPECT_NE(expect, rgb);
    // Refused values: exit 1, nothing written.
    r = vlr_run({"effect", path("in.png"), path("bad.png"), "susan", "levels=3"});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("levels"), std::string::npos) << r.err;
    // The refusal happens before any output file is created.
    EXPECT_FALSE(std::filesystem::exists(path("bad.png")));
}

TEST_F(RetouchTextCli, TextInTheFontColour) {
    const Result r = vlr_run({"effect", path("in.png"), path("t.png"), "text", "text=HH", "font=DejaVu Sans",
                              "size=24", "colour=255,0,0"});
    ASSERT_EQ(r.code, 0) << r.err;
    const vlr::RgbMap out = vlr::load_picture(path("t.png")).rgb;
    // A picture comes out at the text bitmap's size: the letters red, the layer transparent around them
    // over the white background.
    EXPECT_NE(out.width(), 60);
    EXPECT_GT(out.width(), 30);
    int red = 0;
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) red += out(x, y) == vlr::Rgb{255, 0, 0};
    EXPECT_GT(red, 30);
    // The top-left corner lies outside the letters, where the transparent layer shows the white
    // background.
    EXPECT_EQ(out(0, 0), (vlr::Rgb{255, 255, 255}));
}

} // namespace
