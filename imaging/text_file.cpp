/*
 * Writes a list of lines as one file with CRLF after each line, atomically, and reads a file back
 * into lines split at LF.
 */
#include "imaging/text_file.h"

#include "imaging/file_io.h"

namespace vlr {

void write_text_lines(const std::string& path, const std::vector<std::string>& lines) {
    size_t total = 0;
    // Two extra bytes per line for the CR and LF; an empty list writes an empty file.
    for (const std::string& line : lines) total += line.size() + 2;
    std::vector<uint8_t> bytes;
    bytes.reserve(total);
    for (const std::string& line : lines) {
        bytes.insert(bytes.end(), line.begin(), line.end());
        bytes.push_back('\r');
        bytes.push_back('\n');
    }
    write_file_atomic(path, bytes);
}

// A final line without LF still counts, a file ending in LF gives no empty last line, and a CR is
// dropped only right before an LF. Example: "a\r\n\nb" gives "a", "", "b".
std::vector<std::string> read_text_lines(const std::string& path, uint64_t max_bytes) {
    const std::vector<uint8_t> bytes = read_file(path, max_bytes);
    std::vector<std::string> lines;
    size_t start = 0;
    const size_t n = bytes.size();
    while (start < n) {
        size_t end = start;
        while (end < n && bytes[end] != '\n') ++end;
        // A line ends at LF; a CR just before that LF belongs to the line end.
        size_t stop = end;
        if (end < n && stop > start && bytes[stop - 1] == '\r') --stop;
        lines.emplace_back(reinterpret_cast<const char*>(bytes.data()) + start, stop - start);
        start = end + 1;
    }
    return lines;
}

} // namespace vlr
