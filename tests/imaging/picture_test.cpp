#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

class Picture : public ::testing::Test {
protected:
    void TearDown() override { vlr::set_max_picture_pixels(uint64_t(1) << 28); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    static vlr::RgbMap colours(int w, int h) {
        vlr::RgbMap m(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) m(x, y) = vlr::Rgb{uint8_t(x * 37 + y), uint8_t(y * 91), uint8_t(x ^ y)};
        return m;
    }
    static vlr::OpacityMap opacities(int w, int h) {
        vlr::OpacityMap m(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) m(x, y) = uint8_t((x * 50 + y * 7) % 256);
        m(0, 0) = 0;  // a fully transparent pixel whose colour must survive
        for (int x = 0; x < w; ++x) m(x, h - 1) = 255;
        return m;
    }
    static std::string error_of(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const vlr::Error& e) {
            return e.what();
        }
        return "(no error)";
    }

    const vlr::test::TempDir tmp_{"vlr_pict"};
    const fs::path& dir_ = tmp_.path();
};

TEST_F(Picture, LosslessFormatsRoundTripExactly) {
    const vlr::RgbMap rgb = colours(13, 7);
    const vlr::OpacityMap alpha = opacities(13, 7);
    struct Case { const char* file; bool with_alpha; const char* format; int depth; };
    const Case cases[] = {
        {"a.png", true, "PNG", 32},  {"b.png", false, "PNG", 24},  {"c.tif", false, "TIFF", 24},
        {"d.tiff", false, "TIFF", 24}, {"e.bmp", false, "BMP", 24}, {"f.PNG", true, "PNG", 32},
    };
    for (const Case& c : cases) {
        vlr::save_picture(path(c.file), rgb, c.with_alpha ? &alpha : nullptr);
        const vlr::Picture p = vlr::load_picture(path(c.file));
        EXPECT_EQ(p.format, c.format) << c.file;
        EXPECT_EQ(p.bit_depth, c.depth) << c.file;
        EXPECT_TRUE(p.rgb == rgb) << c.file;
        ASSERT_EQ(p.opacity.has_value(), c.with_alpha) << c.file;
        if (c.with_alpha) {
            EXPECT_TRUE(*p.opacity == alpha) << c.file;
        }
    }
    // Qt reads TIFF with alpha premultiplied: opacity exact, colours exact where opaque.
    vlr::save_picture(path("t.tif"), rgb, &alpha);
    const vlr::Picture t = vlr::load_picture(path("t.tif"));
    ASSERT_TRUE(t.opacity.has_value());
    EXPECT_TRUE(*t.opacity == alpha);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            if (alpha(x, y) == 255) {
                EXPECT_EQ(t.rgb(x, y), rgb(x, y));
            }
}

TEST_F(Picture, Bmp32KeepsOpacityAndOpaqueFillsFourthByte) {
    const vlr::RgbMap rgb = colours(5, 3);
    const vlr::OpacityMap alpha = opacities(5, 3);
    vlr::SaveOptions o;
    o.bmp32 = true;
    vlr::save_picture(path("a.bmp"), rgb, &alpha, o);
    vlr::Picture p = vlr::load_picture(path("a.bmp"));
    EXPECT_EQ(p.bit_depth, 32);
    EXPECT_TRUE(p.rgb == rgb);
    ASSERT_TRUE(p.opacity.has_value());
    EXPECT_TRUE(*p.opacity == alpha);

    vlr::save_picture(path("b.bmp"), rgb, nullptr, o);
    p = vlr::load_picture(path("b.bmp"));
    EXPECT_EQ(p.bit_depth, 32);
    const std::vector<uint8_t> bytes = vlr::read_file(path("b.bmp"));
    // 32-bit rows: the fourth byte of every pixel is 255 when no opacity was given.
    const size_t offset = bytes[10] | bytes[11] << 8;
    for (size_t i = offset + 3; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i], 255);
}

TEST_F(Picture, JpegThroughSaveAndLoad) {
    const vlr::RgbMap rgb(32, 16, vlr::Rgb{10, 120, 230});
    vlr::SaveOptions o;
    o.jpeg_quality = 95;
    for (const char* file : {"a.jpg", "b.JPEG"}) {
        vlr::save_picture(path(file), rgb, nullptr, o);
        const vlr::Picture p = vlr::load_picture(path(file));
        EXPECT_EQ(p.format, "JPEG");
        EXPECT_EQ(p.bit_depth, 24);
        EXPECT_FALSE(p.opacity.has_value());
        ASSERT_EQ(p.rgb.width(), 32);
        EXPECT_NEAR(p.rgb(5, 5).b, 230, 3);
    }
    o.jpeg_grey = true;
    o.jpeg_progressive = true;
    vlr::save_picture(path("g.jpg"), rgb, nullptr, o);
    EXPECT_EQ(vlr::load_picture(path("g.jpg")).bit_depth, 8);
    // Content decides, not the extension: a PNG named .jpg still loads as PNG.
    vlr::save_picture(path("p.png"), rgb, nullptr);
    fs::rename(path("p.png"), path("p.jpg"));
    EXPECT_EQ(vlr::load_picture(path("p.jpg")).format, "PNG");
}

