#pragma once
// Spline curves: Kochanek-Bartels weights and tangents, the cubic Hermite segments between key
// points, sampling (preview and render), the nearest key point, the pen's distance rule, editing
// key points and curves, and rendering a curve into the selection map with the soft line, the brush
// or the particle spray. Plain logic without widgets; the curves are the document's `splines`.
#include "velarium/canvas/brush_engine.h"
#include "velarium/canvas/particles.h"
#include "velarium/document/document.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

// How "Render" deposits the curve into the selection map.
enum class SplineRender { AntialiasedLine, Brush, Spray };

// The settings of the spline tools and the "Spline Editor" that are not the document's own. One set
// per main window: the editor edits it, the canvas tools read it at every event.
struct SplineTools {
    bool add_new_curve = true;  // "Add new curve on click"
    // "Tension:", "Bias:", "Continuity:" and "Closed curve" as last read from the editor.
    long double tension = 0, bias = 0, continuity = 0;
    bool closed = true;
    int32_t selected_key_point = 0;  // 0-based ("Selected KP:" shows it + 1)
    int32_t pen_distance = 123;      // "Distance:" 1..200
    uint8_t render_value = 128;      // the soft line's value
    bool render_min = false;         // "MIN" (else "MAX"): the soft line's particle painter
    SplineRender render = SplineRender::AntialiasedLine;
};

// A real point on a curve.
struct SplinePoint {
    long double x = 0, y = 0;
    bool operator==(const SplinePoint&) const = default;
};

// ---- the curve's mathematics ---------------------------------------------------------------------

// Kochanek-Bartels weights from tension T, bias B and continuity C:
// K1 = (1 - T)(1 - C)(1 + B) / 2, K2 = (1 - T)(1 + C)(1 - B) / 2,
// K3 = (1 - T)(1 + C)(1 + B) / 2, K4 = (1 - T)(1 - C)(1 - B) / 2.
void compute_spline_weights(spline_curve& c);

// Index i of a curve of n points brought into 0..n-1: modulo n for closed curves (-1 is the last
// point, n the first, so a closed curve is smooth at its first point too), clamped for open ones
// ("Boundary"). n must be at least 1.
int spline_index(const spline_curve& c, int i);

// Tangents of key point i (p = i - 1, q = i + 1, r = i + 2 through spline_index), per axis:
// outgoing at i = K1 (P[i] - P[p]) + K2 (P[q] - P[i]); incoming at q (stored at i) =
// K3 (P[q] - P[i]) + K4 (P[r] - P[q]). The point's computed flag becomes 1. Nothing for i outside
// the curve.
void compute_tangents(spline_curve& c, int i);
// The tangents of every point whose computed flag is 0.
void compute_stale_tangents(spline_curve& c);
// The tangents of every point.
void compute_all_tangents(spline_curve& c);
// The tangents of points i - before .. i + after, each index through spline_index (duplicates are
// computed once more, which changes nothing).
void compute_tangents_around(spline_curve& c, int i, int before, int after);

// Segments: an open curve of n points has n - 1 (none for 0 or 1 point), a closed one n.
int spline_segment_count(const spline_curve& c);

// Segment i from P[i] to P[j] (j = i + 1, or 0 after the last point) at t in [0, 1]:
// h00 = 2t^3 - 3t^2 + 1, h10 = t^3 - 2t^2 + t, h11 = t^3 - t^2,
// point = h00 P[i] + (1 - h00) P[j] + h10 outgoing(i) + h11 incoming stored at i.
SplinePoint spline_segment_point(const spline_curve& c, int i, long double t);

// The samples of the preview and the render, segment by segment: t starts at 0 and grows by
// 0.1 / |P[i] - P[j]| while t < 1 (one sample per tenth of a pixel of chord length).
// A segment of chord length 0 (two equal consecutive key points, or a closed curve of one point)
// steps by 0.1 / L instead, L the length of its Bezier control polygon (P[i], P[i] + outgoing / 3,
// P[j] - incoming / 3, P[j]), which bounds the loop it may still describe; when L is 0 too (or not
// finite) the segment samples its start point once.
// With `clip` given, a segment whose control polygon lies wholly outside `clip` grown by `margin`
// is not sampled (the curve lies inside that polygon's hull, so none of its samples would reach it).
void for_each_spline_sample(const spline_curve& c, const std::function<void(long double x, long double y)>& f,
                            const SurfaceRect* clip = nullptr, int margin = 0);
