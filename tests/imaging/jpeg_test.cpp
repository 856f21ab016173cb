#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/jpeg.h"
#include "imaging/picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A smooth colour gradient with a few hard edges: what photographs look like to the codec.
vlr::RgbMap test_picture(int w, int h) {
    vlr::RgbMap m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            m(x, y) = vlr::Rgb{uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)), uint8_t(x < w / 2 ? 40 : 200)};
    return m;
}

double mean_abs_diff(const vlr::RgbMap& a, const vlr::RgbMap& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            sum += std::abs(a(x, y).r - b(x, y).r) + std::abs(a(x, y).g - b(x, y).g) + std::abs(a(x, y).b - b(x, y).b);
    return sum / (3.0 * double(a.size()));
}

TEST(Jpeg, RoundTripColourAndProgressive) {
    const vlr::RgbMap src = test_picture(61, 37);  // sizes not multiples of the 16-pixel MCU
    for (bool progressive : {false, true}) {
        vlr::JpegOptions o;
        o.quality = 95;
        o.progressive = progressive;
        const std::vector<uint8_t> bytes = vlr::encode_jpeg(src, o);
        ASSERT_TRUE(vlr::looks_like_jpeg(bytes));
        const vlr::JpegImage img = vlr::decode_jpeg(bytes, "t.jpg", 1u << 20);
        EXPECT_EQ(img.bits_per_pixel, 24);
        ASSERT_EQ(img.rgb.width(), 61);
        ASSERT_EQ(img.rgb.height(), 37);
        EXPECT_LT(mean_abs_diff(src, img.rgb), 2.0) << progressive;
    }
    // Lower quality gives a smaller file; out-of-range qualities are clamped by the encoder.
    vlr::JpegOptions low;
    low.quality = 10;
    EXPECT_LT(vlr::encode_jpeg(src, low).size(), vlr::encode_jpeg(src, {95, false, false}).size());
    low.quality = -5;
    EXPECT_EQ(vlr::encode_jpeg(src, low), vlr::encode_jpeg(src, {1, false, false}));
}

TEST(Jpeg, GreyGivesEightBitsAndGreyRgb) {
    vlr::JpegOptions o;
    o.grey = true;
    o.quality = 100;
    const vlr::RgbMap src(16, 16, vlr::Rgb{255, 0, 0});
    const vlr::JpegImage img = vlr::decode_jpeg(vlr::encode_jpeg(src, o), "g.jpg", 1u << 20);
    EXPECT_EQ(img.bits_per_pixel, 8);
    const vlr::Rgb p = img.rgb(7, 7);
    EXPECT_EQ(p.r, p.g);
    EXPECT_EQ(p.g, p.b);
    EXPECT_NEAR(p.r, 76, 2);  // luma of pure red: 0.299 * 255
}

TEST(Jpeg, RefusesTruncatedGarbageAndOversize) {
    const std::vector<uint8_t> good = vlr::encode_jpeg(test_picture(64, 64), {90, false, false});
    auto message = [](std::span<const uint8_t> bytes, uint64_t max_pixels = 1u << 20) -> std::string {
        try {
            vlr::decode_jpeg(bytes, "bad.jpg", max_pixels);
        } catch (const vlr::Error& e) {
            return e.what();
        }
        return "(accepted)";
    };
    const std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
    EXPECT_EQ(message(truncated).rfind("bad.jpg: ", 0), 0u) << message(truncated);
    const std::vector<uint8_t> header_only(good.begin(), good.begin() + 20);
    EXPECT_EQ(message(header_only).rfind("bad.jpg: ", 0), 0u) << message(header_only);
    const std::vector<uint8_t> garbage{0xFF, 0xD8, 0xFF, 0x00, 0x13, 0x37, 0x42};
    EXPECT_EQ(message(garbage).rfind("bad.jpg: ", 0), 0u) << message(garbage);
    EXPECT_EQ(message({}).rfind("bad.jpg: ", 0), 0u);
    EXPECT_EQ(message(good, 64 * 64 - 1), "bad.jpg: the picture is too large (64 x 64 pixels)");
    EXPECT_EQ(message(good, 64 * 64), "(accepted)");
    EXPECT_FALSE(vlr::looks_like_jpeg(std::vector<uint8_t>{'B', 'M', 0}));
    EXPECT_THROW(vlr::encode_jpeg(vlr::RgbMap()), vlr::Error);
}

