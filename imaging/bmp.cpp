// BMP reading and writing.
//
// Reader rules:
// - Headers: OS/2 1.x (12 bytes, 3-byte palette entries), OS/2 2.x (16 or 64 bytes), Windows
//   INFO (40), V2 (52), V3 (56), V4 (108) and V5 (124); other sizes are refused.
// - Bit counts 1, 2, 4, 8 (palette), 16, 24, 32; RLE8, RLE4, OS/2 RLE24, BI_BITFIELDS and
//   BI_ALPHABITFIELDS. Embedded JPEG/PNG, OS/2 Huffman and 64-bit pictures are refused.
// - The palette holds biClrUsed entries (2^bits when 0, and never more than 2^bits are used); with
//   no count given it ends where the pixel data starts. A pixel whose index lies outside the
//   palette makes the file invalid.
// - RLE: pixels the stream never writes take palette entry 0 (black in RLE24). A run, literal or offset that passes
//   the end of a row or of the picture makes the file invalid, as does a stream that stops before
//   its end-of-picture marker. Compressed pictures cannot be top-down.
// - Bit fields: each mask must be contiguous, fit the pixel and not overlap the others; the red,
//   green and blue masks must not be empty. A field of n bits scales to 8 bits as
//   Round(v * 255 / (2^n - 1)) (never a tie: 2^n - 1 is odd).
// - Opacity: a 32-bit BI_RGB file keeps its fourth byte as it stands; a bit-field file with a
//   non-empty alpha mask gives that field; other files carry none.
// - Sizes: bfSize may understate the file (some writers put other values there) but never exceed
//   it; biSizeImage never exceeds the data after the pixel offset; uncompressed rows (padded to 4
//   bytes) must all be present. width * height is checked against max_pixels before allocating.
#include "imaging/bmp.h"

#include "base/error.h"
#include "imaging/parallel.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdlib>
#include <memory>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

namespace vlr {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
// The headers, masks and palette all lie in the first bytes: 14 + 124 + 16 + 256 x 4 < 2048.
constexpr uint64_t kHeadBytes = 2048;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
int32_t les32(const uint8_t* p) { return int32_t(le32(p)); }

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

enum class Coding { rgb, rle8, rle4, rle24, bitfields };

// One bit field: value = (pixel & mask) >> shift, scaled from 0..max to 0..255.
struct Field {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    std::vector<uint8_t> lut;  // max + 1 entries when max < 2^16

    void init(uint32_t m) {
        mask = m;
        if (m == 0) return;
        shift = std::countr_zero(m);
        max = m >> shift;
        if (max < 65536u) {
            lut.resize(size_t(max) + 1);
            for (uint32_t v = 0; v <= max; ++v) lut[v] = scale(v);
        }
    }
    // Round(v * 255 / max)
    uint8_t scale(uint32_t v) const { return uint8_t((uint64_t(v) * 255u + max / 2) / max); }
    uint8_t operator()(uint32_t pixel) const {
        const uint32_t v = (pixel & mask) >> shift;
        return lut.empty() ? scale(v) : lut[v];
    }
};

class Decoder {
public:
    Decoder(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels)
        : d_(bytes.data()), size_(bytes.size()), name_(name), max_pixels_(max_pixels) {}
    // Headers only: `head` holds the start of a file of `file_size` bytes (all of it when shorter than
    // kHeadBytes); the sizes are checked against the whole file, no pixel is read.
    Decoder(std::span<const uint8_t> head, uint64_t file_size, const std::string& name, uint64_t max_pixels)
        : d_(head.data()), size_(size_t(file_size)), name_(name), max_pixels_(max_pixels) {
        if (head.size() < std::min<uint64_t>(file_size, kHeadBytes))
            throw std::logic_error("a BMP header read needs the first bytes of the file");
    }

    BmpHeader header() {
        read_headers();
        return BmpHeader{width_, height_, bits_};
    }

    // Uncompressed rows come from the file through `read_at` (offset, length), never from the bytes
    // given (the head); a compressed picture returns nothing and is read whole by the caller.
    std::optional<BmpImage> run_from_file(int threads, std::function<void(uint8_t*, uint64_t, size_t)> read_at) {
        read_headers();
        if (coding_ == Coding::rle8 || coding_ == Coding::rle4 || coding_ == Coding::rle24) return std::nullopt;
        read_at_ = std::move(read_at);
        return run(threads, false);
    }

