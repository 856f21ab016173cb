#pragma once
// What Tidewarp's command line asks for, decided without a window:
//   tidewarp [FILE]                          the window, with FILE opened at start
//   tidewarp pir_vlr.bmp sfpi_vlr.txt        the window, started by the host (the exchange files)
//   tidewarp --apply-map MAP.dat IN OUT ...  no window (headless.h)
//   tidewarp --simulate MAP_IN.dat MAP_OUT.dat --steps N [KEY=VALUE ...]  no window (headless.h)
//   tidewarp --help | -h                     the usage on stdout
#include <string>
#include <vector>

namespace tidewarp {

inline constexpr const char* kUsage =
    "usage: tidewarp [FILE]\n"
    "       tidewarp pir_vlr.bmp sfpi_vlr.txt\n"
    "       tidewarp --apply-map MAP.dat IN OUT [--extrapolation boundary|mirror|wrap]\n"
    "       tidewarp --simulate MAP_IN.dat MAP_OUT.dat --steps N [KEY=VALUE ...]\n"
    "       tidewarp --help\n"
    "\n"
    "Without arguments the window starts empty; FILE is a picture opened at start.\n"
    "Started by the host with the two exchange files beside the program, the result is written back\n"
    "over the exchange picture when the window closes.\n"
    "--apply-map resamples IN through a stored map and writes OUT, without a window.\n"
    "--simulate runs N steps of the differential-equation simulation on a stored map, without a window\n"
    "(keys: equation order a normalize x0 y0 x1 y1 dh).\n";

enum class Launch {
    Window,    // the window; `window_args` go to it (none, one picture, or the exchange names)
    ApplyMap,  // run_apply_map with all the arguments
    Simulate,  // run_simulate with all the arguments
    Help,      // print kUsage on stdout, exit 0
    Error,     // print `error` and kUsage on stderr, exit 1
};

struct LaunchPlan {
    Launch launch = Launch::Window;
    std::vector<std::string> window_args;
    std::string open_file;  // the one picture to open at start (one argument only); empty otherwise
    std::string error;
};

// `args`: the arguments after the program name. One argument that is not an option is a picture to
// open; two or more are the host's exchange names (whether the host really started us is decided
// when the window first shows, from the description file beside the program). "--help" or "-h"
// anywhere asks for the usage, "--apply-map" or "--simulate" first for the headless forms; another argument starting
// with "-" is an error.
LaunchPlan plan_launch(const std::vector<std::string>& args);

} // namespace tidewarp
