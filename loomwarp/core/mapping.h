#pragma once
// The "Mapping" run of Loomwarp: every destination pixel stands for a point (x, y) of the destination
// rectangle; the selected definition (analytic formulas, the flow of a differential system, or a
// height map) turns it into a source point, whose position in source pixels is kept in the
// displacement map and whose colour, sampled bilinearly, becomes the destination pixel.
#include "expr/parser.h"
#include "imaging/map.h"
#include "loomwarp/core/ode.h"
#include "loomwarp/core/sampling.h"

#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace loomwarp {

// A rectangle of the plane: (x1, y1) falls on the first pixel, (x2, y2) on the last.
struct Frame {
    long double x1 = -1, y1 = -1, x2 = 1, y2 = 1;
    bool operator==(const Frame&) const = default;
};

enum class Kind { Analytic, Ode, Height };
enum class Conversion { Cartesian, Polar };
enum class HeightSolution { Differential, Integral };

struct AnalyticSettings {
    std::string x = "x+sin(4*y)/10";  // "X(x,y,a,d)=" ("D(x,y,a,d)=" in polar form)
    std::string y = "y+cos(4*x)/10";  // "Y(x,y,a,d)=" ("A(x,y,a,d)=")
    Conversion conversion = Conversion::Cartesian;
};

struct OdeSettings {
    std::string f1 = "y";                            // "x`(x,y,t)="
    std::string f2 = "x-x^3+0.25*y+0.3*cos(0.9*t)";  // "y`(x,y,t)="
    long double t0 = 0.1L, t1 = 1, dt = 0.1L;        // "t0=", "t1=", "dt="
    Method method = Method::RungeKutta4;             // "Method:"
    std::string x0 = "x", y0 = "y", a = "y", b = "x"; // "X0(x,y):", "Y0(x,y):", "A(x,y):", "B(x,y):"
};

struct HeightSettings {
    std::string formula = "sin((x+y)*(x-y)^2)^2";  // "f(x,y,a,d)="
    HeightSolution solution = HeightSolution::Integral;
};

struct MappingSettings {
    Kind kind = Kind::Analytic;
    Frame source, dest;
    int width = 0, height = 0;                // destination size W x H
    int source_width = 0, source_height = 0;  // source "W:" and "H:"; 0 (or more than the picture) is the picture's
    Sampling sampling;
    AnalyticSettings analytic;
    OdeSettings ode;
    HeightSettings height_map;
};

// The largest destination side and pixel count a run accepts.
inline constexpr int kMaxSide = 32768;
inline constexpr long long kMaxDestPixels = 1LL << 28;

// One displacement-map entry: the source pixel position before extrapolation.
struct SourcePosition {
    double x = 0, y = 0;
    bool operator==(const SourcePosition&) const = default;
};
using DisplacementMap = vlr::Map<SourcePosition>;

// The six evaluators of the program; a run compiles the ones its kind uses. Variables a run does not
// set keep the values they had.
struct Evaluators {
    vlr::TParser p[6];
};

// The destination point of pixel column f / row c: x = dX1 + (dX2 - dX1) f / (W - 1), likewise y.
inline long double frame_x(const Frame& d, int f, int w) { return d.x1 + (d.x2 - d.x1) * f / (w - 1); }
inline long double frame_y(const Frame& d, int c, int h) { return d.y1 + (d.y2 - d.y1) * c / (h - 1); }
// The source pixel position of plane point s: (s - X1) / (X2 - X1) (Ws - 1).
inline long double source_px(const Frame& s, long double sx, int ws) { return (sx - s.x1) / (s.x2 - s.x1) * (ws - 1); }
inline long double source_py(const Frame& s, long double sy, int hs) { return (sy - s.y1) / (s.y2 - s.y1) * (hs - 1); }

// The polar form of (x, y): d = hypot(x, y); a = arccos(x / d), negated for y < 0, or `previous` at d = 0.
inline void polar_of(long double x, long double y, long double& a, long double& d, long double previous) {
    // the 80-bit exponent range holds the squares of anything below 1e2000; beyond, the careful hypot
    d = (std::fabs(x) < 1e2000L && std::fabs(y) < 1e2000L) ? std::sqrt(x * x + y * y) : std::hypot(x, y);
    if (d != 0) {
        a = std::acos(x / d);
        if (y < 0) a = -a;
    } else {
        a = previous;
    }
}

// The source colour map: the first Ws x Hs pixels of the picture, Ws and Hs clamped to its size
// (the picture itself, shared, when they are its size).
vlr::RgbMap source_colour_map(const vlr::RgbMap& picture, int source_width, int source_height);

struct RunControl {
    int threads = 0;  // 0: every hardware thread; 1: the calling thread only
    // Before the rows c with c mod 20 = 1, on the calling thread; false stops the run.
    std::function<bool(int row)> check;
    // A caption for a phase before the rows (the height map's precalculation).
    std::function<void(const std::string& caption)> phase;
};

struct RunOutcome {
    bool errors = false;  // some trajectory failed or escaped (differential kind)
    bool stopped = false;
    int rows_done = 0;
};

// Checks everything a run needs before anything changes: sizes (destination at least 2 x 2 and within
// the limits; the source map at least 2 x 2 while extrapolating), a source rectangle with width and
// height, the time steps of the differential kind. Throws vlr::Error with the message.
void check_run(const vlr::RgbMap& picture, const MappingSettings& s);

// The "Mapping" run. `dest` is resized to W x H (what overlaps keeps its pixels until its row is
// drawn) and `positions` reallocated; rows are drawn in place. A formula that does not compile or an
// evaluation error outside the differential steps throws (rows already drawn stay). Rows may run on
// several threads with results identical to one thread; formulas that draw random numbers run on one.
RunOutcome run_mapping(const vlr::RgbMap& picture, const MappingSettings& s, Evaluators& ev, vlr::RgbMap& dest,
                       DisplacementMap& positions, const RunControl& control);

struct AutoOutcome {
    std::optional<Frame> source;  // the fitted source rectangle; none for the height-map kind or when stopped
    bool errors = false;
    bool stopped = false;
};

// "Auto": the bounds of the source points over an n1 x n2 grid of the destination rectangle (the
// analytic and differential kinds). `check(j)` runs before every grid row; false stops.
AutoOutcome auto_fit(const MappingSettings& s, Evaluators& ev, int n1, int n2,
                     const std::function<bool(int row)>& check = {});

} // namespace loomwarp
