#include "imaging/bmp.h"
#include "base/error.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vlr {
namespace {

namespace fs = std::filesystem;

const std::string kSuite = std::string(VLR_TEST_DATA_DIR) + "/bmpsuite";
constexpr uint64_t kLimit = uint64_t(1) << 28;

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> files_in(const std::string& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(kSuite + "/" + folder))
        if (e.path().extension() == ".bmp") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

BmpImage decode_file(const fs::path& path, uint64_t limit = kLimit) {
    return decode_bmp(read_bytes(path.string()), path.filename().string(), limit);
}

// Decodes expecting a refusal; returns the message.
std::string refusal(std::span<const uint8_t> bytes, const std::string& name, uint64_t limit = kLimit) {
    try {
        decode_bmp(bytes, name, limit);
    } catch (const Error& e) {
        return e.what();
    }
    return "(decoded)";
}

// Qt's reading of the file as RGB, or an empty map when Qt cannot read it.
RgbMap qt_rgb(const fs::path& path) {
    QImage q(QString::fromStdString(path.string()));
    if (q.isNull()) return {};
    q = q.convertToFormat(QImage::Format_RGB888);
    RgbMap out(q.width(), q.height());
    for (int y = 0; y < q.height(); ++y) {
        const uchar* s = q.constScanLine(y);
        for (int x = 0; x < q.width(); ++x) out(x, y) = Rgb{s[3 * x], s[3 * x + 1], s[3 * x + 2]};
    }
    return out;
}

// Largest channel difference between two maps of the same size.
int max_difference(const RgbMap& a, const RgbMap& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgb p = a(x, y), q = b(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return worst;
}

// A hand-made BMP: BITMAPINFOHEADER (40 bytes), optional masks and palette, then `pixels`.
struct BmpBuilder {
    int32_t width = 1, height = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t colours_used = 0;
    std::vector<uint32_t> masks;    // written after the header
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    std::vector<uint8_t> pixels;

    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
        auto u32 = [&](uint32_t v) { u16(v & 0xffff); u16(v >> 16); };
        const uint32_t offset = 54 + 4 * uint32_t(masks.size() + palette.size());
        out.push_back('B');
        out.push_back('M');
        u32(offset + uint32_t(pixels.size()));
        u32(0);
        u32(offset);
        u32(40);
        u32(uint32_t(width));
        u32(uint32_t(height));
        u16(1);
        u16(bits);
        u32(compression);
        u32(0);
        u32(2835);
        u32(2835);
        u32(colours_used);
        u32(0);
        for (uint32_t m : masks) u32(m);
        for (uint32_t c : palette) u32(c);
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
};

// Every good file decodes to what Qt reads, except that Qt widens a 16-bit field of n bits by
// shifting (v << (8 - n)) where we scale it to Round(v * 255 / (2^n - 1)); for those files the
// field value is recovered from Qt's byte and scaled our way.
TEST(Bmp, GoodFilesMatchQt) {
    struct Widths {
        int r, g, b;
    };
    const std::map<std::string, Widths> sixteen = {
        {"rgb16.bmp", {5, 5, 5}}, {"rgb16bfdef.bmp", {5, 5, 5}},
        {"rgb16-565.bmp", {5, 6, 5}}, {"rgb16-565pal.bmp", {5, 6, 5}},
    };
    auto widen = [](uint8_t qt, int n) {
        const uint32_t max = (1u << n) - 1;
        return uint8_t(((qt >> (8 - n)) * 255u + max / 2) / max);
    };
    const auto files = files_in("g");
    ASSERT_GE(files.size(), 27u);
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        const BmpImage img = decode_file(path);
        RgbMap ref = qt_rgb(path);
        ASSERT_FALSE(ref.empty()) << "Qt cannot read it";
        ASSERT_EQ(img.rgb.width(), ref.width());
        ASSERT_EQ(img.rgb.height(), ref.height());
        if (auto it = sixteen.find(name); it != sixteen.end()) {
            EXPECT_EQ(img.bits_per_pixel, 16);
            for (size_t i = 0; i < ref.size(); ++i) {
                Rgb& p = ref.data()[i];
                p = Rgb{widen(p.r, it->second.r), widen(p.g, it->second.g), widen(p.b, it->second.b)};
            }
        }
        EXPECT_EQ(max_difference(img.rgb, ref), 0);
    }
}

TEST(Bmp, BitsPerPixelAndOpacity) {
    struct Case {
        const char* file;
        int bits;
        bool alpha;
    };
    const Case cases[] = {
        {"g/pal1.bmp", 1, false},     {"g/pal4rle.bmp", 4, false},    {"g/pal8os2.bmp", 8, false},
        {"g/rgb16-565.bmp", 16, false}, {"g/rgb24.bmp", 24, false},   {"g/rgb32.bmp", 32, true},
        {"g/rgb32bf.bmp", 32, false}, {"q/pal2.bmp", 2, false},       {"q/rgba16-4444.bmp", 16, true},
        {"q/rgba32abf.bmp", 32, true}, {"q/rgb32fakealpha.bmp", 32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const BmpImage img = decode_file(kSuite + "/" + c.file);
        EXPECT_EQ(img.bits_per_pixel, c.bits);
        EXPECT_EQ(img.alpha.has_value(), c.alpha);
    }
    // A 32-bit BI_RGB file keeps its fourth byte as it stands (rgb32.bmp: all zero).
    const BmpImage rgb32 = decode_file(kSuite + "/g/rgb32.bmp");
    EXPECT_EQ(*std::max_element(rgb32.alpha->data(), rgb32.alpha->data() + rgb32.alpha->size()), 0);
}

TEST(Bmp, BadFilesAreRefusedWithTheirName) {
    const auto files = files_in("b");
    ASSERT_GE(files.size(), 20u);
    for (const auto& path : files) {
        const std::string name = path.filename().string();
        const std::string message = refusal(read_bytes(path.string()), name);
        EXPECT_EQ(message.rfind(name + ": ", 0), 0u) << message;
    }
    EXPECT_NE(refusal(read_bytes(kSuite + "/b/pal8badindex.bmp"), "x").find("palette index"), std::string::npos);
}

// Questionable files: every one decodes to the suite's 127 x 64 picture or is refused with a
// message; none crashes. Refused: pal1huffmsb (OS/2 Huffman), rgb24jpeg and rgb24png (embedded
// pictures), rgba64 (64 bits per pixel). Where a file stores a picture the suite also stores
// plainly, the two agree within the quantisation of the file's narrowest field (Qt misreads
// several of these: short OS/2 palettes, wide or narrow fields, RLE24).
TEST(Bmp, QuestionableFiles) {
    const std::set<std::string> refused = {"pal1huffmsb.bmp", "rgb24jpeg.bmp", "rgb24png.bmp", "rgba64.bmp"};
    struct Reference {
        const char* file;
        int rgb_tolerance;
        int alpha_tolerance;  // -1: the file carries no opacity
    };
    const Reference pal8{"g/pal8.bmp", 0, -1}, rgb24{"g/rgb24.bmp", 0, -1};
    const std::map<std::string, Reference> references = {
        {"pal8offs.bmp", pal8}, {"pal8os2-hs.bmp", pal8}, {"pal8os2-sz.bmp", pal8},
        {"pal8os2sp.bmp", pal8}, {"pal8os2v2-16.bmp", pal8}, {"pal8os2v2-40sz.bmp", pal8},
        {"pal8os2v2-sz.bmp", pal8}, {"pal8os2v2.bmp", pal8}, {"pal8oversizepal.bmp", pal8},
        {"rgb24rle24.bmp", pal8},
        {"rgb24largepal.bmp", rgb24}, {"rgb24lprof.bmp", rgb24}, {"rgb24prof.bmp", rgb24},
        {"rgb32-xbgr.bmp", rgb24}, {"rgb32h52.bmp", rgb24},
        {"rgb32-111110.bmp", {"g/rgb24.bmp", 1, -1}}, {"rgb32-7187.bmp", {"g/rgb24.bmp", 1, -1}},
        {"rgb16faketrns.bmp", {"g/rgb24.bmp", 4, -1}},
        {"rgba32-2.bmp", {"q/rgba32-1.bmp", 0, 0}}, {"rgba32abf.bmp", {"q/rgba32-1.bmp", 0, 0}},
        {"rgba32h56.bmp", {"q/rgba32-1.bmp", 0, 0}}, {"rgba32-81284.bmp", {"q/rgba32-1.bmp", 0, 8}},
        {"rgba32-61754.bmp", {"q/rgba32-1.bmp", 4, 8}}, {"rgba32-1010102.bmp", {"q/rgba32-1.bmp", 0, 85}},
        {"rgba16-4444.bmp", {"q/rgba32-1.bmp", 8, 8}},
    };
    for (const auto& path : files_in("q")) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        if (refused.count(name)) {
            EXPECT_EQ(refusal(read_bytes(path.string()), name).rfind(name + ": ", 0), 0u);
            continue;
        }
        const BmpImage img = decode_file(path);
        EXPECT_EQ(img.rgb.width(), 127);
        EXPECT_EQ(img.rgb.height(), 64);
        const auto it = references.find(name);
        if (it == references.end()) continue;
        const Reference& r = it->second;
        const BmpImage ref = decode_file(kSuite + "/" + r.file);
        EXPECT_LE(max_difference(img.rgb, ref.rgb), r.rgb_tolerance);
        ASSERT_EQ(img.alpha.has_value(), r.alpha_tolerance >= 0);
        if (r.alpha_tolerance < 0) continue;
        int worst = 0;
        for (size_t i = 0; i < img.alpha->size(); ++i)
            worst = std::max(worst, std::abs(img.alpha->data()[i] - ref.alpha->data()[i]));
        EXPECT_LE(worst, r.alpha_tolerance);
    }

    // The reference itself: colours and opacity as Qt reads them.
    const fs::path rgba = kSuite + "/q/rgba32-1.bmp";
    const BmpImage img = decode_file(rgba);
    const QImage q = QImage(QString::fromStdString(rgba.string())).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(max_difference(img.rgb, qt_rgb(rgba)), 0);
    for (int y = 0; y < q.height(); ++y) {
        for (int x = 0; x < q.width(); ++x) {
            ASSERT_EQ((*img.alpha)(x, y), qAlpha(q.pixel(x, y))) << x << "," << y;
        }
    }
}

TEST(Bmp, Rle24MatchesTheUncompressedPicture) {
    EXPECT_EQ(decode_file(kSuite + "/q/rgb24rle24.bmp").rgb, decode_file(kSuite + "/g/pal8.bmp").rgb);
}

TEST(Bmp, TopDownDecodesLikeBottomUp) {
    EXPECT_EQ(decode_file(kSuite + "/g/pal8topdown.bmp").rgb, decode_file(kSuite + "/g/pal8.bmp").rgb);

    // Our own output flipped into a top-down file: negative height, rows in picture order.
    RgbMap rgb(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) rgb(x, y) = Rgb{uint8_t(x * 50), uint8_t(y * 100), uint8_t(x + y)};
    std::vector<uint8_t> file = encode_bmp(rgb);
    const size_t stride = 16;
    std::vector<uint8_t> flipped(file.begin(), file.begin() + 54);
    for (int r = 2; r >= 0; --r)
        flipped.insert(flipped.end(), file.begin() + 54 + r * stride, file.begin() + 54 + (r + 1) * stride);
    const int32_t minus3 = -3;
    std::memcpy(flipped.data() + 22, &minus3, 4);
    EXPECT_EQ(decode_bmp(flipped, "t", kLimit).rgb, rgb);
}

TEST(Bmp, RoundTrips) {
    for (int width : {1, 2, 3, 4, 5, 17}) {
        for (bool with_fourth : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (with_fourth ? " px, 32 bits" : " px, 24 bits"));
            const int height = 3;
            RgbMap rgb(width, height);
            OpacityMap fourth(width, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const int i = y * width + x;
                    rgb(x, y) = Rgb{uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i % 2 ? 0 : 255)};
                    fourth(x, y) = uint8_t(i == 0 ? 0 : i == 1 ? 255 : i * 53);
                }
            const std::vector<uint8_t> file = encode_bmp(rgb, with_fourth ? &fourth : nullptr);
            const size_t stride = (size_t(width) * (with_fourth ? 4 : 3) + 3) / 4 * 4;
            ASSERT_EQ(file.size(), 54 + stride * height);
            EXPECT_EQ(file[28], with_fourth ? 32 : 24);
            EXPECT_EQ(file[34] | file[35] << 8, int(stride * height));  // biSizeImage
            // First stored pixel is the bottom-left one, as B, G, R.
            EXPECT_EQ(file[54], rgb(0, height - 1).b);
            EXPECT_EQ(file[56], rgb(0, height - 1).r);

            const BmpImage back = decode_bmp(file, "round", kLimit);
            EXPECT_EQ(back.rgb, rgb);
            EXPECT_EQ(back.bits_per_pixel, with_fourth ? 32 : 24);
            ASSERT_EQ(back.alpha.has_value(), with_fourth);
            if (with_fourth) {
                EXPECT_EQ(*back.alpha, fourth);
            }

            // Qt agrees on the colours of what we write.
            QImage q = QImage::fromData(file.data(), int(file.size()), "BMP").convertToFormat(QImage::Format_RGB888);
            ASSERT_FALSE(q.isNull());
            EXPECT_EQ(q.pixelColor(width - 1, 0).red(), rgb(width - 1, 0).r);
            EXPECT_EQ(q.pixelColor(width - 1, 0).green(), rgb(width - 1, 0).g);
        }
    }
}

