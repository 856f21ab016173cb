/*
 * Implements four tools that rewrite a selection map, plus their registry entries: a per-byte
 * formula, a colour-driven selection from attraction and rejection sample lists, and 3 x 3
 * dilation/erosion and integer-kernel passes. Each tool builds its result in a separate map and
 * moves it into the selection only after the last step, so an error thrown midway leaves the
 * selection as it was. The morphology and kernel tools share iterate_interior, which alternates
 * fresh zero-bordered maps and writes back only the interior. The registry entries parse their
 * text parameters (lists of reals, sample colours, nine-cell grids), report bad values by effect
 * and key, and then call the tools on the selection map.
 */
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

// Variable slots of the parser that apply_colour_selection fills before each evaluation:
// attraction as x, rejection as y, and the current byte / 255 as t.
constexpr int kX = 5, kY = 6, kT = 7;

// Round(255 v) limited to 0..255 (NaN gives 0).
uint8_t clamped_byte(long double v) { return round_to_byte(255 * v); }

// A map narrower or shorter than 3 has no interior and gives an empty rectangle. A 5 x 4 map gives
// {1, 1, 3, 2}.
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
        // Because next starts all 0, its outer rows and columns stay 0. From the second iteration
        // on, the pixels next to the border therefore read 0 for their outside neighbours.
        OpacityMap next(w, h, 0);
        for (int y = 1; y < h - 1; ++y) {
            const uint8_t* rows[3] = {prev.row(y - 1), prev.row(y), prev.row(y + 1)};
            uint8_t* out = next.row(y);
            for (int x = 1; x < w - 1; ++x) out[x] = rule(rows, x);
        }
        // Moving avoids copying the pixels. prev now holds this iteration's result for the next
        // one to read.
        prev = std::move(next);
    }
    // Only the interior is copied back, so the selection's own outer rows and columns keep their
    // values whatever the rule does.
    for (int y = 1; y < h - 1; ++y) std::copy(prev.row(y) + 1, prev.row(y) + w - 1, selection.row(y) + 1);
    return r;
}

} // namespace

// ---- "Simple function"

SelectionRect apply_selection_function(OpacityMap& selection, const std::string& formula, EdgeMode mode) {
    TParser f;
    // The formula is compiled before the size check, so a bad formula throws even for an empty
    // map.
    in_field("f(x)=", [&] { f.set_expression(formula); });
    if (selection.width() < 1 || selection.height() < 1) return {};
    // The product is taken in size_t so that large maps do not overflow int.
    const size_t n = size_t(selection.width()) * size_t(selection.height());
    auto value_of = [&](uint8_t s) -> uint8_t {
        f.X = s / 255.0L;
        long double v = 0;
        try {
            v = f.value();
        } catch (...) {
            // Any evaluation error is rethrown under the field label, before out has replaced the
            // selection.
            rethrow_for_field("f(x)=");
        }
        // Round(255 f), held in the int range, then brought into 0..255 over the length 256.
        const long double scaled = 255 * v;
        // scaled == scaled is false only for NaN, which gives 0. The clamp keeps the rounded value
        // within int for the cast below. With f(x) = x and s = 128, scaled is 128, so the byte
        // stays 128.
        const int64_t r = scaled == scaled ? round_half_even(std::clamp(scaled, -1e9L, 1e9L)) : 0;
        return uint8_t(edge(mode, int(r), 256).p);
    };
    // Results go to a copy, so a throw from value_of leaves the selection unchanged.
    OpacityMap out = selection;
    // Formulas that draw random numbers are evaluated once per pixel, so every pixel gets its own
    // draw instead of sharing a table entry.
    if (f.uses_random()) {
        uint8_t* p = out.data();
        const uint8_t* src = std::as_const(selection).data();
        for (size_t i = 0; i < n; ++i) p[i] = value_of(src[i]);
    } else {
        // One evaluation per byte value present, then a table.
        bool present[256] = {};
        const uint8_t* src = std::as_const(selection).data();
        // Only byte values that occur are evaluated, so at most 256 evaluations are made, and an
        // error can only come from a value that is actually in the map.
        for (size_t i = 0; i < n; ++i) present[src[i]] = true;
        uint8_t table[256];
        // Absent values keep their own byte. Those entries are never read by the loop below.
        for (int s = 0; s < 256; ++s) table[s] = present[s] ? value_of(uint8_t(s)) : uint8_t(s);
        uint8_t* p = out.data();
        for (size_t i = 0; i < n; ++i) p[i] = table[src[i]];
    }
    selection = std::move(out);
    // The whole map is reported as changed, even where a byte kept its value.
    return {0, 0, selection.width() - 1, selection.height() - 1};
}

