#pragma once
// What the `vlr` commands share to read their arguments.
#include "base/error.h"

#include <map>
#include <string>
#include <vector>

namespace vlr::cli {

// A command line that does not say what it should; `vlr` adds "Try 'vlr --help'." and exits with 1.
struct UsageError : Error {
    using Error::Error;
};

// A compiler message shows its carriage returns as line breaks.
std::string printable(std::string text);

// Splits the arguments after the command into positionals and --options; `flags` take no value.
struct Parsed {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
};

Parsed parse_arguments(const std::vector<std::string>& args, size_t first, const std::vector<std::string>& with_value,
                       const std::vector<std::string>& flags);

// A whole decimal int, else UsageError "'<text>' is not a valid <what>".
int parse_int(const std::string& text, const std::string& what);

} // namespace vlr::cli
