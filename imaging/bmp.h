#pragma once
// Our own BMP reader and writer (Qt's drops the fourth byte of 32-bit files).
#include "imaging/file_io.h"
#include "imaging/map.h"
#include "imaging/row_sink.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vlr {

struct BmpImage {
    RgbMap rgb;
    std::optional<OpacityMap> alpha;  // 32-bit files: the fourth byte; bit-field files: the alpha mask
    int bits_per_pixel = 24;
};

// True when the bytes start like a BMP file ("BM").
bool looks_like_bmp(std::span<const uint8_t> bytes);

// Decodes BMP bytes. Every size, offset and count is checked against the data before anything is
// allocated; a picture over max_pixels is refused. Throws vlr::Error "name: what is wrong".
// Uncompressed rows are decoded on up to `threads` threads (0: worker_count(); the result and the
// error reported are those of the sequential order).
BmpImage decode_bmp(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels, int threads = 0);

// Decodes the BMP file at `path` (a regular file of at most max_bytes) as decode_bmp decodes its bytes.
// Uncompressed rows are read straight from the file, a few hundred KiB at a time per thread, into the
// maps; no copy of the whole file is made (compressed files are read whole). A file that ends, or is
// cut while it is read, before its last row is refused whole.
BmpImage read_bmp_file(const std::string& path, uint64_t max_bytes, uint64_t max_pixels, int threads = 0);

// What the headers say, read from the first bmp_head_bytes() bytes of a file of `file_size` bytes (the
// whole file when shorter). The same checks as decode_bmp make before reading pixels.
struct BmpHeader {
    int width = 0, height = 0;
    int bits_per_pixel = 0;
};
uint64_t bmp_head_bytes();
BmpHeader read_bmp_header(std::span<const uint8_t> head, uint64_t file_size, const std::string& name,
                          uint64_t max_pixels);

// Encodes bottom-up BI_RGB rows padded to 4 bytes: 24 bits per pixel when fourth is null,
// else 32 bits with `fourth` (same size as rgb) as the fourth byte. Rows are encoded in parallel.
std::vector<uint8_t> encode_bmp(const RgbMap& rgb, const OpacityMap* fourth = nullptr);
// The same file written to `out` in pieces of a few MiB, rows encoded in parallel into one buffer.
void write_bmp(PendingWrite& out, const RgbMap& rgb, const OpacityMap* fourth = nullptr);
// Writes the 24-bit BMP encode_bmp makes of the rows a decoder hands it, to `out`: each batch is encoded
// and written at its place in the file on a thread of its own while the decoder fills the next one, so
// no map of the whole picture is made. finish() waits for the last batch and throws the first writing
// error (the decoder was stopped by it).
class BmpRowWriter : public RowSink {
public:
    explicit BmpRowWriter(PendingWrite& out) : out_(out) {}
    ~BmpRowWriter() override;
    bool begin(int width, int height) noexcept override;
    Rgb* room(int y, int rows) noexcept override;
    bool filled(int y, int rows) noexcept override;
    void finish();

private:
    void write_batches();
    PendingWrite& out_;
    int width_ = 0, height_ = 0;
    size_t stride_ = 0;
    std::vector<Rgb> batch_[2];
    int batch_y_[2] = {-1, -1}, batch_rows_[2] = {0, 0};  // a full batch has rows; a free one -1
    int next_ = 0;                                         // the batch the writer takes next
    bool closing_ = false;
    std::exception_ptr error_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread writer_;
};

// The same into a buffer that is not zero-filled first.
ByteBuffer encode_bmp_buffer(const RgbMap& rgb, const OpacityMap* fourth = nullptr);

} // namespace vlr
