#include "velarium/canvas/selection_shapes.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/document/layer_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vlr {

namespace {

// An area shape's corners clamped into the map and ordered.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
};

bool ordered_box(const OpacityMap& sel, int x1, int y1, int x2, int y2, Box& b) {
    if (sel.empty()) return false;
    const int w = sel.width(), h = sel.height();
    x1 = std::clamp(x1, 0, w - 1), x2 = std::clamp(x2, 0, w - 1);
    y1 = std::clamp(y1, 0, h - 1), y2 = std::clamp(y2, 0, h - 1);
    b = Box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    return true;
}

SurfaceRect rect_of(const Box& b) { return SurfaceRect{b.left, b.top, b.right, b.bottom}; }

void fill_span(OpacityMap& sel, int y, int from, int to, uint8_t value) {
    if (to >= from) std::memset(sel.row(y) + from, value, size_t(to - from + 1));
}

void fill_box(OpacityMap& sel, const Box& b, uint8_t value) {
    for (int y = b.top; y <= b.bottom; ++y) fill_span(sel, y, b.left, b.right, value);
}

// The ellipse and superellipse tolerance.
constexpr long double kShapeLimit = 1.00000000001L;

// 2 (i - from) / (to - from) - 1, the position of i across [from, to] in -1..1.
inline long double across(int i, int from, int to) {
    return (long double)(2 * (int64_t(i) - from)) / (long double)(int64_t(to) - from) - 1.0L;
}

// The first i in [lo, hi] with inside(i), for a test that turns from false to true as i grows and holds
// at hi; the search gallops from the guess g, then bisects, so a good guess costs a few tests.
template <class Inside>
int first_inside(int lo, int hi, int g, const Inside& inside) {
    g = std::clamp(g, lo, hi);
    int64_t f, t;  // inside(f) is false (or f = lo - 1), inside(t) is true
    if (inside(g)) {
        t = g, f = int64_t(lo) - 1;
        for (int64_t step = 1;; step *= 2) {
            const int64_t c = t - step;
            if (c < lo) break;
            if (!inside(int(c))) {
                f = c;
                break;
            }
            t = c;
        }
    } else {
        f = g, t = hi;
        for (int64_t step = 1;; step *= 2) {
            const int64_t c = f + step;
            if (c >= hi) break;
            if (inside(int(c))) {
                t = c;
                break;
            }
            f = c;
        }
    }
    while (t - f > 1) {
        const int64_t mid = f + (t - f) / 2;
        if (inside(int(mid))) t = mid;
        else f = mid;
    }
    return int(t);
}

// The last i in [lo, hi] with inside(i), for a test that holds at lo and turns false as i grows.
template <class Inside>
int last_inside(int lo, int hi, int g, const Inside& inside) {
    // Mirrored: j = lo + hi - i turns from false to true as j grows.
    return lo + hi - first_inside(lo, hi, lo + hi - g, [&](int j) { return inside(lo + hi - j); });
}

// One row of an inscribed shape whose test `inside(i)` only depends on |across(i)|, growing with it:
// on the left half [left, cl] (across <= 0) the test turns from false to true as i grows, on the right
// half [cr, right] (across >= 0) from true to false. Each half's span end is searched with the very
// test the per-pixel rule uses, so the pixels are the same; `edge` (the approximate |across| where
// the test turns, NaN when unknown) only tells where to start looking.
template <class Inside>
void fill_row_by_search(OpacityMap& sel, int y, const Box& b, uint8_t value, long double edge, const Inside& inside) {
    const int64_t w = int64_t(b.right) - b.left;
    const int cl = int(b.left + w / 2), cr = int(b.left + (w + 1) / 2);
    int guess_left = b.left, guess_right = b.right;
    if (std::isfinite(edge) && edge >= 0 && edge <= 1) {
        guess_left = int(std::clamp<long double>(std::nearbyint(b.left + (1 - edge) * w / 2), b.left, cl));
        guess_right = int(std::clamp<long double>(std::nearbyint(b.left + (1 + edge) * w / 2), cr, b.right));
    }
    if (inside(cl)) fill_span(sel, y, first_inside(b.left, cl, guess_left, inside), cl, value);
    if (inside(cr)) fill_span(sel, y, cr, last_inside(cr, b.right, guess_right, inside), value);
}

bool degenerate(const Box& b) { return b.left == b.right || b.top == b.bottom; }


