#include "velarium/document/layer_geometry.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "imaging/parallel.h"
#include "imaging/picture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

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

namespace {

const Rgb kWhite{255, 255, 255};

// Throws when a layer of w x h would exceed the picture pixel limit.
void check_layer_size(int64_t w, int64_t h) {
    if (w > INT32_MAX || h > INT32_MAX || uint64_t(w) * uint64_t(h) > max_picture_pixels())
        throw Error("A layer of " + std::to_string(w) + " x " + std::to_string(h) +
                    " pixels is larger than the limit of " + std::to_string(max_picture_pixels()) + " pixels.");
}

// New maps of nw x nh where new pixel (x', y') takes old pixel source(x', y').
template <class Source>
void remap(layer& l, int nw, int nh, Source source) {
    const RgbMap& rgb = std::as_const(l.bitmap);
    const OpacityMap& opc = std::as_const(l.opacity_map);
    RgbMap next_rgb(nw, nh);
    OpacityMap next_opc(nw, nh);
    for (int y = 0; y < nh; ++y) {
        Rgb* dr = next_rgb.row(y);
        uint8_t* dop = next_opc.row(y);
        for (int x = 0; x < nw; ++x) {
            const auto [sx, sy] = source(x, y);
            dr[x] = rgb(sx, sy);
            dop[x] = opc(sx, sy);
        }
    }
    l.bitmap = std::move(next_rgb);
    l.opacity_map = std::move(next_opc);
    l.width = nw;
    l.height = nh;
}

struct Point {
    int x, y;
};

uint8_t round_byte(long double v) {
    const long double r = std::nearbyint(v);
    return uint8_t(r < 0 ? 0 : r > 255 ? 255 : r);
}


} // namespace

void load_opacity_into_layer(layer& l, const RgbMap& picture, OpacityLoadMode load_mode, EdgeMode mode) {
    const int w = l.opacity_map.width(), h = l.opacity_map.height();
    const int pw = picture.width(), ph = picture.height();
    if (l.width <= 0 || l.height <= 0 || w <= 0 || h <= 0 || pw <= 0 || ph <= 0) return;
    std::vector<EdgePos> columns(size_t(w), EdgePos{0, false});
    for (int x = 0; x < w; ++x) columns[size_t(x)] = edge(mode, x, pw);
    for (int y = 0; y < h; ++y) {
        const EdgePos py = edge(mode, y, ph);
        if (!py.inside) continue;
        const Rgb* src = picture.row(py.p);
        uint8_t* dst = l.opacity_map.row(y);
        for (int x = 0; x < w; ++x) {
            const EdgePos px = columns[size_t(x)];
            if (!px.inside) continue;
            const Rgb c = src[px.p];
            const uint8_t g = uint8_t((int(c.r) + int(c.g) + int(c.b)) / 3);
            dst[x] = combine_opacity(load_mode, dst[x], g);
        }
    }
}

void transform_layer(layer& l, LayerTransform t) {
    const int w = l.bitmap.width(), h = l.bitmap.height();
    if (w <= 0 || h <= 0 || l.opacity_map.width() != w || l.opacity_map.height() != h) return;
    switch (t) {
    case LayerTransform::FlipHorizontal:
        remap(l, w, h, [&](int x, int y) { return Point{w - 1 - x, y}; });
        break;
    case LayerTransform::FlipVertical:
        remap(l, w, h, [&](int x, int y) { return Point{x, h - 1 - y}; });
        break;
    case LayerTransform::Rotate180:
        remap(l, w, h, [&](int x, int y) { return Point{w - 1 - x, h - 1 - y}; });
        break;
    case LayerTransform::Rotate90Clockwise:
        remap(l, h, w, [&](int x, int y) { return Point{y, h - 1 - x}; });
        break;
    case LayerTransform::Rotate90Trigonometrical:
        remap(l, h, w, [&](int x, int y) { return Point{w - 1 - y, x}; });
        break;
    case LayerTransform::Pivot:
        remap(l, h, w, [&](int x, int y) { return Point{y, x}; });
        break;
    }
}

