#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/parallel.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <span>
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

// Direct writes, or the ordinary writes a caller falls back to when they are declined (a piece from an
// address off the alignment, which most file systems refuse), put the same bytes at their places; the
// file is cut to its size at the end.
TEST(FileIo, DirectWritesOrTheOrdinaryPathGiveTheSameFile) {
    const vlr::test::TempDir tmp("vlr_io");
    const std::string target = (tmp.path() / "out.bin").string();
    constexpr size_t page = vlr::PendingWrite::kDirectAlignment;
    std::unique_ptr<uint8_t, void (*)(void*)> block(static_cast<uint8_t*>(std::aligned_alloc(page, 3 * page)), std::free);
    for (size_t i = 0; i < 3 * page; ++i) block.get()[i] = uint8_t(i * 7 + 1);
    {
        vlr::PendingWrite out(target);
        out.write_at(0, std::span<const uint8_t>(block.get(), 100));
        auto put = [&](uint64_t at, std::span<const uint8_t> bytes) {
            if (!out.write_direct_at(at, bytes)) out.write_at(at, bytes);
        };
        put(page, std::span<const uint8_t>(block.get() + page, 2 * page));
        put(page, std::span<const uint8_t>(block.get() + 1, page));  // over the first of them, misaligned
        out.resize(2 * page + 5);  // cuts the second
        out.commit();
    }
    const std::vector<uint8_t> got = vlr::read_file(target);
    ASSERT_EQ(got.size(), 2 * page + 5);
    std::vector<uint8_t> want(block.get(), block.get() + 100);
    want.resize(page, 0);
    want.insert(want.end(), block.get() + 1, block.get() + page + 1);
    want.insert(want.end(), block.get() + 2 * page, block.get() + 2 * page + 5);
    EXPECT_EQ(got, want);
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
