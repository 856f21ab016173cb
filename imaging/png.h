#pragma once
// PNG through libspng.
#include "imaging/file_io.h"
#include "imaging/map.h"
#include "imaging/row_sink.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vlr {

bool looks_like_png(std::span<const uint8_t> bytes);

// What the header says: the size and the bits per pixel a decoded picture reports (see decode_png).
struct PngHeader {
    uint32_t width = 0, height = 0;
    int bits_per_pixel = 0;
    bool has_alpha = false;
};

// Reads the header chunks (nothing of the pixel data). Throws vlr::Error "name: what is wrong".
PngHeader read_png_header(std::span<const uint8_t> bytes, const std::string& name);

struct PngImage {
    RgbMap rgb;
    std::optional<OpacityMap> alpha;  // colour types with alpha, or a transparency chunk
    int bits_per_pixel = 24;
};

// Decodes PNG bytes: the size is checked against max_pixels before anything is allocated, and a
// file whose data ends early, or fails a checksum, is refused. Rules:
// - grey and palette pictures expand to equal or looked-up R, G, B; low bit depths scale to 0..255;
// - 16-bit samples become Round(v * 255 / 65535);
// - the opacity is present for grey+alpha and RGBA pictures and with a transparency chunk (for a
//   palette, when one of its entries is not opaque); no gamma or colour profile changes a value; a
//   pixel of the transparent grey of a 2- to 8-bit grey picture is black;
// - bits per pixel: 1 for 1-bit grey or palette, 8 for other palette and grey up to 8 bits (with or
//   without a transparent grey), 16 for 16-bit grey, 24 for RGB, 32 for RGB with a transparent colour
//   and 8-bit grey+alpha or RGBA, 48 for 16-bit RGB, 64 for 16-bit pictures with alpha.
// Throws vlr::Error "name: what is wrong".
PngImage decode_png(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels);

// The same decoding of an opaque, non-interlaced picture of up to 8 bits with the rows handed to `sink`
// in batches of kSinkBatchRows; returns the bits per pixel, or nothing (and decodes nothing) for other
// kinds. When the sink stops it, throws vlr::Error "name: the decoding was stopped".
std::optional<int> decode_png_rows(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels,
                                   RowSink& sink);

// Encodes 8-bit RGB, or RGBA when `alpha` is given (same size as rgb). Throws vlr::Error.
ByteBuffer encode_png(const RgbMap& rgb, const OpacityMap* alpha = nullptr);

} // namespace vlr
