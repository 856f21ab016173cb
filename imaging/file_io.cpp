#include "imaging/file_io.h"

#include "base/error.h"
#include "imaging/map.h"

#include <algorithm>
#include <climits>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlr {

namespace {
std::string errno_text() { return std::strerror(errno); }

// Open descriptor closed on every way out.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens `path` for reading and returns its length. Non-blocking, so that opening a FIFO never waits for
// a writer; only regular files are read.
uint64_t open_regular(const std::string& path, uint64_t max_bytes, Fd& f) {
    f.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (f.fd < 0) {
        if (errno == EISDIR) throw Error("\"" + path + "\" is a folder, not a file");
        throw Error("Cannot open \"" + path + "\": " + errno_text());
    }
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) throw Error("Cannot read \"" + path + "\": " + errno_text());
    if (S_ISDIR(st.st_mode)) throw Error("\"" + path + "\" is a folder, not a file");
    if (!S_ISREG(st.st_mode)) throw Error("\"" + path + "\" is not a regular file");
    const uint64_t len = uint64_t(std::max<off_t>(st.st_size, 0));
    if (len > max_bytes) throw Error("\"" + path + "\" is too large (" + std::to_string(len) + " bytes)");
    // Back to blocking reads for the regular file.
    const int flags = ::fcntl(f.fd, F_GETFL);
    if (flags >= 0) ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK);
    return len;
}

// Reads up to n bytes at `to`; returns the number read (fewer when the file ended sooner).
size_t read_fully(int fd, uint8_t* to, size_t n, const std::string& path) {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd, to + done, std::min<size_t>(n - done, size_t(1) << 30));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error("Cannot read \"" + path + "\": " + errno_text());
        }
        if (got == 0) break;
        done += size_t(got);
    }
    return done;
}
} // namespace

ReadableFile::ReadableFile(const std::string& path, uint64_t max_bytes) : path_(path) {
    Fd f;
    size_ = open_regular(path, max_bytes, f);
    fd_ = f.fd;
    f.fd = -1;
}

ReadableFile::~ReadableFile() {
    if (fd_ >= 0) ::close(fd_);
}

void ReadableFile::read_at(uint8_t* to, uint64_t offset, size_t n) const {
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd_, to + done, std::min<size_t>(n - done, size_t(1) << 30), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error("Cannot read \"" + path_ + "\": " + errno_text());
        }
        if (got == 0) throw Error(path_ + ": the file is truncated");
        done += size_t(got);
    }
}

ByteBuffer::ByteBuffer(size_t size) : size_(size) {
    if (size == 0) return;
    data_ = std::unique_ptr<uint8_t[], Release>(static_cast<uint8_t*>(detail::allocate_elements(size, 1)),
                                                Release{size});
}

void ByteBuffer::shrink(size_t size) { size_ = std::min(size, size_); }

void ByteBuffer::Release::operator()(uint8_t* p) const noexcept { detail::release_elements(p, capacity, 1); }

ByteBuffer read_file_bytes(const std::string& path, uint64_t max_bytes) {
    Fd f;
    const uint64_t len = open_regular(path, max_bytes, f);
    if (len > uint64_t(SIZE_MAX)) throw Error("\"" + path + "\" is too large (" + std::to_string(len) + " bytes)");
    ByteBuffer out{size_t(len)};
    // A file that shrank since it was measured gives what it still holds; one that grew is cut at
    // the measured length, never read past the cap.
    out.shrink(read_fully(f.fd, out.data(), out.size(), path));
    return out;
}

ByteBuffer read_file_head(const std::string& path, size_t head, uint64_t max_bytes, uint64_t& file_size) {
    Fd f;
    file_size = open_regular(path, max_bytes, f);
    ByteBuffer out{size_t(std::min<uint64_t>(file_size, head))};
    out.shrink(read_fully(f.fd, out.data(), out.size(), path));
    return out;
}

std::vector<uint8_t> read_file(const std::string& path, uint64_t max_bytes) {
    Fd f;
    const uint64_t len = open_regular(path, max_bytes, f);
    std::vector<uint8_t> data(static_cast<size_t>(len));
    data.resize(read_fully(f.fd, data.data(), data.size(), path));
    return data;
}

void check_replaceable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return;  // nothing there yet (or a folder that cannot be seen: the write says)
    if (S_ISDIR(st.st_mode)) throw Error("Cannot write \"" + path + "\": it is a folder");
    if (!S_ISREG(st.st_mode)) throw Error("Cannot write \"" + path + "\": it is not a regular file");
    // A read-only file stays: the rename would replace it although its owner protected it (and the
    // superuser, for whom access() always allows writing, is held to the file's write bits).
    if (::access(path.c_str(), W_OK) != 0 || (st.st_mode & 0222) == 0)
        throw Error("Cannot write \"" + path + "\": the file is read-only");
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