// ---- "Color selection"

const std::vector<std::string>& sample_filter_names() {
    // The order must match SampleFilter, because the registry entry casts the chosen index
    // straight to the enum.
    static const std::vector<std::string> names{"Liniar", "Gaussian", "Lanczos", "Square", "Square Rootl"};
    return names;
}

// Pure red (255,0,0) gives hue 0, saturation 255, value 255. Green (0,255,0) gives h = 2 + 1 - 1 =
// 2, which is 120 degrees, so hue = 120 x 255 / 360 = 85.
void colour_hsv255(Rgb c, long double& hue, long double& saturation, long double& value) {
    const long double R = c.r, G = c.g, B = c.b;
    const long double mx = std::max({R, G, B}), mn = std::min({R, G, B}), delta = mx - mn;
    value = mx;
    saturation = mx == 0 ? 0 : delta / mx;
    long double h = 0;
    // Greys have delta 0. Skipping them avoids dividing by zero and leaves hue 0.
    if (saturation != 0) {
        const long double rc = (mx - R) / delta, gc = (mx - G) / delta, bc = (mx - B) / delta;
        if (R == mx) h = bc - gc;
        else if (G == mx) h = 2 + rc - bc;
        else h = 4 + gc - rc;
        h *= 60;
        // Magenta (255,0,255) gives h = 0 - 1 = -1, which is -60 degrees, wrapped to 300 and so
        // hue 212.5.
        if (h < 0) h += 360;
    }
    saturation *= 255;
    hue = h * 255 / 360;
}

SampleColour make_sample(Rgb colour, long double radius) {
    // The negated test also rejects NaN, which compares false with 0.
    if (!(radius > 0)) throw Error("The radius must be greater than 0");
    SampleColour s;
    s.colour = colour;
    s.radius = radius;
    colour_hsv255(colour, s.hue, s.saturation, s.value);
    return s;
}

std::string sample_line(const SampleColour& s) {
    char radius[64];
    // %.15Lg prints up to 15 significant digits without trailing zeros, so a radius of 25 prints
    // as "25".
    std::snprintf(radius, sizeof radius, "%.15Lg", s.radius);
    auto r = [](long double v) { return std::to_string(round_half_even(v)); };
    // Green with radius 25 gives "[0,255,0] [85,255,255] [25]".
    return "[" + std::to_string(s.colour.r) + "," + std::to_string(s.colour.g) + "," + std::to_string(s.colour.b) +
           "] [" + r(s.hue) + "," + r(s.saturation) + "," + r(s.value) + "] [" + radius + "]";
}

long double sample_radius_from_text(const std::string& text) {
    const long double v = real_from_text(text);
    if (!(v > 0)) throw Error("The radius must be greater than 0");
    return v;
}

long double sample_filter(SampleFilter f, long double u, long double sigma) {
    // one is the clipped linear falloff shared by Liniar, Square and Square Rootl. At u = 0.5
    // these give 0.5, 0.25 and about 0.707.
    const long double one = std::max(1 - u, 0.0L);
    switch (f) {
    case SampleFilter::Liniar: return one;
    // Gaussian has no cutoff at u = 1. With sigma 1.4959965 and u = 0.5 it gives exp(-0.5595),
    // about 0.572.
    case SampleFilter::Gaussian: return std::exp(-(sigma * u) * (sigma * u));
    case SampleFilter::Lanczos: {
        if (u == 0) return 1;
        // Lanczos is cut to 0 from u = 1 on. At u = 0.5 it gives sin(pi/2) / (pi/2), about 0.637.
        if (u >= 1) return 0;
        const long double a = std::numbers::pi_v<long double> * u;
        return std::sin(a) / a;
    }
    case SampleFilter::Square: return one * one;
    case SampleFilter::SquareRootl: return std::sqrt(one);
    }
    // Reached only for a value outside the enumerators, for example one cast from an out-of-range
    // choice index.
    return 0;
}

