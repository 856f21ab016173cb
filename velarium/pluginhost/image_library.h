#pragma once
// The image library: pictures the user keeps, each with its own 24-bit copy in the library's image
// folder ("lib_img"), listed in "lib_data.txt" (the count N, then per entry name, image file,
// description, source and tag, lines ended by CR LF). Both live in the per-user data folder.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vlr {

struct elmnt {
    uint8_t tag = 0;          // kept as read, 0 for new entries
    std::string name;
    std::string image_file;   // the library's own copy, inside the image folder
    std::string description;
    std::string source;       // the file it was added from, or "Rendered by plug-in:" + program name
    bool operator==(const elmnt&) const = default;
};

inline constexpr const char* kRenderedByPlugin = "Rendered by plug-in:";

class ImageLibrary {
public:
    // `data_folder` holds "lib_data.txt" and the "lib_img" folder.
    explicit ImageLibrary(std::string data_folder);

    const std::string& data_folder() const { return folder_; }
    std::string list_file() const;
    std::string image_folder() const;  // ends in "/"
    const std::vector<elmnt>& entries() const { return entries_; }
    int size() const { return static_cast<int>(entries_.size()); }

    // Reads the list: nothing when the file is missing. N is read as a 32-bit count and the entries
    // one by one to the end of the file; a file that ends early or holds a count or tag that is not a
    // number keeps the entries read so far and throws vlr::Error naming the file.
    void load();
    // Rewrites the list (atomically). Line breaks inside strings are written as blanks. Throws
    // vlr::Error naming the file; the entries in memory keep the change.
    void save() const;

    // Row i of the list: name + ":  [" + description + "]; [" + source + "]".
    std::string row_text(int i) const;

    // A new name in the image folder for the entry that will be number `number`: number + "_" + a
    // random integer 0..31999 + ".bmp", drawn again while such a file exists.
    std::string new_image_file(int number) const;

    // The entry's name from the "Name:" field: the file name of `path` when the field is empty or one
    // blank, the field as it is otherwise.
    static std::string entry_name(const std::string& name_field, const std::string& path);

    // "Add": loads the picture (throws the loader's vlr::Error: no file stored, no entry), stores its
    // colours as a 24-bit BMP under a new name, appends the entry and saves. False, doing nothing,
    // when `path` names no existing file.
    bool add_file(const std::string& path, const std::string& name_field, const std::string& description);

    // "Add group": each file added as by add_file with description + "(" + k + ")", k from 1 in the
    // given order; a file that fails is skipped after `on_error(path)` (when set), which answers
    // whether to be told about later failures. One save at the end. Returns the number added.
    int add_group(const std::vector<std::string>& paths, const std::string& name_field, const std::string& description,
                  const std::function<bool(const std::string& path)>& on_error = {});

    // "Remove": deletes the entry's copy when it lies inside the image folder (never anything else),
    // then the entry; saves. False without such an entry.
    bool remove(int index);

    // "Modify": the name and description of entry `index`; saves. False without such an entry.
    bool modify(int index, const std::string& name, const std::string& description);

    // A plug-in's result: copies `picture_file` to a new image file and appends an entry named and
    // described as `like` (when given; else "Rendered" and ""), with the source "Rendered by plug-in:" +
    // the file name of `plugin_path`; saves. Throws vlr::Error (no entry) when the copy fails.
    void add_rendered(const std::string& picture_file, const elmnt* like, const std::string& plugin_path);

private:
    void append_picture(const std::string& path, const std::string& name, const std::string& description);

    std::string folder_;
    std::vector<elmnt> entries_;
};

// The library's question texts.
inline constexpr const char* kUnableToLoadLibraryFile = "Unable to load file. Remove it from the list?";
// "Errors encountered while loading ", CR, path, CR, "Notify if other error occur?"
std::string library_group_error_question(const std::string& path);
// "Preview library image - " + name
std::string library_preview_caption(const std::string& name);

} // namespace vlr
