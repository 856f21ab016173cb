#include "velarium/effects/opacity_functions.h"

#include "base/error.h"
#include "expr/field_error.h"
#include "expr/parser.h"
#include "imaging/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace vlr {

namespace {

constexpr int kX = 5, kY = 6, kT = 7;

// Round(255 v) limited to 0..255 (NaN gives 0).
uint8_t clamped_byte(long double v) { return round_to_byte(255 * v); }

SelectionRect interior(const OpacityMap& m) {
    if (m.width() < 3 || m.height() < 3) return {};
    return {1, 1, m.width() - 2, m.height() - 2};
}

// Runs `n` iterations of a 3 x 3 rule over the interior: each builds a new map (border 0) from the
// previous one; the interior of the last is written back.
template <class Rule>
SelectionRect iterate_interior(OpacityMap& selection, int iterations, Rule rule) {
    const SelectionRect r = interior(selection);
    if (r.empty() || iterations < 1) return {};
    const int w = selection.width(), h = selection.height();
    OpacityMap prev = selection;  // shares the pixels until the first write
    for (int n = 0; n < iterations; ++n) {
        OpacityMap next(w, h, 0);
        for (int y = 1; y < h - 1; ++y) {
            const uint8_t* rows[3] = {prev.row(y - 1), prev.row(y), prev.row(y + 1)};
            uint8_t* out = next.row(y);
            for (int x = 1; x < w - 1; ++x) out[x] = rule(rows, x);
        }
        prev = std::move(next);
    }
    for (int y = 1; y < h - 1; ++y) std::copy(prev.row(y) + 1, prev.row(y) + w - 1, selection.row(y) + 1);
    return r;
}

} // namespace

// ---- "Simple function"

SelectionRect apply_selection_function(OpacityMap& selection, const std::string& formula, EdgeMode mode) {
    TParser f;
    in_field("f(x)=", [&] { f.set_expression(formula); });
    if (selection.width() < 1 || selection.height() < 1) return {};
    const size_t n = size_t(selection.width()) * size_t(selection.height());
    auto value_of = [&](uint8_t s) -> uint8_t {
        f.X = s / 255.0L;
        long double v = 0;
        try {
            v = f.value();
        } catch (...) {
            rethrow_for_field("f(x)=");
        }
        // Round(255 f), held in the int range, then brought into 0..255 over the length 256.
        const long double scaled = 255 * v;
        const int64_t r = scaled == scaled ? round_half_even(std::clamp(scaled, -1e9L, 1e9L)) : 0;
        return uint8_t(edge(mode, int(r), 256).p);
    };
    OpacityMap out = selection;
    if (f.uses_random()) {
        uint8_t* p = out.data();
        const uint8_t* src = std::as_const(selection).data();
        for (size_t i = 0; i < n; ++i) p[i] = value_of(src[i]);
    } else {
        // One evaluation per byte value present, then a table.
        bool present[256] = {};
        const uint8_t* src = std::as_const(selection).data();
        for (size_t i = 0; i < n; ++i) present[src[i]] = true;
        uint8_t table[256];
        for (int s = 0; s < 256; ++s) table[s] = present[s] ? value_of(uint8_t(s)) : uint8_t(s);
        uint8_t* p = out.data();
        for (size_t i = 0; i < n; ++i) p[i] = table[src[i]];
    }
    selection = std::move(out);
    return {0, 0, selection.width() - 1, selection.height() - 1};
}

// ---- "Color selection"

const std::vector<std::string>& sample_filter_names() {
    static const std::vector<std::string> names{"Liniar", "Gaussian", "Lanczos", "Square", "Square Rootl"};
    return names;
}

void colour_hsv255(Rgb c, long double& hue, long double& saturation, long double& value) {
    const long double R = c.r, G = c.g, B = c.b;
    const long double mx = std::max({R, G, B}), mn = std::min({R, G, B}), delta = mx - mn;
    value = mx;
    saturation = mx == 0 ? 0 : delta / mx;
    long double h = 0;
    if (saturation != 0) {
        const long double rc = (mx - R) / delta, gc = (mx - G) / delta, bc = (mx - B) / delta;
        if (R == mx) h = bc - gc;
        else if (G == mx) h = 2 + rc - bc;
        else h = 4 + gc - rc;
        h *= 60;
        if (h < 0) h += 360;
    }
    saturation *= 255;
    hue = h * 255 / 360;
}

