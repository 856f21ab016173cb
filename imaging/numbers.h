#pragma once
// Number helpers shared by every part of the suite.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace vlr {

// Round to nearest, halves to even (the processor's default rounding), as a 64-bit integer.
int64_t round_half_even(long double v);

// n / d rounded half to even, exactly, for d > 0 (and 2 n within 32 bits).
inline uint32_t div_round_even(uint32_t n, uint32_t d) {
    const uint32_t q = n / d, r = n % d;
    if (2 * r > d || (2 * r == d && (q & 1u))) return q + 1;
    return q;
}

// Limits a 32-bit integer to a byte: 255 above 254, 0 below 1, the value itself otherwise.
uint8_t Set255(int32_t v);

// Set255(Round(255 * v)) for a real v, safe for any v (NaN gives 0, huge values saturate).
uint8_t unit_to_byte(long double v);

// Round(v) limited to 0..255, safe for any v (NaN gives 0): the byte of a computed channel.
inline uint8_t round_to_byte(long double v) {
    const long double r = std::nearbyint(v);
    return r > 0 ? (r < 255 ? static_cast<uint8_t>(r) : uint8_t(255)) : uint8_t(0);
}

// The 23-character real format of our text files: a blank or "-", one digit, ".", 14 digits,
// "E", the exponent sign and four digits (" 1.00000000000000E+0000", "-2.50000000000000E-0001").
std::string format_real(long double v);

// Reads a real written by format_real (or any plain decimal real, "." as separator, surrounding
// blanks allowed). Throws vlr::Error naming the text when it is not a number.
long double parse_real(std::string_view text);

// A 32-bit integer as typed into a field or input box: blanks around it and a leading "+" allowed.
// Throws vlr::Error "'<text>' is not a valid integer value" for anything else.
int32_t integer_from_text(const std::string& text);

// A real as typed into a field or input box: "." or "," as the decimal separator, blanks around it
// allowed. Throws vlr::Error "'<text>' is not a valid floating point value" for anything else.
long double real_from_text(const std::string& text);

} // namespace vlr
