/*
 * Converts a document's colour and opacity maps to clipboard QImage pictures, and applies a pasted
 * picture back to a document. The writers fill a QImage pixel by pixel from a map's rows.
 * map_of_picture reads a picture back into an RgbMap, checking its size before it allocates. The
 * three pastes take that map and either add it as a new centred layer, put it into a layer's
 * colours, or fold it to grey and combine it into a layer's opacity map.
 */
#include "velarium/document/clipboard.h"

#include "base/error.h"
#include "imaging/picture.h"
#include "velarium/document/layer_geometry.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vlr {

namespace {

// Pixel (x, y) = rgb(x, y) with the fourth byte from `fourth` (0xFF when null).
QImage image_of(const RgbMap& rgb, const OpacityMap* fourth, QImage::Format format) {
    QImage image(rgb.width(), rgb.height(), format);
    for (int y = 0; y < rgb.height(); ++y) {
        const Rgb* src = rgb.row(y);
        const uint8_t* a = fourth ? fourth->row(y) : nullptr;
        // Each scan line is written as 32-bit QRgb words, so the format must be 32 bits per pixel;
        // both callers pass RGB32 or ARGB32.
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < rgb.width(); ++x) dst[x] = qRgba(src[x].r, src[x].g, src[x].b, a ? a[x] : 0xFF);
    }
    return image;
}

} // namespace

QImage picture_of_map(const RgbMap& rgb) { return image_of(rgb, nullptr, QImage::Format_RGB32); }

QImage layer_rgb_picture(const layer& l) { return picture_of_map(l.bitmap); }

QImage layer_rgba_picture(const layer& l) {
    // Format_ARGB32 stores the alpha beside the colours as they are: no premultiplication.
    return image_of(l.bitmap, &l.opacity_map, QImage::Format_ARGB32);
}

QImage layer_opacity_picture(const layer& l) { return picture_of_grey(l.opacity_map); }

QImage picture_of_grey(const OpacityMap& o) {
    QImage image(o.width(), o.height(), QImage::Format_RGB32);
    for (int y = 0; y < o.height(); ++y) {
        const uint8_t* src = o.row(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < o.width(); ++x) dst[x] = qRgb(src[x], src[x], src[x]);
    }
    return image;
}

QImage surface_picture(const Document& doc) { return picture_of_map(doc.clean); }

RgbMap map_of_picture(const QImage& picture) {
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        throw Error("The clipboard picture cannot be read");
    // The product is taken in 64 bits so that a large width times height cannot overflow int
    // before it is compared with the limit.
    const uint64_t pixels = uint64_t(picture.width()) * uint64_t(picture.height());
    if (pixels > max_picture_pixels()) throw Error("The clipboard picture is too large");
    RgbMap rgb(picture.width(), picture.height());
    // RGB888 rows hold 3 bytes per pixel in R, G, B order, so they are read directly without a
    // conversion.
    if (picture.format() == QImage::Format_RGB888) {
        for (int y = 0; y < picture.height(); ++y) {
            const uchar* src = picture.constScanLine(y);
            Rgb* dst = rgb.row(y);
            for (int x = 0; x < picture.width(); ++x) dst[x] = Rgb{src[3 * x], src[3 * x + 1], src[3 * x + 2]};
        }
        return rgb;
    }
    // Straight-alpha and opaque 32-bit pictures are read as they are; every other format is brought to
    // straight alpha first (a premultiplied picture is unpremultiplied), and the alpha is dropped.
    const bool direct = picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32;
    const QImage converted = direct ? picture : picture.convertToFormat(QImage::Format_ARGB32);
    // A conversion that fails yields a null image, which is reported the same way as an unreadable
    // input.
    if (converted.isNull()) throw Error("The clipboard picture cannot be read");
    for (int y = 0; y < converted.height(); ++y) {
        const auto* src = reinterpret_cast<const QRgb*>(converted.constScanLine(y));
        Rgb* dst = rgb.row(y);
        for (int x = 0; x < converted.width(); ++x)
            dst[x] = Rgb{uint8_t(qRed(src[x])), uint8_t(qGreen(src[x])), uint8_t(qBlue(src[x]))};
    }
    return rgb;
}

int32_t paste_position(int32_t surface, int32_t size) {
    // C++ division truncates toward zero, as div does.
    return int32_t((int64_t(surface) - int64_t(size)) / 2);
}

int paste_new_layer(Document& doc, const RgbMap& picture) {
    const uint32_t id = draw_layer_id(doc);
    // The name counts the layer about to be appended: a document with 2 layers gets "Layer 3". The
    // layer is created at the picture's size, so the bitmap assigned next fits it.
    layer l = make_white_layer("Layer " + std::to_string(doc.layers.size() + 1), picture.width(), picture.height(), id);
    l.bitmap = picture;
    l.x = paste_position(doc.surface_width, picture.width());
    l.y = paste_position(doc.surface_height, picture.height());
    doc.layers.push_back(std::move(l));
    // The new layer is always the last one, so its index is size - 1.
    return int(doc.layers.size()) - 1;
}

void paste_into_layer(layer& l, const RgbMap& picture, EdgeMode mode, uint8_t outside) {
    load_bitmap_into_layer(l, picture, mode, outside);
}

void paste_as_opacity(layer& l, const RgbMap& picture, EdgeMode mode, OpacityLoadMode load_mode, uint8_t outside) {
    const int w = picture.width(), h = picture.height();
    const int W = l.opacity_map.width(), H = l.opacity_map.height();
    // An empty picture or an empty opacity map leaves the layer unchanged.
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return;
    // Column positions depend only on x, so they are mapped once and reused for every row.
    std::vector<EdgePos> columns(static_cast<size_t>(W));
    for (int x = 0; x < W; ++x) columns[size_t(x)] = edge(mode, x, w);
    OpacityMap& o = l.opacity_map;
    for (int y = 0; y < H; ++y) {
        const EdgePos py = edge(mode, y, h);
        uint8_t* dst = o.row(y);
        // A row the edge mode puts outside the picture gets `outside` across its whole width, with
        // no combine.
        if (!py.inside) {
            std::fill(dst, dst + W, outside);
            continue;
        }
        const Rgb* src = picture.row(py.p);
        for (int x = 0; x < W; ++x) {
            const EdgePos px = columns[size_t(x)];
            if (!px.inside) {
                dst[x] = outside;
                continue;
            }
            const Rgb c = src[px.p];
            // g = (R + G + B) div 3
            const uint8_t g = uint8_t((unsigned(c.r) + c.g + c.b) / 3);
            dst[x] = combine_opacity(load_mode, dst[x], g);
        }
    }
}

} // namespace vlr