    BmpImage run(int threads, bool headers = true) {
        if (headers) read_headers();
        BmpImage out;
        out.bits_per_pixel = bits_;
        // Uncompressed rows write every pixel; RLE fills the map first.
        out.rgb = RgbMap(width_, height_, no_fill);
        if (has_alpha_) out.alpha = OpacityMap(width_, height_, no_fill);
        threads_ = threads;
        switch (coding_) {
        case Coding::rgb:
            if (bits_ <= 8) decode_indexed(out);
            else if (bits_ == 24) decode_24(out);
            else if (bits_ == 32) decode_32(out);
            else decode_fields(out);
            break;
        case Coding::bitfields: decode_fields(out); break;
        case Coding::rle8:
        case Coding::rle4:
        case Coding::rle24: decode_rle(out); break;
        }
        return out;
    }

private:
    [[noreturn]] void fail(const std::string& what) const { throw Error(name_ + ": " + what); }

    void read_headers() {
        if (size_ < 2 || d_[0] != 'B' || d_[1] != 'M') fail("not a BMP file");
        if (size_ < kFileHeaderSize + 4) fail("the file is too short for a BMP header");
        const uint32_t file_size = le32(d_ + 2);
        const uint32_t offset = le32(d_ + 10);
        const uint32_t hs = le32(d_ + 14);
        if (hs != 12 && hs != 16 && hs != 40 && hs != 52 && hs != 56 && hs != 64 && hs != 108 && hs != 124)
            fail("unsupported BMP header size " + std::to_string(hs));
        if (uint64_t(kFileHeaderSize) + hs > size_) fail("the BMP header is truncated");
        const uint8_t* h = d_ + kFileHeaderSize;
        const bool os2_v1 = hs == 12;
        const bool os2_v2 = hs == 16 || hs == 64;

        int64_t w, ht;
        uint32_t planes, compression = 0, size_image = 0, colours_used = 0;
        int32_t xdens = 0, ydens = 0;
        if (os2_v1) {
            w = le16(h + 4);
            ht = le16(h + 6);
            planes = le16(h + 8);
            bits_ = le16(h + 10);
        } else {
            w = les32(h + 4);
            ht = les32(h + 8);
            planes = le16(h + 12);
            bits_ = le16(h + 14);
            if (hs >= 40) {
                compression = le32(h + 16);
                size_image = le32(h + 20);
                xdens = les32(h + 24);
                ydens = les32(h + 28);
                colours_used = le32(h + 32);
            }
        }

        if (w <= 0) fail("the width " + std::to_string(w) + " is not positive");
        if (ht == 0) fail("the height is zero");
        top_down_ = ht < 0;
        if (top_down_) ht = -ht;  // int64: safe for INT32_MIN
        if (ht > std::numeric_limits<int32_t>::max()) fail("the height is out of range");
        width_ = int(w);
        height_ = int(ht);
        if (planes != 1) fail("the number of colour planes is " + std::to_string(planes) + ", not 1");

        switch (compression) {
        case 0: coding_ = Coding::rgb; break;
        case 1: coding_ = Coding::rle8; break;
        case 2: coding_ = Coding::rle4; break;
        case 3:
            if (os2_v2) fail("Huffman-compressed pictures are not supported");
            coding_ = Coding::bitfields;
            break;
        case 4:
            if (!os2_v2) fail("embedded JPEG pictures are not supported");
            coding_ = Coding::rle24;
            break;
        case 5: fail("embedded PNG pictures are not supported");
        case 6: coding_ = Coding::bitfields; break;
        default: fail("unknown compression " + std::to_string(compression));
        }

        if (bits_ != 1 && bits_ != 2 && bits_ != 4 && bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32)
            fail("unsupported bit count " + std::to_string(bits_));
        const bool bad_combination = (coding_ == Coding::rle8 && bits_ != 8) ||
                                     (coding_ == Coding::rle4 && bits_ != 4) ||
                                     (coding_ == Coding::rle24 && bits_ != 24) ||
                                     (coding_ == Coding::bitfields && bits_ != 16 && bits_ != 32);
        if (bad_combination)
            fail("compression " + std::to_string(compression) + " cannot be used with " +
                 std::to_string(bits_) + " bits per pixel");
        const bool rle = coding_ == Coding::rle8 || coding_ == Coding::rle4 || coding_ == Coding::rle24;
        if (rle && top_down_) fail("a compressed picture cannot be top-down");

        // Pixels are non-square within reason (2:1 is common); beyond 100:1 the header is garbage.
        if (xdens > 0 && ydens > 0 && (int64_t(xdens) > 100 * int64_t(ydens) || int64_t(ydens) > 100 * int64_t(xdens)))
            fail("the pixel density " + std::to_string(xdens) + " x " + std::to_string(ydens) +
                 " pixels per metre is not sensible");

        const uint64_t pixels = uint64_t(width_) * uint64_t(height_);
        if (pixels > max_pixels_)
            fail("the picture of " + std::to_string(width_) + " x " + std::to_string(height_) +
                 " pixels exceeds the limit of " + std::to_string(max_pixels_) + " pixels");

        if (file_size > size_)
            fail("the file is truncated (" + std::to_string(size_) + " of " + std::to_string(file_size) + " bytes)");

        uint64_t pos = kFileHeaderSize + hs;  // after the header: masks, then the palette
        if (coding_ == Coding::bitfields) read_masks(compression, hs, pos);
        else if (coding_ == Coding::rgb && bits_ == 16) {
            red_.init(0x7c00);
            green_.init(0x03e0);
            blue_.init(0x001f);
        }
        has_alpha_ = (coding_ == Coding::rgb && bits_ == 32) || alpha_.mask != 0;

        if (offset > size_) fail("the pixel data offset " + std::to_string(offset) + " lies beyond the end of the file");
        if (offset < pos) fail("the pixel data offset " + std::to_string(offset) + " points inside the header");
        offset_ = offset;
        if (size_image != 0 && size_image > size_ - offset_)
            fail("the image size " + std::to_string(size_image) + " exceeds the data in the file");

        if (bits_ <= 8) read_palette(pos, os2_v1 ? 3 : 4, os2_v1 ? 0 : colours_used);

        if (!rle) {
            stride_ = (uint64_t(width_) * uint64_t(bits_) + 31) / 32 * 4;
            const uint64_t available = size_ - offset_;
            if (stride_ > available / uint64_t(height_) || stride_ * uint64_t(height_) > available)
                fail("the pixel data is truncated");
        }
    }