SampleColour make_sample(Rgb colour, long double radius) {
    if (!(radius > 0)) throw Error("The radius must be greater than 0");
    SampleColour s;
    s.colour = colour;
    s.radius = radius;
    colour_hsv255(colour, s.hue, s.saturation, s.value);
    return s;
}

std::string sample_line(const SampleColour& s) {
    char radius[64];
    std::snprintf(radius, sizeof radius, "%.15Lg", s.radius);
    auto r = [](long double v) { return std::to_string(round_half_even(v)); };
    return "[" + std::to_string(s.colour.r) + "," + std::to_string(s.colour.g) + "," + std::to_string(s.colour.b) +
           "] [" + r(s.hue) + "," + r(s.saturation) + "," + r(s.value) + "] [" + radius + "]";
}

long double sample_radius_from_text(const std::string& text) {
    const long double v = real_from_text(text);
    if (!(v > 0)) throw Error("The radius must be greater than 0");
    return v;
}

long double sample_filter(SampleFilter f, long double u, long double sigma) {
    const long double one = std::max(1 - u, 0.0L);
    switch (f) {
    case SampleFilter::Liniar: return one;
    case SampleFilter::Gaussian: return std::exp(-(sigma * u) * (sigma * u));
    case SampleFilter::Lanczos: {
        if (u == 0) return 1;
        if (u >= 1) return 0;
        const long double a = std::numbers::pi_v<long double> * u;
        return std::sin(a) / a;
    }
    case SampleFilter::Square: return one * one;
    case SampleFilter::SquareRootl: return std::sqrt(one);
    }
    return 0;
}

namespace {

std::array<long double, 3> channels(const ColourSelection& cs, Rgb c) {
    if (!cs.hsl) return {static_cast<long double>(c.r), static_cast<long double>(c.g), static_cast<long double>(c.b)};
    std::array<long double, 3> v{};
    colour_hsv255(c, v[0], v[1], v[2]);
    return v;
}

std::array<long double, 3> channels(const ColourSelection& cs, const SampleColour& s) {
    if (!cs.hsl) return {static_cast<long double>(s.colour.r), static_cast<long double>(s.colour.g), static_cast<long double>(s.colour.b)};
    return {s.hue, s.saturation, s.value};
}

long double sum_filtered(const ColourSelection& cs, const std::vector<SampleColour>& list,
                         const std::array<long double, 3>& p, const std::array<long double, 3>& w) {
    long double sum = 0;
    for (const SampleColour& s : list) {
        const std::array<long double, 3> q = channels(cs, s);
        long double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += w[k] * (p[k] - q[k]) * (p[k] - q[k]);
        sum += sample_filter(cs.filter, std::sqrt(d2) / s.radius, cs.sharpness);
    }
    return std::min(1.0L, sum);
}

void check_radii(const ColourSelection& cs) {
    for (const auto* list : {&cs.attraction, &cs.rejection})
        for (const SampleColour& s : *list)
            if (!(s.radius > 0)) throw Error("The radius must be greater than 0");
}

} // namespace

long double sample_attraction(const ColourSelection& cs, Rgb c) {
    if (cs.attraction.empty()) return 1;
    return sum_filtered(cs, cs.attraction, channels(cs, c), cs.weights);
}

long double sample_rejection(const ColourSelection& cs, Rgb c) {
    if (cs.rejection.empty()) return 0;
    return sum_filtered(cs, cs.rejection, channels(cs, c), {1, 1, 1});
}

SelectionRect apply_colour_selection(OpacityMap& selection, const RgbMap& clean, const ColourSelection& cs) {
    check_radii(cs);
    TParser o;
    in_field("O(x,y)=", [&] { o.set_expression(cs.formula); });
    const int w = std::min(selection.width(), clean.width()), h = std::min(selection.height(), clean.height());
    if (w < 1 || h < 1) return {};
    SelectionRect r{0, 0, w - 1, h - 1};
    if (!cs.entire) {
        // The bounds of the bytes above 1.
        r = SelectionRect{w, h, -1, -1};
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = std::as_const(selection).row(y);
            for (int x = 0; x < w; ++x)
                if (row[x] > 1) r.x1 = std::min(r.x1, x), r.x2 = std::max(r.x2, x), r.y1 = std::min(r.y1, y), r.y2 = std::max(r.y2, y);
        }
        if (r.empty()) return {};
    }
    OpacityMap out = selection;
    for (int y = r.y1; y <= r.y2; ++y) {
        const Rgb* colours = clean.row(y);
        uint8_t* row = out.row(y);
        for (int x = r.x1; x <= r.x2; ++x) {
            o.var(kX) = sample_attraction(cs, colours[x]);
            o.var(kY) = sample_rejection(cs, colours[x]);
            o.var(kT) = row[x] / 255.0L;
            try {
                row[x] = clamped_byte(o.value());
            } catch (...) {
                rethrow_for_field("O(x,y)=");
            }
        }
    }
    selection = std::move(out);
    return r;
}

