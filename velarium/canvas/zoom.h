#pragma once
// Zooming a document window: the view scale (canvas = window x view_scale) steps through a fixed list
// of magnifications, keeps the surface point under the mouse (or the view's centre) where it was,
// and fits the surface into the window. A view change only: nothing here touches the document's
// content or its history. The magnification is what "Scale:" shows, 1 / view_scale.
#include <span>

namespace vlr::zoom {

// The magnifications the zoom steps through, smallest first: 1/8, 1/6, 1/4, 1/3, 1/2, 1, 2, 3, 4,
// 6, 8, 12, 16.
std::span<const double> magnification_steps();

// The view scale of magnification m as "Apply" stores it: 1 / m in float, never below 0.025.
float view_scale_of(double magnification);

// The view scale one step in (larger) or out (smaller) from `view_scale`: the next listed
// magnification above or below the present one. At either end of the list (or beyond it) the
// present view scale is returned unchanged.
float zoomed_in(float view_scale);
float zoomed_out(float view_scale);

// The scroll position (window pixels) that keeps the surface point shown at `pointer` pixels into the
// visible part under the pointer when the view scale changes from `old_scale` to `new_scale`: the
// point is (scroll + pointer) x old_scale on the surface and lands at that / new_scale in the window.
// Held inside 0..max_scroll (max_scroll = zoomed content size - visible size, 0 when it fits).
int scroll_keeping_point(int scroll, int pointer, float old_scale, float new_scale, int max_scroll);

// The view scale that shows a surface of width x height whole in a visible area of view_width x
// view_height window pixels, as large as fits (Round(size / view scale) <= the visible size), never
// below 0.025. A surface or area without pixels gives 1.
float fit_view_scale(int width, int height, int view_width, int view_height);

} // namespace vlr::zoom
