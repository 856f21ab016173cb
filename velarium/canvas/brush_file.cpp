/*
 * Brush files are stored as flat sequences of 6-byte reals: two tags (1 and 2), the width, the
 * height, then the profile row by row divided by 255. The encoder writes that layout from a float
 * profile. The decoder checks the tags, then checks the size against the exact byte count before
 * it allocates, then rounds each value times 255 to a byte. The read and write functions only pair
 * file I/O with these two routines.
 */
#include "velarium/canvas/brush_file.h"

#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"
#include "imaging/real48.h"

#include <cmath>
#include <cstring>
#include <filesystem>

namespace vlr {

namespace {

// Each stored value is one 6-byte real, and the header holds four of them.
constexpr size_t kRealBytes = 6;
constexpr size_t kHeaderBytes = 4 * kRealBytes;

// The index-th value; callers have already checked that (index + 1) x 6 bytes exist.
long double real_at(std::span<const uint8_t> bytes, size_t index) {
    Real48 r;
    std::memcpy(r.data(), bytes.data() + index * kRealBytes, kRealBytes);
    return decode_real48(r);
}

void put_real(std::vector<uint8_t>& out, long double v) {
    const Real48 r = encode_real48(v);
    out.insert(out.end(), r.begin(), r.end());
}

} // namespace

std::vector<uint8_t> encode_brush_file(const Map<float>& profile) {
    const int w = profile.width(), h = profile.height();
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + size_t(w) * size_t(h) * kRealBytes);
    put_real(out, 1.0L);
    put_real(out, 2.0L);
    put_real(out, w);
    put_real(out, h);
    // The profile before the opacity factor, divided by 255: nominally 0..1.
    for (int y = 0; y < h; ++y) {
        const float* row = profile.row(y);
        for (int x = 0; x < w; ++x) put_real(out, static_cast<long double>(row[x]) / 255.0L);
    }
    return out;
}

OpacityMap decode_brush_file(std::span<const uint8_t> bytes, const std::string& name) {
    const size_t n = bytes.size();
    // Only the two tags are needed at first, so a 12 to 23 byte file with wrong tags reports the
    // format, not a truncation.
    if (n < 2 * kRealBytes) throw Error(name + ": the file is truncated (" + std::to_string(n) + " bytes)");
    // The two tags round to 1 and 2.
    if (round_half_even(real_at(bytes, 0)) != 1 || round_half_even(real_at(bytes, 1)) != 2)
        throw Error(name + ": Unknown file format.");
    if (n < kHeaderBytes) throw Error(name + ": the file is truncated (" + std::to_string(n) + " bytes)");
    // Width and height are the rounded third and fourth values; both must be at least 1 and the
    // W x H values must fill the rest of the file exactly. Everything is checked before allocating.
    const long double wr = std::nearbyint(real_at(bytes, 2)), hr = std::nearbyint(real_at(bytes, 3));
    // Example: n = 24 + 6 x 9 = 78 gives room 9, enough for a 3 x 3 brush.
    const uint64_t room = (n - kHeaderBytes) / kRealBytes;  // whole values present after the header
    // The negated comparison also rejects NaN sizes, which fail every comparison.
    if (!(wr >= 1 && hr >= 1) || wr > 2147483647.0L || hr > 2147483647.0L)
        throw Error(name + ": the brush size " + format_real(wr) + " x " + format_real(hr) + " is not valid");
    const uint64_t w = uint64_t(wr), h = uint64_t(hr);
    const std::string size_text = std::to_string(w) + " x " + std::to_string(h);
    // Dividing room by w instead of multiplying w by h avoids overflow: with room 9 and w 3, any h
    // above 3 is too many.
    const bool too_many = w > room || (w > 0 && h > room / w);  // w x h > room without overflow
    if (too_many || w * h * kRealBytes + kHeaderBytes > n)
        throw Error(name + ": the file is truncated (" + std::to_string(n) + " bytes for a brush of " + size_text + ")");
    // Bytes left over after the W x H values are a length mismatch, not a truncation.
    if (w * h * kRealBytes + kHeaderBytes != n)
        throw Error(name + ": the file length (" + std::to_string(n) + " bytes) does not match its brush size " + size_text);
    if (w * h > max_picture_pixels()) throw Error(name + ": the brush size " + size_text + " is too large");
    OpacityMap data(static_cast<int>(w), static_cast<int>(h));
    // Values start after the four header values, in the same row-major order that
    // encode_brush_file writes.
    size_t index = 4;
    // Each value v becomes clamp(round(v x 255), 0, 255).
    for (int y = 0; y < int(h); ++y) {
        uint8_t* row = data.row(y);
        for (int x = 0; x < int(w); ++x) row[x] = round_to_byte(real_at(bytes, index++) * 255.0L);
    }
    return data;
}

OpacityMap read_brush_file(const std::string& path) {
    // The read limit is the length of a file holding max_picture_pixels() values, the largest
    // brush the decoder accepts.
    const std::vector<uint8_t> bytes = read_file(path, kHeaderBytes + kRealBytes * max_picture_pixels());
    return decode_brush_file(bytes, path);
}

void write_brush_file(const std::string& path, const Map<float>& profile) {
    const std::vector<uint8_t> bytes = encode_brush_file(profile);
    write_file_atomic(path, bytes);
}

std::string with_dat_extension(const std::string& path) {
    std::filesystem::path p(path);
    p.replace_extension(".dat");
    return p.string();
}

} // namespace vlr