    void read_masks(uint32_t compression, uint32_t hs, uint64_t& pos) {
        const bool with_alpha = compression == 6;
        uint32_t m[4] = {0, 0, 0, 0};
        if (hs >= 52) {
            const uint8_t* h = d_ + kFileHeaderSize + 40;
            for (int i = 0; i < 3; ++i) m[i] = le32(h + 4 * i);
            if (hs >= 56) m[3] = le32(h + 12);
        } else {
            const int n = with_alpha ? 4 : 3;
            if (pos + 4u * n > size_) fail("the colour masks are truncated");
            for (int i = 0; i < n; ++i) m[i] = le32(d_ + pos + 4 * i);
            pos += 4u * n;
        }
        static const char* const names[4] = {"red", "green", "blue", "alpha"};
        for (int i = 0; i < 4; ++i) {
            if (m[i] == 0) {
                if (i < 3) fail(std::string("the ") + names[i] + " mask is empty");
                continue;
            }
            if (bits_ == 16 && m[i] > 0xffffu) fail(std::string("the ") + names[i] + " mask does not fit 16 bits");
            const uint32_t v = m[i] >> std::countr_zero(m[i]);
            if ((v & (v + 1)) != 0) fail(std::string("the ") + names[i] + " mask is not contiguous");
            for (int j = 0; j < i; ++j)
                if (m[i] & m[j]) fail("the colour masks overlap");
        }
        red_.init(m[0]);
        green_.init(m[1]);
        blue_.init(m[2]);
        alpha_.init(m[3]);
    }

    void read_palette(uint64_t start, uint32_t entry, uint32_t colours_used) {
        const uint32_t full = 1u << bits_;
        uint64_t count;
        if (colours_used != 0) {
            if (start + uint64_t(colours_used) * entry > size_)
                fail("the palette of " + std::to_string(colours_used) + " colours does not fit in the file");
            count = std::min<uint64_t>(colours_used, full);
        } else {
            // No count given: the palette ends where the pixel data starts.
            count = std::min<uint64_t>(full, (offset_ - start) / entry);
        }
        if (count == 0) fail("the palette is empty");
        palette_size_ = uint32_t(count);
        for (uint32_t i = 0; i < palette_size_; ++i) {
            const uint8_t* p = d_ + start + uint64_t(i) * entry;
            palette_[i] = Rgb{p[2], p[1], p[0]};
        }
    }

