#include "velarium/canvas/fill.h"

#include "imaging/numbers.h"
#include "base/error.h"
#include "imaging/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace vlr {

namespace {

// Which channel holds the maximum decides the hue's sector: red (hue 0 + 60 n / d, plus 360 below
// 0), green (120 + 60 n / d), blue (240 + 60 n / d), with d = max - min and n the difference of the
// other two channels. In bytes (x 255 / 360): (sector x d + 85 n) / (2 d) with sector 0, 510, 170 or
// 340 for red, red below 0, green and blue.
inline uint8_t hue_byte(uint32_t sector, int n, uint32_t d) {
    return uint8_t(div_round_even(uint32_t(int(sector * d) + 85 * n), 2 * d));
}

inline uint8_t saturation_byte(uint32_t max, uint32_t d) { return uint8_t(div_round_even(255 * d, max)); }

// The sector and the difference n of a colour whose channels are not all equal.
inline void hue_sector(int r, int g, int b, int mx, uint32_t& sector, int& n) {
    if (r == mx) {
        n = g - b;
        sector = n < 0 ? 510 : 0;
    } else if (g == mx) {
        n = b - r;
        sector = 170;
    } else {
        n = r - g;
        sector = 340;
    }
}

// Hue bytes for every sector, d and n, and saturation bytes for every max and d.
struct HslTables {
    // [sector index][d][n + 255], sector index 0..3 for 0, 510, 170, 340
    std::vector<uint8_t> hue = std::vector<uint8_t>(4 * 256 * 511);
    std::array<uint8_t, 256 * 256> saturation{};  // [max][d]
    HslTables() {
        const uint32_t sectors[4] = {0, 510, 170, 340};
        for (int s = 0; s < 4; ++s)
            for (uint32_t d = 1; d < 256; ++d)
                for (int n = -int(d); n <= int(d); ++n) {
                    // only reachable combinations are stored; the red sector below 0 has n < 0
                    if ((s == 0 && n < 0) || (s == 1 && n >= 0)) continue;
                    hue[(size_t(s) * 256 + d) * 511 + size_t(n + 255)] = hue_byte(sectors[s], n, d);
                }
        for (uint32_t mx = 1; mx < 256; ++mx)
            for (uint32_t d = 0; d <= mx; ++d) saturation[mx * 256 + d] = saturation_byte(mx, d);
    }
    Rgb convert(Rgb c) const {
        const int r = c.r, g = c.g, b = c.b;
        const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
        const uint32_t d = uint32_t(mx - mn);
        if (d == 0) return Rgb{170, 0, uint8_t(mx)};
        uint32_t sector;
        int n;
        hue_sector(r, g, b, mx, sector, n);
        const size_t s = sector == 0 ? 0 : sector == 510 ? 1 : sector == 170 ? 2 : 3;
        return Rgb{hue[(s * 256 + d) * 511 + size_t(n + 255)], saturation[size_t(mx) * 256 + d], uint8_t(mx)};
    }
};

const HslTables& hsl_tables() {
    static const HslTables t;
    return t;
}

struct Limits {
    int value, tolerance;
};
Limits limits_of(const FillSettings& s) { return {std::clamp(s.value, 1, 255), std::clamp(s.tolerance, 1, 255)}; }

// Adaptive mark of a pixel at distance d < T: round((1 - d / T) V') + 1.
inline uint8_t adaptive_mark(double d, double t, double v_prime) {
    return uint8_t(int(std::nearbyint((1.0 - d / t) * v_prime)) + 1);
}

template <class Op>
void overlay_row(uint8_t* s, const uint8_t* m, int n, Op op) {
    for (int i = 0; i < n; ++i) s[i] = op(s[i], m[i]);
}

// s = overlay(s, m) over n bytes.
void apply_overlay(FillOverlay method, uint8_t* s, const uint8_t* m, int n) {
    using u8 = uint8_t;
    switch (method) {
    case FillOverlay::Adunare: overlay_row(s, m, n, [](u8 a, u8 b) { return u8(std::min(255, a + b)); }); break;
    case FillOverlay::Scadere: overlay_row(s, m, n, [](u8 a, u8 b) { return u8(std::max(0, a - b)); }); break;
    case FillOverlay::And: overlay_row(s, m, n, [](u8 a, u8 b) { return u8(a & b); }); break;
    case FillOverlay::Or: overlay_row(s, m, n, [](u8 a, u8 b) { return u8(a | b); }); break;
    case FillOverlay::Xor: overlay_row(s, m, n, [](u8 a, u8 b) { return u8(a ^ b); }); break;
    case FillOverlay::AndNot: overlay_row(s, m, n, [](u8 a, u8 b) { return u8(a & ~b); }); break;
    case FillOverlay::OrNot: overlay_row(s, m, n, [](u8 a, u8 b) { return u8(a | u8(~b)); }); break;
    case FillOverlay::XorNot: overlay_row(s, m, n, [](u8 a, u8 b) { return u8(a ^ u8(~b)); }); break;
    case FillOverlay::Min: overlay_row(s, m, n, [](u8 a, u8 b) { return std::min(a, b); }); break;
    case FillOverlay::Max: overlay_row(s, m, n, [](u8 a, u8 b) { return std::max(a, b); }); break;
    case FillOverlay::Subst: overlay_row(s, m, n, [](u8, u8 b) { return b; }); break;
    }
}

bool ready(Document& doc, int x, int y) {
    const int w = doc.surface_width, h = doc.surface_height;
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || x >= w || y >= h) return false;
    if (doc.clean.width() != w || doc.clean.height() != h) return false;
    fit_selection_to_surface(doc);
    return true;
}