TEST(Bmp, OversizedPicturesAreRefusedBeforeAllocation) {
    BmpBuilder huge;
    huge.width = 100000;
    huge.height = 100000;
    huge.pixels.assign(46, 0);  // a 100-byte file
    const std::vector<uint8_t> file = huge.bytes();
    ASSERT_EQ(file.size(), 100u);
    EXPECT_NE(refusal(file, "huge.bmp").find("exceeds the limit"), std::string::npos);
    // With a limit that allows it, the missing data is what refuses it.
    EXPECT_EQ(refusal(file, "huge.bmp", uint64_t(1) << 40), "huge.bmp: the pixel data is truncated");
    EXPECT_NE(refusal(read_bytes(kSuite + "/b/reallybig.bmp"), "reallybig.bmp").find("exceeds the limit"),
              std::string::npos);

    const std::vector<uint8_t> rgb24 = read_bytes(kSuite + "/g/rgb24.bmp");
    EXPECT_NO_THROW(decode_bmp(rgb24, "rgb24.bmp", 127 * 64));
    EXPECT_EQ(refusal(rgb24, "rgb24.bmp", 127 * 64 - 1),
              "rgb24.bmp: the picture of 127 x 64 pixels exceeds the limit of 8127 pixels");
}

TEST(Bmp, HeaderErrors) {
    auto with = [](auto change) {
        BmpBuilder b;
        b.pixels.assign(4, 0);
        change(b);
        return b.bytes();
    };
    struct Case {
        std::vector<uint8_t> file;
        const char* message;
    };
    std::vector<uint8_t> short_rows = with([](BmpBuilder& b) { b.height = 2; });
    std::vector<uint8_t> not_bmp = with([](BmpBuilder&) {});
    not_bmp[0] = 'X';
    const Case cases[] = {
        {not_bmp, "f: not a BMP file"},
        {{'B', 'M', 0, 0}, "f: the file is too short for a BMP header"},
        {with([](BmpBuilder& b) { b.width = 0; }), "f: the width 0 is not positive"},
        {with([](BmpBuilder& b) { b.height = 0; }), "f: the height is zero"},
        {with([](BmpBuilder& b) { b.bits = 64; }), "f: unsupported bit count 64"},
        {with([](BmpBuilder& b) { b.compression = 1; }), "f: compression 1 cannot be used with 24 bits per pixel"},
        {with([](BmpBuilder& b) { b.compression = 5; }), "f: embedded PNG pictures are not supported"},
        {short_rows, "f: the pixel data is truncated"},
        {with([](BmpBuilder& b) { b.bits = 16; b.compression = 3; b.masks = {0xf800, 0x0fe0, 0x001f}; }),
         "f: the colour masks overlap"},
        {with([](BmpBuilder& b) { b.bits = 16; b.compression = 3; b.masks = {0xf800, 0x07e0, 0x10001}; }),
         "f: the blue mask does not fit 16 bits"},
        {with([](BmpBuilder& b) { b.bits = 16; b.compression = 3; b.masks = {0xf800, 0x05e0, 0x001f}; }),
         "f: the green mask is not contiguous"},
        {with([](BmpBuilder& b) { b.bits = 8; b.colours_used = 1000; b.palette = {0}; }),
         "f: the palette of 1000 colours does not fit in the file"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.file, "f"), c.message);
}

