#pragma once
// Applying a stored map to a picture without a window:
//   tidewarp --apply-map MAP.dat IN OUT [--extrapolation boundary|mirror|wrap]
#include <iosfwd>
#include <string>
#include <vector>

namespace tidewarp {

inline constexpr const char* kApplyMapUsage =
    "usage: tidewarp --apply-map MAP.dat IN OUT [--extrapolation boundary|mirror|wrap]\n";

// `args`: the arguments after the program name (a leading "--apply-map" is accepted and skipped).
// Opens IN, loads MAP (its tags must be 2), extrapolates the space the map does not cover with the
// chosen mode (Boundary by default), and writes the bilinear result to OUT: a BMP at 32 bits per pixel
// when IN came with alpha, else 24; other formats by OUT's extension. Returns 0, or 1 after writing
// the error to `err` (nothing is written to OUT then).
int run_apply_map(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace tidewarp
