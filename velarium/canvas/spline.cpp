/*
 * Computes Kochanek-Bartels tangents for a document's spline curves, evaluates their cubic Hermite
 * segments, samples them at tenth-pixel steps, edits key points and renders or previews the
 * samples. compute_tangents reads the weights k1..k4, so compute_spline_weights (done by
 * make_spline_curve) must run first. Each key point keeps a computed flag: append_key_point only
 * clears flags, so compute_stale_tangents must run before sampling for the segments to use current
 * tangents, while delete_key_point recomputes its neighbours at once. Sampling goes through
 * for_each_spline_sample, which render_spline and show_spline_in_overlay drive with a clip
 * rectangle and margin so segments far off the surface are skipped.
 */
#include "velarium/canvas/spline.h"

#include "imaging/edge.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace vlr {

namespace {

// The sum is taken in 64 bits and then clamped, so a key point at INT32_MAX moved by +5 stays at
// INT32_MAX instead of wrapping to a negative coordinate.
int32_t add_held(int32_t a, int b) {
    return int32_t(std::clamp<int64_t>(int64_t(a) + b, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

long double length(long double dx, long double dy) { return std::hypot(dx, dy); }

// The Bezier control points of segment i: P[i], P[i] + outgoing / 3, P[j] - incoming / 3, P[j].
struct ControlPolygon {
    SplinePoint p[4];
};

// lx/ly is the outgoing tangent at a, and rx/ry, though stored on a, is the incoming tangent at b;
// that is why p[2] subtracts a's rx/ry from b's position.
ControlPolygon control_polygon(const spline_curve& c, int i) {
    const spline_key_point& a = c.points[size_t(i)];
    const spline_key_point& b = c.points[size_t(spline_index(c, i + 1))];
    ControlPolygon g;
    g.p[0] = {(long double)a.x, (long double)a.y};
    g.p[1] = {a.x + a.lx / 3, a.y + a.ly / 3};
    g.p[2] = {b.x - a.rx / 3, b.y - a.ry / 3};
    g.p[3] = {(long double)b.x, (long double)b.y};
    return g;
}

// The Bezier curve lies in the convex hull of its four control points, and so in their bounding
// box; the segment is skipped only when that box lies more than margin + 1 pixels outside the clip
// on some side.
bool polygon_misses(const ControlPolygon& g, const SurfaceRect& clip, int margin) {
    long double x1 = g.p[0].x, x2 = x1, y1 = g.p[0].y, y2 = y1;
    for (const SplinePoint& p : g.p) {
        x1 = std::min(x1, p.x), x2 = std::max(x2, p.x);
        y1 = std::min(y1, p.y), y2 = std::max(y2, p.y);
    }
    // NaN bounds never miss: such a segment is sampled (and paints nothing).
    return x2 < (long double)clip.x1 - margin - 1 || x1 > (long double)clip.x2 + margin + 1 ||
           y2 < (long double)clip.y1 - margin - 1 || y1 > (long double)clip.y2 + margin + 1;
}

} // namespace

void compute_spline_weights(spline_curve& c) {
    const long double t = c.tension, b = c.bias, k = c.continuity;
    // With T = B = C = 0 all four weights are 1/2, so the outgoing tangent becomes (P[q] - P[p]) /
    // 2, the Catmull-Rom tangent.
    c.k1 = (1 - t) * (1 - k) * (1 + b) / 2;
    c.k2 = (1 - t) * (1 + k) * (1 - b) / 2;
    c.k3 = (1 - t) * (1 + k) * (1 + b) / 2;
    c.k4 = (1 - t) * (1 - k) * (1 - b) / 2;
}

int spline_index(const spline_curve& c, int i) {
    const int n = int(c.points.size());
    // C++ % keeps the sign of i, so the extra + n and second % are needed: with n = 4 and i = -1,
    // -1 % 4 is -1, then (-1 + 4) % 4 gives 3.
    if (c.closed) return ((i % n) + n) % n;  // the point before the first is the last one
    return edge(EdgeMode::Boundary, i, n).p;
}

void compute_tangents(spline_curve& c, int i) {
    const int n = int(c.points.size());
    // This check also covers an empty curve, where spline_index would take a modulo by zero.
    if (i < 0 || i >= n) return;
    const spline_key_point& pp = c.points[size_t(spline_index(c, i - 1))];
    const spline_key_point& pq = c.points[size_t(spline_index(c, i + 1))];
    const spline_key_point& pr = c.points[size_t(spline_index(c, i + 2))];
    spline_key_point& pi = c.points[size_t(i)];
    // Differences in long double: key points anywhere in the 32-bit range do not overflow.
    auto d = [](int32_t a, int32_t b) { return (long double)a - (long double)b; };
    pi.lx = c.k1 * d(pi.x, pp.x) + c.k2 * d(pq.x, pi.x);
    pi.ly = c.k1 * d(pi.y, pp.y) + c.k2 * d(pq.y, pi.y);
    // The incoming tangent reads points q and r; storing it on point i lets segment i take
    // everything it needs from its start point.
    pi.rx = c.k3 * d(pq.x, pi.x) + c.k4 * d(pr.x, pq.x);
    pi.ry = c.k3 * d(pq.y, pi.y) + c.k4 * d(pr.y, pq.y);
    pi.computed = true;
}

void compute_stale_tangents(spline_curve& c) {
    for (int i = 0; i < int(c.points.size()); ++i)
        if (!c.points[size_t(i)].computed) compute_tangents(c, i);
}

void compute_all_tangents(spline_curve& c) {
    for (int i = 0; i < int(c.points.size()); ++i) compute_tangents(c, i);
}

void compute_tangents_around(spline_curve& c, int i, int before, int after) {
    if (c.points.empty()) return;
    // Each k is brought into range before use, so on an open curve the indices below 0 all
    // collapse onto point 0 and that point is recomputed more than once.
    for (int k = i - before; k <= i + after; ++k) compute_tangents(c, spline_index(c, k));
}

int spline_segment_count(const spline_curve& c) {
    const int n = int(c.points.size());
    if (n == 0) return 0;
    return c.closed ? n : n - 1;
}

SplinePoint spline_segment_point(const spline_curve& c, int i, long double t) {
    const spline_key_point& a = c.points[size_t(i)];
    const spline_key_point& b = c.points[size_t(spline_index(c, i + 1))];
    const long double t2 = t * t, t3 = t2 * t;
    // The fourth Hermite basis is 1 - h00 and is folded into the b term; at t = 0 the point is a,
    // and at t = 1 all of h00, h10 and h11 are 0, giving b.
    const long double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h11 = t3 - t2;
    return {h00 * a.x + (1 - h00) * b.x + h10 * a.lx + h11 * a.rx,
            h00 * a.y + (1 - h00) * b.y + h10 * a.ly + h11 * a.ry};
}

void for_each_spline_sample(const spline_curve& c, const std::function<void(long double, long double)>& f,
                            const SurfaceRect* clip, int margin) {
    const int segments = spline_segment_count(c);
    for (int i = 0; i < segments; ++i) {
        const ControlPolygon g = control_polygon(c, i);
        if (clip && polygon_misses(g, *clip, margin)) continue;
        long double chord = length(g.p[3].x - g.p[0].x, g.p[3].y - g.p[0].y);
        if (chord == 0) {
            // A segment of length 0 steps along its control polygon's length instead.
            chord = length(g.p[1].x - g.p[0].x, g.p[1].y - g.p[0].y) +
                    length(g.p[2].x - g.p[1].x, g.p[2].y - g.p[1].y) +
                    length(g.p[3].x - g.p[2].x, g.p[3].y - g.p[2].y);
        }
        // A chord of 25 pixels gives a step of 0.004, about 250 samples for the segment.
        const long double step = 0.1L / chord;
        // A NaN step fails step > 0, and an infinite chord gives a step of 0; either way the
        // segment still contributes its start point once.
        if (!(step > 0) || !std::isfinite(step) || !std::isfinite(chord)) {
            const SplinePoint p = spline_segment_point(c, i, 0);
            f(p.x, p.y);
            continue;
        }
        // t never reaches 1, so this segment never samples its end point; the next segment's t = 0
        // sample does, and the last point of an open curve is not sampled exactly.
        for (long double t = 0; t < 1; t += step) {
            const SplinePoint p = spline_segment_point(c, i, t);
            f(p.x, p.y);
        }
    }
}

std::vector<SplinePoint> spline_samples(const spline_curve& c) {
    std::vector<SplinePoint> out;
    for_each_spline_sample(c, [&](long double x, long double y) { out.push_back({x, y}); });
    return out;
}

int nearest_key_point(const spline_curve& c, int x, int y) {
    int best = -1;
    // The starting 0 is never compared: best < 0 makes the first point win outright.
    unsigned __int128 best_d2 = 0;
    for (int i = 0; i < int(c.points.size()); ++i) {
        // Squared distances in 128 bits: exact for any two 32-bit points.
        const uint64_t dx = uint64_t(std::abs(int64_t(c.points[size_t(i)].x) - x));
        const uint64_t dy = uint64_t(std::abs(int64_t(c.points[size_t(i)].y) - y));
        // Each difference fits in 32 bits, so its square fits in 64 bits, but the sum of two
        // squares may not; only the addition is done in 128 bits.
        const unsigned __int128 d2 = (unsigned __int128)(dx * dx) + (unsigned __int128)(dy * dy);
        // The strict < keeps the earlier point on ties.
        if (best < 0 || d2 < best_d2) best = i, best_d2 = d2;
    }
    return best;
}

bool pen_accepts(const spline_curve& c, int x, int y, long double distance) {
    if (c.points.empty()) return true;
    const spline_key_point& last = c.points.back();
    // The negated < accepts a point at exactly `distance` and also accepts when the distance is
    // NaN.
    return !(length((long double)x - last.x, (long double)y - last.y) < distance);
}

spline_curve make_spline_curve(const std::string& name, long double tension, long double bias, long double continuity,
                               bool closed) {
    spline_curve c;
    c.name = name;
    c.tension = tension;
    c.bias = bias;
    c.continuity = continuity;
    c.closed = closed ? 1 : 0;
    compute_spline_weights(c);
    return c;
}

// A document with no curves names its first one "Curve #1".
std::string new_curve_name(size_t count) { return "Curve #" + std::to_string(count + 1); }

void append_key_point(spline_curve& c, int x, int y) {
    spline_key_point k;
    k.x = x, k.y = y;
    k.computed = false;
    c.points.push_back(k);
    // Point i's tangents read points i - 1 .. i + 2: the two before the new point, and on a closed
    // curve the first one (whose predecessor it now is), depend on it.
    const int n = int(c.points.size());
    // With n = 5 the new point is index 4, and points 2 and 3 read it as their i + 2 and i + 1; an
    // index below 0 is skipped on short curves.
    for (int i : {n - 3, n - 2}) {
        if (i >= 0) c.points[size_t(i)].computed = false;
    }
    // On a closed curve, point 0's predecessor through spline_index is now the new last point.
    if (c.closed) c.points.front().computed = false;
}

void delete_key_point(spline_curve& c, int i) {
    if (i < 0 || i >= int(c.points.size())) return;
    c.points.erase(c.points.begin() + i);
    // The early return keeps spline_index from taking a modulo by zero on the now empty curve.
    if (c.points.empty()) return;
    // The points whose neighbourhood held the removed one: i - 2, i - 1 and the one now at i (on an
    // open curve past its end, the last one).
    compute_tangents_around(c, i, 2, 0);
}

void translate_spline(spline_curve& c, int dx, int dy) {
    for (spline_key_point& k : c.points) k.x = add_held(k.x, dx), k.y = add_held(k.y, dy);
}

void translate_key_point(spline_curve& c, int i, int dx, int dy) {
    if (i < 0 || i >= int(c.points.size())) return;
    spline_key_point& k = c.points[size_t(i)];
    k.x = add_held(k.x, dx), k.y = add_held(k.y, dy);
}

spline_curve* current_curve(Document& doc) {
    const int i = doc.current_spline;
    // A negative current_spline, or one past the end, names no curve.
    return i >= 0 && i < int(doc.splines.size()) ? &doc.splines[size_t(i)] : nullptr;
}

const spline_curve* current_curve(const Document& doc) {
    const int i = doc.current_spline;
    return i >= 0 && i < int(doc.splines.size()) ? &doc.splines[size_t(i)] : nullptr;
}

namespace {
int rounded(long double v) {
    // Round half to even, held in the int range (samples far off the surface stay far off).
    const long double r = std::nearbyint(v);
    // The negated comparisons also send NaN to INT_MIN, far off the surface.
    if (!(r >= INT_MIN)) return INT_MIN;
    if (!(r <= INT_MAX)) return INT_MAX;
    return int(r);
}
} // namespace

SurfaceRect render_spline(Document& doc, const spline_curve& c, SplineRender how, const SplineRenderTools& tools,
                          uint8_t value, bool render_min) {
    SurfaceRect changed;
    OpacityMap& sel = doc.selection;
    // A selection without pixels, or one sized differently from the surface, renders nothing and
    // returns the empty rectangle.
    if (sel.empty() || sel.width() != doc.surface_width || sel.height() != doc.surface_height) return changed;
    const SurfaceRect surface{0, 0, doc.surface_width - 1, doc.surface_height - 1};
    switch (how) {
    case SplineRender::AntialiasedLine: {
        // MIN lowers the selection bytes towards value and MAX raises them.
        const ParticleOverlay painter = render_min ? ParticleOverlay::Min : ParticleOverlay::Max;
        for_each_spline_sample(
            c, [&](long double x, long double y) { changed = unite_rects(changed, paint_particle(sel, painter, value, x, y)); },
            &surface, 2);
        break;
    }
    case SplineRender::Brush: {
        // The first sample stamps: the last stamp lies as far away as a point can.
        BrushPoints pts{INT_MIN, INT_MIN, INT_MIN, INT_MIN};
        // Samples within the brush's larger radius plus its deviation, plus one pixel, of the
        // surface can still paint it, so only segments beyond that margin are skipped.
        const int margin = std::max(tools.brush.rx(), tools.brush.ry()) + tools.brush.deviation + 1;
        for_each_spline_sample(
            c,
            [&](long double x, long double y) {
                changed = unite_rects(changed,
                                      brush_call(doc, tools.brush, tools.view, pts, rounded(x), rounded(y), false, false));
            },
            &surface, margin);
        break;
    }
    case SplineRender::Spray: {
        ParticleState particles;
        // Resets the spray state once, so its counter runs on across all samples of the curve
        // rather than restarting per segment.
        start_particle_press(particles, tools.spray);
        // Particles fly: no segment is skipped, every sample throws its particles.
        for_each_spline_sample(c, [&](long double x, long double y) {
            changed = unite_rects(changed, emit_particles(sel, particles, tools.spray, rounded(x), rounded(y), 0, 0));
        });
        break;
    }
    }
    return changed;
}

void show_spline_in_overlay(SplineOverlay& o, const spline_curve& c, int w, int h, bool samples) {
    for (const spline_key_point& k : c.points) o.crosses.push_back({(long double)k.x, (long double)k.y});
    // The crosses are added even when samples are off or the surface is empty.
    if (!samples || w <= 0 || h <= 0) return;
    const SurfaceRect surface{0, 0, w - 1, h - 1};
    std::vector<std::pair<int, int>> pixels;
    for_each_spline_sample(
        c,
        [&](long double x, long double y) {
            const int px = rounded(x), py = rounded(y);
            // Samples outside the w x h surface are dropped, so the margin of 1 above only decides
            // which segments are sampled at all.
            if (px < 0 || py < 0 || px >= w || py >= h) return;
            // Consecutive samples mostly share a pixel.
            if (!pixels.empty() && pixels.back() == std::pair{px, py}) return;
            pixels.emplace_back(px, py);
        },
        &surface, 1);
    // Each pixel once: an inversion drawn twice would vanish.
    pixels.insert(pixels.end(), o.samples.begin(), o.samples.end());
    std::sort(pixels.begin(), pixels.end());
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    o.samples = std::move(pixels);
}

} // namespace vlr
