/*
 * Drives the vlr command line through vlr_run, which returns the exit code and the text written to
 * standard output and standard error, and checks both against fixed expectations. The exit codes
 * sort outcomes: 0 for success, 1 for usage and file errors, 2 for expressions that do not parse,
 * and 3 for errors while evaluating, such as division by zero. Picture tests write PNG, BMP and
 * JPEG files into a per-fixture temporary directory and read them back with load_picture. One test
 * runs the built executable through the shell to check that the same code leaves the process.
 */
#include "tests/cli/run_vlr.h"

#include "imaging/file_io.h"
#include "imaging/picture.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using Result = vlr::test::CliResult;
using vlr::test::vlr_run;

// Each test gets its own temporary directory, and path() joins a file name onto it.
class Cli : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // Declared before dir_ because members are initialised in declaration order, and dir_ binds a
    // reference to tmp_.path().
    const vlr::test::TempDir tmp_{"vlr_cli"};
    const fs::path& dir_ = tmp_.path();
};

TEST_F(Cli, EvalPrintsValuesAndSortsErrorsByExitCode) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    };
    // Variable names match without regard to letter case, so in the fourth case A, b and T bind a,
    // B and t, and 2*3+0.5 gives 6.5. Blanks and unbalanced brackets fail to parse (code 2), while
    // division by zero fails during evaluation (code 3).
    const Case cases[] = {
        {{"eval", "1+2"}, 0, "3\n", ""},
        {{"eval", "1/3"}, 0, "0.333333333333333333\n", ""},
        {{"eval", "x^2", "x=-3"}, 0, "9\n", ""},
        {{"eval", "a*B+t", "A=2", "b=3", "T=0.5"}, 0, "6.5\n", ""},
        {{"eval", "x y"}, 2, "", "Expression has blanks\n"},
        {{"eval", "(x"}, 2, "", "Missing brackets in expression\n"},
        {{"eval", "1/0"}, 3, "", "Floating point division by zero\n"},
        {{"eval", "5DIV0"}, 3, "", "Division by zero\n"},
    };
    for (const Case& c : cases) {
        const Result r = vlr_run(c.args);
        // The expression is streamed into each failure message so a failing case can be told apart
        // from the others.
        EXPECT_EQ(r.code, c.code) << c.args[1];
        EXPECT_EQ(r.out, c.out) << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    // Compiler messages show their carriage returns as line breaks.
    const Result syntax = vlr_run({"eval", "2x"});
    EXPECT_EQ(syntax.code, 2);
    // The parse message may span several lines, but no carriage return may reach the output, and
    // it must begin with the parse-error heading.
    EXPECT_EQ(syntax.err.find('\r'), std::string::npos);
    EXPECT_EQ(syntax.err.rfind("Error parsing expression:\n", 0), 0u) << syntax.err;
    // Usage errors.
    for (auto args : {std::vector<std::string>{"eval"}, {"eval", "x", "q=1"}, {"eval", "x", "x=abc"}, {"frobnicate"}, {}})
        EXPECT_EQ(vlr_run(args).code, 1);
    EXPECT_EQ(vlr_run({"--help"}).code, 0);
    EXPECT_EQ(vlr_run({"--version"}).out.rfind("vlr ", 0), 0u);
}

TEST_F(Cli, FxConvertAndInfo) {
    // A 4 x 2 picture whose second row has red 0, 60, 120, 180 and whose opacity is 200
    // everywhere; the first row keeps whatever RgbMap(4, 2) starts with.
    vlr::RgbMap rgb(4, 2);
    vlr::OpacityMap op(4, 2, 200);
    for (int x = 0; x < 4; ++x) rgb(x, 1) = vlr::Rgb{uint8_t(x * 60), 10, 20};
    vlr::save_picture(path("in.png"), rgb, &op);

    ASSERT_EQ(vlr_run({"fx", path("in.png"), path("out.png"), "--r", "x", "--a", "1-d"}).code, 0);
    vlr::Picture out = vlr::load_picture(path("out.png"));
    ASSERT_TRUE(out.opacity.has_value());
    // x runs from 0 at the first column to 1 at the last, and d is opacity on a 0..1 scale. So --a
    // 1-d gives 255 - 200 = 55, and --r x gives 255 at column 3 and 255 / 3 = 85 at column 1;
    // green and blue stay 10 and 20.
    EXPECT_EQ((*out.opacity)(0, 0), 55);
    EXPECT_EQ(out.rgb(3, 1), (vlr::Rgb{255, 10, 20}));
    EXPECT_EQ(out.rgb(1, 0).r, 85);

    // 32-bit BMP keeps the new opacity; an evaluation error writes nothing.
    ASSERT_EQ(vlr_run({"fx", path("in.png"), path("out.bmp"), "--a", "x"}).code, 0);
    EXPECT_EQ(vlr_run({"info", path("out.bmp")}).out, "BMP 4x2 32\n");
    // --a x gives the last column an opacity of 1, which the 32-bit BMP stores as 255.
    EXPECT_EQ((*vlr::load_picture(path("out.bmp")).opacity)(3, 0), 255);
    // 1/(x-1) divides by zero at column 3, where x is 1.
    const Result failed = vlr_run({"fx", path("in.png"), path("never.bmp"), "--g", "1/(x-1)"});
    EXPECT_EQ(failed.code, 3);
    EXPECT_EQ(failed.err, "G: Floating point division by zero\n");  // named by its field
    // An unbalanced bracket fails to parse, so the command exits with 2 and, like the case above,
    // never creates the output.
    EXPECT_EQ(vlr_run({"fx", path("in.png"), path("never.bmp"), "--g", "sin("}).code, 2);
    EXPECT_FALSE(fs::exists(path("never.bmp")));

    // convert picks the format by extension; info reports it.
    ASSERT_EQ(vlr_run({"convert", path("in.png"), path("a.bmp")}).code, 0);
    EXPECT_EQ(vlr_run({"info", path("a.bmp")}).out, "BMP 4x2 24\n");
    // --grey writes the JPEG as a single channel, which info reports as depth 8.
    ASSERT_EQ(vlr_run({"convert", path("a.bmp"), path("a.jpg"), "--quality", "80", "--grey"}).code, 0);
    EXPECT_EQ(vlr_run({"info", path("a.jpg")}).out, "JPEG 4x2 8\n");
    // Quality 0 and a missing input file are both refused with code 1.
    EXPECT_EQ(vlr_run({"convert", path("a.bmp"), path("b.jpg"), "--quality", "0"}).code, 1);
    EXPECT_EQ(vlr_run({"convert", path("missing.bmp"), path("c.bmp")}).code, 1);
    // The 4 x 2 picture has 8 pixels, more than the limit of 4, so reading it is refused.
    EXPECT_EQ(vlr_run({"--max-pixels", "4", "info", path("a.bmp")}).code, 1);
    // Sets the limit to 2^28 pixels before reading the 127 x 64 palette BMP from the test data.
    vlr::set_max_picture_pixels(uint64_t(1) << 28);
    EXPECT_EQ(vlr_run({"info", std::string(VLR_TEST_DATA_DIR) + "/bmpsuite/g/pal8.bmp"}).out, "BMP 127x64 8\n");
}

