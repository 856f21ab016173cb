// `vlr effect resize` and `vlr effect jpeg-repair`: names, keys, what they write, and the values they
// refuse.
#include "tests/cli/run_vlr.h"

#include "imaging/picture.h"
#include "velarium/document/document.h"
#include "velarium/document/project_file.h"
#include "velarium/effects/jpeg_repair.h"
#include "velarium/effects/resample.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using Result = vlr::test::CliResult;
using vlr::test::vlr_run;

// SetUp saves a 12 x 9 picture with gradients in red and green and a checker of 3-pixel blocks in
// blue, so resampling changes it visibly.
class ResizeRepairCli : public ::testing::Test {
protected:
    void SetUp() override {
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) rgb(x, y) = {uint8_t(20 * x + (x * y) % 7), uint8_t(25 * y), uint8_t((x / 3 + y / 3) % 2 * 200)};
        vlr::save_picture(path("in.png"), rgb, nullptr);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    const vlr::test::TempDir tmp_{"vlr_resize"};
    const fs::path& dir_ = tmp_.path();
    vlr::RgbMap rgb{12, 9};
};

TEST_F(ResizeRepairCli, ListedWithTheirKeys) {
    const Result r = vlr_run({"effect", "--list"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Each effect line lists every key with its default, with values that contain spaces or are
    // empty shown in quotes.
    EXPECT_NE(r.out.find("\nresize width=0 height=0 kernel=\"Lanczos Sharpest\" sharpness=100\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\njpeg-repair kind=Gaussian rh=5 rv=5 kh=\"\" kv=\"\" uh=3 uv=3 pre=false "
                         "pre-formula=sharpnl(x*1.33,3) lighten=false lighten-count=2 expand=false expand-count=2 "
                         "post=false post-formula=x^0.7\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ResizeRepairCli, ResizeAPictureAndAProjectLayer) {
    // A picture comes out at its new size, as the resample gives it (kernel names ignore letter case).
    Result r = vlr_run({"effect", path("in.png"), path("out.png"), "resize", "width=7", "height=13", "kernel=MITCHELL",
                        "sharpness=80"});
    // The expected picture comes from the reference resample to 7 x 13 with Mitchell at sharpness
    // 80, using a fully opaque 12 x 9 opacity map.
    ASSERT_EQ(r.code, 0) << r.err;
    vlr::RgbMap expected = rgb;
    vlr::OpacityMap opacity(12, 9, 255);
    vlr::resample_maps_reference(expected, opacity, 7, 13, {vlr::ResampleKernel::Mitchell, 80});
    EXPECT_EQ(vlr::load_picture(path("out.png")).rgb, expected);
    // width 0 keeps the width.
    ASSERT_EQ(vlr_run({"effect", path("in.png"), path("tall.png"), "resize", "height=20"}).code, 0);
    EXPECT_EQ(vlr::load_picture(path("tall.png")).rgb.width(), 12);
    EXPECT_EQ(vlr::load_picture(path("tall.png")).rgb.height(), 20);

    // In a project, the chosen layer takes its new size; the surface stays.
    vlr::Document doc = vlr::make_document_from_picture(path("in.png"));
    // A 4 x 4 second layer shows that the resize touches only the chosen layer.
    doc.layers.push_back(vlr::make_white_layer("Top", 4, 4, 9));
    vlr::save_vlr(doc, path("p.vlr"));
    // --layer 1 picks the bottom layer, the one made from the picture.
    r = vlr_run({"effect", path("p.vlr"), path("out.vlr"), "resize", "width=24", "height=18", "--layer", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    const vlr::Document out = vlr::load_vlr(path("out.vlr"));
    // The chosen layer grows to 24 x 18, while the surface stays 12 wide.
    EXPECT_EQ(out.layers[0].width, 24);
    EXPECT_EQ(out.layers[0].height, 18);
    EXPECT_EQ(out.layers[1].width, 4);
    EXPECT_EQ(out.surface_width, 12);
}

TEST_F(ResizeRepairCli, JpegRepairAPicture) {
    const Result r = vlr_run({"effect", path("in.png"), path("out.png"), "jpeg-repair", "rh=2", "rv=1",
                              "kv=1,2,1", "lighten=1"});
    ASSERT_EQ(r.code, 0) << r.err;
    vlr::JpegRepairSettings s;
    s.rh = 2, s.rv = 1;
    // kh is not given, so it takes the default Gaussian weights for 2*rh+1 = 5 taps, while kv
    // takes the three weights given on the command line.
    s.kh = vlr::repair_gauss_weights(5, 1000);
    s.kv = {1, 2, 1};
    // lighten=1 on the command line is read as true.
    s.lighten = true;
    vlr::RgbMap expected = rgb;
    // The expected result builds the repair map from the original picture and then blurs a copy
    // with it.
    vlr::repair_blur_reference(expected, vlr::repair_map_reference(rgb, s), s);
    // Guards against settings that leave the picture unchanged and so compare trivially.
    ASSERT_FALSE(expected == rgb);
    EXPECT_EQ(vlr::load_picture(path("out.png")).rgb, expected);
}

TEST_F(ResizeRepairCli, BadValuesExitOneAndWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;  // a part of the message
    };
    // sharpness is checked at both ends of 25..195. Box allows only 25..100, so 150 passes the
    // general range but fails for that kernel. kh=1,2 and kh=1,-5,1 both fail while the kernels
    // are computed. A pre-formula that does not parse exits with 2.
    const Case cases[] = {
        {{"resize", "width=-1"}, 1, "\"width\" of \"resize\""},
        {{"resize", "height=abc"}, 1, "not a whole number"},
        {{"resize", "kernel=Cubic"}, 1, "is not one of: Lanczos (best), Lanczos Sharp"},
        {{"resize", "sharpness=20"}, 1, "out of range 25..195"},
        {{"resize", "sharpness=196"}, 1, "out of range 25..195"},
        {{"resize", "width=20", "kernel=box", "sharpness=150"}, 1, "The sharpness of \"Box\" must be 25..100 %"},
        {{"resize", "size=2"}, 1, "has no parameter \"size\""},
        {{"jpeg-repair", "rh=0"}, 1, "out of range 1..100"},
        {{"jpeg-repair", "kind=Median"}, 1, "is not one of: Linear, Gaussian"},
        {{"jpeg-repair", "kh=1,2"}, 1, "Error in computing convolution kernels."},
        {{"jpeg-repair", "rh=1", "kh=1,-5,1"}, 1, "Error in computing convolution kernels."},
        {{"jpeg-repair", "rh=1", "kh=1,x,1"}, 1, "\"kh\" of \"jpeg-repair\""},
        {{"jpeg-repair", "lighten-count=11"}, 1, "out of range 1..10"},
        {{"jpeg-repair", "uh=7"}, 1, "out of range 1..6"},
        {{"jpeg-repair", "pre=maybe"}, 1, "not true or false"},
        {{"jpeg-repair", "pre=1", "pre-formula=sqrt("}, 2, "Missing"},
    };
    // Each case is run with a picture output and again with a project output.
    for (const char* target : {"out.png", "out.vlr"})
        for (const Case& c : cases) {
            std::vector<std::string> args{"effect", path("in.png"), path(target)};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const Result r = vlr_run(args);
            EXPECT_EQ(r.code, c.code) << c.args.back();
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args.back() << ": " << r.err;
        }
    EXPECT_FALSE(fs::exists(path("out.png")));
    EXPECT_FALSE(fs::exists(path("out.vlr")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);  // in.png
}

} // namespace
