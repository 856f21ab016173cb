/*
 * Tests the files a host and a plug-in exchange in one folder: an image file and a text
 * description of either 2 lines (image path and parameters) or 17 lines (those two plus the
 * layer's fields). The description must match byte for byte, with CRLF endings and fixed-format
 * reals. read_exchange_description must return the same ExchangeLayer, or refuse a malformed file
 * with a message that names sfpi_vlr.txt. The image is checked for its bit depth with and without
 * alpha, for a result that the plug-in side writes at a new size, and for refusal of truncated or
 * oversized pictures.
 */
#include "exchange/host_session.h"
#include "exchange/plugin_session.h"
#include "base/error.h"
#include "imaging/file_io.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The values include a negative x, a negative channel opacity and an id of 4000000000, which is
// above the signed 32-bit maximum of 2147483647, so the round trip covers signs and the unsigned
// range.
vlr::ExchangeLayer sample_layer() {
    vlr::ExchangeLayer l;
    l.name = "Sky";
    l.parameters = "p=1";
    l.blend_mode = 12;
    l.x = -5;
    l.y = 4;
    l.width = 3;
    l.height = 2;
    l.opacity = 1;
    // 0.8f is not exact in binary, so the description shows its widened value,
    // 8.00000011920929E-0001.
    l.opacity_r = 0.8f;
    l.opacity_g = 0;
    l.opacity_b = -0.25f;
    l.equation_r = "a*2";
    l.equation_g = "b";
    l.equation_b = "sin(c)";
    l.id = 4000000000u;
    return l;
}

TEST(HostSession, LayerDescriptionIsSeventeenCrLfLinesByteForByte) {
    // Line order: image path, parameters, name, layer parameters, blend mode, x, y, width, height,
    // opacity, the three channel opacities, the three equations, and the id; positive reals start
    // with a blank where negative ones start with '-'.
    const std::string expected =
        "/x/pir_vlr.bmp\r\n(none)\r\nSky\r\np=1\r\n12\r\n-5\r\n4\r\n3\r\n2\r\n"
        " 1.00000000000000E+0000\r\n 8.00000011920929E-0001\r\n 0.00000000000000E+0000\r\n"
        "-2.50000000000000E-0001\r\na*2\r\nb\r\nsin(c)\r\n4000000000\r\n";
    EXPECT_EQ(vlr::description_text(vlr::layer_description_lines("/x/pir_vlr.bmp", "(none)", sample_layer())), expected);
    EXPECT_EQ(vlr::description_text(vlr::short_description_lines("/x/pir_vlr.bmp", "k=2")), "/x/pir_vlr.bmp\r\nk=2\r\n");
}

TEST(HostSession, LineBreaksInsideTextsBecomeBlanksSoTheLineCountHolds) {
    vlr::ExchangeLayer l = sample_layer();
    l.name = "two\r\nlines";
    l.equation_g = "b\n+1";
    // Each CR and each LF becomes one blank, so the CRLF in the name gives two blanks and the line
    // count stays at 17.
    const auto lines = vlr::layer_description_lines("/x/pir_vlr.bmp", "a\rb", l);
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[1], "a b");
    EXPECT_EQ(lines[2], "two  lines");
    // Index 14 is the green equation, the middle one of the three equations at indexes 13 to 15.
    EXPECT_EQ(lines[14], "b +1");
}

TEST(HostSession, DescriptionsReadBackAsWritten) {
    const vlr::test::TempDir tmp("vlr_host");
    const std::string folder = tmp.path().string();
    vlr::RgbMap rgb(3, 2);
    rgb(2, 1) = {9, 8, 7};
    const vlr::ExchangeLayer l = sample_layer();
    const std::string image = vlr::exchange_image_path(folder);
    vlr::write_exchange_files(folder, rgb, nullptr, vlr::layer_description_lines(image, "(none)", l));
    const vlr::ExchangeDescription d = vlr::read_exchange_description(vlr::exchange_description_path(folder));
    EXPECT_EQ(d.image_path, image);
    EXPECT_EQ(d.parameters, "(none)");
    ASSERT_TRUE(d.layer);
    // Full equality, float opacities included, shows that the 15-digit reals read back to the same
    // floats.
    EXPECT_EQ(*d.layer, l);

    vlr::write_exchange_files(folder, rgb, nullptr, vlr::short_description_lines(image, "k"));
    const vlr::ExchangeDescription s = vlr::read_exchange_description(vlr::exchange_description_path(folder));
    EXPECT_EQ(s.parameters, "k");
    // A 2-line description carries no layer.
    EXPECT_FALSE(s.layer);

    // Other line counts and a layer field that is not a number are refused, naming the file.
    struct Bad { std::string text; const char* says; };
    const Bad bad[] = {
        {"only one\r\n", "2 or 17 lines"},
        {vlr::description_text(vlr::layer_description_lines(image, "(none)", l)).replace(
             vlr::description_text(vlr::layer_description_lines(image, "(none)", l)).find("\r\n12\r\n"), 6, "\r\nx\r\n"),
         "line 5"},
    };
    for (const Bad& b : bad) {
        std::ofstream(vlr::exchange_description_path(folder), std::ios::binary) << b.text;
        try {
            vlr::read_exchange_description(vlr::exchange_description_path(folder));
            ADD_FAILURE() << b.says;
        } catch (const vlr::Error& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
            // Every refusal must name the description file as well as the reason.
            EXPECT_NE(std::string(e.what()).find("sfpi_vlr.txt"), std::string::npos) << e.what();
        }
    }
}