// The distance of components c from the seed's s, straight from the rule.
double plain_distance(const FillSettings& st, Rgb c, Rgb s) {
    const int d1 = int(c.r) - s.r, d2 = int(c.g) - s.g, d3 = int(c.b) - s.b;
    const double* w = st.weights;
    switch (st.distance) {
    case FillDistance::Euclid: return std::sqrt(w[0] * double(d1 * d1) + w[1] * double(d2 * d2) + w[2] * double(d3 * d3));
    case FillDistance::Manhattan: return w[0] * double(std::abs(d1)) + w[1] * double(std::abs(d2)) + w[2] * double(std::abs(d3));
    case FillDistance::Chess:
        return std::max(std::max(w[0] * double(std::abs(d1)), w[1] * double(std::abs(d2))), w[2] * double(std::abs(d3)));
    }
    return 0;
}

// The rectangle a flood changed: everything for overlays that touch unreached pixels, else the marks'
// bounding box (marks(x, y) for x < w, y < h).
template <class MarkAt>
SurfaceRect changed_rect(FillOverlay method, int w, int h, MarkAt mark_at) {
    if (!fill_overlay_keeps_unreached(method)) return SurfaceRect{0, 0, w - 1, h - 1};
    SurfaceRect r{w, h, -1, -1};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (mark_at(x, y)) {
                r.x1 = std::min(r.x1, x), r.y1 = std::min(r.y1, y);
                r.x2 = std::max(r.x2, x), r.y2 = std::max(r.y2, y);
            }
    return r;
}

} // namespace

Rgb fill_components(Rgb c, bool hsl) {
    if (!hsl) return c;
    const int r = c.r, g = c.g, b = c.b;
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const uint32_t d = uint32_t(mx - mn);
    if (d == 0) return Rgb{170, 0, uint8_t(mx)};  // no saturation (black included)
    uint32_t sector;
    int n;
    hue_sector(r, g, b, mx, sector, n);
    return Rgb{hue_byte(sector, n, d), saturation_byte(uint32_t(mx), d), uint8_t(mx)};
}

uint8_t fill_overlay(FillOverlay method, uint8_t s, uint8_t m) {
    apply_overlay(method, &s, &m, 1);
    return s;
}

bool fill_overlay_keeps_unreached(FillOverlay method) {
    switch (method) {
    case FillOverlay::Adunare:
    case FillOverlay::Scadere:
    case FillOverlay::Or:
    case FillOverlay::Xor:
    case FillOverlay::AndNot:
    case FillOverlay::Max: return true;
    default: return false;
    }
}