TEST(Bmp, BitFieldsScaleEachChannelToEightBits) {
    // 16-bit 5-6-5 plus a 32-bit 10-10-10-2 file with alpha: v of n bits -> Round(v * 255 / (2^n - 1)).
    BmpBuilder b;
    b.width = 2;
    b.bits = 16;
    b.compression = 3;
    b.masks = {0xf800, 0x07e0, 0x001f};
    const uint16_t px[2] = {uint16_t(1 << 11 | 1 << 5 | 16), uint16_t(30 << 11 | 62 << 5 | 31)};
    for (uint16_t p : px) {
        b.pixels.push_back(uint8_t(p));
        b.pixels.push_back(uint8_t(p >> 8));
    }
    BmpImage img = decode_bmp(b.bytes(), "f", kLimit);
    EXPECT_EQ(img.rgb(0, 0), (Rgb{8, 4, 132}));  // 255/31=8.2, 255/63=4.05, 4080/31=131.6
    EXPECT_EQ(img.rgb(1, 0), (Rgb{247, 251, 255}));
    EXPECT_FALSE(img.alpha);

    BmpBuilder w;
    w.width = 1;
    w.bits = 32;
    w.compression = 6;  // BI_ALPHABITFIELDS: four masks
    w.masks = {0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000};
    const uint32_t v = 2u << 30 | 513u << 20 | 3u << 10 | 1022u;
    for (int i = 0; i < 4; ++i) w.pixels.push_back(uint8_t(v >> (8 * i)));
    img = decode_bmp(w.bytes(), "f", kLimit);
    EXPECT_EQ(img.rgb(0, 0), (Rgb{128, 1, 255}));  // 130815/1023=127.9, 765/1023=0.7, 254.75
    ASSERT_TRUE(img.alpha);
    EXPECT_EQ((*img.alpha)(0, 0), 170);  // 2 * 255 / 3
}