    // Row y of the picture for stored row r (stored rows run bottom-up unless the height is negative).
    int picture_row(int r) const { return top_down_ ? r : height_ - 1 - r; }

    [[noreturn]] void bad_index(uint32_t index) const {
        fail("the palette index " + std::to_string(index) + " is out of range (the palette has " +
             std::to_string(palette_size_) + " colours)");
    }

    // Runs fn(first, end) over ranges of stored rows: uncompressed rows are independent, so they are
    // split across threads (a range of at least 64K pixels each). An error is the one the sequential
    // order meets first: parallel_rows rethrows the first failing range's.
    // fn(r0, r1, first) gets the stored rows [r0, r1) at `first`, one after another `stride_` apart: in
    // the bytes given, or, for a file, read into a buffer of the thread's own a few hundred KiB at a time.
    template <class Fn>
    void rows(Fn&& fn) {
        auto range = [&](int r0, int r1) {
            if (!read_at_) {
                fn(r0, r1, d_ + offset_ + uint64_t(r0) * stride_);
                return;
            }
            const int chunk = int(std::clamp<uint64_t>((uint64_t(256) << 10) / stride_, 1, uint64_t(r1 - r0)));
            std::vector<uint8_t> buffer(size_t(chunk) * stride_);
            for (int c0 = r0; c0 < r1; c0 += chunk) {
                const int c1 = std::min(r1, c0 + chunk);
                read_at_(buffer.data(), offset_ + uint64_t(c0) * stride_, size_t(c1 - c0) * stride_);
                fn(c0, c1, buffer.data());
            }
        };
        const int min_rows = std::max(1, int((int64_t(1) << 16) / std::max(width_, 1)));
        if (threads_ == 1 || height_ <= min_rows) {
            range(0, height_);
            return;
        }
        parallel_rows(height_, range, min_rows);
    }

    void decode_indexed(BmpImage& out) {
        const int bits = bits_;
        const uint32_t mask = (1u << bits) - 1;
        const bool check = palette_size_ < (1u << bits);
        Rgb* const base = out.rgb.data();
        rows([&](int r0, int r1, const uint8_t* first) {
        for (int r = r0; r < r1; ++r) {
            const uint8_t* src = first + uint64_t(r - r0) * stride_;
            Rgb* dst = base + size_t(picture_row(r)) * size_t(width_);
            if (bits == 8) {
                for (int x = 0; x < width_; ++x) {
                    const uint8_t i = src[x];
                    if (check && i >= palette_size_) bad_index(i);
                    dst[x] = palette_[i];
                }
            } else {
                // Leftmost pixel in the most significant bits.
                int shift = 8 - bits;
                for (int x = 0; x < width_; ++x) {
                    const uint32_t i = (*src >> shift) & mask;
                    if (check && i >= palette_size_) bad_index(i);
                    dst[x] = palette_[i];
                    shift -= bits;
                    if (shift < 0) {
                        shift = 8 - bits;
                        ++src;
                    }
                }
            }
        }
        });
    }

    void decode_24(BmpImage& out) {
        Rgb* const base = out.rgb.data();
        rows([&](int r0, int r1, const uint8_t* first) {
            for (int r = r0; r < r1; ++r) {
                const uint8_t* src = first + uint64_t(r - r0) * stride_;
                Rgb* dst = base + size_t(picture_row(r)) * size_t(width_);
                for (int x = 0; x < width_; ++x, src += 3) dst[x] = Rgb{src[2], src[1], src[0]};
            }
        });
    }

    void decode_32(BmpImage& out) {
        Rgb* const base = out.rgb.data();
        uint8_t* const alpha = out.alpha->data();
        rows([&](int r0, int r1, const uint8_t* first) {
            for (int r = r0; r < r1; ++r) {
                const uint8_t* src = first + uint64_t(r - r0) * stride_;
                const size_t y = size_t(picture_row(r));
                Rgb* dst = base + y * size_t(width_);
                uint8_t* a = alpha + y * size_t(width_);
                for (int x = 0; x < width_; ++x, src += 4) {
                    dst[x] = Rgb{src[2], src[1], src[0]};
                    a[x] = src[3];
                }
            }
        });
    }

