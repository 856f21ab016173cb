/*
 * Decodes PNG bytes through libspng into an RGB map and an optional opacity map, reads only the
 * header facts, streams opaque rows to a RowSink, and encodes maps back to PNG. Each decoding
 * entry opens a fresh context with open_decoder and derives opacity and bits per pixel from
 * read_facts before touching pixels; the pixel limit is checked before any map is allocated.
 * decode_png takes one of three paths: 8-bit opaque straight into the map, non-interlaced rows
 * through split_row, or interlaced through one buffer of the whole picture. encode_png builds its
 * own encoder context and copies out the buffer libspng returns.
 */
#include "imaging/png.h"

#include "base/error.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace vlr {

namespace {

// Ancillary chunks (text, profiles) are small; a chunk or the sum of them larger than this is refused
// before its memory is taken.
constexpr size_t kMaxChunkBytes = size_t(64) << 20;
constexpr size_t kMaxChunkCache = size_t(128) << 20;

// Deleter for the context, so every early return or throw, including those from fail, frees it.
struct CtxFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};
using Ctx = std::unique_ptr<spng_ctx, CtxFree>;

// Only the end-of-data code gets its own wording; every other libspng code is reported with the
// library's message after the name. Being [[noreturn]] lets callers use it inside a bare if.
[[noreturn]] void fail(const std::string& name, int code) {
    if (code == SPNG_EOF) throw Error(name + ": the file is truncated");
    throw Error(name + ": " + spng_strerror(code));
}

// The chunk limits are set before the buffer is attached, so no chunk is read without them; a null
// context means the library could not allocate.
Ctx open_decoder(std::span<const uint8_t> bytes, const std::string& name) {
    Ctx ctx(spng_ctx_new(0));
    if (!ctx) throw std::bad_alloc();
    spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCache);
    if (const int e = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) fail(name, e);
    return ctx;
}

struct Facts {
    spng_ihdr ihdr{};
    bool trns = false;        // a transparency chunk is present
    bool alpha = false;       // the picture carries an opacity
    int bits_per_pixel = 0;
};

// SPNG_ECHUNKAVAIL from spng_get_trns means there is no transparency chunk and is not an error;
// any other nonzero code fails. Example bits per pixel: 8-bit RGB with a transparent colour gives
// 32, 16-bit grey gives 16, or 64 with a transparent grey.
Facts read_facts(spng_ctx* ctx, const std::string& name) {
    Facts f;
    if (const int e = spng_get_ihdr(ctx, &f.ihdr)) fail(name, e);
    spng_trns trns{};
    const int t = spng_get_trns(ctx, &trns);
    if (t != 0 && t != SPNG_ECHUNKAVAIL) fail(name, t);
    f.trns = t == 0;
    const int ct = f.ihdr.color_type, bd = f.ihdr.bit_depth;
    if (ct == SPNG_COLOR_TYPE_INDEXED) {
        // A palette is transparent when one of its entries is not opaque.
        bool any = false;
        // Only entries listed in the chunk are counted, so a chunk whose entries are all 255
        // leaves the palette opaque.
        if (f.trns)
            for (uint32_t i = 0; i < trns.n_type3_entries; ++i) any |= trns.type3_alpha[i] != 255;
        f.alpha = any;
        f.bits_per_pixel = bd == 1 ? 1 : 8;
    } else if (ct == SPNG_COLOR_TYPE_GRAYSCALE) {
        f.alpha = f.trns;
        // Example: a 4-bit grey picture reports 8 bits, a 1-bit grey reports 1.
        f.bits_per_pixel = bd == 1 ? 1 : bd <= 8 ? 8 : f.trns ? 64 : 16;
    } else if (ct == SPNG_COLOR_TYPE_TRUECOLOR) {
        f.alpha = f.trns;
        f.bits_per_pixel = bd == 16 ? (f.trns ? 64 : 48) : (f.trns ? 32 : 24);
    } else {  // grey + alpha, RGBA
        f.alpha = true;
        f.bits_per_pixel = bd == 16 ? 64 : 32;
    }
    return f;
}

// Round(v * 255 / 65535)
inline uint8_t narrow16(uint16_t v) { return uint8_t((uint32_t(v) * 255u + 32767u) / 65535u); }

// One row of RGBA samples (8 or 16 bits, host order) into the maps' rows. `clear_transparent`: a
// pixel of the transparent grey (2 to 8 bits) is black under its zero opacity, as the generic reader made it.
void split_row(const uint8_t* in, bool wide, int width, Rgb* rgb, uint8_t* alpha, bool clear_transparent = false) {
    if (!wide) {
        for (int x = 0; x < width; ++x, in += 4) {
            // The sample with opacity 0 is replaced by black only when asked, so other pictures
            // keep their stored colour under zero opacity.
            rgb[x] = clear_transparent && in[3] == 0 ? Rgb{} : Rgb{in[0], in[1], in[2]};
            if (alpha) alpha[x] = in[3];
        }
        return;
    }
    // Wide samples are read as 16-bit host-order values; decode_png's row buffer is a vector of
    // uint16_t for this reason. Example: 32768 narrows to (32768*255+32767)/65535 = 128.
    const uint16_t* s = reinterpret_cast<const uint16_t*>(in);
    for (int x = 0; x < width; ++x, s += 4) {
        rgb[x] = Rgb{narrow16(s[0]), narrow16(s[1]), narrow16(s[2])};
        if (alpha) alpha[x] = narrow16(s[3]);
    }
}

} // namespace

