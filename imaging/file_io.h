#pragma once
// Whole-file reads with a size cap, and saves that never leave a half-written target.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vlr {

// Bytes of a file or of an encoded picture. The content is not initialised when the block is made
// (the reader or encoder writes every byte at once); blocks of 2 MiB and more are aligned for huge
// pages like big maps (map.h).
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(size_t size);
    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }
    operator std::span<const uint8_t>() const { return bytes(); }
    // Keeps the first `size` bytes (never more than there are).
    void shrink(size_t size);

private:
    struct Release {
        Release() noexcept : capacity(0) {}
        explicit Release(size_t bytes) noexcept : capacity(bytes) {}
        size_t capacity;
        void operator()(uint8_t* p) const noexcept;
    };
    std::unique_ptr<uint8_t[], Release> data_;
    size_t size_ = 0;
};

// A regular file open for reading at any offset from several threads (pread). The constructor
// throws as read_file_bytes; read_at throws vlr::Error "name: the file is truncated" when the file
// ends before the bytes asked for (it may have been cut since it was opened).
class ReadableFile {
public:
    ReadableFile(const std::string& path, uint64_t max_bytes);
    ~ReadableFile();
    ReadableFile(const ReadableFile&) = delete;
    ReadableFile& operator=(const ReadableFile&) = delete;
    uint64_t size() const { return size_; }
    void read_at(uint8_t* to, uint64_t offset, size_t n) const;

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Reads the whole file with one read into a buffer of its size. Throws vlr::Error naming the file when it
// cannot be opened, is a folder or anything but a regular file (a FIFO, a device: never waited on), or
// is larger than max_bytes (checked before anything is allocated).
ByteBuffer read_file_bytes(const std::string& path, uint64_t max_bytes);

// The first `head` bytes of the file (all of it when shorter), for readers of headers; `file_size` gets
// the file's length. Throws as read_file_bytes.
ByteBuffer read_file_head(const std::string& path, size_t head, uint64_t max_bytes, uint64_t& file_size);

// The same into a vector; throws as read_file_bytes.
std::vector<uint8_t> read_file(const std::string& path, uint64_t max_bytes = uint64_t(1) << 32);

// Throws vlr::Error "Cannot write \"path\": ..." when `path` names something a save must not replace: a
// folder, anything but a regular file, or a file the user could not write (no write permission for
// them, or no write bit at all). Nothing there yet is fine.
void check_replaceable(const std::string& path);

// A new file written under a temporary name in the target's folder, piece by piece, then renamed over the
// target by commit() (or handed to the caller by finish()). The target is checked first
// (check_replaceable). Until commit or finish succeed, the temporary file is removed when the object
// goes, so a failed save leaves no file behind and the old target whole. Throws vlr::Error naming the target.
class PendingWrite {
public:
    explicit PendingWrite(const std::string& target);
    ~PendingWrite();
    PendingWrite(const PendingWrite&) = delete;
    PendingWrite& operator=(const PendingWrite&) = delete;
    void write(std::span<const uint8_t> bytes);
    // Writes at an offset of the file (pieces may come in any order; together they must cover it).
    // Safe from one thread while no other writes.
    void write_at(uint64_t offset, std::span<const uint8_t> bytes);
    // Writes straight to the disk, around the page cache (no copy of the bytes into it), where the file
    // system allows it: `offset`, the size and the address of `bytes` must be multiples of
    // kDirectAlignment. Returns false, having written nothing, where direct writes are not available
    // (the caller then writes the bytes with write_at). Throws as write_at.
    static constexpr size_t kDirectAlignment = 4096;
    bool write_direct_at(uint64_t offset, std::span<const uint8_t> bytes);
    // Cuts or extends the file to `size` bytes.
    void resize(uint64_t size);
    // Synced, closed, with the permissions the target has or would get; returns the temporary name,
    // which the caller renames over the target or removes.
    std::string finish();
    void commit();

private:
    [[noreturn]] void fail(const std::string& what);
    std::string target_, temp_;
    int fd_ = -1;
    int direct_fd_ = -1;       // the same file opened for direct writes, once asked for
    bool direct_failed_ = false;
    bool kept_ = false;
};

// Writes the bytes to a new temporary file in the folder of `path` (synced, with the permissions the
// target has or would get) and returns its name; the caller renames it over the target or removes it.
// The target is checked first (check_replaceable). Throws vlr::Error naming `path`, leaving no temporary
// file behind.
std::string write_temporary_beside(const std::string& path, std::span<const uint8_t> bytes);
// Writes to a temporary file in the target's folder, then renames it over the target.
// On any failure the temporary file is removed, the old target stays whole, and vlr::Error is thrown.
void write_file_atomic(const std::string& path, std::span<const uint8_t> bytes);

// True when both paths name the same existing file (same device and inode: links and different
// spellings of one path are one file).
bool same_file(const std::string& a, const std::string& b);

// Lower-case extension without the dot ("bmp" for "a/b.BMP"), empty when there is none.
std::string file_extension(const std::string& path);

} // namespace vlr