// An output that is one of the command's inputs, by any spelling or link, is refused before anything
// is written: a render over its project's own layer bitmap would corrupt the project.
TEST_F(Cli, OutputsThatAreInputsOrReadOnlyAreRefused) {
    vlr::RgbMap rgb(6, 4, vlr::Rgb{10, 20, 30});
    vlr::save_picture(path("in.bmp"), rgb, nullptr);
    ASSERT_EQ(vlr_run({"effect", path("in.bmp"), path("p.vlr"), "formula", "r=1-a"}).code, 0);
    const std::string layer = path("p_files/0.bmp");
    const std::vector<uint8_t> before = vlr::read_file(layer);
    fs::create_symlink(layer, path("link.bmp"));
    for (const std::string& target : {layer, path("p_files/../p_files/0.bmp"), path("link.bmp"), path("p.vlr")}) {
        const Result r = vlr_run({"render", path("p.vlr"), target});
        EXPECT_EQ(r.code, 1) << target;
        EXPECT_NE(r.err.find("it is one of the command's inputs"), std::string::npos) << r.err;
    }
    // The same for an effect or fx written over a layer bitmap or the input picture; an effect may still
    // save the project in place.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"effect", path("p.vlr"), layer, "formula", "r=a/2"},
          {"effect", path("in.bmp"), path("p_files/../in.bmp"), "formula", "r=a/2"},
          {"fx", path("in.bmp"), path("./in.bmp"), "--r", "a/2"}}) {
        const Result r = vlr_run(args);
        EXPECT_EQ(r.code, 1) << args[0] << " " << args[2];
        EXPECT_NE(r.err.find("it is one of the command's inputs"), std::string::npos) << r.err;
    }
    EXPECT_EQ(vlr::read_file(layer), before);
    const std::vector<uint8_t> in_before = vlr::read_file(path("in.bmp"));
    EXPECT_EQ(vlr_run({"effect", path("p.vlr"), path("p.vlr"), "formula", "r=a/2"}).code, 0);
    EXPECT_NE(vlr::read_file(layer), before);  // saved in place: the layer changed
    EXPECT_EQ(vlr::read_file(path("in.bmp")), in_before);
    EXPECT_EQ(vlr_run({"convert", path("in.bmp"), path("./in.bmp")}).code, 1);
    EXPECT_EQ(vlr_run({"render", path("p.vlr"), path("out.bmp")}).code, 0);

    // A read-only output stays as it was.
    fs::permissions(path("out.bmp"), fs::perms::owner_read | fs::perms::group_read);
    const std::vector<uint8_t> old = vlr::read_file(path("out.bmp"));
    const Result ro = vlr_run({"convert", path("in.bmp"), path("out.bmp")});
    EXPECT_EQ(ro.code, 1);
    EXPECT_EQ(ro.err, "vlr: Cannot write \"" + path("out.bmp") + "\": the file is read-only\n");
    EXPECT_EQ(vlr::read_file(path("out.bmp")), old);
}

TEST_F(Cli, ExecutableReturnsTheCommandsExitCode) {
    const std::string vlr = std::string(VLR_BIN_DIR) + "/vlr";
    // On POSIX, std::system returns a wait status. An exit code of 0 gives status 0, so it can be
    // compared directly, while other codes must be unpacked with WIFEXITED and WEXITSTATUS.
    EXPECT_EQ(std::system((vlr + " eval 1+1 >/dev/null").c_str()), 0);
    const int status = std::system((vlr + " eval 1/0 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

} // namespace
