/*
 * Reads and writes the map file: four 6-byte reals (two tags, width, height) followed by one sx,
 * sy pair per pixel, row after row. Writing turns every value into bytes with encode_map_real and
 * only then hands the whole buffer to write_file_atomic. Reading goes through check_header, which
 * rounds the stored size and compares it with the pixel limit and the exact byte count before
 * decode_map_file allocates the PositionMap. load_map_file reads only the 24 header bytes first,
 * so a wrongly sized file is refused before its body is read.
 */
#include "exchange/map_file.h"

#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"
#include "imaging/real48.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace vlr {

// encode_map_real scales the mantissa by 2^64 into a uint64_t and keeps its top 40 bits; with any
// other mantissa width that scaling would drop or invent bits.
static_assert(LDBL_MANT_DIG == 64, "the map file rounds a 64-bit extended mantissa");

namespace {

constexpr size_t kRealBytes = 6;
constexpr size_t kHeaderBytes = 4 * kRealBytes;
constexpr size_t kPairBytes = 2 * kRealBytes;

void put(std::vector<uint8_t>& out, long double v) {
    const auto bytes = encode_map_real(v);
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Reads the six bytes at `at` with no bounds check; callers may only pass offsets that
// check_header's length checks have already covered.
long double get(std::span<const uint8_t> bytes, size_t at) {
    Real48 r;
    for (size_t i = 0; i < kRealBytes; ++i) r[i] = bytes[at + i];
    return decode_real48(r);
}

std::string dims(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

} // namespace

PositionMap identity_positions(int width, int height) {
    PositionMap map(width, height);
    for (int y = 0; y < height; ++y) {
        SourcePos* row = map.row(y);
        for (int x = 0; x < width; ++x) row[x] = SourcePos{static_cast<long double>(x), static_cast<long double>(y)};
    }
    return map;
}

// Tags are compared after rounding, so a stored 2.4 still counts as 2.
bool MapFileData::tags_ok() const { return round_half_even(tag1) == 2 && round_half_even(tag2) == 2; }

// value = (-1)^s * 2^(e - 129) * (1 + f / 2^39); the 40-bit mantissa is the top of the 64-bit one
// plus its highest dropped bit.
std::array<uint8_t, 6> encode_map_real(long double v) {
    std::array<uint8_t, 6> out{};
    if (std::isnan(v)) throw Error("Invalid floating point operation");
    if (std::isinf(v)) throw Error("Floating point overflow");
    // A zero is six zero bytes, because an exponent byte of 0 means zero.
    if (v == 0) return out;
    int exp2 = 0;
    const long double m = std::frexp(std::fabs(v), &exp2);  // |v| = m * 2^exp2, 0.5 <= m < 1
    // m lies in [0.5, 1), so m * 2^64 has bit 63 set and fits the 64-bit mantissa exactly.
    const auto mantissa = static_cast<uint64_t>(std::ldexp(m, 64));  // exact: top bit set
    // Bits 63..24 are the 40 that are kept, and bit 23 is added as rounding, so an exact half
    // rounds away from zero.
    uint64_t kept = (mantissa >> 24) + ((mantissa >> 23) & 1);
    // frexp gives |v| = m * 2^exp2 with m in [0.5, 1), and 1.f * 2^(exp2 - 1) is the same value.
    // For v = 1: m = 0.5, exp2 = 1, biased = 129, fraction 0, which gives the bytes 129 0 0 0 0 0.
    int biased = exp2 - 1 + 129;
    // Forty one-bits plus the rounding bit give 2^40; halving that leaves fraction 0 and raises
    // the exponent by one.
    if (kept == (uint64_t(1) << 40)) {  // carry out of the mantissa
        kept >>= 1;
        ++biased;
    }
    // Values too small for the format become zero instead of raising an error.
    if (biased <= 0) return out;
    if (biased > 255) throw Error("Floating point overflow");
    // The leading 1 is implied and not stored. The 39 fraction bits go little-endian into bytes 1
    // to 5, which leaves the top bit of byte 5 free for the sign.
    const uint64_t fraction = kept & ((uint64_t(1) << 39) - 1);
    out[0] = uint8_t(biased);
    for (int i = 0; i < 5; ++i) out[size_t(1 + i)] = uint8_t(fraction >> (8 * i));
    if (v < 0) out[5] |= 0x80;
    return out;
}

std::vector<uint8_t> encode_map_file(const PositionMap& positions) {
    const int w = positions.width(), h = positions.height();
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + kPairBytes * positions.size());
    put(out, 2);
    put(out, 2);
    put(out, w);
    put(out, h);
    // Row after row, each pixel's sx then sy.
    for (int y = 0; y < h; ++y) {
        const SourcePos* row = positions.row(y);
        for (int x = 0; x < w; ++x) {
            put(out, row[x].x);
            put(out, row[x].y);
        }
    }
    return out;
}

void save_map_file(const std::string& path, const PositionMap& positions) {
    const std::vector<uint8_t> bytes = encode_map_file(positions);
    // The whole file is encoded first, so an overflow error is thrown before any file is touched.
    write_file_atomic(path, bytes);
}

namespace {

struct Header {
    long double tag1, tag2;
    int64_t width, height;
};

// Reads the four header numbers and checks the stored size against the pixel limit and the file's
// whole length, before anything is allocated.
Header check_header(std::span<const uint8_t> head, uint64_t file_size, const std::string& name) {
    if (file_size < kHeaderBytes || head.size() < kHeaderBytes)
        throw Error(name + ": the map file is truncated: it ends inside its header (" + std::to_string(file_size) +
                    " of 24 bytes)");
    Header hd{get(head, 0), get(head, 6), 0, 0};
    const long double wf = get(head, 12), hf = get(head, 18);
    // Stored sizes round to nearest (halves to even).
    const int64_t w = round_half_even(wf), h = round_half_even(hf);
    // PositionMap takes int sizes, so anything beyond INT_MAX is refused here.
    if (w < 1 || h < 1 || w > INT_MAX || h > INT_MAX)
        throw Error(name + ": the map file holds an invalid size (" + format_real(wf) + " x " + format_real(hf) + ")");
    const uint64_t limit = max_picture_pixels();
    const uint64_t pixels = uint64_t(w) * uint64_t(h);  // both below 2^31: no overflow
    // The second bound keeps the `expected` computation below from overflowing uint64_t.
    if (pixels > limit || pixels > (UINT64_MAX - kHeaderBytes) / kPairBytes)
        throw Error(name + ": the map is too large (" + dims(w, h) + " pixels)");
    // For example, a 3 x 2 map needs 24 + 12 * 6 = 96 bytes.
    const uint64_t expected = kHeaderBytes + kPairBytes * pixels;
    if (file_size < expected)
        throw Error(name + ": the map file is truncated: a " + dims(w, h) + " map needs " + std::to_string(expected) +
                    " bytes, the file has " + std::to_string(file_size));
    // Trailing bytes are refused too: the length must match exactly.
    if (file_size > expected)
        throw Error(name + ": the map file is longer than a " + dims(w, h) + " map needs (" +
                    std::to_string(file_size) + " bytes, expected " + std::to_string(expected) + ")");
    hd.width = w;
    hd.height = h;
    return hd;
}

} // namespace

MapFileData decode_map_file(std::span<const uint8_t> bytes, const std::string& name) {
    // The span's own length serves as the file size, so every read in the loop below stays inside
    // the checked range.
    const Header hd = check_header(bytes, bytes.size(), name);
    MapFileData data;
    data.tag1 = hd.tag1;
    data.tag2 = hd.tag2;
    data.width = hd.width;
    data.height = hd.height;
    // The map is allocated only after check_header has accepted the size.
    data.positions = PositionMap(int(hd.width), int(hd.height));
    size_t at = kHeaderBytes;
    for (int y = 0; y < int(hd.height); ++y) {
        SourcePos* row = data.positions.row(y);
        for (int x = 0; x < int(hd.width); ++x, at += kPairBytes)
            row[x] = SourcePos{get(bytes, at), get(bytes, at + kRealBytes)};
    }
    return data;
}

MapFileData load_map_file(const std::string& path) {
    // The header and the file's length decide before the body is read: a wrong-sized file is refused
    // without reading it.
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) throw Error("Cannot read \"" + path + "\": " + ec.message());
    std::vector<uint8_t> head(kHeaderBytes);
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw Error("Cannot open \"" + path + "\"");
        in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
        // gcount shrinks `head` when the file holds fewer than 24 bytes.
        head.resize(size_t(in.gcount()));
    }
    // After a short read, the bytes actually read are passed as the file size, so check_header
    // reports the file as truncated with that count.
    const Header hd = check_header(head, head.size() < kHeaderBytes ? head.size() : uint64_t(size), path);
    const std::vector<uint8_t> bytes = read_file(path, kHeaderBytes + kPairBytes * uint64_t(hd.width) * uint64_t(hd.height));
    // The bytes are checked again against their real length, so a file that changed between the
    // two reads still meets the same checks.
    return decode_map_file(bytes, path);
}

} // namespace vlr
