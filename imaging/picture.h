#pragma once
// Picture files: one loader for every format, one saver choosing the format by extension.
#include "imaging/map.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vlr {

// The pixel limit checked before any picture is allocated (a setting; default 2^28 pixels).
uint64_t max_picture_pixels();
void set_max_picture_pixels(uint64_t pixels);

struct Picture {
    RgbMap rgb;
    std::optional<OpacityMap> opacity;  // present when the file carries one (32-bit BMP, PNG alpha, ...)
    int bit_depth = 24;                 // bits per pixel of the source file (1, 4, 8, 16, 24, 32, ...)
    std::string format;                 // "BMP", "JPEG", "PNG", ... as reported by `vlr info`
};

// Loads a picture. Throws vlr::Error naming the file and what is wrong when it cannot be read,
// is malformed, or exceeds max_picture_pixels(); nothing is allocated for an oversized picture.
Picture load_picture(const std::string& path);

// The same over bytes already in memory; `name` is used in messages.
// Formats: BMP, JPEG and PNG by readers of their own (recognised by their first bytes, whatever the
// extension); GIF, ICO, CUR, TIFF, WebP, PBM, PGM, PPM, XBM, XPM, TGA and WBMP through Qt's readers,
// a GIF or icon file being checked whole first. Anything else is "not a picture file this program
// can read".
Picture decode_picture(std::span<const uint8_t> bytes, const std::string& name);

// What `vlr info` prints about a picture file. BMP, JPEG and PNG are described from their headers
// alone (no pixel is decoded; the headers get the checks and the pixel limit of load_picture); other
// formats are decoded.
struct PictureInfo {
    std::string format;
    int width = 0, height = 0;
    int bit_depth = 0;
};
PictureInfo read_picture_info(const std::string& path);

struct SaveOptions {
    int jpeg_quality = 90;       // 1..100
    bool jpeg_grey = false;
    bool jpeg_progressive = false;
    bool bmp32 = false;          // BMP at 32 bits per pixel, the fourth byte holding the opacity
};

// Saves by the extension of `path`: bmp, jpg/jpeg, png, tif/tiff, webp (formats that keep every pixel
// at the picture's size); any other extension is refused by name, nothing written. `opacity`
// (same size as rgb, or null for opaque) is written where the format can hold it: 32-bit BMP, PNG,
// TIFF, WebP. Atomic: a failed save leaves any old file whole. Throws vlr::Error.
void save_picture(const std::string& path, const RgbMap& rgb, const OpacityMap* opacity,
                  const SaveOptions& options = {});

// `vlr convert`: the file save_picture(out, load_picture(in)) writes, the same bytes. A JPEG, or an
// opaque non-interlaced PNG of up to 8 bits, going to a 24-bit BMP is decoded straight into the BMP
// file's rows, which a second thread encodes and writes while the next rows decode (no map of the whole
// picture). Throws vlr::Error; nothing is written then.
void convert_picture(const std::string& in, const std::string& out, const SaveOptions& options = {});

} // namespace vlr
