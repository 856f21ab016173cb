/*
 * Tests how a hosted plugin session is detected from the program's arguments and folder, and how
 * its exchange image is written back. detect_plugin_session takes an argument list and a folder.
 * For a hosted session it returns the image and description paths joined to that folder.
 * write_exchange_result and try_write_exchange_result write the image to that image path, and
 * load_exchange_picture reads it back. Each test builds its files in its own temporary folder, so
 * nothing carries over between tests.
 */
#include "exchange/plugin_session.h"
#include "imaging/bmp.h"
#include "base/error.h"
#include "imaging/file_io.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Creates or truncates a small regular file; only its existence matters to the tests, never its
// content.
void touch(const fs::path& p) { std::ofstream(p) << "x\r\n"; }

// Restores the working directory when the scope ends, so moving it inside one test cannot affect
// later tests even when an assertion leaves early.
struct CwdGuard {
    // Captured at construction, so the guard must be declared before the working directory is
    // changed.
    fs::path old = fs::current_path();
    ~CwdGuard() { fs::current_path(old); }
};

TEST(PluginSession, HostedOnlyWithBothNamesAndTheDescriptionBesideTheProgram) {
    const vlr::test::TempDir tmp("vlr_session");
    const fs::path& d = tmp.path();
    const fs::path exe = d / "prog", elsewhere = d / "cwd";
    fs::create_directories(exe);
    fs::create_directories(elsewhere);
    // Only the description file is created; the image file is never created, yet the hosted cases
    // below expect true, so detection does not need the image to exist.
    touch(exe / "sfpi_vlr.txt");
    touch(elsewhere / "other.txt");   // exists only in the working directory
    // A folder bearing a usable name, to show that a directory is not taken as the description
    // file.
    fs::create_directories(exe / "adir");

    // The working directory never counts: only the program's folder does.
    CwdGuard guard;
    // If detection resolved names against the working directory, "other.txt" would be found here
    // and that case would wrongly be hosted.
    fs::current_path(elsewhere);

    // args is the argument list handed to detection; hosted is the expected outcome.
    struct Case { std::vector<std::string> args; bool hosted; };
    const Case cases[] = {
        {{}, false},
        {{"pir_vlr.bmp"}, false},
        {{"pir_vlr.bmp", "sfpi_vlr.txt"}, true},
        {{"pir_vlr.bmp", "sfpi_vlr.txt", "extra"}, true},  // at least two: the first two count
        {{"pir_vlr.bmp", "missing.txt"}, false},
        {{"pir_vlr.bmp", "other.txt"}, false},             // in the working directory, not beside the program
        {{"pir_vlr.bmp", "adir"}, false},                  // a folder is not the description file
        {{"", "sfpi_vlr.txt"}, false},
        {{"pir_vlr.bmp", ""}, false},
    };
    for (const Case& c : cases) {
        const vlr::PluginSession s = vlr::detect_plugin_session(c.args, exe.string());
        // The failure message shows the second argument, the one looked up beside the program, or
        // "(few)" when fewer than two were given.
        EXPECT_EQ(s.hosted, c.hosted) << (c.args.size() > 1 ? c.args[1] : "(few)");
        if (s.hosted) {
            // Both paths must come back joined to the program's folder, not as the bare relative
            // names that were passed in.
            EXPECT_EQ(fs::path(s.image_path), exe / "pir_vlr.bmp");
            EXPECT_EQ(fs::path(s.description_path), exe / "sfpi_vlr.txt");
        }
    }
}

TEST(PluginSession, ExecutableFolderIsTheRealFolderOfTheRunningProgram) {
    const std::string folder = vlr::executable_folder();
    ASSERT_FALSE(folder.empty());
    // canonical follows symbolic links, so the expected value is the real folder, not a linked
    // one.
    EXPECT_EQ(fs::path(folder), fs::canonical("/proc/self/exe").parent_path());
}

