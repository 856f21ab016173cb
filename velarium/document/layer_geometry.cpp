#include "velarium/document/layer_geometry.h"

#include <utility>

namespace vlr {

void load_bitmap_into_layer(layer& l, const RgbMap& picture, EdgeMode mode, uint8_t outside) {
    const OpacityMap old = l.opacity_map;  // shares the pixels: the old bytes stay readable
    const int ow = old.width(), oh = old.height();
    const int w = picture.width(), h = picture.height();
    OpacityMap next(w, h, outside);
    if (ow > 0 && oh > 0) {
        for (int y = 0; y < h; ++y) {
            const EdgePos py = edge(mode, y, oh);
            if (!py.inside) continue;
            const uint8_t* src = old.row(py.p);
            uint8_t* dst = next.row(y);
            for (int x = 0; x < w; ++x) {
                const EdgePos px = edge(mode, x, ow);
                if (px.inside) dst[x] = src[px.p];
            }
        }
    }
    l.bitmap = picture;
    l.opacity_map = std::move(next);
    l.width = w;
    l.height = h;
}

} // namespace vlr