SurfaceRect flood_fill_reference(Document& doc, int x, int y, Rgb seed, const FillSettings& st) {
    if (!ready(doc, x, y)) return {};
    const int w = doc.surface_width, h = doc.surface_height;
    const Limits lim = limits_of(st);
    const double t = lim.tolerance, v_prime = std::max(0, lim.value - 1);
    const Rgb s = fill_components(seed, st.hsl);
    // work map of (w + 1) x (h + 1) marks, indexed [x][y]
    std::vector<uint8_t> work(size_t(w + 1) * size_t(h + 1), 0);
    auto mark = [&](int px, int py) -> uint8_t& { return work[size_t(px) * size_t(h + 1) + size_t(py)]; };
    std::deque<std::pair<int, int>> queue;
    mark(x, y) = uint8_t(lim.value);
    queue.emplace_back(x, y);
    while (!queue.empty()) {
        const auto [px, py] = queue.front();
        queue.pop_front();
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx == 0 && dy == 0) || !st.directions[dy + 1][dx + 1]) continue;
                const int nx = px + dx, ny = py + dy;
                if (nx < 0 || ny < 0 || nx >= w || ny >= h || mark(nx, ny) != 0) continue;
                const double d = plain_distance(st, fill_components(std::as_const(doc.clean)(nx, ny), st.hsl), s);
                if (!(d < t)) continue;
                mark(nx, ny) = st.adaptive ? adaptive_mark(d, t, v_prime) : uint8_t(lim.value);
                queue.emplace_back(nx, ny);
            }
    }
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) doc.selection(px, py) = fill_overlay(st.overlay, doc.selection(px, py), mark(px, py));
    return changed_rect(st.overlay, w, h, [&](int px, int py) { return mark(px, py) != 0; });
}

