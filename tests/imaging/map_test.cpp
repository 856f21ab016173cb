#include "imaging/map.h"
#include "imaging/parallel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <utility>

namespace vlr {
namespace {

TEST(Map, CopiesShareUntilOneSideWrites) {
    OpacityMap a(4, 3, 7);
    OpacityMap b = a;
    EXPECT_TRUE(b.shares_with(a));
    const OpacityMap& cb = b;
    EXPECT_EQ(cb(3, 2), 7);  // reading through const keeps the sharing
    EXPECT_TRUE(b.shares_with(a));

    b(1, 1) = 9;  // the writer takes its own copy; the other keeps the old pixels
    EXPECT_FALSE(b.shares_with(a));
    EXPECT_EQ(a(1, 1), 7);
    EXPECT_EQ(b(1, 1), 9);
    EXPECT_NE(a, b);

    // Every mutable access detaches: row(), data(), fill(), resize().
    for (int how = 0; how < 4; ++how) {
        OpacityMap c = a;
        switch (how) {
        case 0: c.row(0)[0] = 1; break;
        case 1: c.data()[0] = 1; break;
        case 2: c.fill(1); break;
        case 3: c.resize(2, 2); c(0, 0) = 1; break;
        }
        EXPECT_FALSE(c.shares_with(a)) << how;
        EXPECT_EQ(a(0, 0), 7) << how;
        EXPECT_EQ(c(0, 0), 1) << how;
    }

    // A moved-from map is empty.
    OpacityMap d = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(b.width(), 0);
    EXPECT_EQ(d(1, 1), 9);
    EXPECT_EQ(OpacityMap(0, 5).height(), 0);
}

// Blocks of 2 MiB and more come from the huge-page allocation: filled, copied on write, resized and
// released like small ones.
TEST(Map, LargeMapsBehaveAsSmallOnes) {
    const int w = 1500, h = 1000;  // 12 MB of 8-byte elements
    static_assert(sizeof(uint64_t) * 1500 * 1000 >= detail::kLargeBlockBytes);
    Map<uint64_t> a(w, h, 0x0123456789abcdefULL);
    EXPECT_EQ(a(0, 0), 0x0123456789abcdefULL);
    EXPECT_EQ(a(w - 1, h - 1), 0x0123456789abcdefULL);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(std::as_const(a).data()) % alignof(uint64_t), 0u);
    Map<uint64_t> b = a;
    b(w - 1, h - 1) = 7;  // a private copy of the large block
    EXPECT_EQ(a(w - 1, h - 1), 0x0123456789abcdefULL);
    EXPECT_EQ(b(w - 1, h - 1), 7u);
    EXPECT_EQ(b(w / 2, h / 2), 0x0123456789abcdefULL);
    b.resize(w + 10, h, 5);  // large to large
    EXPECT_EQ(b(w - 1, h - 1), 7u);
    EXPECT_EQ(b(w + 9, 0), 5u);
    b.resize(3, 2);  // large to small
    EXPECT_EQ(b(2, 1), 0x0123456789abcdefULL);
}

TEST(Map, WorkersRefuseToCopyASharedMap) {
    OpacityMap a(64, 64, 1);
    OpacityMap b = a;
    EXPECT_THROW(parallel_rows(64, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) b.row(y)[0] = 2;
    }), std::logic_error);
    b.detach();  // a private copy first: the workers may write
    parallel_rows(64, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) b.row(y)[0] = 2;
    });
    EXPECT_EQ(b(0, 63), 2);
    EXPECT_EQ(a(0, 63), 1);
}

} // namespace
} // namespace vlr
