#pragma once
// `loomwarp --map IN OUT [...]`: the "Mapping" run without a window (options in command_line.h and
// the README). OUT is written by its extension; on any error nothing is written and the message goes
// to `err`. Exit code 0, 2 for a formula that does not compile, 3 for an evaluation error, 1 for
// anything else.
#include "loomwarp/core/mapping.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace loomwarp {

struct MapOptions {
    std::string in, out;
    MappingSettings settings;  // width/height 0: the picture's size
    int threads = 0;
};

// Parses the arguments after "--map" (or with it first). Throws vlr::Error naming what is wrong.
MapOptions parse_map_options(const std::vector<std::string>& args);

int run_map(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace loomwarp
