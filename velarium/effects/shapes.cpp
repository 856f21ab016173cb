/*
 * Draws mathematical shapes as byte patterns and merges them into a selection map. Parametric
 * curves are evaluated at t0, t0 + dt, ... and mapped to board positions through BoardMapping.
 * Each position goes to paint_board, or, in line mode, consecutive positions are joined by
 * walk_segment, which steps along the major axis and can skip steps beyond the painter's reach.
 * Implicit regions get a coverage per pixel from F sampled at the pixel and, for the antialias
 * painters, at its neighbours one grid step away. draw_implicit evaluates whole rows in batches,
 * caches rows by exact Y and splits the rows across workers, unless a formula draws random
 * numbers; then it falls back to the per-point rule. combine_board then merges a finished pattern
 * into the selection with one of the CombineOp operators.
 */
#include "velarium/effects/shapes.h"

#include "base/error.h"
#include "imaging/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vlr {

using LD = long double;

// ---- combine operators

const std::vector<std::string>& combine_op_names() {
    // Kept in the enum's order: combine_op_of_row casts a list row straight to CombineOp, so an
    // entry moved here would change which operator a row picks.
    static const std::vector<std::string> names{"Additive", "Substractive", "AND",    "OR",  "XOR",
                                                "AND NOT",  "OR NOT",       "XOR NOT", "Min", "Max"};
    return names;
}

CombineOp combine_op_of_row(int row) {
    // For example row 3 gives Or, while row 10 or row -1 (no row chosen) gives Max.
    if (row < 0 || row > int(CombineOp::Max)) return CombineOp::Max;
    return CombineOp(row);
}

// ---- painters

long double roughness_from_text(const std::string& text) {
    // The floor keeps the Antialias divisor s / roughness away from 0: "0" or "-2" both give
    // 0.001.
    return std::max(real_from_text(text), 0.001L);
}

namespace {

// Only ever raises a byte, clamped to 255; a lower or negative v leaves it as it is. There is no
// bounds check, so callers pass only cells that lie on the board.
inline void raise(OpacityMap& board, int x, int y, int v) {
    uint8_t& b = board(x, y);
    if (v > b) b = uint8_t(std::min(v, 255));
}

// Halves to even, as nearbyint rounds, without keeping the status flags.
inline int round_int(LD v) { return int(std::rint(v)); }

// sinc(u) = sin(u) / u, 1 at 0.
inline LD sinc(LD u) { return u == 0 ? 1.0L : std::sin(u) / u; }

} // namespace

// Every painter except Brush acts only for points strictly inside (1, W - 1) x (1, H - 1); for W =
// 10 that is 1 < x < 9.
void paint_board(OpacityMap& board, int W, int H, LD x, LD y, const PainterSettings& p) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    const bool inner = 1 < x && x < W - 1 && 1 < y && y < H - 1;
    switch (p.painter) {
    case ShapePainter::Pixel:
        // x < W - 1 can still round to W - 1 (x = 8.7 for W = 10); the min keeps the index at W -
        // 2. rint rounds halves to even, so x = 2.5 lands on 2.
        if (inner) board(round_int(std::min<LD>(x, W - 2)), round_int(std::min<LD>(y, H - 2))) = 255;
        return;
    case ShapePainter::Blur: {
        if (!inner) return;
        // Inside the inner range, floor(x) is between 1 and W - 2, so every neighbour written
        // below stays on the board.
        const int ix = std::max(0, int(std::floor(std::min<LD>(x, W - 2))));
        const int iy = std::max(0, int(std::floor(std::min<LD>(y, H - 2))));
        board(ix, iy) = 255;
        // The centre is set to 255 outright; the neighbours are only raised, so brighter bytes
        // already painted are kept.
        raise(board, ix - 1, iy, 128), raise(board, ix + 1, iy, 128);
        raise(board, ix, iy - 1, 128), raise(board, ix, iy + 1, 128);
        raise(board, ix - 1, iy - 1, 64), raise(board, ix + 1, iy - 1, 64);
        raise(board, ix - 1, iy + 1, 64), raise(board, ix + 1, iy + 1, 64);
        return;
    }
    case ShapePainter::Antialias: {
        if (!inner) return;
        // With inner points, floor(x) + i for i in -1..1 stays within 0..W - 1, and likewise for
        // y.
        const int ix = int(std::floor(x)), iy = int(std::floor(y));
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                // w = sinc(s / kappa), s the distance along the axes to the pixel's integer position
                const LD s = std::fabs(x - LD(ix + i)) + std::fabs(y - LD(iy + j));
                // Example: x = 3.25, y = 4.5 and kappa 0.8, at pixel (3, 4): s = 0.75,
                // sinc(0.9375) is about 0.860, so the byte is raised to at least 219. Far cells
                // can get a negative sinc and are then left unchanged.
                raise(board, ix + i, iy + j, round_int(255 * sinc(s / p.roughness)));
            }
        return;
    }
    case ShapePainter::Brush: {
        // A null or empty mask paints nothing.
        if (!p.brush || p.brush->empty()) return;
        const OpacityMap& m = *p.brush;
        // Half sizes of the mask: a 5-wide mask gives rx = 2. For an even width such as 4, rx = 1,
        // only mask columns 0..2 are used and the last one never is.
        const int rx = (m.width() - 1) / 2, ry = (m.height() - 1) / 2;
        // Far points cannot reach the board (and would overflow the integer centre).
        if (x < -LD(rx) - 2 || y < -LD(ry) - 2 || x > LD(W) + rx + 2 || y > LD(H) + ry + 2) return;
        const int cx = round_int(x), cy = round_int(y);
        // Unlike the other painters, the brush is clipped to the full range 0..W - 1 and 0..H - 1,
        // not to the inner range.
        const int i0 = std::max(cx - rx, 0), i1 = std::min(cx + rx, W - 1);
        const int j0 = std::max(cy - ry, 0), j1 = std::min(cy + ry, H - 1);
        for (int j = j0; j <= j1; ++j) {
            uint8_t* row = board.row(j);
            const uint8_t* mrow = m.row(j - cy + ry);
            // Mask row j - cy + ry and column i - cx + rx are within 0..2 ry and 0..2 rx, because
            // the loop bounds never pass cy +- ry or cx +- rx.
            for (int i = i0; i <= i1; ++i) row[i] = std::max(row[i], mrow[i - cx + rx]);
        }
        return;
    }
    case ShapePainter::SplineKP:
        // Records the position only, for the inner points; a null key_points list drops it.
        if (inner && p.key_points) p.key_points->push_back({x, y});
        return;
    }
}

