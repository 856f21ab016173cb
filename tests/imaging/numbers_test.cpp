/*
 * Tests the number helpers used for pixel values and text. round_half_even sends ties to the even
 * neighbour, saturates at the int64 ends and maps NaN to 0. Set255, unit_to_byte and round_to_byte
 * turn values into bytes by clamping to 0..255. format_real prints fixed-width scientific text,
 * whatever the C locale, and parse_real reads that text back. parse_real also reads plain reals
 * and refuses junk with one fixed message.
 */
#include "base/error.h"
#include "imaging/numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <clocale>
#include <limits>

namespace {

TEST(Numbers, RoundHalfEven) {
    struct Case { long double v; int64_t r; };
    // Ties go to the even neighbour on both signs. 2^62 + 0.5 and 2^62 + 1.5 check ties where the
    // spacing of long double values is already 0.5. 9223372036854775807.5 lands at or above 2^63
    // whether or not it is held exactly, so it saturates.
    const Case cases[] = {{0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.5L, 0}, {-1.5L, -2}, {-2.5L, -2},
                          {0.49999999999999999L, 0}, {0.5000000001L, 1}, {-0.5000000001L, -1}, {3.7L, 4},
                          {-3.2L, -3}, {1e30L, std::numeric_limits<int64_t>::max()},
                          {-1e30L, std::numeric_limits<int64_t>::min()}, {4503599627370497.5L, 4503599627370498},
                          {4611686018427387904.5L, 4611686018427387904}, {4611686018427387905.5L, 4611686018427387906},
                          {9223372036854775807.5L, std::numeric_limits<int64_t>::max()}};
    for (const Case& c : cases) EXPECT_EQ(vlr::round_half_even(c.v), c.r) << double(c.v);
    // NaN has no nearest integer and reads as 0 rather than either limit.
    EXPECT_EQ(vlr::round_half_even(std::numeric_limits<long double>::quiet_NaN()), 0);
}

TEST(Numbers, Set255AndUnitToByte) {
    struct Case { int32_t v; uint8_t r; };
    // Any int32, INT_MIN included, clamps into 0..255, so 256 gives 255.
    for (Case c : {Case{-2147483647 - 1, 0}, Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{128, 128}, Case{254, 254},
                   Case{255, 255}, Case{256, 255}, Case{2147483647, 255}})
        EXPECT_EQ(vlr::Set255(c.v), c.r) << c.v;
    // Round(255 * v): 0.5 * 255 = 127.5 rounds to the even 128; 1.5/255 -> 1.5 -> 2; 2.5/255 -> 2.5 -> 2.
    EXPECT_EQ(vlr::unit_to_byte(0.5L), 128);
    EXPECT_EQ(vlr::unit_to_byte(2.5L / 255), 2);
    EXPECT_EQ(vlr::unit_to_byte(1.0L), 255);
    // Below zero, huge and infinite inputs clamp to the ends, and NaN gives 0 as in
    // round_half_even.
    EXPECT_EQ(vlr::unit_to_byte(-0.3L), 0);
    EXPECT_EQ(vlr::unit_to_byte(1e300L), 255);
    EXPECT_EQ(vlr::unit_to_byte(-std::numeric_limits<long double>::infinity()), 0);
    EXPECT_EQ(vlr::unit_to_byte(std::numeric_limits<long double>::quiet_NaN()), 0);
    // The fast form agrees with the rule Set255(Round(255 v)) on every half step and between them.
    for (int i = -8; i <= 530; ++i)
        for (long double t : {i / 2.0L, i / 2.0L + 1e-12L, i / 2.0L - 1e-12L}) {
            const long double v = t / 255;
            const int64_t r = vlr::round_half_even(255 * v);
            // t runs from -4 to 265 in half steps, and just either side of each, so both clamping
            // ends are crossed. Clamping r to -1..256 keeps it inside int32 without changing what
            // Set255 returns.
            ASSERT_EQ(vlr::unit_to_byte(v), vlr::Set255(int32_t(std::clamp<int64_t>(r, -1, 256)))) << double(t);
        }
}

TEST(Numbers, RoundToByte) {
    struct Case { long double v; uint8_t r; };
    constexpr long double inf = std::numeric_limits<long double>::infinity();
    // Ties are half-even here too: 127.5 gives 128, 254.5 gives 254, and 254.50001 already gives
    // 255.
    const Case cases[] = {{0.5L, 0},      {1.5L, 2},  {2.5L, 2},   {127.5L, 128}, {254.5L, 254},
                          {254.50001L, 255}, {255.4L, 255}, {-0.4L, 0}, {-7.0L, 0},  {1e300L, 255},
                          {-1e300L, 0},   {inf, 255}, {-inf, 0},   {std::numeric_limits<long double>::quiet_NaN(), 0}};
    for (const Case& c : cases) EXPECT_EQ(vlr::round_to_byte(c.v), c.r) << double(c.v);
    // Between the ends it is Round(v) itself, and never disagrees with unit_to_byte on 255 v.
    for (int i = 0; i <= 510; ++i) EXPECT_EQ(vlr::round_to_byte(i / 2.0L), vlr::unit_to_byte(i / 2.0L / 255)) << i;
}

TEST(Numbers, FormatReal) {
    struct Case { long double v; const char* text; };
    // The layout is a sign column (a space when positive), one digit, 14 decimals, E and a signed
    // four-digit exponent: 1 + 1 + 1 + 14 + 1 + 1 + 4 = 23 characters. Negative zero prints with a
    // space, and 0.8f shows the binary value of the float.
    const Case cases[] = {
        {1.0L, " 1.00000000000000E+0000"},
        {static_cast<long double>(0.8f), " 8.00000011920929E-0001"},
        {-0.25L, "-2.50000000000000E-0001"},
        {0.0L, " 0.00000000000000E+0000"},
        {-0.0L, " 0.00000000000000E+0000"},
        {123456.789L, " 1.23456789000000E+0005"},
        {1e-300L, " 1.00000000000000E-0300"},
        {-6.02214076e23L, "-6.02214076000000E+0023"},
        {1e4000L, " 1.00000000000000E+4000"},
        {9.9999999999999996L, " 1.00000000000000E+0001"},  // rounding carries into the exponent
        {1.0L / 3, " 3.33333333333333E-0001"},
        {2.0L / 3, " 6.66666666666667E-0001"},
    };
    for (const Case& c : cases) {
        const std::string s = vlr::format_real(c.v);
        EXPECT_EQ(s, c.text);
        EXPECT_EQ(s.size(), 23u);
    }
    const long double inf = std::numeric_limits<long double>::infinity();
    // Infinity keeps the same width, and both infinities and NaN read back through parse_real.
    EXPECT_EQ(vlr::format_real(inf).size(), 23u);
    EXPECT_EQ(vlr::parse_real(vlr::format_real(inf)), inf);
    EXPECT_EQ(vlr::parse_real(vlr::format_real(-inf)), -inf);
    EXPECT_TRUE(std::isnan(vlr::parse_real(vlr::format_real(std::numeric_limits<long double>::quiet_NaN()))));
}

TEST(Numbers, FormatIgnoresLocaleSeparator) {
    // The name is copied because the next setlocale call may overwrite the text it returned.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a comma separator installed";
    EXPECT_EQ(vlr::format_real(1.5L), " 1.50000000000000E+0000");
    EXPECT_EQ(vlr::parse_real("1.5"), 1.5L);
    // EXPECT failures do not return, so the saved locale is restored even when a check fails.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Numbers, ParseReadsFormatAndPlainReals) {
    struct Case { const char* text; long double v; };
    const Case cases[] = {{" 1.00000000000000E+0000", 1.0L}, {"-2.50000000000000E-0001", -0.25L},
                          {" 0.00000000000000E+0000", 0.0L}, {"0.5", 0.5L}, {"-3", -3.0L}, {"1e-3", 1e-3L},
                          {"+7.", 7.0L}, {".25", 0.25L}, {"  42  ", 42.0L}, {"1E+0010", 1e10L}};
    // Accepted forms: a sign, missing integer or fraction digits, surrounding spaces and a padded
    // exponent.
    for (const Case& c : cases) EXPECT_EQ(vlr::parse_real(c.text), c.v) << c.text;
    // 15 significant digits bring float32 values back exactly.
    for (float f : {0.8f, 0.1f, -123.456f, 3.4028235e38f, 1.17549435e-38f, 1e-45f, 16777215.0f}) {
        const long double back = vlr::parse_real(vlr::format_real(f));
        EXPECT_EQ(static_cast<float>(back), f) << f;
    }
    // Values printed and read again differ by at most half a unit in the 15th digit.
    for (long double v : {1.0L / 3, -2.718281828459045L, 6.02e-23L, 1e300L}) {
        const long double back = vlr::parse_real(vlr::format_real(v));
        // A mantissa in [1, 10) printed to 14 decimals is off by at most 5e-15 of the value. The
        // extra 0.1e-15 leaves room for rounding when the text is read.
        EXPECT_LE(std::fabs(back - v), std::fabs(v) * 5.1e-15L) << double(v);
        // Printing the read-back value gives the same text, so a second round trip changes
        // nothing.
        EXPECT_EQ(vlr::format_real(back), vlr::format_real(v));
    }
}

TEST(Numbers, ParseRefusesJunk) {
    // Overflow ("1e99999"), hex, a comma separator and partial words all get the same message,
    // which quotes the input.
    for (const char* junk : {"", " ", "abc", "1,5", "1.2.3", "--1", "1e", "1e+", "e5", ".", "-", "0x10", "1 2",
                             "12a", "1e99999", "in", "nan(1)"}) {
        try {
            vlr::parse_real(junk);
            ADD_FAILURE() << "accepted '" << junk << "'";
        } catch (const vlr::Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("'") + junk + "' is not a valid floating point value");
        }
    }
    EXPECT_EQ(vlr::parse_real("1e-99999"), 0.0L);  // underflow reads as zero
}

} // namespace
