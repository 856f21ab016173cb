/*
 * Locates the per-user data folder, creates it and its picture subfolder, and joins folder and
 * file names.
 */
#include "velarium/pluginhost/data_folder.h"

#include "base/error.h"

#include <cstdlib>
#include <filesystem>

namespace vlr {

namespace fs = std::filesystem;

std::string user_data_folder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require.
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
        base = std::string(home) + "/.local/share";
    }
    if (base.back() != '/') base += '/';
    return base + "Quorvin/Velarium/";
}

void prepare_data_folder(const std::string& folder) {
    for (const std::string& f : {folder, data_file(folder, kLibraryImageFolder)}) {
        std::error_code ec;
        fs::create_directories(f, ec);
        // The is_directory check also catches a plain file already standing at that path, which
        // create_directories reports without an error code.
        if (ec || !fs::is_directory(f)) throw Error("Cannot create the folder \"" + f + "\": " + ec.message());
    }
}

std::string data_file(const std::string& folder, const std::string& name) {
    // An empty folder leaves the name unchanged, making it relative to the working directory.
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

} // namespace vlr
