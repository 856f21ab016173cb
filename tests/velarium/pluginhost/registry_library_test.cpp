// The plug-in list and the image library: their files byte for byte, reading them back (also when
// damaged), the removal rules, the bundled plug-ins, and the library's commands on disk.
#include "base/error.h"
#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "velarium/pluginhost/data_folder.h"
#include "velarium/pluginhost/image_library.h"
#include "velarium/pluginhost/plugin_registry.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace vlr {
namespace {

// Binary, so CRLF line ends are compared byte for byte.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Binary, so the text reaches the file without newline translation.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(PluginRegistry, FileIsTheCountThenThreeLinesPerEntry) {
    const test::TempDir tmp("vlr_plugreg");
    const std::string file = tmp.file("plugdata.txt");
    // A missing file gives an empty list, not an error.
    EXPECT_TRUE(read_plug_in_data(file).empty());  // no file: no plug-ins

    // "Add" accepting both defaults: name and description are the file name.
    std::vector<about_plug_in> list{new_plugin_entry("/tools/warp.exe", nullptr, nullptr)};
    write_plug_in_data(file, list);
    // The count comes first, then name, description and path for each entry, each line ended by
    // CRLF.
    EXPECT_EQ(file_text(file), "1\r\nwarp.exe\r\nwarp.exe\r\n/tools/warp.exe\r\n");
    // Names with line breaks cannot break the file.
    const std::string name = "two\nlines", description = "a\r\nb";
    // Each line-break character becomes one blank: "\n" gives one blank and "\r\n" gives two.
    list.push_back(new_plugin_entry("/opt/x", &name, &description));
    write_plug_in_data(file, list);
    // The cleaned entries read back equal to what was written.
    EXPECT_EQ(read_plug_in_data(file), list);
    EXPECT_EQ(list[1].name, "two lines");
    EXPECT_EQ(list[1].description, "a  b");
    // Removing every entry leaves the count alone.
    write_plug_in_data(file, {});
    EXPECT_EQ(file_text(file), "0\r\n");

    // The about text separates its fields with a lone CR.
    EXPECT_EQ(plugin_about_text(list[0]), "Name: warp.exe\rDescription: warp.exe\rPath: /tools/warp.exe");
    // The index is 0-based; index 2 is past the end and gives an empty name.
    EXPECT_EQ(plugin_label(list, 1), "Name: two lines");
    EXPECT_EQ(plugin_label(list, 2), "Name: ");
}

TEST(PluginRegistry, ADamagedFileKeepsWhatWasReadAndSaysWhy) {
    const test::TempDir tmp("vlr_plugreg");
    const std::string file = tmp.file("plugdata.txt");
    struct Case { std::string text; size_t entries; const char* says; };
    // Case 1: count 3 but five lines, so only the first full three-line entry is kept. Case 2: six
    // LF lines make two whole entries. Cases 3 to 5: a count that is not a number, one that
    // overflows 32 bits, and an empty file keep nothing.
    const Case cases[] = {
        {"3\r\na\r\nb\r\nc\r\nd\r\ne\r\n", 1, "ends after 1 of 3"},
        {"2\na\nb\nc\nd\ne\nf\n", 2, ""},  // LF alone is read too
        {"x\r\na\r\nb\r\nc\r\n", 0, "first line"},
        {"99999999999\r\n", 0, "first line"},  // more than a 32-bit count
        {"", 0, "first line"},
    };
    for (const Case& c : cases) {
        put(file, c.text);
        std::string error;
        const auto list = read_plug_in_data(file, &error);
        EXPECT_EQ(list.size(), c.entries) << c.text;
        // An empty says means the read must report no error.
        if (*c.says) EXPECT_NE(error.find(c.says), std::string::npos) << error;
        else EXPECT_TRUE(error.empty()) << error;
    }
}

TEST(PluginRegistry, RemovalKeepsEachDocumentOnItsOwnProgram) {
    // (choice, removed row) -> choice afterwards
    const int table[][3] = {{1, 0, 0}, {2, 0, 1}, {0, 0, -1}, {0, 1, 0}, {3, 3, -1}, {-1, 0, -1}};
    for (const auto& t : table) EXPECT_EQ(plugin_choice_after_removal(t[0], t[1]), t[2]) << t[0] << " " << t[1];
}

