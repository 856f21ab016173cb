#include "velarium/document/document.h"

namespace vlr {

layer make_white_layer(std::string name, int32_t width, int32_t height, uint32_t id) {
    layer l;
    l.name = std::move(name);
    l.width = width;
    l.height = height;
    l.bitmap = RgbMap(width, height, Rgb{255, 255, 255});
    l.opacity_map = OpacityMap(width, height, 255);
    l.id = id;
    l.equation_r.set_expression(kDefaultEquations[0]);
    l.equation_g.set_expression(kDefaultEquations[1]);
    l.equation_b.set_expression(kDefaultEquations[2]);
    return l;
}

} // namespace vlr
