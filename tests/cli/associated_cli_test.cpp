#include "tests/cli/run_vlr.h"

#include "imaging/picture.h"
#include "velarium/document/project_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using vlr::test::vlr_run;

class AssociatedCli : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (tmp_.path() / name).string(); }
    const vlr::test::TempDir tmp_{"vlr_associated"};
    void SetUp() override {
        vlr::RgbMap grey(8, 6, vlr::Rgb{100, 100, 100});
        vlr::save_picture(path("in.png"), grey, nullptr);
    }
    vlr::Picture run(std::vector<std::string> extra) {
        std::vector<std::string> args{"effect", path("in.png"), path("out.png"), "associated"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = vlr_run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        return vlr::load_picture(path("out.png"));
    }
};

TEST_F(AssociatedCli, ColourModesAndRegion) {
    // The whole layer selected: the starting colour replaces the grey.
    EXPECT_EQ(run({}).rgb(3, 3), (vlr::Rgb{95, 112, 255}));
    // A region: inside it the selection counts 255, outside nothing changes.
    const vlr::Picture r = run({"colour=200,0,0", "--region", "2,1,3,2"});
    EXPECT_EQ(r.rgb(2, 1), (vlr::Rgb{200, 0, 0}));
    EXPECT_EQ(r.rgb(4, 2), (vlr::Rgb{200, 0, 0}));
    EXPECT_EQ(r.rgb(5, 2), (vlr::Rgb{100, 100, 100}));
    // Mode names as the blending list shows them, in any case: Multiply of 100 by 255/255/0.
    EXPECT_EQ(run({"mode=MULTIPLY", "colour=255,255,0"}).rgb(0, 0), (vlr::Rgb{100, 100, 0}));
    // alpha=background alone blends with "Invisible" (colours stay, the opacity goes to 0: the rendered
    // surface shows the white background); an explicit mode wins.
    EXPECT_EQ(run({"alpha=background"}).rgb(0, 0), (vlr::Rgb{255, 255, 255}));
    auto layer_colour = [&](std::vector<std::string> extra) {
        std::vector<std::string> args{"effect", path("in.png"), path("out.vlr"), "associated"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = vlr_run(args);
        EXPECT_EQ(r.code, 0) << r.err;
        const vlr::Document doc = vlr::load_vlr(path("out.vlr"));
        EXPECT_EQ(doc.layers[0].opacity_map(0, 0), 0);
        return doc.layers[0].bitmap(0, 0);
    };
    EXPECT_EQ(layer_colour({"alpha=background"}), (vlr::Rgb{100, 100, 100}));
    EXPECT_EQ(layer_colour({"alpha=background", "mode=normal"}), (vlr::Rgb{95, 112, 255}));
}

TEST_F(AssociatedCli, BadValuesFailAndWriteNothing) {
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{"mode=nosuch"}, {"colour=1,2"}, {"colour=1,2,300"}, {"alpha=xyz"},
          {"texture=" + path("missing.png")}, {"channels=1,a,1"}, {"mode=user-defined", "r=("}}) {
        std::vector<std::string> args{"effect", path("in.png"), path("out.png"), "associated"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto r = vlr_run(args);
        EXPECT_NE(r.code, 0) << extra[0];
        EXPECT_FALSE(std::filesystem::exists(path("out.png"))) << extra[0];
    }
}

} // namespace
