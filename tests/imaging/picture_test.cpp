#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/jpeg.h"
#include "imaging/picture.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <sys/stat.h>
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

namespace {

// Damaged and hostile inputs: each refused with a message naming the file, nothing decoded.
class Hostile : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (tmp_.path() / name).string(); }
    static std::string error_of(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const vlr::Error& e) {
            return e.what();
        }
        return "(no error)";
    }
    static vlr::RgbMap gradient(int w, int h) {
        vlr::RgbMap m(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) m(x, y) = vlr::Rgb{uint8_t(x * 9), uint8_t(y * 5), uint8_t(x * y)};
        return m;
    }
    // Offset of the first marker `m` (FF m) among the segments before the first scan.
    static size_t marker_at(const std::vector<uint8_t>& b, uint8_t m) {
        size_t i = 2;
        while (i + 4 <= b.size() && b[i] == 0xFF) {
            if (b[i + 1] == m) return i;
            i += 2 + (size_t(b[i + 2]) << 8 | b[i + 3]);
        }
        return std::string::npos;
    }
    const vlr::test::TempDir tmp_{"vlr_hostile"};
};

// A JPEG is known by its start marker alone, so a stray byte after it still goes to the checked
// decoder: with it, too many scans, data that ends early and a frame its data cannot fill are refused.
TEST_F(Hostile, JpegByItsStartMarkerAlwaysThroughTheCheckedDecoder) {
    const vlr::RgbMap rgb = gradient(40, 24);
    const std::vector<uint8_t> good = vlr::encode_jpeg(rgb, {90, false, true});
    std::vector<uint8_t> stray = good;
    stray.insert(stray.begin() + 2, 0x00);
    const vlr::Picture p = vlr::decode_picture(stray, "stray.jpg");
    EXPECT_EQ(p.format, "JPEG");
    EXPECT_TRUE(p.rgb == vlr::decode_picture(good, "good.jpg").rgb);

    // Cut in its scans: refused, not a picture with a grey end.
    const std::vector<uint8_t> cut(stray.begin(), stray.begin() + long(stray.size() * 3 / 4));
    EXPECT_EQ(error_of([&] { vlr::decode_picture(cut, "cut.jpg"); }).rfind("cut.jpg: ", 0), 0u);

    // The last scan repeated up to 501 scans: refused before decoding any.
    size_t last_sos = 0;
    for (size_t i = 2; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0xDA) last_sos = i;
    std::vector<uint8_t> many(stray.begin(), stray.end() - 2);  // without EOI
    const std::vector<uint8_t> scan(good.begin() + long(last_sos), good.end() - 2);
    int scans = 0;
    for (size_t i = 2; i + 1 < good.size(); ++i) scans += good[i] == 0xFF && good[i + 1] == 0xDA;
    for (int k = scans; k <= 500; ++k) many.insert(many.end(), scan.begin(), scan.end());
    many.insert(many.end(), {0xFF, 0xD9});
    EXPECT_EQ(error_of([&] { vlr::decode_picture(many, "many.jpg"); }), "many.jpg: more than 500 scans");

    // A frame of 4000 x 4000 pixels over the data of 40 x 24: sequential and progressive.
    for (bool progressive : {false, true}) {
        std::vector<uint8_t> big = vlr::encode_jpeg(rgb, {90, false, progressive});
        const size_t sof = marker_at(big, progressive ? 0xC2 : 0xC0);
        ASSERT_NE(sof, std::string::npos);
        big[sof + 5] = 0x0F, big[sof + 6] = 0xA0;  // height 4000
        big[sof + 7] = 0x0F, big[sof + 8] = 0xA0;  // width 4000
        big.insert(big.begin() + 2, 0x00);
        EXPECT_EQ(error_of([&] { vlr::decode_picture(big, "big.jpg"); }),
                  "big.jpg: the frame of 4000 x 4000 pixels is larger than its data can fill")
            << progressive;
    }
}

// Only regular files are read: a FIFO would block for ever, a folder is named as one.
TEST_F(Hostile, FifosAndFoldersAreRefusedByName) {
    const std::string fifo = path("pipe.bmp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(error_of([&] { vlr::load_picture(fifo); }), "\"" + fifo + "\" is not a regular file");
    EXPECT_EQ(error_of([&] { vlr::read_picture_info(fifo); }), "\"" + fifo + "\" is not a regular file");
    fs::create_symlink(fifo, path("link.png"));
    EXPECT_EQ(error_of([&] { vlr::load_picture(path("link.png")); }), "\"" + path("link.png") + "\" is not a regular file");
    fs::create_directory(path("folder.png"));
    EXPECT_EQ(error_of([&] { vlr::load_picture(path("folder.png")); }), "\"" + path("folder.png") + "\" is a folder, not a file");
}