// For a 9 x 5 brush the reach is 9 / 2 + 3 = 7; every other painter reaches 2 beyond the extent.
int painter_margin(const PainterSettings& p) {
    if (p.painter == ShapePainter::Brush && p.brush && !p.brush->empty())
        return std::max(p.brush->width(), p.brush->height()) / 2 + 3;
    return 2;
}

namespace {

// The steps of one segment: u = a + k along the major axis for k = 0 .. while u <= b, the other
// coordinate v(u) = pv + (u - pu) (qv - pv) / (qu - pu) (v = pv when the segment has no extent along
// u). `swap`: u is y. With `clip`, only the steps whose point lies within [lo, hi] on both axes are
// taken (a step's position is that of the full walk).
void walk_segment(OpacityMap& board, int W, int H, BoardPoint p, BoardPoint q, const PainterSettings& s, bool clip) {
    // Either end not finite: the whole segment paints nothing, not even the finite end.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y)) return;
    bool along_y;
    // A slope of exactly 1 walks along y. For example, p = (0, 0) and q = (3, 5) has m = 5/3, so u
    // = y runs 0..5 and v = x = 3u / 5.
    if (p.x == q.x) {
        along_y = true;
    } else {
        const LD m = (q.y - p.y) / (q.x - p.x);
        along_y = std::fabs(m) >= 1;
    }
    const LD pu = along_y ? p.y : p.x, pv = along_y ? p.x : p.y;
    const LD qu = along_y ? q.y : q.x, qv = along_y ? q.x : q.y;
    // The walk always runs from the smaller end to the larger, whichever of p and q comes first.
    const LD a = std::min(pu, qu), b = std::max(pu, qu);
    // This holds only when p and q are the same point; the walk then has one step, at u = a.
    const bool flat = qu == pu;  // no extent along u: v stays pv
    auto v_at = [&](LD u) { return flat ? pv : pv + (u - pu) * (qv - pv) / (qu - pu); };
    auto paint = [&](LD u) {
        const LD v = v_at(u);
        if (along_y) paint_board(board, W, H, v, u, s);
        else paint_board(board, W, H, u, v, s);
    };
    if (!clip) {
        // A step at u = b is taken only when b - a is a whole number; otherwise the last step
        // falls short of b.
        for (int64_t k = 0;; ++k) {
            const LD u = a + LD(k);
            if (!(u <= b)) break;
            paint(u);
        }
        return;
    }
    // The painter's reach on each axis.
    const LD margin = painter_margin(s);
    // Steps whose u lies outside [-margin, extent + margin] cannot paint anything, so the walk is
    // cut to that range.
    const LD ulo = -margin, uhi = LD(along_y ? H : W) + margin;
    const LD vlo = -margin, vhi = LD(along_y ? W : H) + margin;
    LD lo = std::max(a, ulo), hi = std::min(b, uhi);
    // When v does not change along the walk, either the whole segment lies within the v reach or
    // none of it does.
    if (flat || qv == pv) {
        if (pv < vlo || pv > vhi) return;
    } else {
        // v(u) within [vlo, vhi]: an interval of u, widened by a step against rounding.
        const LD slope = (qv - pv) / (qu - pu);
        // Solving v(u) = vlo and v(u) = vhi for u; a negative slope gives them in reverse order,
        // hence the swap.
        LD u1 = pu + (vlo - pv) / slope, u2 = pu + (vhi - pv) / slope;
        if (u1 > u2) std::swap(u1, u2);
        lo = std::max(lo, u1 - 1);
        hi = std::min(hi, u2 + 1);
    }
    // Also catches a NaN from the division, since every comparison with NaN is false.
    if (!(lo <= hi)) return;
    // The steps keep the positions a + k of the whole walk. An end so far away that whole steps
    // vanish in its precision cannot anchor them: the steps then run back from the other end, or,
    // with both ends that far, from the clipped start.
    constexpr LD kExact = 1099511627776.0L;  // 2^40
    // k0 is one step before the first step at or past lo, and k1 one step after the last step at
    // or before hi, capped at the full walk's last step floor(b - a). For a = -100.5 and lo = -4:
    // k0 = ceil(96.5) - 1 = 96, so the first step is at u = -4.5.
    if (std::fabs(a) <= kExact) {
        const int64_t k0 = int64_t(std::max<LD>(0, std::ceil(lo - a) - 1));
        const int64_t k1 = int64_t(std::min(std::floor(b - a), std::floor(hi - a) + 1));
        for (int64_t k = k0; k <= k1; ++k) paint(a + LD(k));
    } else if (std::fabs(b) <= kExact) {
        // Counts m back from b, so the steps sit at b - m; u >= a drops any step before the walk's
        // start.
        const int64_t m0 = int64_t(std::max<LD>(0, std::ceil(b - hi) - 1));
        const int64_t m1 = int64_t(std::floor(b - lo) + 1);
        for (int64_t m = m0; m <= m1; ++m) {
            const LD u = b - LD(m);
            if (u >= a) paint(u);
        }
    } else {
        // Here the steps start at lo itself, not at positions of the full walk.
        const int64_t n = int64_t(std::floor(hi - lo));
        for (int64_t k = 0; k <= n; ++k) paint(lo + LD(k));
    }
}

} // namespace

