/*
 * Builds the picture a plug-in receives for each send kind and writes the returned picture back
 * into a layer or into the selection map. The caller takes the history kind from
 * plugin_history_kind and saves those maps before read_back changes them. plugin_area gives the
 * clipped surface rectangle the Area sends use, and the same rectangle must reach both
 * sent_picture and read_back so the returned pixels land where they came from. read_back branches
 * on the kind: whole-layer sends take the result's size, Selection and Opacity combine values
 * through edge mapping, the effect sends pass each pixel through the associated run, and the area
 * sends blend by the selection's weight.
 */
#include "velarium/pluginhost/plugin_exchange.h"

#include "imaging/numbers.h"
#include "velarium/canvas/history.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/document/layer_geometry.h"
#include "velarium/effects/associated.h"

#include <algorithm>
#include <cmath>

namespace vlr {

using LD = long double;

namespace {

// Both maps become w x h: values inside the old size kept, new ones 0.
void resize_maps(layer& l, int w, int h) {
    RgbMap rgb(w, h);
    OpacityMap op(w, h);
    // Only the overlap of old and new sizes is copied. Shrinking 100x80 to 60x90 copies 60 columns
    // of 80 rows, and rows 80 to 89 keep the zeroes of the new maps.
    const int cw = std::min(w, l.bitmap.width()), ch = std::min(h, l.bitmap.height());
    for (int y = 0; y < ch; ++y) {
        const Rgb* src = l.bitmap.row(y);
        const uint8_t* osrc = l.opacity_map.row(y);
        std::copy(src, src + cw, rgb.row(y));
        std::copy(osrc, osrc + cw, op.row(y));
    }
    // The new maps replace the old ones, so width and height must be set to match right after.
    l.bitmap = std::move(rgb);
    l.opacity_map = std::move(op);
    l.width = w;
    l.height = h;
}

// Integer mean, truncated: (10, 11, 12) gives 33 / 3 = 11, and (0, 0, 1) gives 0.
uint8_t grey_of(Rgb c) { return uint8_t((int(c.r) + int(c.g) + int(c.b)) / 3); }

// The associated effect's colour rule over one pixel: overall weight `op`, channel weights the
// effect's channel opacities (oR x g, ...) times `scale`.
Rgb effect_colour(AssociatedRun& run, Rgb lower, Rgb upper, LD op, LD scale) {
    LD op_c[3];
    for (int k = 0; k < 3; ++k) op_c[k] = run.settings().channel_opacity(k) * scale;
    // Whole-layer effect sends pass scale 1. The area effect send passes the selection weight, so
    // a half-selected pixel halves every channel weight.
    return run.blend_pixel(lower, upper, op, op_c);
}

} // namespace

int plugin_history_kind(PluginSend kind) {
    // The RGB map's send keeps both maps too: the result's size becomes the layer's, so the opacity
    // map changes with it, and undo must give both back at the old size.
    switch (kind) {
    case PluginSend::Opacity: return kHistoryOpacity;
    // -1 tells the caller to record no history entry.
    case PluginSend::Selection: return -1;
    default: return kHistoryBoth;
    }
}

SurfaceRect plugin_area(const Document& doc, const layer& l) {
    if (doc.selection.empty()) return {};
    // The bounds are in surface coordinates, with selection bytes of 1 or less left out.
    SurfaceRect r = selection_bounds(doc.selection, 1);
    if (r.empty()) return {};
    // The layer's top-left on the surface. With l.x = 10 and offset 5, a layer 100 wide covers
    // columns 15 to 114.
    const int left = l.x + doc.surface_offset_x, top = l.y + doc.surface_offset_y;
    r.x1 = std::max(r.x1, left);
    r.y1 = std::max(r.y1, top);
    // The sum is taken in 64 bits so a large position plus width cannot overflow int.
    r.x2 = std::min<int64_t>(r.x2, int64_t(left) + l.width - 1);
    r.y2 = std::min<int64_t>(r.y2, int64_t(top) + l.height - 1);
    // A selection wholly outside the layer leaves x1 > x2 or y1 > y2 after clipping, and that case
    // returns the empty rectangle.
    return r.empty() ? SurfaceRect{} : r;
}

ExchangeLayer exchange_layer_of(const layer& l) {
    ExchangeLayer e;
    e.name = l.name;
    e.parameters = l.parameters;
    e.blend_mode = static_cast<int32_t>(l.blend_mode);
    e.x = l.x;
    e.y = l.y;
    e.width = l.width;
    e.height = l.height;
    e.opacity = l.opacity;
    e.opacity_r = l.opacity_r;
    e.opacity_g = l.opacity_g;
    e.opacity_b = l.opacity_b;
    // The channel equations travel as their expression text.
    e.equation_r = l.equation_r.expression();
    e.equation_g = l.equation_g.expression();
    e.equation_b = l.equation_b.expression();
    e.id = l.id;
    return e;
}

// `l` is only dereferenced for the layer kinds; Selection reads the document's selection map
// instead.
SentPicture sent_picture(const Document& doc, const layer* l, PluginSend kind, const SurfaceRect& area) {
    SentPicture p;
    switch (kind) {
    case PluginSend::Bitmap:
        p.rgb = l->bitmap;  // shares the pixels: nothing is copied to write them out
        break;
    case PluginSend::Opacity: {
        // The opacity byte is copied into all three channels, so the plug-in sees a 24-bit grey
        // picture.
        p.rgb = RgbMap(l->width, l->height);
        for (int y = 0; y < l->height; ++y) {
            const uint8_t* o = l->opacity_map.row(y);
            Rgb* out = p.rgb.row(y);
            for (int x = 0; x < l->width; ++x) out[x] = {o[x], o[x], o[x]};
        }
        break;
    }
    case PluginSend::Both:
    case PluginSend::BothEffect:
        p.rgb = l->bitmap;
        p.alpha = l->opacity_map;
        break;
    case PluginSend::Area:
    case PluginSend::AreaEffect: {
        const int w = area.width(), h = area.height();
        // Converts the surface area to layer coordinates. With area.x1 = 20, l.x = 10 and offset
        // 5, copying starts at layer column 5. This relies on the area lying inside the layer, as
        // plugin_area clips it.
        const int lx0 = area.x1 - l->x - doc.surface_offset_x, ly0 = area.y1 - l->y - doc.surface_offset_y;
        p.rgb = RgbMap(w, h);
        p.alpha = OpacityMap(w, h);
        for (int j = 0; j < h; ++j) {
            const Rgb* src = l->bitmap.row(ly0 + j) + lx0;
            const uint8_t* osrc = l->opacity_map.row(ly0 + j) + lx0;
            std::copy(src, src + w, p.rgb.row(j));
            std::copy(osrc, osrc + w, p.alpha->row(j));
        }
        break;
    }
    case PluginSend::Selection: {
        const OpacityMap& s = doc.selection;
        // The selection map covers the whole surface, so the picture takes its size, not the
        // layer's.
        p.rgb = RgbMap(s.width(), s.height());
        for (int y = 0; y < s.height(); ++y) {
            const uint8_t* v = s.row(y);
            Rgb* out = p.rgb.row(y);
            for (int x = 0; x < s.width(); ++x) out[x] = {v[x], v[x], v[x]};
        }
        break;
    }
    }
    return p;
}

bool read_back(Document& doc, int index, PluginSend kind, const SurfaceRect& area, const ExchangeResult& result,
               const ReadBackSettings& st) {
    const RgbMap& rgb = result.rgb;
    const bool alpha = result.alpha.has_value();
    // The selection is combined in place and `index` is not used. The return is always false.
    if (kind == PluginSend::Selection) {
        // selection[x][y] = combine(selection, grey of the returned pixel at the edge-mapped position)
        OpacityMap& sel = doc.selection;
        for (int y = 0; y < sel.height(); ++y) {
            // Rows of the selection are mapped to rows of the result by the edge mode, so a result
            // of another size still covers the map. Positions the mode reports as not inside keep
            // their old value.
            const EdgePos ey = edge(st.edge, y, rgb.height());
            if (!ey.inside) continue;
            uint8_t* row = sel.row(y);
            const Rgb* src = rgb.row(ey.p);
            for (int x = 0; x < sel.width(); ++x) {
                const EdgePos ex = edge(st.edge, x, rgb.width());
                if (ex.inside) row[x] = combine_opacity(st.load, row[x], grey_of(src[ex.p]));
            }
        }
        return false;
    }

    // Every other kind needs `index` to name a layer of the document.
    layer& l = doc.layers[size_t(index)];
    switch (kind) {
    case PluginSend::Bitmap:
        load_bitmap_into_layer(l, rgb, st.edge, st.outside);
        return false;
    case PluginSend::Opacity:
        load_opacity_into_layer(l, rgb, st.load, st.edge);
        return false;
    case PluginSend::Both:
        // Without returned alpha only the colours are loaded, and true lets the caller report the
        // missing opacity data.
        if (!alpha) {
            load_bitmap_into_layer(l, rgb, st.edge, st.outside);
            return true;
        }
        // Both maps are taken whole and the layer's size follows the RGB map. This relies on the
        // validated result giving alpha of the same size.
        l.bitmap = rgb;
        l.opacity_map = *result.alpha;
        l.width = rgb.width();
        l.height = rgb.height();
        return false;
    case PluginSend::BothEffect: {
        AssociatedRun& run = *st.effect;
        // The effect's global opacity is the overall weight for every pixel of the whole-layer
        // effect send.
        const LD g = run.settings().global_opacity;
        if (!alpha) {
            // The colours through the effect, the opacity extended as a bitmap load extends it.
            layer old = l;
            load_bitmap_into_layer(l, rgb, st.edge, st.outside);
            for (int y = 0; y < l.height; ++y)
                for (int x = 0; x < l.width; ++x) {
                    const Rgb d = (x < old.width && y < old.height) ? old.bitmap(x, y) : Rgb{0, 0, 0};
                    // rgb(x, y) is read at layer coordinates, which holds because the load just
                    // gave the layer the result's size.
                    l.bitmap(x, y) = effect_colour(run, d, rgb(x, y), g, 1);
                }
            return true;
        }
        resize_maps(l, rgb.width(), rgb.height());  // new elements: colour 0, old opacity 0
        // Makes each map own its pixels before writing through row pointers, so the writes do not
        // reach any copy that shares them, such as the sent picture.
        l.bitmap.detach();
        l.opacity_map.detach();
        for (int y = 0; y < l.height; ++y) {
            Rgb* px = l.bitmap.row(y);
            uint8_t* op = l.opacity_map.row(y);
            const Rgb* src = rgb.row(y);
            const uint8_t* a = result.alpha->row(y);
            for (int x = 0; x < l.width; ++x) {
                px[x] = effect_colour(run, px[x], src[x], g, 1);
                // The effect decides the new opacity from the returned alpha and the layer's
                // current opacity.
                op[x] = run.alpha_of(a[x], op[x]).opacity;
            }
        }
        return false;
    }
    case PluginSend::Area:
    case PluginSend::AreaEffect: {
        // Only the part of the area the result covers changes: a smaller result leaves the rest.
        const int w = std::min(area.width(), rgb.width()), h = std::min(area.height(), rgb.height());
        // The layer's origin on the surface. Subtracting it turns surface positions into layer
        // positions.
        const int dx = l.x + doc.surface_offset_x, dy = l.y + doc.surface_offset_y;
        l.bitmap.detach();
        l.opacity_map.detach();
        const bool effect = kind == PluginSend::AreaEffect;
        for (int j = 0; j < h; ++j) {
            // sy indexes the selection, which is in surface coordinates; ly indexes the layer
            // maps.
            const int sy = area.y1 + j, ly = sy - dy;
            const uint8_t* sel = doc.selection.row(sy);
            Rgb* px = l.bitmap.row(ly);
            uint8_t* op = l.opacity_map.row(ly);
            const Rgb* src = rgb.row(j);
            const uint8_t* a = alpha ? result.alpha->row(j) : nullptr;
            for (int i = 0; i < w; ++i) {
                const int sx = area.x1 + i, lx = sx - dx;
                // Selection byte to weight: 255 gives 1 and 51 gives 0.2.
                const float s = sel[sx] / 255.0f;
                if (effect) {
                    // op = s, channel weights (oR x g, ...) x s
                    px[lx] = effect_colour(*st.effect, px[lx], src[i], LD(s), LD(s));
                    if (a) op[lx] = st.effect->alpha_of(a[i], op[lx]).opacity;
                } else {
                    // channel = Round((1 - s) old + s returned), halves to even
                    const LD ws = s, keep = 1 - ws;
                    const Rgb old = px[lx], ret = src[i];
                    // With s = 0.2, old 100 and returned 200: 0.8 x 100 + 0.2 x 200 = 120. s = 0
                    // keeps the old colour and s = 1 takes the returned one.
                    px[lx] = {round_to_byte(keep * old.r + ws * ret.r), round_to_byte(keep * old.g + ws * ret.g),
                              round_to_byte(keep * old.b + ws * ret.b)};
                    // Without the effect, returned alpha replaces the opacity outright and is not
                    // weighted by the selection.
                    if (a) op[lx] = a[i];
                }
            }
        }
        // Both area kinds report missing opacity data whenever the result has no alpha.
        return !alpha;
    }
    case PluginSend::Selection: break;
    }
    return false;
}

} // namespace vlr
