// `vlr effect` with the convolution filters: their names and fixed keys, and bad kernels refused.
#include "tests/cli/run_vlr.h"

#include "imaging/picture.h"
#include "velarium/document/document.h"
#include "velarium/document/project_file.h"
#include "velarium/effects/convolution.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

using vlr::test::vlr_run;

// SetUp saves a 10 x 8 picture whose channels vary with both x and y, so every filter has edges to
// change.
class ConvolutionCli : public ::testing::Test {
protected:
    void SetUp() override {
        vlr::RgbMap rgb(10, 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x)
                rgb(x, y) = {uint8_t((x * 97 + y * 31) % 256), uint8_t((x * 13 + y * 71) % 256), uint8_t(x * y * 3)};
        vlr::save_picture(path("in.png"), rgb, nullptr);
    }
    std::string path(const std::string& name) const { return (tmp_.path() / name).string(); }
    const vlr::test::TempDir tmp_{"vlr_convolution"};
};

TEST_F(ConvolutionCli, EveryFilterByNameAndKeys) {
    struct Case {
        std::vector<std::string> args;
        vlr::ConvolutionFilter filter;  // what the keys must amount to
        vlr::ConvolutionFrame frame;
    };
    vlr::Conv3x3Filter sharpen;
    sharpen.rgb = *vlr::conv3x3_preset("Sharpen");
    vlr::Conv3x3Filter typed;
    typed.rgb = vlr::Kernel3x3{{0, 1, 0, 1, 4, 1, 0, 1, 0}, 5};
    typed.alpha = *vlr::conv3x3_preset("Laplace");
    vlr::MxnFilter mxn;
    mxn.m = 2, mxn.n = 1;
    // The mxn cells come from the default formula for m = 2, n = 1, and each is divided by
    // mxn_divisor of the same cells so the weights are normalised. Alpha uses the same weights.
    mxn.rgb = vlr::mxn_cells("exp(0-hypot(x,y))", 2, 1);
    for (long double& c : mxn.rgb) c /= vlr::mxn_divisor(vlr::mxn_cells("exp(0-hypot(x,y))", 2, 1));
    mxn.alpha = mxn.rgb;
    vlr::InlineFilter gauss;
    // rh=3 and rv=2 become weight lists of 2*3+1 = 7 and 2*2+1 = 5 taps.
    gauss.h = vlr::inline_weights(7, false, 1e4L, 1.5L);
    gauss.v = vlr::inline_weights(5, false, 1e4L, 1.5L);
    vlr::InlineFilter geometric = gauss;
    // The geometric filter differs from gauss only in this flag.
    geometric.geometric = true;
    vlr::IcpFilter icp;
    icp.square = true;
    icp.h = 1, icp.v = 1;
    vlr::ConvolutionFrame constant;
    constant.opacity_edge = vlr::OpacityEdge::Constant;
    constant.opacity_constant = 30;
    // Filter names and presets match without regard to letter case (sharpen, LAPLACE). r sets both
    // h and v, so box r=3 is BoxFilter{3, 3}. max and min share one filter type, and its last
    // field tells them apart.
    const Case cases[] = {
        {{"conv3x3", "preset=sharpen"}, sharpen, {}},
        {{"conv3x3", "kernel=0,1,0,1,4,1,0,1,0", "divisor=5", "alpha-preset=LAPLACE"}, typed, {}},
        {{"mxn", "m=2", "n=1"}, mxn, {}},
        {{"gauss", "rh=3", "rv=2"}, gauss, {}},
        {{"geometric", "rh=3", "rv=2"}, geometric, {}},
        {{"nonlinear-gauss", "r=2"}, vlr::NonlinearGaussFilter{2}, {}},
        {{"box", "h=2", "v=1", "opacity-edge=constant", "opacity-constant=30"}, vlr::BoxFilter{2, 1}, constant},
        {{"box", "r=3"}, vlr::BoxFilter{3, 3}, {}},
        {{"max", "r=1"}, vlr::MinMaxFilter{1, 1, true}, {}},
        {{"min", "h=2", "v=1"}, vlr::MinMaxFilter{2, 1, false}, {}},
        {{"icp", "mode=square", "h=1", "v=1"}, icp, {}},
        {{"icp"}, vlr::IcpFilter{}, {}},
    };
    const vlr::Picture in = vlr::load_picture(path("in.png"));
    for (const Case& c : cases) {
        // Writing a project keeps the layer's opacity map, so the alpha result can be checked as
        // well.
        std::vector<std::string> args{"effect", path("in.png"), path("out.vlr")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = vlr_run(args);
        ASSERT_EQ(r.code, 0) << c.args[0] << ": " << r.err;
        const vlr::Document doc = vlr::load_vlr(path("out.vlr"));
        // The expected result is computed on the loaded pixels with a fully opaque opacity map
        // over the whole picture.
        vlr::EffectMaps expected{in.rgb, vlr::OpacityMap(10, 8, 255)};
        vlr::EffectJob job;
        job.region = vlr::whole_rect(10, 8);
        vlr::apply_convolution(c.filter, c.frame, expected, job);
        // A picture opened as a project has a single layer, so index 0 holds the result.
        EXPECT_EQ(doc.layers[0].bitmap, expected.rgb) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(doc.layers[0].opacity_map, expected.opacity) << c.args[0] << " " << c.args.back();
        // Guards against a case that leaves the picture unchanged and so compares trivially.
        EXPECT_NE(doc.layers[0].bitmap, in.rgb) << c.args[0];
    }
    // The list names every filter with its keys and the general ones.
    const auto list = vlr_run({"effect", "--list"});
    // Each filter name must appear with its first key, and some with their default values.
    for (const char* name : {"conv3x3 preset=", "mxn formula=", "gauss rh=5 rv=5", "geometric rh=", "nonlinear-gauss r=3",
                             "box h=10 v=10", "max h=2 v=2", "min h=2", "icp mode=linear"})
        EXPECT_NE(list.out.find(name), std::string::npos) << name;
    EXPECT_NE(list.out.find("blending=0 opacity-edge=boundary opacity-constant=0"), std::string::npos);
}

TEST_F(ConvolutionCli, BadKernelsExitOneAndWriteNothing) {
    // Each set of keys is refused: a 3x3 kernel with three values or a non-number, an unknown
    // preset, a preset together with a kernel, and kernels or radii the filters reject.
    for (const std::vector<std::string>& extra : {
             std::vector<std::string>{"conv3x3", "kernel=1,2,3"},
             {"conv3x3", "kernel=1,2,3,4,5,6,7,8,x"},
             {"conv3x3", "preset=Blurry"},
             {"conv3x3", "preset=gauss", "kernel=0,0,0,0,1,0,0,0,0"},
             {"mxn", "m=1", "n=1", "kernel=1,2,3"},
             {"gauss", "kernel-h=1,-1,0"},
             {"gauss", "kernel-h=1,1"},
             {"box", "r=0"},
             {"max", "r=21"},
         }) {
        std::vector<std::string> args{"effect", path("in.png"), path("out.png")};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = vlr_run(args);
        EXPECT_EQ(r.code, 1) << extra.back() << ": " << r.err;
        // Refusal happens before anything is written, so out.png never appears for any case.
        EXPECT_FALSE(fs::exists(path("out.png"))) << extra.back();
    }
}

} // namespace