// ---- "Grow/shrink" and "Blur/Sharpen"

SelectionRect grow_shrink_selection(OpacityMap& selection, const SelectionGrid& element, int iterations, bool grow) {
    // The neighbours the element reaches: cell (c, r) acts on offset (1 - c, 1 - r).
    int offsets[9][2];
    int count = 0;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (element[r * 3 + c] > 0.5L) offsets[count][0] = 1 - c, offsets[count][1] = 1 - r, ++count;
    return iterate_interior(selection, iterations, [&](const uint8_t* const* rows, int x) {
        uint8_t v = rows[1][x];
        for (int k = 0; k < count; ++k) {
            const uint8_t n = rows[1 + offsets[k][1]][x + offsets[k][0]];
            v = grow ? std::max(v, n) : std::min(v, n);
        }
        return v;
    });
}

SelectionRect blur_sharpen_selection(OpacityMap& selection, const SelectionGrid& kernel, int iterations, KernelMode mode) {
    int k[9];
    int64_t sum = 0;
    for (int i = 0; i < 9; ++i) {
        const long double c = std::clamp(kernel[i], -1e6L, 1e6L);
        k[i] = int(round_half_even(c == c ? c : 0));
        sum += k[i];
    }
    const int64_t d = sum == 0 ? 1 : (sum < 0 ? -sum : sum);
    return iterate_interior(selection, iterations, [&](const uint8_t* const* rows, int x) {
        int64_t s = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s += int64_t(k[r * 3 + c]) * rows[r][x + c - 1];
        const uint8_t prev = rows[1][x];
        switch (mode) {
        case KernelMode::Plain: return uint8_t(std::min<int64_t>((s < 0 ? -s : s) / d, 255));
        case KernelMode::Grow: return std::max(uint8_t(std::clamp<int64_t>(s / d, 0, 255)), prev);
        case KernelMode::Shrink: return std::min(uint8_t(std::clamp<int64_t>(s / d, 0, 255)), prev);
        }
        return prev;
    });
}

const std::vector<NamedKernel>& selection_kernels() {
    static const std::vector<NamedKernel> list{
        {"Laplace", {-1, -1, -1, -1, 8, -1, -1, -1, -1}},
        {"Highpass", {-1, -1, -1, -1, 9, -1, -1, -1, -1}},
        {"Edge detect", {1, 1, 1, 1, -2, 1, -1, -1, -1}},
        {"Sharpen", {-1, -1, -1, -1, 16, -1, -1, -1, -1}},
        {"Edge enhance", {0, -1, 0, -1, 5, -1, 0, -1, 0}},
        {"Color enhance", {1, 0, 1, 0, 0, 0, 1, 0, -2}},
        {"Blur (hard)", {2, 2, 2, 2, 0, 2, 2, 2, 2}},
        {"Blur (soft)", {3, 3, 3, 3, 8, 3, 3, 3, 3}},
        {"Gradient (I)", {0, -1, 0, -1, 2, 0, 0, 0, 0}},
        {"Gradient (II)", {0, -1, 0, -1, 4, -1, 0, -1, 0}},
        {"Gauss", {1, 4, 1, 4, 12, 4, 1, 4, 1}},
        {"Prewitt", {1, 1, 1, 0, 0, 0, -1, -1, -1}},
        {"Kirsch", {3, 3, 3, 3, 0, 3, -5, -5, -5}},
        {"Robinson", {1, 1, 1, 1, -2, 1, -1, -1, -1}},
        {"Identity", {0, 0, 0, 0, 1, 0, 0, 0, 0}},
    };
    return list;
}

} // namespace vlr
