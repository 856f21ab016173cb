/*
 * Reads and writes gradient key-point files and maps a formula z(x, y), evaluated over an evenly
 * spaced grid, to colours interpolated between key points sorted by position. GradientMapper
 * compiles the formula once, evaluates it a row at a time and folds each z into a position from 0
 * to 1 using the range that commit_gradient_settings widens slightly. render_gradient_map draws
 * that grid over a grey checkerboard, while apply_functional_gradient blends it into a layer
 * region through the associated effect's alpha and colour rules. The registry entry starts from
 * the settings and keys held in gradient_state and overrides them with the parameters that are
 * given.
 */
#include "velarium/effects/gradient.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "imaging/text_file.h"
#include "velarium/effects/associated.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vlr {

using LD = long double;

LD gradient_fold(GradientFold fold, LD v, LD r) {
    switch (fold) {
    // Wrap keeps v in [0, r): v = -0.25 with r = 1 gives -0.25 - (-1) = 0.75.
    case GradientFold::Wrap: return v - r * std::floor(v / r);
    case GradientFold::Mirror: {
        // Mirror works on |v / r|, rising through even periods and falling through odd ones: v =
        // 1.25, r = 1 gives k = 1 (odd) and so 1 - 0.25 = 0.75.
        const LD c = std::fabs(v / r), k = std::floor(c), frac = c - k;
        return std::fmod(k, LD(2)) == 0 ? r * frac : r * (1 - frac);
    }
    // Boundary clamps v into [0, r].
    case GradientFold::Boundary: return std::max(std::min(v, r), LD(0));
    }
    return v;
}

// Each slider step is 1e-4 and index / 1e7 stays below that step while index < 1000, so keys with
// one slider value are ordered by index without passing the next step: slider 5000, index 3 gives
// 0.5000003.
LD key_position(int slider, size_t index) { return slider / LD(10000) + LD(index) / LD(1e7); }

// A bubble sort that repeats passes until one makes no swap; it only swaps strictly greater
// positions, so keys at equal positions keep their order.
void sort_key_points(std::vector<keypoint>& keys) {
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        for (size_t i = 0; i + 1 < keys.size(); ++i)
            if (keys[i].position > keys[i + 1].position) {
                std::swap(keys[i], keys[i + 1]);
                exchanged = true;
            }
    }
}

// The alpha channel is left out, giving for example "name:(255,0,0)".
std::string key_point_label(const keypoint& k) {
    return k.name + ":(" + std::to_string(k.red) + "," + std::to_string(k.green) + "," + std::to_string(k.blue) + ")";
}

namespace {

GradientColour colour_of(const keypoint& k) { return {k.red, k.green, k.blue, k.alpha}; }

} // namespace

// Expects keys already sorted by position (sort_key_points). A NaN position or one at or below the
// first key takes the first key, and one above the last key takes the last.
GradientColour gradient_colour(const std::vector<keypoint>& keys, LD p) {
    if (keys.empty()) return {};
    const size_t n = keys.size();
    if (std::isnan(p)) return colour_of(keys[0]);
    if (p > keys[n - 1].position) return colour_of(keys[n - 1]);
    if (p <= keys[0].position) return colour_of(keys[0]);
    constexpr LD eps = 1e-11L;
    size_t seg = 0;
    // The loop keeps the last segment whose range, widened by eps, holds p, so a p on a shared key
    // goes to the later segment: with positions 0, 0.5 and 1, p = 0.5 picks segment 1 with t = 0,
    // giving key 1's colour.
    for (size_t i = 0; i + 1 < n; ++i)
        if (keys[i].position - eps <= p && p <= keys[i + 1].position + eps) seg = i;
    const keypoint &a = keys[seg], &b = keys[seg + 1];
    const LD span = b.position - a.position;
    // A segment of length 0 (two key points at one place) takes its upper key point.
    if (span == 0) return colour_of(b);
    // With a at 0.2 and b at 0.6, p = 0.3 gives t = 0.25, so a red of 0 to 200 becomes Round(50) =
    // 50.
    const LD t = (p - a.position) / span;
    // channel = Round(t K[i+1] + (1 - t) K[i]), halves to even; t may stray by the 1e-11 tolerance.
    const auto mix = [t](uint8_t lo, uint8_t hi) { return round_to_byte(t * hi + (1 - t) * lo); };
    return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), mix(a.alpha, b.alpha)};
}

