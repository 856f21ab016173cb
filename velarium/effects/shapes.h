#pragma once
// "Shapes and Patterns": mathematical descriptions drawn as selection patterns. Parametric curves
// (x(t), y(t)) are painted point by point into a board; implicit regions (lower <= F(x, y) <= upper)
// give each pixel a coverage; both are combined into the selection by one of ten operators. The
// painters, the operators and the board mapping are shared with the IFS model (ifs.h). No widgets and
// no document: the commands pick the selection, record history and draw the view.
#include "expr/parser.h"
#include "imaging/map.h"
#include "imaging/progress.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vlr {

// ---- combine operators

// In list order; "old" is the selection byte, "new" the pattern byte.
enum class CombineOp : uint8_t { Additive, Substractive, And, Or, Xor, AndNot, OrNot, XorNot, Min, Max };
// "Additive", "Substractive", "AND", "OR", "XOR", "AND NOT", "OR NOT", "XOR NOT", "Min", "Max".
const std::vector<std::string>& combine_op_names();
// The operator of a list row; a list with no row chosen (-1, or anything out of range) gives "Max".
CombineOp combine_op_of_row(int row);

// Additive min(255, o + n); Substractive max(0, o - n); AND, OR, XOR bitwise; AND NOT o & ~n; OR NOT
// and XOR NOT the low 8 bits of o | ~n, o ^ ~n; Min, Max.
inline uint8_t combine(CombineOp op, uint8_t o, uint8_t n) {
    switch (op) {
    case CombineOp::Additive: return uint8_t(std::min(255, int(o) + int(n)));
    case CombineOp::Substractive: return uint8_t(std::max(0, int(o) - int(n)));
    case CombineOp::And: return uint8_t(o & n);
    case CombineOp::Or: return uint8_t(o | n);
    case CombineOp::Xor: return uint8_t(o ^ n);
    case CombineOp::AndNot: return uint8_t(o & ~n);
    case CombineOp::OrNot: return uint8_t(o | ~n);
    case CombineOp::XorNot: return uint8_t(o ^ ~n);
    case CombineOp::Min: return std::min(o, n);
    case CombineOp::Max: return std::max(o, n);
    }
    return n;
}

// ---- painters and the board

// A board of a drawing over extent W x H holds (W + 1) x (H + 1) bytes, all 0 at first.
enum class ShapePainter : uint8_t { Pixel, Antialias, Blur, Brush, SplineKP };

struct BoardPoint {
    long double x = 0, y = 0;
};

struct PainterSettings {
    ShapePainter painter = ShapePainter::Antialias;
    long double roughness = 0.8L;         // kappa of "Antialias" ("Asprimea muchiei"), at least 0.001
    const OpacityMap* brush = nullptr;    // the brush mask of "Brush" ((2 rx + 1) x (2 ry + 1)); none: nothing
    std::vector<BoardPoint>* key_points = nullptr;  // "SplineKP": where key points go (board positions)
};

// The edge roughness typed into "Asprimea muchiei": a real raised to at least 0.001. Throws vlr::Error
// for text that is not a number.
long double roughness_from_text(const std::string& text);

// Hands the board position (x, y) of a drawing of extent W x H to the painter:
//   "Pixel":     when 1 < x < W - 1 and 1 < y < H - 1, byte (round(min(x, W - 2)), round(min(y, H - 2))) = 255;
//   "Blur":      same condition; (ix, iy) = floor of the same, 255 there, its edge neighbours at least
//                128, its corner neighbours at least 64;
//   "Antialias": same condition; every (floor(x) + i, floor(y) + j), i, j in -1..1, at least
//                round(255 sinc(s / kappa)), s = |x - px| + |y - py| the distance along the axes;
//   "Brush":     the mask centred on (round(x), round(y)), each byte the max with the mask, clipped to
//                0..W - 1, 0..H - 1;
//   "SplineKP":  same condition as "Pixel": (x, y) goes to the key points; the board is untouched.
// Points that are not finite are skipped.
void paint_board(OpacityMap& board, int W, int H, long double x, long double y, const PainterSettings& p);

// The painter's reach beyond the board extent: a point further out than this paints nothing.
int painter_margin(const PainterSettings& p);

