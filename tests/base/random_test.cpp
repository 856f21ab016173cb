/*
 * Checks the generator against fixed sequences from known seeds, and checks the ranges of its
 * outputs after a clock seed.
 */
#include "base/random.h"

#include <gtest/gtest.h>

namespace {

TEST(Random, KnownSequenceFromSeed) {
    vlr::random::seed(0);
    // After seed 0 the first step gives state 1, and next_real returns the new state divided by
    // 2^32.
    EXPECT_EQ(vlr::random::next_real(), 1.0 / 4294967296.0);
    EXPECT_EQ(vlr::random::state(), 1u);
    // The expected values agree with floor(state × n / 2^32): 134775814 × 10 / 2^32 ≈ 0.31 gives
    // 0, and 3698175007 × 10 / 2^32 ≈ 8.6 gives 8.
    EXPECT_EQ(vlr::random::next_int(10), 0u);  // state 134775814
    EXPECT_EQ(vlr::random::state(), 134775814u);
    EXPECT_EQ(vlr::random::next_int(10), 8u);  // state 3698175007
    EXPECT_EQ(vlr::random::next_real(), 870078620.0 / 4294967296.0);
    EXPECT_EQ(vlr::random::next_int(0), 0u);  // still advances
    EXPECT_EQ(vlr::random::state(), 1172187917u);

    vlr::random::seed(12345);
    const uint32_t expected[] = {385, 289, 79};
    for (uint32_t e : expected) EXPECT_EQ(vlr::random::next_int(1000), e);
    EXPECT_EQ(vlr::random::state(), 342459380u);

    // The top of the range: state 2^32 - 1 gives n - 1, never n.
    vlr::random::seed(1298181734u);  // 1298181734 * 134775813 + 1 = 2^32 - 1 mod 2^32
    EXPECT_EQ(vlr::random::next_int(7), 6u);
    EXPECT_EQ(vlr::random::state(), 0xFFFFFFFFu);
}

TEST(Random, RealsInUnitInterval) {
    vlr::random::seed_from_clock();
    for (int i = 0; i < 10000; ++i) {
        const double r = vlr::random::next_real();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        // Both calls draw from one stream in turn, and each result must stay below its bound.
        ASSERT_LT(vlr::random::next_int(3), 3u);
    }
}

} // namespace
