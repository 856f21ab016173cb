#include "velarium/commands/associated_effect.h"

#include "velarium/document/blend.h"

#include <algorithm>

namespace vlr {

void ConstantColourEffect::apply(const SurfaceRect& region, const EffectTarget& t) const {
    if (!t.bitmap || !t.opacity || region.empty()) return;
    RgbMap& bitmap = *t.bitmap;
    OpacityMap& opacity = *t.opacity;
    // The region clipped to the layer and to the selection map, should a caller pass more.
    int x1 = std::max(region.x1, t.left), y1 = std::max(region.y1, t.top);
    int x2 = std::min<int64_t>(region.x2, int64_t(t.left) + bitmap.width() - 1);
    int y2 = std::min<int64_t>(region.y2, int64_t(t.top) + bitmap.height() - 1);
    if (t.selection) {
        x1 = std::max(x1, 0), y1 = std::max(y1, 0);
        x2 = std::min(x2, t.selection->width() - 1), y2 = std::min(y2, t.selection->height() - 1);
    }
    const BlendContext ctx;
    for (int y = y1; y <= y2; ++y) {
        const uint8_t* sel = t.selection ? t.selection->row(y) : nullptr;
        Rgb* px = bitmap.row(y - t.top);
        uint8_t* op = opacity.row(y - t.top);
        for (int x = x1; x <= x2; ++x) {
            const int lx = x - t.left;
            const uint8_t s = sel ? sel[x] : uint8_t(255);
            // "Foreground": new opacity max(o, s), weight s.
            const long double w = s / 255.0L;
            px[lx] = blend_normal(px[lx], colour, w, t.channel_opacity[0] * w, t.channel_opacity[1] * w,
                                  t.channel_opacity[2] * w, ctx);
            op[lx] = std::max(op[lx], s);
        }
    }
}

std::shared_ptr<const AssociatedEffect> default_associated_effect() {
    return std::make_shared<ConstantColourEffect>();
}

} // namespace vlr