// RLE8 streams over a 4 x 2 picture with palette {black, red, green}.
TEST(Bmp, RleStreams) {
    auto rle = [](std::vector<uint8_t> stream) {
        BmpBuilder b;
        b.width = 4;
        b.height = 2;
        b.bits = 8;
        b.compression = 1;
        b.colours_used = 3;
        b.palette = {0x000000, 0xff0000, 0x00ff00};
        b.pixels = std::move(stream);
        return b.bytes();
    };
    const Rgb k{0, 0, 0}, r{255, 0, 0}, g{0, 255, 0};
    // Bottom row: literal red, green, red (padded to 16 bits), run of 1 green; top row: offset 1
    // right, 1 green, end of picture.
    const BmpImage img =
        decode_bmp(rle({0, 3, 1, 2, 1, 0, 1, 2, 0, 0, 0, 2, 1, 0, 1, 2, 0, 1}), "f", kLimit);
    RgbMap expected(4, 2);
    const Rgb top[4] = {k, g, k, k}, bottom[4] = {r, g, r, g};
    std::copy(top, top + 4, expected.row(0));
    std::copy(bottom, bottom + 4, expected.row(1));
    EXPECT_EQ(img.rgb, expected);
    struct Case {
        std::vector<uint8_t> stream;
        const char* message;
    };
    const Case bad[] = {
        {{5, 1, 0, 1}, "f: an RLE run passes the end of a row"},
        {{0, 5, 1, 1, 1, 1, 1, 0, 0, 1}, "f: an RLE run passes the end of a row"},
        {{0, 2, 5, 0, 0, 1}, "f: an RLE offset moves past the picture"},
        {{0, 2, 0, 3, 0, 1}, "f: an RLE offset moves past the picture"},
        {{0, 0, 0, 0, 1, 1, 0, 1}, "f: an RLE run passes the end of the picture"},
        {{2, 1, 0, 0}, "f: the RLE data ends before its end-of-picture marker"},
        {{0, 4, 1, 1}, "f: the RLE data ends before its end-of-picture marker"},
        {{2, 7, 0, 1}, "f: the palette index 7 is out of range (the palette has 3 colours)"},
    };
    for (const Case& c : bad) EXPECT_EQ(refusal(rle(c.stream), "f"), c.message);

    // Compressed pictures cannot be top-down.
    std::vector<uint8_t> top_down = rle({0, 1});
    top_down[22] = 0xfe;
    top_down[23] = top_down[24] = top_down[25] = 0xff;
    EXPECT_EQ(refusal(top_down, "f"), "f: a compressed picture cannot be top-down");
}

