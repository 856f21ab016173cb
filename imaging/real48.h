#pragma once
// The 6-byte real of brush and map files: byte 0 the exponent (bias 129, 0 means zero),
// bytes 1..5 the 39-bit fraction little-endian with the sign in the top bit of byte 5.
// 2 -> 82 00 00 00 00 00, 3 -> 82 00 00 00 00 40, -1 -> 81 00 00 00 00 80, 0.1 -> 7D CD CC CC CC 4C.
#include <array>
#include <cstdint>

namespace vlr {

using Real48 = std::array<uint8_t, 6>;

// Rounds the fraction to nearest (halves to even). Values too small for the exponent give six zero
// bytes; values too large (or infinite, or NaN) throw vlr::Error.
Real48 encode_real48(long double v);
long double decode_real48(const Real48& bytes);

} // namespace vlr
