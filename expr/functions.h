#pragma once
// The operation procedures of the evaluator, one inline function per operation, shared by the
// single-point and the batch evaluation so both give identical bits.
// None of them checks for errors: invalid operations, divisions by zero and overflows leave their
// marks in the floating-point status, which the evaluator reads afterwards. Integer division by
// zero, which must not execute, sets the caller's flag instead.
#include "expr/fast_math.h"
#include "expr/program.h"
#include "base/random.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vlr::ops {

using Real = long double;

constexpr Real kNaN = std::numeric_limits<Real>::quiet_NaN();

inline Real int_part(Real x) { return truncl(x); }
inline Real frac_part(Real x) { return x - truncl(x); }

// Raises the invalid-operation flag of the x87 unit (where the evaluator's own arithmetic
// reports), as 0/0 in long double does.
inline void raise_invalid() {
    volatile Real zero = 0;
    Real z = zero;
    zero = z / z;
}

// Ordered comparisons: a NaN operand is an invalid operation, as for C++'s < and >. The flag is
// raised explicitly because the compiler may lower a comparison to a quiet one (when it turns a
// branch into a conditional move), and every evaluation path must raise the same flags. With a
// NaN operand the operators yield false, quiet or not.
inline void check_ordered(Real x, Real y) {
    if (__builtin_isunordered(x, y)) [[unlikely]] raise_invalid();
}
inline bool lt(Real x, Real y) {
    const bool r = x < y;
    check_ordered(x, y);
    return r;
}
inline bool le(Real x, Real y) {
    const bool r = x <= y;
    check_ordered(x, y);
    return r;
}
inline bool gt(Real x, Real y) {
    const bool r = x > y;
    check_ordered(x, y);
    return r;
}
inline bool ge(Real x, Real y) {
    const bool r = x >= y;
    check_ordered(x, y);
    return r;
}

// Trunc to a 64-bit integer; a value outside the range (or NaN) is an invalid operation.
inline bool trunc64(Real x, int64_t& out) {
    if (x >= -0x1p63L && x < 0x1p63L) {
        out = static_cast<int64_t>(x);
        return true;
    }
    raise_invalid();
    out = 0;
    return false;
}

// Round half to even to a 64-bit integer; out of range (or NaN) is an invalid operation.
inline bool round64(Real x, int64_t& out) {
    Real r = rintl(x);
    if (r >= -0x1p63L && r < 0x1p63L) {
        out = static_cast<int64_t>(r);
        return true;
    }
    raise_invalid();
    out = 0;
    return false;
}

// Floor to a 32-bit integer; out of range (or NaN) is an invalid operation.
inline bool floor32(Real x, int64_t& out) {
    Real f = floorl(x);
    if (f >= -2147483648.0L && f <= 2147483647.0L) {
        out = static_cast<int64_t>(f);
        return true;
    }
    raise_invalid();
    out = 0;
    return false;
}

inline Real draw() { return static_cast<Real>(vlr::random::next_real()); }

// ---- arithmetic ----
// Trunc(x) div Trunc(y), quotient toward zero; INT64_MIN div -1 is 2^63 as a real.
inline Real div(Real x, Real y, bool& int_zero) {
    int64_t a, b;
    if (!trunc64(x, a) || !trunc64(y, b)) return kNaN;
    if (b == 0) {
        int_zero = true;
        return 0;
    }
    if (b == -1) return -static_cast<Real>(a);
    return static_cast<Real>(a / b);
}

// Trunc(x) mod Trunc(y), remainder with the dividend's sign.
inline Real mod(Real x, Real y, bool& int_zero) {
    int64_t a, b;
    if (!trunc64(x, a) || !trunc64(y, b)) return kNaN;
    if (b == 0) {
        int_zero = true;
        return 0;
    }
    if (b == -1) return 0;
    return static_cast<Real>(a % b);
}

// b^n by repeated squaring, reciprocal for a negative n.
inline Real int_power(Real b, int64_t n) {
    uint64_t m = n < 0 ? static_cast<uint64_t>(-n) : static_cast<uint64_t>(n);
    Real r = 1;
    Real x = b;
    while (true) {
        if (m & 1) r *= x;
        m >>= 1;
        if (m == 0) break;
        x *= x;
    }
    return n < 0 ? 1 / r : r;
}

// The general power of base b >= 0 and exponent e.
inline Real general_power(Real b, Real e) {
    if (e == 0) return 1;
    if (b == 0 && gt(e, 0)) return 0;
    if (e == truncl(e) && le(fabsl(e), 2147483647.0L)) return int_power(b, static_cast<int64_t>(e));
    return fast_math::exp_ln_power(b, e);
}

// Kinds 9 and 10 and POWER/INTPOWER: the base's sign is dropped.
inline Real power(Real x, Real y) { return general_power(fabsl(x), y); }