void paint_segment(OpacityMap& board, int W, int H, BoardPoint p, BoardPoint q, const PainterSettings& s) {
    // Line mode of draw_parametric uses this clipped walk.
    walk_segment(board, W, H, p, q, s, true);
}

void paint_segment_reference(OpacityMap& board, int W, int H, BoardPoint p, BoardPoint q, const PainterSettings& s) {
    walk_segment(board, W, H, p, q, s, false);
}

PlotBounds PlotBounds::ordered() const {
    // Swaps reversed bounds, so X1 = 2, X0 = -2 becomes x0 = -2, x1 = 2.
    return {std::min(x0, x1), std::max(x0, x1), std::min(y0, y1), std::max(y0, y1)};
}

BoardMapping::BoardMapping(const PlotBounds& b, int w, int h) : W(w), H(h) {
    // The mapping holds only ordered bounds: reversed X or Y bounds draw the same board as ordered
    // ones, and larger y always lands on higher rows.
    const PlotBounds o = b.ordered();
    X0 = o.x0, X1 = o.x1, Y0 = o.y0, Y1 = o.y1;
}

// ---- parametric systems

ParametricSystem make_parametric_system(const std::string& x, const std::string& y, LD t0, LD t1, LD dt,
                                        const std::array<LD, 5>& abcde) {
    ParametricSystem s;
    s.x_text = x, s.y_text = y;
    s.t0 = t0, s.t1 = t1, s.dt = dt, s.abcde = abcde;
    // A formula that fails to compile throws out of set_expression, so no system is returned.
    s.x.set_expression(x);
    s.y.set_expression(y);
    return s;
}

std::string parametric_line(const std::string& x, const std::string& y, const std::string& a_text) {
    // Example: "cos(t)", "sin(t)", "1" give "x=cos(t);y=sin(t);a=1".
    return "x=" + x + ";y=" + y + ";a=" + a_text;
}

std::vector<LD> parameter_set(LD a0, LD a1, int n) {
    if (n < 1) throw Error("n must be at least 1.");
    std::vector<LD> out;
    out.reserve(size_t(n));
    // n = 1 would divide by n - 1 = 0: the set is a0 alone.
    for (int k = 0; k < n; ++k) out.push_back(n == 1 ? a0 : a0 + (a1 - a0) * k / (n - 1));
    return out;
}

std::string shortest_real(LD v) {
    char buf[64];
    // Up to 15 significant digits with trailing zeros dropped, so kMaxCurvePoints reads "50000000"
    // in the error text.
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    return buf;
}

namespace {

void set_parameters(TParser& p, const std::array<LD, 5>& v) {
    // The five fields map in order onto A, B, C, D, E.
    p.A = v[0], p.B = v[1], p.C = v[2], p.D = v[3], p.E = v[4];
}

void check_step(LD t0, LD t1, LD dt) {
    // Written as !(dt > 0) so that a NaN step is refused too.
    if (!(dt > 0)) throw Error("dt must be greater than 0.");
    // Only a rising range is counted: t0 = 0, t1 = 6.3, dt = 0.001 gives 6300 points, while dt =
    // 1e-8 gives 6.3e8 and throws. A range with t1 <= t0 draws just the start point.
    if (t1 > t0 && (t1 - t0) / dt > kMaxCurvePoints)
        throw Error("Too many points: (t1 - t0) / dt is above " + shortest_real(kMaxCurvePoints) + ".");
}

} // namespace

