#include "plugkit/help.h"

#include "plugkit/prompts.h"
#include "plugkit/qt_text.h"

#include <QDesktopServices>
#include <QUrl>

#include <filesystem>

namespace plugkit {

std::string find_help_page(const HelpPage& page, const std::string& program_folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder(program_folder);
    const fs::path candidates[] = {folder / page.file_name, folder / ".." / "share" / page.share_name / page.file_name,
                                   fs::path(page.source_copy)};
    for (const fs::path& candidate : candidates) {
        if (!candidate.empty() && fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

void open_help_page(const HelpPage& page, const std::string& program_folder, Prompts& prompts) {
    const std::string found = find_help_page(page, program_folder);
    if (found.empty()) {
        prompts.show_error("The help page " + page.file_name + " was not found beside the program.");
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(q(found)));
}

} // namespace plugkit
