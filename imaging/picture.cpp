/*
 * Turns picture files into an RgbMap plus an optional OpacityMap and writes them back. Decoding
 * sniffs the leading bytes: BMP, JPEG and PNG go to their own decoders, and anything else goes
 * through a QImageReader limited to a fixed list of formats, after GIF and icon files are checked
 * for completeness. One atomic pixel limit is passed to every decoder and also sets Qt's
 * allocation limit on the Qt path. Saving picks a writer by file extension: BMP, PNG and JPEG use
 * the program's own encoders, while TIFF and WebP go through QImageWriter. convert_picture streams
 * JPEG or PNG rows straight into a BMP writer when it can, and otherwise loads and saves.
 */
#include "imaging/picture.h"

#include "imaging/bmp.h"
#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/jpeg.h"
#include "imaging/parallel.h"
#include "imaging/png.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <atomic>
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <limits>

namespace vlr {

namespace {

// Pixel cap read once per load or info call; the default is 2^28 = 268435456 pixels, held
// atomically so set_max_picture_pixels may run while other threads read it.
std::atomic<uint64_t> g_max_pixels{uint64_t(1) << 28};

// Picture files are read whole; nothing larger than this is read at all.
constexpr uint64_t kMaxPictureFileBytes = uint64_t(2) << 30;

// The largest side a WebP file holds.
constexpr int kMaxWebpSide = 16383;

std::string too_large(const std::string& name, uint64_t w, uint64_t h) {
    return name + ": the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels)";
}

// Qt's own allocation guard, a second line behind the size check: the limit in pixels at up to
// 8 bytes each (16-bit RGBA), in MiB.
void set_qt_allocation_limit(uint64_t max_pixels) {
    // Ceiling of max_pixels * 8 bytes in MiB, saturating when the product would overflow: 2^28
    // pixels give 2^31 bytes, so 2048 MiB, and 1 pixel gives 1 MiB.
    const uint64_t mib = (max_pixels > (UINT64_MAX >> 3) ? UINT64_MAX : max_pixels * 8 + (uint64_t(1) << 20) - 1) >> 20;
    // The setter takes an int, so the MiB count is clamped to 1..INT_MAX; a tiny pixel limit still
    // gives 1, never 0.
    QImageReader::setAllocationLimit(int(std::min<uint64_t>(std::max<uint64_t>(mib, 1), INT_MAX)));
}

// Bits per pixel of the source as Qt reports it after decoding.
int qt_bit_depth(const QImage& image) {
    // Padded 32-bit formats without alpha count as 24 bits and RGBX64 as 48; any other format
    // reports Qt's raw depth, such as 8 for Format_Indexed8.
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGBX8888:
        return 24;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return 32;
    case QImage::Format_RGBX64:
        return 48;
    default:
        return image.depth();
    }
}

Picture from_qimage(const QImage& source) {
    Picture picture;
    picture.bit_depth = qt_bit_depth(source);
    const int w = source.width(), h = source.height();
    picture.rgb = RgbMap(w, h, no_fill);  // every row is copied in below
    // Only a source with an alpha channel yields an OpacityMap; otherwise picture.opacity is left
    // unset.
    if (source.hasAlphaChannel()) {
        // Unpremultiplied, so colours under transparent pixels survive.
        const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
        if (image.isNull()) throw std::bad_alloc();
        picture.opacity = OpacityMap(w, h, no_fill);
        for (int y = 0; y < h; ++y) {
            const uchar* in = image.constScanLine(y);
            Rgb* out = picture.rgb.row(y);
            uint8_t* a = picture.opacity->row(y);
            // RGBA8888 stores bytes as R, G, B, A in memory, so in[0..3] map straight onto the
            // pixel and its opacity.
            for (int x = 0; x < w; ++x, in += 4) {
                out[x] = Rgb{in[0], in[1], in[2]};
                a[x] = in[3];
            }
        }
    } else {
        // Three bytes per pixel in R, G, B order, fetched row by row with constScanLine.
        const QImage image = source.convertToFormat(QImage::Format_RGB888);
        if (image.isNull()) throw std::bad_alloc();
        for (int y = 0; y < h; ++y) {
            const uchar* in = image.constScanLine(y);
            Rgb* out = picture.rgb.row(y);
            for (int x = 0; x < w; ++x, in += 3) out[x] = Rgb{in[0], in[1], in[2]};
        }
    }
    return picture;
}

// The formats read through Qt's readers (BMP, JPEG and PNG have readers of their own).
constexpr std::array<const char*, 13> kGenericReads = {"gif", "ico", "cur", "tif", "tiff", "webp", "pbm",
                                                       "pgm", "ppm", "xbm", "xpm", "tga", "wbmp"};

// Exact, case-sensitive match against the lowercase names above; callers lowercase Qt's detected
// format first, and a format Qt could read but that is not listed is refused.
bool generic_format_read(const std::string& format) {
    for (const char* f : kGenericReads)
        if (format == f) return true;
    return false;
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Pixels the LZW codes of a GIF picture give, counted up to `want` (no pixel is produced): code sizes
// from min_code + 1 bits up to 12, each code's string one longer than the previous code's string
// (a code one past the table repeats the previous string plus its first pixel). A code beyond that,
// the end code or the end of the data stops the count.
uint64_t gif_lzw_pixels(std::span<const uint8_t> b, size_t i, int min_code, uint64_t want) {
    // With min_code 8, clear is 256, end is 257 and the first added code is 258.
    const int clear = 1 << min_code, end = clear + 1;
    // Only string lengths are kept; entries below clear are 1, and those from clear + 2 are
    // written as codes are added, before any lookup reaches them.
    uint16_t length[4096];
    for (int c = 0; c < clear; ++c) length[c] = 1;
    int next = clear + 2, code_size = min_code + 1, prev = -1;
    uint64_t total = 0;
    uint32_t bits = 0;
    int have = 0;
    size_t left_in_block = 0;
    for (;;) {
        // Codes are packed least significant bit first across the data sub-blocks, each led by its
        // length byte; a zero length is the terminator.
        while (have < code_size) {
            if (left_in_block == 0) {
                if (i >= b.size() || b[i] == 0) return total;  // the terminator: no more data
                left_in_block = b[i++];
            }
            if (i >= b.size()) return total;
            bits |= uint32_t(b[i++]) << have;
            have += 8;
            --left_in_block;
        }
        const int code = int(bits & ((1u << code_size) - 1));
        bits >>= code_size;
        have -= code_size;
        if (code == clear) {
            next = clear + 2;
            code_size = min_code + 1;
            prev = -1;
            continue;
        }
        if (code == end) return total;
        // The first code after a clear must be a literal, one pixel; a higher code has no string
        // yet.
        if (prev < 0) {
            if (code >= clear) return total;
            total += 1;
        } else {
            // A code above next has no entry, and once the table holds 4096 codes there is no next
            // code for it to stand for.
            if (code > next || (code == next && next >= 4096)) return total;
            total += code < next ? length[code] : uint64_t(length[prev]) + 1;
            if (next < 4096) {
                // Each new entry is the previous string plus one pixel; the cap keeps the length
                // inside uint16_t.
                length[next] = uint16_t(std::min<int>(length[prev] + 1, 4096));
                // The code width grows when next reaches 2^code_size: with min_code 2, codes start
                // at 3 bits and next reaching 8 switches to 4 bits, up to 12.
                if (++next == (1 << code_size) && code_size < 12) ++code_size;
            }
        }
        // Counting stops once the picture is covered, so trailing codes are not walked.
        if (total >= want) return total;
        prev = code;
    }
}

// A GIF whose first picture is whole: the blocks before it and its data sub-blocks, up to their
// terminator, lie within the file, and its codes give every pixel of the picture. (Qt's reader shows
// a cut-off file, or one whose data stops early, as a picture with its end blank.)
void check_gif(std::span<const uint8_t> b, const std::string& name) {
    auto truncated = [&] { throw Error(name + ": the file is truncated"); };
    // 13 bytes: the 6-byte signature plus the 7-byte logical screen descriptor.
    size_t i = 13;
    if (b.size() < i) truncated();
    // Bit 7 of byte 10 flags a global palette of 3 * 2^(n + 1) bytes, n being its low three bits;
    // n = 7 gives 768.
    if (b[10] & 0x80) i += size_t(3) << ((b[10] & 7) + 1);
    auto skip_sub_blocks = [&] {
        for (;;) {
            if (i >= b.size()) truncated();
            const size_t n = b[i++];
            if (n == 0) return;
            i += n;
        }
    };
    for (;;) {
        if (i >= b.size()) truncated();
        const uint8_t kind = b[i++];
        if (kind == 0x21) {  // extension: label, sub-blocks
            ++i;
            skip_sub_blocks();
        } else if (kind == 0x2C) {  // picture: descriptor, local palette, code size, data
            // The 9-byte descriptor holds left, top, width and height as 16-bit fields, then the
            // flags byte.
            if (i + 9 > b.size()) truncated();
            const uint64_t pixels = uint64_t(le16(b.data() + i + 4)) * le16(b.data() + i + 6);
            const uint8_t flags = b[i + 8];
            i += 9;
            if (flags & 0x80) i += size_t(3) << ((flags & 7) + 1);
            if (i >= b.size()) truncated();
            const int min_code = b[i++];  // LZW minimum code size
            const size_t data = i;
            // Walking to the terminator first proves every data sub-block lies within the file
            // before any code is counted.
            skip_sub_blocks();
            // Code sizes outside 2..8 are left to the reader, which refuses them.
            if (min_code >= 2 && min_code <= 8) {
                const uint64_t got = gif_lzw_pixels(b, data, min_code, pixels);
                if (got < pixels)
                    throw Error(name + ": the file is damaged (its picture data ends after " + std::to_string(got) +
                                " of " + std::to_string(pixels) + " pixels)");
            }
            // Only the first picture is checked; later blocks are left to the reader.
            return;
        } else if (kind == 0x3B) {
            throw Error(name + ": the file holds no picture");
        } else {
            throw Error(name + ": the file is damaged (unknown block " + std::to_string(kind) + ")");
        }
    }
}

// An icon file whose every entry lies within the file.
void check_ico(std::span<const uint8_t> b, const std::string& name) {
    if (b.size() < 6) throw Error(name + ": the file is truncated");
    // The entry count is at offset 4, and each 16-byte directory entry follows from offset 6, with
    // the data size at +8 and the data offset at +12.
    const size_t count = le16(b.data() + 4);
    if (count == 0) throw Error(name + ": the file holds no picture");
    const size_t table_end = 6 + 16 * count;
    if (table_end > b.size()) throw Error(name + ": the file is truncated");
    for (size_t k = 0; k < count; ++k) {
        const uint8_t* e = b.data() + 6 + 16 * k;
        const uint64_t size = le32(e + 8), offset = le32(e + 12);
        // The 64-bit sums cannot wrap; with one entry the table ends at 22, so an entry at offset
        // 22 of size 100 needs a file of at least 122 bytes.
        if (size == 0 || offset < table_end || offset + size > b.size())
            throw Error(name + ": the file is truncated or damaged (picture " + std::to_string(k + 1) + " of " +
                        std::to_string(count) + " lies outside it)");
    }
}

// Formats whose reader hands out a damaged picture as if it were whole are checked first.
void check_complete(std::span<const uint8_t> bytes, const std::string& format, const std::string& name) {
    if (format == "GIF") check_gif(bytes, name);
    else if (format == "ICO" || format == "CUR") check_ico(bytes, name);
}

Picture decode_with_qt(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels) {
    if (bytes.size() > uint64_t(std::numeric_limits<qsizetype>::max()))
        throw Error(name + ": the file is too large");
    // fromRawData wraps the bytes without copying, so bytes must stay alive while the reader uses
    // them, which holds within this call.
    const QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly)) throw Error(name + ": cannot be read");
    QImageReader reader(&buffer);
    // Orientation metadata is not applied; pixels come out as stored.
    reader.setAutoTransform(false);
    // canRead detects the format from the content; a format outside kGenericReads is refused even
    // when Qt has a plugin for it.
    if (!reader.canRead() || !generic_format_read(reader.format().toLower().toStdString()))
        throw Error(name + ": not a picture file this program can read");
    const std::string format = reader.format().toUpper().toStdString();
    // Runs before reading, so a damaged GIF or icon raises an error instead of coming back partly
    // blank.
    check_complete(bytes, format, name);
    // The header size is checked before any pixel memory is allocated; when the size is invalid,
    // only the check after decoding applies.
    const QSize size = reader.size();
    if (size.isValid() && uint64_t(size.width()) * uint64_t(size.height()) > max_pixels)
        throw Error(too_large(name, uint64_t(size.width()), uint64_t(size.height())));
    // The allocation limit is static, so this sets it for every QImageReader in the process.
    set_qt_allocation_limit(max_pixels);
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        const std::string why = reader.errorString().toStdString();
        throw Error(name + ": " + (why.empty() ? "the picture cannot be decoded" : why));
    }
    // Repeats the pixel check on the decoded size, which catches formats whose size was not known
    // up front.
    if (uint64_t(image.width()) * uint64_t(image.height()) > max_pixels)
        throw Error(too_large(name, uint64_t(image.width()), uint64_t(image.height())));
    Picture picture = from_qimage(image);
    picture.format = format.empty() ? "UNKNOWN" : format;
    return picture;
}