TEST_F(Picture, GifWithTransparentIndex) {
    // 1 x 1 GIF, two-colour palette, index 0 transparent.
    const std::vector<uint8_t> gif{0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C,
                                   0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x44, 0x00, 0x3B};
    const vlr::Picture p = vlr::decode_picture(gif, "t.gif");
    EXPECT_EQ(p.format, "GIF");
    ASSERT_EQ(p.rgb.width(), 1);
    ASSERT_TRUE(p.opacity.has_value());
    EXPECT_EQ((*p.opacity)(0, 0), 0);
}

TEST_F(Picture, SaveErrorsLeaveOldFileWhole) {
    const vlr::RgbMap rgb = colours(4, 4);
    const vlr::OpacityMap wrong(3, 4, 255);
    const std::string target = path("keep.png");
    vlr::save_picture(target, rgb, nullptr);
    const std::vector<uint8_t> before = vlr::read_file(target);
    vlr::SaveOptions bad_quality;
    bad_quality.jpeg_quality = 0;
    const std::string jpg = path("keep.jpg");
    fs::copy_file(target, jpg);
    EXPECT_EQ(error_of([&] { vlr::save_picture(jpg, rgb, nullptr, bad_quality); }),
              "JPEG quality must be between 1 and 100");
    bad_quality.jpeg_quality = 101;
    EXPECT_EQ(error_of([&] { vlr::save_picture(jpg, rgb, nullptr, bad_quality); }),
              "JPEG quality must be between 1 and 100");
    EXPECT_EQ(vlr::read_file(jpg), before);
    EXPECT_NE(error_of([&] { vlr::save_picture(target, rgb, &wrong); }), "(no error)");
    EXPECT_EQ(vlr::read_file(target), before);
    // Unknown extensions (and none) are named in the message; nothing is written.
    for (const char* name : {"x.xyz", "noext", "y.gif"}) {
        const std::string msg = error_of([&] { vlr::save_picture(path(name), rgb, nullptr); });
        const std::string ext = fs::path(name).extension().string().substr(fs::path(name).has_extension() ? 1 : 0);
        EXPECT_NE(msg.find("\"" + ext + "\""), std::string::npos) << msg;
        EXPECT_FALSE(fs::exists(path(name)));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);  // no temporary files left
}

// A PNG header claiming 100000 x 100000 pixels, with valid CRCs but almost no pixel data.
std::vector<uint8_t> huge_png_header() {
    auto crc32 = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    std::vector<uint8_t> b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                           0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0};
    auto end_chunk = [&](size_t start) {
        const uint32_t crc = crc32(b.data() + start, b.size() - start);
        for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(crc >> s));
    };
    end_chunk(12);
    // An IDAT with a few bytes of an unfinished zlib stream: the reader stops at its header.
    const size_t idat = b.size() + 4;
    b.insert(b.end(), {0, 0, 0, 4, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0x01, 0x02});
    end_chunk(idat);
    const uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    b.insert(b.end(), std::begin(iend), std::end(iend));
    return b;
}

TEST_F(Picture, OversizeRefusedBeforeAllocation) {
    EXPECT_EQ(error_of([] { vlr::decode_picture(huge_png_header(), "huge.png"); }),
              "huge.png: the picture is too large (100000 x 100000 pixels)");
    // A small limit applies to every format.
    const vlr::RgbMap rgb = colours(20, 10);
    vlr::save_picture(path("a.png"), rgb, nullptr);
    vlr::save_picture(path("a.jpg"), rgb, nullptr);
    vlr::save_picture(path("a.bmp"), rgb, nullptr);
    vlr::set_max_picture_pixels(199);
    for (const char* f : {"a.png", "a.jpg", "a.bmp"})
        EXPECT_NE(error_of([&] { vlr::load_picture(path(f)); }), "(no error)") << f;
    vlr::set_max_picture_pixels(200);
    for (const char* f : {"a.png", "a.jpg", "a.bmp"}) EXPECT_EQ(vlr::load_picture(path(f)).rgb.width(), 20) << f;
}

TEST_F(Picture, UnreadableFilesNamed) {
    const std::vector<uint8_t> junk{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    EXPECT_EQ(error_of([&] { vlr::decode_picture(junk, "j.txt"); }),
              "j.txt: not a picture file this program can read");
    EXPECT_EQ(error_of([&] { vlr::decode_picture({}, "empty.png"); }),
              "empty.png: not a picture file this program can read");
    // A PNG cut short after its header: named, not a crash.
    vlr::save_picture(path("c.png"), colours(64, 64), nullptr);
    std::vector<uint8_t> png = vlr::read_file(path("c.png"));
    png.resize(png.size() / 2);
    const std::string msg = error_of([&] { vlr::decode_picture(png, "cut.png"); });
    EXPECT_EQ(msg.rfind("cut.png: ", 0), 0u) << msg;
    EXPECT_NE(error_of([&] { vlr::load_picture(path("missing.png")); }), "(no error)");
}

} // namespace
