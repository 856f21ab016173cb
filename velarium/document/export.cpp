/*
 * Turns a composite image into export file bytes (BMP, JPEG or PNG) and builds the save dialog's
 * texts. It writes files atomically and makes a JPEG preview by a round trip through a temporary
 * file.
 */
#include "velarium/document/export.h"

#include "imaging/bmp.h"
#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "imaging/png.h"


#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vlr {

std::string bmp_choice_caption(int32_t surface_width, int32_t surface_height) {
    // Widened to 64 bits so large surfaces cannot overflow. This counts 3 bytes per pixel with no
    // header or row padding; for example, 100 x 50 gives 15000.
    const int64_t bytes = int64_t(surface_width) * 3 * int64_t(surface_height);
    return "Bitmap [24bit] (*.bmp) [Dim.: " + std::to_string(bytes) + " bytes]";
}

std::string quality_label_text(int quality) { return "Calitate JPEG : " + std::to_string(quality); }

std::string exact_size_text(uint64_t bytes) { return "Exact size: " + std::to_string(bytes) + " bytes"; }

std::string export_filter(ExportFormat format) {
    switch (format) {
    case ExportFormat::Jpeg: return "JPEG Image (*.jpg)";
    case ExportFormat::Png: return "PNG Image (*.png)";
    case ExportFormat::Bmp: break;
    }
    return "BMP Image (*.bmp)";
}

// The chosen extension is replaced, or added if the name has none. For example, "pic.png" exported
// as JPEG becomes "pic.JPG".
std::string export_file_name(const std::string& chosen, ExportFormat format) {
    const char* ext = format == ExportFormat::Jpeg ? ".JPG" : format == ExportFormat::Png ? ".PNG" : ".BMP";
    std::filesystem::path p(chosen);
    p.replace_extension(ext);
    return p.string();
}

std::vector<uint8_t> export_bmp_bytes(const RgbMap& rgb) { return encode_bmp(rgb); }

std::vector<uint8_t> export_jpeg_bytes(const RgbMap& rgb, const JpegOptions& options) {
    return encode_jpeg(rgb, options);
}

std::vector<uint8_t> export_png_bytes(const RgbMap& rgb) {
    const ByteBuffer png = encode_png(rgb);  // 8-bit RGB, lossless
    return std::vector<uint8_t>(png.data(), png.data() + png.size());
}

// The JPEG is encoded, written to `temporary_path` and decoded back, so the preview shows the real
// compression loss and the on-disk size. Any failure after the file is created removes it before
// the error propagates. Only a failure of the final removal is reported through remove_error
// rather than thrown.
JpegPreview jpeg_preview(const RgbMap& rgb, const JpegOptions& options, const std::string& temporary_path) {
    JpegPreview out;
    out.bytes = encode_jpeg(rgb, options);
    {
        std::FILE* f = std::fopen(temporary_path.c_str(), "wb");
        if (!f) throw Error("Cannot create file \"" + temporary_path + "\". " + std::strerror(errno));
        const size_t written = std::fwrite(out.bytes.data(), 1, out.bytes.size(), f);
        // fclose is checked too, because buffered data may fail to reach the disk only when the
        // file is closed.
        const bool closed = std::fclose(f) == 0;
        if (written != out.bytes.size() || !closed) {
            std::error_code ignored;
            std::filesystem::remove(temporary_path, ignored);
            throw Error("Cannot write file \"" + temporary_path + "\"");
        }
    }
    try {
        out.decoded = load_picture(temporary_path).rgb;
        std::error_code ec;
        out.file_size = std::filesystem::file_size(temporary_path, ec);
        if (ec) throw Error("Cannot read file \"" + temporary_path + "\". " + ec.message());
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary_path, ignored);
        throw;
    }
    std::error_code ec;
    // remove returns false when the file was already gone; that counts as a failure as well.
    if (!std::filesystem::remove(temporary_path, ec) || ec)
        out.remove_error = "Cannot delete file \"" + temporary_path + "\"" + (ec ? ". " + ec.message() : "");
    return out;
}

// Writing goes through write_file_atomic, so a failed save does not leave a half-written file at
// `path`.
void save_export(const std::string& path, const std::vector<uint8_t>& bytes) { write_file_atomic(path, bytes); }

} // namespace vlr
