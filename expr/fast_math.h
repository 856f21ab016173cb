#pragma once
// Elementary functions of 80-bit reals that use the double-precision library where the argument
// and the result sit well inside double's range, and the long double library elsewhere.
// Arguments are reduced in long double first, so the results stay within a few double ulps of
// the long double functions. The evaluator's single and batch paths both call these, so they agree
// bit for bit. sin and cos are inline: the evaluator calls them per point, and an 80-bit argument
// passed to a function goes through memory.
#include <cmath>
#include <cstdint>

namespace vlr::fast_math {

namespace detail {

// pi/2 = P1 + P2 + P3 (32, 32 and 64 significant bits): k*P1 and k*P2 are exact for k < 2^31.
constexpr long double kP1 = 0xc90fdaa200000000p-63L;
constexpr long double kP2 = 0x85a308d300000000p-97L;
constexpr long double kP3 = 0x98cc51701b839a25p-132L;
constexpr long double kTwoOverPi = 0.636619772367581343075535053490057448L;
// Adding and subtracting 1.5 * 2^63 rounds a long double of magnitude below 2^62 to an integer.
constexpr long double kRoundMagic = 0x3p62L;
// Limits of the double paths of the trigonometric functions.
constexpr long double kTrigLimit = 1e5L;
constexpr long double kTiny = 1e-300L;

// v (|v| < 2^52) rounded to an integer, as a real and as an integer. The integer goes through
// double, exact below 2^53, so no x87 conversion to integer (two control-word switches) is needed.
inline long double round_int(long double v, int64_t& k) {
    const long double r = (v + kRoundMagic) - kRoundMagic;
    k = static_cast<int64_t>(static_cast<double>(r));
    return r;
}

// x = k*pi/2 + r with |r| <= pi/4 (about), for |x| < kTrigLimit.
inline double reduce_half_pi(long double x, int& quadrant) {
    int64_t ki;
    long double k = round_int(x * kTwoOverPi, ki);
    long double r = ((x - k * kP1) - k * kP2) - k * kP3;
    quadrant = static_cast<int>(ki & 3);
    return static_cast<double>(r);
}

} // namespace detail

inline long double sin(long double x) {
    using namespace detail;
    long double ax = std::fabs(x);
    if (!(ax < kTrigLimit) || ax < kTiny) return sinl(x);
    int q;
    double r = reduce_half_pi(x, q);
    switch (q) {
    case 0: return std::sin(r);
    case 1: return std::cos(r);
    case 2: return -std::sin(r);
    default: return -std::cos(r);
    }
}

inline long double cos(long double x) {
    using namespace detail;
    if (!(std::fabs(x) < kTrigLimit)) return cosl(x);
    int q;
    double r = reduce_half_pi(x, q);
    switch (q) {
    case 0: return std::cos(r);
    case 1: return -std::sin(r);
    case 2: return -std::cos(r);
    default: return std::sin(r);
    }
}

long double tan(long double x);
long double exp(long double x);
long double ln(long double x);
long double log10(long double x);
long double log2(long double x);
long double atan(long double x);
long double atan2(long double y, long double x);
// exp(e * ln(b)), the evaluator's power for non-integral or very large exponents (b >= 0).
long double exp_ln_power(long double b, long double e);

} // namespace vlr::fast_math
