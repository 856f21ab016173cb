/*
 * Tests the map file format: a sequence of 6-byte reals, first two tags, then width and height,
 * then an x and a y source position for each pixel, row by row. encode_map_real rounds to a 39-bit
 * fraction with halves away from zero, and refuses values beyond its range, or NaN, with fixed
 * messages. decode_map_file checks the length and the size before it reads positions and starts
 * every error with the file name. Save and load go through disk, keep positions within a relative
 * error of 2^-40, and leave an existing file untouched when encoding fails.
 */
#include "exchange/map_file.h"
#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "imaging/real48.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using R6 = std::array<uint8_t, 6>;

// Appends one value as its 6 encoded bytes; it throws for values the format cannot hold.
void put(Bytes& b, long double v) {
    const R6 r = vlr::encode_map_real(v);
    b.insert(b.end(), r.begin(), r.end());
}

// Four values make 24 bytes; width and height are reals, so a header can hold 2.5 or 1e30, and
// decoding must round or refuse them.
Bytes header(long double t1, long double t2, long double w, long double h) {
    Bytes b;
    for (long double v : {t1, t2, w, h}) put(b, v);
    return b;
}

TEST(MapFile, IdentityThreeByTwoIsTheNinetySixPinnedBytes) {
    const R6 zero{0, 0, 0, 0, 0, 0}, one{0x81, 0, 0, 0, 0, 0}, two{0x82, 0, 0, 0, 0, 0}, three{0x82, 0, 0, 0, 0, 0x40};
    Bytes expected;
    // In order: tags 2 and 2, width 3, height 2, then the x,y pairs (0,0), (1,0), (2,0), (0,1),
    // (1,1), (2,1); 16 values of 6 bytes make 96.
    for (const R6& r : {two, two, three, two, zero, zero, one, zero, two, zero, zero, one, one, one, two, one})
        expected.insert(expected.end(), r.begin(), r.end());
    const Bytes bytes = vlr::encode_map_file(vlr::identity_positions(3, 2));
    ASSERT_EQ(bytes.size(), 96u);
    EXPECT_EQ(bytes, expected);

    const vlr::MapFileData back = vlr::decode_map_file(bytes, "id.dat");
    // The encoder writes tags that pass tags_ok.
    EXPECT_TRUE(back.tags_ok());
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.positions, vlr::identity_positions(3, 2));
}

