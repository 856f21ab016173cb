#pragma once
// A plug-in's help page: an HTML file shipped beside the program, shown in the program's own help
// window (help_window.h).
#include <string>

namespace plugkit {

struct HelpPage {
    std::string file_name;    // "tidewarp_help.html"
    std::string share_name;   // the folder under ../share/ of an installed program ("tidewarp")
    std::string source_copy;  // the page in the source tree, for runs from the build; may be empty
};

// The first of: the program's folder, <folder>/../share/<share_name>/, the source copy, that holds the
// page as a file. Empty when none does.
std::string find_help_page(const HelpPage& page, const std::string& program_folder);

} // namespace plugkit
