#pragma once
// "Resize (Resample)": one layer ("Layer resize") or the whole surface with all its layers ("Resize
// surface (all layers)").
#include "velarium/canvas/worksurface.h"
#include "velarium/commands/session.h"
#include "velarium/effects/registry.h"
#include "velarium/effects/resample.h"

namespace vlr::commands {

// The KEY=VALUE texts of the effect "resize" for a new size and settings.
std::vector<ParamText> resize_params(int width, int height, const ResampleSettings& settings);

// "Apply" (layer): layer `layer_index` is resampled from its current size to width x height through
// the effect "resize" (apply_effect: a kind-1 entry "Redimensionare" recorded only when the work went
// through). Nothing happens without a document or such a layer, and when the size is unchanged (not
// even a history entry). The settings and the size (at least 1 x 1, within the picture pixel limit)
// are checked first: vlr::Error, nothing changed, nothing recorded.
Change resize_layer(Session& s, int layer_index, int width, int height, const ResampleSettings& settings);

// "Apply" (surface): with the surface's size SW x SH as it is now, fx = width / SW and fy = height /
// SH. Every layer is resampled to round(w fx) x round(h fy) (never below 1 x 1) and its position
// becomes (round(x fx), round(y fy)), each layer after a kind-1 entry "Redimensionare" unless
// `keep_history` is false (a layer whose size and position stay records nothing). Then the surface
// size becomes round(SW fx) x round(SH fy) and its offset (round(Tx fx), round(Ty fy)): these go into
// `fields` (the Worksurface Control's fields, which keep their scale, name and identifier) and the
// Worksurface Control's "Apply" runs (apply_surface, with its own "Canvas change" entry for layer
// `layer_index` while the document records surface changes). Rounding is halves to even.
// All layers are resampled under one progress before anything changes: a cancel, settings that are
// refused, or a surface the Worksurface Control refuses leave the document and its history as they
// were (vlr::Error / Cancelled). Nothing happens without a document. Throws vlr::Error
// "The new surface size must be at least 1 x 1 pixels" for a width or height below 0.5.
Change resize_surface(Session& s, long double width, long double height, const ResampleSettings& settings,
                      bool keep_history, WorksurfaceFields& fields, int layer_index);

} // namespace vlr::commands