TEST(PluginRegistry, BundledPluginsAreOfferedOnceEachWhenTheyLieBesideTheEditor) {
    const test::TempDir tmp("vlr_plugreg");
    const std::string tide = tmp.file("tidewarp"), loom = tmp.file("loomwarp");
    // tidewarp is executable and loomwarp is not, so only tidewarp is taken.
    put(tide, "#!/bin/sh\n");
    fs::permissions(tide, fs::perms::owner_all);
    put(loom, "not yet executable");
    std::vector<about_plug_in> list;
    std::vector<std::string> offered;
    // Returns true when something was added; the name is the file name capitalised.
    ASSERT_TRUE(register_bundled_plugins(list, offered, tmp.path().string()));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Tidewarp");
    EXPECT_EQ(fs::path(list[0].path), fs::path(tide));
    // tidewarp is already in offered, so the second call adds nothing and returns false.
    EXPECT_FALSE(register_bundled_plugins(list, offered, tmp.path().string()));  // nothing new

    // Removed by the user: not added again. A plug-in that appears later is added once.
    list.clear();
    fs::permissions(loom, fs::perms::owner_all);
    ASSERT_TRUE(register_bundled_plugins(list, offered, tmp.path().string()));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Loomwarp");
}

// ---- the image library ----

RgbMap pattern(int w, int h) {
    RgbMap m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m(x, y) = {uint8_t(x * 30), uint8_t(y * 40), uint8_t(x + y)};
    return m;
}

TEST(ImageLibrary, AddStoresATwentyFourBitCopyAndWritesTheList) {
    const test::TempDir tmp("vlr_library");
    const std::string data = tmp.file("data");
    prepare_data_folder(data);
    ImageLibrary lib(data);
    lib.load();
    EXPECT_EQ(lib.size(), 0);
    // A 32-bit source picture.
    const std::string source = tmp.file("sea shore.bmp");
    OpacityMap alpha(4, 3);
    // The source is 32-bit with an alpha map.
    save_picture(source, pattern(4, 3), &alpha, SaveOptions{.bmp32 = true});
    // A missing file returns false and adds no entry.
    EXPECT_FALSE(lib.add_file(tmp.file("missing.bmp"), "", "Description"));  // does nothing
    ASSERT_TRUE(lib.add_file(source, " ", "Description"));  // one blank: the file's name
    ASSERT_TRUE(lib.add_file(source, "  ", "d2"));          // two blanks are a name
    ASSERT_EQ(lib.size(), 2);
    const elmnt& e = lib.entries()[0];
    EXPECT_EQ(e.name, "sea shore.bmp");
    EXPECT_EQ(lib.entries()[1].name, "  ");
    // Each copy is named by its position in the list plus up to five digits.
    EXPECT_TRUE(std::regex_match(fs::path(e.image_file).filename().string(), std::regex("1_[0-9]{1,5}\\.bmp")));
    EXPECT_TRUE(std::regex_match(fs::path(lib.entries()[1].image_file).filename().string(),
                                 std::regex("2_[0-9]{1,5}\\.bmp")));
    EXPECT_EQ(fs::path(e.image_file).parent_path(), fs::path(data) / "lib_img");
    const std::vector<uint8_t> copy = read_file(e.image_file);
    // Offset 28 is the BMP header's bits-per-pixel field, so the copy has dropped the alpha
    // channel.
    EXPECT_EQ(copy[28], 24);
    EXPECT_TRUE(load_picture(e.image_file).rgb == pattern(4, 3));
    EXPECT_EQ(lib.row_text(0), "sea shore.bmp:  [Description]; [" + source + "]");
    // The list has the count, then five lines per entry: name, copy path, description, source path
    // and tag.
    EXPECT_EQ(file_text(lib.list_file()), "2\r\nsea shore.bmp\r\n" + e.image_file + "\r\nDescription\r\n" + source +
                                              "\r\n0\r\n  \r\n" + lib.entries()[1].image_file + "\r\nd2\r\n" + source +
                                              "\r\n0\r\n");

    // Read back by a new library; "Modify" renames; "Remove" deletes the copy, never the source.
    ImageLibrary again(data);
    again.load();
    EXPECT_EQ(again.entries(), lib.entries());
    ASSERT_TRUE(again.modify(0, "Sea", "Shore"));
    // Index 2 is out of range, so modify returns false.
    EXPECT_FALSE(again.modify(2, "x", "y"));
    const std::string first_copy = again.entries()[0].image_file;
    ASSERT_TRUE(again.remove(0));
    EXPECT_FALSE(fs::exists(first_copy));
    EXPECT_TRUE(fs::exists(source));
    // A fresh load shows that remove also rewrote the list file.
    ImageLibrary third(data);
    third.load();
    ASSERT_EQ(third.size(), 1);
    EXPECT_EQ(third.entries()[0].name, "  ");
}

