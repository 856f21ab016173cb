#include "expr/fast_math.h"

#include <algorithm>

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

namespace {

// Points per pass of the block functions.
constexpr size_t kTrigChunk = 64;

// Shared by sin_block and cos_block: `shift` is 0 for sin, 1 for cos (a quarter turn further).
void trig_block(const long double* x, long double* out, size_t m, int shift) {
    double hi[kTrigChunk], lo[kTrigChunk], s[kTrigChunk], c[kTrigChunk];
    int q[kTrigChunk];
    bool library[kTrigChunk];
    for (size_t start = 0; start < m; start += kTrigChunk) {
        const size_t n = std::min(kTrigChunk, m - start);
        const long double* xs = x + start;
        for (size_t i = 0; i < n; ++i) {
            const long double ax = std::fabs(xs[i]);
            // The same range tests as sin() and cos(); outside them the long double library answers.
            library[i] = !(ax < kTrigLimit) || (shift == 0 && ax < kTiny);
            if (library[i]) {
                hi[i] = lo[i] = 0;
                q[i] = 0;
            } else {
                hi[i] = reduce_half_pi(xs[i], q[i], lo[i]);
                q[i] += shift;
            }
        }
        for (size_t i = 0; i < n; ++i) {
            s[i] = kernel_sin(hi[i], lo[i]);
            c[i] = kernel_cos(hi[i], lo[i]);
        }
        for (size_t i = 0; i < n; ++i) {
            if (library[i]) {
                out[start + i] = shift == 0 ? sinl(xs[i]) : cosl(xs[i]);
                continue;
            }
            const double v = (q[i] & 1) ? c[i] : s[i];
            out[start + i] = (q[i] & 2) ? -v : v;
        }
    }
}

} // namespace

void sin_block(const long double* x, long double* out, size_t m) { trig_block(x, out, m, 0); }
void cos_block(const long double* x, long double* out, size_t m) { trig_block(x, out, m, 1); }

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
