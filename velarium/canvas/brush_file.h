#pragma once
// The brush file (".dat"): a flat sequence of 6-byte reals (imaging/real48.h), nothing else:
//   1.0, 2.0, width W, height H, then for y = 0..H-1, for x = 0..W-1: profile(x, y) / 255.
// Files are untrusted: the tags, W and H are checked against the file's length before anything is
// allocated, and a bad file throws vlr::Error naming the file and what is wrong.
#include "imaging/map.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vlr {

// The file's bytes for a profile (values nominally 0..255, written divided by 255). Throws
// vlr::Error for a value too large for the 6-byte real.
std::vector<uint8_t> encode_brush_file(const Map<float>& profile);

// The grid of a brush file: each value v becomes clamp(round(v x 255), 0, 255). `name` is used in
// messages: "<name>: Unknown file format." when the first two values do not round to 1 and 2, and
// messages naming the size or length when W or H is not a positive whole number or W x H values do
// not fill the rest of the file exactly.
OpacityMap decode_brush_file(std::span<const uint8_t> bytes, const std::string& name);

OpacityMap read_brush_file(const std::string& path);
// Writes through a temporary file renamed over the target: a failed save leaves an old file whole.
void write_brush_file(const std::string& path, const Map<float>& profile);

// The name with its extension replaced by ".dat" (added when there is none), as "Save texture" does.
std::string with_dat_extension(const std::string& path);

} // namespace vlr