// "Arbitrary" turns the layer about its centre and samples it bilinearly into the new box.
//
// Box: W' = Ceil((W-1)|cos t| + (H-1)|sin t|) + 1, H' = Ceil((W-1)|sin t| + (H-1)|cos t|) + 1. The
// bracket is the extent of the turned grid of pixel centres, so W' counts the pixels that grid needs
// (at 0 degrees W' = W; without the + 1 the box would lose a column and a row).
//
// Source position of new pixel (x', y'), a positive angle turning clockwise on screen: with
// cx' = (W'-1)/2, cy' = (H'-1)/2, cx = (W-1)/2, cy = (H-1)/2, dx = x' - cx', dy = y' - cy':
//   u = cx + dx cos t + dy sin t,   v = cy - dx sin t + dy cos t.
// At 90 degrees this is (y', H-1-x'), the "90 degree clockwise" rule; a negative angle turns
// counter-clockwise by the same formula (no half turn is added to it). Multiples of 90 degrees use exact
// sines and cosines, so they sample whole pixels.
//
// Sampling: ix = floor(u), iy = floor(v), fx = u - ix, fy = v - iy. Outside when ix < 0, iy < 0,
// ix >= W-1 or iy >= H-1, except that a sample exactly on the last column (ix = W-1, fx = 0) or row
// (iy = H-1, fy = 0) is inside: those are old pixels, and this keeps 0 degrees exact. Outside pixels
// are white with opacity 0. Inside, with ix1 = min(W-2, ix+1), iy1 = min(H-2, iy+1), every channel and
// the opacity byte is Round((1-fx)(1-fy) p(ix,iy) + fx(1-fy) p(ix1,iy) + (1-fx)fy p(ix,iy1) + fx fy p(ix1,iy1)).
//
// A layer one pixel wide or high has no 2 x 2 cell to sample from and is left as it is.
bool rotate_layer_maps(layer& l, long double degrees) {
    if (!std::isfinite(degrees)) throw Error("The rotation angle must be a finite number of degrees.");
    const int w = l.bitmap.width(), h = l.bitmap.height();
    if (w < 2 || h < 2 || l.opacity_map.width() != w || l.opacity_map.height() != h) return false;

    long double turn = std::fmod(degrees, 360.0L);
    if (turn < 0) turn += 360;
    long double c, s;
    if (turn == 0) c = 1, s = 0;
    else if (turn == 90) c = 0, s = 1;
    else if (turn == 180) c = -1, s = 0;
    else if (turn == 270) c = 0, s = -1;
    else {
        const long double t = turn * 3.14159265358979323846264338327950288L / 180;
        c = std::cos(t);
        s = std::sin(t);
    }
    const long double ext_w = (w - 1) * std::fabs(c) + (h - 1) * std::fabs(s);
    const long double ext_h = (w - 1) * std::fabs(s) + (h - 1) * std::fabs(c);
    const int64_t nw = int64_t(std::ceil(ext_w)) + 1, nh = int64_t(std::ceil(ext_h)) + 1;
    check_layer_size(nw, nh);

    const RgbMap& rgb = std::as_const(l.bitmap);
    const OpacityMap& opc = std::as_const(l.opacity_map);
    RgbMap next_rgb{int(nw), int(nh)};
    OpacityMap next_opc{int(nw), int(nh)};
    const long double cx = (w - 1) / 2.0L, cy = (h - 1) / 2.0L;
    const long double ncx = (nw - 1) / 2.0L, ncy = (nh - 1) / 2.0L;
    parallel_rows(int(nh), [&](int first, int end) {
        for (int yn = first; yn < end; ++yn) {
            Rgb* dr = next_rgb.row(yn);
            uint8_t* dop = next_opc.row(yn);
            const long double dy = yn - ncy;
            for (int xn = 0; xn < int(nw); ++xn) {
                const long double dx = xn - ncx;
                const long double u = cx + dx * c + dy * s;
                const long double v = cy - dx * s + dy * c;
                const long double fu = std::floor(u), fv = std::floor(v);
                const long double fx = u - fu, fy = v - fv;
                const bool in_x = fu >= 0 && (fu < w - 1 || (fu == w - 1 && fx == 0));
                const bool in_y = fv >= 0 && (fv < h - 1 || (fv == h - 1 && fy == 0));
                if (!in_x || !in_y) {
                    dr[xn] = kWhite;
                    dop[xn] = 0;
                    continue;
                }
                const int ix = int(fu), iy = int(fv);
                const int ix1 = std::min(w - 2, ix + 1), iy1 = std::min(h - 2, iy + 1);
                const long double w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
                const Rgb p00 = rgb(ix, iy), p10 = rgb(ix1, iy), p01 = rgb(ix, iy1), p11 = rgb(ix1, iy1);
                dr[xn] = Rgb{round_byte(w00 * p00.r + w10 * p10.r + w01 * p01.r + w11 * p11.r),
                             round_byte(w00 * p00.g + w10 * p10.g + w01 * p01.g + w11 * p11.g),
                             round_byte(w00 * p00.b + w10 * p10.b + w01 * p01.b + w11 * p11.b)};
                dop[xn] = round_byte(w00 * opc(ix, iy) + w10 * opc(ix1, iy) + w01 * opc(ix, iy1) + w11 * opc(ix1, iy1));
            }
        }
    });
    l.bitmap = std::move(next_rgb);
    l.opacity_map = std::move(next_opc);
    l.width = int32_t(nw);
    l.height = int32_t(nh);
    return true;
}

