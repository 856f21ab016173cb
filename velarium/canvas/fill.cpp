#include "velarium/canvas/fill.h"

namespace vlr {

SurfaceRect flood_fill(Document& doc, int x, int y, Rgb seed, const FillSettings& settings) {
    (void)doc, (void)x, (void)y, (void)seed, (void)settings;
    return SurfaceRect{};
}

} // namespace vlr