// Inverse of from_qimage: an opacity map selects RGBA8888, otherwise RGB888; the caller ensures
// both maps match in size.
QImage to_qimage(const RgbMap& rgb, const OpacityMap* opacity) {
    const int w = rgb.width(), h = rgb.height();
    if (opacity) {
        QImage image(w, h, QImage::Format_RGBA8888);
        if (image.isNull()) throw std::bad_alloc();
        for (int y = 0; y < h; ++y) {
            uchar* out = image.scanLine(y);
            const Rgb* in = rgb.row(y);
            const uint8_t* a = opacity->row(y);
            for (int x = 0; x < w; ++x, out += 4) {
                out[0] = in[x].r;
                out[1] = in[x].g;
                out[2] = in[x].b;
                out[3] = a[x];
            }
        }
        return image;
    }
    QImage image(w, h, QImage::Format_RGB888);
    if (image.isNull()) throw std::bad_alloc();
    for (int y = 0; y < h; ++y) {
        uchar* out = image.scanLine(y);
        const Rgb* in = rgb.row(y);
        for (int x = 0; x < w; ++x, out += 3) {
            out[0] = in[x].r;
            out[1] = in[x].g;
            out[2] = in[x].b;
        }
    }
    return image;
}

} // namespace

uint64_t max_picture_pixels() { return g_max_pixels.load(); }
void set_max_picture_pixels(uint64_t pixels) { g_max_pixels.store(pixels); }