int32_t clamp32(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

// ---- shapes ----

SurfaceRect fill_selection_rectangle(OpacityMap& sel, int x1, int y1, int x2, int y2, uint8_t value) {
    Box b;
    if (!ordered_box(sel, x1, y1, x2, y2, b)) return {};
    fill_box(sel, b, value);
    return rect_of(b);
}

SurfaceRect fill_selection_ellipse(OpacityMap& sel, int x1, int y1, int x2, int y2, uint8_t value) {
    Box b;
    if (!ordered_box(sel, x1, y1, x2, y2, b)) return {};
    // A rectangle without width or height has no inside: its segment is filled instead.
    if (degenerate(b)) {
        fill_box(sel, b, value);
        return rect_of(b);
    }
    for (int y = b.top; y <= b.bottom; ++y) {
        const long double v = across(y, b.top, b.bottom);
        const long double edge = std::sqrt(std::max<long double>(0, 1 - v * v));
        fill_row_by_search(sel, y, b, value, edge,
                           [&](int i) { return std::hypot(v, across(i, b.left, b.right)) <= kShapeLimit; });
    }
    return rect_of(b);
}

SurfaceRect fill_selection_superellipse(OpacityMap& sel, int x1, int y1, int x2, int y2, long double p,
                                        uint8_t value) {
    Box b;
    if (!ordered_box(sel, x1, y1, x2, y2, b)) return {};
    if (degenerate(b)) {
        fill_box(sel, b, value);
        return rect_of(b);
    }
    // (u^p + v^p)^p grows with u for every order p (for p < 0 both powers turn round), so each half
    // row is one span.
    for (int y = b.top; y <= b.bottom; ++y) {
        const long double vp = std::pow(std::fabs(across(y, b.top, b.bottom)), p);
        // u^p + v^p = 1 where the test turns (for p != 0), so u = (1 - v^p)^(1/p) there.
        const long double edge = std::pow(1 - vp, 1 / p);
        fill_row_by_search(sel, y, b, value, edge, [&](int i) {
            return std::pow(std::pow(std::fabs(across(i, b.left, b.right)), p) + vp, p) <= kShapeLimit;
        });
    }
    return rect_of(b);
}

SurfaceRect fill_selection_ellipse_reference(OpacityMap& sel, int x1, int y1, int x2, int y2, uint8_t value) {
    Box b;
    if (!ordered_box(sel, x1, y1, x2, y2, b)) return {};
    if (degenerate(b)) {
        fill_box(sel, b, value);
        return rect_of(b);
    }
    for (int row = b.top; row <= b.bottom; ++row)
        for (int i = b.left; i <= b.right; ++i)
            if (std::hypot(across(row, b.top, b.bottom), across(i, b.left, b.right)) <= kShapeLimit) sel(i, row) = value;
    return rect_of(b);
}

SurfaceRect fill_selection_superellipse_reference(OpacityMap& sel, int x1, int y1, int x2, int y2, long double p,
                                                  uint8_t value) {
    Box b;
    if (!ordered_box(sel, x1, y1, x2, y2, b)) return {};
    if (degenerate(b)) {
        fill_box(sel, b, value);
        return rect_of(b);
    }
    for (int row = b.top; row <= b.bottom; ++row)
        for (int i = b.left; i <= b.right; ++i) {
            const long double u = std::fabs(across(i, b.left, b.right)), v = std::fabs(across(row, b.top, b.bottom));
            if (std::pow(std::pow(u, p) + std::pow(v, p), p) <= kShapeLimit) sel(i, row) = value;
        }
    return rect_of(b);
}

SurfaceRect draw_selection_line(OpacityMap& sel, int x0, int y0, int x1, int y1, uint8_t value) {
    if (sel.empty()) return {};
    const int w = sel.width(), h = sel.height();
    x0 = std::clamp(x0, 0, w - 1), x1 = std::clamp(x1, 0, w - 1);
    y0 = std::clamp(y0, 0, h - 1), y1 = std::clamp(y1, 0, h - 1);
    uint8_t* const data = sel.data();
    // The additive soft dot: byte = min(255, byte + Round(value exp(-4 d^2))) over the 3 x 3 pixels
    // around (trunc(x), trunc(y)) that lie inside the map.
    auto dot = [&](long double x, long double y) {
        const long double tx = std::trunc(x), ty = std::trunc(y);
        if (!(tx > -3 && tx < w + 2 && ty > -3 && ty < h + 2)) return;
        const int cx = int(tx), cy = int(ty);
        for (int j = std::max(cy - 1, 0); j <= std::min(cy + 1, h - 1); ++j)
            for (int i = std::max(cx - 1, 0); i <= std::min(cx + 1, w - 1); ++i) {
                const long double dx = i - x, dy = j - y;
                const long double add = std::nearbyint(value * std::exp(-4.0L * (dx * dx + dy * dy)));
                uint8_t& byte = data[size_t(j) * size_t(w) + size_t(i)];
                byte = uint8_t(std::min<long double>(255.0L, byte + add));
            }
    };
    if (x0 == x1) {
        // A vertical segment steps y.
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) dot(x0, y);
    } else {
        const long double m = (long double)(y1 - y0) / (long double)(x1 - x0);
        if (m >= 1 || m <= -1) {
            for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) dot((y - y0) / m + x0, y);
        } else {
            for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) dot(x, m * (x - x0) + y0);
        }
    }
    return SurfaceRect{std::max(std::min(x0, x1) - 1, 0), std::max(std::min(y0, y1) - 1, 0),
                       std::min(std::max(x0, x1) + 1, w - 1), std::min(std::max(y0, y1) + 1, h - 1)};
}