void draw_parametric(OpacityMap& board, int W, int H, std::vector<ParametricSystem>& systems,
                     const ParametricDrawing& d, const ProgressFn& progress) {
    // Checked on the bounds as typed; equal bounds would make the mapping divide by zero.
    if (d.bounds.degenerate()) throw Error("Limitele de reprezentare nu sunt definite corespunzator.");
    // Every system is checked before any is drawn, so a bad step throws while the board is still
    // untouched.
    for (const ParametricSystem& s : systems) check_step(s.t0, s.t1, s.dt);
    const BoardMapping map(d.bounds, W, H);
    // Progress over the points of all systems.
    LD total = 0;
    // Each system counts its steps plus the start point, or 1 for an empty range. With no systems
    // the total is 0, but then nothing divides by it.
    for (const ParametricSystem& s : systems) total += s.t1 > s.t0 ? (s.t1 - s.t0) / s.dt + 1 : 1;
    LD done = 0;
    report_progress(progress, 0);
    for (ParametricSystem& s : systems) {
        set_parameters(s.x, s.abcde);
        set_parameters(s.y, s.abcde);
        LD t = s.t0;
        // Sets T on both formulas, evaluates them and maps the result to board coordinates.
        auto point = [&](LD tt) {
            s.x.T = tt, s.y.T = tt;
            const LD x = s.x.value(), y = s.y.value();
            return map(x, y);
        };
        auto finite = [](BoardPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); };
        BoardPoint prev = point(t);
        bool have_prev = finite(prev);
        if (have_prev) paint_board(board, W, H, prev.x, prev.y, d.painter);
        uint32_t count = 0;
        // t accumulates dt, so the last point may lie past t1: t0 = 0, t1 = 1, dt = 0.3 evaluates
        // at 0, 0.3, 0.6, 0.9 and then 1.2.
        while (t < s.t1) {
            t += s.dt;
            const BoardPoint next = point(t);
            if (!finite(next)) {
                have_prev = false;  // a line starts again after a point that is not finite
            } else {
                // Without line mode, or for the first finite point after a break, the point is
                // painted alone.
                if (d.line && have_prev) paint_segment(board, W, H, prev, next, d.painter);
                else paint_board(board, W, H, next.x, next.y, d.painter);
                prev = next;
                have_prev = true;
            }
            // Reports every 65536 points; the min caps the fraction, because rounding in t can
            // yield more points than the estimate.
            if ((++count & 0xFFFF) == 0) report_progress(progress, double(std::min<LD>(1, (done + count) / total)));
        }
        // The +1 counts the start point, matching the estimate in total.
        done += LD(count) + 1;
    }
    report_progress(progress, 1);
}

namespace {

PlotBounds widened(LD minx, LD maxx, LD miny, LD maxy, const OpacityMap* brush, LD width, LD height) {
    // A 2% margin of the span on each side: x in -1..1 gives -1.04..1.04. A 10-pixel brush with
    // width 100 adds 0.1 more, giving -1.14..1.14.
    const LD mx = 0.02L * (maxx - minx), my = 0.02L * (maxy - miny);
    LD bw = 0, bh = 0;
    if (brush && !brush->empty()) bw = LD(brush->width()) / width, bh = LD(brush->height()) / height;
    return {minx - bw - mx, maxx + bw + mx, miny - bh - my, maxy + bh + my};
}

} // namespace

PlotBounds parametric_auto_bounds(ParametricSystem sys, LD step, const OpacityMap* brush, LD width, LD height) {
    const LD lo = std::min(sys.t0, sys.t1), hi = std::max(sys.t0, sys.t1);
    check_step(lo, hi, step);
    // Only a is taken from the system; b to e are evaluated as 0 here, whatever the system holds.
    std::array<LD, 5> p{sys.abcde[0], 0, 0, 0, 0};  // a from the field; b ... e stay 0
    set_parameters(sys.x, p);
    set_parameters(sys.y, p);
    // When no finite point is found, all extremes become 0, and without a brush the widening then
    // adds nothing.
    LD minx = std::numeric_limits<LD>::infinity(), maxx = -minx, miny = minx, maxy = -minx;
    // The start is included and max(t0, t1) is not; equal ends evaluate nothing.
    for (LD t = lo; t < hi; t += step) {
        sys.x.T = t, sys.y.T = t;
        const LD x = sys.x.value(), y = sys.y.value();
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        minx = std::min(minx, x), maxx = std::max(maxx, x);
        miny = std::min(miny, y), maxy = std::max(maxy, y);
    }
    if (!std::isfinite(minx)) minx = maxx = miny = maxy = 0;
    return widened(minx, maxx, miny, maxy, brush, width, height);
}

