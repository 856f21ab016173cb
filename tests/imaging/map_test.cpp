#include "imaging/map.h"
#include "imaging/parallel.h"

#include <gtest/gtest.h>

#include <stdexcept>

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
