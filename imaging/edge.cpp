/*
 * Brings coordinates outside 0..n-1 back per edge mode and maps edge and opacity load modes to and
 * from names, matched ignoring ASCII case. Opacity bytes are combined with saturating arithmetic.
 */
#include "imaging/edge.h"

#include "base/error.h"

#include <algorithm>
#include <array>
#include <string>

namespace vlr {

EdgePos edge(EdgeMode mode, int p, int n) {
    // Every mode returns {0, false} when there is no source at all.
    if (n < 1) return {0, false};  // no source to read
    // 64-bit arithmetic: |INT_MIN| does not fit an int.
    const int64_t p64 = p, n64 = n;
    switch (mode) {
    case EdgeMode::Mirror: {
        // a = |p|; a mod n when a div n is even, else n - 1 - (a mod n)
        const int64_t a = p64 < 0 ? -p64 : p64;
        const int64_t m = a % n64;
        // With n = 4: p = 9 gives a div n = 2 (even), so 1; p = -5 gives a div n = 1 (odd), so 4 -
        // 1 - 1 = 2.
        return {int((a / n64) % 2 == 0 ? m : n64 - 1 - m), true};
    }
    case EdgeMode::Wrap:
        // p mod n for p >= 0; n - 1 - ((-p) mod n) for p < 0
        if (p64 >= 0) return {int(p64 % n64), true};
        // With n = 4: p = -1 gives 2 and p = -4 gives 3.
        return {int(n64 - 1 - ((-p64) % n64)), true};
    case EdgeMode::Boundary:
        return {std::clamp(p, 0, n - 1), true};
    case EdgeMode::Neglijate:
        return {p, p >= 0 && p < n};
    }
    // Reached only for a value outside the four named enumerators.
    return {p, false};
}

namespace {

// Order must match the enumerators, since parsing casts the found index straight to the enum.
constexpr std::array<std::string_view, 4> kEdgeNames{"Mirror", "Wrap", "Boundary", "Neglijate"};
constexpr std::array<std::string_view, 5> kOpacityNames{"Substitutive", "Minimum", "Maximum", "Additive",
                                                        "Substractive"};

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // Only A to Z are folded; other bytes must match exactly.
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

std::string_view edge_mode_name(EdgeMode mode) {
    const size_t i = static_cast<size_t>(mode);
    // A mode value past the table yields an empty view rather than reading out of range.
    return i < kEdgeNames.size() ? kEdgeNames[i] : std::string_view{};
}

EdgeMode parse_edge_mode(std::string_view name) {
    for (size_t i = 0; i < kEdgeNames.size(); ++i)
        if (same_ignoring_case(name, kEdgeNames[i])) return static_cast<EdgeMode>(i);
    throw Error("Unknown edge mode '" + std::string(name) + "'");
}

uint8_t combine_opacity(OpacityLoadMode mode, uint8_t o, uint8_t g) {
    switch (mode) {
    case OpacityLoadMode::Substitutive: return g;
    case OpacityLoadMode::Minimum: return std::min(o, g);
    case OpacityLoadMode::Maximum: return std::max(o, g);
    // Sums are taken in int, then capped: 200 + 100 gives 255; likewise 50 - 80 gives 0 below.
    case OpacityLoadMode::Additive: return uint8_t(std::min(int(o) + int(g), 255));
    case OpacityLoadMode::Substractive: return uint8_t(std::max(int(o) - int(g), 0));
    }
    // An unnamed mode value behaves like Substitutive.
    return g;
}

std::string_view opacity_load_mode_name(OpacityLoadMode mode) {
    const size_t i = static_cast<size_t>(mode);
    return i < kOpacityNames.size() ? kOpacityNames[i] : std::string_view{};
}

OpacityLoadMode parse_opacity_load_mode(std::string_view name) {
    for (size_t i = 0; i < kOpacityNames.size(); ++i)
        if (same_ignoring_case(name, kOpacityNames[i])) return static_cast<OpacityLoadMode>(i);
    throw Error("Unknown opacity load mode '" + std::string(name) + "'");
}

} // namespace vlr