SurfaceRect flood_fill(Document& doc, int x, int y, Rgb seed, const FillSettings& st) {
    if (!ready(doc, x, y)) return {};
    const int w = doc.surface_width, h = doc.surface_height;
    // The work maps carry a border of one pixel that no flood enters, so neighbours need no bounds
    // tests; a pixel is numbered (y + 1) (w + 2) + x + 1.
    const size_t pw = size_t(w) + 2, ph = size_t(h) + 2;
    if (pw * ph > std::numeric_limits<uint32_t>::max())
        throw Error("The surface is too large for the Fill tool.");
    const Limits lim = limits_of(st);
    const double t = lim.tolerance, v_prime = std::max(0, lim.value - 1);
    const uint8_t v = uint8_t(lim.value);
    const Rgb s = fill_components(seed, st.hsl);
    const HslTables* hsl = st.hsl ? &hsl_tables() : nullptr;

    // Per-channel weighted terms of the distance for every component value: w (c - s)^2 for "Euclid",
    // w |c - s| otherwise (the same products the plain rule forms).
    std::array<std::array<double, 256>, 3> term;
    const uint8_t sc[3] = {s.r, s.g, s.b};
    for (int ch = 0; ch < 3; ++ch)
        for (int c = 0; c < 256; ++c) {
            const int d = c - sc[ch];
            term[ch][c] = st.distance == FillDistance::Euclid ? st.weights[ch] * double(d * d)
                                                               : st.weights[ch] * double(std::abs(d));
        }
    // sqrt(e) < T exactly when e <= e_max (sqrt is monotone and correctly rounded).
    double e_max = t * t;
    while (e_max > 0 && !(std::sqrt(e_max) < t)) e_max = std::nextafter(e_max, -1.0);
    while (std::sqrt(std::nextafter(e_max, 2 * t * t)) < t) e_max = std::nextafter(e_max, 2 * t * t);

    // What a pixel's mark would be if the flood reached it (0: too far from the seed). Every pixel's
    // components are converted once; runs of equal colours reuse the previous result.
    auto candidate = [&](Rgb c) -> uint8_t {
        const Rgb k = hsl ? hsl->convert(c) : c;
        const double a = term[0][k.r], b = term[1][k.g], e = term[2][k.b];
        double d;
        switch (st.distance) {
        case FillDistance::Euclid: {
            const double sum = a + b + e;
            if (!(sum <= e_max) || sum < 0) return 0;  // a negative sum has no root
            if (!st.adaptive) return v;
            d = std::sqrt(sum);
            break;
        }
        case FillDistance::Manhattan: d = a + b + e; break;
        default: d = std::max(std::max(a, b), e); break;
        }
        if (!(d < t)) return 0;
        return st.adaptive ? adaptive_mark(d, t, v_prime) : v;
    };
    std::unique_ptr<uint8_t[]> cand(new uint8_t[pw * ph]);
    std::fill_n(cand.get(), pw, uint8_t(0));
    std::fill_n(cand.get() + (ph - 1) * pw, pw, uint8_t(0));
    const RgbMap& clean = doc.clean;
    parallel_rows(h, [&](int y0, int y1) {
        for (int yy = y0; yy < y1; ++yy) {
            uint8_t* out = cand.get() + size_t(yy + 1) * pw;
            const Rgb* in = clean.row(yy);
            out[0] = out[pw - 1] = 0;
            Rgb prev = in[0];
            uint8_t prev_mark = candidate(prev);
            for (int xx = 0; xx < w; ++xx) {
                if (!(in[xx] == prev)) prev = in[xx], prev_mark = candidate(prev);
                out[xx + 1] = prev_mark;
            }
        }
    }, 16);

    // The flood: a reached pixel's candidate byte moves into the marks, so a pixel is taken at most
    // once and one load tells whether a neighbour joins (unmarked and near enough). The queue is a flat
    // array read from a cursor, its consumed front dropped now and then.
    std::unique_ptr<uint8_t[]> marks(new uint8_t[pw * ph]());
    std::array<ptrdiff_t, 8> offsets{};
    int n_offsets = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx != 0 || dy != 0) && st.directions[dy + 1][dx + 1]) offsets[n_offsets++] = dy * ptrdiff_t(pw) + dx;
    const uint32_t start = uint32_t(size_t(y + 1) * pw + size_t(x + 1));
    uint32_t lowest = start, highest = start;
    std::vector<uint32_t> queue;
    queue.reserve(4096);
    uint8_t* const mk = marks.get();
    uint8_t* const cd = cand.get();
    mk[start] = v;
    cd[start] = 0;
    queue.push_back(start);
    size_t head = 0;
    while (head < queue.size()) {
        const uint32_t p = queue[head++];
        for (int i = 0; i < n_offsets; ++i) {
            const uint32_t q = uint32_t(ptrdiff_t(p) + offsets[size_t(i)]);
            if (cd[q] != 0) {
                mk[q] = cd[q];
                cd[q] = 0;
                queue.push_back(q);
                lowest = std::min(lowest, q), highest = std::max(highest, q);
            }
        }
        if (head >= 65536 && 2 * head >= queue.size()) {
            queue.erase(queue.begin(), queue.begin() + ptrdiff_t(head));
            head = 0;
        }
    }
    cand.reset();

    // Rows the marks span, then columns within them.
    const int row1 = int(lowest / pw) - 1, row2 = int(highest / pw) - 1;
    SurfaceRect box{w, row1, -1, row2};
    for (int yy = row1; yy <= row2; ++yy) {
        const uint8_t* m = mk + size_t(yy + 1) * pw + 1;
        int a = 0, b = w - 1;
        while (a < w && m[a] == 0) ++a;
        if (a == w) continue;
        while (m[b] == 0) --b;
        box.x1 = std::min(box.x1, a), box.x2 = std::max(box.x2, b);
    }

    const bool local = fill_overlay_keeps_unreached(st.overlay);
    const SurfaceRect r = local ? box : SurfaceRect{0, 0, w - 1, h - 1};
    OpacityMap& sel = doc.selection;
    sel.detach();
    parallel_rows(r.height(), [&](int y0, int y1) {
        for (int i = y0; i < y1; ++i) {
            const int yy = r.y1 + i;
            apply_overlay(st.overlay, sel.row(yy) + r.x1, mk + size_t(yy + 1) * pw + 1 + size_t(r.x1), r.width());
        }
    }, 64);
    return r;
}

} // namespace vlr
