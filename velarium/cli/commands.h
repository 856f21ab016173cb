#pragma once
// The `vlr` command line, callable in-process (tests) and from main().
#include <iosfwd>
#include <string>
#include <vector>

namespace vlr::cli {

// Runs one command line (args without the program name); returns the exit code.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace vlr::cli