// ---- ".grd" files ----

std::vector<keypoint> read_gradient_file(const std::string& path) {
    const std::vector<std::string> lines = read_text_lines(path, 16u << 20);
    const auto fail = [&](size_t line, const std::string& what) -> void {
        throw Error("Gradient file \"" + path + "\", line " + std::to_string(line + 1) + ": " + what);
    };
    if (lines.empty()) throw Error("Gradient file \"" + path + "\" is empty");
    int32_t count = -1;
    try {
        count = integer_from_text(lines[0]);
    } catch (const Error&) {
        fail(0, "\"" + lines[0] + "\" is not a key-point count");
    }
    if (count < 0) fail(0, "the key-point count " + std::to_string(count) + " is negative");
    // The count is checked against the lines before anything is allocated.
    const size_t expected = 1 + 6 * size_t(count);
    // The reported key number comes from the last line: a count of 2 with only 10 lines fails at
    // line index 9, key 9 / 6 + 1 = 2 of 2.
    if (lines.size() < expected)
        fail(lines.size() - 1, "the file ends before key point " + std::to_string((lines.size() - 1) / 6 + 1) +
                                   " of " + std::to_string(count));
    // Only empty lines may follow the last key.
    for (size_t i = expected; i < lines.size(); ++i)
        if (!lines[i].empty()) fail(i, "text after the last key point");
    std::vector<keypoint> keys(static_cast<size_t>(count));
    for (size_t k = 0; k < keys.size(); ++k) {
        const size_t base = 1 + 6 * k;
        uint8_t* bytes[4] = {&keys[k].red, &keys[k].green, &keys[k].blue, &keys[k].alpha};
        for (size_t c = 0; c < 4; ++c) {
            // Starting at -1 means text that fails to parse ends in the same range error as an
            // out-of-range number.
            int32_t v = -1;
            try {
                v = integer_from_text(lines[base + c]);
            } catch (const Error&) {
            }
            if (v < 0 || v > 255) fail(base + c, "\"" + lines[base + c] + "\" is not a whole number 0..255");
            *bytes[c] = uint8_t(v);
        }
        keys[k].name = lines[base + 4];
        LD pos = 0;
        try {
            pos = parse_real(lines[base + 5]);
        } catch (const Error&) {
            fail(base + 5, "\"" + lines[base + 5] + "\" is not a position");
        }
        // Rejects the infinities and NaN that parse_real may return.
        if (!std::isfinite(pos)) fail(base + 5, "\"" + lines[base + 5] + "\" is not a finite position");
        keys[k].position = pos;
    }
    return keys;
}

// Writes the same six-lines-per-key layout that read_gradient_file reads.
void write_gradient_file(const std::string& path, const std::vector<keypoint>& keys) {
    std::vector<std::string> lines;
    lines.reserve(1 + 6 * keys.size());
    lines.push_back(std::to_string(keys.size()));
    for (const keypoint& k : keys) {
        lines.push_back(std::to_string(k.red));
        lines.push_back(std::to_string(k.green));
        lines.push_back(std::to_string(k.blue));
        lines.push_back(std::to_string(k.alpha));
        lines.push_back(k.name);
        lines.push_back(format_real(k.position));
    }
    write_text_lines(path, lines);
}

// ---- the gradient map ----

GradientInForce commit_gradient_settings(const GradientMapSettings& s) {
    GradientInForce f;
    f.formula = s.formula;
    f.fold = s.fold;
    f.xmin = s.xmin, f.xmax = s.xmax, f.ymin = s.ymin, f.ymax = s.ymax;
    f.zmin = s.zmin, f.zmax = s.zmax;
    // Widening the range by 1e-11 on each side puts zmin just above position 0 and zmax just below
    // 1: zmin 0 and zmax 1 give r = 1 + 2e-11.
    f.z0 = s.zmin - 1e-11L;
    f.z1 = s.zmax + 1e-11L;
    f.r = f.z1 - f.z0;
    f.width = s.width, f.height = s.height;
    return f;
}