// ---- one-argument functions ----
inline Real f_SIN(Real x) { return fast_math::sin(x); }
inline Real f_COS(Real x) { return fast_math::cos(x); }
inline Real f_TAN(Real x) { return fast_math::tan(x); }
inline Real f_COTAN(Real x) { return 1 / fast_math::tan(x); }
inline Real f_SEC(Real x) { return 1 / fast_math::cos(x); }
inline Real f_CSC(Real x) { return 1 / fast_math::sin(x); }
inline Real f_ARCSIN(Real x) { return fast_math::atan2(x, sqrtl(1 - x * x)); }
inline Real f_ARCCOS(Real x) { return fast_math::atan2(sqrtl(1 - x * x), x); }
inline Real f_ARCTAN(Real x) { return fast_math::atan(x); }
inline Real f_SINH(Real x) {
    // (e^x - e^-x)/2; below 0.5 the difference cancels too much for the double exponential.
    if (lt(fabsl(x), 0.5L)) return (expl(x) - expl(-x)) / 2;
    return (fast_math::exp(x) - fast_math::exp(-x)) / 2;
}
inline Real f_COSH(Real x) { return (fast_math::exp(x) + fast_math::exp(-x)) / 2; }
inline Real f_TANH(Real x) {
    // (e^2x - 1)/(e^2x + 1), exactly +-1 beyond +-5678.22249441322
    if (gt(x, 5678.22249441322L)) return 1;
    if (lt(x, -5678.22249441322L)) return -1;
    Real e2 = lt(fabsl(x), 0.5L) ? expl(2 * x) : fast_math::exp(2 * x);
    return (e2 - 1) / (e2 + 1);
}
inline Real f_COTH(Real x) { return 1 / f_TANH(x); }
inline Real f_SECH(Real x) { return 1 / f_COSH(x); }
inline Real f_CSCH(Real x) { return 1 / f_SINH(x); }
inline Real f_ARCSINH(Real x) {
    // sign(x) * ln(1 + u), u = |x| + x^2/(sqrt(x^2+1)+1); ln 2 + ln|x| above 1E10
    if (x == 0) return 0;
    Real ax = fabsl(x);
    Real r;
    if (gt(ax, 1e10L)) {
        r = fast_math::ln(2.0L) + fast_math::ln(ax);
    } else {
        Real u = ax + x * x / (sqrtl(x * x + 1) + 1);
        r = fast_math::ln(1 + u);
    }
    return lt(x, 0) ? -r : r;
}
inline Real f_ARCCOSH(Real x) {
    if (le(x, 1)) return 0;
    if (gt(x, 1e10L)) return fast_math::ln(2.0L) + fast_math::ln(x);
    return fast_math::ln(x + sqrtl((x - 1) * (x + 1)));
}
inline Real f_ARCTANH(Real x) {
    // sign(x) * 1/2 * ln(1 + 2|x|/(1-|x|)); the largest extended value for |x| >= 1
    if (x == 0) return 0;
    Real ax = fabsl(x);
    if (ge(ax, 1)) return lt(x, 0) ? -LDBL_MAX : LDBL_MAX;
    Real r = 0.5L * fast_math::ln(1 + 2 * ax / (1 - ax));
    return lt(x, 0) ? -r : r;
}
// The inverse functions of the reciprocal ones: f(x) = inverse(1/x).
inline Real f_ARCCOT(Real x) { return f_ARCTAN(1 / x); }
inline Real f_ARCSEC(Real x) { return f_ARCCOS(1 / x); }
inline Real f_ARCCSC(Real x) { return f_ARCSIN(1 / x); }
inline Real f_ARCCOTH(Real x) { return f_ARCTANH(1 / x); }
inline Real f_ARCSECH(Real x) { return f_ARCCOSH(1 / x); }
inline Real f_ARCCSCH(Real x) { return f_ARCSINH(1 / x); }
inline Real f_EXP(Real x) { return fast_math::exp(x); }
inline Real f_LN(Real x) { return fast_math::ln(x); }
inline Real f_LOG10(Real x) { return fast_math::log10(x); }
inline Real f_LOG2(Real x) { return fast_math::log2(x); }
inline Real f_SQR(Real x) { return x * x; }
inline Real f_SQRT(Real x) { return sqrtl(x); }
inline Real f_ABS(Real x) { return fabsl(x); }
inline Real f_SINC(Real x) { return x == 0 ? 1 : fast_math::sin(x) / x; }
inline Real f_TRUNC(Real x) { return int_part(x); }
inline Real f_INT(Real x) { return int_part(x); }
inline Real f_CEIL(Real x) { return gt(frac_part(x), 0) ? int_part(x + 1) : int_part(x); }
inline Real f_FLOOR(Real x) { return ge(frac_part(x), 0) ? int_part(x) : int_part(x - 1); }
inline Real f_ERF(Real x) {
    // Numerical Recipes' erfcc: Chebyshev approximation of erfc, erf = 1 - erfc
    Real t = 1 / (1 + fabsl(x) / 2);
    Real c = t * fast_math::exp(
        -x * x - 1.26551223L +
        t * (1.00002368L +
             t * (0.37409196L +
                  t * (0.09678418L +
                       t * (-0.18628806L +
                            t * (0.27886807L +
                                 t * (-1.13520398L +
                                      t * (1.48851587L + t * (-0.82215223L + t * 0.17087277L)))))))));
    return ge(x, 0) ? 1 - c : c - 1;
}
inline Real f_HEAV(Real x) { return ge(x, 0) ? 1 : 0; }
inline Real f_HEAVZERO(Real x) { return gt(x - 1e-10L, 0) ? 1 : 0; }
inline Real f_SIGN(Real x) { return gt(x, 0) ? 1 : (x == 0 ? 0 : (lt(x, 0) ? -1 : x)); }
inline Real f_ZERO(Real x) { return x == 0 ? 0 : 1; }
inline Real f_PH(Real x) {
    // a = x / 0.6366197723675813431; (a - Round(a)) * 6.283185307179586477
    Real a = x / 0.6366197723675813431L;
    return (a - rintl(a)) * 6.283185307179586477L;
}
inline Real f_RND(Real x) { return int_part(x) * draw(); }
inline Real f_RANDOM(Real) { return draw(); }