    void decode_fields(BmpImage& out) {
        const bool wide = bits_ == 32;
        Rgb* const base = out.rgb.data();
        uint8_t* const alpha = has_alpha_ ? out.alpha->data() : nullptr;
        rows([&](int r0, int r1, const uint8_t* first) {
            for (int r = r0; r < r1; ++r) {
                const uint8_t* src = first + uint64_t(r - r0) * stride_;
                const size_t y = size_t(picture_row(r));
                Rgb* dst = base + y * size_t(width_);
                for (int x = 0; x < width_; ++x) {
                    const uint32_t px = wide ? le32(src + 4 * x) : le16(src + 2 * x);
                    dst[x] = Rgb{red_(px), green_(px), blue_(px)};
                }
                if (alpha) {
                    uint8_t* a = alpha + y * size_t(width_);
                    for (int x = 0; x < width_; ++x) a[x] = alpha_(wide ? le32(src + 4 * x) : le16(src + 2 * x));
                }
            }
        });
    }

    // RLE streams: (n, v) repeats v n times; (0, 0) ends a row, (0, 1) ends the picture,
    // (0, 2, dx, dy) moves right and up, (0, n >= 3) is n literal pixels padded to 16 bits.
    // RLE4 repeats alternate the two nibbles of v; RLE24 stores each pixel as B, G, R.
    void decode_rle(BmpImage& out) {
        const Rgb fill = coding_ == Coding::rle24 ? Rgb{} : palette_[0];
        out.rgb.fill(fill);
        const uint8_t* p = d_ + offset_;
        const uint8_t* const end = d_ + size_;
        const int value_bytes = coding_ == Coding::rle24 ? 3 : 1;
        int x = 0, y = 0;  // y counts rows from the bottom
        auto index = [&](uint32_t i) -> const Rgb& {
            if (i >= palette_size_) bad_index(i);
            return palette_[i];
        };
        auto room = [&](uint32_t n) {
            if (y >= height_) fail("an RLE run passes the end of the picture");
            if (n > uint32_t(width_ - x)) fail("an RLE run passes the end of a row");
        };
        for (;;) {
            if (end - p < 2) fail("the RLE data ends before its end-of-picture marker");
            const uint32_t n = p[0];
            if (n > 0) {
                if (end - p < 1 + value_bytes) fail("the RLE data ends before its end-of-picture marker");
                room(n);
                Rgb* dst = out.rgb.row(height_ - 1 - y) + x;
                if (coding_ == Coding::rle8) {
                    std::fill(dst, dst + n, index(p[1]));
                } else if (coding_ == Coding::rle4) {
                    const Rgb& hi = index(p[1] >> 4);
                    const Rgb& lo = index(p[1] & 15);
                    for (uint32_t i = 0; i < n; ++i) dst[i] = (i & 1) ? lo : hi;
                } else {
                    std::fill(dst, dst + n, Rgb{p[3], p[2], p[1]});
                }
                x += int(n);
                p += 1 + value_bytes;
                continue;
            }
            const uint32_t code = p[1];
            p += 2;
            if (code == 0) {
                if (y >= height_) fail("the RLE data passes the end of the picture");
                x = 0;
                ++y;
            } else if (code == 1) {
                return;
            } else if (code == 2) {
                if (end - p < 2) fail("the RLE data ends before its end-of-picture marker");
                const uint32_t dx = p[0], dy = p[1];
                p += 2;
                if (dx > uint32_t(width_ - x) || dy > uint32_t(height_ - y))
                    fail("an RLE offset moves past the picture");
                x += int(dx);
                y += int(dy);
            } else {
                const uint32_t bytes = coding_ == Coding::rle4 ? (code + 1) / 2 : code * uint32_t(value_bytes);
                const uint32_t padded = bytes + (bytes & 1);
                if (uint64_t(end - p) < padded) fail("the RLE data ends before its end-of-picture marker");
                room(code);
                Rgb* dst = out.rgb.row(height_ - 1 - y) + x;
                if (coding_ == Coding::rle8) {
                    for (uint32_t i = 0; i < code; ++i) dst[i] = index(p[i]);
                } else if (coding_ == Coding::rle4) {
                    for (uint32_t i = 0; i < code; ++i) dst[i] = index((i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4);
                } else {
                    for (uint32_t i = 0; i < code; ++i) dst[i] = Rgb{p[3 * i + 2], p[3 * i + 1], p[3 * i]};
                }
                x += int(code);
                p += padded;
            }
        }
    }

    const uint8_t* d_;
    size_t size_;
    int threads_ = 0;
    std::function<void(uint8_t*, uint64_t, size_t)> read_at_;
    const std::string& name_;
    uint64_t max_pixels_;

    int width_ = 0, height_ = 0, bits_ = 0;
    bool top_down_ = false;
    bool has_alpha_ = false;
    Coding coding_ = Coding::rgb;
    uint64_t offset_ = 0, stride_ = 0;
    Field red_, green_, blue_, alpha_;
    std::array<Rgb, 256> palette_{};
    uint32_t palette_size_ = 0;
};

} // namespace

bool looks_like_bmp(std::span<const uint8_t> bytes) {
    return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M';
}

BmpImage decode_bmp(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels, int threads) {
    return Decoder(bytes, name, max_pixels).run(threads);
}

uint64_t bmp_head_bytes() { return kHeadBytes; }

BmpImage read_bmp_file(const std::string& path, uint64_t max_bytes, uint64_t max_pixels, int threads) {
    ReadableFile file(path, max_bytes);
    ByteBuffer head(size_t(std::min<uint64_t>(file.size(), kHeadBytes)));
    file.read_at(head.data(), 0, head.size());
    std::optional<BmpImage> image = Decoder(head, file.size(), path, max_pixels)
                                        .run_from_file(threads, [&](uint8_t* to, uint64_t offset, size_t n) {
                                            file.read_at(to, offset, n);
                                        });
    if (image) return std::move(*image);
    ByteBuffer all(size_t(file.size()));
    file.read_at(all.data(), 0, all.size());
    return Decoder(all, path, max_pixels).run(threads);
}

BmpHeader read_bmp_header(std::span<const uint8_t> head, uint64_t file_size, const std::string& name,
                          uint64_t max_pixels) {
    return Decoder(head, file_size, name, max_pixels).header();
}

namespace {

// The 54 bytes of headers of a file of `total` bytes.
void encode_header(uint8_t* p, int w, int h, int bytes_pp, size_t total) {
    const size_t header = kFileHeaderSize + 40;
    std::memset(p, 0, header);
    p[0] = 'B';
    p[1] = 'M';
    put32(p + 2, uint32_t(total));
    put32(p + 10, uint32_t(header));
    uint8_t* info = p + kFileHeaderSize;
    put32(info + 0, 40);
    put32(info + 4, uint32_t(w));
    put32(info + 8, uint32_t(h));
    put16(info + 12, 1);
    put16(info + 14, uint32_t(bytes_pp * 8));
    put32(info + 16, 0);  // BI_RGB
    put32(info + 20, uint32_t(total - header));
    put32(info + 24, 2835);  // 72 dpi
    put32(info + 28, 2835);
}

// One row of w pixels R, G, B as B, G, R.
void bgr_row_plain(uint8_t* dst, const Rgb* src, int from, int w) {
    for (int x = from; x < w; ++x) {
        dst[3 * size_t(x)] = src[x].b;
        dst[3 * size_t(x) + 1] = src[x].g;
        dst[3 * size_t(x) + 2] = src[x].r;
    }
}
#if defined(__x86_64__) || defined(__i386__)
// Four pixels per step: 16 bytes read and stored, of which the first 12 are the four pixels swapped
// (the other 4, past them, are rewritten by the next step or the plain tail); steps stop where 16
// bytes would pass the end of the row.
__attribute__((target("ssse3"))) void bgr_row_ssse3(uint8_t* dst, const Rgb* src, int w) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    const auto* in = reinterpret_cast<const uint8_t*>(src);
    int x = 0;
    for (; 3 * size_t(x) + 16 <= 3 * size_t(w); x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * size_t(x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * size_t(x)), _mm_shuffle_epi8(v, swap));
    }
    bgr_row_plain(dst, src, x, w);
}
#endif
void bgr_row(uint8_t* dst, const Rgb* src, int w) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        bgr_row_ssse3(dst, src, w);
        return;
    }
