// `vlr effect colour-control` and `vlr effect colour-equations`: keys given on the command line build
// the same tables "Apply" builds; bad values are refused and leave no output.
#include "tests/cli/run_vlr.h"

#include "imaging/picture.h"
#include "velarium/effects/colour_control.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Result = vlr::test::CliResult;
using vlr::test::vlr_run;

// SetUp writes a 16 x 16 picture whose red and green differ at every pixel and whose blue varies
// with x*y, so any non-identity table changes some pixel.
class ColourControlCli : public ::testing::Test {
protected:
    void SetUp() override {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) rgb(x, y) = {uint8_t(16 * x + y), uint8_t(16 * y + x), uint8_t((x * y * 7) % 256)};
        vlr::save_picture(path("in.png"), rgb, nullptr);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    const vlr::test::TempDir tmp_{"vlr_colour"};
    const fs::path& dir_ = tmp_.path();
    // The fixture keeps this map so tests can compute expected results from the same pixels that
    // were saved.
    vlr::RgbMap rgb{16, 16};
};

TEST_F(ColourControlCli, KeysBuildTheTablesApplyBuilds) {
    struct Case {
        std::vector<std::string> keys;
        // ChannelRecords is indexed 0 for keys without a prefix and 1..3 for the r., g. and b.
        // prefixes, as the cases below show.
        vlr::ChannelRecords records;
        vlr::ToneOrder order;
    };
    vlr::ChannelRecords gamma2, levels, channels;
    gamma2[0].gamma = 2;
    // Only the first four of the six levels values differ from the record's defaults, so 128 and
    // 255 leave the last two fields unchanged.
    levels[0].in_black = 50, levels[0].in_grey = 100, levels[0].in_white = 200, levels[0].out_black = 10;
    levels[0].gamma = 1.5L;
    channels[1].contrast = 3;
    channels[2].gamma = 0.5L;
    channels[3].in_black = 20, channels[3].in_grey = 60, channels[3].in_white = 230;
    const std::vector<Case> cases{
        {{"gamma=2"}, gamma2, vlr::ToneOrder::Post},
        {{"levels=50,100,200,10,128,255", "gamma=1.5"}, levels, vlr::ToneOrder::Post},
        {{"levels=50,100,200,10,128,255", "gamma=1.5", "order=pre"}, levels, vlr::ToneOrder::Pre},
        {{"r.contrast=3", "g.gamma=0.5", "b.levels=20,60,230,0,128,255"}, channels, vlr::ToneOrder::Post},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"effect", path("in.png"), path("out.png"), "colour-control"};
        args.insert(args.end(), c.keys.begin(), c.keys.end());
        const Result r = vlr_run(args);
        ASSERT_EQ(r.code, 0) << r.err;
        vlr::CurveTables t;
        vlr::build_tables(c.records, c.order, t);
        vlr::RgbMap expected = rgb;
        vlr::apply_tables(expected, t, vlr::whole_rect(16, 16));
        // Guards against a case whose tables leave the picture unchanged, which would let a no-op
        // command pass.
        ASSERT_NE(expected, rgb);
        EXPECT_EQ(vlr::load_picture(path("out.png")).rgb, expected) << c.keys[0];
    }
}

TEST_F(ColourControlCli, EquationsAndRefusedValues) {
    // r=c and b=a copy blue into red and red into blue, so the output swaps those two channels and
    // green stays the same.
    Result r = vlr_run({"effect", path("in.png"), path("eq.png"), "colour-equations", "r=c", "b=a", "fold=boundary"});
    ASSERT_EQ(r.code, 0) << r.err;
    const vlr::RgbMap out = vlr::load_picture(path("eq.png")).rgb;
    EXPECT_EQ(out(5, 3), (vlr::Rgb{rgb(5, 3).b, rgb(5, 3).g, rgb(5, 3).r}));

    // Input levels 200, 100, 50 run backwards, so they are refused before anything is written.
    r = vlr_run({"effect", path("in.png"), path("bad.png"), "colour-control", "levels=200,100,50,0,128,255"});
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("does not keep black < grey < white"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("bad.png")));
    r = vlr_run({"effect", "--list"});
    EXPECT_NE(r.out.find("\ncolour-equations r=a g=b b=c fold=mirror result=RGB\n"), std::string::npos) << r.out;
}

} // namespace
