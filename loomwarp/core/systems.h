#pragma once
// The stored systems of the "Predefined systems:" lists: analytic ("anleqz.txt") and differential
// ("numeqz.txt") definitions, one item a line, lines ended by CR LF:
//   anleqz.txt: N, then per entry name, X formula, Y formula, conversion (2 Cartesian, 3 Polar);
//   numeqz.txt: N, then per entry name, x-derivative, y-derivative, X0, Y0, A, B, t0, t1, dt, the
//               reals in the 23-character form (" 1.00000000000000E-0001").
// The displacement map of the last "Mapping" run is written in the map-file format ("Save map").
#include "loomwarp/core/mapping.h"

#include <string>
#include <vector>

namespace loomwarp {

inline constexpr const char* kAnalyticFile = "anleqz.txt";
inline constexpr const char* kDifferentialFile = "numeqz.txt";

struct AnalyticSystem {
    std::string name, x, y;
    int conversion = 2;  // 2 "Cartesian", 3 "Polar"
    bool operator==(const AnalyticSystem&) const = default;
};

struct DifferentialSystem {
    std::string name, f1, f2, x0, y0, a, b;
    long double t0 = 0, t1 = 0, dt = 0;
    bool operator==(const DifferentialSystem&) const = default;
};

template <class Entry>
struct StoredList {
    std::vector<Entry> entries;  // the entries read completely, in file order
    bool damaged = false;        // the file could not be read whole: it is not written back
    std::string error;           // what was wrong, naming the file
};

// A missing file gives an empty list. A damaged one (a count or real that is not a number, fewer lines
// than the count needs) keeps the entries before the damage, with `damaged` and `error` set.
StoredList<AnalyticSystem> read_analytic_systems(const std::string& path);
StoredList<DifferentialSystem> read_differential_systems(const std::string& path);

// The files' lines, and atomic writes of them (vlr::Error on failure).
std::vector<std::string> analytic_lines(const std::vector<AnalyticSystem>& entries);
std::vector<std::string> differential_lines(const std::vector<DifferentialSystem>& entries);
void write_analytic_systems(const std::string& path, const std::vector<AnalyticSystem>& entries);
void write_differential_systems(const std::string& path, const std::vector<DifferentialSystem>& entries);

// "Save map": `path` with its extension replaced by ".dat", holding tags 2 and 2, W, H and every
// row's (px, py). Returns the name written. Throws vlr::Error (nothing written then).
std::string save_displacement_map(const std::string& path, const DisplacementMap& positions);

} // namespace loomwarp