TEST(Bmp, RleSkippedPixelsTakePaletteEntryZero) {
    // The transparent areas of the "trns" files are skipped by offsets.
    for (const char* file : {"q/pal8rletrns.bmp", "q/pal4rletrns.bmp"}) {
        SCOPED_TRACE(file);
        const std::vector<uint8_t> bytes = read_bytes(kSuite + "/" + file);
        const uint32_t palette = 14 + 40;
        const Rgb first{bytes[palette + 2], bytes[palette + 1], bytes[palette]};
        const BmpImage img = decode_bmp(bytes, file, kLimit);
        const RgbMap plain = decode_file(kSuite + (std::string(file).find("pal8") != std::string::npos
                                                       ? "/g/pal8rle.bmp" : "/g/pal4rle.bmp")).rgb;
        size_t skipped = 0;
        for (size_t i = 0; i < img.rgb.size(); ++i)
            if (!(img.rgb.data()[i] == plain.data()[i])) {
                EXPECT_EQ(img.rgb.data()[i], first);
                ++skipped;
            }
        EXPECT_GT(skipped, 100u);
    }
}

// The fuzzer's small hand-made seeds (and any input it ever finds troublesome): each decodes and
// survives our writer, or is refused with a message.
TEST(Bmp, FuzzInputs) {
    const fs::path dir = std::string(VLR_TEST_DATA_DIR) + "/fuzz/bmp";
    int decoded = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        SCOPED_TRACE(e.path().filename().string());
        const std::vector<uint8_t> bytes = read_bytes(e.path().string());
        try {
            const BmpImage img = decode_bmp(bytes, "fuzz", uint64_t(1) << 22);
            const BmpImage back =
                decode_bmp(encode_bmp(img.rgb, img.alpha ? &*img.alpha : nullptr), "again", uint64_t(1) << 22);
            EXPECT_EQ(back.rgb, img.rgb);
            EXPECT_EQ(back.alpha, img.alpha);
            ++decoded;
        } catch (const Error& err) {
            EXPECT_EQ(std::string(err.what()).rfind("fuzz: ", 0), 0u);
        }
    }
    EXPECT_GT(decoded, 0);
}

} // namespace
} // namespace vlr

