/*
 * Checks export: dialog texts, forced file-name extensions, JPEG previews, and the BMP and PNG
 * byte encoders. save_export writes a byte buffer to the chosen path, and the last test shows that
 * a failed save leaves the existing files alone and no stray file behind. File tests run in a
 * fresh temporary directory from the ExportFiles fixture, and picture() gives a 37 × 21 image
 * whose pixels vary along both axes.
 */
#include "velarium/document/export.h"

#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/jpeg.h"
#include "imaging/picture.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace vlr {
namespace {

namespace fs = std::filesystem;

class ExportFiles : public ::testing::Test {
protected:
    const vlr::test::TempDir tmp{"vlr_export"};
    const fs::path& dir = tmp.path();
    std::string path(const char* name) const { return (dir / name).string(); }

    // Blue wraps through the uint8_t cast where (x ^ y) * 5 passes 255: at x = 35, y = 20 it is 55
    // * 5 = 275, which becomes 19.
    static RgbMap picture() {
        RgbMap p(37, 21);
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) p(x, y) = Rgb{uint8_t(x * 6), uint8_t(y * 11), uint8_t((x ^ y) * 5)};
        return p;
    }
};

TEST(ExportTexts, CaptionsAndLabels) {
    // The byte count is width × height × 3 and is computed without 32-bit overflow: 200 × 100 × 3
    // = 60000 and 50000 × 50000 × 3 = 7500000000.
    EXPECT_EQ(bmp_choice_caption(200, 100), "Bitmap [24bit] (*.bmp) [Dim.: 60000 bytes]");
    EXPECT_EQ(bmp_choice_caption(50000, 50000), "Bitmap [24bit] (*.bmp) [Dim.: 7500000000 bytes]");
    EXPECT_EQ(quality_label_text(35), "Calitate JPEG : 35");
    EXPECT_EQ(exact_size_text(1234), "Exact size: 1234 bytes");
    EXPECT_EQ(export_filter(ExportFormat::Jpeg), "JPEG Image (*.jpg)");
    EXPECT_EQ(export_filter(ExportFormat::Bmp), "BMP Image (*.bmp)");
}

// The extension is replaced by the upper-case one for the format, or added when absent. Only the
// text after the last dot of the file name counts, so a dot in a directory name is ignored and
// a.b.c keeps a.b.
TEST(ExportTexts, SaveForcesTheUpperCaseExtension) {
    struct Case {
        const char* chosen;
        ExportFormat format;
        const char* saved;
    } cases[] = {
        {"/d/a.jpeg", ExportFormat::Jpeg, "/d/a.JPG"},  {"/d/a", ExportFormat::Jpeg, "/d/a.JPG"},
        {"/d/a.jpg", ExportFormat::Jpeg, "/d/a.JPG"},   {"/d/a.png", ExportFormat::Bmp, "/d/a.BMP"},
        {"/d.x/a", ExportFormat::Bmp, "/d.x/a.BMP"},    {"/d/a.b.c", ExportFormat::Png, "/d/a.b.PNG"},
    };
    for (const Case& c : cases) EXPECT_EQ(export_file_name(c.chosen, c.format), c.saved) << c.chosen;
}

// The preview's bytes match a direct encode, file_size equals their count, and the temporary file
// is gone afterwards with no removal error.
TEST_F(ExportFiles, JpegPreviewSizeIsTheSavedFileSizeAndTheTemporaryFileGoes) {
    const RgbMap p = picture();
    const std::string tmp = path("jpeg_tmp.jpg");
    const JpegPreview preview = jpeg_preview(p, JpegOptions{80, false, false}, tmp);
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_TRUE(preview.remove_error.empty());
    EXPECT_EQ(preview.file_size, preview.bytes.size());
    EXPECT_EQ(preview.bytes, encode_jpeg(p, JpegOptions{80, false, false}));
    // The preview shows the decoded file, losses included.
    EXPECT_EQ(preview.decoded, decode_jpeg(preview.bytes, "x", 1u << 20).rgb);
    // The decoded picture differs from the source because JPEG at quality 80 loses detail.
    EXPECT_NE(preview.decoded, p);

    const std::string saved = path("out.JPG");
    save_export(saved, preview.bytes);
    EXPECT_EQ(fs::file_size(saved), preview.file_size);
    EXPECT_EQ(read_file(saved), preview.bytes);
}

// A grey preview decodes to equal R, G and B in every pixel.
TEST_F(ExportFiles, GreyAndProgressivePreviews) {
    const RgbMap p = picture();
    const JpegPreview grey = jpeg_preview(p, JpegOptions{50, true, false}, path("t.jpg"));
    for (int y = 0; y < grey.decoded.height(); ++y)
        for (int x = 0; x < grey.decoded.width(); ++x) {
            const Rgb c = grey.decoded(x, y);
            ASSERT_TRUE(c.r == c.g && c.g == c.b);
        }
    // Progressive files carry the SOF2 marker, baseline ones SOF0.
    auto has_marker = [](const std::vector<uint8_t>& b, uint8_t m) {
        // Looks for the byte 0xFF followed by the marker code anywhere in the buffer.
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == m) return true;
        return false;
    };
    const JpegPreview progressive = jpeg_preview(p, JpegOptions{50, false, true}, path("t.jpg"));
    const JpegPreview baseline = jpeg_preview(p, JpegOptions{50, false, false}, path("t.jpg"));
    EXPECT_TRUE(has_marker(progressive.bytes, 0xC2));
    EXPECT_FALSE(has_marker(baseline.bytes, 0xC2));
    EXPECT_EQ(progressive.file_size, progressive.bytes.size());
}

// A temporary path inside a folder that does not exist makes the preview throw Error.
TEST_F(ExportFiles, PreviewIntoAMissingFolderFails) {
    EXPECT_THROW(jpeg_preview(picture(), {}, path("missing/jpeg_tmp.jpg")), Error);
}

// BMP export is 24-bit and PNG export carries no opacity, and both reload pixel for pixel.
TEST_F(ExportFiles, BmpAndPngReloadIdentical) {
    const RgbMap p = picture();
    save_export(path("a.BMP"), export_bmp_bytes(p));
    const Picture bmp = load_picture(path("a.BMP"));
    EXPECT_EQ(bmp.bit_depth, 24);
    EXPECT_EQ(bmp.rgb, p);
    save_export(path("a.PNG"), export_png_bytes(p));
    const Picture png = load_picture(path("a.PNG"));
    EXPECT_EQ(png.format, "PNG");
    EXPECT_EQ(png.rgb, p);
    EXPECT_FALSE(png.opacity.has_value());
}

TEST_F(ExportFiles, FailedSaveLeavesTheOldFileWhole) {
    const std::vector<uint8_t> old{1, 2, 3};
    save_export(path("keep.BMP"), old);
    // Writing into a folder that does not exist throws.
    EXPECT_THROW(save_export(path("missing/keep.BMP"), export_bmp_bytes(picture())), Error);
    // A directory in the way of the rename: the save fails and leaves nothing behind.
    fs::create_directories(dir / "blocked.BMP" / "inner");
    EXPECT_THROW(save_export(path("blocked.BMP"), old), Error);
    EXPECT_EQ(read_file(path("keep.BMP")), old);
    size_t files = 0;
    // keep.BMP is the only regular file expected, so a count of 1 shows that no temporary file
    // survives either failure.
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

} // namespace
} // namespace vlr