namespace {

Picture from_bmp(BmpImage bmp) {
    Picture picture;
    picture.rgb = std::move(bmp.rgb);
    picture.opacity = std::move(bmp.alpha);
    picture.bit_depth = bmp.bits_per_pixel;
    picture.format = "BMP";
    return picture;
}

Picture decode_any(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels) {
    if (looks_like_bmp(bytes)) return from_bmp(decode_bmp(bytes, name, max_pixels));
    if (looks_like_jpeg(bytes)) {
        JpegImage jpeg = decode_jpeg(bytes, name, max_pixels);
        Picture picture;
        picture.rgb = std::move(jpeg.rgb);
        picture.bit_depth = jpeg.bits_per_pixel;
        picture.format = "JPEG";
        return picture;
    }
    if (looks_like_png(bytes)) {
        PngImage png = decode_png(bytes, name, max_pixels);
        Picture picture;
        picture.rgb = std::move(png.rgb);
        picture.opacity = std::move(png.alpha);
        picture.bit_depth = png.bits_per_pixel;
        picture.format = "PNG";
        return picture;
    }
    if (bytes.empty()) throw Error(name + ": not a picture file this program can read");
    return decode_with_qt(bytes, name, max_pixels);
}

} // namespace

// A decoder that returns zero pixels is turned into an error here, so callers always get at least
// one pixel.
Picture decode_picture(std::span<const uint8_t> bytes, const std::string& name) {
    Picture picture = decode_any(bytes, name, max_picture_pixels());
    if (picture.rgb.empty()) throw Error(name + ": the picture has no pixels");
    return picture;
}