PlotBounds parametric_list_auto_bounds(std::vector<ParametricSystem>& systems, const OpacityMap* brush, LD width,
                                       LD height) {
    // When no finite point is found, minx stays at 2147483647 above maxx, and likewise for y.
    LD minx = 2147483647, maxx = -2147483647, miny = 2147483647, maxy = -2147483647;
    for (ParametricSystem& s : systems) {
        check_step(s.t0, s.t1, s.dt);
        set_parameters(s.x, s.abcde);
        set_parameters(s.y, s.abcde);
        // t is raised before each evaluation, so the start t0 is skipped and the last point may
        // lie past t1, as in draw_parametric.
        for (LD t = s.t0; t < s.t1;) {
            t += s.dt;
            s.x.T = t, s.y.T = t;
            const LD x = s.x.value(), y = s.y.value();
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            minx = std::min(minx, x), maxx = std::max(maxx, x);
            miny = std::min(miny, y), maxy = std::max(maxy, y);
        }
    }
    return widened(minx, maxx, miny, maxy, brush, width, height);
}

// ---- presets

const std::vector<CurvePreset>& curve_presets() {
    constexpr LD pi = 3.14159265358979323846264338327950288L;
    // Built on the first call. Each row holds the name, the x and y formulas, t0, t1, and a to e.
    static const std::vector<CurvePreset> presets{
        {"Superelipsa", "abs(cos(t))^a*sign(cos(t))", "abs(sin(t))^b*sign(sin(t))", 0, 2 * pi, {3, 2.0L / 3, 0, 0, 0}},
        {"Superhiperbola", "cosh(t)^a", "abs(sinh(t))^b*sign(t)", -5, 5, {1, 1, 0, 0, 0}},
        {"Astroida", "cos(t)^3", "sin(t)^3", 0, 2 * pi, {0, 0, 0, 0, 0}},
        {"Hipocicloida", "a*cos(t)+cos(b*t)", "a*sin(t)-sin(b*t)", 0, 2 * pi, {2, 2, 0, 0, 0}},
        {"Epicicloida", "a*cos(t)-cos(b*t)", "a*sin(t)-sin(b*t)", 0, 2 * pi, {2, 2, 0, 0, 0}},
        {"Superforma", "(abs(cos(t)/a)^c+abs(sin(t)/b)^d)^(0-e)*cos(t)",
         "(abs(cos(t)/a)^c+abs(sin(t)/b)^d)^(0-e)*sin(t)", 0, 2 * pi, {1, 1.5L, 2, 3, 2}},
        {"Cardioid", "(1-cos(t))*cos(t)", "(1-cos(t))*sin(t)", 0, 2 * pi, {0, 0, 0, 0, 0}},
        {"Limacon", "(b+2*a*cos(t))*cos(t)", "(b+2*a*cos(t))*sin(t)", 0, 2 * pi, {1, 1, 0, 0, 0}},
        {"Cicloid", "a*t-b*sin(t)", "c-d*cos(t)", 0, 2 * pi, {1, 1, 1, 1, 0}},
        {"Lemniscatul lui Bernoulli", "(abs(cos(t))^a)*cos(t)", "(abs(cos(t))^b)*sin(t)", 0, 2 * pi, {1, 1, 0, 0, 0}},
        {"Nefroida lui Freets", "(1+2*sin(t))*cos(t)", "(1+2*sin(t))*sin(t)", 0, 2 * pi, {0, 0, 0, 0, 0}},
        {"Cassini Oval", "sqrt(abs(sqr(a)*cos(2*t)+sign(t)*sqrt(sqr(sqr(b))+sqr(a*sin(2*t)))))*cos(t)",
         "sqrt(abs(sqr(a)*cos(2*t)+sign(t)*sqrt(sqr(sqr(b))+sqr(a*sin(2*t)))))*sin(t)", -2 * pi, 2 * pi,
         {0.5L, 1, 0, 0, 0}},
        {"Fluturele", "cos(t)*(exp(cos(t))-2*cos(4*t)-sin(t/12)^5)", "sin(t)*(exp(cos(t))-2*cos(4*t)-sin(t/12)^5)", 0,
         24 * pi, {0, 0, 0, 0, 0}},
        {"Crizantema", "(5*(1+sin(11/5*t))-4*sin(17/3*t)^4*sin(2*cos(3*t)-28*t))*cos(t)",
         "(5*(1+sin(11/5*t))-4*sin(17/3*t)^4*sin(2*cos(3*t)-28*t))*sin(t)", 0, 21 * pi, {0, 0, 0, 0, 0}},
    };
    return presets;
}

