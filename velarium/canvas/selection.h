#pragma once
// The selection map and how it shows over the composite: the grey view ("Selection A"), the tinted
// view ("Selection B") and no view.
#include "velarium/document/composite.h"
#include "velarium/document/document.h"

#include <cstdint>

namespace vlr {

// The grey view's level of a clean pixel: Round(0.299 R + 0.587 G + 0.114 B), computed exactly as
// (299 R + 587 G + 114 B) / 1000 rounded half to even.
uint8_t selection_grey(Rgb c);

// The tinted view of one channel: Round(x t + (1 - x) c) with x = s / 510, computed exactly as
// (s t + (510 - s) c) / 510 rounded half to even.
uint8_t selection_tint(uint8_t s, uint8_t t, uint8_t c);

// Draws the document's selection view into `shown` over rectangle r (inclusive; clamped to the surface)
// from the clean composite and the selection map:
// view 1 (grey): red and green = selection_grey(clean pixel), blue = the selection byte;
// view 2 (tinted): each channel = selection_tint(s, tint channel, clean channel);
// any other view: the clean pixels.
// Nothing happens while the images or the selection do not have the surface's size.
void draw_selection_view(Document& doc, const SurfaceRect& r);
// The same over the whole surface.
void draw_selection_view(Document& doc);

// The plain per-pixel rule, for tests of the table-driven path above.
void draw_selection_view_reference(Document& doc, const SurfaceRect& r);

} // namespace vlr