GradientState& gradient_state() {
    // A single function-local static shared by every caller, built on the first call.
    static GradientState state;
    return state;
}

GradientMapper::GradientMapper(const GradientInForce& f) : f_(f) { parser_.set_expression(f.formula); }

// The formula sees A as the polar angle from atan2 (radians in (-pi, pi]), D as the distance from
// the origin and X, Y as the grid coordinates, with B, C, E and T given no arrays.
void GradientMapper::values(const LD* x, const LD* y, size_t n, LD* z) {
    std::vector<LD> angle(n), dist(n);
    for (size_t i = 0; i < n; ++i) {
        angle[i] = std::atan2(y[i], x[i]);
        dist[i] = std::hypot(x[i], y[i]);
    }
    // Variables A B C D E X Y T.
    const LD* vars[kVariableCount] = {angle.data(), nullptr, nullptr, dist.data(), nullptr, x, y, nullptr};
    parser_.evaluate_batch(vars, n, z);
}

// With zmin 0 and zmax 10 under Wrap, z = 15 folds to about 5 and so gives a position of about
// 0.5.
LD GradientMapper::position(LD z) const { return gradient_fold(f_.fold, z - f_.z0, f_.r) / f_.r; }

namespace {

// Xmin + (Xmax - Xmin) i / (n - 1); a one-wide grid takes Xmin.
LD grid_point(LD lo, LD hi, int i, int n) { return n > 1 ? lo + (hi - lo) * i / LD(n - 1) : lo; }

} // namespace

ZRange automatic_z_range(const GradientMapSettings& s) {
    GradientInForce f = commit_gradient_settings(s);
    GradientMapper m(f);
    // When width or height is 0 no value is seen, and these starting values come back unchanged.
    LD zmin = 2147483647, zmax = -2147483647;
    const int w = std::max(s.width, 0);
    std::vector<LD> xs(static_cast<size_t>(w)), ys(xs.size()), zs(xs.size());
    for (int i = 0; i < w; ++i) xs[size_t(i)] = grid_point(s.xmin, s.xmax, i, w);
    for (int j = 0; j < s.height; ++j) {
        std::fill(ys.begin(), ys.end(), grid_point(s.ymin, s.ymax, j, s.height));
        m.values(xs.data(), ys.data(), size_t(w), zs.data());
        for (LD z : zs) {
            zmin = std::min(zmin, z);
            zmax = std::max(zmax, z);
        }
    }
    if (zmin != zmax) return {zmin, zmax};
    // A constant formula gets a range of width 2 around its value: z = 3 gives (2, 4).
    return {zmin - 1, zmax + 1};
}

RgbMap render_gradient_map(const std::vector<keypoint>& keys, const GradientInForce& f) {
    if (f.width <= 0 || f.height <= 0) throw Error("The gradient map needs a width and a height of at least 1");
    GradientMapper m(f);
    RgbMap out(f.width, f.height);
    std::vector<LD> xs(static_cast<size_t>(f.width)), ys(xs.size()), zs(xs.size());
    for (int i = 0; i < f.width; ++i) xs[size_t(i)] = grid_point(f.xmin, f.xmax, i, f.width);
    for (int j = 0; j < f.height; ++j) {
        std::fill(ys.begin(), ys.end(), grid_point(f.ymin, f.ymax, j, f.height));
        m.values(xs.data(), ys.data(), xs.size(), zs.data());
        Rgb* row = out.row(j);
        for (int i = 0; i < f.width; ++i) {
            const GradientColour c = gradient_colour(keys, m.position(zs[size_t(i)]));
            const LD k = c.alpha / LD(255);
            // Alternating 10-pixel squares: i = 0, j = 0 gives 127 and i = 5, j = 0 gives 255. A
            // colour with alpha 255 hides the square, while one with alpha 0 shows it fully.
            const LD g = ((j % 10 <= 4) != (i % 10 <= 4)) ? 255 : 127;
            // channel = Round(c k + (1 - k) g)
            row[i] = {round_to_byte(c.red * k + (1 - k) * g), round_to_byte(c.green * k + (1 - k) * g),
                      round_to_byte(c.blue * k + (1 - k) * g)};
        }
    }
    return out;
}

