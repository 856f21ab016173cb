#pragma once
// Runs one `vlr` command line in-process and keeps its exit code and what it printed.
#include "velarium/cli/commands.h"

#include <sstream>
#include <string>
#include <vector>

namespace vlr::test {

struct CliResult {
    int code;
    std::string out, err;
};

inline CliResult vlr_run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int code = vlr::cli::run(args, out, err);
    return {code, out.str(), err.str()};
}

} // namespace vlr::test
