#pragma once
// Tidewarp without a window:
//   tidewarp --apply-map MAP.dat IN OUT [--extrapolation boundary|mirror|wrap]
//   tidewarp --simulate MAP_IN.dat MAP_OUT.dat --steps N [KEY=VALUE ...]
#include "tidewarp/core/simulation.h"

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

inline constexpr const char* kSimulateUsage =
    "usage: tidewarp --simulate MAP_IN.dat MAP_OUT.dat --steps N [KEY=VALUE ...]\n"
    "keys: equation=F (d+e)  order=1|2 (2)  a=d(z)/dt|z (d(z)/dt)  normalize=0|1 (0)\n"
    "      x0=R y0=R x1=R y1=R (-1 -1 1 1)  dh=R (0.2, at least 0.01)\n";

// One KEY=VALUE of the simulation's settings, named as in the group: "equation", "order" (1 or 2),
// "a" ("d(z)/dt" or "z"), "normalize" (0 or 1), "x0", "y0", "x1", "y1", "dh". Throws vlr::Error for
// an unknown key or a value that does not fit.
void set_simulation_key(SimulationSettings& s, const std::string& key_value);

// `args`: the arguments after the program name (a leading "--simulate" is accepted and skipped).
// Loads MAP_IN (its tags must be 2), runs N steps from a zero velocity map and writes the map to
// MAP_OUT. Returns 0; 2 for an equation that does not compile, 3 for an evaluation error (a value
// that is not finite included), 1 for anything else, after writing the error to `err` (nothing is
// written to MAP_OUT then). Prints "N steps, t = T" on `out`.
int run_simulate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace tidewarp