std::vector<SplinePoint> spline_samples(const spline_curve& c);

// ---- key points and curves -----------------------------------------------------------------------

// The key point nearest to (x, y) by Euclidean distance, the first on ties; -1 for a curve without
// points.
int nearest_key_point(const spline_curve& c, int x, int y);

// The pen appends (x, y) unless it lies closer than `distance` to the last key point (a curve
// without points takes any point).
bool pen_accepts(const spline_curve& c, int x, int y, long double distance);

// A curve started on the canvas or added in the editor: the name, T, B, C and closed as given, the
// weights computed, no points.
spline_curve make_spline_curve(const std::string& name, long double tension, long double bias, long double continuity,
                               bool closed);

// The name of a curve started on the canvas in a document that holds `count` curves before it:
// "Curve #" + (count + 1).
std::string new_curve_name(size_t count);

// Appends key point (x, y) with its computed flag 0. The tangents of the points that depend on the
// new point (the two before it and, on a closed curve, the first one) are no longer up to date: their
// flags become 0 as well.
void append_key_point(spline_curve& c, int x, int y);

// Removes key point i and recomputes the tangents of the points around the gap (the two before it and
// the one that took its place); nothing for i outside the curve. Removing the last point leaves an
// empty curve.
void delete_key_point(spline_curve& c, int i);

// Every key point moves by (dx, dy), held inside the 32-bit range; the tangents stay.
void translate_spline(spline_curve& c, int dx, int dy);
// Key point i moves by (dx, dy), held inside the 32-bit range.
void translate_key_point(spline_curve& c, int i, int dx, int dy);

// The document's current curve (`current_spline`), or nullptr when it names none.
spline_curve* current_curve(Document& doc);
const spline_curve* current_curve(const Document& doc);

// ---- rendering -----------------------------------------------------------------------------------

// What rendering with the brush or the spray paints with.
struct SplineRenderTools {
    BrushParams brush;                  // the brush (its mask, Applies, deviation, distance, rule)
    BrushView view = BrushView::Tinted;  // the brush routine the selection view chooses
    SpraySettings spray;                 // the particle spray's settings
};

// Renders curve `c` into the document's selection map, at every sample in order:
// - AntialiasedLine: the particle painter MAX (or MIN with `render_min`) deposits `value` at the
//   sample's real position;
// - Brush: brush_call at the rounded sample with force, repaint and show off (the first sample always
//   stamps; then the brush's minimum distance applies);
// - Spray: emit_particles at the rounded sample (no mouse movement), the spray's parameters set to
//   their middle values and its counter at 0 before the first sample.
// Samples that cannot reach the surface are skipped. Returns the bounding box of what changed; the
// caller redraws the selection view over it. Nothing happens while the selection does not have the
// surface's size.
SurfaceRect render_spline(Document& doc, const spline_curve& c, SplineRender how, const SplineRenderTools& tools,
                          uint8_t value, bool render_min);

// ---- the canvas overlay --------------------------------------------------------------------------

// What the spline tools show over the picture (never in it): the key-point crosses, the preview's
// sample pixels and the circle on the selected key point.
struct SplineOverlay {
    std::vector<SplinePoint> crosses;  // key points (surface coordinates)
    std::vector<std::pair<int, int>> samples;  // distinct rounded sample pixels inside the surface
    std::optional<SplinePoint> circle;          // the active key point's circle
    bool empty() const { return crosses.empty() && samples.empty() && !circle; }
};

// The crosses of every key point of `c` and, when `samples`, its preview pixels inside a w x h
// surface (each pixel once).
void show_spline_in_overlay(SplineOverlay& o, const spline_curve& c, int w, int h, bool samples);

} // namespace vlr