TEST(ImageLibrary, RemoveDeletesOnlyFilesInsideItsOwnFolder) {
    const test::TempDir tmp("vlr_library");
    const std::string data = tmp.file("data");
    prepare_data_folder(data);
    const std::string outside = tmp.file("precious.bmp");
    put(outside, "keep me");
    // A list edited by hand that names a file outside, and one that climbs out with "..".
    put(data + "/lib_data.txt", "2\r\na\r\n" + outside + "\r\nd\r\ns\r\n0\r\nb\r\n" + data +
                                    "/lib_img/../../precious.bmp\r\nd\r\ns\r\n0\r\n");
    ImageLibrary lib(data);
    lib.load();
    ASSERT_EQ(lib.size(), 2);
    // The entries leave the list, but neither file outside the folder is deleted.
    EXPECT_TRUE(lib.remove(1));
    EXPECT_TRUE(lib.remove(0));
    EXPECT_EQ(lib.size(), 0);
    EXPECT_EQ(file_text(outside), "keep me");
}

TEST(ImageLibrary, ListFileReadingKeepsTagsAsBytesAndStopsAtADamagedEntry) {
    const test::TempDir tmp("vlr_library");
    const std::string data = tmp.file("data");
    prepare_data_folder(data);
    ImageLibrary lib(data);
    // Tag 300 is stored as its low byte, 300 - 256 = 44, and -1 becomes 255.
    put(lib.list_file(), "2\r\nn\r\nf\r\nd\r\ns\r\n300\r\nm\r\ng\r\ne\r\nt\r\n-1\r\n");
    lib.load();
    ASSERT_EQ(lib.size(), 2);
    EXPECT_EQ(lib.entries()[0].tag, 44);  // low byte of 300
    EXPECT_EQ(lib.entries()[1].tag, 255);
    // save writes the stored byte, not the original text.
    lib.save();
    EXPECT_NE(file_text(lib.list_file()).find("\r\n44\r\n"), std::string::npos);

    // 70000 entries announced (more than 16 bits), one present: an error naming the file.
    put(lib.list_file(), "70000\r\nn\r\nf\r\nd\r\ns\r\n0\r\n");
    try {
        lib.load();
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("ends after 1 of 70000"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("lib_data.txt"), std::string::npos);
    }
    // A tag that is not a number also throws.
    put(lib.list_file(), "1\r\nn\r\nf\r\nd\r\ns\r\nx\r\n");
    EXPECT_THROW(lib.load(), Error);
}

TEST(ImageLibrary, GroupNumbersDescriptionsAndSkipsPicturesThatFail) {
    const test::TempDir tmp("vlr_library");
    const std::string data = tmp.file("data");
    prepare_data_folder(data);
    ImageLibrary lib(data);
    const std::string a = tmp.file("a.bmp"), b = tmp.file("b.bmp"), bad = tmp.file("bad.bmp"), bad2 = tmp.file("bad2.bmp");
    save_picture(a, pattern(2, 2), nullptr);
    save_picture(b, pattern(3, 1), nullptr);
    put(bad, "BM not really");
    put(bad2, "nor this");
    std::vector<std::string> told;
    // The callback answers "No" at the first failure, so bad2 is not reported.
    const int added = lib.add_group({a, bad, b, bad2}, "", "Sea", [&](const std::string& p) {
        told.push_back(p);
        return false;  // "No": not told again in this group
    });
    EXPECT_EQ(added, 2);
    EXPECT_EQ(told, std::vector<std::string>{bad});
    ASSERT_EQ(lib.size(), 2);
    // The description number is the picture's position in the group, counting failed ones: a is 1,
    // b is 3.
    EXPECT_EQ(lib.entries()[0].description, "Sea(1)");
    EXPECT_EQ(lib.entries()[1].description, "Sea(3)");
    EXPECT_EQ(lib.entries()[1].name, "b.bmp");
    EXPECT_EQ(library_group_error_question(bad), "Errors encountered while loading \r" + bad + "\rNotify if other error occur?");

    // A plug-in's result joins under the selected entry's name, its source naming the program.
    put(tmp.file("result.bmp"), "");
    // An empty result file throws and the library keeps its two entries.
    EXPECT_THROW(lib.add_rendered(tmp.file("result.bmp"), &lib.entries()[0], "/opt/p/tidewarp"), Error);
    EXPECT_EQ(lib.size(), 2);
    save_picture(tmp.file("result.bmp"), pattern(5, 5), nullptr);
    lib.add_rendered(tmp.file("result.bmp"), &lib.entries()[0], "/opt/p/tidewarp");
    ASSERT_EQ(lib.size(), 3);
    EXPECT_EQ(lib.entries()[2].name, "a.bmp");
    // The source is "Rendered by plug-in:" plus the program's file name.
    EXPECT_EQ(lib.entries()[2].source, "Rendered by plug-in:tidewarp");
    EXPECT_TRUE(std::regex_match(fs::path(lib.entries()[2].image_file).filename().string(),
                                 std::regex("3_[0-9]{1,5}\\.bmp")));
}

} // namespace
} // namespace vlr
