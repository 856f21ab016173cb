#pragma once
// The project file: a CRLF text file with the document settings, the layer blocks, the stored
// surface views and the splines, plus a folder "<name>_files" of 32-bit bitmaps, one per layer.
#include "imaging/progress.h"
#include "velarium/document/document.h"

#include <string>
#include <string_view>
#include <vector>

namespace vlr {

inline constexpr const char* kProjectHeader = "Velarium de Quorvin, versiunea 1, SH_18_CRS_DTD_SH10_RKG";
inline constexpr const char* kHeaderWarning = "Header integrity check failed.\rAttempting data retrieval anyway...";

// The layer bitmap folder of a project: the project path without its extension, plus "_files".
std::string project_folder_of(const std::string& path);

// Reads a whole project. Everything (text, counts, sizes, formulas, every layer bitmap) is read and
// checked before the document is returned; on any failure vlr::Error names the file and the problem
// and nothing is returned. Warnings that let loading go on (a header that does not match, a blending
// mode outside the list) are appended to `warnings`, each once.
// The result is a fresh document state (new surface id, zero selection, empty history) with
// has_file true and file_name and caption set to `path`.
// `progress` hears the share of layer pixels read (0 first, after each layer, 1 last); when it asks to
// stop, Cancelled is thrown and nothing is returned.
Document load_vlr(const std::string& path, std::vector<std::string>* warnings = nullptr,
                  const ProgressFn& progress = {});

// What `vlr info` describes: the project text read and checked as load_vlr reads it, and each layer
// bitmap's headers checked as load_vlr checks the bitmap (a regular file, 32 bits per pixel, the layer's
// size, its rows all in the file), without reading a pixel. The layers come back without maps.
Document describe_vlr(const std::string& path, std::vector<std::string>* warnings = nullptr);

// Writes the document (at least one layer) to `path` and its bitmap folder. Every file is written to
// a temporary name first and renamed over the old one only when all were written; when one of the
// renames fails, the files already replaced are put back. So a failed save leaves the previous project
// whole. Bitmaps of higher numbers from an earlier save stay.
// Throws vlr::Error. A document without layers writes nothing.
void save_vlr(const Document& doc, const std::string& path);

// The text of the project file as save_vlr writes it (CRLF lines). Line breaks inside strings
// are written as blanks so that every string stays on its own line.
std::string project_text(const Document& doc);

// Reads the text of a project file without touching the disk; `name` is used in messages. Every
// check of load_vlr that needs no bitmap is made. The layers come back with their recorded sizes and
// compiled equations but without maps, and the selection map is not allocated.
Document parse_project_text(std::string_view text, const std::string& name,
                            std::vector<std::string>* warnings = nullptr);

} // namespace vlr
