/*
 * Returns the first of three fixed candidate paths that is a regular file, or an empty string when
 * none is.
 */
#include "plugkit/help.h"

#include <filesystem>

namespace plugkit {

std::string find_help_page(const HelpPage& page, const std::string& program_folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder(program_folder);
    const fs::path candidates[] = {folder / page.file_name, folder / ".." / "share" / page.share_name / page.file_name,
                                   fs::path(page.source_copy)};
    for (const fs::path& candidate : candidates) {
        // An empty source_copy gives an empty path, which is skipped; a failed file check counts
        // as not found.
        if (!candidate.empty() && fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

} // namespace plugkit