TEST(HostSession, ExchangeImageIs24Or32BitsAndComesBackWithOrWithoutAlpha) {
    const vlr::test::TempDir tmp("vlr_host");
    const std::string folder = tmp.path().string();
    vlr::RgbMap rgb(3, 2);
    vlr::OpacityMap alpha(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            rgb(x, y) = {uint8_t(x * 40), uint8_t(y * 90 + 1), uint8_t(x + y)};
            alpha(x, y) = uint8_t(200 - x * 30 - y);
        }
    // The first pass writes no alpha and the second writes the alpha map, which gives a 24-bit
    // image and then a 32-bit one.
    const vlr::OpacityMap* alphas[] = {nullptr, &alpha};
    for (const vlr::OpacityMap* a : alphas) {
        // Each pass overwrites the same files in the folder; the description is a 2-line
        // placeholder.
        vlr::write_exchange_files(folder, rgb, a, {"x", "y"});
        const std::vector<uint8_t> bytes = vlr::read_file(vlr::exchange_image_path(folder));
        ASSERT_GT(bytes.size(), 30u);
        EXPECT_EQ(bytes[28], a ? 32 : 24);  // bits per pixel in the info header
        const vlr::ExchangeResult r = vlr::read_exchange_result(folder);
        EXPECT_TRUE(r.rgb == rgb);
        // Alpha comes back only when it was written.
        ASSERT_EQ(r.alpha.has_value(), a != nullptr);
        if (a) EXPECT_TRUE(*r.alpha == alpha);
    }
    // The plug-in side reads the same image and writes its result over it; the host reads that.
    const vlr::PluginSession session = vlr::detect_plugin_session({"pir_vlr.bmp", "sfpi_vlr.txt"}, folder);
    ASSERT_TRUE(session.hosted);
    vlr::RgbMap changed(5, 4);
    changed(4, 3) = {1, 2, 3};
    // A 5 x 4 result replaces the 3 x 2 image, so the host must take the size from the file rather
    // than from what it sent.
    vlr::write_exchange_result(session, changed, nullptr);
    const vlr::ExchangeResult back = vlr::read_exchange_result(folder);
    EXPECT_EQ(back.rgb.width(), 5);
    EXPECT_EQ(back.rgb(4, 3), (vlr::Rgb{1, 2, 3}));
    EXPECT_FALSE(back.alpha);

    vlr::remove_exchange_files(folder);
    EXPECT_FALSE(fs::exists(vlr::exchange_image_path(folder)));
    EXPECT_FALSE(fs::exists(vlr::exchange_description_path(folder)));
    // A second removal from the emptied folder must not throw.
    vlr::remove_exchange_files(folder);  // nothing there: no error
}

TEST(HostSession, ADamagedOrMissingResultIsRefusedBeforeAnyoneUsesIt) {
    const vlr::test::TempDir tmp("vlr_host");
    const std::string folder = tmp.path().string();
    // With no image in the folder, reading throws rather than returning an empty result.
    EXPECT_THROW(vlr::read_exchange_result(folder), vlr::Error);  // missing
    vlr::RgbMap rgb(4, 4);
    vlr::write_exchange_files(folder, rgb, nullptr, {"x", "y"});
    std::vector<uint8_t> bytes = vlr::read_file(vlr::exchange_image_path(folder));
    // Truncated pixels, and a header claiming a picture far beyond the pixel limit.
    std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + 60);
    std::vector<uint8_t> huge = bytes;
    // Overwrites the width field at offset 18 and the height field at offset 22 of the info header
    // with large positive little-endian values, so the claimed size exceeds the pixel limit while
    // the pixel data stays 4 x 4.
    huge[18] = 0xFF, huge[19] = 0xFF, huge[20] = 0xFF, huge[21] = 0x7F;
    huge[22] = 0xFF, huge[23] = 0xFF, huge[24] = 0xFF, huge[25] = 0x7F;
    // The third case is only the two signature bytes, with no header after them.
    const std::vector<uint8_t> damaged[] = {truncated, huge, std::vector<uint8_t>{'B', 'M'}};
    for (const auto& b : damaged) {
        vlr::write_file_atomic(vlr::exchange_image_path(folder), b);
        EXPECT_THROW(vlr::read_exchange_result(folder), vlr::Error);
    }
}

} // namespace