TEST(PluginSession, WriteBackIsTwentyFourOrThirtyTwoBitsAndAtomic) {
    const vlr::test::TempDir tmp("vlr_session");
    const fs::path& d = tmp.path();
    touch(d / "sfpi_vlr.txt");
    // The temporary folder plays the program's folder; the image does not exist until the first
    // write below.
    const vlr::PluginSession s = vlr::detect_plugin_session({"pir_vlr.bmp", "sfpi_vlr.txt"}, d.string());
    ASSERT_TRUE(s.hosted);

    // A width of 3 gives 9 bytes per row at 24 bits, which BMP pads to 12, so the round trip also
    // covers row padding.
    vlr::RgbMap rgb(3, 2);
    vlr::OpacityMap alpha(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Each channel depends on x or y, so a swapped axis or channel would show; for example
            // pixel (2,1) is {20,101,9} with opacity 81.
            rgb(x, y) = {uint8_t(10 * x), uint8_t(100 + y), uint8_t(x * y + 7)};
            alpha(x, y) = uint8_t(40 * x + y);
        }
    struct Case { const vlr::OpacityMap* alpha; int bits; };
    // Passing no opacity map must produce a 24-bit file, and passing one must produce a 32-bit
    // file.
    for (const Case c : {Case{nullptr, 24}, Case{&alpha, 32}}) {
        vlr::write_exchange_result(s, rgb, c.alpha);
        const std::vector<uint8_t> bytes = vlr::read_file(s.image_path);
        ASSERT_GE(bytes.size(), 30u);
        // Bytes 28 and 29 are the little-endian bits-per-pixel field: 14 bytes of file header plus
        // offset 14 inside the info header.
        EXPECT_EQ(bytes[28] | (bytes[29] << 8), c.bits);
        const vlr::BmpImage back = vlr::decode_bmp(bytes, "back", 1 << 20);
        EXPECT_EQ(back.rgb, rgb);
        ASSERT_EQ(back.alpha.has_value(), c.alpha != nullptr);
        if (c.alpha) {
            EXPECT_EQ(*back.alpha, alpha);
        }

        // Read back through the picture loader, as the next start would.
        const vlr::Picture pic = vlr::load_exchange_picture(s);
        EXPECT_EQ(pic.rgb, rgb);
        EXPECT_EQ(pic.opacity.has_value(), c.alpha != nullptr);
    }

    // A failed write returns its message and leaves the old image whole, with no stray files.
    const std::vector<uint8_t> before = vlr::read_file(s.image_path);
    // A 2 by 2 opacity map for a 3 by 2 image: the size mismatch makes the write fail.
    const vlr::OpacityMap wrong(2, 2);
    const auto err = vlr::try_write_exchange_result(s, rgb, &wrong);
    ASSERT_TRUE(err.has_value());
    // The returned message must name the image file so the user can tell which file failed.
    EXPECT_NE(err->find("pir_vlr.bmp"), std::string::npos) << *err;
    EXPECT_EQ(vlr::read_file(s.image_path), before);

    // A copy of the session that differs only in its image path, which now points at a folder.
    vlr::PluginSession into_folder = s;
    into_folder.image_path = (d / "busy").string();
    fs::create_directories(d / "busy" / "inner");  // a rename cannot replace a non-empty folder
    const auto err2 = vlr::try_write_exchange_result(into_folder, rgb, nullptr);
    ASSERT_TRUE(err2.has_value());
    EXPECT_TRUE(fs::is_directory(d / "busy" / "inner"));
    // Exactly three entries remain, so any temporary file left behind by the failed writes would
    // raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 3);  // sfpi, pir, busy
    // After both failures, an ordinary write to the real path still succeeds; an empty optional
    // means no error.
    EXPECT_FALSE(vlr::try_write_exchange_result(s, rgb, nullptr).has_value());

    // Not hosted: nothing is written.
    EXPECT_THROW(vlr::write_exchange_result(vlr::PluginSession{}, rgb, nullptr), vlr::Error);
}

} // namespace