namespace vlr {
namespace {

// An 8- or 4-bit palette BMP of w x h, pixel (x, y) = index (x * 7 + y * 3) % palette, bottom-up,
// with a palette of `palette` entries (a pixel index past it makes the file invalid).
std::vector<uint8_t> palette_bmp(int w, int h, int bits, int palette) {
    const size_t stride = (size_t(w) * bits + 31) / 32 * 4;
    const size_t offset = 14 + 40 + 4 * size_t(palette);
    std::vector<uint8_t> b(offset + stride * size_t(h), 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
    };
    b[0] = 'B', b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, uint32_t(offset));
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    b[26] = 1;
    b[28] = uint8_t(bits);
    put32(46, uint32_t(palette));
    for (int i = 0; i < palette; ++i) put32(54 + 4 * size_t(i), uint32_t(i * 0x010305));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = (x * 7 + y * 3) % palette;
            uint8_t* row = b.data() + offset + size_t(h - 1 - y) * stride;
            if (bits == 8) row[x] = uint8_t(v);
            else row[x / 2] |= uint8_t(v << (x % 2 ? 0 : 4));
        }
    return b;
}

RgbMap pattern(int w, int h) {
    RgbMap m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m(x, y) = Rgb{uint8_t(x * 13 + y), uint8_t(y * 7), uint8_t((x ^ y) * 3)};
    return m;
}

