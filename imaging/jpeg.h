#pragma once
// JPEG through libjpeg-turbo.
#include "imaging/map.h"
#include "imaging/row_sink.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vlr {

struct JpegImage {
    RgbMap rgb;
    int bits_per_pixel = 24;  // 8 for grey-scale files
};

// True when the bytes start with the JPEG start marker (FF D8); the decoder checks the rest.
bool looks_like_jpeg(std::span<const uint8_t> bytes);

// The frame's size and the bits per pixel decode_jpeg would report, from the headers alone.
struct JpegHeader {
    uint32_t width = 0, height = 0;
    int bits_per_pixel = 24;
};
JpegHeader read_jpeg_header(std::span<const uint8_t> bytes, const std::string& name);

// Decodes JPEG bytes straight into the RGB map. The markers are walked first (see jpeg.cpp): too many
// scans, a size over max_pixels, or a frame larger than its data can fill are refused before any pixel
// memory is taken; data that ends before the last row is an error. Library errors become vlr::Error
// "name: message" (never exit()).
JpegImage decode_jpeg(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels);

// The same decoding with the rows handed to `sink` in batches of kSinkBatchRows instead of a map;
// returns the bits per pixel. When the sink stops it, throws vlr::Error "name: the decoding was stopped"
// (the sink knows why).
int decode_jpeg_rows(std::span<const uint8_t> bytes, const std::string& name, uint64_t max_pixels, RowSink& sink);

struct JpegOptions {
    int quality = 90;  // 1..100
    bool grey = false;
    bool progressive = false;
};

std::vector<uint8_t> encode_jpeg(const RgbMap& rgb, const JpegOptions& options = {});

} // namespace vlr
