/*
 * Pins the six-byte Real48 form produced by encode_real48 and read by decode_real48. The tests
 * cover exact bytes for a few values, exact round trips for values that fit, and rounding to
 * nearest with ties to even. They also cover the edges, where tiny values become zero and large,
 * infinite or NaN values throw vlr::Error.
 */
#include "base/error.h"
#include "imaging/real48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vlr::Real48;

TEST(Real48, PinnedEncodings) {
    struct Case { long double v; Real48 bytes; };
    const Case cases[] = {
        {2.0L, {0x82, 0, 0, 0, 0, 0}},
        {3.0L, {0x82, 0, 0, 0, 0, 0x40}},
        {-1.0L, {0x81, 0, 0, 0, 0, 0x80}},
        {0.1L, {0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C}},
        {0.0L, {0, 0, 0, 0, 0, 0}},
        {1.0L, {0x81, 0, 0, 0, 0, 0}},
        {0.5L, {0x80, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vlr::encode_real48(c.v), c.bytes) << double(c.v);
        // 0.1 has no exact binary form, so its bytes decode only to a nearby value, which is
        // checked separately below.
        if (c.v != 0.1L) {
            EXPECT_EQ(vlr::decode_real48(c.bytes), c.v);
        }
    }
    EXPECT_NEAR(double(vlr::decode_real48({0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C})), 0.1, 1e-12);
}

TEST(Real48, RoundTripsAndRounding) {
    // Values with at most 40 significant bits come back exactly.
    for (long double v : {1.0L, -3.75L, 255.0L, 1e10L, 0.0078125L, 123456789.0L, -549755813887.0L,
                          std::ldexp(1.0L, -128), std::ldexp(1.0L, 126) * 1.5L})
        EXPECT_EQ(vlr::decode_real48(vlr::encode_real48(v)), v) << double(v);
    // Others within half a unit of the 39-bit fraction.
    for (long double v : {0.1L, -2.0L / 3, 3.14159265358979L, 1e-30L, -7.7e37L}) {
        const long double back = vlr::decode_real48(vlr::encode_real48(v));
        EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::ldexp(1.0L, -39)) << double(v);
    }
    // Ties go to the even fraction: 1 + 2^-40 (half a unit) stays 1; 1 + 3 * 2^-40 goes up to 1 + 2^-38.
    EXPECT_EQ(vlr::encode_real48(1.0L + std::ldexp(1.0L, -40)), (Real48{0x81, 0, 0, 0, 0, 0}));
    // 1 + 3 * 2^-40 lies halfway between 1 + 2^-39 and 1 + 2^-38, and the tie takes the even
    // fraction.
    EXPECT_EQ(vlr::encode_real48(1.0L + 3 * std::ldexp(1.0L, -40)), (Real48{0x81, 2, 0, 0, 0, 0}));
    // Rounding that carries into the exponent: just under 2 becomes 2.
    EXPECT_EQ(vlr::encode_real48(2.0L - std::ldexp(1.0L, -41)), (Real48{0x82, 0, 0, 0, 0, 0}));
}

TEST(Real48, UnderflowAndOverflow) {
    const Real48 zero{};
    // 2^-129 lies below the smallest value and becomes zero rather than throwing; a tiny negative
    // also becomes all-zero bytes.
    EXPECT_EQ(vlr::encode_real48(std::ldexp(1.0L, -129)), zero);
    EXPECT_EQ(vlr::encode_real48(-1e-60L), zero);
    EXPECT_EQ(vlr::encode_real48(std::ldexp(1.0L, -128)), (Real48{1, 0, 0, 0, 0, 0}));  // smallest
    // Largest: exponent byte 255 and all fraction bits.
    const long double largest = std::ldexp(2.0L - std::ldexp(1.0L, -39), 126);
    EXPECT_EQ(vlr::encode_real48(largest), (Real48{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}));
    // 2^127 exceeds the largest value, (2 - 2^-39) * 2^126, so encoding throws instead of
    // saturating.
    EXPECT_THROW(vlr::encode_real48(std::ldexp(1.0L, 127)), vlr::Error);
    EXPECT_THROW(vlr::encode_real48(std::ldexp(2.0L - std::ldexp(1.0L, -41), 126)), vlr::Error);  // rounds up over
    EXPECT_THROW(vlr::encode_real48(-1e39L), vlr::Error);
    EXPECT_THROW(vlr::encode_real48(std::numeric_limits<long double>::infinity()), vlr::Error);
    EXPECT_THROW(vlr::encode_real48(std::numeric_limits<long double>::quiet_NaN()), vlr::Error);
}

} // namespace