// Rows split across threads give the sequential result on awkward sizes: one column of many rows, one
// row, and row counts that are no multiple of the thread count; uncompressed codings of every kind.
TEST(BmpParallel, RowsSplitAcrossThreadsDecodeAsTheSequentialOrder) {
    const std::pair<int, int> sizes[] = {{1, 140001}, {70001, 1}, {3, 70001}, {257, 1021}, {1000, 999}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        const RgbMap rgb = pattern(w, h);
        OpacityMap alpha(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) alpha(x, y) = uint8_t(x + 5 * y);
        const std::vector<uint8_t> files[] = {encode_bmp(rgb), encode_bmp(rgb, &alpha), palette_bmp(w, h, 8, 251),
                                              palette_bmp(w, h, 4, 13)};
        for (const std::vector<uint8_t>& bytes : files) {
            const BmpImage one = decode_bmp(bytes, "s.bmp", kLimit, 1);
            const BmpImage many = decode_bmp(bytes, "p.bmp", kLimit, 0);
            EXPECT_TRUE(one.rgb == many.rgb);
            ASSERT_EQ(one.alpha.has_value(), many.alpha.has_value());
            if (one.alpha) EXPECT_TRUE(*one.alpha == *many.alpha);
        }
        EXPECT_TRUE(decode_bmp(files[0], "a.bmp", kLimit).rgb == rgb);
        const BmpImage with_alpha = decode_bmp(files[1], "b.bmp", kLimit);
        EXPECT_TRUE(with_alpha.rgb == rgb);
        EXPECT_TRUE(*with_alpha.alpha == alpha);
        // The encoder's rows, also split across threads, are the same bytes either way.
        const ByteBuffer buffer = encode_bmp_buffer(rgb, &alpha);
        EXPECT_TRUE(std::equal(buffer.data(), buffer.data() + buffer.size(), files[1].begin(), files[1].end()));
    }
}

