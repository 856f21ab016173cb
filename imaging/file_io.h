#pragma once
// Whole-file reads with a size cap, and saves that never leave a half-written target.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vlr {

// Reads the whole file; throws vlr::Error naming the file when it cannot be read or is larger than max_bytes.
std::vector<uint8_t> read_file(const std::string& path, uint64_t max_bytes = uint64_t(1) << 32);

// Writes the bytes to a new temporary file in the folder of `path` (synced, with the permissions the
// target has or would get) and returns its name; the caller renames it over the target or removes it.
// Throws vlr::Error naming `path`, leaving no temporary file behind.
std::string write_temporary_beside(const std::string& path, std::span<const uint8_t> bytes);
// Writes to a temporary file in the target's folder, then renames it over the target.
// On any failure the temporary file is removed, the old target stays whole, and vlr::Error is thrown.
void write_file_atomic(const std::string& path, std::span<const uint8_t> bytes);

// Lower-case extension without the dot ("bmp" for "a/b.BMP"), empty when there is none.
std::string file_extension(const std::string& path);

} // namespace vlr
