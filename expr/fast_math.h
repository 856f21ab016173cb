#pragma once
// Elementary functions of 80-bit reals that use the double-precision library where the argument
// and the result sit well inside double's range, and the long double library elsewhere.
// Arguments are reduced in long double first, so the results stay within a few double ulps of
// the long double functions. The evaluator's single and batch paths both call these, so they agree
// bit for bit. sin and cos are inline: the evaluator calls them per point, and an 80-bit argument
// passed to a function goes through memory.
#include <cmath>
#include <cstddef>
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

// The same, with r split into a double head and a double tail (r = hi + lo to 64 bits).
inline double reduce_half_pi(long double x, int& quadrant, double& lo) {
    int64_t ki;
    long double k = round_int(x * kTwoOverPi, ki);
    long double r = ((x - k * kP1) - k * kP2) - k * kP3;
    quadrant = static_cast<int>(ki & 3);
    const double hi = static_cast<double>(r);
    lo = static_cast<double>(r - hi);
    return hi;
}

// sin(x + y) and cos(x + y) for |x| <= pi/4 and |y| below half an ulp of x: minimax polynomials
// in z = x^2 (degree 13 for sin, 14 for cos), the tail y entering to first order. Within 0.6 double
// ulps. Plain double arithmetic with no branches, so a loop over many points vectorises and gives
// the same bits as one call.
inline double kernel_sin(double x, double y) {
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const double z = x * x, w = z * z;
    const double r = S2 + z * (S3 + z * S4) + z * w * (S5 + z * S6);
    const double v = z * x;
    return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

inline double kernel_cos(double x, double y) {
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const double z = x * x, w = z * z;
    const double r = z * (C1 + z * (C2 + z * C3)) + w * w * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z;
    const double one_minus = 1.0 - hz;
    return one_minus + (((1.0 - one_minus) - hz) + (z * r - x * y));
}

// sin or cos of the reduced argument by quadrant: cos(r + q*pi/2) = sin(r + (q+1)*pi/2).
inline double sin_by_quadrant(double hi, double lo, int q) {
    switch (q & 3) {
    case 0: return kernel_sin(hi, lo);
    case 1: return kernel_cos(hi, lo);
    case 2: return -kernel_sin(hi, lo);
    default: return -kernel_cos(hi, lo);
    }
}

} // namespace detail

inline long double sin(long double x) {
    using namespace detail;
    long double ax = std::fabs(x);
    if (!(ax < kTrigLimit) || ax < kTiny) return sinl(x);
    int q;
    double lo;
    const double hi = reduce_half_pi(x, q, lo);
    return sin_by_quadrant(hi, lo, q);
}

inline long double cos(long double x) {
    using namespace detail;
    if (!(std::fabs(x) < kTrigLimit)) return cosl(x);
    int q;
    double lo;
    const double hi = reduce_half_pi(x, q, lo);
    return sin_by_quadrant(hi, lo, q + 1);
}

// out[i] = sin(x[i]) and cos(x[i]) for m points, bit for bit as the single-point functions:
// the reduction runs point by point, the polynomials over the whole block at once.
void sin_block(const long double* x, long double* out, size_t m);
void cos_block(const long double* x, long double* out, size_t m);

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
