#pragma once
// Elementary functions of 80-bit reals that use the double-precision library where the argument
// and the result sit well inside double's range, and the long double library elsewhere.
// Arguments are reduced in long double first, so the results stay within a few double ulps of
// the long double functions. The evaluator's single and batch paths both call these, so they agree
// bit for bit.

namespace vlr::fast_math {

long double sin(long double x);
long double cos(long double x);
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
