#pragma once
// The host's side of the exchange with a plug-in program: the two files it writes into the plug-in's
// folder (the exchange image "pir_vlr.bmp" and the description "sfpi_vlr.txt"), reading both back
// (the description for plug-ins and tests, the returned picture for the host), and the clean-up.
// The plug-in side is plugin_session.h; both share the file names and the BMP writer.
#include "imaging/map.h"
#include "imaging/picture.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

inline constexpr const char* kExchangeImageName = "pir_vlr.bmp";
inline constexpr const char* kExchangeDescriptionName = "sfpi_vlr.txt";
// The second description line when the user gives no additional parameters.
inline constexpr const char* kNoParameters = "(none)";

// What the 17-line description says about the sent layer (the layer's own record stays in the
// editor's document library; this is its image on the exchange).
struct ExchangeLayer {
    std::string name;
    std::string parameters;  // the layer's "Other parameters:"
    int32_t blend_mode = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    float opacity = 1, opacity_r = 1, opacity_g = 1, opacity_b = 1;
    std::string equation_r = "a", equation_g = "b", equation_b = "c";
    uint32_t id = 0;
    bool operator==(const ExchangeLayer&) const = default;
};

// A description as read back: line 1 the exchange image, line 2 the additional parameters, and for
// the layer form the layer.
struct ExchangeDescription {
    std::string image_path;
    std::string parameters;
    std::optional<ExchangeLayer> layer;
};

// The exchange folder's files: folder + name (the folder with or without its final "/").
std::string exchange_image_path(const std::string& folder);
std::string exchange_description_path(const std::string& folder);

// A text as one description line: every CR and LF becomes a blank, so no text can add lines.
std::string one_line(const std::string& text);

// The 17 lines (without their line ends): image path, parameters, name, parameters, blend mode, x,
// y, width, height, the four opacities in the 23-character real format, the three formulas, id.
std::vector<std::string> layer_description_lines(const std::string& image_path, const std::string& parameters,
                                                 const ExchangeLayer& l);
// The two lines: image path, parameters.
std::vector<std::string> short_description_lines(const std::string& image_path, const std::string& parameters);
// The file's bytes: each line followed by CR LF.
std::string description_text(const std::vector<std::string>& lines);

// Reads a description file: 2 lines, or 17 for a layer. Throws vlr::Error naming the file and the
// line that is wrong.
ExchangeDescription read_exchange_description(const std::string& path);

// Writes the exchange image (24-bit BMP, or 32-bit with `alpha` as the fourth byte) and then the
// description into `folder`, each to a temporary file renamed over its name when complete. Throws
// vlr::Error; whatever was written is then removed again.
void write_exchange_files(const std::string& folder, const RgbMap& rgb, const OpacityMap* alpha,
                          const std::vector<std::string>& description);

// The returned picture, checked before anything uses it: a picture file our loader accepts (magic
// number, header, sizes against the file and the pixel limit), at least 1 x 1. `alpha` tells
// whether it came back with an opacity channel (a 32-bit BMP, or another format with alpha).
struct ExchangeResult {
    RgbMap rgb;
    std::optional<OpacityMap> alpha;
};
ExchangeResult read_exchange_result(const std::string& folder);

// Deletes both exchange files; failures are ignored.
void remove_exchange_files(const std::string& folder) noexcept;

} // namespace vlr
