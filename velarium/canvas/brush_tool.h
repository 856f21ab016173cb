#pragma once
// The brush and spray settings the canvas tools paint with, shared by every document window, and the
// brush outline that follows the mouse.
#include "velarium/canvas/brush_engine.h"
#include "velarium/canvas/brush_settings.h"
#include "velarium/canvas/particles.h"

#include <span>

namespace vlr {

// One set per main window (and per `vlr stroke`): the brush settings window and the "Spray Brush
// Settings" window edit it, the "Brush" and "Spray" tools read it at every event.
struct BrushTools {
    BrushSettings brush;
    SpraySettings spray;  // as stored from the typed fields (store_spray_settings)
};

// The brush as the engine reads it: the current mask (shared, not copied), Applies, the deviation,
// the minimum distance and the combine rule.
BrushParams brush_params(const BrushSettings& settings);

// The brush outline: an ellipse with the mask radii around a canvas point, drawn over the picture
// (never into it) while the "Brush" tool in "Selection" mode moves without the left button.
struct BrushOutline {
    bool visible = false;
    int x = 0, y = 0;    // centre
    int rx = 0, ry = 0;  // radii
    // The surface pixels it covers (empty when hidden); bounds in 64 bits, held in the int range.
    SurfaceRect bounds() const;
    bool operator==(const BrushOutline&) const = default;
};

// A canvas point of a scripted stroke.
struct StrokePoint {
    int x = 0, y = 0;
};

// One stroke of the "Brush" tool as a user paints it in a window at view scale 1 with the left
// button: a press at the first point, a move to each further point, the release at the last. The
// canvas tools do the painting, so the selection map ends exactly as the window leaves it (the shown
// image follows the document's selection view). The selection map is fitted to the surface first;
// the document's active tool and view scale are restored afterwards. Returns the painted rectangle.
// Throws vlr::Error for an empty list of points.
SurfaceRect paint_brush_stroke(Document& doc, BrushTools& tools, std::span<const StrokePoint> points);

} // namespace vlr