// ---- two-argument functions ----
inline Real f_MIN(Real x, Real y) { return lt(x, y) ? x : y; }
inline Real f_MAX(Real x, Real y) { return lt(x, y) ? y : x; }
inline Real f_HYPOT(Real x, Real y) {
    // a * sqrt(1 + (b/a)^2), a = max(|x|,|y|), b = min(|x|,|y|); a when b = 0
    Real ax = fabsl(x), ay = fabsl(y);
    const bool swap = lt(ax, ay);
    Real a = swap ? ay : ax;
    Real b = swap ? ax : ay;
    if (b == 0) return a;
    Real q = b / a;
    return a * sqrtl(1 + q * q);
}
inline Real f_POWER(Real x, Real y) { return power(x, y); }
inline Real f_INTPOWER(Real x, Real y) { return power(x, y); }
inline Real f_LOGN(Real x, Real y) { return fast_math::log2(y) / fast_math::log2(x); }
inline Real f_WRAP(Real x, Real y) {
    // x - Floor(x/y)*y
    int64_t f;
    if (!floor32(x / y, f)) return kNaN;
    return x - static_cast<Real>(f) * y;
}
inline Real f_MIRROR(Real x, Real y) {
    // t = |x/y|, n = Floor(t): y*Frac(t) for even n, y*(1 - Frac(t)) for odd n
    Real t = fabsl(x / y);
    int64_t n;
    if (!floor32(t, n)) return kNaN;
    Real fr = frac_part(t);
    return (n % 2 == 0) ? y * fr : y * (1 - fr);
}
inline Real f_WHATEVER(Real x, Real y) { return draw() >= 0.5L ? y : x; }
template <class Op>
inline Real bitwise(Real x, Real y, Op op) {
    // (Round(255x) op Round(255y)) / 255
    int64_t a, b;
    if (!round64(255 * x, a) || !round64(255 * y, b)) return kNaN;
    return static_cast<Real>(op(a, b)) / 255;
}
inline Real f_AND(Real x, Real y) { return bitwise(x, y, [](int64_t a, int64_t b) { return a & b; }); }
inline Real f_OR(Real x, Real y) { return bitwise(x, y, [](int64_t a, int64_t b) { return a | b; }); }
inline Real f_XOR(Real x, Real y) { return bitwise(x, y, [](int64_t a, int64_t b) { return a ^ b; }); }
inline Real f_SHARPNL(Real x, Real y) {
    // B = |y| + 1E-16: 1/2 * (1/tanh B) * (tanh B + tanh(B - 2B|x|))
    Real b = fabsl(y) + 1e-16L;
    Real tb = f_TANH(b);
    return 0.5L * (1 / tb) * (tb + f_TANH(b - 2 * b * fabsl(x)));
}

// ---- one operation ----
// The result of operation `code` on operands x and y (y unused by one-operand codes). Every
// evaluation path computes through this one function, so all of them give identical bits.
[[gnu::always_inline]] inline Real compute(OpCode code, Real x, Real y, bool& int_zero) {
    switch (code) {
    case OpCode::Nop: return x;
    case OpCode::Neg: return -x;
    case OpCode::Add: return x + y;
    case OpCode::Sub: return x - y;
    case OpCode::Mul: return x * y;
    case OpCode::Divide: return x / y;
    case OpCode::Mod: return mod(x, y, int_zero);
    case OpCode::Div: return div(x, y, int_zero);
    case OpCode::Power: return power(x, y);
    case OpCode::Square: return x * x;
    case OpCode::Cube: return x * x * x;
    case OpCode::Fourth: return (x * x) * (x * x);
#define VLR_X(name) case OpCode::F1_##name: return f_##name(x);
    VLR_EXPR_FUNCTIONS1(VLR_X)
#undef VLR_X
#define VLR_X(name) case OpCode::F2_##name: return f_##name(x, y);
    VLR_EXPR_FUNCTIONS2(VLR_X)
#undef VLR_X
    case OpCode::Count: break;
    }
    return x;
}

// True for the codes that read a second operand.
constexpr bool reads_second(OpCode code) {
    return (code >= OpCode::Add && code <= OpCode::Power) ||
           (code >= OpCode::F2_MIN && code < OpCode::Count);
}

} // namespace vlr::ops