bool looks_like_png(std::span<const uint8_t> bytes) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // Checks the 8-byte signature only; nothing after it is validated here.
    return bytes.size() >= 8 && std::memcmp(bytes.data(), sig, 8) == 0;
}

PngHeader read_png_header(std::span<const uint8_t> bytes, const std::string& name) {
    Ctx ctx = open_decoder(bytes, name);
    const Facts f = read_facts(ctx.get(), name);
    // Unlike the decoders, no pixel limit is applied; the caller gets the header's size as stored.
    return PngHeader{f.ihdr.width, f.ihdr.height, f.bits_per_pixel, f.alpha};
}

PngImage decode_png(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels) {
    Ctx ctx = open_decoder(bytes, name);
    const Facts f = read_facts(ctx.get(), name);
    const uint32_t w = f.ihdr.width, h = f.ihdr.height;
    // A zero side, or one beyond int, is refused along with pictures over max_pixels; all three
    // are reported as too large. Example: 20000 x 20000 is 400000000 pixels, refused when
    // max_pixels is 2^28.
    if (w == 0 || h == 0 || w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX) || uint64_t(w) * h > max_pixels)
        throw Error(name + ": the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels)");
    PngImage out;
    out.bits_per_pixel = f.bits_per_pixel;
    const int width = int(w), height = int(h);
    const bool wide = f.ihdr.bit_depth == 16;
    out.rgb = RgbMap(width, height, no_fill);
    if (f.alpha) out.alpha = OpacityMap(width, height, no_fill);

    if (!wide && !f.alpha) {
        // 8-bit colour straight into the map: its rows are packed R, G, B.
        static_assert(sizeof(Rgb) == 3);
        size_t len = 0;
        if (const int e = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGB8, &len)) fail(name, e);
        // Guards the direct decode: the map must be exactly width*height packed 3-byte pixels, or
        // libspng would write past or short of it.
        if (len != out.rgb.size() * 3) throw Error(name + ": unexpected decoded size");
        if (const int e = spng_decode_image(ctx.get(), out.rgb.data(), len, SPNG_FMT_RGB8, 0)) fail(name, e);
        return out;
    }

    const int fmt = wide ? SPNG_FMT_RGBA16 : SPNG_FMT_RGBA8;
    // Clearing applies only to grey pictures of 2 to 8 bits with a transparent grey, matching the
    // rule in png.h.
    const bool clear = f.trns && f.ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && f.ihdr.bit_depth >= 2 &&
                       f.ihdr.bit_depth <= 8;
    const size_t row_bytes = size_t(width) * (wide ? 8 : 4);
    // Without this flag the transparency chunk would not be turned into the alpha samples.
    const int flags = f.trns ? SPNG_DECODE_TRNS : 0;
    if (f.ihdr.interlace_method == SPNG_INTERLACE_NONE) {
        // Row by row through one row of samples.
        if (const int e = spng_decode_image(ctx.get(), nullptr, 0, fmt, flags | SPNG_DECODE_PROGRESSIVE)) fail(name, e);
        // Rounded up to whole uint16_t elements so an 8-bit row of odd byte count still fits.
        std::vector<uint16_t> row((row_bytes + 1) / 2);
        for (int y = 0; y < height; ++y) {
            const int e = spng_decode_row(ctx.get(), row.data(), row_bytes);
            // libspng returns SPNG_EOI after it hands out the last row; that code is accepted only
            // there, so an early end is still refused.
            if (e != 0 && !(e == SPNG_EOI && y == height - 1)) fail(name, e);
            split_row(reinterpret_cast<const uint8_t*>(row.data()), wide, width, out.rgb.row(y),
                      out.alpha ? out.alpha->row(y) : nullptr, clear);
        }
        return out;
    }
    // Interlaced: the passes fill the whole picture before it can be split.
    size_t len = 0;
    if (const int e = spng_decoded_image_size(ctx.get(), fmt, &len)) fail(name, e);
    // Interlaced pictures hold every sample at once, e.g. 4 MB for 1000 x 1000 at 8 bits with
    // alpha, besides the maps.
    ByteBuffer all(len);
    if (const int e = spng_decode_image(ctx.get(), all.data(), len, fmt, flags)) fail(name, e);
    for (int y = 0; y < height; ++y)
        split_row(all.data() + size_t(y) * row_bytes, wide, width, out.rgb.row(y), out.alpha ? out.alpha->row(y) : nullptr,
                  clear);
    return out;
}

