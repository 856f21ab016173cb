#pragma once
// A folder of its own for one test: made under the system's temporary folder with a name that holds
// the process id and a suffix mkdtemp makes unique, so test programs running at the same time never
// share or delete each other's files. It is removed with everything in it when the object goes.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace vlr::test {

class TempDir {
public:
    // `prefix` names the test program or subject, for someone looking into the temporary folder.
    explicit TempDir(std::string_view prefix = "vlr") {
        std::string pattern = (std::filesystem::temp_directory_path() /
                               (std::string(prefix) + "_" + std::to_string(::getpid()) + "_XXXXXX"))
                                  .string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The path of `name` inside the folder, as a string.
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

} // namespace vlr::test