// Line joining between two board points: the painter at every step of 1 along the major axis (y when
// px = qx or |slope| >= 1, else x) from the smaller end to the larger, the other coordinate
// interpolated; steps that lie beyond the painter's reach of the board are not taken (the segment is
// clipped first, keeping the positions of the steps that remain). Points that are not finite join
// nothing.
void paint_segment(OpacityMap& board, int W, int H, BoardPoint p, BoardPoint q, const PainterSettings& s);
// The plain form: every step from end to end, no clipping (tests compare the two).
void paint_segment_reference(OpacityMap& board, int W, int H, BoardPoint p, BoardPoint q, const PainterSettings& s);

// Function coordinates to the board: bx = (x - X0) / (X1 - X0) (W - 1) + 1, by likewise, with the
// bounds ordered (X0 = min("X0:", "X1:"), ...). Larger y lie lower.
struct PlotBounds {
    long double x0 = -1, x1 = 1, y0 = -1, y1 = 1;
    PlotBounds ordered() const;
    bool degenerate() const { return x0 == x1 || y0 == y1; }
};
struct BoardMapping {
    long double X0, X1, Y0, Y1;
    int W, H;
    BoardMapping(const PlotBounds& b, int w, int h);
    BoardPoint operator()(long double x, long double y) const {
        return {(x - X0) / (X1 - X0) * (W - 1) + 1, (y - Y0) / (Y1 - Y0) * (H - 1) + 1};
    }
};

// ---- parametric systems

struct ParametricSystem {
    std::string x_text = "cos(t)^3", y_text = "sin(t)";
    long double t0 = 0, t1 = 6.3L, dt = 0.001L;
    std::array<long double, 5> abcde{1, 0, 0, 0, 0};
    TParser x, y;  // compiled from the texts
};
// A system from the fields; compiles both formulas (the evaluator's error when one does not compile).
ParametricSystem make_parametric_system(const std::string& x, const std::string& y, long double t0,
                                        long double t1, long double dt, const std::array<long double, 5>& abcde);
// The list line: "x=" + x + ";y=" + y + ";a=" + a as typed.
std::string parametric_line(const std::string& x, const std::string& y, const std::string& a_text);

// "Add set": a_k = a0 + (a1 - a0) k / (n - 1) for k = 0 .. n - 1 (n = 1 gives a0 alone). Throws
// vlr::Error for n below 1.
std::vector<long double> parameter_set(long double a0, long double a1, int n);
// The platform's shortest decimal form of a real ("0.25", "1", "1E-5" style as %.15Lg writes it).
std::string shortest_real(long double v);

// The most points one system may draw: (t1 - t0) / dt above this is refused.
inline constexpr long double kMaxCurvePoints = 50'000'000.0L;

struct ParametricDrawing {
    PlotBounds bounds;
    bool line = false;  // "Line": join consecutive points
    PainterSettings painter;
};

// Draws every system into the board of extent W x H (board (W + 1) x (H + 1)): t from t0, the point
// mapped and painted, then while t < t1: t += dt and the next point (or the segment to it). Throws
// vlr::Error "Limitele de reprezentare nu sunt definite corespunzator." for equal bounds, "dt must be
// greater than 0." for a step of 0 or below, "Too many points: ..." past kMaxCurvePoints, the
// evaluator's error, Cancelled. Points that are not finite are skipped (a line starts again after
// them).
void draw_parametric(OpacityMap& board, int W, int H, std::vector<ParametricSystem>& systems,
                     const ParametricDrawing& d, const ProgressFn& progress = {});

// "Auto" beside the bounds (one curve): t from min(t0, t1) while t < max(t0, t1) by `step`, the start
// included; the extremes widened by 2% of their span on each side, and with a brush of mask size
// Wm x Hm by Wm / width and Hm / height (width, height: "Width:", "Height:"; mask null: no brush).
// Throws vlr::Error for a step of 0 or below, the evaluator's error.
PlotBounds parametric_auto_bounds(ParametricSystem sys, long double step, const OpacityMap* brush, long double width,
                                  long double height);
// "Auto" of the list: every system with its own t0, t1, dt, t raised before each evaluation (the start
// excluded); the extremes start at +-2147483647.
PlotBounds parametric_list_auto_bounds(std::vector<ParametricSystem>& systems, const OpacityMap* brush,
                                       long double width, long double height);

