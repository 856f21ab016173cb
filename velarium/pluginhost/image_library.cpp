/*
 * Keeps the library's entries in memory. load fills them from the list file, and every mutating
 * method saves the whole list again right after changing them. Pictures that are added get their
 * own copy under a fresh name from new_image_file, which is written before the entry is appended,
 * so a failed load or write leaves the list unchanged. remove deletes a copy only when
 * inside_folder places it under the image folder.
 */
#include "velarium/pluginhost/image_library.h"

#include "base/error.h"
#include "base/random.h"
#include "exchange/host_session.h"
#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "imaging/text_file.h"
#include "velarium/pluginhost/data_folder.h"

#include <filesystem>

namespace vlr {

namespace fs = std::filesystem;

namespace {

bool parse_u32(const std::string& text, uint32_t& out) {
    // At most 10 digits, so the 64-bit accumulator cannot overflow before the range check;
    // "4294967296" passes this test and is rejected below.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    out = uint32_t(v);
    return true;
}

// True when `file` lies directly or deeper inside `folder` (both resolved).
bool inside_folder(const std::string& file, const std::string& folder) {
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(file, ec);
    if (ec) return false;
    const fs::path d = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path rel = f.lexically_relative(d);
    // weakly_canonical resolves ".." and symlinks, so "lib_img/../x.bmp" yields a relative path
    // beginning with "..". An empty result means the paths share no root, and "." means the folder
    // itself.
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

} // namespace

ImageLibrary::ImageLibrary(std::string data_folder) : folder_(std::move(data_folder)) {}

std::string ImageLibrary::list_file() const { return data_file(folder_, kLibraryDataFile); }
std::string ImageLibrary::image_folder() const { return data_file(folder_, kLibraryImageFolder) + "/"; }

void ImageLibrary::load() {
    entries_.clear();
    const std::string path = list_file();
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    const std::vector<std::string> lines = read_text_lines(path, 64u << 20);
    uint32_t n = 0;
    // A missing or non-numeric count is an error even when the file exists.
    if (lines.empty() || !parse_u32(lines[0], n)) throw Error(path + ": the first line is not the number of pictures");
    size_t line = 1;
    for (uint32_t i = 0; i < n; ++i) {
        // Each entry takes five lines after the count; an entry with fewer lines left stops the
        // read, and the entries pushed so far stay in entries_.
        if (line + 5 > lines.size())
            throw Error(path + ": the file ends after " + std::to_string(i) + " of " + std::to_string(n) + " pictures");
        elmnt e;
        e.name = lines[line];
        e.image_file = lines[line + 1];
        e.description = lines[line + 2];
        e.source = lines[line + 3];
        // The tag is kept as its low byte.
        const std::string& tag = lines[line + 4];
        long long t = 0;
        try {
            size_t used = 0;
            t = std::stoll(tag, &used);
            // stoll stops at the first non-digit, so a tag such as "12x" is rejected by comparing
            // the characters used with the tag's length.
            if (used != tag.size()) throw Error("");
        } catch (const std::exception&) {
            // line + 5 is the 1-based number of the tag line, which sits at index line + 4.
            throw Error(path + ": line " + std::to_string(line + 5) + " is not a number: \"" + tag + "\"");
        }
        // Only the low byte is kept, e.g. 300 becomes 44 and -1 becomes 255.
        e.tag = static_cast<uint8_t>(t & 0xFF);
        entries_.push_back(std::move(e));
        line += 5;
    }
}

void ImageLibrary::save() const {
    std::vector<std::string> lines;
    lines.reserve(1 + 5 * entries_.size());
    lines.push_back(std::to_string(entries_.size()));
    for (const elmnt& e : entries_) {
        lines.push_back(one_line(e.name));
        lines.push_back(one_line(e.image_file));
        lines.push_back(one_line(e.description));
        lines.push_back(one_line(e.source));
        lines.push_back(std::to_string(e.tag));
    }
    write_text_lines(list_file(), lines);
}

std::string ImageLibrary::row_text(int i) const {
    const elmnt& e = entries_.at(size_t(i));
    return e.name + ":  [" + e.description + "]; [" + e.source + "]";
}

std::string ImageLibrary::new_image_file(int number) const {
    const std::string base = image_folder() + std::to_string(number) + "_";
    for (;;) {
        // Names look like "lib_img/3_12345.bmp"; drawing repeats until the name is not taken.
        const std::string name = base + std::to_string(random::next_int(32000)) + ".bmp";
        std::error_code ec;
        if (!fs::exists(name, ec)) return name;
    }
}

std::string ImageLibrary::entry_name(const std::string& name_field, const std::string& path) {
    if (name_field.empty() || name_field == " ") return fs::path(path).filename().string();
    return name_field;
}

void ImageLibrary::append_picture(const std::string& path, const std::string& name, const std::string& description) {
    const Picture picture = load_picture(path);
    const std::string file = new_image_file(size() + 1);
    // The copy is written before the entry is appended, so a failed write leaves no entry.
    write_file_atomic(file, encode_bmp(picture.rgb));  // 24 bits per pixel, whatever the source had
    // The braces follow elmnt's member order: tag, name, image_file, description, source.
    entries_.push_back({0, one_line(name), file, one_line(description), one_line(path)});
}

bool ImageLibrary::add_file(const std::string& path, const std::string& name_field, const std::string& description) {
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(path, ec)) return false;
    append_picture(path, entry_name(name_field, path), description);
    save();
    return true;
}

int ImageLibrary::add_group(const std::vector<std::string>& paths, const std::string& name_field,
                            const std::string& description,
                            const std::function<bool(const std::string& path)>& on_error) {
    bool notify = true;
    int added = 0;
    for (size_t k = 0; k < paths.size(); ++k) {
        const std::string& path = paths[k];
        try {
            append_picture(path, entry_name(name_field, path), description + "(" + std::to_string(k + 1) + ")");
            ++added;
        } catch (const std::exception&) {
            // Once on_error answers false it is not called again, but failing files are still
            // skipped.
            if (notify && on_error) notify = on_error(path);
        }
    }
    // The list is saved even when nothing was added.
    save();
    return added;
}

bool ImageLibrary::remove(int index) {
    if (index < 0 || index >= size()) return false;
    const elmnt& e = entries_[size_t(index)];
    // Only the library's own copies are ever deleted: a list file edited by hand cannot make us
    // delete anything else.
    if (inside_folder(e.image_file, image_folder())) {
        std::error_code ec;
        // A copy that cannot be deleted is left on disk, and the entry is removed anyway.
        fs::remove(e.image_file, ec);
    }
    entries_.erase(entries_.begin() + index);
    save();
    return true;
}

bool ImageLibrary::modify(int index, const std::string& name, const std::string& description) {
    if (index < 0 || index >= size()) return false;
    entries_[size_t(index)].name = one_line(name);
    entries_[size_t(index)].description = one_line(description);
    save();
    return true;
}

void ImageLibrary::add_rendered(const std::string& picture_file, const elmnt* like, const std::string& plugin_path) {
    // The returned picture must read as a picture before it joins the library.
    (void)load_picture(picture_file);
    const std::string file = new_image_file(size() + 1);
    const std::vector<uint8_t> bytes = read_file(picture_file);
    write_file_atomic(file, bytes);
    elmnt e;
    e.name = like ? like->name : std::string("Rendered");
    e.description = like ? like->description : std::string();
    e.source = kRenderedByPlugin + fs::path(plugin_path).filename().string();
    e.image_file = file;
    entries_.push_back(std::move(e));
    save();
}

std::string library_group_error_question(const std::string& path) {
    // Lines are separated by a lone CR.
    return "Errors encountered while loading \r" + path + "\rNotify if other error occur?";
}

std::string library_preview_caption(const std::string& name) { return "Preview library image - " + name; }

} // namespace vlr
