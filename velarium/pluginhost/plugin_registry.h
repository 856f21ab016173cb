#pragma once
// The list of registered plug-in programs ("plugdata.txt": the count N, then name, description and
// path of each entry, lines ended by CR LF) and the rules of the "Plug-ins" group.
#include <cstdint>
#include <string>
#include <vector>

namespace vlr {

struct about_plug_in {
    std::string name;
    std::string description;
    std::string path;  // the executable, as chosen
    bool operator==(const about_plug_in&) const = default;
};

// Reads the list. A missing file gives an empty list. N is read as a 32-bit count and the entries one
// by one to the end of the file: a file that ends early, or whose count is not a number, keeps the
// entries read so far and puts the reason (naming the file) into `error`.
std::vector<about_plug_in> read_plug_in_data(const std::string& path, std::string* error = nullptr);

// Rewrites the list from scratch (atomically). Line breaks inside a string are written as blanks, so
// no entry can break the file. Throws vlr::Error naming the file.
void write_plug_in_data(const std::string& path, const std::vector<about_plug_in>& entries);

// "Add": the entry for `path` with the answers of the two input boxes (nullopt-like empty optional
// answers are given as `name_answer` / `description_answer` = nullptr): name defaults to the file
// name without folder, description to the name. Line breaks in the answers become blanks.
about_plug_in new_plugin_entry(const std::string& path, const std::string* name_answer,
                               const std::string* description_answer);

// "About": "Name: " + name, CR, "Description: " + description, CR, "Path: " + path.
std::string plugin_about_text(const about_plug_in& entry);

// A document's choice after row `removed` is gone: the same program (one row up when it was after the
// removed row), or -1 (none) when its own program was removed.
int32_t plugin_choice_after_removal(int32_t choice, int removed);

// The label under the list: "Name: " + the name of row `choice`, "Name: " alone without one.
std::string plugin_label(const std::vector<about_plug_in>& entries, int32_t choice);

// True when `choice` names a registered row.
inline bool valid_plugin_choice(const std::vector<about_plug_in>& entries, int32_t choice) {
    return choice >= 0 && static_cast<size_t>(choice) < entries.size();
}

// The plug-ins that ship with the editor and are registered on their own, so a new user can send a
// layer without any set-up.
struct BundledPlugin {
    const char* file;  // beside the editor's executable
    const char* name;
    const char* description;
};
inline constexpr BundledPlugin kBundledPlugins[] = {
    {"tidewarp", "Tidewarp", "Displacement mapping: airbrush, mapping fields, simulation, exact apply"},
    {"loomwarp", "Loomwarp", "Formula mapping: analytic and ODE mappings, height maps, motion blur"},
};

// Registers each bundled plug-in that lies beside the editor (an executable file in
// `program_folder`) and has not been offered before. `offered` holds the paths offered on earlier
// starts (kept in "plugbundled.txt" beside the list); a plug-in the user removed is therefore not
// added again, and one that appears later (a new build) is added once. Returns true when `entries`
// or `offered` changed (both must then be written).
bool register_bundled_plugins(std::vector<about_plug_in>& entries, std::vector<std::string>& offered,
                              const std::string& program_folder);
inline constexpr const char* kBundledPluginsFile = "plugbundled.txt";

// True when `path` is an existing regular file we may execute.
bool is_executable_file(const std::string& path);

} // namespace vlr
