// The double-backed elementary functions against the long double library.
#include "expr/fast_math.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <vector>
#include <cmath>
#include <functional>
#include <random>

namespace vlr {
namespace {

// 2^-52 is the spacing of doubles just above 1, so errors are measured in double ulps even though
// the results are long double.
constexpr long double kDoubleUlp = 0x1p-52L;

// |a - b| / |b| in double ulps (absolute below 1E-300).
long double ulps(long double a, long double b) {
    // The floor avoids dividing by a near-zero reference: with b = 0 and a = 1e-320, the error is
    // 1e-20 double ulps, not infinity.
    long double scale = std::max(fabsl(b), 1e-300L);
    return fabsl(a - b) / scale / kDoubleUlp;
}

// With log_scale set, points are spread geometrically between lo and hi, so both bounds must then
// be positive.
struct Range {
    long double lo, hi;
    bool log_scale;
};

// The generator is seeded once per call, so every range of a function draws from one fixed
// sequence; only the first bad point is reported.
void compare(const char* name, const std::function<long double(long double)>& fast,
             const std::function<long double(long double)>& ref, std::initializer_list<Range> ranges,
             long double max_ulps) {
    std::mt19937_64 rng(42);
    for (const Range& r : ranges) {
        std::uniform_real_distribution<double> u(0, 1);
        for (int i = 0; i < 20000; ++i) {
            // The second draw adds a term below 2^-53, so x carries bits a double cannot hold.
            long double f = u(rng) + u(rng) * 0x1p-53L;
            // For example, lo = 1e-200, hi = 1 and f = 0.5 give x = 1e-100 on the log scale.
            long double x = r.log_scale ? expl(logl(r.lo) + (logl(r.hi) - logl(r.lo)) * f) : r.lo + (r.hi - r.lo) * f;
            long double got = fast(x), want = ref(x);
            // Written as a negated <=, so a NaN error counts as a failure.
            if (!(ulps(got, want) <= max_ulps)) {
                ADD_FAILURE() << name << "(" << static_cast<double>(x) << ") = " << static_cast<double>(got)
                              << ", long double gives " << static_cast<double>(want);
                return;
            }
        }
    }
}

TEST(FastMath, AgreesWithLongDoubleFunctions) {
    using L = long double;
    compare("sin", fast_math::sin, [](L x) { return sinl(x); },
            {{-10, 10, false}, {1e-200L, 1, true}, {100, 9e4L, false}}, 2);
    compare("cos", fast_math::cos, [](L x) { return cosl(x); }, {{-10, 10, false}, {100, 9e4L, false}}, 2);
    compare("tan", fast_math::tan, [](L x) { return tanl(x); }, {{-10, 10, false}, {1e-200L, 1, true}}, 3);
    compare("exp", fast_math::exp, [](L x) { return expl(x); },
            {{-700, 700, false}, {-10999, 10999, false}, {1e-30L, 1, true}}, 2);
    compare("ln", fast_math::ln, [](L x) { return logl(x); },
            {{1e-4000L, 1e4000L, true}, {0.5L, 2, false}, {1 - 1e-12L, 1 + 1e-12L, false}}, 2);
    compare("log2", fast_math::log2, [](L x) { return log2l(x); },
            {{1e-4000L, 1e4000L, true}, {0.5L, 2, false}}, 2);
    compare("log10", fast_math::log10, [](L x) { return log10l(x); },
            {{1e-4000L, 1e4000L, true}, {0.5L, 2, false}}, 2);
    compare("atan", fast_math::atan, [](L x) { return atanl(x); }, {{1e-250L, 1e250L, true}, {-5, 5, false}}, 2);
    compare("atan2(x,0.3)", [](L x) { return fast_math::atan2(x, 0.3L); }, [](L x) { return atan2l(x, 0.3L); },
            {{-5, 5, false}}, 2);
    // Tested with a fixed exponent over the bases, then with a fixed base over the exponents.
    compare("b^0.37", [](L b) { return fast_math::exp_ln_power(b, 0.37L); },
            [](L b) { return expl(0.37L * logl(b)); }, {{1e-300L, 1e300L, true}}, 3);
    compare("2.5^e", [](L e) { return fast_math::exp_ln_power(2.5L, e); },
            [](L e) { return expl(e * logl(2.5L)); }, {{-8, 8, false}}, 3);
}

TEST(FastMath, RangesOutsideDoubleUseLongDouble) {
    // The divisor is e^1000, well above the largest double, so the result must keep long double
    // range.
    EXPECT_NEAR(static_cast<double>(fast_math::exp(1000) / 1.97007111401704699388887935224332313e434L), 1, 1e-15);
    EXPECT_NEAR(static_cast<double>(fast_math::exp(-11000) / expl(-11000)), 1, 1e-15);
    // Near the top of the long double range, the results must agree exactly.
    EXPECT_EQ(fast_math::exp(11300), expl(11300));
    EXPECT_NEAR(static_cast<double>(fast_math::ln(1e4000L)), 9210.34037197618273607196581873745683, 1e-11);
    EXPECT_EQ(fast_math::sin(1e300L), sinl(1e300L));
    EXPECT_EQ(fast_math::cos(1e300L), cosl(1e300L));
    EXPECT_EQ(fast_math::sin(1e-4000L), sinl(1e-4000L));
    EXPECT_EQ(fast_math::atan(1e-4000L), atanl(1e-4000L));
    EXPECT_EQ(fast_math::atan2(1e-4000L, 1), atan2l(1e-4000L, 1));
    EXPECT_EQ(fast_math::log2(1024), 10);
    EXPECT_EQ(fast_math::ln(1), 0);
    // ln of zero and of a negative number returns an infinity and a NaN here; neither case throws.
    EXPECT_TRUE(std::isinf(fast_math::ln(0)));
    EXPECT_TRUE(std::isnan(fast_math::ln(-1)));
    EXPECT_EQ(fast_math::exp_ln_power(4, 0.5L), 2);
    // Exponents beyond 8 take the long double path.
    volatile long double three = 3;
    EXPECT_EQ(fast_math::exp_ln_power(three, 100.5L), expl(100.5L * logl(three)));
}

TEST(FastMath, BlocksGiveTheSameBitsAsSinglePoints) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<long double> x;
    // Signed zeros, subnormal values, an infinity and a NaN, mixed with ordinary and huge
    // magnitudes.
    for (long double special : {0.0L, -0.0L, 1e-4000L, 1e-310L, 0.7853981633974483096L, 1e5L, 99999.9L, 1e300L,
                                -1e300L, std::numeric_limits<long double>::infinity(),
                                std::numeric_limits<long double>::quiet_NaN()})
        x.push_back(special);
    // Magnitudes cycle through 10^-3 to 10^5 with i % 9, plus a term below 2^-60.
    for (int i = 0; i < 3000; ++i) x.push_back(u(rng) * std::pow(10.0L, (i % 9) - 3) + u(rng) * 0x1p-60L);
    std::vector<long double> s(x.size()), c(x.size());
    fast_math::sin_block(x.data(), s.data(), x.size());
    fast_math::cos_block(x.data(), c.data(), x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        const long double ws = fast_math::sin(x[i]), wc = fast_math::cos(x[i]);
        // Bitwise equality of the 10 value bytes: block and single results must agree exactly,
        // including for NaN and -0.
        ASSERT_EQ(std::memcmp(&s[i], &ws, 10), 0) << "sin " << static_cast<double>(x[i]);
        ASSERT_EQ(std::memcmp(&c[i], &wc, 10), 0) << "cos " << static_cast<double>(x[i]);
    }
}

}  // namespace
}  // namespace vlr