// Readers that hand out what they could read of a cut-off file are checked first: a GIF whose
// first picture's data does not end in the file, an icon whose pictures lie past its end.
TEST_F(Hostile, TruncatedGifAndIconFilesAreRefused) {
    const std::string dir = std::string(VLR_TEST_DATA_DIR) + "/fuzz/picture/";
    const std::vector<uint8_t> gif = vlr::read_file(dir + "tiny.gif");
    const std::vector<uint8_t> ico = vlr::read_file(dir + "small.ico");
    ASSERT_NO_THROW(vlr::decode_picture(gif, "g.gif"));
    ASSERT_NO_THROW(vlr::decode_picture(ico, "i.ico"));
    // Every cut that loses picture data (the GIF's last byte is its trailer, after the picture).
    for (size_t keep = 13; keep + 1 < gif.size(); ++keep)
        EXPECT_NE(error_of([&] { vlr::decode_picture(std::span(gif).first(keep), "g.gif"); }), "(no error)") << keep;
    for (size_t keep = 6; keep < ico.size(); ++keep)
        EXPECT_NE(error_of([&] { vlr::decode_picture(std::span(ico).first(keep), "i.ico"); }), "(no error)") << keep;
    EXPECT_EQ(error_of([&] { vlr::decode_picture(std::span(gif).first(30), "g.gif"); }), "g.gif: the file is truncated");
}

// A GIF whose blocks are all there but whose picture data stops early (two of its 4 x 4 pixels, then
// the end code) is refused, and a conversion of it writes nothing; the same picture with its data
// whole is read.
TEST_F(Hostile, GifWithShortPictureDataIsRefused) {
    auto gif_with = [](std::vector<uint8_t> data) {
        std::vector<uint8_t> g{'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                               0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0, 2};  // two colours; picture 4 x 4, codes from 3 bits
        g.push_back(uint8_t(data.size()));
        g.insert(g.end(), data.begin(), data.end());
        g.push_back(0);
        g.push_back(0x3B);
        return g;
    };
    // clear, 0, 0, end (3-bit codes)
    const std::vector<uint8_t> short_gif = gif_with({0x04, 0x0A});
    // clear, 0, 0, 6, then 4-bit codes 7, 8, 9, 10, end: 1 + 1 + 2 + 2 + 3 + 3 + 4 = 16 pixels of colour 0
    const std::vector<uint8_t> whole_gif = gif_with({0x04, 0x7C, 0x98, 0x5A});
    const vlr::Picture whole = vlr::decode_picture(whole_gif, "w.gif");
    ASSERT_EQ(whole.rgb.width(), 4);
    ASSERT_EQ(whole.rgb.height(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(whole.rgb(x, y), (vlr::Rgb{0, 0, 0})) << x << "," << y;
    EXPECT_EQ(error_of([&] { vlr::decode_picture(short_gif, "s.gif"); }),
              "s.gif: the file is damaged (its picture data ends after 2 of 16 pixels)");
    const std::string in = path("short.gif");
    {
        std::ofstream f(in, std::ios::binary);
        f.write(reinterpret_cast<const char*>(short_gif.data()), std::streamsize(short_gif.size()));
    }
    EXPECT_NE(error_of([&] { vlr::convert_picture(in, path("out.bmp")); }), "(no error)");
    EXPECT_FALSE(fs::exists(path("out.bmp")));
}

// Only formats that keep the picture whole are written; the others are refused by name and leave
// nothing behind.
TEST_F(Hostile, WritersRefuseFormatsThatLoseThePicture) {
    const vlr::RgbMap rgb = gradient(1000, 600);
    for (const char* name : {"a.ico", "a.icns", "a.cur", "a.gif", "a.ppm", "a.xpm", "a.xbm", "a.tga"}) {
        const std::string ext = fs::path(name).extension().string().substr(1);
        EXPECT_EQ(error_of([&] { vlr::save_picture(path(name), rgb, nullptr); }),
                  "Cannot save \"" + path(name) + "\": \"" + ext +
                      "\" is not a picture format this program can write (it writes BMP, JPEG, PNG, TIFF and WebP)");
        EXPECT_FALSE(fs::exists(path(name)));
    }
    const vlr::RgbMap wide = gradient(16384, 1);
    EXPECT_NE(error_of([&] { vlr::save_picture(path("w.webp"), wide, nullptr); }).find("at most 16383 x 16383"),
              std::string::npos);
    for (const char* name : {"k.bmp", "k.jpg", "k.png", "k.tif", "k.webp"}) {
        vlr::save_picture(path(name), rgb, nullptr);
        const vlr::Picture back = vlr::load_picture(path(name));
        EXPECT_EQ(back.rgb.width(), 1000) << name;
        EXPECT_EQ(back.rgb.height(), 600) << name;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.path()), fs::directory_iterator()), 5);
}

// A file the user could not write is not replaced through the rename.
TEST_F(Hostile, ReadOnlyTargetsStay) {
    const vlr::RgbMap rgb = gradient(8, 8);
    const std::string target = path("ro.bmp");
    vlr::save_picture(target, gradient(3, 3), nullptr);
    const std::vector<uint8_t> before = vlr::read_file(target);
    fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(error_of([&] { vlr::save_picture(target, rgb, nullptr); }), "Cannot write \"" + target + "\": the file is read-only");
    EXPECT_EQ(vlr::read_file(target), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp_.path()), fs::directory_iterator()), 1);  // no temporary left
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    vlr::save_picture(target, rgb, nullptr);
    EXPECT_TRUE(vlr::load_picture(target).rgb == rgb);
}