namespace {

std::array<long double, 3> channels(const ColourSelection& cs, Rgb c) {
    // In both spaces every channel lies on 0..255, so one radius scale serves RGB and HSL.
    if (!cs.hsl) return {static_cast<long double>(c.r), static_cast<long double>(c.g), static_cast<long double>(c.b)};
    std::array<long double, 3> v{};
    colour_hsv255(c, v[0], v[1], v[2]);
    return v;
}

std::array<long double, 3> channels(const ColourSelection& cs, const SampleColour& s) {
    if (!cs.hsl) return {static_cast<long double>(s.colour.r), static_cast<long double>(s.colour.g), static_cast<long double>(s.colour.b)};
    // The sample's HSV values were computed once in make_sample instead of once per pixel.
    return {s.hue, s.saturation, s.value};
}

long double sum_filtered(const ColourSelection& cs, const std::vector<SampleColour>& list,
                         const std::array<long double, 3>& p, const std::array<long double, 3>& w) {
    long double sum = 0;
    for (const SampleColour& s : list) {
        const std::array<long double, 3> q = channels(cs, s);
        long double d2 = 0;
        // Each weight scales its own channel's squared difference. A weight of 0 makes that
        // channel ignored.
        for (int k = 0; k < 3; ++k) d2 += w[k] * (p[k] - q[k]) * (p[k] - q[k]);
        // Dividing by the radius makes u = 1 the edge of the sample's reach. A red sample
        // (255,0,0) of radius 25 and pixel (245,0,0) give u = 0.4, which Liniar turns into 0.6.
        sum += sample_filter(cs.filter, std::sqrt(d2) / s.radius, cs.sharpness);
    }
    // Overlapping samples add up, and the sum is capped so the result stays within 0..1.
    return std::min(1.0L, sum);
}

void check_radii(const ColourSelection& cs) {
    // The radius is a divisor in sum_filtered. It is checked here, before any pixel is touched.
    for (const auto* list : {&cs.attraction, &cs.rejection})
        for (const SampleColour& s : *list)
            if (!(s.radius > 0)) throw Error("The radius must be greater than 0");
}

} // namespace

long double sample_attraction(const ColourSelection& cs, Rgb c) {
    // With no attraction samples x is 1, so the default x*(1-y)*t then depends only on rejection
    // and the byte.
    if (cs.attraction.empty()) return 1;
    return sum_filtered(cs, cs.attraction, channels(cs, c), cs.weights);
}

long double sample_rejection(const ColourSelection& cs, Rgb c) {
    if (cs.rejection.empty()) return 0;
    // Rejection always uses unit weights, whatever cs.weights holds.
    return sum_filtered(cs, cs.rejection, channels(cs, c), {1, 1, 1});
}

