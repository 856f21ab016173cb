#pragma once
// Shapes drawn into the selection map by the canvas tools, the whole-map selection commands, and the
// region helpers that effects use to find and place the selected area.
#include "velarium/document/composite.h"
#include "velarium/document/document.h"

#include <optional>

#include <cstdint>
#include <string>

namespace vlr {

// ---- shapes ----
//
// Every shape first clamps its corner points into the map (0..width-1, 0..height-1); the area shapes
// then order them so that left <= right and top <= bottom. Area shapes write `value` (they do not
// combine with what is there); the line accumulates. Each returns the rectangle of the map whose bytes
// may have changed (empty for a map without pixels).

// Every pixel of the closed rectangle.
SurfaceRect fill_selection_rectangle(OpacityMap& sel, int x1, int y1, int x2, int y2, uint8_t value);

// The inscribed ellipse: pixel (i, row) when
// hypot(2 (row - top) / (bottom - top) - 1, 2 (i - left) / (right - left) - 1) <= 1.00000000001.
// A rectangle of zero width or height fills its degenerate segment.
SurfaceRect fill_selection_ellipse(OpacityMap& sel, int x1, int y1, int x2, int y2, uint8_t value);

// The inscribed superellipse of order p: with u = |2 (i - left) / (right - left) - 1| and
// v = |2 (row - top) / (bottom - top) - 1|, pixel (i, row) when (u^p + v^p)^p <= 1.00000000001.
// Order 2 selects the ellipse. A rectangle of zero width or height fills its degenerate segment.
SurfaceRect fill_selection_superellipse(OpacityMap& sel, int x1, int y1, int x2, int y2, long double p,
                                        uint8_t value);

// A soft line from (x0, y0) to (x1, y1): one sample per pixel step along the major axis, and at each
// sample (x, y) the additive soft dot: every pixel (i, j) with i in trunc(x)-1..trunc(x)+1 and j in
// trunc(y)-1..trunc(y)+1 inside the map becomes min(255, byte + Round(value exp(-4 ((i-x)^2 + (j-y)^2)))).
SurfaceRect draw_selection_line(OpacityMap& sel, int x0, int y0, int x1, int y1, uint8_t value);

// The shape tools: "Line" (also each ray of the fan), "Rectangle", "Ellipse" and "SuperEllipse" from
// (x1, y1) to (x2, y2) into the document's selection with its shape value ("Val") and, for the
// superellipse, its order ("R"); the rectangle that may have changed.
enum class SelectionShape : uint8_t { Line, Rectangle, Ellipse, SuperEllipse };
SurfaceRect draw_selection_shape(Document& doc, SelectionShape shape, int x1, int y1, int x2, int y2);

// The plain per-pixel rules of the ellipse and the superellipse (the fast versions above search
// each row's span ends); for tests.
SurfaceRect fill_selection_ellipse_reference(OpacityMap& sel, int x1, int y1, int x2, int y2, uint8_t value);
SurfaceRect fill_selection_superellipse_reference(OpacityMap& sel, int x1, int y1, int x2, int y2, long double p,
                                                  uint8_t value);

// ---- whole-map commands ----

// "Neg.": every selection byte s becomes 255 - s.
void negate_selection(OpacityMap& sel);

// A byte typed into "Val" or "Const.": the text read as a real (locale separator "." or ","), rounded
// half to even and limited to 0..255. Throws vlr::Error "'<text>' is not a valid floating point value"
// for text that is not a number.
uint8_t selection_byte_from_text(const std::string& text);

// The superellipse order typed into "R". Throws as above.
long double superellipse_order_from_text(const std::string& text);

// The superellipse order as the input box shows it ("4", "2.5").
std::string superellipse_order_text(long double order);

// ---- regions ----

// The smallest and largest x and y of the selection bytes strictly above `threshold`. With none the
// result is (surface width, surface height, 0, 0), an empty rectangle.
SurfaceRect selection_bounds(const OpacityMap& sel, uint8_t threshold);

// The layer's canvas rectangle: x + surface_offset_x .. x + surface_offset_x + width - 1, likewise y.
SurfaceRect layer_canvas_rect(const Document& doc, const layer& l);

// The region intersected with the layer's canvas rectangle.
SurfaceRect clip_to_layer(const Document& doc, const layer& l, const SurfaceRect& region);

// How far a layer must grow on each side to contain a region, in surface pixels. With
// lx = x + surface_offset_x and ly = y + surface_offset_y (the canvas rectangle, whatever the view
// scale): left = max(0, lx - region.x1 + 1), right = max(0, region.x2 - lx - width + 1),
// top = max(0, ly - region.y1 + 1), bottom = max(0, region.y2 - ly - height + 1).
struct LayerGrowth {
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const LayerGrowth&) const = default;
};
LayerGrowth layer_growth_for_region(const Document& doc, const layer& l, const SurfaceRect& region);

// "Selection bounding-box" of "Redefine boundaries": the side amounts that make the layer cover the
// selection's bounds at threshold 2 exactly: left = lx - x1, right = x2 - lx - width + 1,
// up = ly - y1, down = y2 - ly - height + 1 (lx, ly the layer's canvas position). The "+ 1" keeps the
// bounds' last column and row, which the bare difference of the two edges would drop. nullopt for an
// empty selection.
struct CropMargins {
    int64_t left = 0, right = 0, up = 0, down = 0;
    bool operator==(const CropMargins&) const = default;
};
std::optional<CropMargins> selection_crop_margins(const Document& doc, const layer& l);

// Grows layer `index` (crop/expand with keep: new pixels white with opacity 0) to contain the region,
// and returns the region clipped to the grown layer. An empty region, or no such layer, changes
// nothing (the region is still clipped to the layer when there is one). No history, no redraw.
SurfaceRect grow_layer_for_region(Document& doc, int index, const SurfaceRect& region);

} // namespace vlr