Picture load_picture(const std::string& path) {
    uint64_t size = 0;
    // Only the first 2 bytes are read to recognise a BMP.
    if (looks_like_bmp(read_file_head(path, 2, kMaxPictureFileBytes, size))) {
        // Rows straight from the file into the maps.
        Picture picture = from_bmp(read_bmp_file(path, kMaxPictureFileBytes, max_picture_pixels()));
        if (picture.rgb.empty()) throw Error(path + ": the picture has no pixels");
        return picture;
    }
    // Any other file is read whole, up to 2 GiB (2 << 30 bytes).
    const ByteBuffer bytes = read_file_bytes(path, kMaxPictureFileBytes);
    return decode_picture(bytes, path);
}

void convert_picture(const std::string& in, const std::string& out, const SaveOptions& options) {
    // Streaming applies only to a .bmp output without bmp32 and to a JPEG or PNG input; every
    // other case falls through to load and save.
    if (file_extension(out) == "bmp" && !options.bmp32) {
        uint64_t size = 0;
        // 8 bytes hold the full 8-byte PNG signature.
        const ByteBuffer head = read_file_head(in, 8, kMaxPictureFileBytes, size);
        if (looks_like_jpeg(head) || looks_like_png(head)) {
            const ByteBuffer bytes = read_file_bytes(in, kMaxPictureFileBytes);
            // The output is committed only when rows were streamed; otherwise the picture is
            // loaded whole below.
            PendingWrite file(out);
            bool streamed = false;
            {
                BmpRowWriter writer(file);
                try {
                    if (looks_like_jpeg(bytes)) {
                        decode_jpeg_rows(bytes, in, max_picture_pixels(), writer);
                        streamed = true;
                    } else {
                        // An empty result means the PNG was not streamed, and the fallback below
                        // reads it again.
                        streamed = decode_png_rows(bytes, in, max_picture_pixels(), writer).has_value();
                    }
                } catch (const Error&) {
                    writer.finish();  // a writing error is the cause when it stopped the decoder
                    throw;
                }
                writer.finish();
            }
            if (streamed) {
                file.commit();
                return;
            }
        }
    }
    // Fallback for every other case, reading the input again from disk.
    const Picture pic = load_picture(in);
    save_picture(out, pic.rgb, pic.opacity ? &*pic.opacity : nullptr, options);
}

