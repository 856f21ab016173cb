#pragma once
// JPEG through libjpeg-turbo.
#include "imaging/map.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vlr {

struct JpegImage {
    RgbMap rgb;
    int bits_per_pixel = 24;  // 8 for grey-scale files
};

bool looks_like_jpeg(std::span<const uint8_t> bytes);

// Decodes JPEG bytes; the header's size is checked against max_pixels before decoding.
// Library errors become vlr::Error "name: message" (never exit()).
JpegImage decode_jpeg(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels);

struct JpegOptions {
    int quality = 90;  // 1..100
    bool grey = false;
    bool progressive = false;
};

std::vector<uint8_t> encode_jpeg(const RgbMap& rgb, const JpegOptions& options = {});

} // namespace vlr
