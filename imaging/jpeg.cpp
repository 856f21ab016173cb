#include "imaging/jpeg.h"

#include "base/error.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

// libjpeg reports fatal errors through error_exit, which must not return. Ours longjmps back to the
// setjmp in the function that called into the library. Those functions hold no C++ objects that need
// destruction between setjmp and the library calls, so the jump skips only C frames; the message is
// turned into a vlr::Error once we are back in ordinary C++ code.

namespace vlr {

namespace {

// Progressive files may hold any number of scans, each costing a pass over the picture.
constexpr int kMaxScans = 500;
constexpr uint32_t kMaxJpegDimension = JPEG_MAX_DIMENSION;

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void on_error_exit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings are accepted, except a premature end of the data: a truncated file is an error.
extern "C" void on_emit_message(j_common_ptr cinfo, int level) {
    if (level < 0) {
        if (cinfo->err->msg_code == JWRN_JPEG_EOF) on_error_exit(cinfo);
        cinfo->err->num_warnings++;
    }
}

extern "C" void on_output_message(j_common_ptr) {}

extern "C" void on_progress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
        std::snprintf(err->message, sizeof err->message, "more than %d scans", kMaxScans);
        std::longjmp(err->jump, 1);
    }
}

void install_error_manager(ErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = on_error_exit;
    err.pub.emit_message = on_emit_message;
    err.pub.output_message = on_output_message;
    err.message[0] = '\0';
}

enum class Status { Ok, LibraryError, TooLarge, NoMemory, SinkStopped };

struct DecodeJob {
    const uint8_t* data = nullptr;
    size_t size = 0;
    uint64_t max_pixels = 0;
    JpegImage* image = nullptr;
    RowSink* sink = nullptr;  // instead of image->rgb: batches of rows
    unsigned char* cmyk_row = nullptr;  // one row of 4-byte pixels, for CMYK / YCCK files
    size_t cmyk_row_size = 0;
    uint32_t width = 0, height = 0;
};

// Allocates the output (and the CMYK row) once the header's size has been checked.
bool allocate(DecodeJob& job, bool cmyk) noexcept {
    try {
        if (job.sink) {
            if (!job.sink->begin(int(job.width), int(job.height))) return false;
        } else {
            job.image->rgb = RgbMap(int(job.width), int(job.height), no_fill);  // every row is decoded into
        }
        if (cmyk) {
            job.cmyk_row = static_cast<unsigned char*>(std::malloc(size_t(job.width) * 4));
            if (!job.cmyk_row) return false;
            job.cmyk_row_size = size_t(job.width) * 4;
        }
        return true;
    } catch (...) {
        return false;
    }
}

inline uint8_t div255(unsigned v) { return uint8_t((v + 127) / 255); }

// Adobe writes CMYK inverted (0 = full ink); plain CMYK files store ink amounts.
void cmyk_to_rgb(const unsigned char* in, Rgb* out, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; ++x, in += 4) {
        unsigned c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        // channel = (255 - ink) * (255 - black) / 255
        out[x] = Rgb{div255(c * k), div255(m * k), div255(y * k)};
    }
}

// The only function that calls the decompressor. No C++ objects live in this frame.
Status run_decoder(DecodeJob& job, jpeg_decompress_struct& cinfo, ErrorManager& err) {
    std::memset(&cinfo, 0, sizeof cinfo);
    install_error_manager(err);
    cinfo.err = &err.pub;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = on_progress;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return Status::LibraryError;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, job.data, static_cast<unsigned long>(job.size));
    jpeg_read_header(&cinfo, TRUE);

    job.width = cinfo.image_width;
    job.height = cinfo.image_height;
    if (job.width == 0 || job.height == 0 || job.width > kMaxJpegDimension || job.height > kMaxJpegDimension ||
        uint64_t(job.width) * job.height > job.max_pixels) {
        jpeg_destroy_decompress(&cinfo);
        return Status::TooLarge;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;  // grey files are expanded to grey RGB
    job.image->bits_per_pixel = cinfo.num_components == 1 ? 8 : cmyk ? 32 : 24;
    if (!allocate(job, cmyk)) {
        jpeg_destroy_decompress(&cinfo);
        return job.sink && !job.cmyk_row && !cmyk ? Status::SinkStopped : Status::NoMemory;
    }

    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != job.width || cinfo.output_height != job.height ||
        cinfo.output_components != (cmyk ? 4 : 3)) {
        std::snprintf(err.message, sizeof err.message, "unexpected output format");
        jpeg_destroy_decompress(&cinfo);
        return Status::LibraryError;
    }
    const bool inverted = cinfo.saw_Adobe_marker;
    Rgb* batch = nullptr;
    while (cinfo.output_scanline < job.height) {
        const uint32_t y = cinfo.output_scanline;
        const uint32_t in_batch = y % kSinkBatchRows;
        const uint32_t batch_rows = std::min<uint32_t>(kSinkBatchRows, job.height - (y - in_batch));
        if (job.sink && in_batch == 0 && !(batch = job.sink->room(int(y), int(batch_rows)))) {
            jpeg_destroy_decompress(&cinfo);
            return Status::SinkStopped;
        }
        Rgb* out = job.sink ? batch + size_t(in_batch) * job.width : job.image->rgb.row(int(y));
        JSAMPROW row = cmyk ? job.cmyk_row : reinterpret_cast<JSAMPROW>(out);
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
            std::snprintf(err.message, sizeof err.message, "no more rows after row %u", unsigned(y));
            jpeg_destroy_decompress(&cinfo);
            return Status::LibraryError;
        }
        if (cmyk) cmyk_to_rgb(job.cmyk_row, out, job.width, inverted);
        if (job.sink && in_batch + 1 == batch_rows && !job.sink->filled(int(y - in_batch), int(batch_rows))) {
            jpeg_destroy_decompress(&cinfo);
            return Status::SinkStopped;
        }
    }
    // All rows are read; what follows the last scan is not needed.
    jpeg_destroy_decompress(&cinfo);
    return Status::Ok;
}


