/*
 * Builds, writes, reads and removes the two exchange files kept in one folder: a picture in BMP
 * form and a text description of 2 or 17 lines. A description is first built as lines (short form:
 * image path and parameters; long form adds one layer's fields and its id), then joined with CRLF
 * and written beside the picture. A failed write removes both files. Reading splits the text back
 * into lines, checks their count and parses the numeric ones, naming the file and line in any
 * error.
 */
#include "exchange/host_session.h"

#include "base/error.h"
#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/numbers.h"
#include "imaging/text_file.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace vlr {

namespace fs = std::filesystem;

namespace {

// An empty folder yields the bare name; a trailing slash is not doubled, so "out/" and "out" both
// give "out/" plus the name.
std::string in_folder(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

int32_t line_integer(const std::vector<std::string>& lines, size_t i, const std::string& path) {
    try {
        return integer_from_text(lines[i]);
    } catch (const Error&) {
        throw Error(path + ": line " + std::to_string(i + 1) + " is not an integer: \"" + lines[i] + "\"");
    }
}

// Parsed wider, then narrowed to float; the error has the same form as for integers.
float line_real(const std::vector<std::string>& lines, size_t i, const std::string& path) {
    try {
        return static_cast<float>(parse_real(lines[i]));
    } catch (const Error&) {
        throw Error(path + ": line " + std::to_string(i + 1) + " is not a number: \"" + lines[i] + "\"");
    }
}

} // namespace

std::string exchange_image_path(const std::string& folder) { return in_folder(folder, kExchangeImageName); }
std::string exchange_description_path(const std::string& folder) {
    return in_folder(folder, kExchangeDescriptionName);
}

// A line break inside a field would shift every later line and break the line count on reading, so
// each CR and LF becomes a space.
std::string one_line(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// This order must match read_exchange_description: index 2 is the name, 4 the blend mode, 9 to 12
// the opacities, 16 the id.
std::vector<std::string> layer_description_lines(const std::string& image_path, const std::string& parameters,
                                                 const ExchangeLayer& l) {
    return {one_line(image_path),
            one_line(parameters),
            one_line(l.name),
            one_line(l.parameters),
            std::to_string(l.blend_mode),
            std::to_string(l.x),
            std::to_string(l.y),
            std::to_string(l.width),
            std::to_string(l.height),
            format_real(l.opacity),
            format_real(l.opacity_r),
            format_real(l.opacity_g),
            format_real(l.opacity_b),
            one_line(l.equation_r),
            one_line(l.equation_g),
            one_line(l.equation_b),
            std::to_string(l.id)};
}

std::vector<std::string> short_description_lines(const std::string& image_path, const std::string& parameters) {
    return {one_line(image_path), one_line(parameters)};
}

std::string description_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

ExchangeDescription read_exchange_description(const std::string& path) {
    const std::vector<std::string> lines = read_text_lines(path, 1u << 20);
    // Only the short and the long form are accepted; any other count is an error.
    if (lines.size() != 2 && lines.size() != 17)
        throw Error(path + ": a description has 2 or 17 lines, this one " + std::to_string(lines.size()));
    ExchangeDescription d;
    d.image_path = lines[0];
    d.parameters = lines[1];
    if (lines.size() == 17) {
        ExchangeLayer l;
        l.name = lines[2];
        l.parameters = lines[3];
        l.blend_mode = line_integer(lines, 4, path);
        l.x = line_integer(lines, 5, path);
        l.y = line_integer(lines, 6, path);
        l.width = line_integer(lines, 7, path);
        l.height = line_integer(lines, 8, path);
        l.opacity = line_real(lines, 9, path);
        l.opacity_r = line_real(lines, 10, path);
        l.opacity_g = line_real(lines, 11, path);
        l.opacity_b = line_real(lines, 12, path);
        l.equation_r = lines[13];
        l.equation_g = lines[14];
        l.equation_b = lines[15];
        // The id is written unsigned (0 .. 2^32 - 1).
        try {
            // An empty line throws inside stoull before front() is read; used must reach the end,
            // so "12x" fails.
            size_t used = 0;
            const unsigned long long v = std::stoull(lines[16], &used);
            // stoull accepts a leading minus and wraps it, so the sign is checked here; values
            // above 2^32 - 1 are rejected too.
            if (used != lines[16].size() || v > 0xFFFFFFFFull || lines[16].front() == '-') throw Error("");
            l.id = static_cast<uint32_t>(v);
        } catch (const std::exception&) {
            throw Error(path + ": line 17 is not a layer id: \"" + lines[16] + "\"");
        }
        d.layer = std::move(l);
    }
    return d;
}

void write_exchange_files(const std::string& folder, const RgbMap& rgb, const OpacityMap* alpha,
                          const std::vector<std::string>& description) {
    const std::string image = exchange_image_path(folder), text = exchange_description_path(folder);
    try {
        // The picture is written before the description.
        write_file_atomic(image, encode_bmp(rgb, alpha));
        const std::string bytes = description_text(description);
        write_file_atomic(text, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    } catch (...) {
        remove_exchange_files(folder);
        throw;
    }
}

ExchangeResult read_exchange_result(const std::string& folder) {
    const std::string path = exchange_image_path(folder);
    Picture p = load_picture(path);  // magic, header, sizes and the pixel limit are checked there
    // A picture with zero width or height is rejected.
    if (p.rgb.width() < 1 || p.rgb.height() < 1) throw Error(path + ": the returned picture is empty");
    // Opacity is optional; when present it must match the picture's size.
    if (p.opacity && (p.opacity->width() != p.rgb.width() || p.opacity->height() != p.rgb.height()))
        throw Error(path + ": the returned opacity does not match the picture's size");
    ExchangeResult r;
    r.rgb = std::move(p.rgb);
    r.alpha = std::move(p.opacity);
    return r;
}

void remove_exchange_files(const std::string& folder) noexcept {
    // The error_code overloads keep missing files from throwing, so the function stays noexcept
    // and the second removal always runs.
    std::error_code ec;
    fs::remove(exchange_image_path(folder), ec);
    fs::remove(exchange_description_path(folder), ec);
}

} // namespace vlr
