#include "expr/fast_math.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vlr::fast_math {
namespace {

static_assert(LDBL_MANT_DIG == 64, "the evaluator expects the x87 80-bit extended format");

// pi/2 = P1 + P2 + P3 (32, 32 and 64 significant bits): k*P1 and k*P2 are exact for k < 2^31.
constexpr long double kP1 = 0xc90fdaa200000000p-63L;
constexpr long double kP2 = 0x85a308d300000000p-97L;
constexpr long double kP3 = 0x98cc51701b839a25p-132L;
constexpr long double kTwoOverPi = 0.636619772367581343075535053490057448L;
// ln 2 = LN2_HI + LN2_LO, LN2_HI with 48 significant bits so k*LN2_HI is exact for |k| < 2^16.
constexpr long double kLn2Hi = 0xb17217f7d1cf0000p-64L;
constexpr long double kLn2Lo = 0xf35793c7673007e6p-113L;
constexpr long double kLog2E = 1.44269504088896340735992468100189214L;
constexpr long double kLog10E = 0.434294481903251827651128918916605082L;
constexpr long double kLog10Of2 = 0.301029995663981195213738894724493027L;
constexpr long double kSqrt2 = 1.41421356237309504880168872420969808L;
// Adding and subtracting 1.5 * 2^63 rounds a long double of magnitude below 2^62 to an integer.
constexpr long double kRoundMagic = 0x3p62L;

// Reduced-argument limits of the double paths.
constexpr long double kTrigLimit = 1e5L;
constexpr long double kExpLimit = 11000.0L;
constexpr long double kTiny = 1e-300L;
constexpr long double kHuge = 1e300L;

struct Ext {
    uint64_t mantissa;
    uint16_t sign_exponent;
};

// v (|v| < 2^52) rounded to an integer, as a real and as an integer. The integer goes through
// double, exact below 2^53, so no x87 conversion to integer (two control-word switches) is needed.
inline long double round_int(long double v, int64_t& k) {
    const long double r = (v + kRoundMagic) - kRoundMagic;
    k = static_cast<int64_t>(static_cast<double>(r));
    return r;
}

// 2^k for |k| <= 16382.
inline long double pow2(int k) {
    Ext e{0x8000000000000000ull, static_cast<uint16_t>(k + 16383)};
    long double r;
    std::memcpy(&r, &e, 10);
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

// Natural logarithm of a positive normal finite x, split as e*ln2 + log(m), m in [sqrt(1/2), sqrt(2)).
// log(m) = log(md) + (m - md)/md, md being m rounded to double.
inline void ln_parts(long double x, long double& e_out, long double& log_m) {
    Ext bits;
    std::memcpy(&bits, &x, 10);
    int e = static_cast<int>(bits.sign_exponent & 0x7fff) - 16383;
    bits.sign_exponent = 16383;
    long double m;
    std::memcpy(&m, &bits, 10);
    if (m > kSqrt2) {
        m *= 0.5L;
        ++e;
    }
    double md = static_cast<double>(m);
    long double t = m - md;
    log_m = static_cast<long double>(std::log(md)) + t / md;
    e_out = e;
}

inline bool positive_normal(long double x) {
    return x >= LDBL_MIN && x <= LDBL_MAX;
}

inline bool double_safe(long double v) {
    long double a = std::fabs(v);
    return v == 0 || (a > kTiny && a < kHuge);
}

} // namespace

long double sin(long double x) {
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

long double cos(long double x) {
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

long double tan(long double x) {
    long double ax = std::fabs(x);
    if (!(ax < kTrigLimit) || ax < kTiny) return tanl(x);
    int q;
    double r = reduce_half_pi(x, q);
    if ((q & 1) == 0) return std::tan(r);
    // tan(r + pi/2) = -1/tan(r)
    return -1.0L / static_cast<long double>(std::tan(r));
}

long double exp(long double x) {
    if (!(std::fabs(x) < kExpLimit)) return expl(x);
    // e^x = 2^k * e^r, r = x - k*ln2
    int64_t ki;
    long double k = round_int(x * kLog2E, ki);
    long double r = (x - k * kLn2Hi) - k * kLn2Lo;
    return static_cast<long double>(std::exp(static_cast<double>(r))) * pow2(static_cast<int>(ki));
}

long double ln(long double x) {
    if (!positive_normal(x)) return logl(x);
    long double e, log_m;
    ln_parts(x, e, log_m);
    return e * kLn2Hi + (e * kLn2Lo + log_m);
}

long double log2(long double x) {
    if (!positive_normal(x)) return log2l(x);
    long double e, log_m;
    ln_parts(x, e, log_m);
    return e + log_m * kLog2E;
}

long double log10(long double x) {
    if (!positive_normal(x)) return log10l(x);
    long double e, log_m;
    ln_parts(x, e, log_m);
    return e * kLog10Of2 + log_m * kLog10E;
}

long double atan(long double x) {
    long double ax = std::fabs(x);
    if (!(ax > kTiny && ax < kHuge)) return atanl(x);
    return std::atan(static_cast<double>(x));
}

long double atan2(long double y, long double x) {
    if (!double_safe(y) || !double_safe(x)) return atan2l(y, x);
    return std::atan2(static_cast<double>(y), static_cast<double>(x));
}

long double exp_ln_power(long double b, long double e) {
    // With |e| <= 8 the double-accurate part of ln b (error below 2^-55) costs at most 2^-52 relative.
    if (std::fabs(e) <= 8 && positive_normal(b)) return exp(e * ln(b));
    return expl(e * logl(b));
}

} // namespace vlr::fast_math
