/*
 * Decides at start-up whether the host started the program, then opens the exchange image and
 * writes the result back over it. executable_folder finds the program's folder.
 * detect_plugin_session joins that folder with the first two arguments and marks the session
 * hosted only when the description file exists. Both the loader and the writer refuse a session
 * that is not hosted, and try_write_exchange_result turns the writer's exceptions into a message.
 */
#include "exchange/plugin_session.h"

#include "imaging/bmp.h"
#include "base/error.h"
#include "imaging/file_io.h"

#include <filesystem>
#include <new>

namespace vlr {

namespace fs = std::filesystem;

std::string executable_folder(const char* argv0) {
    std::error_code ec;
    fs::path exe = fs::canonical("/proc/self/exe", ec);
    // argv0 is tried only when /proc/self/exe cannot be resolved; the second call overwrites `ec`.
    if (ec && argv0 && *argv0) exe = fs::canonical(fs::path(argv0), ec);
    // An empty result means the folder is unknown, and detect_plugin_session then falls back to
    // ".".
    if (ec || exe.empty()) return {};
    return exe.parent_path().string();
}

PluginSession detect_plugin_session(const std::vector<std::string>& args, const std::string& exe_folder) {
    PluginSession session;
    if (args.size() < 2 || args[0].empty() || args[1].empty()) return session;
    // The exchange files live in the program's own folder, whatever the working directory.
    const fs::path folder = exe_folder.empty() ? fs::path(".") : fs::path(exe_folder);
    // When the argument is absolute, path's operator/ replaces the folder, so the name is used as
    // given.
    const fs::path image = folder / fs::path(args[0]);
    const fs::path description = folder / fs::path(args[1]);
    std::error_code ec;
    // Only the description is checked here, and an error from is_regular_file also leaves the
    // session unhosted; the image is first opened by load_exchange_picture.
    if (!fs::is_regular_file(description, ec)) return session;
    session.hosted = true;
    session.image_path = image.string();
    session.description_path = description.string();
    return session;
}

Picture load_exchange_picture(const PluginSession& session) {
    if (!session.hosted) throw Error("No exchange image: the program was not started by the host");
    return load_picture(session.image_path);
}

void write_exchange_result(const PluginSession& session, const RgbMap& rgb, const OpacityMap* alpha) {
    if (!session.hosted) throw Error("No exchange image: the program was not started by the host");
    // These checks run before PendingWrite is created, so a refused picture creates no file.
    if (rgb.width() < 1 || rgb.height() < 1)
        throw Error("Cannot write \"" + session.image_path + "\": the picture is empty");
    if (alpha && (alpha->width() != rgb.width() || alpha->height() != rgb.height()))
        throw Error("Cannot write \"" + session.image_path + "\": the alpha map is " + std::to_string(alpha->width()) +
                    " x " + std::to_string(alpha->height()) + ", the picture " + std::to_string(rgb.width()) + " x " +
                    std::to_string(rgb.height()));
    // Rows encoded a few MiB at a time into one buffer and written, to a temporary file renamed at the end.
    PendingWrite out(session.image_path);
    write_bmp(out, rgb, alpha);
    // commit is reached only when write_bmp returns without throwing.
    out.commit();
}

std::optional<std::string> try_write_exchange_result(const PluginSession& session, const RgbMap& rgb,
                                                     const OpacityMap* alpha) noexcept {
    try {
        write_exchange_result(session, rgb, alpha);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::string("Out of memory while writing \"" + session.image_path + "\"");
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

} // namespace vlr