// The grid spans the region, not the layer, so xmin..xmax and ymin..ymax are spread across the
// region's columns and rows.
void apply_functional_gradient(const std::vector<keypoint>& keys, const GradientInForce& f,
                               const AssociatedSettings& blend, EffectMaps& maps, const EffectJob& job) {
    if (keys.empty()) return;
    const LayerRect r = job.region;
    if (r.empty()) return;
    AssociatedRun run(blend);
    GradientMapper m(f);
    const int w = r.width(), h = r.height();
    std::vector<LD> xs(static_cast<size_t>(w)), ys(xs.size()), zs(xs.size());
    for (int i = 0; i < w; ++i) xs[size_t(i)] = grid_point(f.xmin, f.xmax, i, w);
    LD op_c[3];
    report_progress(job.progress, 0);
    for (int j = 0; j < h; ++j) {
        std::fill(ys.begin(), ys.end(), grid_point(f.ymin, f.ymax, j, h));
        m.values(xs.data(), ys.data(), size_t(w), zs.data());
        Rgb* px = maps.rgb.row(r.y1 + j) + r.x1;
        uint8_t* op = maps.opacity.row(r.y1 + j) + r.x1;
        // The weight map is indexed relative to the region, so row j here is layer row r.y1 + j.
        const uint8_t* sel = job.weight ? job.weight->row(j) : nullptr;
        for (int i = 0; i < w; ++i) {
            const GradientColour c = gradient_colour(keys, m.position(zs[size_t(i)]));
            // strength = a x selection div 255 with the weighting, else a
            const uint8_t s = sel ? uint8_t(c.alpha * sel[i] / 255) : c.alpha;
            // As the associated effect: "Imprint" leaves pixels of strength 0 alone.
            if (blend.alpha == AlphaRule::Imprint && s == 0) continue;
            // alpha_of reads the old opacity before it is overwritten below. The weight it
            // returns, scaled to 0..1, scales each channel opacity that blend_pixel uses.
            const AlphaResult a = run.alpha_of(s, op[i]);
            const LD wt = a.weight / LD(255);
            for (int k = 0; k < 3; ++k) op_c[k] = blend.channel_opacity(k) * wt;
            px[i] = run.blend_pixel(px[i], Rgb{c.red, c.green, c.blue}, wt, op_c);
            op[i] = a.opacity;
        }
        // Progress is reported every 16 rows and after the last row.
        if (((j + 1) & 15) == 0 || j + 1 == h) report_progress(job.progress, double(j + 1) / h);
    }
}

// ---- the registry entry ----

namespace {

// An empty text keeps the value in force. Otherwise a text that does not parse raises an error
// that names the parameter.
LD real_key(const EffectParams& p, const char* key, LD in_force) {
    const std::string& t = p.text(key);
    if (t.empty()) return in_force;
    try {
        return real_from_text(t);
    } catch (const Error&) {
        throw Error(std::string("Parameter \"") + key + "\" of \"gradient\": \"" + t + "\" is not a number");
    }
}

} // namespace

