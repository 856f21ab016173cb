#pragma once
// What the formula-effect tests share: a layer of random colours and opacity, and the per-pixel rule
// written out plainly (columns in turn, rows within a column, each formula through value(), x and y
// across the whole layer) over a region, everything outside it kept.
#include "expr/parser.h"
#include "imaging/map.h"
#include "imaging/numbers.h"
#include "velarium/effects/effect.h"
#include "velarium/effects/pixel_formula.h"

#include <random>

namespace vlr::test {

struct LayerMaps {
    RgbMap rgb;
    OpacityMap opacity;
};

inline LayerMaps random_layer(int w, int h, unsigned seed = 7) {
    std::mt19937 gen(seed);
    LayerMaps m{RgbMap(w, h), OpacityMap(w, h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            m.rgb(x, y) = Rgb{uint8_t(gen()), uint8_t(gen()), uint8_t(gen())};
            m.opacity(x, y) = uint8_t(gen());
        }
    return m;
}

inline LayerMaps formula_reference(const LayerMaps& in, const PixelFormulas& f, const LayerRect& r) {
    LayerMaps out = in;
    TParser p[4];
    p[0].set_expression(f.r), p[1].set_expression(f.g), p[2].set_expression(f.b), p[3].set_expression(f.alpha);
    const int w = in.rgb.width(), h = in.rgb.height();
    for (int i = r.x1; i <= r.x2; ++i)
        for (int j = r.y1; j <= r.y2; ++j) {
            uint8_t v[4];
            for (int k = 0; k < 4; ++k) {
                p[k].A = in.rgb(i, j).r / 255.0L;
                p[k].B = in.rgb(i, j).g / 255.0L;
                p[k].C = in.rgb(i, j).b / 255.0L;
                p[k].D = in.opacity(i, j) / 255.0L;
                p[k].X = w > 1 ? (long double)i / (w - 1) : 0;
                p[k].Y = h > 1 ? (long double)j / (h - 1) : 0;
                v[k] = Set255(int32_t(round_half_even(255 * p[k].value())));
            }
            out.rgb(i, j) = Rgb{v[0], v[1], v[2]};
            out.opacity(i, j) = v[3];
        }
    return out;
}

// Over the whole layer.
inline LayerMaps formula_reference(const LayerMaps& in, const PixelFormulas& f) {
    return formula_reference(in, f, whole_rect(in.rgb.width(), in.rgb.height()));
}

} // namespace vlr::test
