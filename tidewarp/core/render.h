#pragma once
// Opening a picture, the extrapolation forms, bilinear sampling through the displacement map and
// the render routines of the three display modes.
#include "imaging/picture.h"
#include "imaging/progress.h"
#include "tidewarp/core/model.h"

#include <optional>
#include <string>

namespace tidewarp {

// Integer form against bound b = size - 1 (neighbour pixels); 0 when b is 0.
//   Boundary: max(0, min(a, b)); Mirror: a' = |a|, q = a' div b: b - a' mod b for odd q, a' mod b for
//   even q; Wrap: |a| mod (b + 1).
int64_t extrapolate_index(Extrapolation mode, int64_t a, int64_t b);
// Real form against bound B = size - 1 (interpolation weights); 0 when B is 0.
long double extrapolate_real(Extrapolation mode, long double v, long double B);

// Opens a picture: colour (and alpha when the picture has its own), identity map, frozen map 0,
// shown = the colour. A display mode that reads alpha falls back to RGB for a picture without it.
// `progress` hears how far the identity map (the bulk of the work: 32 bytes a pixel) has come; when
// it asks to stop, vlr::Cancelled is thrown and the model is as it was.
void open_picture(Model& m, vlr::Picture picture, const vlr::ProgressFn& progress = {});

// The displacement map becomes the identity (the shown picture is not rendered).
void reset_map(Model& m);

// Bilinear samples at a source position with the model's extrapolation mode. A position that is not
// finite throws the evaluator's floating-point error ("Invalid floating point operation").
Rgb sample_colour(const Model& m, SourcePos p);
uint8_t sample_alpha(const Model& m, SourcePos p);

// Renders the (clamped) rectangle of the shown picture with the current display mode, tint and
// backdrop; returns the rectangle drawn.
Rect render_rect(Model& m, Rect r);
// The same with the rows on the calling thread only (threads false) or split across workers.
Rect render_rect(Model& m, Rect r, bool threads);
inline Rect render_all(Model& m) { return render_rect(m, m.whole()); }
// The same render written straight from the rules, pixel by pixel in extended precision, on one
// thread. render_rect gives identical pixels; tests compare the two.
Rect render_rect_reference(Model& m, Rect r);

// The result handed back to the host: the plain bilinear colour (no tint, no backdrop), with the
// bilinear alpha when the picture came with alpha.
vlr::Picture output_picture(const Model& m);

// Saves output_picture by the extension of `path` (a BMP at 32 bits per pixel, the alpha as the
// fourth byte, when the picture came with alpha; else 24): what "Save image" and `--apply-map` write.
// Display modes, tint and backdrop never reach a file. Throws vlr::Error; an old file stays whole.
void save_output_picture(const Model& m, const std::string& path);

} // namespace tidewarp