// `vlr info` reads headers: the same description as a full load, and none of the pixel data is
// looked at (a BMP with a bad index in its last row, a PNG whose pixel data is cut).
TEST_F(Hostile, InfoFromHeadersAlone) {
    const vlr::RgbMap rgb = gradient(30, 20);
    vlr::OpacityMap alpha(30, 20, 7);
    vlr::SaveOptions grey;
    grey.jpeg_grey = true;
    vlr::save_picture(path("a.bmp"), rgb, nullptr);
    vlr::save_picture(path("a.png"), rgb, &alpha);
    vlr::save_picture(path("a.jpg"), rgb, nullptr, grey);
    vlr::save_picture(path("a.tif"), rgb, nullptr);
    for (const char* name : {"a.bmp", "a.png", "a.jpg", "a.tif"}) {
        const vlr::Picture p = vlr::load_picture(path(name));
        const vlr::PictureInfo info = vlr::read_picture_info(path(name));
        EXPECT_EQ(info.format, p.format) << name;
        EXPECT_EQ(info.width, 30) << name;
        EXPECT_EQ(info.height, 20) << name;
        EXPECT_EQ(info.bit_depth, p.bit_depth) << name;
    }
    std::vector<uint8_t> png = vlr::read_file(path("a.png"));
    png.resize(png.size() - 30);
    vlr::write_file_atomic(path("cut.png"), png);
    EXPECT_NE(error_of([&] { vlr::load_picture(path("cut.png")); }), "(no error)");
    EXPECT_EQ(vlr::read_picture_info(path("cut.png")).width, 30);
    vlr::set_max_picture_pixels(599);
    EXPECT_EQ(error_of([&] { vlr::read_picture_info(path("a.png")); }),
              path("a.png") + ": the picture is too large (30 x 20 pixels)");
    vlr::set_max_picture_pixels(uint64_t(1) << 28);
}

} // namespace

namespace {

// convert_picture writes the bytes a load and a save write, also where it streams rows into the BMP
// (JPEG of every kind, opaque PNG; heights that are no multiple of the batch; files above and below
// the size written around the page cache), and a file that fails half-way leaves nothing.
TEST_F(Hostile, ConvertStreamsTheSameBytesAsLoadAndSave) {
    const std::string jpegs = std::string(VLR_TEST_DATA_DIR) + "/jpeg/";
    std::vector<std::string> inputs = {jpegs + "baseline.jpg", jpegs + "cmyk.jpg", jpegs + "progressive.jpg"};
    const vlr::RgbMap rgb = gradient(131, 197);
    vlr::save_picture(path("a.png"), rgb, nullptr);
    vlr::save_picture(path("a.jpg"), rgb, nullptr);
    vlr::OpacityMap alpha(131, 197, 9);
    vlr::save_picture(path("t.png"), rgb, &alpha);  // with alpha: through the map
    inputs.insert(inputs.end(), {path("a.png"), path("a.jpg"), path("t.png")});
    // Above 8 MiB of BMP the rows go around the page cache in whole pages: rows of 5103 bytes plus
    // padding, a height no multiple of the batch, a file end inside a page.
    const vlr::RgbMap big = gradient(1701, 1703);
    vlr::save_picture(path("big.png"), big, nullptr);
    vlr::save_picture(path("big.jpg"), big, nullptr);
    inputs.insert(inputs.end(), {path("big.png"), path("big.jpg")});
    for (const std::string& in : inputs) {
        SCOPED_TRACE(in);
        vlr::convert_picture(in, path("streamed.bmp"));
        const vlr::Picture p = vlr::load_picture(in);
        vlr::save_picture(path("saved.bmp"), p.rgb, p.opacity ? &*p.opacity : nullptr);
        EXPECT_EQ(vlr::read_file(path("streamed.bmp")), vlr::read_file(path("saved.bmp")));
    }
    std::vector<uint8_t> cut = vlr::read_file(path("a.jpg"));
    cut.resize(cut.size() * 2 / 3);
    vlr::write_file_atomic(path("cut.jpg"), cut);
    fs::remove(path("streamed.bmp"));
    EXPECT_EQ(error_of([&] { vlr::convert_picture(path("cut.jpg"), path("streamed.bmp")); }).rfind(path("cut.jpg") + ": ", 0), 0u);
    EXPECT_FALSE(fs::exists(path("streamed.bmp")));
    for (const auto& e : fs::directory_iterator(tmp_.path())) EXPECT_NE(e.path().filename().string()[0], '.');
}

} // namespace
