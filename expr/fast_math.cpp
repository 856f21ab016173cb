#include "expr/fast_math.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vlr::fast_math {
using namespace detail;

namespace {

static_assert(LDBL_MANT_DIG == 64, "the evaluator expects the x87 80-bit extended format");

// ln 2 = LN2_HI + LN2_LO, LN2_HI with 48 significant bits so k*LN2_HI is exact for |k| < 2^16.
constexpr long double kLn2Hi = 0xb17217f7d1cf0000p-64L;
constexpr long double kLn2Lo = 0xf35793c7673007e6p-113L;
constexpr long double kLog2E = 1.44269504088896340735992468100189214L;
constexpr long double kLog10E = 0.434294481903251827651128918916605082L;
constexpr long double kLog10Of2 = 0.301029995663981195213738894724493027L;
constexpr long double kSqrt2 = 1.41421356237309504880168872420969808L;

// Reduced-argument limits of the double paths (the trigonometric ones are in the header).
constexpr long double kExpLimit = 11000.0L;
constexpr long double kHuge = 1e300L;

struct Ext {
    uint64_t mantissa;
    uint16_t sign_exponent;
};

// 2^k for |k| <= 16382.
inline long double pow2(int k) {
    Ext e{0x8000000000000000ull, static_cast<uint16_t>(k + 16383)};
    long double r;
    std::memcpy(&r, &e, 10);
    return r;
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
