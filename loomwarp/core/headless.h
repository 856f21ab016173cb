#pragma once
// `loomwarp --map IN OUT [...]`: the "Mapping" run without a window (options in command_line.h and
// the README). OUT is written by its extension; on any error nothing is written and the message goes
// to `err`. Exit code 0, 2 for a formula that does not compile, 3 for an evaluation error, 1 for
// anything else.
#include "loomwarp/core/blur.h"
#include "loomwarp/core/mapping.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace loomwarp {

struct MapOptions {
    std::string in, out;
    MappingSettings settings;  // width/height 0: the picture's size
    BlurSettings blur;         // --blur only: "t0:", "t1:", "Steps:", "P(t):"
    int threads = 0;
};

// Parses the arguments after "--map" or "--blur" (or with it first); `blur` allows the motion-blur
// options. Throws vlr::Error naming what is wrong.
MapOptions parse_map_options(const std::vector<std::string>& args, bool blur = false);

int run_map(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// `loomwarp --blur IN OUT [...]`: the "Motion blur" command with the options of --map and
// --blur-t0 T, --blur-t1 T, --steps K, --p F. Exit codes as run_map.
int run_blur(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace loomwarp
