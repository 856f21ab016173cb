#pragma once
// What Loomwarp's command line asks for, decided without a window:
//   loomwarp [FILE]                      the window, with FILE opened at start
//   loomwarp pir_vlr.bmp sfpi_vlr.txt    the window, started by the host (the exchange files)
//   loomwarp --map IN OUT [...]          no window (headless.h)
//   loomwarp --blur IN OUT [...]         the motion blur, no window
//   loomwarp --help | -h                 the usage on stdout
#include <string>
#include <vector>

namespace loomwarp {

inline constexpr const char* kUsage =
    "usage: loomwarp [FILE]\n"
    "       loomwarp pir_vlr.bmp sfpi_vlr.txt\n"
    "       loomwarp --map IN OUT [--kind analytic|ode|height] [--x F] [--y F] [--polar]\n"
    "                [--source X1,Y1,X2,Y2] [--dest X1,Y1,X2,Y2] [--size WxH] [--source-size WxH]\n"
    "                [--extrapolation boundary|wrap|mirror|off] [--background R,G,B]\n"
    "                [--dx F] [--dy F] [--t0 T] [--t1 T] [--dt T] [--method euler|modified|rk4]\n"
    "                [--x0 F] [--y0 F] [--a F] [--b F] [--height F] [--solution differential|integral]\n"
    "                [--threads N]\n"
    "       loomwarp --blur IN OUT [the options of --map] [--blur-t0 T] [--blur-t1 T] [--steps K] [--p F]\n"
    "       loomwarp --help\n"
    "\n"
    "Without arguments the window starts empty; FILE is a picture opened at start.\n"
    "Started by the host with the two exchange files beside the program, the destination picture is\n"
    "written back over the exchange picture when the window closes.\n"
    "--map maps IN as the window's \"Mapping\" does and writes OUT by its extension, without a window;\n"
    "--blur does the same with \"Motion blur\".\n";

enum class Launch { Window, Map, Blur, Help, Error };

struct LaunchPlan {
    Launch launch = Launch::Window;
    std::vector<std::string> window_args;
    std::string open_file;  // the one picture to open at start (one argument only)
    std::string error;
};

// One argument that is not an option is a picture to open; two or more are the host's exchange
// names. "--help" or "-h" anywhere asks for the usage, "--map" or "--blur" first for the headless forms; another
// argument starting with "-" is an error.
LaunchPlan plan_launch(const std::vector<std::string>& args);

} // namespace loomwarp
