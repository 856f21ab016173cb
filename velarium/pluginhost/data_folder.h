#pragma once
// Where the editor keeps its own data files: the per-user data folder, since the program's folder is
// read-only on an installed system. The plug-in list ("plugdata.txt") and the image library
// ("lib_data.txt" and the "lib_img" folder) live there.
#include <string>

namespace vlr {

inline constexpr const char* kPluginDataFile = "plugdata.txt";
inline constexpr const char* kLibraryDataFile = "lib_data.txt";
inline constexpr const char* kLibraryImageFolder = "lib_img";

// $XDG_DATA_HOME/Quorvin/Velarium/ (or ~/.local/share/Quorvin/Velarium/), ending in "/". Empty when
// neither variable is set.
std::string user_data_folder();

// Creates `folder` and folder + "lib_img" when missing. Throws vlr::Error naming the folder that
// cannot be made.
void prepare_data_folder(const std::string& folder);

// `folder` + `name`, with one "/" between.
std::string data_file(const std::string& folder, const std::string& name);

} // namespace vlr