TEST(MapFile, ValueEncodingRoundsHalvesAwayFromZero) {
    struct Case { long double v; R6 bytes; };
    const long double ulp40 = std::ldexp(1.0L, -40);  // half a unit of the 39-bit fraction at 1
    const Case cases[] = {
        {2.0L, {0x82, 0, 0, 0, 0, 0}},
        {-1.0L, {0x81, 0, 0, 0, 0, 0x80}},
        {0.1L, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
        {1.0L + ulp40, {0x81, 0x01, 0, 0, 0, 0}},          // exact half: away from zero (even would keep 0)
        {-(1.0L + ulp40), {0x81, 0x01, 0, 0, 0, 0x80}},
        {1.0L + 3 * ulp40, {0x81, 0x02, 0, 0, 0, 0}},
        {2.0L - std::ldexp(1.0L, -41), {0x82, 0, 0, 0, 0, 0}},  // carry out raises the exponent
        {std::ldexp(1.0L, 127) - std::ldexp(1.0L, 87), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},  // largest
        {std::ldexp(1.0L, -128), {0x01, 0, 0, 0, 0, 0}},    // smallest
        {std::ldexp(1.0L, -129), {0, 0, 0, 0, 0, 0}},       // biased exponent 0: zero
        {-std::ldexp(1.0L, -140), {0, 0, 0, 0, 0, 0}},
        {0.0L, {0, 0, 0, 0, 0, 0}},
    };
    // double(c.v) only labels a failing case; the comparison itself is on the long double
    // encoding.
    for (const Case& c : cases) EXPECT_EQ(vlr::encode_map_real(c.v), c.bytes) << double(c.v);

    struct Bad { long double v; const char* message; };
    // 2^127 - 2^86 lies halfway between the largest value, 2^127 - 2^87, and 2^127, so rounding
    // away from zero carries it out of range.
    const Bad bad[] = {
        {std::ldexp(1.0L, 127), "Floating point overflow"},
        {std::ldexp(1.0L, 127) - std::ldexp(1.0L, 86), "Floating point overflow"},  // rounds up past the top
        {-1e39L, "Floating point overflow"},
        {std::numeric_limits<long double>::infinity(), "Floating point overflow"},
        {std::numeric_limits<long double>::quiet_NaN(), "Invalid floating point operation"},
    };
    for (const Bad& b : bad) {
        try {
            vlr::encode_map_real(b.v);
            ADD_FAILURE() << "no error for " << double(b.v);
        } catch (const vlr::Error& e) {
            // The text is compared exactly, because the messages are fixed strings with no file
            // name.
            EXPECT_STREQ(e.what(), b.message);
        }
    }
}

TEST(MapFile, SaveAndLoadRestorePositionsWithinFortyBits) {
    const vlr::test::TempDir tmp("vlr_map");
    const fs::path& d = tmp.path();
    std::mt19937_64 rng(7);
    // x reaches about 1667 and y about 5e-4, so both large and small exponents are exercised.
    std::uniform_real_distribution<double> dist(-5000, 5000);
    vlr::PositionMap map(17, 9);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x) map(x, y) = {static_cast<long double>(dist(rng)) / 3, static_cast<long double>(dist(rng)) * 1e-7L};
    // Negative zero in y must also read back as a zero, since the bound below is 0 for a zero
    // input.
    map(0, 0) = {0, -0.0L};
    const std::string path = (d / "m.dat").string();
    vlr::save_map_file(path, map);
    // 6 * (4 + 2*17*9) = 6 * 310 = 1860 bytes: the header plus two reals per pixel.
    EXPECT_EQ(fs::file_size(path), 6u * (4 + 2 * 17 * 9));
    const vlr::MapFileData back = vlr::load_map_file(path);
    ASSERT_EQ(back.positions.width(), 17);
    ASSERT_EQ(back.positions.height(), 9);
    // The bound is relative, half a unit of the 39-bit fraction, so large x values may move
    // further in absolute terms than small y values.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 17; ++x)
            for (auto [a, b] : {std::pair{map(x, y).x, back.positions(x, y).x}, std::pair{map(x, y).y, back.positions(x, y).y}})
                EXPECT_LE(std::fabs(a - b), std::fabs(a) * std::ldexp(1.0L, -40)) << x << "," << y;
    // A map holding a value the format cannot take is refused and leaves the old file whole.
    const Bytes before = vlr::read_file(path);
    // 2^200 is far above the largest value the format can encode, which is just under 2^127.
    map(3, 4).x = std::ldexp(1.0L, 200);
    EXPECT_THROW(vlr::save_map_file(path, map), vlr::Error);
    // Byte-for-byte equality shows that the failed save left the file on disk unchanged.
    EXPECT_EQ(vlr::read_file(path), before);
}