PictureInfo read_picture_info(const std::string& path) {
    // Headers lie in the first bytes; a JPEG or PNG with large metadata before its frame is read whole.
    constexpr size_t kHead = size_t(256) << 10;
    uint64_t file_size = 0;
    ByteBuffer head = read_file_head(path, kHead, kMaxPictureFileBytes, file_size);
    const uint64_t max_pixels = max_picture_pixels();
    auto too_large_check = [&](uint64_t w, uint64_t h) {
        if (w * h > max_pixels) throw Error(too_large(path, w, h));
    };
    if (looks_like_bmp(head)) {
        const BmpHeader h = read_bmp_header(head, file_size, path, max_pixels);
        return PictureInfo{"BMP", h.width, h.height, h.bits_per_pixel};
    }
    const bool whole = head.size() == file_size;
    if (looks_like_jpeg(head) || looks_like_png(head)) {
        // At most two passes: a failure on the first bytes retries with the whole file, and a
        // failure on the whole file is rethrown.
        for (;;) {
            try {
                if (looks_like_jpeg(head)) {
                    const JpegHeader h = read_jpeg_header(head, path);
                    if (h.width == 0 || h.height == 0) throw Error(path + ": the picture has no pixels");
                    too_large_check(h.width, h.height);
                    return PictureInfo{"JPEG", int(h.width), int(h.height), h.bits_per_pixel};
                }
                const PngHeader h = read_png_header(head, path);
                // Values above INT32_MAX would not survive the int casts below, so they are
                // refused.
                if (h.width == 0 || h.height == 0 || h.width > uint32_t(INT32_MAX) || h.height > uint32_t(INT32_MAX))
                    throw Error(path + ": the picture is too large (" + std::to_string(h.width) + " x " +
                                std::to_string(h.height) + " pixels)");
                too_large_check(h.width, h.height);
                return PictureInfo{"PNG", int(h.width), int(h.height), h.bits_per_pixel};
            } catch (const Error&) {
                if (whole || head.size() == file_size) throw;
                head = read_file_bytes(path, kMaxPictureFileBytes);  // the headers run past the first bytes
            }
        }
    }
    // Other formats are decoded in full to learn their size, reusing the head bytes when they hold
    // the whole file.
    const Picture p = decode_picture(whole ? std::move(head) : read_file_bytes(path, kMaxPictureFileBytes), path);
    return PictureInfo{p.format, p.rgb.width(), p.rgb.height(), p.bit_depth};
}

