/*
 * Checks how plan_launch sorts argument lists into a window start, help, the apply-map and
 * simulate runs, or an error. Also checks that the usage text names each form.
 */
#include "tidewarp/core/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tidewarp::Launch;

// One argument is the picture to open, and two or more go to the window with nothing opened. A
// help flag anywhere wins. --apply-map and --simulate count only as the first argument, which then
// owns everything after it.
TEST(CommandLine, PlansEachForm) {
    struct Case {
        std::vector<std::string> args;
        Launch launch;
        std::string open_file;
    };
    const Case cases[] = {
        {{}, Launch::Window, ""},
        {{"photo.png"}, Launch::Window, "photo.png"},                    // one picture: opened at start
        {{"pir_vlr.bmp", "sfpi_vlr.txt"}, Launch::Window, ""},         // the host's form: no picture of its own
        {{"a.png", "b.png", "c.png"}, Launch::Window, ""},
        {{"--help"}, Launch::Help, ""},
        {{"-h"}, Launch::Help, ""},
        {{"photo.png", "--help"}, Launch::Help, ""},
        {{"--apply-map", "m.dat", "in.bmp", "out.bmp"}, Launch::ApplyMap, ""},
        {{"--apply-map", "--help"}, Launch::ApplyMap, ""},  // the headless form reports its own usage
        {{"--simulate", "in.dat", "out.dat", "--steps", "5", "order=1"}, Launch::Simulate, ""},
        {{"in.dat", "--simulate"}, Launch::Error, ""},
        {{"--frobnicate"}, Launch::Error, ""},
        {{"photo.png", "-x"}, Launch::Error, ""},
    };
    // The joined arguments label any failure. An error must quote the last argument, which is the
    // unknown or misplaced one in each error case.
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const tidewarp::LaunchPlan plan = tidewarp::plan_launch(c.args);
        EXPECT_EQ(plan.launch, c.launch);
        EXPECT_EQ(plan.open_file, c.open_file);
        if (c.launch == Launch::Window) {
            EXPECT_EQ(plan.window_args, c.args);  // the host's names pass on as given
        }
        if (c.launch == Launch::Error) {
            EXPECT_NE(plan.error.find(c.args.back()), std::string::npos);
        }
    }
}

// Each form must appear word for word in kUsage.
TEST(CommandLine, UsageNamesEveryForm) {
    const std::string usage = tidewarp::kUsage;
    for (const char* form : {"tidewarp [FILE]", "tidewarp pir_vlr.bmp sfpi_vlr.txt",
                             "tidewarp --apply-map MAP.dat IN OUT [--extrapolation boundary|mirror|wrap]",
                             "tidewarp --simulate MAP_IN.dat MAP_OUT.dat --steps N [KEY=VALUE ...]"})
        EXPECT_NE(usage.find(form), std::string::npos) << form;
}

} // namespace