#endif
    bgr_row_plain(dst, src, 0, w);
}

// Stored rows [s0, s1) (bottom-up: stored row s is picture row h - 1 - s) into `to`, each pixel B, G, R(,
// fourth byte), each row padded with zeros to `stride`; rows encoded in parallel.
void encode_rows(uint8_t* to, const RgbMap& rgb, const OpacityMap* fourth, int s0, int s1, size_t stride) {
    const int w = rgb.width(), h = rgb.height();
    const size_t used = size_t(w) * size_t(fourth ? 4 : 3);
    const int min_rows = std::max(1, int((int64_t(1) << 16) / std::max(w, 1)));
    parallel_rows(s1 - s0, [&](int r0, int r1) {
        for (int r = r0; r < r1; ++r) {
            uint8_t* dst = to + size_t(r) * stride;
            std::memset(dst + used, 0, stride - used);
            const int y = h - 1 - (s0 + r);
            const Rgb* src = rgb.row(y);
            if (fourth) {
                const uint8_t* a = fourth->row(y);
                for (int x = 0; x < w; ++x, dst += 4) {
                    dst[0] = src[x].b;
                    dst[1] = src[x].g;
                    dst[2] = src[x].r;
                    dst[3] = a[x];
                }
            } else {
                bgr_row(dst, src, w);
            }
        }
    }, min_rows);
}

