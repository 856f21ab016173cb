#include "imaging/real48.h"

#include "base/error.h"
#include "imaging/numbers.h"

#include <cmath>
#include <string>

namespace vlr {

// value = (-1)^s * 2^(e - 129) * (1 + f / 2^39), e = byte 0 (0 means zero), f the 39-bit fraction.
Real48 encode_real48(long double v) {
    Real48 out{};
    if (std::isnan(v) || std::isinf(v)) throw Error("Invalid floating point value for a 6-byte real");
    if (v == 0) return out;
    const bool negative = v < 0;
    int exp2 = 0;
    const long double m = std::frexp(std::fabs(v), &exp2);  // |v| = m * 2^exp2, 0.5 <= m < 1
    int biased = exp2 - 1 + 129;
    // (2m - 1) * 2^39 is exact in the 64-bit mantissa; round its fraction half to even.
    int64_t fraction = round_half_even(std::ldexp(2 * m - 1, 39));
    if (fraction == (int64_t(1) << 39)) {  // rounded up to 2: 1.0 at the next exponent
        fraction = 0;
        ++biased;
    }
    if (biased < 1) return out;  // too small: zero
    if (biased > 255) {
        std::string text = format_real(v);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        throw Error("Floating point overflow: " + text + " does not fit a 6-byte real");
    }
    out[0] = uint8_t(biased);
    for (int i = 0; i < 5; ++i) out[size_t(1 + i)] = uint8_t(fraction >> (8 * i));
    if (negative) out[5] |= 0x80;
    return out;
}

long double decode_real48(const Real48& bytes) {
    if (bytes[0] == 0) return 0;
    int64_t fraction = 0;
    for (int i = 4; i >= 0; --i) fraction = (fraction << 8) | bytes[size_t(1 + i)];
    fraction &= (int64_t(1) << 39) - 1;
    const long double mag = std::ldexp(1.0L + std::ldexp(static_cast<long double>(fraction), -39), int(bytes[0]) - 129);
    return (bytes[5] & 0x80) ? -mag : mag;
}

} // namespace vlr