TEST(MapFile, TagsAreDecodedAndJudgedByRounding) {
    struct Case { long double t1, t2; bool ok; };
    // Tags are judged after rounding to integers with halves to even, so 2.4 and 2.5 both count as
    // 2, 1.5 as 2, and 2.6 as 3.
    const Case cases[] = {{2, 2, true}, {3, 2, false}, {2, 3, false}, {2.4L, 1.5L, true}, {2.5L, 2, true}, {2.6L, 2, false}, {0, 0, false}};
    for (const Case& c : cases) {
        Bytes b = header(c.t1, c.t2, 1, 1);
        put(b, 4.5L);
        put(b, -7);
        // Bad tags do not stop decoding: tags_ok reports them, and the position is still read.
        const vlr::MapFileData data = vlr::decode_map_file(b, "t.dat");
        EXPECT_EQ(data.tags_ok(), c.ok) << double(c.t1) << " " << double(c.t2);
        EXPECT_EQ(data.positions(0, 0), (vlr::SourcePos{4.5L, -7}));
    }
    // The stored size rounds to nearest, halves to even: 2.5 x 1.5 is 2 x 2.
    Bytes b = header(2, 2, 2.5L, 1.5L);
    // Eight values give two per pixel for 2 x 2, so pixel (1,1), the fourth pixel, holds 6 and 7.
    for (int i = 0; i < 8; ++i) put(b, i);
    const vlr::MapFileData data = vlr::decode_map_file(b, "r.dat");
    EXPECT_EQ(data.width, 2);
    EXPECT_EQ(data.height, 2);
    EXPECT_EQ(data.positions(1, 1), (vlr::SourcePos{6, 7}));
}

TEST(MapFile, MalformedFilesAreRefusedWholeNamingTheFile) {
    const Bytes good = vlr::encode_map_file(vlr::identity_positions(3, 2));
    Bytes longer = good;
    longer.push_back(0);
    struct Case { const char* what; Bytes bytes; const char* fragment; };
    // The header alone is 24 bytes, so 23 bytes cuts into it, and the first 24 bytes of a 3 x 2
    // file lack all positions; any length other than header plus positions is refused.
    const Case cases[] = {
        {"empty", {}, "truncated"},
        {"short header", Bytes(good.begin(), good.begin() + 23), "truncated"},
        {"one byte short", Bytes(good.begin(), good.end() - 1), "truncated"},
        {"header only", Bytes(good.begin(), good.begin() + 24), "truncated"},
        {"one byte over", longer, "longer"},
        {"huge header", header(2, 2, 1 << 30, 1 << 30), "too large"},
        {"over the pixel limit", header(2, 2, 1 << 20, 1 << 10), "too large"},
        {"zero width", header(2, 2, 0, 5), "invalid size"},
        {"width rounding to 0", header(2, 2, 0.5L, 5), "invalid size"},
        {"negative height", header(2, 2, 5, -3), "invalid size"},
        {"enormous width", header(2, 2, 1e30L, 1), "invalid size"},
    };
    const uint64_t old_limit = vlr::max_picture_pixels();
    // The limit is 2^28 pixels, and 2^20 * 2^10 = 2^30 exceeds it while still being a plain
    // integer size, so decoding reaches the pixel-limit check.
    vlr::set_max_picture_pixels(uint64_t(1) << 28);
    for (const Case& c : cases) {
        try {
            vlr::decode_map_file(c.bytes, "bad.dat");
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const vlr::Error& e) {
            const std::string m = e.what();
            // rfind at position 0 checks that the message starts with the file name.
            EXPECT_EQ(m.rfind("bad.dat: ", 0), 0u) << c.what << ": " << m;
            EXPECT_NE(m.find(c.fragment), std::string::npos) << c.what << ": " << m;
        }
    }
    // Restores the global limit so that later tests see the original value.
    vlr::set_max_picture_pixels(old_limit);

    // The same from disk: a missing, a truncated and an over-long file.
    const vlr::test::TempDir tmp("vlr_map");
    const fs::path& d = tmp.path();
    const std::string cut = (d / "cut.dat").string(), over = (d / "over.dat").string();
    // Six bytes short is exactly one missing real.
    vlr::write_file_atomic(cut, Bytes(good.begin(), good.end() - 6));
    vlr::write_file_atomic(over, longer);
    for (const std::string& p : {cut, over, (d / "missing.dat").string()}) {
        try {
            vlr::load_map_file(p);
            ADD_FAILURE() << p << ": accepted";
        } catch (const vlr::Error& e) {
            // For load errors, the message carries the full path that was passed in.
            EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << e.what();
        }
    }
}

} // namespace
