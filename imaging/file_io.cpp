#include "imaging/file_io.h"

#include "base/error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlr {

namespace {
std::string errno_text() { return std::strerror(errno); }
} // namespace

std::vector<uint8_t> read_file(const std::string& path, uint64_t max_bytes) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw Error("Cannot open \"" + path + "\": " + errno_text());
    std::vector<uint8_t> data;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long len = std::ftell(f);
        if (len < 0) len = 0;
        if (uint64_t(len) > max_bytes) {
            std::fclose(f);
            throw Error("\"" + path + "\" is too large (" + std::to_string(len) + " bytes)");
        }
        data.reserve(size_t(len));
        std::rewind(f);
    }
    uint8_t buf[65536];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, f);
        if (n == 0) break;
        if (data.size() + n > max_bytes) {
            std::fclose(f);
            throw Error("\"" + path + "\" is too large");
        }
        data.insert(data.end(), buf, buf + n);
    }
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) throw Error("Cannot read \"" + path + "\"");
    return data;
}

std::string write_temporary_beside(const std::string& path, std::span<const uint8_t> bytes) {
    namespace fs = std::filesystem;
    fs::path target(path);
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string tmpl = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw Error("Cannot write \"" + path + "\": " + errno_text());
    const std::string tmp(name.data());
    auto fail = [&](const std::string& what) {
        const std::string msg = "Cannot write \"" + path + "\": " + what;
        ::close(fd);
        ::unlink(tmp.c_str());
        throw Error(msg);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno_text());
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0) fail(errno_text());
    // mkstemp creates 0600: keep the old file's permissions, or give a new file the usual ones.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (::close(fd) != 0) {
        const std::string msg = "Cannot write \"" + path + "\": " + errno_text();
        ::unlink(tmp.c_str());
        throw Error(msg);
    }
    return tmp;
}

void write_file_atomic(const std::string& path, std::span<const uint8_t> bytes) {
    const std::string tmp = write_temporary_beside(path, bytes);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string msg = "Cannot write \"" + path + "\": " + errno_text();
        ::unlink(tmp.c_str());
        throw Error(msg);
    }
}

std::string file_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace vlr
