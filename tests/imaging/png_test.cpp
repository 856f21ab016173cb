/*
 * Checks the PNG reader and writer against files made by libspng and read back by Qt's PNG reader.
 * make_png writes a file of a chosen colour type, bit depth, tRNS chunk and interlacing from a
 * fixed byte pattern. through_qt decodes the same bytes with QImageReader into a Picture, so each
 * case can compare decode_picture and read_png_header against that reference. Other tests check
 * that 16-bit samples round rather than truncate, and that encode_png output decodes back to its
 * maps. They also check that truncated, corrupt or too-large input is refused with a message
 * starting with the file name.
 */
#include "base/error.h"
#include "imaging/png.h"
#include "imaging/picture.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A PNG of any colour type and bit depth, written by libspng from raw samples (host order for 16 bits).
struct Kind {
    int colour_type;
    int bit_depth;
    bool trns;       // a transparency chunk: palette entry 0 at alpha 10, or grey 1 / RGB (1, 2, 3)
    bool interlaced;
};

std::vector<uint8_t> make_png(const Kind& k, int w, int h) {
    // Samples per pixel from the PNG colour type: grey (0) and palette (3) have one, RGB (2)
    // three, grey with alpha (4) two, and RGBA (6) four.
    const int channels = k.colour_type == 0 || k.colour_type == 3 ? 1 : k.colour_type == 2 ? 3 : k.colour_type == 4 ? 2 : 4;
    // Row bytes round up to whole bytes; 13 one-bit pixels need (13 + 7) / 8 = 2 bytes, with three
    // padding bits.
    const size_t row = (size_t(w) * channels * k.bit_depth + 7) / 8;
    std::vector<uint8_t> raw(row * size_t(h));
    // A fixed, position-dependent pattern, so the same Kind and size always give the same bytes
    // and the 16-bit test can recompute any sample.
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t(i * 37 + (i >> 5) * 11 + 1);
    // Palettes hold at most five colours and never more than the bit depth can index: two at 1
    // bit, four at 2 bits, five above.
    const int entries = std::min(5, 1 << k.bit_depth);
    if (k.colour_type == 3) {  // palette indices below `entries`
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Packs indices most significant bits first; at 2 bits, x = 1 starts at bit 2 and
                // is shifted left by 8 - 2 - 2 = 4.
                const int v = (x * 3 + y) % entries, bit = x * k.bit_depth;
                uint8_t& b = raw[size_t(y) * row + size_t(bit / 8)];
                // Clears each byte as its first pixel lands, since it still holds the pattern;
                // this also zeroes the unused bits at a row's end.
                if (x * k.bit_depth % 8 == 0) b = 0;
                b |= uint8_t(v << (8 - k.bit_depth - bit % 8));
            }
    }
    spng_ctx* c = spng_ctx_new(SPNG_CTX_ENCODER);
    // Encodes into memory, so the bytes are fetched afterwards with spng_get_png_buffer instead of
    // from a file.
    spng_set_option(c, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(w);
    ihdr.height = uint32_t(h);
    ihdr.bit_depth = uint8_t(k.bit_depth);
    ihdr.color_type = uint8_t(k.colour_type);
    ihdr.interlace_method = k.interlaced ? 1 : 0;
    spng_set_ihdr(c, &ihdr);
    if (k.colour_type == 3) {
        spng_plte plte{};
        plte.n_entries = uint32_t(entries);
        for (uint32_t i = 0; i < plte.n_entries; ++i) plte.entries[i] = {uint8_t(40 * i + 3), uint8_t(250 - 31 * i), uint8_t(17 * i), 255};
        spng_set_plte(c, &plte);
    }
    if (k.trns) {
        spng_trns t{};
        // Only the fields for the image's colour type matter: grey uses gray, RGB uses red, green
        // and blue, palettes use the type 3 alphas.
        t.gray = 1, t.red = 1, t.green = 2, t.blue = 3;
        t.n_type3_entries = 2;
        t.type3_alpha[0] = 10;
        t.type3_alpha[1] = 255;
        spng_set_trns(c, &t);
    }
    EXPECT_EQ(spng_encode_image(c, raw.data(), raw.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
    size_t len = 0;
    int error = 0;
    // The returned buffer belongs to the caller, so it is copied out and released with free before
    // the context is freed.
    auto* bytes = static_cast<uint8_t*>(spng_get_png_buffer(c, &len, &error));
    std::vector<uint8_t> out(bytes, bytes + len);
    std::free(bytes);
    spng_ctx_free(c);
    return out;
}

// The generic reader's view of the same bytes, as pictures were read before PNG had a reader of its own.
vlr::Picture through_qt(const std::vector<uint8_t>& png) {
    QByteArray data(reinterpret_cast<const char*>(png.data()), qsizetype(png.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImage image;
    // The format is named explicitly; a failed read fails the test and leaves a 0 x 0 image, so
    // the loop below does nothing.
    EXPECT_TRUE(QImageReader(&buffer, "png").read(&image));
    vlr::Picture p;
    const int w = image.width(), h = image.height();
    p.rgb = vlr::RgbMap(w, h);
    const bool alpha = image.hasAlphaChannel();
    // Converts to one byte per channel so each pixel sits at x * 4 or x * 3 in its scan line,
    // whatever format Qt chose when reading.
    const QImage conv = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // The opacity map exists only when Qt reports an alpha channel, which is what has_value is
    // compared against below.
    if (alpha) p.opacity = vlr::OpacityMap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uchar* s = conv.constScanLine(y) + x * (alpha ? 4 : 3);
            p.rgb(x, y) = vlr::Rgb{s[0], s[1], s[2]};
            if (alpha) (*p.opacity)(x, y) = s[3];
        }
    return p;
}

// Every colour type and bit depth gives the pixels, the opacity and the bits per pixel the generic
// reader gave (16-bit RGB with a transparent colour aside: that reader scrambles its channels).
TEST(Png, DecodesEveryKindAsTheGenericReaderDid) {
    struct Case {
        Kind kind;
        int bits;  // what info and the loader report
    };
    // Grey below 8 bits and palettes above 1 bit report 8, while 16-bit grey with tRNS reports 64.
    const Case cases[] = {
        {{0, 1, false, false}, 1},  {{0, 1, true, false}, 1},   {{0, 2, false, true}, 8},  {{0, 4, true, false}, 8},
        {{0, 8, false, false}, 8},  {{0, 8, true, true}, 8},    {{0, 16, false, false}, 16}, {{0, 16, true, false}, 64},
        {{2, 8, false, false}, 24}, {{2, 8, false, true}, 24},  {{2, 8, true, false}, 32}, {{2, 16, false, true}, 48},
        {{3, 1, false, false}, 1},  {{3, 2, true, false}, 8},   {{3, 4, false, true}, 8},  {{3, 8, true, true}, 8},
        {{4, 8, false, false}, 32}, {{4, 16, false, true}, 64}, {{6, 8, false, true}, 32}, {{6, 16, false, false}, 64},
    };
    for (const Case& c : cases) {
        const Kind& k = c.kind;
        SCOPED_TRACE("colour type " + std::to_string(k.colour_type) + ", " + std::to_string(k.bit_depth) + " bits" +
                     (k.trns ? ", tRNS" : "") + (k.interlaced ? ", interlaced" : ""));
        // 13 x 7 leaves padding bits at low depths; 1 x 9 and 70 x 1 are single-column and
        // single-row images, where some interlace passes are empty.
        for (const auto [w, h] : {std::pair{13, 7}, std::pair{1, 9}, std::pair{70, 1}}) {
            const std::vector<uint8_t> png = make_png(k, w, h);
            const vlr::Picture ours = vlr::decode_picture(png, "k.png");
            const vlr::Picture qt = through_qt(png);
            EXPECT_EQ(ours.format, "PNG");
            EXPECT_EQ(ours.bit_depth, c.bits);
            EXPECT_TRUE(ours.rgb == qt.rgb) << w << " x " << h;
            ASSERT_EQ(ours.opacity.has_value(), qt.opacity.has_value());
            if (ours.opacity) EXPECT_TRUE(*ours.opacity == *qt.opacity);
            // The header reader must agree with the full decode on bits per pixel, width and
            // alpha.
            const vlr::PngHeader header = vlr::read_png_header(png, "k.png");
            EXPECT_EQ(header.bits_per_pixel, c.bits);
            EXPECT_EQ(int(header.width), w);
            EXPECT_EQ(header.has_alpha, ours.opacity.has_value());
        }
    }
}

// 16-bit samples: Round(v * 255 / 65535) for every value, not the high byte.
TEST(Png, SixteenBitSamplesRoundToEightBits) {
    // 256 x 256 grey at 16 bits gives rows of 512 bytes, and the pattern spreads over a wide range
    // of 16-bit values.
    const std::vector<uint8_t> png = make_png({0, 16, false, false}, 256, 256);
    const vlr::PngImage img = vlr::decode_png(png, "g.png", 1u << 20);
    // make_png's samples, read back as 16-bit little-endian words of the raw buffer.
    const size_t row = 512;
    for (int y = 0; y < 256; y += 5)
        for (int x = 0; x < 256; ++x) {
            const size_t i = size_t(y) * row + 2 * size_t(x);
            // Low byte first, matching the raw buffer as written in host order on a little-endian
            // host.
            const uint32_t v = uint32_t(uint8_t(i * 37 + (i >> 5) * 11 + 1)) |
                               uint32_t(uint8_t((i + 1) * 37 + ((i + 1) >> 5) * 11 + 1)) << 8;
            // Rounds to nearest: v = 129 gives (32895 + 32767) / 65535 = 1, where the high byte
            // alone would give 0.
            ASSERT_EQ(img.rgb(x, y).r, uint8_t((v * 255 + 32767) / 65535)) << v;
        }
}

TEST(Png, WritesWhatItReadsAndRefusesDamage) {
    vlr::RgbMap rgb(33, 17, vlr::Rgb{});
    vlr::OpacityMap alpha(33, 17, 0);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) {
            rgb(x, y) = vlr::Rgb{uint8_t(x * 7), uint8_t(y * 15), uint8_t(x ^ y)};
            alpha(x, y) = uint8_t(x * 8 + y);
        }
    // Opaque maps encode with no alpha at 24 bits per pixel; passing the opacity map adds a
    // channel for 32.
    const vlr::ByteBuffer opaque = vlr::encode_png(rgb);
    const vlr::PngImage a = vlr::decode_png(opaque, "a.png", 1u << 20);
    EXPECT_TRUE(a.rgb == rgb);
    EXPECT_FALSE(a.alpha.has_value());
    EXPECT_EQ(a.bits_per_pixel, 24);
    const vlr::ByteBuffer with_alpha = vlr::encode_png(rgb, &alpha);
    const vlr::PngImage b = vlr::decode_png(with_alpha, "b.png", 1u << 20);
    EXPECT_TRUE(b.rgb == rgb);
    ASSERT_TRUE(b.alpha.has_value());
    EXPECT_TRUE(*b.alpha == alpha);
    EXPECT_EQ(b.bits_per_pixel, 32);

    // Returns the error text, or "(accepted)" when decoding succeeds, so refusals and acceptances
    // compare as plain strings.
    auto message = [](std::span<const uint8_t> bytes, uint64_t max_pixels = 1u << 20) -> std::string {
        try {
            vlr::decode_png(bytes, "bad.png", max_pixels);
        } catch (const vlr::Error& e) {
            return e.what();
        }
        return "(accepted)";
    };
    // Cut anywhere in the pixel data: refused whole, never a picture with a blank end.
    for (size_t keep : {opaque.size() / 2, opaque.size() - 20, size_t(60)}) {
        const std::string m = message(opaque.bytes().first(keep));
        // rfind(prefix, 0) == 0 tests that the message starts with the file name.
        EXPECT_EQ(m.rfind("bad.png: ", 0), 0u) << keep << ": " << m;
    }
    // One flipped byte in the compressed data fails its checksum.
    std::vector<uint8_t> flipped(opaque.data(), opaque.data() + opaque.size());
    // XOR 0x40 changes one bit in the middle of the file.
    flipped[flipped.size() / 2] ^= 0x40;
    EXPECT_EQ(message(flipped).rfind("bad.png: ", 0), 0u);
    // 33 x 17 is 561 pixels: a limit of 560 is refused with the size in the message, and exactly
    // 561 is accepted, so the limit is inclusive.
    EXPECT_EQ(message(opaque, 33 * 17 - 1), "bad.png: the picture is too large (33 x 17 pixels)");
    EXPECT_EQ(message(opaque, 33 * 17), "(accepted)");
}

} // namespace