// The only function that reads headers alone. No C++ objects live in this frame.
bool run_header(const uint8_t* data, size_t size, JpegHeader& out, jpeg_decompress_struct& cinfo, ErrorManager& err) {
    std::memset(&cinfo, 0, sizeof cinfo);
    install_error_manager(err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    out.width = cinfo.image_width;
    out.height = cinfo.image_height;
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    out.bits_per_pixel = cinfo.num_components == 1 ? 8 : cmyk ? 32 : 24;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// Output buffer grown with realloc, owned by the caller, so an error never leaks or dangles.
struct MemoryDestination {
    jpeg_destination_mgr pub;
    unsigned char* buffer;
    size_t capacity;
};

extern "C" void dest_init(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = d->capacity;
}

extern "C" boolean dest_empty(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<MemoryDestination*>(cinfo->dest);
    const size_t used = d->capacity;  // called only when the whole buffer is full
    const size_t grown = d->capacity * 2;
    auto* next = static_cast<unsigned char*>(std::realloc(d->buffer, grown));
    if (!next) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
    d->buffer = next;
    d->capacity = grown;
    d->pub.next_output_byte = next + used;
    d->pub.free_in_buffer = grown - used;
    return TRUE;
}

extern "C" void dest_term(j_compress_ptr) {}

// The only function that calls the compressor. No C++ objects live in this frame.
bool run_encoder(const RgbMap& rgb, const JpegOptions& options, jpeg_compress_struct& cinfo, ErrorManager& err,
                 MemoryDestination& dest, size_t& written) {
    std::memset(&cinfo, 0, sizeof cinfo);
    install_error_manager(err);
    cinfo.err = &err.pub;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = dest_init;
    dest.pub.empty_output_buffer = dest_empty;
    dest.pub.term_destination = dest_term;
    cinfo.dest = &dest.pub;
    cinfo.image_width = JDIMENSION(rgb.width());
    cinfo.image_height = JDIMENSION(rgb.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (options.grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);  // one component, the library's luma
    jpeg_set_quality(&cinfo, std::clamp(options.quality, 1, 100), TRUE);
    if (options.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library does not write through input rows.
        JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const JSAMPLE*>(rgb.row(int(cinfo.next_scanline))));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    written = dest.capacity - dest.pub.free_in_buffer;
    jpeg_destroy_compress(&cinfo);
    return true;
}


// ---- the marker walk before decoding ------------------------------------------------------------
//
// Before any memory is taken for pixels, the markers are walked once (no decoding):
// - at most kMaxScans scans;
// - the frame (its size checked against the pixel limit) comes before the first scan, and every
//   component of the frame is coded in a scan;
// - the frame is no larger than its data can fill. A Huffman-coded block takes at least one bit per
//   symbol, so a sequential scan holds at least 2 bits (DC and end of block) per block of its
//   components, and a progressive picture has a first DC scan of each component with at least 1 bit
//   per block. Arithmetic coding can code a flat block in a fraction of a bit: there, at least 1 bit
//   per 64 blocks. Data that ends inside a scan counts as far as it goes (the decoder then refuses it).

struct FrameFacts {
    bool found = false;
    bool progressive = false;
    bool arithmetic = false;
    uint32_t width = 0, height = 0;
    int components = 0;
    int id[4] = {};
    int h[4] = {}, v[4] = {};
};

// Blocks of one component: ceil(ceil(W * h / hmax) / 8) x ceil(ceil(H * v / vmax) / 8).
uint64_t component_blocks(const FrameFacts& f, int c) {
    int hmax = 1, vmax = 1;
    for (int i = 0; i < f.components; ++i) hmax = std::max(hmax, f.h[i]), vmax = std::max(vmax, f.v[i]);
    const uint64_t cw = (uint64_t(f.width) * uint64_t(f.h[c]) + uint64_t(hmax) - 1) / uint64_t(hmax);
    const uint64_t ch = (uint64_t(f.height) * uint64_t(f.v[c]) + uint64_t(vmax) - 1) / uint64_t(vmax);
    return ((cw + 7) / 8) * ((ch + 7) / 8);
}

[[noreturn]] void refuse(const std::string& name, const std::string& what) { throw Error(name + ": " + what); }

void check_structure(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels) {
    const uint8_t* d = bytes.data();
    const size_t n = bytes.size();
    if (n < 2 || d[0] != 0xFF || d[1] != 0xD8) refuse(name, "not a JPEG file");
    FrameFacts frame;
    int scans = 0;
    bool covered[4] = {}, dc_first[4] = {};
    uint64_t need_bits = 0, have_bits = 0;  // sequential: summed over scans
    uint64_t dc_blocks = 0, dc_bits = 0;    // progressive: the first DC scans
    size_t i = 2;
    for (;;) {
        // Next marker: bytes other than FF before it are skipped, as the decoder does; so are fill bytes.
        while (i < n && d[i] != 0xFF) ++i;
        while (i < n && d[i] == 0xFF) ++i;
        if (i >= n) break;
        const uint8_t m = d[i++];
        if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // stray data, TEM, RSTn
        if (m == 0xD9) break;                                                // end of picture
        if (m == 0xD8) refuse(name, "a second start marker");
        if (i + 2 > n) break;  // the decoder names the truncation
        const size_t len = size_t(d[i]) << 8 | d[i + 1];
        if (len < 2) refuse(name, "a marker segment of length " + std::to_string(len));
        if (i + len > n) break;
        const uint8_t* seg = d + i + 2;
        const size_t seg_len = len - 2;
        i += len;
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            if (frame.found) refuse(name, "more than one frame");
            if (seg_len < 6) refuse(name, "the frame header is truncated");
            frame.found = true;
            frame.progressive = m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
            frame.arithmetic = m >= 0xC9;
            frame.height = uint32_t(seg[1]) << 8 | seg[2];
            frame.width = uint32_t(seg[3]) << 8 | seg[4];
            frame.components = seg[5];
            if (frame.width == 0 || frame.height == 0) break;  // the decoder refuses an empty frame
            if (uint64_t(frame.width) * frame.height > max_pixels || frame.width > kMaxJpegDimension ||
                frame.height > kMaxJpegDimension)
                refuse(name, "the picture is too large (" + std::to_string(frame.width) + " x " +
                                 std::to_string(frame.height) + " pixels)");
            if (frame.components < 1 || frame.components > 4 || seg_len < 6 + 3 * size_t(frame.components))
                break;  // the decoder names what is wrong
            for (int c = 0; c < frame.components; ++c) {
                frame.id[c] = seg[6 + 3 * c];
                frame.h[c] = std::max(1, seg[7 + 3 * c] >> 4);
                frame.v[c] = std::max(1, seg[7 + 3 * c] & 15);
            }
            continue;
        }
        if (m != 0xDA) continue;
        // A scan: its header, then entropy-coded data up to the next marker other than RSTn.
        if (++scans > kMaxScans) refuse(name, "more than " + std::to_string(kMaxScans) + " scans");
        if (!frame.found) refuse(name, "a scan comes before the frame header");
        if (seg_len < 1 || seg_len < 1 + 2 * size_t(seg[0]) + 3) break;
        const int ns = seg[0];
        const uint8_t ss = seg[1 + 2 * ns], ah = seg[3 + 2 * ns] >> 4;
        uint64_t blocks = 0;
        int in_scan[4];
        int count = 0;
        for (int k = 0; k < ns; ++k)
            for (int c = 0; c < frame.components; ++c)
                if (frame.id[c] == seg[1 + 2 * k] && count < 4) {
                    in_scan[count++] = c;
                    blocks += component_blocks(frame, c);
                }
        const size_t start = i;
        for (;;) {
            const void* ff = i < n ? std::memchr(d + i, 0xFF, n - i) : nullptr;
            i = ff ? size_t(static_cast<const uint8_t*>(ff) - d) : n;
            if (i + 1 >= n) {
                i = n;
                break;
            }
            const uint8_t next = d[i + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                i += 2;
                continue;
            }
            break;
        }
        const uint64_t bits = uint64_t(i - start) * 8;
        for (int k = 0; k < count; ++k) covered[in_scan[k]] = true;
        if (!frame.progressive) {
            need_bits += frame.arithmetic ? blocks / 64 : 2 * blocks;
            have_bits += bits;
        } else if (ss == 0 && ah == 0) {
            bool fresh = false;
            for (int k = 0; k < count; ++k) fresh |= !dc_first[in_scan[k]];
            if (fresh) {
                for (int k = 0; k < count; ++k) dc_first[in_scan[k]] = true;
                dc_blocks += frame.arithmetic ? blocks / 64 : blocks;
                dc_bits += bits;
            }
        }
    }
    if (!frame.found || scans == 0) return;  // the decoder says what is missing
    for (int c = 0; c < frame.components; ++c) {
        if (!covered[c]) refuse(name, "component " + std::to_string(c + 1) + " of the frame has no data");
        if (frame.progressive && !dc_first[c])
            refuse(name, "component " + std::to_string(c + 1) + " of the frame has no first DC scan");
    }
    if (have_bits < need_bits || dc_bits < dc_blocks)
        refuse(name, "the frame of " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                         " pixels is larger than its data can fill");
}

} // namespace

bool looks_like_jpeg(std::span<const uint8_t> bytes) {
    // The start marker alone: whatever follows it is the checked decoder's to judge.
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

JpegHeader read_jpeg_header(std::span<const uint8_t> bytes, const std::string& name) {
    if (bytes.size() > 0xFFFFFFFFu && sizeof(unsigned long) < 8) throw Error(name + ": the file is too large");
    JpegHeader header;
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    if (!run_header(bytes.data(), bytes.size(), header, cinfo, err)) throw Error(name + ": " + err.message);
    return header;
}

namespace {

JpegImage decode(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels, RowSink* sink) {
    static_assert(sizeof(Rgb) == 3, "rows are handed to libjpeg as packed RGB");
    JpegImage image;
    DecodeJob job;
    job.data = bytes.data();
    job.size = bytes.size();
    job.max_pixels = max_pixels;
    job.image = &image;
    job.sink = sink;
    if (job.size > 0xFFFFFFFFu && sizeof(unsigned long) < 8) throw Error(name + ": the file is too large");
    check_structure(bytes, name, max_pixels);
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    const Status status = run_decoder(job, cinfo, err);
    std::free(job.cmyk_row);
    switch (status) {
    case Status::Ok: return image;
    case Status::LibraryError: throw Error(name + ": " + err.message);
    case Status::TooLarge:
        throw Error(name + ": the picture is too large (" + std::to_string(job.width) + " x " +
                    std::to_string(job.height) + " pixels)");
    case Status::NoMemory: throw Error(name + ": not enough memory for the picture");
    case Status::SinkStopped: throw Error(name + ": the decoding was stopped");
    }
    throw Error(name + ": cannot decode");
}

} // namespace

JpegImage decode_jpeg(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels) {
    return decode(bytes, name, max_pixels, nullptr);
}

int decode_jpeg_rows(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels, RowSink& sink) {
    return decode(bytes, name, max_pixels, &sink).bits_per_pixel;
}

std::vector<uint8_t> encode_jpeg(const RgbMap& rgb, const JpegOptions& options) {
    if (rgb.width() < 1 || rgb.height() < 1 || uint32_t(rgb.width()) > kMaxJpegDimension ||
        uint32_t(rgb.height()) > kMaxJpegDimension)
        throw Error("JPEG: a picture of " + std::to_string(rgb.width()) + " x " + std::to_string(rgb.height()) +
                    " pixels cannot be written");
    MemoryDestination dest{};
    dest.capacity = std::max<size_t>(size_t(1) << 16, size_t(rgb.width()) * size_t(rgb.height()) / 4);
    dest.buffer = static_cast<unsigned char*>(std::malloc(dest.capacity));
    if (!dest.buffer) throw std::bad_alloc();
    jpeg_compress_struct cinfo;
    ErrorManager err;
    size_t written = 0;
    const bool ok = run_encoder(rgb, options, cinfo, err, dest, written);
    if (!ok) {
        std::free(dest.buffer);
        throw Error(std::string("JPEG: ") + err.message);
    }
    std::vector<uint8_t> out;
    try {
        out.assign(dest.buffer, dest.buffer + written);
    } catch (...) {
        std::free(dest.buffer);
        throw;
    }
    std::free(dest.buffer);
    return out;
}

} // namespace vlr
