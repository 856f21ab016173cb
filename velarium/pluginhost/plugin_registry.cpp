/*
 * Reads and writes the plug-in list, a count line followed by three lines per entry, and holds the
 * small rules the Plug-ins group uses. The helpers build a new entry with defaults, format the
 * About text and the label, shift a chosen row after a removal, and test for an executable file.
 * register_bundled_plugins adds shipped plug-ins once each, remembering every path it has offered.
 */
#include "velarium/pluginhost/plugin_registry.h"

#include "base/error.h"
#include "exchange/host_session.h"
#include "imaging/text_file.h"

#include <algorithm>
#include <filesystem>
#include <unistd.h>

namespace vlr {

namespace fs = std::filesystem;

namespace {

// A count as the list files write it: a decimal integer 0 .. 2^31 - 1.
bool parse_count(const std::string& text, uint32_t& out) {
    // Ten digits at most keeps v below 10^10, so the loop cannot overflow. "2147483648" then fails
    // the range test, "007" reads as 7, and a sign or blank fails.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0x7FFFFFFFu) return false;
    out = uint32_t(v);
    return true;
}

} // namespace

std::vector<about_plug_in> read_plug_in_data(const std::string& path, std::string* error) {
    std::vector<about_plug_in> entries;
    std::error_code ec;
    // A missing file, or one whose existence cannot be checked, gives an empty list and no error.
    if (!fs::exists(path, ec)) return entries;
    std::vector<std::string> lines;
    try {
        // 16u << 20 is 16777216.
        lines = read_text_lines(path, 16u << 20);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return entries;
    }
    uint32_t n = 0;
    if (lines.empty() || !parse_count(lines[0], n)) {
        if (error) *error = path + ": the first line is not the number of plug-ins";
        return entries;
    }
    size_t line = 1;
    for (uint32_t i = 0; i < n; ++i) {
        if (line + 3 > lines.size()) {
            if (error)
                *error = path + ": the file ends after " + std::to_string(i) + " of " + std::to_string(n) + " plug-ins";
            break;
        }
        entries.push_back({lines[line], lines[line + 1], lines[line + 2]});
        line += 3;
    }
    return entries;
}

void write_plug_in_data(const std::string& path, const std::vector<about_plug_in>& entries) {
    std::vector<std::string> lines;
    lines.reserve(1 + 3 * entries.size());
    // The count comes from the vector itself, so it always matches the entries written after it.
    lines.push_back(std::to_string(entries.size()));
    for (const about_plug_in& e : entries) {
        lines.push_back(one_line(e.name));
        lines.push_back(one_line(e.description));
        lines.push_back(one_line(e.path));
    }
    write_text_lines(path, lines);
}

about_plug_in new_plugin_entry(const std::string& path, const std::string* name_answer,
                               const std::string* description_answer) {
    about_plug_in e;
    e.path = one_line(path);
    // The name defaults to the file name without folder, and the description defaults to the name,
    // which is already flattened.
    e.name = one_line(name_answer ? *name_answer : fs::path(path).filename().string());
    e.description = one_line(description_answer ? *description_answer : e.name);
    return e;
}

std::string plugin_about_text(const about_plug_in& e) {
    return "Name: " + e.name + "\rDescription: " + e.description + "\rPath: " + e.path;
}

int32_t plugin_choice_after_removal(int32_t choice, int removed) {
    // With removed = 1: choice 3 becomes 2, choice 0 stays 0, and choice 1 becomes -1.
    if (choice == removed) return -1;
    return choice > removed ? choice - 1 : choice;
}

std::string plugin_label(const std::vector<about_plug_in>& entries, int32_t choice) {
    return valid_plugin_choice(entries, choice) ? "Name: " + entries[size_t(choice)].name : std::string("Name: ");
}

bool is_executable_file(const std::string& path) {
    std::error_code ec;
    // The error code turns a failed status check into false instead of an exception.
    return !path.empty() && fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

bool register_bundled_plugins(std::vector<about_plug_in>& entries, std::vector<std::string>& offered,
                              const std::string& program_folder) {
    bool changed = false;
    for (const BundledPlugin& b : kBundledPlugins) {
        // Normalising removes "." and ".." parts, so the same file compares equal in `offered`.
        const std::string path = (fs::path(program_folder) / b.file).lexically_normal().string();
        if (!is_executable_file(path)) continue;
        // A path offered once is skipped on every later start, even if the user removed its entry.
        if (std::find(offered.begin(), offered.end(), path) != offered.end()) continue;
        offered.push_back(path);
        changed = true;
        const bool listed = std::any_of(entries.begin(), entries.end(), [&](const about_plug_in& e) {
            std::error_code ec;
            // equivalent also finds an entry naming the same file by another path. A missing entry
            // path only makes it false.
            return e.path == path || fs::equivalent(e.path, path, ec);
        });
        // The path is recorded as offered even when an entry for it already exists.
        if (!listed) entries.push_back({b.name, b.description, path});
    }
    return changed;
}

} // namespace vlr