// A bad pixel reported from the parallel decode is the one the sequential order meets first, and a
// file cut in the middle of its rows is refused whole.
TEST(BmpParallel, DamageIsReportedAsTheSequentialOrderMeetsIt) {
    // 251 colours; two bad indices, one in each half of the stored rows (each half goes to a thread of
    // its own): the one in the earlier stored row is the error, as in the sequential decode.
    std::vector<uint8_t> bytes = palette_bmp(300, 600, 8, 251);
    const size_t offset = 14 + 40 + 4 * 251;
    bytes[offset + 299 * 300 + 17] = 252;  // stored row 299
    bytes[offset + 520 * 300 + 3] = 253;   // stored row 520
    const std::string sequential = [&] {
        try {
            decode_bmp(bytes, "bad.bmp", kLimit, 1);
        } catch (const Error& e) {
            return std::string(e.what());
        }
        return std::string("(decoded)");
    }();
    EXPECT_EQ(sequential, "bad.bmp: the palette index 252 is out of range (the palette has 251 colours)");
    EXPECT_EQ(refusal(bytes, "bad.bmp"), sequential);

    const std::vector<uint8_t> whole = encode_bmp(pattern(640, 480));
    for (size_t keep : {whole.size() / 2, whole.size() - 1, size_t(54 + 640 * 3 * 3 + 5)}) {
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(keep));
        EXPECT_EQ(refusal(cut, "cut.bmp").rfind("cut.bmp: the ", 0), 0u) << keep;
    }
}

// Headers alone: what decode_bmp would report, without reading a pixel (a bad index deep in the rows
// goes unnoticed), from the first bytes and the file's length.
TEST(BmpParallel, HeaderReadsNoPixel) {
    std::vector<uint8_t> bytes = palette_bmp(300, 600, 8, 251);
    bytes[bytes.size() - 1] = 252;
    const std::span<const uint8_t> head = std::span<const uint8_t>(bytes).first(size_t(bmp_head_bytes()));
    const BmpHeader h = read_bmp_header(head, bytes.size(), "h.bmp", kLimit);
    EXPECT_EQ(h.width, 300);
    EXPECT_EQ(h.height, 600);
    EXPECT_EQ(h.bits_per_pixel, 8);
    EXPECT_NE(refusal(bytes, "h.bmp"), "(decoded)");
    // The length still counts: rows that cannot all be in the file are refused.
    EXPECT_THROW(read_bmp_header(head, bytes.size() - 400, "h.bmp", kLimit), Error);
    EXPECT_THROW(read_bmp_header(head, bytes.size(), "h.bmp", 300 * 600 - 1), Error);
}

} // namespace
} // namespace vlr

namespace vlr {
namespace {

// Rows read from the file a piece at a time decode as the whole file's bytes do, and damaged files are
// refused with the same message: every file of the suite (good, questionable and bad ones).
TEST(BmpParallel, ReadingFromTheFileEqualsDecodingItsBytes) {
    size_t files = 0;
    for (const char* folder : {"g", "q", "b"}) {
        for (const auto& e : fs::directory_iterator(kSuite + "/" + folder)) {
            if (e.path().extension() != ".bmp") continue;
            const std::string path = e.path().string();
            SCOPED_TRACE(path);
            ++files;
            std::string from_bytes, from_file;
            BmpImage a, b;
            try {
                a = decode_bmp(read_bytes(path), path, kLimit);
            } catch (const Error& x) {
                from_bytes = x.what();
            }
            try {
                b = read_bmp_file(path, uint64_t(1) << 30, kLimit);
            } catch (const Error& x) {
                from_file = x.what();
            }
            EXPECT_EQ(from_file, from_bytes);
            EXPECT_TRUE(a.rgb == b.rgb);
            EXPECT_EQ(a.bits_per_pixel, b.bits_per_pixel);
            ASSERT_EQ(a.alpha.has_value(), b.alpha.has_value());
            if (a.alpha) EXPECT_TRUE(*a.alpha == *b.alpha);
        }
    }
    EXPECT_GT(files, 50u);
}

} // namespace
} // namespace vlr
