#pragma once
// Export of the rendered surface: the texts of the Export window, the JPEG preview through a temporary
// file, and the files written by "Save".
#include "imaging/jpeg.h"
#include "imaging/map.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vlr {

enum class ExportFormat { Bmp, Jpeg, Png };

// "Bitmap [24bit] (*.bmp) [Dim.: " + width x 3 x height (64-bit) + " bytes]"
std::string bmp_choice_caption(int32_t surface_width, int32_t surface_height);
// "Calitate JPEG : " + quality, the quality label after a change of the track bar.
std::string quality_label_text(int quality);
// "Exact size: " + n + " bytes"
std::string exact_size_text(uint64_t bytes);

// The save dialog's filter (Qt form): "JPEG Image (*.jpg)", "BMP Image (*.bmp)", "PNG Image (*.png)".
std::string export_filter(ExportFormat format);
// The chosen name with its extension replaced by ".JPG", ".BMP" or ".PNG" (upper case), or that
// extension appended when the name has none. Only the last path component is looked at.
std::string export_file_name(const std::string& chosen, ExportFormat format);

// The file contents of each format: a bottom-up 24-bit BMP, a JPEG, a lossless PNG (24-bit colour).
std::vector<uint8_t> export_bmp_bytes(const RgbMap& rgb);
std::vector<uint8_t> export_jpeg_bytes(const RgbMap& rgb, const JpegOptions& options);
std::vector<uint8_t> export_png_bytes(const RgbMap& rgb);

// The JPEG preview: the encoded bytes are written to `temporary_path`, the picture is read back from
// that file (so it shows the losses), its length is read, and the file is deleted.
struct JpegPreview {
    std::vector<uint8_t> bytes;  // what "Save" writes
    RgbMap decoded;              // the picture the preview shows (grey files read as equal R, G, B)
    uint64_t file_size = 0;      // "Exact size:", the length of the file written
    std::string remove_error;    // set when the temporary file could not be deleted
};
// Throws vlr::Error (nothing returned) when the file cannot be written or read back.
JpegPreview jpeg_preview(const RgbMap& rgb, const JpegOptions& options, const std::string& temporary_path);

// Writes an export file: a temporary file beside it, renamed over the target when complete, so a
// failed save leaves an existing file whole. Throws vlr::Error.
void save_export(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace vlr