SurfaceRect draw_selection_shape(Document& doc, SelectionShape shape, int x1, int y1, int x2, int y2) {
    OpacityMap& sel = doc.selection;
    const uint8_t v = doc.shape_value;
    switch (shape) {
    case SelectionShape::Line: return draw_selection_line(sel, x1, y1, x2, y2, v);
    case SelectionShape::Rectangle: return fill_selection_rectangle(sel, x1, y1, x2, y2, v);
    case SelectionShape::Ellipse: return fill_selection_ellipse(sel, x1, y1, x2, y2, v);
    case SelectionShape::SuperEllipse: return fill_selection_superellipse(sel, x1, y1, x2, y2, doc.superellipse_order, v);
    }
    return {};
}

// ---- whole-map commands ----

void negate_selection(OpacityMap& sel) {
    uint8_t* p = sel.data();
    const size_t n = sel.size();
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t(255 - p[i]);
}

uint8_t selection_byte_from_text(const std::string& text) {
    const long double v = std::nearbyint(real_from_text(text));
    return uint8_t(std::clamp<long double>(v, 0, 255));
}

long double superellipse_order_from_text(const std::string& text) { return real_from_text(text); }

std::string superellipse_order_text(long double order) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.18Lg", order);
    return buf;
}

// ---- regions ----

SurfaceRect selection_bounds(const OpacityMap& sel, uint8_t threshold) {
    const int w = sel.width(), h = sel.height();
    SurfaceRect r{w, h, 0, 0};
    bool any = false;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = sel.row(y);
        int first = 0;
        while (first < w && row[first] <= threshold) ++first;
        if (first == w) continue;
        int last = w - 1;
        while (row[last] <= threshold) --last;
        if (!any) r.y1 = y, any = true;
        r.y2 = y;
        r.x1 = std::min(r.x1, first);
        r.x2 = std::max(r.x2, last);
    }
    return r;
}

SurfaceRect layer_canvas_rect(const Document& doc, const layer& l) {
    const int64_t lx = int64_t(l.x) + doc.surface_offset_x, ly = int64_t(l.y) + doc.surface_offset_y;
    return SurfaceRect{clamp32(lx), clamp32(ly), clamp32(lx + l.width - 1), clamp32(ly + l.height - 1)};
}

std::optional<CropMargins> selection_crop_margins(const Document& doc, const layer& l) {
    const SurfaceRect b = selection_bounds(doc.selection, 2);
    if (b.empty()) return std::nullopt;
    const int64_t lx = int64_t(l.x) + doc.surface_offset_x, ly = int64_t(l.y) + doc.surface_offset_y;
    return CropMargins{lx - b.x1, int64_t(b.x2) - lx - l.width + 1, ly - b.y1, int64_t(b.y2) - ly - l.height + 1};
}

SurfaceRect clip_to_layer(const Document& doc, const layer& l, const SurfaceRect& region) {
    const SurfaceRect c = layer_canvas_rect(doc, l);
    return SurfaceRect{std::max(region.x1, c.x1), std::max(region.y1, c.y1), std::min(region.x2, c.x2),
                       std::min(region.y2, c.y2)};
}

LayerGrowth layer_growth_for_region(const Document& doc, const layer& l, const SurfaceRect& region) {
    // Surface coordinates throughout: the layer covers lx .. lx + width - 1 on the canvas at any view
    // scale (the view scale only decides how the canvas is shown).
    const int64_t lx = int64_t(l.x) + doc.surface_offset_x, ly = int64_t(l.y) + doc.surface_offset_y;
    LayerGrowth g;
    g.left = clamp32(std::max<int64_t>(0, lx - region.x1 + 1));
    g.right = clamp32(std::max<int64_t>(0, int64_t(region.x2) - lx - l.width + 1));
    g.top = clamp32(std::max<int64_t>(0, ly - region.y1 + 1));
    g.bottom = clamp32(std::max<int64_t>(0, int64_t(region.y2) - ly - l.height + 1));
    return g;
}

SurfaceRect grow_layer_for_region(Document& doc, int index, const SurfaceRect& region) {
    if (index < 0 || index >= int(doc.layers.size())) return region;
    layer& l = doc.layers[size_t(index)];
    if (!region.empty()) {
        const LayerGrowth g = layer_growth_for_region(doc, l, region);
        grow_layer(l, g.top, g.right, g.left, g.bottom);
    }
    // The region never reaches past the layer, grown or not (a growth refused for its size leaves it
    // outside).
    return clip_to_layer(doc, l, region);
}

} // namespace vlr
