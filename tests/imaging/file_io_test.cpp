#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/parallel.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(FileIo, AtomicWriteReplacesAndFailedWriteKeepsOldFile) {
    const vlr::test::TempDir tmp("vlr_io");
    const fs::path& d = tmp.path();
    const std::string target = (d / "out.bin").string();
    const std::vector<uint8_t> first{1, 2, 3}, second{9, 8};
    vlr::write_file_atomic(target, first);
    EXPECT_EQ(vlr::read_file(target), first);
    vlr::write_file_atomic(target, second);
    EXPECT_EQ(vlr::read_file(target), second);
    // A target whose folder does not exist: error, and nothing else in the folder changes.
    EXPECT_THROW(vlr::write_file_atomic((d / "missing" / "x.bin").string(), first), vlr::Error);
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);
}

TEST(FileIo, ReadRefusesMissingAndOversizedFiles) {
    const vlr::test::TempDir tmp("vlr_io");
    const fs::path& d = tmp.path();
    EXPECT_THROW(vlr::read_file((d / "none").string()), vlr::Error);
    const std::string f = (d / "big").string();
    vlr::write_file_atomic(f, std::vector<uint8_t>(100, 7));
    EXPECT_THROW(vlr::read_file(f, 99), vlr::Error);
    EXPECT_EQ(vlr::read_file(f, 100).size(), 100u);
}

TEST(FileIo, Extension) {
    EXPECT_EQ(vlr::file_extension("a/b.BMP"), "bmp");
    EXPECT_EQ(vlr::file_extension("a.dir/noext"), "");
}

TEST(Parallel, RowsCoveredOnceAndErrorsRethrown) {
    for (int rows : {1, 7, 100, 1001}) {
        std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
        vlr::parallel_rows(rows, [&](int y0, int y1) {
            for (int y = y0; y < y1; ++y) seen[size_t(y)]++;
        }, 4);
        for (auto& s : seen) EXPECT_EQ(s.load(), 1);
    }
    EXPECT_THROW(vlr::parallel_rows(100, [](int y0, int) { if (y0 > 0) throw vlr::Error("x"); }, 1), vlr::Error);
}

} // namespace