// The whole file into `p` (`total` bytes).
void encode_into(uint8_t* p, const RgbMap& rgb, const OpacityMap* fourth, size_t total, size_t stride) {
    encode_header(p, rgb.width(), rgb.height(), fourth ? 4 : 3, total);
    encode_rows(p + kFileHeaderSize + 40, rgb, fourth, 0, rgb.height(), stride);
}

// The file's length, and the row stride.
std::pair<size_t, size_t> encoded_size(const RgbMap& rgb, const OpacityMap* fourth) {
    if (fourth && (fourth->width() != rgb.width() || fourth->height() != rgb.height()))
        throw Error("the opacity map does not match the picture size");
    const int bytes_pp = fourth ? 4 : 3;
    const size_t stride = (size_t(rgb.width()) * bytes_pp + 3) / 4 * 4;
    const size_t image = stride * size_t(rgb.height());
    const size_t header = kFileHeaderSize + 40;
    if (image > std::numeric_limits<uint32_t>::max() - header) throw Error("the picture is too large for a BMP file");
    return {header + image, stride};
}

} // namespace

std::vector<uint8_t> encode_bmp(const RgbMap& rgb, const OpacityMap* fourth) {
    const auto [total, stride] = encoded_size(rgb, fourth);
    std::vector<uint8_t> out(total);
    encode_into(out.data(), rgb, fourth, total, stride);
    return out;
}

void write_bmp(PendingWrite& out, const RgbMap& rgb, const OpacityMap* fourth) {
    const auto [total, stride] = encoded_size(rgb, fourth);
    uint8_t header[kFileHeaderSize + 40];
    encode_header(header, rgb.width(), rgb.height(), fourth ? 4 : 3, total);
    out.write(header);
    // Rows in pieces of about 4 MiB through one buffer, each piece one write.
    const int h = rgb.height();
    const int chunk = int(std::clamp<uint64_t>((uint64_t(4) << 20) / stride, 1, uint64_t(std::max(h, 1))));
    std::vector<uint8_t> buffer(size_t(chunk) * stride);
    for (int s0 = 0; s0 < h; s0 += chunk) {
        const int s1 = std::min(h, s0 + chunk);
        encode_rows(buffer.data(), rgb, fourth, s0, s1, stride);
        out.write(std::span<const uint8_t>(buffer.data(), size_t(s1 - s0) * stride));
    }
}

BmpRowWriter::~BmpRowWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
}

bool BmpRowWriter::begin(int width, int height) noexcept {
    try {
        width_ = width;
        height_ = height;
        stride_ = (size_t(width) * 3 + 3) / 4 * 4;
        const size_t header = kFileHeaderSize + 40;
        const uint64_t image = uint64_t(stride_) * uint64_t(height);
        if (image > std::numeric_limits<uint32_t>::max() - header) throw Error("the picture is too large for a BMP file");
        uint8_t head[kFileHeaderSize + 40];
        encode_header(head, width, height, 3, size_t(header + image));
        out_.write_at(0, head);
        for (auto& b : batch_) b.resize(size_t(kSinkBatchRows) * size_t(width));
        writer_ = std::thread([this] { write_batches(); });
        return true;
    } catch (...) {
        error_ = std::current_exception();
        return false;
    }
}

