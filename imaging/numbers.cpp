#include "imaging/numbers.h"

#include "base/error.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <locale.h>

namespace vlr {

namespace {

// 2^63: adding and subtracting it leaves a non-negative long double below 2^63 rounded to an integer
// by the processor's rounding (to nearest, halves to even), with no rounding-mode switch.
constexpr long double kTwo63 = 9223372036854775808.0L;

long double round_non_negative(long double v) { return (v + kTwo63) - kTwo63; }

} // namespace

int64_t round_half_even(long double v) {
    if (std::isnan(v)) return 0;
    // Saturate outside the int64 range (2^63 is exact in long double).
    if (v >= kTwo63) return std::numeric_limits<int64_t>::max();
    if (v <= -kTwo63) return std::numeric_limits<int64_t>::min();
    const long double r = round_non_negative(std::fabs(v));  // |v| < 2^63 here
    if (r >= kTwo63) return v < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    const auto u = static_cast<int64_t>(r);
    return v < 0 ? -u : u;
}

uint8_t Set255(int32_t v) {
    if (v > 254) return 255;
    if (v < 1) return 0;
    return static_cast<uint8_t>(v);
}

uint8_t unit_to_byte(long double v) {
    // Set255(Round(255 v)): Round(0.5) = 0 and Round(254.5) = 254 (halves to even).
    const long double t = 255.0L * v;
    if (!(t > 0.5L)) return 0;  // NaN gives 0 too
    if (t >= 254.5L) return t > 254.5L ? 255 : 254;
    return static_cast<uint8_t>(static_cast<int>(static_cast<double>(round_non_negative(t))));
}

namespace {

constexpr size_t kRealWidth = 23;

std::string right_aligned(const char* text) {
    std::string s(text);
    if (s.size() < kRealWidth) s.insert(0, kRealWidth - s.size(), ' ');
    return s;
}

locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return loc;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// [sign] digits [. digits] [(e|E) [sign] digits], at least one mantissa digit; or INF / INFINITY / NAN.
bool is_real_syntax(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::string_view rest = s.substr(i);
    if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity") || equals_ignoring_case(rest, "nan"))
        return true;
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == s.size();
}

} // namespace

// Infinities and NaN (which the suite should never produce) are written right-aligned in the
// same 23 columns as "INF", "-INF" and "NAN"; parse_real reads them back.
std::string format_real(long double v) {
    if (std::isnan(v)) return right_aligned("NAN");
    if (std::isinf(v)) return right_aligned(v < 0 ? "-INF" : "INF");
    // 15 significant digits, rounded to nearest: "d.dddddddddddddde[+-]x..."
    // The C locale for this thread only, so the separator is "." whatever the program's locale.
    char buf[64];
    const locale_t previous = uselocale(c_locale());
    std::snprintf(buf, sizeof buf, "%.14Le", std::fabs(v));
    uselocale(previous);
    const char* e = std::strchr(buf, 'e');
    if (!e) return right_aligned("NAN");  // cannot happen for a finite value
    const int exponent = std::atoi(e + 1);
    std::string out;
    out.reserve(kRealWidth);
    out += std::signbit(v) && v != 0 ? '-' : ' ';
    out.append(buf, size_t(e - buf));
    char exp_text[16];
    std::snprintf(exp_text, sizeof exp_text, "E%c%04d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    out += exp_text;
    return out;
}

int32_t integer_from_text(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        throw Error("'" + text + "' is not a valid integer value");
    return v;
}

long double real_from_text(const std::string& text) {
    std::string plain = text;
    std::replace(plain.begin(), plain.end(), ',', '.');
    long double v = 0;
    bool ok = true;
    try {
        v = parse_real(plain);
    } catch (const Error&) {
        ok = false;
    }
    if (!ok || std::isnan(v)) throw Error("'" + text + "' is not a valid floating point value");
    return v;
}

long double parse_real(std::string_view text) {
    auto fail = [&]() -> long double { throw Error("'" + std::string(text) + "' is not a valid floating point value"); };
    size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    const std::string_view core = text.substr(b, e - b);
    if (!is_real_syntax(core)) return fail();
    const std::string s(core);
    errno = 0;
    char* end = nullptr;
    const long double v = strtold_l(s.c_str(), &end, c_locale());
    if (end != s.c_str() + s.size()) return fail();
    // A finite text too large for long double is refused; one too small reads as 0 or a denormal.
    if (std::isinf(v) && errno == ERANGE) return fail();
    return v;
}

} // namespace vlr