void save_picture(const std::string& path, const RgbMap& rgb, const OpacityMap* opacity, const SaveOptions& options) {
    if (opacity && (opacity->width() != rgb.width() || opacity->height() != rgb.height()))
        throw Error("Cannot save \"" + path + "\": the opacity map is " + std::to_string(opacity->width()) + " x " +
                    std::to_string(opacity->height()) + ", the picture " + std::to_string(rgb.width()) + " x " +
                    std::to_string(rgb.height()));
    if (rgb.width() < 1 || rgb.height() < 1) throw Error("Cannot save \"" + path + "\": the picture is empty");
    const std::string ext = file_extension(path);
    std::vector<uint8_t> bytes;
    if (ext == "bmp") {
        PendingWrite out(path);
        // bmp32 without an opacity map writes a fully opaque alpha of 255.
        if (options.bmp32 && !opacity) {
            const OpacityMap opaque(rgb.width(), rgb.height(), 255);
            write_bmp(out, rgb, &opaque);
        } else {
            write_bmp(out, rgb, options.bmp32 ? opacity : nullptr);
        }
        out.commit();
        return;
    } else if (ext == "jpg" || ext == "jpeg") {
        if (options.jpeg_quality < 1 || options.jpeg_quality > 100)
            throw Error("JPEG quality must be between 1 and 100");
        JpegOptions jpeg;
        jpeg.quality = options.jpeg_quality;
        jpeg.grey = options.jpeg_grey;
        jpeg.progressive = options.jpeg_progressive;
        bytes = encode_jpeg(rgb, jpeg);
    } else if (ext == "png") {
        write_file_atomic(path, encode_png(rgb, opacity));
        return;
    } else {
        // Only formats that keep every pixel at its size: no icon format (they rescale), no 8-bit
        // palette (GIF), no format whose readers stop at 32767 columns (PPM, XPM, XBM).
        const bool tiff = ext == "tif" || ext == "tiff";
        // Only TIFF and WebP pass to Qt, and both "tif" and "tiff" map to Qt's "tiff" writer.
        if (!tiff && ext != "webp")
            throw Error("Cannot save \"" + path + "\": \"" + ext + "\" is not a picture format this program can write " +
                        "(it writes BMP, JPEG, PNG, TIFF and WebP)");
        if (ext == "webp" && (rgb.width() > kMaxWebpSide || rgb.height() > kMaxWebpSide))
            throw Error("Cannot save \"" + path + "\": a WebP picture is at most " + std::to_string(kMaxWebpSide) + " x " +
                        std::to_string(kMaxWebpSide) + " pixels, this one " + std::to_string(rgb.width()) + " x " +
                        std::to_string(rgb.height()));
        const QByteArray format = QByteArray::fromStdString(tiff ? std::string("tiff") : ext);
        // The writer plugin may be absent, so availability is checked before encoding.
        if (!QImageWriter::supportedImageFormats().contains(format))
            throw Error("Cannot save \"" + path + "\": \"" + ext + "\" cannot be written on this system (no writer installed)");
        const QImage image = to_qimage(rgb, opacity);
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        // Encoding happens in memory, so a failed write leaves the target file untouched.
        if (!writer.write(image))
            throw Error("Cannot save \"" + path + "\": " + writer.errorString().toStdString());
        buffer.close();
        bytes.assign(reinterpret_cast<const uint8_t*>(encoded.constData()),
                     reinterpret_cast<const uint8_t*>(encoded.constData()) + encoded.size());
    }
    write_file_atomic(path, bytes);
}

} // namespace vlr