std::string fixed_text(LD v, int precision, int digits) {
    char buf[128];
    if (!std::isfinite(v)) {
        // Infinity and NaN keep the plain %Lg form.
        std::snprintf(buf, sizeof buf, "%Lg", v);
        return buf;
    }
    // Rounded to `precision` significant digits first.
    std::snprintf(buf, sizeof buf, "%.*Le", precision - 1, v);
    const LD r = std::strtold(buf, nullptr);
    // More integer digits than the precision: the exponent form.
    if (r != 0 && std::fabs(r) >= std::pow(10.0L, LD(precision))) {
        std::snprintf(buf, sizeof buf, "%.*LE", precision - 1, r);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.*Lf", digits, r);
    std::string s = buf;
    // For example -0.00001 with 4 digits prints "-0.0000", which becomes "0.0000".
    if (s.size() > 1 && s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);  // no "-0.00"
    return s;
}

PresetFields preset_fields(const CurvePreset& p) {
    PresetFields f;
    f.x = p.x, f.y = p.y;
    f.t0 = fixed_text(p.t0, 4, 4);
    f.t1 = fixed_text(p.t1, 4, 4);
    // dt is always 0.001 and comes out as "0.00100".
    f.dt = fixed_text(0.001L, 5, 5);
    for (int i = 0; i < 5; ++i) f.abcde[size_t(i)] = fixed_text(p.abcde[size_t(i)], 4, 4);
    return f;
}

// ---- implicit systems

ImplicitSystem make_implicit_system(const std::string& f, LD lower, LD upper, LD a, CombineOp op) {
    ImplicitSystem s;
    s.f_text = f, s.lower = lower, s.upper = upper, s.a = a, s.op = op;
    s.f.set_expression(f);
    return s;
}

std::string implicit_line(const std::string& f, const std::string& lower, const std::string& upper,
                          const std::string& a) {
    return "f=" + f + ";" + lower + "<f<" + upper + ";a=" + a;
}

namespace {

// Coverage weights: centre, each edge sample, each corner sample.
struct CoverageWeights {
    int centre, edge, corner;
};
// Each weight set sums to 255 when every sample is inside: 103 + 4 x 38, or 87 + 4 x 31 + 4 x 11.
// The value after the switch serves enum values outside the list.
CoverageWeights weights_of(ImplicitPainter p) {
    switch (p) {
    case ImplicitPainter::Pixel: return {255, 0, 0};
    case ImplicitPainter::Antialias4: return {103, 38, 0};
    case ImplicitPainter::Antialias9: return {87, 31, 11};
    }
    return {255, 0, 0};
}

// The grid's coordinates: X of grid column k, Y of grid row j, and the sample steps.
struct GridMath {
    LD X0, X1, Y0, Y1, sx, sy;
    int dx, dy;
    explicit GridMath(const ImplicitGrid& g)
        : X0(g.bounds.x0), X1(g.bounds.x1), Y0(g.bounds.y0), Y1(g.bounds.y1), dx(g.dx), dy(g.dy) {
        // A divisor of 0 makes the sample step 0, so every side sample repeats the centre.
        sx = dx == 0 ? 0 : (X1 - X0) / dx;
        sy = dy == 0 ? 0 : (Y1 - Y0) / dy;
    }
    // X = k / dx (X1 - X0) + X0 (X0 when dx is 0)
    LD x(int k) const { return dx == 0 ? X0 : LD(k) / dx * (X1 - X0) + X0; }
    LD y(int j) const { return dy == 0 ? Y0 : LD(j) / dy * (Y1 - Y0) + Y0; }
};

// Both ends are inclusive; a NaN value is never inside.
inline bool inside(const ImplicitSystem& s, LD f) { return s.lower <= f && f <= s.upper; }

// The values of F along one sample row Y: at each centre X(k) and, when asked, at X(k) - sx and X(k) + sx
// (taken from the neighbouring centre where the coordinates agree exactly).
struct SampleRow {
    // y is the exact key used to find the row. valid stays false until the slot is first filled,
    // and sides tells whether l and r hold values for this y.
    LD y = 0;
    bool valid = false, sides = false;
    std::vector<LD> c, l, r;
};

class RowEvaluator {
public:
    // Keeps references to the parser and to xs, so both must outlive the evaluator.
    RowEvaluator(TParser& p, const std::vector<LD>& xs, LD sx) : p_(p), xs_(xs), sx_(sx) {}

    // The row at Y, with its side samples when `sides`; cached by exact Y over the last few rows.
    const SampleRow& get(LD y, bool sides) {
        // A linear search over the four slots with exact equality on Y; a cached row that lacks
        // sides gets them added on demand.
        for (SampleRow& r : cache_)
            if (r.valid && r.y == y) {
                if (sides && !r.sides) add_sides(r);
                return r;
            }
        // Slots are overwritten round-robin, so the oldest row goes first. Three rows (Y - sy, Y,
        // Y + sy) are in use per pixel row, and the next row can still reuse two of them.
        SampleRow& r = cache_[next_];
        next_ = (next_ + 1) % cache_.size();
        r.y = y;
        r.valid = true;
        r.sides = false;
        batch(y, xs_, r.c);
        if (sides) add_sides(r);
        return r;
    }

private:
    void batch(LD y, const std::vector<LD>& xs, std::vector<LD>& out) {
        out.resize(xs.size());
        // With no x values the output is emptied and nothing is evaluated.
        if (xs.empty()) return;
        p_.Y = y;
        const long double* vars[kVariableCount] = {};
        // The x array goes into slot 5 of the variable table; every other slot stays null, and Y
        // is set on the parser as a single value.
        vars[5] = xs.data();
        p_.evaluate_batch(vars, xs.size(), out.data());
    }
    void add_sides(SampleRow& r) {
        const size_t n = xs_.size();
        r.l.resize(n);
        r.r.resize(n);
        // The samples that do not fall on a neighbouring centre, evaluated in one batch.
        miss_x_.clear();
        miss_at_.clear();
        for (size_t k = 0; k < n; ++k) {
            const LD xl = xs_[k] - sx_, xr = xs_[k] + sx_;
            // A side sample is reused only when it equals the neighbouring centre exactly; any
            // other sample is queued for evaluation. Its code is 2k for a left sample and 2k + 1
            // for a right one, so k = 3 on the right becomes 7, which maps back to r[3].
            if (k > 0 && xl == xs_[k - 1]) r.l[k] = r.c[k - 1];
            else miss_x_.push_back(xl), miss_at_.push_back(int(2 * k));
            if (k + 1 < n && xr == xs_[k + 1]) r.r[k] = r.c[k + 1];
            else miss_x_.push_back(xr), miss_at_.push_back(int(2 * k + 1));
        }
        // All the missed samples of the row are evaluated in one batch.
        batch(r.y, miss_x_, miss_v_);
        for (size_t m = 0; m < miss_at_.size(); ++m) {
            const int at = miss_at_[m];
            (at & 1 ? r.r : r.l)[size_t(at >> 1)] = miss_v_[m];
        }
        r.sides = true;
    }

    TParser& p_;
    const std::vector<LD>& xs_;
    LD sx_;
    std::array<SampleRow, 4> cache_;
    size_t next_ = 0;
    std::vector<LD> miss_x_, miss_v_;
    std::vector<int> miss_at_;
};

} // namespace

void draw_implicit_reference(OpacityMap& out, std::vector<ImplicitSystem>& systems, const ImplicitGrid& g) {
    const GridMath m(g);
    const CoverageWeights w = weights_of(g.painter);
    // Sets A on each system's own parser, which is left changed after the call.
    for (ImplicitSystem& s : systems) s.f.A = s.a;
    for (int j = 0; j < out.height(); ++j)
        for (int k = 0; k < out.width(); ++k) {
            // Grid positions are offset by k0 and j0, so a sub-rectangle draws the same bytes it
            // would have in the full grid.
            const LD X = m.x(g.k0 + k), Y = m.y(g.j0 + j);
            uint8_t& o = out(k, j);
            for (ImplicitSystem& s : systems) {
                auto in = [&](LD x, LD y) {
                    s.f.X = x, s.f.Y = y;
                    return inside(s, s.f.value()) ? 1 : 0;
                };
                int c = w.centre * in(X, Y);
                if (g.painter != ImplicitPainter::Pixel)
                    c += w.edge * (in(X, Y - m.sy) + in(X, Y + m.sy) + in(X + m.sx, Y) + in(X - m.sx, Y));
                if (g.painter == ImplicitPainter::Antialias9)
                    c += w.corner * (in(X - m.sx, Y - m.sy) + in(X + m.sx, Y - m.sy) + in(X - m.sx, Y + m.sy) +
                                     in(X + m.sx, Y + m.sy));
                // Each system combines into the bytes left by the previous one, in list order.
                o = combine(s.op, o, uint8_t(std::min(c, 255)));
            }
        }
}

void draw_implicit(OpacityMap& out, std::vector<ImplicitSystem>& systems, const ImplicitGrid& g,
                   const ProgressFn& progress) {
    // An empty output or no systems leaves out as it is and reports no progress.
    if (out.empty() || systems.empty()) return;
    // Random draws must come in the plain rule's order: one thread, point by point.
    for (const ImplicitSystem& s : systems)
        if (s.f.uses_random()) {
            // This path reports only the start and the end of the progress.
            report_progress(progress, 0);
            draw_implicit_reference(out, systems, g);
            report_progress(progress, 1);
            return;
        }
    const GridMath m(g);
    const CoverageWeights w = weights_of(g.painter);
    const int cols = out.width(), rows = out.height();
    std::vector<LD> xs(static_cast<size_t>(cols));
    // Columns are fixed for the whole drawing, so the X values are computed once and shared by
    // every row, system and worker.
    for (int k = 0; k < cols; ++k) xs[size_t(k)] = m.x(g.k0 + k);
    const bool aa = g.painter != ImplicitPainter::Pixel, aa9 = g.painter == ImplicitPainter::Antialias9;
    const int band_rows = progress_band_rows(rows, 4);
    const int workers = band_workers(rows, band_rows, true);
    // One evaluator per system and worker (copies share the compiled program).
    std::vector<std::vector<TParser>> parsers(static_cast<size_t>(workers));
    for (auto& list : parsers)
        for (ImplicitSystem& s : systems) {
            list.push_back(s.f);
            // Only the copies get A; the systems' own parsers are not touched on this path.
            list.back().A = s.a;
        }
    // Each worker keeps its row caches and buffers from band to band (a cached row stays valid: same
    // formula, same X, same Y).
    std::vector<std::vector<RowEvaluator>> worker_evals(static_cast<size_t>(workers));
    // The evaluators are built only after every parser list is complete, since they hold
    // references to the parser elements.
    for (int w = 0; w < workers; ++w) {
        worker_evals[size_t(w)].reserve(systems.size());
        for (TParser& p : parsers[size_t(w)]) worker_evals[size_t(w)].emplace_back(p, xs, m.sx);
    }
    std::vector<std::vector<int>> covers(static_cast<size_t>(workers), std::vector<int>(static_cast<size_t>(cols)));
    out.detach();
    run_bands(rows, band_rows, true, progress, [&](int worker, int first, int end) {
        std::vector<RowEvaluator>& evals = worker_evals[size_t(worker)];
        std::vector<int>& cover = covers[size_t(worker)];
        for (int j = first; j < end; ++j) {
            const LD Y = m.y(g.j0 + j);
            uint8_t* o = out.row(j);
            for (size_t si = 0; si < systems.size(); ++si) {
                const ImplicitSystem& s = systems[si];
                RowEvaluator& ev = evals[si];
                // Sides are needed for the centre row only when antialiasing.
                const SampleRow& centre = ev.get(Y, aa);
                for (int k = 0; k < cols; ++k) {
                    int c = w.centre * inside(s, centre.c[size_t(k)]);
                    if (aa) c += w.edge * (inside(s, centre.l[size_t(k)]) + inside(s, centre.r[size_t(k)]));
                    cover[size_t(k)] = c;
                }
                if (aa) {
                    // The rows above and below: the neighbouring centre rows where Y -+ sy agree exactly.
                    for (const LD ys : {Y - m.sy, Y + m.sy}) {
                        const SampleRow& r = ev.get(ys, aa9);
                        for (int k = 0; k < cols; ++k) {
                            int c = w.edge * inside(s, r.c[size_t(k)]);
                            if (aa9) c += w.corner * (inside(s, r.l[size_t(k)]) + inside(s, r.r[size_t(k)]));
                            cover[size_t(k)] += c;
                        }
                    }
                }
                // Each row combines its systems in list order, the same order the reference rule
                // uses per pixel.
                for (int k = 0; k < cols; ++k) o[k] = combine(s.op, o[k], uint8_t(std::min(cover[size_t(k)], 255)));
            }
        }
    });
}

OpacityMap implicit_preview(std::vector<ImplicitSystem>& systems, int W, int H, const PlotBounds& bounds,
                            ImplicitPainter painter, const ProgressFn& progress) {
    // At least 2 keeps each divisor W - 1 and H - 1 at 1 or more.
    if (W < 2 || H < 2) throw Error("The preview needs a width and a height of at least 2.");
    OpacityMap board(W, H, uint8_t(0));
    ImplicitGrid g;
    g.bounds = bounds;
    // With dx = W - 1, column 0 lies at X0 and column W - 1 at X1.
    g.dx = W - 1, g.dy = H - 1;
    g.painter = painter;
    draw_implicit(board, systems, g, progress);
    return board;
}

// ---- into the selection

std::array<int, 4> combine_board(OpacityMap& selection, const OpacityMap& pattern, int x1, int y1, int x2, int y2,
                                 CombineOp op, bool clear) {
    const int i0 = std::max(x1, 0), i1 = std::min(x2, selection.width() - 1);
    const int j0 = std::max(y1, 0), j1 = std::min(y2, selection.height() - 1);
    // Returned when the rectangle misses the selection entirely; nothing is written.
    if (i1 < i0 || j1 < j0) return {0, 0, -1, -1};
    for (int j = j0; j <= j1; ++j) {
        uint8_t* row = selection.row(j);
        const int pj = j - y1;
        // Selection bytes beyond the pattern's size get a new byte of 0; pi and pj are never
        // negative, because i0 is at least x1 and j0 at least y1.
        const bool in_rows = pj >= 0 && pj < pattern.height();
        for (int i = i0; i <= i1; ++i) {
            const int pi = i - x1;
            const uint8_t n = in_rows && pi < pattern.width() ? pattern(pi, pj) : 0;
            // With clear, the old byte counts as 0, so Additive, Or and Max simply copy the
            // pattern in.
            row[i] = combine(op, clear ? uint8_t(0) : row[i], n);
        }
    }
    return {i0, j0, i1, j1};
}

std::array<int, 2> preview_client_size(int width, int height) {
    if (width <= 0 || height <= 0) return {0, 0};
    // Only shrinks, never enlarges: 1600 x 900 scales by min(1, 0.5, 0.667) = 0.5 to 800 x 450.
    // Each side is kept at 1 or more.
    const double s = std::min({1.0, 800.0 / width, 600.0 / height});
    return {std::max(1, int(std::lround(width * s))), std::max(1, int(std::lround(height * s)))};
}

} // namespace vlr
