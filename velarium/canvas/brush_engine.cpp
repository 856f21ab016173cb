/*
 * Applies brush masks to the document's selection bytes and keeps the shown image in step with
 * them. brush_call, brush_call_reference and stamp_brush_call share one outline: an optional
 * minimum-distance check against the last stamp position held in BrushPoints, a check that the
 * selection and mask are ready, then `applies` jittered stamps whose changed rectangles are united
 * into the result. spray_call uses the same outline without the distance check. brush_stroke and
 * stroke_with repeat a brush at each point of a line, while airbrush_tick and spray_tick drive the
 * brushes from the mouse on each tick. The *_reference functions walk every mask pixel and call
 * combine one byte at a time, where the others work row by row.
 */
#include "velarium/canvas/brush_engine.h"

#include "base/random.h"
#include "velarium/canvas/selection.h"

#include <cmath>
#include <limits>

namespace vlr {

namespace detail {
// nearbyint uses the current rounding mode, ties to even by default, so 2.5 gives 2; the clamp
// keeps out-of-range values such as 1e12 from overflowing the cast and gives INT_MAX instead.
int stroke_round(long double v) {
    const long double r = std::nearbyint(v);
    return static_cast<int>(std::clamp<long double>(r, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
} // namespace detail

namespace {

// Saturates an int64 coordinate back into int, so stamp rectangles near the int limits stop at the
// limit instead of wrapping.
int clamp_to_int(int64_t v) {
    return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The combine rule over one row of n bytes: sel[k] = combine(sel[k], mask[k]).
template <CombineRule R>
void combine_row(uint8_t* sel, const uint8_t* mask, int n) {
    // Works in int, so old + b and old - b cannot wrap in uint8: Add with 200 and 100 gives 300,
    // stored as 255, and Subtract with 50 and 80 gives -30, stored as 0.
    for (int k = 0; k < n; ++k) {
        const int old = sel[k], b = mask[k];
        if constexpr (R == CombineRule::Max) sel[k] = static_cast<uint8_t>(old > b ? old : b);
        else if constexpr (R == CombineRule::Min) sel[k] = static_cast<uint8_t>(old < 255 - b ? old : 255 - b);
        else if constexpr (R == CombineRule::Add) sel[k] = static_cast<uint8_t>(old + b > 255 ? 255 : old + b);
        else sel[k] = static_cast<uint8_t>(old - b < 0 ? 0 : old - b);
    }
}

// The rule is chosen once per row, so the inner loop has no switch for each byte.
void combine_row(CombineRule rule, uint8_t* sel, const uint8_t* mask, int n) {
    switch (rule) {
    case CombineRule::Max: combine_row<CombineRule::Max>(sel, mask, n); break;
    case CombineRule::Min: combine_row<CombineRule::Min>(sel, mask, n); break;
    case CombineRule::Add: combine_row<CombineRule::Add>(sel, mask, n); break;
    case CombineRule::Subtract: combine_row<CombineRule::Subtract>(sel, mask, n); break;
    }
}

bool view_ready(const Document& doc) {
    const int w = doc.surface_width, h = doc.surface_height;
    // The view follows only when both shown and clean match the surface size; otherwise the
    // selection still changes but the shown image is left as it is.
    return doc.shown.width() == w && doc.shown.height() == h && doc.clean.width() == w && doc.clean.height() == h;
}

// The shown image follows the selection over r: the grey brush writes the byte into blue (when show),
// the tinted brush sets the tinted view of the byte over the clean pixel.
void follow_view(Document& doc, BrushView view, bool show, const SurfaceRect& r) {
    if (r.empty() || !view_ready(doc)) return;
    if (view == BrushView::Grey) {
        // A grey brush with show false leaves the shown image untouched.
        if (!show) return;
        for (int y = r.y1; y <= r.y2; ++y) {
            const uint8_t* s = doc.selection.row(y);
            Rgb* out = doc.shown.row(y);
            for (int x = r.x1; x <= r.x2; ++x) out[x].b = s[x];
        }
        return;
    }
    // The tinted view of the rectangle is what draw_selection_view draws with view 2 (its table-driven
    // rows); the document's own view setting is restored afterwards.
    const uint8_t kept = doc.selection_view;
    doc.selection_view = 2;
    draw_selection_view(doc, r);
    doc.selection_view = kept;
}

bool selection_ready(const Document& doc) {
    // An empty selection also counts as not ready, so every brush returns an empty rectangle.
    return doc.selection.width() == doc.surface_width && doc.selection.height() == doc.surface_height &&
           !doc.selection.empty();
}

// Unless forced, a call closer than the minimum distance to the last stamp does nothing.
bool passes_distance(const BrushParams& brush, const BrushPoints& pts, int x, int y, bool force) {
    if (force) return true;
    // Equality passes: with the last stamp at (10,10), a call at (13,14) is at d = 5, so a
    // min_distance of 6 refuses it, and its point is not recorded as the new stamp position.
    const long double d = std::hypot(static_cast<long double>(x) - pts.stamp_x, static_cast<long double>(y) - pts.stamp_y);
    return !(d < brush.min_distance);
}

// The jittered centre of one apply: x + RandInt(2d) - d, then y + RandInt(2d) - d.
void jitter(const BrushParams& brush, int x, int y, int& cx, int& cy) {
    // A negative deviation counts as 0, 2d is capped at the uint32 maximum, and int64 arithmetic
    // with clamp_to_int keeps the centre from overflowing; x takes its random draw before y.
    const int64_t d = std::max<int32_t>(brush.deviation, 0);
    const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(2 * d, std::numeric_limits<uint32_t>::max()));
    cx = clamp_to_int(int64_t(x) + random::next_int(n) - d);
    cy = clamp_to_int(int64_t(y) + random::next_int(n) - d);
}

template <class Stamp>
SurfaceRect brush_call_with(Document& doc, const BrushParams& brush, BrushView view, BrushPoints& pts, int x, int y,
                            bool force, bool show, Stamp&& stamp) {
    // The stamp position moves as soon as the distance check passes, before the readiness check,
    // so a call that stamps nothing still moves the reference point.
    if (!passes_distance(brush, pts, x, y, force)) return {};
    pts.stamp_x = x;
    pts.stamp_y = y;
    if (!selection_ready(doc) || brush.mask.empty()) return {};
    SurfaceRect changed;
    // An applies value below 1 still stamps once.
    for (int a = 0, n = std::max<int32_t>(brush.applies, 1); a < n; ++a) {
        int cx, cy;
        jitter(brush, x, y, cx, cy);
        const SurfaceRect r = stamp(cx, cy);
        // Each stamp's rectangle is brought into the view straight after it, before the next
        // jittered stamp.
        follow_view(doc, view, show, r);
        changed = unite_rects(changed, r);
    }
    return changed;
}

} // namespace

SurfaceRect stamp_rect_unclipped(int cx, int cy, int rx, int ry) {
    return {clamp_to_int(int64_t(cx) - rx), clamp_to_int(int64_t(cy) - ry), clamp_to_int(int64_t(cx) + rx),
            clamp_to_int(int64_t(cy) + ry)};
}

SurfaceRect stamp_rect_clipped(int w, int h, int cx, int cy, int rx, int ry) {
    const int64_t x1 = std::max<int64_t>(0, int64_t(cx) - rx), x2 = std::min<int64_t>(int64_t(w) - 1, int64_t(cx) + rx);
    const int64_t y1 = std::max<int64_t>(0, int64_t(cy) - ry), y2 = std::min<int64_t>(int64_t(h) - 1, int64_t(cy) + ry);
    if (x1 > x2 || y1 > y2) return {};
    return {int(x1), int(y1), int(x2), int(y2)};
}

SurfaceRect stamp_mask(OpacityMap& sel, const OpacityMap& mask, int cx, int cy, CombineRule rule) {
    // The mask is centred on (cx, cy): width 5 gives rx = 2, and width 4 gives rx = 1, so an even
    // mask reaches one pixel further to the right than to the left.
    const int rx = (mask.width() - 1) / 2, ry = (mask.height() - 1) / 2;
    if (mask.empty() || sel.empty()) return {};
    const SurfaceRect r = stamp_rect_clipped(sel.width(), sel.height(), cx, cy, rx, ry);
    if (r.empty()) return r;
    // selection(j, row) = combine(old, mask(j - cx + rx, row - cy + ry)) over the clipped rectangle
    const int mx = r.x1 - cx + rx, n = r.width();
    for (int row = r.y1; row <= r.y2; ++row)
        combine_row(rule, sel.row(row) + r.x1, mask.row(row - cy + ry) + mx, n);
    return r;
}

SurfaceRect stamp_mask_reference(OpacityMap& sel, const OpacityMap& mask, int cx, int cy, CombineRule rule) {
    const int rx = (mask.width() - 1) / 2, ry = (mask.height() - 1) / 2;
    SurfaceRect changed;
    for (int my = 0; my < mask.height(); ++my)
        for (int mx = 0; mx < mask.width(); ++mx) {
            // Mask pixel (mx, my) lands on the surface at (cx - rx + mx, cy - ry + my); pixels
            // outside the selection are skipped.
            const int64_t x = int64_t(cx) - rx + mx, y = int64_t(cy) - ry + my;
            if (x < 0 || y < 0 || x >= sel.width() || y >= sel.height()) continue;
            sel(int(x), int(y)) = combine(rule, sel(int(x), int(y)), mask(mx, my));
            // The result grows one pixel at a time into the bounding box of the touched pixels.
            changed = unite_rects(changed, SurfaceRect{int(x), int(y), int(x), int(y)});
        }
    return changed;
}

SurfaceRect brush_call(Document& doc, const BrushParams& brush, BrushView view, BrushPoints& pts, int x, int y,
                       bool force, bool show) {
    // The row-based stamp; brush_call_with does the distance check, the jitter and the view.
    return brush_call_with(doc, brush, view, pts, x, y, force, show, [&](int cx, int cy) {
        return stamp_mask(doc.selection, brush.mask, cx, cy, brush.combine);
    });
}

SurfaceRect brush_call_reference(Document& doc, const BrushParams& brush, BrushView view, BrushPoints& pts, int x,
                                 int y, bool force, bool show) {
    if (!passes_distance(brush, pts, x, y, force)) return {};
    pts.stamp_x = x;
    pts.stamp_y = y;
    if (!selection_ready(doc) || brush.mask.empty()) return {};
    // Decided once for the whole call, so either every touched pixel updates the shown image or
    // none does.
    const bool ready = view_ready(doc);
    const Rgb tint{doc.selection_tint_r, doc.selection_tint_g, doc.selection_tint_b};
    SurfaceRect changed;
    for (int a = 0, n = std::max<int32_t>(brush.applies, 1); a < n; ++a) {
        int cx, cy;
        jitter(brush, x, y, cx, cy);
        const int rx = brush.rx(), ry = brush.ry();
        for (int my = 0; my < brush.mask.height(); ++my)
            for (int mx = 0; mx < brush.mask.width(); ++mx) {
                const int64_t px = int64_t(cx) - rx + mx, py = int64_t(cy) - ry + my;
                if (px < 0 || py < 0 || px >= doc.surface_width || py >= doc.surface_height) continue;
                uint8_t& s = doc.selection(int(px), int(py));
                s = combine(brush.combine, s, brush.mask(mx, my));
                changed = unite_rects(changed, SurfaceRect{int(px), int(py), int(px), int(py)});
                if (!ready) continue;
                Rgb& out = doc.shown(int(px), int(py));
                if (view == BrushView::Grey) {
                    // The grey view writes the new byte into blue only when show is set.
                    if (show) out.b = s;
                } else {
                    const Rgb c = doc.clean(int(px), int(py));
                    // The tinted pixel is worked out here from the clean pixel and the document's
                    // tint, one channel at a time, instead of through draw_selection_view.
                    out = Rgb{selection_tint(s, tint.r, c.r), selection_tint(s, tint.g, c.g),
                              selection_tint(s, tint.b, c.b)};
                }
            }
    }
    return changed;
}

SurfaceRect stamp_brush_call(Document& doc, const BrushParams& brush, BrushPoints& pts, int x, int y, bool force,
                             const std::function<void(SurfaceRect& stamp)>& prepare,
                             const std::function<void(const SurfaceRect& stamp)>& apply) {
    if (!passes_distance(brush, pts, x, y, force)) return {};
    pts.stamp_x = x;
    pts.stamp_y = y;
    if (!selection_ready(doc) || brush.mask.empty()) return {};
    const bool recording = doc.history_recording;
    // History recording is off for the whole call, and Restore's destructor puts the old flag back
    // on every exit, including an exception thrown by prepare or apply.
    doc.history_recording = false;
    struct Restore {
        Document& doc;
        bool recording;
        ~Restore() { doc.history_recording = recording; }
    } restore{doc, recording};
    const int rx = brush.rx(), ry = brush.ry();
    // box starts with x1 = w and x2 = 0 and is widened by each stamp's unclipped rectangle, so the
    // result can reach outside the surface, unlike the clipped rectangles the other brushes
    // return.
    SurfaceRect box{doc.surface_width, doc.surface_height, 0, 0};
    for (int a = 0, n = std::max<int32_t>(brush.applies, 1); a < n; ++a) {
        int cx, cy;
        jitter(brush, x, y, cx, cy);
        const SurfaceRect whole = stamp_rect_unclipped(cx, cy, rx, ry);
        box = {std::min(box.x1, whole.x1), std::min(box.y1, whole.y1), std::max(box.x2, whole.x2),
               std::max(box.y2, whole.y2)};
        const SurfaceRect clipped = stamp_rect_clipped(doc.surface_width, doc.surface_height, cx, cy, rx, ry);
        if (clipped.empty()) continue;
        SurfaceRect r = clipped;
        // prepare may change r; the next step pulls it back inside the clipped rectangle.
        if (prepare) prepare(r);
        // what prepare leaves stays inside the clipped mask rectangle
        r = {std::max(r.x1, clipped.x1), std::max(r.y1, clipped.y1), std::min(r.x2, clipped.x2),
             std::min(r.y2, clipped.y2)};
        if (r.empty()) continue;
        // selection(j, row) = mask(j - cx + rx, row - cy + ry), copied
        for (int row = r.y1; row <= r.y2; ++row) {
            const uint8_t* m = brush.mask.row(row - cy + ry);
            uint8_t* s = doc.selection.row(row);
            // The mask bytes are copied over the selection, so brush.combine plays no part here.
            for (int j = r.x1; j <= r.x2; ++j) s[j] = m[j - cx + rx];
        }
        // apply receives the rectangle that was actually written.
        if (apply) apply(r);
    }
    return box;
}

SurfaceRect brush_stroke(Document& doc, const BrushParams& brush, BrushView view, BrushPoints& pts, int x0, int y0,
                         int x1, int y1, bool show) {
    SurfaceRect changed;
    // Every point uses force false, so points closer than min_distance to the last stamp are
    // skipped.
    for_each_stroke_point(x0, y0, x1, y1, [&](int x, int y) {
        changed = unite_rects(changed, brush_call(doc, brush, view, pts, x, y, false, show));
    });
    return changed;
}

SurfaceRect spray_call(Document& doc, const BrushParams& brush, BrushView view, BrushPoints& pts, long double density,
                       int x, int y, bool force, bool show) {
    // No minimum-distance check here: the position is recorded on every call.
    pts.stamp_x = x;
    pts.stamp_y = y;
    if (!selection_ready(doc) || brush.mask.empty()) return {};
    const int rx = brush.rx(), ry = brush.ry();
    SurfaceRect changed;
    for (int a = 0, n = std::max<int32_t>(brush.applies, 1); a < n; ++a) {
        int cx, cy;
        jitter(brush, x, y, cx, cy);
        const SurfaceRect r = stamp_rect_clipped(doc.surface_width, doc.surface_height, cx, cy, rx, ry);
        if (r.empty()) continue;
        for (int row = r.y1; row <= r.y2; ++row) {
            uint8_t* s = doc.selection.row(row);
            const uint8_t* m = brush.mask.row(row - cy + ry);
            for (int j = r.x1; j <= r.x2; ++j)
                if (force || random::next_real() < density)
                    s[j] = combine(brush.combine, s[j], m[j - cx + rx]);
        }
        // The whole stamp rectangle is brought into the view, even where no byte changed.
        follow_view(doc, view, show, r);
        changed = unite_rects(changed, r);
    }
    return changed;
}

BrushMethod brush_method_for(uint8_t selection_view, bool stamp_mode) {
    // 1 and 2 decide the method whatever stamp_mode is; other values give Stamp only when
    // stamp_mode is set.
    if (selection_view == 1) return BrushMethod::Grey;
    if (selection_view == 2) return BrushMethod::Tinted;
    return stamp_mode ? BrushMethod::Stamp : BrushMethod::Grey;
}

BrushView spray_view_for(uint8_t selection_view) {
    // Only 2 gives the tinted view; every other value is grey.
    return selection_view == 2 ? BrushView::Tinted : BrushView::Grey;
}

SurfaceRect stroke_with(int x0, int y0, int x1, int y1, bool show, const BrushFn& brush) {
    SurfaceRect changed;
    for_each_stroke_point(x0, y0, x1, y1, [&](int x, int y) { changed = unite_rects(changed, brush(x, y, false, show)); });
    return changed;
}

SurfaceRect airbrush_tick(BrushPoints& pts, int current_x, int current_y, bool selection_a, const BrushFn& brush) {
    SurfaceRect r;
    // When the mouse has not moved since the last tick, a forced stamp at that same point lets the
    // airbrush keep building up; otherwise a non-forced stroke from the last point uses
    // selection_a as show.
    if (current_x == pts.stroke_x && current_y == pts.stroke_y)
        r = brush(current_x, current_y, true, true);
    else
        r = stroke_with(pts.stroke_x, pts.stroke_y, current_x, current_y, selection_a, brush);
    // The stroke position advances in both cases, so the next tick starts from here.
    pts.stroke_x = current_x;
    pts.stroke_y = current_y;
    return r;
}

SurfaceRect spray_tick(Document& doc, const BrushParams& brush, BrushView view, BrushPoints& pts,
                       const SpraySettings& spray, ParticleState& particles, const SprayMouse& mouse) {
    // Nothing happens unless the button is held.
    if (!mouse.mouse_held) return {};
    switch (spray.mode) {
    case SprayMode::Airbrush:
        // show is true only when the document's selection view is 1.
        return airbrush_tick(pts, mouse.current_x, mouse.current_y, doc.selection_view == 1,
                             [&](int x, int y, bool force, bool show) {
                                 return brush_call(doc, brush, view, pts, x, y, force, show);
                             });
    case SprayMode::Simple:
        // The simple spray is never forced and always shows.
        return spray_call(doc, brush, view, pts, spray.density, mouse.current_x, mouse.current_y, false, true);
    case SprayMode::Classical: {
        if (!selection_ready(doc)) return {};
        // The particles use the mouse's movement; the repaint goes through draw_selection_view
        // with the document's own view setting, not the view argument.
        const SurfaceRect r = emit_particles(doc.selection, particles, spray, mouse.current_x, mouse.current_y,
                                             mouse.move_dx, mouse.move_dy);
        if (!r.empty()) draw_selection_view(doc, r);
        return r;
    }
    }
    return {};
}

} // namespace vlr