// ---- presets

struct CurvePreset {
    const char* name;
    const char* x;
    const char* y;
    long double t0, t1;
    std::array<long double, 5> abcde;
};
// "Superelipsa" ... "Crizantema", in list order; dt is 0.001 in every row.
const std::vector<CurvePreset>& curve_presets();
// A real rounded to `precision` significant digits and written with `digits` decimals ("6.2830" for
// 2 pi with 4 and 4); a number with more integer digits than `precision` is written in exponent form.
std::string fixed_text(long double v, int precision, int digits);
// The fields a preset fills: t0, t1, a ... e with 4 and 4, dt with 5 and 5.
struct PresetFields {
    std::string x, y, t0, t1, dt;
    std::array<std::string, 5> abcde;
};
PresetFields preset_fields(const CurvePreset& p);

// ---- implicit systems

enum class ImplicitPainter : uint8_t { Pixel, Antialias4, Antialias9 };

struct ImplicitSystem {
    std::string f_text = "abs(x)^2+abs(y)^2";
    long double lower = 0, upper = 1, a = 0;
    CombineOp op = CombineOp::Max;
    TParser f;
};
ImplicitSystem make_implicit_system(const std::string& f, long double lower, long double upper, long double a,
                                    CombineOp op);
// "f=" + F + ";" + lower + "<f<" + upper + ";a=" + a, the numbers as typed.
std::string implicit_line(const std::string& f, const std::string& lower, const std::string& upper,
                          const std::string& a);

// One implicit drawing: pixel (k, j) of a grid of cols x rows lies at X = k / dx (X1 - X0) + X0,
// Y = j / dy (Y1 - Y0) + Y0 (dx = cols - 1 on the canvas, W - 1 in the preview; a divisor of 0 puts
// every pixel at X0), with the samples one step sx = (X1 - X0) / dx, sy apart. The coverage is 255 or
// 0 ("Pixel"), 103 + 38 per edge sample inside ("Antialias 4"), 87 + 31 per edge sample + 11 per
// corner sample ("Antialias 9").
struct ImplicitGrid {
    PlotBounds bounds;  // as typed, not reordered
    int dx = 1, dy = 1;  // the divisors (W - 1, H - 1)
    int k0 = 0, j0 = 0;  // the grid position of the first pixel drawn
    ImplicitPainter painter = ImplicitPainter::Antialias4;
};

// Fills `out` (cols x rows, its (0, 0) at grid (k0, j0)) with every system combined in list order
// over the bytes `out` holds: out = op_k(out, coverage_k). Each pixel centre is evaluated once through
// the batch evaluator and reused for the samples whose coordinates agree exactly; rows run across
// threads with results identical to one (formulas that draw random numbers run on one thread, in
// the plain order). Throws the evaluator's error, Cancelled; `out` may then be partly written.
void draw_implicit(OpacityMap& out, std::vector<ImplicitSystem>& systems, const ImplicitGrid& g,
                   const ProgressFn& progress = {});
// The plain per-point rule: pixel by pixel, system by system, sample by sample through value().
void draw_implicit_reference(OpacityMap& out, std::vector<ImplicitSystem>& systems, const ImplicitGrid& g);

// The implicit "Draw": a board of W x H from 0. Throws vlr::Error "The preview needs a width and a
// height of at least 2." below 2 (the mapping divides by W - 1).
OpacityMap implicit_preview(std::vector<ImplicitSystem>& systems, int W, int H, const PlotBounds& bounds,
                            ImplicitPainter painter, const ProgressFn& progress = {});

// ---- into the selection

// Combines pattern bytes into the selection over the canvas rectangle x1..x2, y1..y2 (clipped to the
// map): old = the selection byte (0 with `clear`), new = pattern(i - x1, j - y1); byte = op(old, new).
// Returns the changed rectangle as {x1, y1, x2, y2} (x2 < x1 when nothing lies on the map).
std::array<int, 4> combine_board(OpacityMap& selection, const OpacityMap& pattern, int x1, int y1, int x2, int y2,
                                 CombineOp op, bool clear);

// A preview's client area: at most 800 x 600, the picture's aspect kept.
std::array<int, 2> preview_client_size(int width, int height);

} // namespace vlr
