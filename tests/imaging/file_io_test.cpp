#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path temp_dir() {
    fs::path d = fs::temp_directory_path() / ("vlr_io_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

TEST(FileIo, AtomicWriteReplacesAndFailedWriteKeepsOldFile) {
    const fs::path d = temp_dir();
    const std::string target = (d / "out.bin").string();
    const std::vector<uint8_t> first{1, 2, 3}, second{9, 8};
    vlr::write_file_atomic(target, first);
    EXPECT_EQ(vlr::read_file(target), first);
    vlr::write_file_atomic(target, second);
    EXPECT_EQ(vlr::read_file(target), second);
    // A target whose folder does not exist: error, and nothing else in the folder changes.
    EXPECT_THROW(vlr::write_file_atomic((d / "missing" / "x.bin").string(), first), vlr::Error);
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 1);
    fs::remove_all(d);
}

TEST(FileIo, ReadRefusesMissingAndOversizedFiles) {
    const fs::path d = temp_dir();
    EXPECT_THROW(vlr::read_file((d / "none").string()), vlr::Error);
    const std::string f = (d / "big").string();
    vlr::write_file_atomic(f, std::vector<uint8_t>(100, 7));
    EXPECT_THROW(vlr::read_file(f, 99), vlr::Error);
    EXPECT_EQ(vlr::read_file(f, 100).size(), 100u);
    fs::remove_all(d);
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