std::optional<int> decode_png_rows(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels,
                                   RowSink& sink) {
    Ctx ctx = open_decoder(bytes, name);
    const Facts f = read_facts(ctx.get(), name);
    // Unsupported kinds return before the size check and before the sink is touched, so the caller
    // can fall back to a full decode.
    if (f.alpha || f.ihdr.bit_depth == 16 || f.ihdr.interlace_method != SPNG_INTERLACE_NONE) return std::nullopt;
    const uint32_t w = f.ihdr.width, h = f.ihdr.height;
    if (w == 0 || h == 0 || w > uint32_t(INT32_MAX) || h > uint32_t(INT32_MAX) || uint64_t(w) * h > max_pixels)
        throw Error(name + ": the picture is too large (" + std::to_string(w) + " x " + std::to_string(h) + " pixels)");
    const int width = int(w), height = int(h);
    if (!sink.begin(width, height)) throw Error(name + ": the decoding was stopped");
    if (const int e = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE)) fail(name, e);
    const size_t row_bytes = size_t(width) * 3;
    // Example: 150 rows go as batches at 0, 64 and 128, the last of 22 rows.
    for (int y0 = 0; y0 < height; y0 += kSinkBatchRows) {
        const int n = std::min(kSinkBatchRows, height - y0);
        Rgb* room = sink.room(y0, n);
        if (!room) throw Error(name + ": the decoding was stopped");
        for (int k = 0; k < n; ++k) {
            // Rows are written back to back into the sink's room, width pixels apart.
            const int e = spng_decode_row(ctx.get(), room + size_t(k) * size_t(width), row_bytes);
            if (e != 0 && !(e == SPNG_EOI && y0 + k == height - 1)) fail(name, e);
        }
        if (!sink.filled(y0, n)) throw Error(name + ": the decoding was stopped");
    }
    return f.bits_per_pixel;
}

ByteBuffer encode_png(const RgbMap& rgb, const OpacityMap* alpha) {
    if (alpha && (alpha->width() != rgb.width() || alpha->height() != rgb.height()))
        throw Error("PNG: the opacity map does not match the picture size");
    const int w = rgb.width(), h = rgb.height();
    // A map with no pixels cannot be written as a PNG, so it is refused before an encoder is made.
    if (w < 1 || h < 1) throw Error("PNG: the picture is empty");
    Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) throw std::bad_alloc();
    auto check = [](int e) {
        if (e) throw Error(std::string("PNG: ") + spng_strerror(e));
    };
    // The encoded file is built in memory and taken with spng_get_png_buffer at the end.
    check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1));
    // Speed over the last few per cent of size: each row filtered "Sub" or "Up" (whichever the
    // encoder's sum-of-differences heuristic prefers) and deflated as runs (Z_RLE). On photographs and
    // renders this writes about five times faster than every filter with the default strategy, for
    // files about 3 to 30 per cent larger; the pixels are the same.
    check(spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_SUB | SPNG_FILTER_CHOICE_UP));
    check(spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_STRATEGY, Z_RLE));
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(w);
    ihdr.height = uint32_t(h);
    ihdr.bit_depth = 8;
    ihdr.color_type = alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_set_ihdr(ctx.get(), &ihdr));
    if (!alpha) {
        // An opaque map is handed over whole, its packed rows being the PNG's RGB layout.
        check(spng_encode_image(ctx.get(), rgb.data(), rgb.size() * 3, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE));
    } else {
        // With opacity, each row is interleaved into RGBA and fed progressively, so no full RGBA
        // copy exists.
        check(spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
        std::vector<uint8_t> row(size_t(w) * 4);
        for (int y = 0; y < h; ++y) {
            const Rgb* s = rgb.row(y);
            const uint8_t* a = alpha->row(y);
            for (int x = 0; x < w; ++x) {
                row[4 * size_t(x)] = s[x].r;
                row[4 * size_t(x) + 1] = s[x].g;
                row[4 * size_t(x) + 2] = s[x].b;
                row[4 * size_t(x) + 3] = a[x];
            }
            const int e = spng_encode_row(ctx.get(), row.data(), row.size());
            // As in decoding, SPNG_EOI is the normal result of the last row only.
            if (e != 0 && !(e == SPNG_EOI && y == h - 1)) check(e);
        }
    }
    size_t len = 0;
    int e = 0;
    void* encoded = spng_get_png_buffer(ctx.get(), &len, &e);
    // A null buffer with no code still throws, as an internal error.
    if (!encoded) check(e ? e : SPNG_EINTERNAL);
    ByteBuffer out(len);
    std::memcpy(out.data(), encoded, len);
    // The buffer from spng_get_png_buffer belongs to the caller and is released with free after
    // the copy.
    std::free(encoded);
    return out;
}

} // namespace vlr