// The size check comes before any pixel memory: a header claiming 65000 x 65000 is refused at once.
TEST(Jpeg, CraftedHugeHeaderRefusedBeforeDecoding) {
    std::vector<uint8_t> bytes = vlr::encode_jpeg(test_picture(8, 8), {90, false, false});
    // Patch the SOF0 frame size (FF C0, length, precision, height, width).
    size_t i = 2;
    bool patched = false;
    while (i + 9 < bytes.size()) {
        ASSERT_EQ(bytes[i], 0xFF);
        const uint8_t marker = bytes[i + 1];
        const size_t len = size_t(bytes[i + 2]) << 8 | bytes[i + 3];
        if (marker == 0xC0) {
            bytes[i + 5] = 0xFD, bytes[i + 6] = 0xE8;  // height 65000
            bytes[i + 7] = 0xFD, bytes[i + 8] = 0xE8;  // width 65000
            patched = true;
            break;
        }
        i += 2 + len;
    }
    ASSERT_TRUE(patched);
    try {
        vlr::decode_jpeg(bytes, "huge.jpg", uint64_t(1) << 28);
        FAIL() << "accepted";
    } catch (const vlr::Error& e) {
        EXPECT_STREQ(e.what(), "huge.jpg: the picture is too large (65000 x 65000 pixels)");
    }
}

// Files made by another encoder (ImageMagick, see tests/data/jpeg/README): 53 x 35 pictures of six
// flat colour blocks. Each block centre lies inside an MCU whose pixels are all one colour, so no
// neighbouring colour reaches it through the DCT or chroma upsampling; what remains is the rounding
// of the colour conversions on both sides (RGB to YCbCr and back, and for CMYK also RGB to CMYK,
// CMYK to YCCK and back), a unit or two per channel; the tolerance of 2 allows that and stays far
// below what a swapped channel or a wrongly inverted CMYK file gives (tens to hundreds).
TEST(Jpeg, ReadsFilesOfAnotherEncoder) {
    struct Block {
        int x, y;
        vlr::Rgb colour;
    };
    const Block blocks[] = {{8, 8, {220, 30, 30}},   {24, 8, {30, 200, 60}},    {42, 8, {40, 60, 210}},
                            {8, 25, {250, 240, 20}}, {24, 25, {128, 128, 128}}, {42, 25, {10, 10, 10}}};
    struct File {
        const char* name;
        int bits;  // what the decoder reports: 32 for the four-channel CMYK file
    };
    for (const File f : {File{"baseline.jpg", 24}, File{"progressive.jpg", 24}, File{"cmyk.jpg", 32}}) {
        SCOPED_TRACE(f.name);
        const std::string path = std::string(VLR_TEST_DATA_DIR) + "/jpeg/" + f.name;
        const vlr::JpegImage img = vlr::decode_jpeg(vlr::read_file(path), f.name, 1u << 20);
        EXPECT_EQ(img.bits_per_pixel, f.bits);
        ASSERT_EQ(img.rgb.width(), 53);
        ASSERT_EQ(img.rgb.height(), 35);
        for (const Block& b : blocks) {
            const vlr::Rgb got = img.rgb(b.x, b.y);
            SCOPED_TRACE("block at " + std::to_string(b.x) + "," + std::to_string(b.y));
            EXPECT_NEAR(got.r, b.colour.r, 2);
            EXPECT_NEAR(got.g, b.colour.g, 2);
            EXPECT_NEAR(got.b, b.colour.b, 2);
        }
        // The picture loader takes the same decoder.
        const vlr::Picture pic = vlr::load_picture(path);
        EXPECT_EQ(pic.format, "JPEG");
        EXPECT_EQ(pic.bit_depth, f.bits);
        EXPECT_FALSE(pic.opacity.has_value());
        EXPECT_EQ(pic.rgb, img.rgb);
    }
}

} // namespace
