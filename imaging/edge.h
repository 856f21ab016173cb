#pragma once
// Edge modes (how a coordinate outside 0..n-1 is brought back) and opacity load modes.
#include <cstdint>
#include <string_view>

namespace vlr {

enum class EdgeMode { Mirror, Wrap, Boundary, Neglijate };

struct EdgePos {
    int p;        // the coordinate to read
    bool inside;  // false only in Neglijate mode for p outside 0..n-1
};

// Mirror: a = |p|; a mod n when a div n is even, else n - 1 - (a mod n).
// Wrap: p mod n for p >= 0; n - 1 - ((-p) mod n) for p < 0.
// Boundary: clamp to 0..n-1.  Neglijate: p unchanged, inside only when 0 <= p < n.
// n must be at least 1.
EdgePos edge(EdgeMode mode, int p, int n);

// The mode's user-visible name ("Mirror", "Wrap", "Boundary", "Neglijate") and back (case-insensitive);
// parse throws vlr::Error for an unknown name.
std::string_view edge_mode_name(EdgeMode mode);
EdgeMode parse_edge_mode(std::string_view name);

enum class OpacityLoadMode { Substitutive, Minimum, Maximum, Additive, Substractive };

// How a loaded grey value g is combined with the existing opacity byte o:
// g, min(o, g), max(o, g), min(o + g, 255), max(o - g, 0).
uint8_t combine_opacity(OpacityLoadMode mode, uint8_t o, uint8_t g);

std::string_view opacity_load_mode_name(OpacityLoadMode mode);
OpacityLoadMode parse_opacity_load_mode(std::string_view name);

} // namespace vlr
