#pragma once
// Text files of the suite: lines end with CR LF when written; CR LF or LF accepted when read.
#include <cstdint>
#include <string>
#include <vector>

namespace vlr {

// Joins the lines, each followed by "\r\n", and saves them atomically (see write_file_atomic).
void write_text_lines(const std::string& path, const std::vector<std::string>& lines);

// Splits a file into lines (without their CR LF / LF); a missing final line end is accepted.
// Throws vlr::Error naming the file when it cannot be read or exceeds max_bytes.
std::vector<std::string> read_text_lines(const std::string& path, uint64_t max_bytes = 64u << 20);

} // namespace vlr
