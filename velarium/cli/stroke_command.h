#pragma once
// `vlr stroke`: one brush stroke into the selection map of a project, written as a grey picture.
#include <iosfwd>
#include <string>
#include <vector>

namespace vlr::cli {

// args[0] is "stroke". Returns the exit code; throws UsageError and vlr::Error as the other commands.
int stroke_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace vlr::cli