PendingWrite::PendingWrite(const std::string& target) : target_(target) {
    namespace fs = std::filesystem;
    check_replaceable(target);
    fs::path t(target);
    fs::path dir = t.parent_path();
    if (dir.empty()) dir = ".";
    std::string tmpl = (dir / ("." + t.filename().string() + ".tmp-XXXXXX")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    fd_ = ::mkstemp(name.data());
    if (fd_ < 0) throw Error("Cannot write \"" + target + "\": " + errno_text());
    temp_ = name.data();
}

PendingWrite::~PendingWrite() {
    if (direct_fd_ >= 0) ::close(direct_fd_);
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(temp_.c_str());
}

void PendingWrite::fail(const std::string& what) {
    const std::string msg = "Cannot write \"" + target_ + "\": " + what;
    if (direct_fd_ >= 0) ::close(direct_fd_);
    direct_fd_ = -1;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    throw Error(msg);
}

void PendingWrite::write(std::span<const uint8_t> bytes) {
    if (fd_ < 0) throw std::logic_error("write after finish");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, std::min<size_t>(bytes.size() - done, size_t(1) << 30));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno_text());
        }
        done += size_t(n);
    }
}

void PendingWrite::write_at(uint64_t offset, std::span<const uint8_t> bytes) {
    if (fd_ < 0) throw std::logic_error("write after finish");
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd_, bytes.data() + done, std::min<size_t>(bytes.size() - done, size_t(1) << 30),
                                   off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno_text());
        }
        done += size_t(n);
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // A large piece starts on its way to the disk now, while the rest is still being made, so that the
    // sync in finish() has little left to wait for. Only a hint: an error here shows there.
    if (bytes.size() >= (size_t(1) << 20))
        (void)::sync_file_range(fd_, off64_t(offset), off64_t(bytes.size()), SYNC_FILE_RANGE_WRITE);
#endif
}

bool PendingWrite::write_direct_at(uint64_t offset, std::span<const uint8_t> bytes) {
    if (fd_ < 0) throw std::logic_error("write after finish");
#ifdef O_DIRECT
    if (direct_failed_) return false;
    if (direct_fd_ < 0) {
        direct_fd_ = ::open(temp_.c_str(), O_WRONLY | O_DIRECT | O_CLOEXEC);
        if (direct_fd_ < 0) {
            direct_failed_ = true;
            return false;
        }
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(direct_fd_, bytes.data() + done, std::min<size_t>(bytes.size() - done, size_t(1) << 30),
                                   off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EINVAL && done == 0) {  // this file system takes no direct writes (or not of this size)
                direct_failed_ = true;
                return false;
            }
            fail(errno_text());
        }
        if (n == 0 || size_t(n) % kDirectAlignment != 0) {
            // a short direct write leaves the rest to the ordinary path, from an aligned point
            direct_failed_ = true;
            write_at(offset + done + size_t(n), bytes.subspan(done + size_t(n)));
            return true;
        }
        done += size_t(n);
    }
    return true;
#else
    (void)offset, (void)bytes;
    return false;
#endif
}

void PendingWrite::resize(uint64_t size) {
    if (fd_ < 0) throw std::logic_error("write after finish");
    if (::ftruncate(fd_, off_t(size)) != 0) fail(errno_text());
}

std::string PendingWrite::finish() {
    if (direct_fd_ >= 0) {
        ::close(direct_fd_);  // its writes are in the file; the sync below reaches the disk's cache
        direct_fd_ = -1;
    }
    if (::fsync(fd_) != 0) fail(errno_text());
    // mkstemp creates 0600: keep the old file's permissions, or give a new file the usual ones.
    struct stat old {};
    if (::stat(target_.c_str(), &old) == 0) {
        ::fchmod(fd_, old.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno_text());
    kept_ = true;
    return temp_;
}

void PendingWrite::commit() {
    const std::string tmp = finish();
    if (std::rename(tmp.c_str(), target_.c_str()) != 0) {
        const std::string msg = "Cannot write \"" + target_ + "\": " + errno_text();
        ::unlink(tmp.c_str());
        throw Error(msg);
    }
}

std::string write_temporary_beside(const std::string& path, std::span<const uint8_t> bytes) {
    PendingWrite out(path);
    out.write(bytes);
    return out.finish();
}

void write_file_atomic(const std::string& path, std::span<const uint8_t> bytes) {
    PendingWrite out(path);
    out.write(bytes);
    out.commit();
}

std::string file_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace vlr
