/*
 * Checks that write_text_lines ends every line with CR LF. It also checks that read_text_lines
 * splits on CR LF or LF, keeps a final unterminated line and leaves a lone CR in place. A missing
 * file or one over a size limit makes it throw vlr::Error.
 */
#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/text_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string bytes_of(const std::string& path) {
    const auto b = vlr::read_file(path);
    return std::string(b.begin(), b.end());
}

void put(const std::string& path, const std::string& text) {
    // Writes raw bytes, so each case controls its exact line ends.
    vlr::write_file_atomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(TextFile, WritesCrLf) {
    const vlr::test::TempDir tmp("vlr_text");
    const fs::path& d = tmp.path();
    const std::string f = (d / "a.txt").string();
    vlr::write_text_lines(f, {"one", "", "3"});
    EXPECT_EQ(bytes_of(f), "one\r\n\r\n3\r\n");
    EXPECT_EQ(vlr::read_text_lines(f), (std::vector<std::string>{"one", "", "3"}));
    vlr::write_text_lines(f, {});
    // An empty list writes an empty file, not a lone line end.
    EXPECT_EQ(bytes_of(f), "");
}

TEST(TextFile, ReadsCrLfAndLf) {
    const vlr::test::TempDir tmp("vlr_text");
    const fs::path& d = tmp.path();
    const std::string f = (d / "b.txt").string();
    struct Case { std::string text; std::vector<std::string> lines; };
    const Case cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},      // no final line end
        {"a\n\r\nb\n", {"a", "", "b"}},
        {"x\ry\n", {"x\ry"}},        // a lone CR stays in the line
        {"\n", {""}},
    };
    for (const Case& c : cases) {
        put(f, c.text);
        EXPECT_EQ(vlr::read_text_lines(f), c.lines);
    }
    put(f, std::string(100, 'x'));
    // The second argument caps the size; 100 bytes against a cap of 99 is refused.
    EXPECT_THROW(vlr::read_text_lines(f, 99), vlr::Error);
    EXPECT_THROW(vlr::read_text_lines((d / "none.txt").string()), vlr::Error);
}

} // namespace
