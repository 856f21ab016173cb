#pragma once
// The map file shared by both plug-ins: a plain sequence of 6-byte reals: two format tags (2, 2),
// the width W and height H, then for each row y and column x the source position (sx, sy).
#include "imaging/map.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vlr {

// The questions asked when loading a map: tags that are not 2, then whether to extrapolate the space
// the file does not cover.
inline constexpr const char* kMapDifferentTypeQuestion =
    "File seems to contain a different data type.\rDo you wish to attempt data retrieval anyway?\rWARNING: Errors may occur.";
inline constexpr const char* kMapExtrapolateQuestion = "Do you wish to extrapolate the uncovered space?";

// The source position shown at one output pixel.
struct SourcePos {
    long double x = 0, y = 0;
    bool operator==(const SourcePos&) const = default;
};
// [x][y] -> source position; the identity holds (x, y) at (x, y).
using PositionMap = Map<SourcePos>;

PositionMap identity_positions(int width, int height);

// Everything a map file holds, read and checked whole before anyone uses it.
struct MapFileData {
    long double tag1 = 2, tag2 = 2;
    int64_t width = 0, height = 0;  // the stored size, rounded to nearest (halves to even)
    PositionMap positions;          // width x height
    // True when both tags round to 2 (otherwise the reader asks before using the data).
    bool tags_ok() const;
};

// One value of a map file: the 64-bit mantissa cut to 40 bits, rounded by adding the highest dropped
// bit (halves away from zero); a biased exponent of 0 or below gives six zero bytes. Throws
// vlr::Error "Floating point overflow" above the format's range or for an infinity, and
// "Invalid floating point operation" for a NaN.
std::array<uint8_t, 6> encode_map_real(long double v);

// The bytes of a map file for `positions`. Throws vlr::Error "Floating point overflow" for a value
// too large for the 6-byte format.
std::vector<uint8_t> encode_map_file(const PositionMap& positions);
// Writes atomically (temporary file, then rename). Throws vlr::Error.
void save_map_file(const std::string& path, const PositionMap& positions);

// Parses map-file bytes; the header counts are checked against the length (and the pixel limit)
// before anything is allocated. Throws vlr::Error naming `name` and the problem for a short, long or
// malformed file.
MapFileData decode_map_file(std::span<const uint8_t> bytes, const std::string& name);
MapFileData load_map_file(const std::string& path);

} // namespace vlr
