#pragma once
// "Iterated function systems (IFS)": the attractor of a list of maps drawn by the chaos game. A point
// moves again and again by a system chosen at random by weight (two formulas and a fixed variation);
// the visited places are painted ("Boolean") or counted and shaded on a logarithmic scale
// ("Logarithmic"), with each system's colour summed into a colour texture. The list is kept in ".ifs"
// text files. No widgets and no document.
#include "velarium/effects/shapes.h"

#include <optional>

namespace vlr {

// "Linear" ... "Julia", in list order (the "Aberation:" list).
enum class IfsVariation : uint8_t {
    Linear, Sinus, Spherical, Swirl, Horseshoe, Polar, Handkerchief, Heart, Disc, Spiral, Hyperbolic, Diamond, X, Julia
};
inline constexpr int kIfsVariationCount = 14;
const std::vector<std::string>& ifs_variation_names();

struct IfsSystem {
    std::string name;  // "F" + position when given empty or a single blank
    std::string x_text = "x/2", y_text = "y/2";
    std::array<long double, 5> abcde{0, 0, 0, 0, 0};
    long double p = 1;  // weight
    IfsVariation variation = IfsVariation::Linear;
    Rgb colour{255, 255, 255};
    TParser x, y;  // compiled from the texts
};
// A system from the fields; compiles both formulas (the evaluator's error when one does not).
// `position` (1-based) names it "F" + position when `name` is empty or " ".
IfsSystem make_ifs_system(const std::string& name, int position, const std::string& x, const std::string& y,
                          const std::array<long double, 5>& abcde, long double p, IfsVariation v, Rgb colour);
// The list line: name + ":{" + p;a;b;c;d;e + "}", each number with 2 decimals at 4 significant digits.
std::string ifs_line(const IfsSystem& s);

// The variation applied to the map's output (x, y); r = sqrt(x^2 + y^2), theta = atan2(y, x). "Julia"
// draws omega (0 or pi) from the process generator. Returns false when the point lies at the origin
// and the variation divides by r ("Spherical", "Spiral", "Hyperbolic"), or the result is not finite:
// the chaos game then starts again from its start point.
bool apply_variation(IfsVariation v, long double& x, long double& y);

// Cumulative probabilities c(0) = 0, c(k) = c(k - 1) + p(k - 1) / P, P the sum of the weights. Throws
// vlr::Error "The weights p must not be negative and must not sum to 0." otherwise.
std::vector<long double> ifs_cumulative(const std::vector<IfsSystem>& systems);
// The system a draw u in [0, 1) chooses: k - 1 for the smallest k in 1 .. n - 1 with u <= c(k), else
// the last one.
int ifs_choose(const std::vector<long double>& cumulative, long double u);

enum class IfsMethod : uint8_t { Boolean, Logarithmic };

struct IfsDrawing {
    IfsMethod method = IfsMethod::Logarithmic;
    long double gamma = 2;        // "Gamma:"
    bool texture = false;         // "Texture update (RGB)": sum the colours (the canvas drawing)
    long double t0 = 0, t1 = 100000;  // first and last iteration number (rounded)
    long double x0 = 0, y0 = 0;   // start point
    PlotBounds bounds;
    PainterSettings painter;      // "Boolean"
    // The generator is seeded with this (repeatable runs); none: from the clock.
    std::optional<uint32_t> seed;
};

// The most iterations one drawing may run.
inline constexpr long double kMaxIfsIterations = 2'000'000'000.0L;

// What a drawing leaves: the pattern (W + 1) x (H + 1) bytes, and with a texture the colour picture.
struct IfsResult {
    OpacityMap pattern;
    RgbMap texture;  // W x H (canvas with `texture`), or the (W + 1) x (H + 1) colour preview
};

// The canvas drawing over extent W x H: iterations i = round(t0) .. round(t1) from (x0, y0), the first
// up to i = 100 not recorded. "Boolean" paints each recorded board position; "Logarithmic" counts
// the positions with 0 <= bx < W, 0 <= by < H at (round(bx), round(by)), and the pattern byte is
// round(255 (ln(N + 1) / ln(M + 1))^g), g = 1 / gamma, M = max(1, largest count); with `texture`, each
// channel of the W x H texture is 0 when its largest sum is below 2, else round(255 (ln(S + 1) /
// ln(Mc + 1))^g). Throws vlr::Error "Drawing boundaries are incorrect." for equal bounds, "Either width or
// height is zero." below 1, the weights' error, "Gamma must be greater than 0.", the evaluator's
// error, Cancelled.
IfsResult draw_ifs(std::vector<IfsSystem>& systems, int W, int H, const IfsDrawing& d, const ProgressFn& progress = {});
// The "Draw" preview: the same walk; "Boolean" the grey board, "Logarithmic" the colour picture of
// (W + 1) x (H + 1) (counted where 0 <= round(bx) <= W, 0 <= round(by) <= H; each channel
// round(o 255 (ln(S + 1) / ln(Mc + 1))^g), o the density). Errors "Limitele de reprezentare nu sunt
// definite corespunzator." and "Cel putin o dimensiune a plansei e zero.".
IfsResult ifs_preview(std::vector<IfsSystem>& systems, int W, int H, const IfsDrawing& d, const ProgressFn& progress = {});
// The plain per-point rule of the canvas drawing's walk (linear search of the system, every variable
// written, every count kept in a fresh map): tests and the benchmark compare the two.
IfsResult draw_ifs_reference(std::vector<IfsSystem>& systems, int W, int H, const IfsDrawing& d);

// "Auto": iterations round(t0) + 1 .. round(t1), every one recorded; the extremes widened by 2%.
PlotBounds ifs_auto_bounds(std::vector<IfsSystem>& systems, const IfsDrawing& d);

// ".ifs" files: the count; then per system "F" + k, the x formula, the y formula, and one line
// "p a b c d R G B variation e" (p ... d with 9 decimals right-aligned in 10 characters; e after the
// variation, which older readers skip). CRLF line ends; written to a temporary file renamed over the
// target. Throws vlr::Error naming the file.
void write_ifs_file(const std::string& path, const std::vector<IfsSystem>& systems);
// Reads a whole file, checked (a count of 1 .. 10000, formulas that compile, numbers, colours 0..255,
// variations 0..13, weights not negative), before anything is returned; e is 0 where the line has no
// e. Throws vlr::Error "PATH: ..." naming what is wrong.
std::vector<IfsSystem> read_ifs_file(const std::string& path);

} // namespace vlr