SelectionRect apply_colour_selection(OpacityMap& selection, const RgbMap& clean, const ColourSelection& cs) {
    check_radii(cs);
    TParser o;
    in_field("O(x,y)=", [&] { o.set_expression(cs.formula); });
    // Only the overlap of the two maps is processed.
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
    // Pixels outside r keep their current bytes in out.
    OpacityMap out = selection;
    for (int y = r.y1; y <= r.y2; ++y) {
        const Rgb* colours = clean.row(y);
        uint8_t* row = out.row(y);
        for (int x = r.x1; x <= r.x2; ++x) {
            o.var(kX) = sample_attraction(cs, colours[x]);
            o.var(kY) = sample_rejection(cs, colours[x]);
            // t is read from out before this pixel is written, so it is still the original byte.
            o.var(kT) = row[x] / 255.0L;
            try {
                // A NaN result becomes 0, and results outside 0..1 are limited to 0 or 255.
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
        // The pixel's own previous value is always included, even if the centre cell is 0.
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
        // std::clamp passes NaN through, so NaN is replaced by 0 before rounding. The clamp keeps
        // the rounded cell within int.
        const long double c = std::clamp(kernel[i], -1e6L, 1e6L);
        k[i] = int(round_half_even(c == c ? c : 0));
        sum += k[i];
    }
    // For Gauss the sum is 32, which normalises the weights. Laplace sums to 0 and so divides by
    // 1.
    const int64_t d = sum == 0 ? 1 : (sum < 0 ? -sum : sum);
    return iterate_interior(selection, iterations, [&](const uint8_t* const* rows, int x) {
        int64_t s = 0;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s += int64_t(k[r * 3 + c]) * rows[r][x + c - 1];
        const uint8_t prev = rows[1][x];
        switch (mode) {
        // Division truncates toward zero. A uniform area of 100 under Gauss gives 3200 / 32 = 100.
        case KernelMode::Plain: return uint8_t(std::min<int64_t>((s < 0 ? -s : s) / d, 255));
        // Grow can only raise a byte and Shrink can only lower it. Negative sums go to 0 before
        // the comparison.
        case KernelMode::Grow: return std::max(uint8_t(std::clamp<int64_t>(s / d, 0, 255)), prev);
        case KernelMode::Shrink: return std::min(uint8_t(std::clamp<int64_t>(s / d, 0, 255)), prev);
        }
        // Reached only for a mode outside the enumerators.
        return prev;
    });
}

const std::vector<NamedKernel>& selection_kernels() {
    // All cells are whole numbers, so the rounding in blur_sharpen_selection leaves them
    // unchanged.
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

// ---- registry entries

namespace vlr {

namespace {

// Being noreturn lets callers use it where a value would otherwise have to be returned.
[[noreturn]] void bad_param(const std::string& effect, const std::string& key, const std::string& what) {
    throw Error("Parameter \"" + key + "\" of \"" + effect + "\": " + what);
}

// "A,B,C" as reals; an empty text gives no number.
std::vector<long double> reals_of(const std::string& text, const std::string& effect, const std::string& key) {
    std::vector<long double> v;
    // Blank text gives an empty vector, which callers then reject by its count.
    if (text.find_first_not_of(" \t") == std::string::npos) return v;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // With no further comma, the rest of the text is the last item. "1,2,3" gives {1, 2, 3}.
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        try {
            v.push_back(real_from_text(item));
        } catch (const Error&) {
            // The parse error is replaced by one that names the effect, the key and the item.
            bad_param(effect, key, "\"" + item + "\" is not a number");
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return v;
}

// The selection map the command handed over: the effect writes it in place.
OpacityMap& selection_of(EffectMaps& maps) { return maps.opacity; }

SelectionGrid grid_of(const std::string& text, const std::string& effect) {
    const std::vector<long double> v = reals_of(text, effect, "element");
    // Exactly nine values are needed, as in the default "1,1,1,1,1,1,1,1,1".
    if (v.size() != 9) bad_param(effect, "element", "\"" + text + "\" is not nine numbers, row by row");
    SelectionGrid g{};
    std::copy(v.begin(), v.end(), g.begin());
    return g;
}

// "R,G,B[,RADIUS];R,G,B[,RADIUS];...": the sample colours of one list, each with its own radius or
// the common one.
std::vector<SampleColour> samples_of(const std::string& text, long double radius, const std::string& key) {
    std::vector<SampleColour> list;
    size_t start = 0;
    while (start < text.size()) {
        size_t semi = text.find(';', start);
        if (semi == std::string::npos) semi = text.size();
        const std::string item = text.substr(start, semi - start);
        start = semi + 1;
        // Blank items are skipped, so a trailing or doubled ';' is accepted.
        if (item.find_first_not_of(" \t") == std::string::npos) continue;
        const std::vector<long double> v = reals_of(item, "colour-selection", key);
        // Each colour channel must be a whole number in 0..255 before the narrowing casts below.
        const auto byte = [](long double c) { return c >= 0 && c <= 255 && c == std::floor(c); };
        if ((v.size() != 3 && v.size() != 4) || !byte(v[0]) || !byte(v[1]) || !byte(v[2]))
            bad_param("colour-selection", key, "\"" + item + "\" is not R,G,B (0..255) with an optional radius");
        // "255,0,0;0,0,255,40" gives red with the common radius and blue with radius 40.
        const long double r = v.size() == 4 ? v[3] : radius;
        if (!(r > 0)) bad_param("colour-selection", key, "\"" + item + "\": the radius must be greater than 0");
        list.push_back(make_sample(Rgb{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])}, r));
    }
    return list;
}

Effect make_grow_shrink_effect(bool grow) {
    Effect e;
    e.name = grow ? "grow" : "shrink";
    e.title = grow ? "Grow selection" : "Shrink selection";
    e.description = "Selection Map Edit";
    e.busy_label = grow ? "Growing the selection..." : "Shrinking the selection...";
    e.params = {
        {"element", ParamType::Text, "1,1,1,1,1,1,1,1,1", "Element:", {}, {}, {}},
        {"iterations", ParamType::Integer, "5", "Iterations:", 1, 20, {}},
    };
    e.writes = EffectWrites::Selection;
    // grow and the name are captured by value because the lambda outlives this call.
    e.apply = [grow, name = e.name](const EffectParams& p, EffectMaps& maps, const EffectJob&) {
        // The element text is parsed on each apply, so a bad grid throws then, named after this
        // entry.
        grow_shrink_selection(selection_of(maps), grid_of(p.text("element"), name), p.integer("iterations"), grow);
    };
    return e;
}

} // namespace

const Effect& selection_function_effect() {
    // The lambda runs once, on first use, and later calls return the same Effect.
    static const Effect effect = [] {
        Effect e;
        e.name = "selection-function";
        e.title = "Simple function";
        e.description = "Selection Map Edit";
        e.busy_label = "Reshaping the selection...";
        e.params = {
            {"f", ParamType::Formula, "sqrt((1-x)*x)", "f(x)=", {}, {}, {}},
            {"edge", ParamType::Choice, "mirror", "Edge:", {}, {}, {"boundary", "mirror", "wrap"}},
        };
        e.writes = EffectWrites::Selection;
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob&) {
            // The indices follow the choice list "boundary", "mirror", "wrap".
            static const EdgeMode kModes[3] = {EdgeMode::Boundary, EdgeMode::Mirror, EdgeMode::Wrap};
            apply_selection_function(selection_of(maps), p.formula("f"), kModes[p.choice("edge")]);
        };
        return e;
    }();
    return effect;
}

const Effect& colour_selection_effect() {
    static const Effect effect = [] {
        Effect e;
        e.name = "colour-selection";
        e.title = "Color selection";
        e.description = "Selection Map Edit";
        e.busy_label = "Selecting by colour...";
        e.params = {
            {"attraction", ParamType::Text, "", "Attraction color (x):", {}, {}, {}},
            {"rejection", ParamType::Text, "", "Rejection color (y):", {}, {}, {}},
            {"radius", ParamType::Real, "25", "Raza:", {}, {}, {}},
            {"filter", ParamType::Choice, "Liniar", "Filtru:", {}, {}, sample_filter_names()},
            {"sharpness", ParamType::Real, "1.4959965", "Filter sharpness", {}, {}, {}},
            {"space", ParamType::Choice, "RGB", "Color space:", {}, {}, {"RGB", "HSL"}},
            {"weights", ParamType::Text, "1,1,1", "W1, W2, W3", {}, {}, {}},
            {"surface", ParamType::Choice, "selected", "Apply to:", {}, {}, {"selected", "entire"}},
            {"o", ParamType::Formula, "x*(1-y)*t", "O(x,y)=", {}, {}, {}},
        };
        e.writes = EffectWrites::Selection;
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            ColourSelection cs;
            const long double radius = p.real("radius");
            // The common radius is checked even when every sample has its own radius.
            if (!(radius > 0)) bad_param("colour-selection", "radius", "the radius must be greater than 0");
            cs.attraction = samples_of(p.text("attraction"), radius, "attraction");
            cs.rejection = samples_of(p.text("rejection"), radius, "rejection");
            // The choice index is cast directly, which relies on sample_filter_names matching the
            // enum order.
            cs.filter = SampleFilter(p.choice("filter"));
            cs.sharpness = p.real("sharpness");
            // Index 1 is "HSL", which selects the colour_hsv255 channels.
            cs.hsl = p.choice("space") == 1;
            const std::vector<long double> w = reals_of(p.text("weights"), "colour-selection", "weights");
            // The negated range test also rejects NaN weights.
            if (w.size() != 3 || std::any_of(w.begin(), w.end(), [](long double v) { return !(v >= 0 && v <= 2); }))
                bad_param("colour-selection", "weights", "\"" + p.text("weights") + "\" is not three weights 0..2");
            std::copy(w.begin(), w.end(), cs.weights.begin());
            cs.entire = p.choice("surface") == 1;
            cs.formula = p.formula("o");
            OpacityMap& selection = selection_of(maps);
            // Without a composite of the selection's size there are no colours to read. The check
            // runs before the selection is touched.
            if (!job.composite || job.composite->width() != selection.width() ||
                job.composite->height() != selection.height())
                throw Error("\"Color selection\" needs the surface's composite to read its colours");
            apply_colour_selection(selection, *job.composite, cs);
        };
        return e;
    }();
    return effect;
}

const Effect& grow_effect() {
    // Built once, on first use. grow and shrink each keep their own static Effect.
    static const Effect effect = make_grow_shrink_effect(true);
    return effect;
}

const Effect& shrink_effect() {
    static const Effect effect = make_grow_shrink_effect(false);
    return effect;
}

} // namespace vlr