const Effect& gradient_effect() {
    // The entry is built once, on the first call.
    static const Effect effect = [] {
        Effect e;
        e.name = "gradient";
        e.title = "Color Gradients";
        e.description = "Gradient Color";
        e.busy_label = "Applying the gradient...";
        e.associated_item = "Functional Gradient";
        std::vector<std::string> alpha;
        for (const char* n : kAlphaRuleNames) alpha.emplace_back(n);
        e.params = {
            {"file", ParamType::Text, "", "Gradient file", {}, {}, {}},
            {"formula", ParamType::Text, "", "z=", {}, {}, {}},
            {"xmin", ParamType::Text, "", "Xmin:", {}, {}, {}},
            {"xmax", ParamType::Text, "", "Xmax:", {}, {}, {}},
            {"ymin", ParamType::Text, "", "Ymin:", {}, {}, {}},
            {"ymax", ParamType::Text, "", "Ymax:", {}, {}, {}},
            {"zmin", ParamType::Text, "", "Zmin:", {}, {}, {}},
            {"zmax", ParamType::Text, "", "Zmax:", {}, {}, {}},
            {"fold", ParamType::Choice, "", "Extrapolation:", {}, {}, {"", "wrap", "mirror", "boundary"}},
            {"mode", ParamType::Text, "Normal", "RGB blend", {}, {}, {}},
            {"alpha", ParamType::Choice, "foreground", "Alpha blend", {}, {}, alpha},
            {"opacity", ParamType::Real, "1", "Global opacity:", {}, {}, {}},
            {"channels", ParamType::Text, "1,1,1", "oR:, oG:, oB:", {}, {}, {}},
        };
        e.writes = EffectWrites::Both;
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            const GradientState& state = gradient_state();
            const std::string& file = p.text("file");
            // A given file is loaded and sorted into a copy. Otherwise the keys held in
            // gradient_state are used as they are.
            const std::vector<keypoint> loaded = file.empty() ? std::vector<keypoint>{} : read_gradient_file(file);
            std::vector<keypoint> sorted_copy;
            const std::vector<keypoint>* keys = &state.keys;
            if (!file.empty()) {
                sorted_copy = loaded;
                sort_key_points(sorted_copy);
                keys = &sorted_copy;
            }
            GradientInForce f = state.in_force;
            if (const std::string& formula = p.text("formula"); !formula.empty()) f.formula = formula;
            f.xmin = real_key(p, "xmin", f.xmin);
            f.xmax = real_key(p, "xmax", f.xmax);
            f.ymin = real_key(p, "ymin", f.ymin);
            f.ymax = real_key(p, "ymax", f.ymax);
            // Zmin, Zmax given: the range is taken again as a commit takes it.
            f.zmin = real_key(p, "zmin", f.zmin);
            f.zmax = real_key(p, "zmax", f.zmax);
            // Recomputed here as commit_gradient_settings does it, since zmin or zmax may have
            // changed.
            f.z0 = f.zmin - 1e-11L;
            f.z1 = f.zmax + 1e-11L;
            f.r = f.z1 - f.z0;
            // The negated test also rejects a NaN range.
            if (!(f.r > 0)) throw Error("Parameter \"zmax\" of \"gradient\": Zmax must be greater than Zmin");
            // Item 0 is the empty choice and keeps the fold in force; items 1..3 become
            // GradientFold(fold - 1).
            if (const int fold = p.choice("fold"); fold > 0) f.fold = GradientFold(fold - 1);

            AssociatedSettings blend;
            blend.choose_alpha(AlphaRule(p.choice("alpha")));
            const std::string& mode = p.text("mode");
            const std::optional<BlendMode> m = blend_mode_by_name(mode);
            if (!m) throw Error("Parameter \"mode\" of \"gradient\": \"" + mode + "\" is not a blending mode");
            // With the Background rule and "Normal", blend.mode keeps whatever choose_alpha left.
            if (p.choice("alpha") != int(AlphaRule::Background) || mode != "Normal") blend.mode = *m;
            blend.global_opacity = p.real("opacity");
            const std::string& ch = p.text("channels");
            LD* c[3] = {&blend.opacity_r, &blend.opacity_g, &blend.opacity_b};
            size_t start = 0;
            for (int k = 0; k < 3; ++k) {
                const size_t comma = ch.find(',', start);
                // Exactly three comma-separated numbers are accepted: the first two must be
                // followed by a comma and the third must not. "1,1" fails at the second number and
                // "1,1,1,1" at the third.
                if ((k < 2) != (comma != std::string::npos))
                    throw Error("Parameter \"channels\" of \"gradient\": \"" + ch + "\" is not three numbers");
                try {
                    *c[k] = real_from_text(ch.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                } catch (const Error&) {
                    throw Error("Parameter \"channels\" of \"gradient\": \"" + ch + "\" is not three numbers");
                }
                start = comma + 1;
            }
            apply_functional_gradient(*keys, f, blend, maps, job);
        };
        return e;
    }();
    return effect;
}

} // namespace vlr