bool rotate_layer(layer& l, long double degrees) {
    if (!rotate_layer_maps(l, degrees)) return false;
    reduce_layer(l);
    return true;
}

bool crop_layer(layer& l, int32_t left, int32_t right, int32_t up, int32_t down, bool keep) {
    const int w = l.bitmap.width(), h = l.bitmap.height();
    const int64_t nw = int64_t(l.width) + left + right, nh = int64_t(l.height) + up + down;
    if (nw < 1 || nh < 1) return false;
    check_layer_size(nw, nh);
    RgbMap next_rgb(int(nw), int(nh), kWhite);
    OpacityMap next_opc(int(nw), int(nh), 0);
    if (l.opacity_map.width() == w && l.opacity_map.height() == h) {
        // new (x', y') takes old (x' - left, y' - up) where that lies inside the old layer
        const int64_t x0 = std::max<int64_t>(0, left), x1 = std::min<int64_t>(nw, int64_t(w) + left);
        const int64_t y0 = std::max<int64_t>(0, up), y1 = std::min<int64_t>(nh, int64_t(h) + up);
        const RgbMap& rgb = std::as_const(l.bitmap);
        const OpacityMap& opc = std::as_const(l.opacity_map);
        for (int64_t y = y0; y < y1; ++y) {
            const int sy = int(y - up);
            std::copy(rgb.row(sy) + (x0 - left), rgb.row(sy) + (x1 - left), next_rgb.row(int(y)) + x0);
            std::copy(opc.row(sy) + (x0 - left), opc.row(sy) + (x1 - left), next_opc.row(int(y)) + x0);
        }
    }
    l.bitmap = std::move(next_rgb);
    l.opacity_map = std::move(next_opc);
    l.width = int32_t(nw);
    l.height = int32_t(nh);
    if (keep) {
        l.x = int32_t(std::clamp<int64_t>(int64_t(l.x) - left, INT32_MIN, INT32_MAX));
        l.y = int32_t(std::clamp<int64_t>(int64_t(l.y) - up, INT32_MIN, INT32_MAX));
    }
    return true;
}

bool grow_layer(layer& l, int32_t top, int32_t right, int32_t left, int32_t bottom) {
    if (top < 1 && right < 1 && left < 1 && bottom < 1) return false;
    return crop_layer(l, left, right, top, bottom, true);
}

bool reduce_layer(layer& l) {
    const OpacityMap& opc = std::as_const(l.opacity_map);
    const int w = opc.width(), h = opc.height();
    if (l.bitmap.width() != w || l.bitmap.height() != h) return false;
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = opc.row(y);
        int first = 0;
        while (first < w && row[first] == 0) ++first;
        if (first == w) continue;
        int last = w - 1;
        while (row[last] == 0) --last;
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) return false;  // fully transparent: no box to reduce to
    if (left == 0 && top == 0 && right == w - 1 && bottom == h - 1) return true;
    crop_layer(l, -left, right - (w - 1), -top, bottom - (h - 1), /*keep=*/false);  // x, y stay
    return true;
}

void negate_opacity(layer& l) {
    OpacityMap& opc = l.opacity_map;
    uint8_t* p = opc.data();
    for (size_t i = 0, n = opc.size(); i < n; ++i) p[i] = uint8_t(255 - p[i]);
}

uint8_t reset_value_from_text(const std::string& text) {
    // Round(|v|), 255 above 254, 0 at most 0
    const long double v = std::fabs(real_from_text(text));
    return v >= 255 ? 255 : uint8_t(std::nearbyint(v));
}

void reset_opacity(layer& l, uint8_t value) { l.opacity_map.fill(value); }

uint8_t outside_value_from_text(const std::string& text) {
    // Round(min(max(v, 0), 255))
    const long double v = real_from_text(text);
    return uint8_t(std::nearbyint(std::clamp<long double>(v, 0, 255)));
}

} // namespace vlr