Rgb* BmpRowWriter::room(int y, int) noexcept {
    const int b = (y / kSinkBatchRows) % 2;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return batch_rows_[b] == 0 || error_; });
    if (error_) return nullptr;
    return batch_[b].data();
}

bool BmpRowWriter::filled(int y, int rows) noexcept {
    const int b = (y / kSinkBatchRows) % 2;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (error_) return false;
        batch_y_[b] = y;
        batch_rows_[b] = rows;
    }
    changed_.notify_all();
    return true;
}

// Stored rows are bottom-up: picture rows [y, y + n) are stored rows [h - y - n, h - y), one block.
// A block is one write, at its place in the file. Batches come top row first, so the blocks fill the
// file from its end towards its start.
//
// Files of 8 MiB and more are written around the page cache where the file system allows it: aligned
// writes of whole 4 KiB pages. Each block is laid out in an aligned buffer at its place within its
// pages, followed by the bytes the previous block left over (`carry`: at its start, below its first
// page boundary, less than a page); the whole pages are written, the part below the first boundary
// becomes the next carry. The first carry is the zeros from the file's end up to the page boundary
// (cut off at the end); the last, with the header written first, goes through the ordinary path.
void BmpRowWriter::write_batches() {
    constexpr size_t kPage = PendingWrite::kDirectAlignment;
    const uint64_t header = kFileHeaderSize + 40;
    const uint64_t file_size = header + uint64_t(height_) * stride_;
    const bool direct = file_size >= (uint64_t(8) << 20);
    const size_t block_bytes = size_t(kSinkBatchRows) * stride_;
    const size_t buffer_bytes = direct ? (block_bytes + 3 * kPage) / kPage * kPage : block_bytes;
    std::unique_ptr<uint8_t, void (*)(void*)> buffer(
        static_cast<uint8_t*>(direct ? std::aligned_alloc(kPage, buffer_bytes) : std::malloc(buffer_bytes)), std::free);
    std::vector<uint8_t> carry;
    uint64_t carry_at = file_size, top = (file_size + kPage - 1) / kPage * kPage;  // bytes from `top` on are written
    if (direct) carry.assign(size_t(top - file_size), 0);
    const size_t used = size_t(width_) * 3;
    for (;;) {
        int y, n;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return batch_rows_[next_] > 0 || closing_; });
            if (batch_rows_[next_] == 0) return;
            y = batch_y_[next_];
            n = batch_rows_[next_];
        }
        try {
            if (!buffer) throw std::bad_alloc();
            const uint64_t at = header + uint64_t(height_ - y - n) * stride_;
            const uint64_t base = direct ? at / kPage * kPage : at;
            uint8_t* bytes = buffer.get() + (at - base);
            const Rgb* rows = batch_[next_].data();
            for (int k = 0; k < n; ++k) {
                // the k-th stored row of the block is picture row y + n - 1 - k
                const Rgb* src = rows + size_t(n - 1 - k) * size_t(width_);
                uint8_t* dst = bytes + size_t(k) * stride_;
                bgr_row(dst, src, width_);
                std::memset(dst + used, 0, stride_ - used);
            }
            const size_t len = size_t(n) * stride_;
            if (!direct) {
                out_.write_at(at, std::span<const uint8_t>(bytes, len));
            } else {
                // [at, top): the block, then the carry
                std::memcpy(bytes + len, carry.data(), carry.size());
                const uint64_t first_page = (at + kPage - 1) / kPage * kPage;
                if (first_page < top) {
                    const std::span<const uint8_t> pages(buffer.get() + (first_page - base), size_t(top - first_page));
                    if (!out_.write_direct_at(first_page, pages)) out_.write_at(first_page, pages);
                    top = first_page;
                }
                carry.assign(bytes, bytes + (top - at));
                carry_at = at;
                if (y + n == height_) {
                    // the last block: what is left below the first page, then the file's exact size
                    out_.write_at(carry_at, carry);
                    out_.resize(file_size);
                }
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch_rows_[next_] = 0;
            next_ = 1 - next_;
        }
        changed_.notify_all();
    }
}

void BmpRowWriter::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (error_) std::rethrow_exception(error_);
}

ByteBuffer encode_bmp_buffer(const RgbMap& rgb, const OpacityMap* fourth) {
    const auto [total, stride] = encoded_size(rgb, fourth);
    ByteBuffer out(total);
    encode_into(out.data(), rgb, fourth, total, stride);
    return out;
}

} // namespace vlr
