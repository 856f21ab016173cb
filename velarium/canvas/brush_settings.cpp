#include "velarium/canvas/brush_settings.h"

#include "base/error.h"
#include "base/random.h"
#include "expr/parser.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"
#include "velarium/canvas/brush_file.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

namespace vlr {

namespace {

// Rows per progress band: enough work per band for a report or a hand-over between threads.
constexpr int kMinBandRows = 16;

// A profile cell as stored: NaN counts as 0, values beyond the single-precision range are held at
// its largest value (a profile never holds an infinity, so it can always be written to a brush file).
inline float store_profile(long double v) {
    if (!(v == v)) return 0.0f;
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

// clamp(round(v), 0, 255) for any v (NaN gives 0), rounding to nearest with halves to even. Adding
// and subtracting 2^63 rounds a non-negative long double below 2^63 by the processor's rounding with
// no rounding-mode switch (nearbyint saves and restores the floating-point environment every call).
inline uint8_t byte_of(long double v) {
    constexpr long double kTwo63 = 9223372036854775808.0L;
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return static_cast<uint8_t>((v + kTwo63) - kTwo63);
}

// mask = clamp(round(opacity factor x profile), 0, 255)
inline void mask_row(const float* profile, uint8_t* mask, int w, long double factor) {
    for (int x = 0; x < w; ++x) mask[x] = byte_of(factor * static_cast<long double>(profile[x]));
}

// Runs row(worker, y) over rows [0, rows) in progress bands; threads only when `threads`.
template <class RowFn>
void for_rows(int rows, bool threads, const ProgressFn& progress, RowFn&& row) {
    run_bands(rows, progress_band_rows(rows, kMinBandRows), threads, progress, [&](int worker, int first, int end) {
        for (int y = first; y < end; ++y) row(worker, y);
    });
}

int workers_for(int rows, bool threads) {
    return band_workers(rows, progress_band_rows(rows, kMinBandRows), threads);
}

// A share [from, to) of a larger computation's progress.
ProgressFn part_of(const ProgressFn& progress, double from, double to) {
    if (!progress) return {};
    return [&progress, from, to](double done) { return progress(from + (to - from) * done); };
}

// The formula's value at n points of one row: X from xs, Y = y, T from ts (when given). A value that
// is not finite counts as 0, and so does a point whose evaluation fails with a floating-point or
// DIV/MOD-by-zero error (its value has no finite result either): one bad point never stops a brush.
void evaluate_row(TParser& parser, const long double* xs, long double y, const long double* ts, int n,
                  long double* out) {
    parser.Y = y;
    size_t start = 0;
    while (start < size_t(n)) {
        const long double* vars[kVariableCount] = {};
        vars[variable_index('X')] = xs + start;
        if (ts) vars[variable_index('T')] = ts + start;
        size_t failed = 0;
        try {
            parser.evaluate_batch(vars, size_t(n) - start, out + start, &failed);
            break;
        } catch (const EEvaluationError&) {
            out[start + failed] = 0;
            start += failed + 1;
        }
    }
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(out[i])) out[i] = 0;
}

// One point by itself, with the same rule for values that are not finite.
long double evaluate_point(TParser& parser, long double x, long double y) {
    parser.X = x;
    parser.Y = y;
    try {
        const long double v = parser.value();
        return std::isfinite(v) ? v : 0.0L;
    } catch (const EEvaluationError&) {
        return 0.0L;
    }
}

// The jittered shape parameters of the presets: R_h = (RandInt(3) + hardness - 1) / 1000 and
// R_r = (RandInt(3) + roundness - 1) / 1000, drawn in that order; E = ellipticity / 1000.
struct Shape {
    long double rh, rr, e;
    bool thick;
};

Shape draw_shape(const PresetControls& c) {
    Shape s;
    s.rh = (static_cast<long double>(random::next_int(3)) + c.hardness - 1) / 1000.0L;
    s.rr = (static_cast<long double>(random::next_int(3)) + c.roundness - 1) / 1000.0L;
    s.e = c.ellipticity / 1000.0L;
    s.thick = c.thick;
    return s;
}

// The column and row terms of the shape. u = |2 i / (W - 1) - 1|, v = |2 j / (H - 1) - 1|;
// plain: a = (u / E)^R_r, b = (v / E)^R_r; "Thick": a = u^R_r (only the vertical coordinate is
// divided by E). S = max(0, 1 - a - b), raised to 1 / R_r for "Thick".
struct ShapeTerms {
    Shape shape;
    std::vector<long double> a, b;

    // "Thick": from this base on, R_h x base^(1 / R_r) is at least 1 for certain, and the weight is 1
    // without the power. The margin (1e-12 relative, far above the power's rounding error, and kept
    // above it for every exponent 1 / R_r >= 1 / 10.001) leaves every weight as the power gives it.
    long double thick_full = std::numeric_limits<long double>::infinity();

    ShapeTerms(const Shape& s, int w, int h) : shape(s), a(size_t(w)), b(size_t(h)) {
        if (s.thick && s.rh > 0) thick_full = std::pow(1.0L / s.rh, s.rr) * (1.0L + 1e-12L);
        for (int i = 0; i < w; ++i) {
            const long double u = std::fabs(2.0L * i / (w - 1) - 1.0L);
            a[size_t(i)] = std::pow(s.thick ? u : u / s.e, s.rr);
        }
        for (int j = 0; j < h; ++j) {
            const long double v = std::fabs(2.0L * j / (h - 1) - 1.0L);
            b[size_t(j)] = std::pow(v / s.e, s.rr);
        }
    }
    // min(1, R_h x S) at column i, row j.
    long double weight(int i, int j) const {
        long double s = std::max(0.0L, 1.0L - a[size_t(i)] - b[size_t(j)]);
        if (shape.thick && s > 0) {
            if (s >= thick_full) return 1.0L;
            s = std::pow(s, 1.0L / shape.rr);
        }
        return std::min(1.0L, shape.rh * s);
    }
};

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// ---- formula presets -----------------------------------------------------------------------------

const FormulaPresetInfo& formula_preset_info(FormulaPreset preset) {
    static const FormulaPresetInfo supersphere{"Supersphere", "Supersphere",
        {{"Supersphere restriction (global):", "2", 0.01L},
         {"Supersphere (horizontal):", "2", 0.01L},
         {"Supersphere (vertical):", "2", 0.01L}}};
    static const FormulaPresetInfo gauss{"Gauss", "Gauss",
        {{"Horizontal tolerance:", "2", 0.01L}, {"Vertical tolerance:", "2", 0.01L}}};
    static const FormulaPresetInfo wave{"Wave", "Wave",
        {{"Horizontal variation:", "3.1415", 0.0L}, {"Vertical variation:", "3.1415", 0.0L}}};
    static const FormulaPresetInfo gauss_wave{"Gauss-Wave", "Wave-Gauss",
        {{"Horizontal variation:", "3.1415", 0.0L},
         {"Vertical variation:", "3.1415", 0.0L},
         {"Horizontal variation:", "2", 0.01L},
         {"Vertical vartiation:", "2", 0.01L}}};
    static const FormulaPresetInfo weibull{"Weibull", "Weibull",
        {{"Horizontal variation:", "2", 0.01L},
         {"Vertical variation:", "2", 0.01L},
         {"Horizontal order:", "2", 0.01L},
         {"Vertical order:", "2", 0.01L}}};
    switch (preset) {
    case FormulaPreset::Supersphere: return supersphere;
    case FormulaPreset::Gauss: return gauss;
    case FormulaPreset::Wave: return wave;
    case FormulaPreset::GaussWave: return gauss_wave;
    case FormulaPreset::Weibull: return weibull;
    }
    return supersphere;
}

std::string format_preset_number(long double v) {
    // Written through to_chars, which never uses the locale: "." whatever the user's settings.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
    std::string s(buf, r.ptr);
    const size_t e = s.find('e');
    if (e == std::string::npos) return s;
    // "1e-05" -> "1E-5", "1e+20" -> "1E20".
    std::string mantissa = s.substr(0, e), exponent = s.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
        if (exponent[0] == '-') sign = "-";
        exponent.erase(0, 1);
    }
    const size_t nz = exponent.find_first_not_of('0');
    exponent = nz == std::string::npos ? "0" : exponent.substr(nz);
    return mantissa + "E" + sign + exponent;
}

std::string formula_preset_text(FormulaPreset preset, const std::vector<long double>& values) {
    const FormulaPresetInfo& info = formula_preset_info(preset);
    if (values.size() != info.prompts.size())
        throw Error(std::string(info.item) + " needs " + std::to_string(info.prompts.size()) + " values");
    // Each value is raised to its prompt's minimum.
    std::vector<std::string> n;
    for (size_t k = 0; k < values.size(); ++k) n.push_back(format_preset_number(std::max(values[k], info.prompts[k].minimum)));
    switch (preset) {
    case FormulaPreset::Supersphere: return "(max(0,1-abs(x)^" + n[1] + "-abs(y)^" + n[2] + "))^" + n[0];
    case FormulaPreset::Gauss: return "exp(0-sqr(x)/" + n[0] + "-sqr(y)/" + n[1] + ")";
    case FormulaPreset::Wave: return "sin(sqrt(sqr(x)*" + n[0] + "+sqr(y)*" + n[1] + "))";
    case FormulaPreset::GaussWave:
        return "sin(sqrt(sqr(x)*" + n[0] + "+sqr(y)*" + n[1] + "))*" + "exp(0-sqr(x)/" + n[2] + "-sqr(y)/" + n[3] + ")";
    case FormulaPreset::Weibull:
        return "exp(0-(abs(x)^" + n[2] + ")/" + n[0] + "-(abs(y)^" + n[3] + ")/" + n[1] + ")";
    }
    return {};
}

const std::vector<std::string>& additional_functions() {
    static const std::vector<std::string> list = {
        "1-t",
        "mirror(3*t,1)",
        "sin(6*pi*t)",
        "sin(6*pi*t)*max(0,1-abs(x)^5-abs(y)^5)",
        "mirror(3*t,1)*max(0,1-abs(x)^5-abs(y)^5)",
        "(1-t)*max(0,1-abs(x)^5-abs(y)^5)",
        "t*max(0,1-abs(x)^5-abs(y)^5)",
    };
    return list;
}

// ---- the settings -------------------------------------------------------------------------------

BrushSettings::BrushSettings() {
    update();
    evaluate_presets();
}

void BrushSettings::set_radius_x(int r) {
    radius_x_ = std::clamp(r, kMinBrushRadius, kMaxBrushRadius);
    if (lock_) radius_y_ = radius_x_;
}

void BrushSettings::set_radius_y(int r) {
    radius_y_ = std::clamp(r, kMinBrushRadius, kMaxBrushRadius);
    if (lock_) radius_x_ = radius_y_;
}

void BrushSettings::update() {
    const int w = 2 * radius_x_ + 1, h = 2 * radius_y_ + 1;
    if (profile_.width() == w && profile_.height() == h && mask_.width() == w && mask_.height() == h) return;
    profile_.resize(w, h, 0.0f);
    mask_.resize(w, h, 0);
}

void BrushSettings::set_opacity(int position, const ProgressFn& progress) {
    const int previous = opacity_;
    opacity_ = std::clamp(position, 5, 1000);
    try {
        rebuild_mask(progress);
    } catch (...) {
        opacity_ = previous;
        throw;
    }
}

void BrushSettings::set_distance(long double value) {
    distance_ = value;
    minimum_distance_ = value + 0.0001L;
}

void BrushSettings::set_mode(BrushMode m) {
    mode_ = m;
    if (m == BrushMode::Stamp) set_distance(mask_rx() + mask_ry());
}

void BrushSettings::rebuild_mask(const ProgressFn& progress) {
    const int w = profile_.width(), h = profile_.height();
    OpacityMap next(w, h);
    next.detach();
    const long double factor = opacity_factor();
    const BrushProfile& profile = profile_;
    for_rows(h, true, progress, [&](int, int y) { mask_row(profile.row(y), next.row(y), w, factor); });
    mask_ = std::move(next);
}

OpacityMap BrushSettings::profile_preview() const {
    const int w = profile_.width(), h = profile_.height();
    OpacityMap out(w, h);
    for (int y = 0; y < h; ++y) {
        const float* p = profile_.row(y);
        uint8_t* o = out.row(y);
        for (int x = 0; x < w; ++x) o[x] = byte_of(p[x]);
    }
    return out;
}

void BrushSettings::set_profile(BrushProfile profile, const ProgressFn& progress) {
    const int w = profile.width(), h = profile.height();
    OpacityMap next(w, h);
    const long double factor = opacity_factor();
    for_rows(h, true, progress, [&](int, int y) { mask_row(std::as_const(profile).row(y), next.row(y), w, factor); });
    profile_ = std::move(profile);
    mask_ = std::move(next);
}

void BrushSettings::set_shaped_mask(OpacityMap mask) {
    mask_ = std::move(mask);
    radius_x_ = mask_rx();
    radius_y_ = mask_ry();
}

void BrushSettings::evaluate_presets(const ProgressFn& progress) {
    const int w = profile_.width(), h = profile_.height();
    const ShapeTerms terms(draw_shape(presets), w, h);
    BrushProfile next(w, h);
    OpacityMap next_mask(w, h);
    const long double factor = opacity_factor();
    // Profile and mask in one pass: profile = min(255 min(1, R_h S), 255), then the mask from the
    // stored single-precision profile.
    for_rows(h, true, progress, [&](int, int j) {
        float* p = next.row(j);
        for (int i = 0; i < w; ++i) p[i] = store_profile(std::min(255.0L * terms.weight(i, j), 255.0L));
        mask_row(p, next_mask.row(j), w, factor);
    });
    profile_ = std::move(next);
    mask_ = std::move(next_mask);
    source_ = ProfileSource::Presets;
}

void BrushSettings::evaluate_equation(const ProgressFn& progress) {
    const EquationControls c = equation;
    TParser parser;
    parser.set_expression(c.formula);  // a formula the evaluator rejects throws here
    if (!c.auto_fit && c.z0 == c.z1) throw Error("Minimal and maximal values for Z are identical.");
    const int w = profile_.width(), h = profile_.height();
    // x = X0 + (X1 - X0) i / (W - 1), y = Y0 + (Y1 - Y0) j / (H - 1).
    std::vector<long double> xs(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i) xs[size_t(i)] = c.x0 + (c.x1 - c.x0) * i / (w - 1);
    auto y_of = [&](int j) { return c.y0 + (c.y1 - c.y0) * j / (h - 1); };
    // Formulas that draw random numbers run on one thread, in point order, so a seeded run repeats.
    const bool threads = !parser.uses_random();
    const int workers = workers_for(h, threads);
    std::vector<TParser> parsers(static_cast<size_t>(workers), parser);
    std::vector<std::vector<long double>> rows(static_cast<size_t>(workers), std::vector<long double>(static_cast<size_t>(w)));

    BrushProfile next(w, h);
    OpacityMap next_mask(w, h);
    const long double factor = opacity_factor();
    if (!c.auto_fit) {
        // profile = (f - Z0) / (Z1 - Z0) x 255, unclamped.
        const long double range = c.z1 - c.z0;
        for_rows(h, threads, progress, [&](int worker, int j) {
            long double* f = rows[size_t(worker)].data();
            evaluate_row(parsers[size_t(worker)], xs.data(), y_of(j), nullptr, w, f);
            float* p = next.row(j);
            for (int i = 0; i < w; ++i) p[i] = store_profile((f[i] - c.z0) / range * 255.0L);
            mask_row(p, next_mask.row(j), w, factor);
        });
    } else {
        // zmin and zmax start at f(0, 0) and take the extremes of f over the grid. A formula without
        // random draws is evaluated again in the second pass, so every cell scales its exact f; one that
        // draws random numbers cannot be (its values would change), so its grid keeps f in the new
        // profile (single precision) between the passes.
        const bool again = !parser.uses_random();
        const long double f00 = evaluate_point(parsers[0], 0.0L, 0.0L);
        std::vector<long double> lo(static_cast<size_t>(workers), f00), hi(static_cast<size_t>(workers), f00);
        for_rows(h, threads, part_of(progress, 0.0, 0.5), [&](int worker, int j) {
            long double* f = rows[size_t(worker)].data();
            evaluate_row(parsers[size_t(worker)], xs.data(), y_of(j), nullptr, w, f);
            long double& l = lo[size_t(worker)];
            long double& u = hi[size_t(worker)];
            for (int i = 0; i < w; ++i) {
                l = std::min(l, f[i]);
                u = std::max(u, f[i]);
            }
            if (!again) {
                float* p = next.row(j);
                for (int i = 0; i < w; ++i) p[i] = store_profile(f[i]);
            }
        });
        const long double zmin = *std::min_element(lo.begin(), lo.end());
        const long double zmax = *std::max_element(hi.begin(), hi.end());
        if (zmin != zmax) {
            // profile = (f - zmin) / (zmax - zmin) x 255
            const long double range = zmax - zmin;
            for_rows(h, threads, part_of(progress, 0.5, 1.0), [&](int worker, int j) {
                float* p = next.row(j);
                if (again) {
                    long double* f = rows[size_t(worker)].data();
                    evaluate_row(parsers[size_t(worker)], xs.data(), y_of(j), nullptr, w, f);
                    for (int i = 0; i < w; ++i) p[i] = store_profile((f[i] - zmin) / range * 255.0L);
                } else {
                    for (int i = 0; i < w; ++i) p[i] = store_profile((static_cast<long double>(p[i]) - zmin) / range * 255.0L);
                }
                mask_row(p, next_mask.row(j), w, factor);
            });
        } else {
            // A constant: every cell gets round(255 clamp(zmin, 0, 1)).
            const float v = static_cast<float>(std::nearbyint(255.0L * std::clamp(zmin, 0.0L, 1.0L)));
            for_rows(h, true, part_of(progress, 0.5, 1.0), [&](int, int j) {
                float* p = next.row(j);
                std::fill(p, p + w, v);
                mask_row(p, next_mask.row(j), w, factor);
            });
        }
    }
    profile_ = std::move(next);
    mask_ = std::move(next_mask);
    source_ = ProfileSource::Equation;
}

OpacityMap BrushSettings::read_texture_data(const std::string& path) {
    // ".DAT" (any case) is a brush file; anything else is a picture, D = (B + G + R) div 3.
    if (upper(std::filesystem::path(path).extension().string()) == ".DAT") return read_brush_file(path);
    const Picture picture = load_picture(path);
    const RgbMap& rgb = picture.rgb;
    OpacityMap d(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const Rgb* s = rgb.row(y);
        uint8_t* o = d.row(y);
        for (int x = 0; x < rgb.width(); ++x) o[x] = uint8_t((unsigned(s[x].b) + s[x].g + s[x].r) / 3);
    }
    return d;
}

bool BrushSettings::load_texture(const ProgressFn& progress) {
    const LoadControls c = load;
    std::error_code ec;
    if (c.file.empty() || !std::filesystem::exists(c.file, ec)) return false;
    const Shape shape = draw_shape(presets);
    TParser parser;
    if (c.additional_function) parser.set_expression(c.function);
    const OpacityMap data = read_texture_data(c.file);
    const int wd = data.width(), hd = data.height();
    if (wd < 1 || hd < 1) throw Error(c.file + ": the picture is empty");

    // "Resize brush to fit loaded data": rx = Wd div 2 + Wd mod 2, ry likewise, held within 1..5000.
    int w = profile_.width(), h = profile_.height();
    int rx = radius_x_, ry = radius_y_;
    if (c.resize_to_fit) {
        rx = std::clamp(wd / 2 + wd % 2, kMinBrushRadius, kMaxBrushRadius);
        ry = std::clamp(hd / 2 + hd % 2, kMinBrushRadius, kMaxBrushRadius);
        w = 2 * rx + 1;
        h = 2 * ry + 1;
    }
    // D with one extra column and one extra row of zeros.
    OpacityMap dz = data;
    dz.resize(wd + 1, hd + 1, 0);
    const OpacityMap& d = dz;

    const EquationControls& e = equation;
    std::vector<long double> xs(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i) xs[size_t(i)] = e.x0 + (e.x1 - e.x0) * i / (w - 1);
    const bool threads = !(c.additional_function && parser.uses_random());
    const int workers = workers_for(h, threads);
    std::vector<TParser> parsers(static_cast<size_t>(workers), parser);
    std::vector<std::vector<long double>> values(static_cast<size_t>(workers), std::vector<long double>(static_cast<size_t>(w)));
    std::vector<std::vector<long double>> fs(static_cast<size_t>(workers), std::vector<long double>(static_cast<size_t>(w)));
    std::unique_ptr<ShapeTerms> terms;
    if (c.consider_shape) terms = std::make_unique<ShapeTerms>(shape, w, h);

    BrushProfile next(w, h);
    OpacityMap next_mask(w, h);
    const long double factor = opacity_factor();
    for_rows(h, threads, progress, [&](int worker, int j) {
        long double* v = values[size_t(worker)].data();
        // sx = i Wd / W, sy = j Hd / H, bilinear between the four cells around (sx, sy).
        const long double sy = static_cast<long double>(j) * hd / h;
        const int iy = static_cast<int>(std::floor(sy));
        const long double fy = sy - iy;
        const uint8_t* r0 = d.row(iy);
        const uint8_t* r1 = d.row(iy + 1);
        for (int i = 0; i < w; ++i) {
            const long double sx = static_cast<long double>(i) * wd / w;
            const int ix = static_cast<int>(std::floor(sx));
            const long double fx = sx - ix;
            v[i] = (1 - fy) * (1 - fx) * r0[ix] + fx * (1 - fy) * r0[ix + 1] + fy * (1 - fx) * r1[ix] +
                   fx * fy * r1[ix + 1];
        }
        if (c.additional_function) {
            // t = value / 255; value = f(x, y, t) x 255 (a value that is not finite counts as 0).
            long double* f = fs[size_t(worker)].data();
            for (int i = 0; i < w; ++i) f[i] = v[i] / 255.0L;
            evaluate_row(parsers[size_t(worker)], xs.data(), e.y0 + (e.y1 - e.y0) * j / (h - 1), f, w, v);
            for (int i = 0; i < w; ++i) v[i] *= 255.0L;
        }
        float* p = next.row(j);
        for (int i = 0; i < w; ++i) {
            long double value = std::clamp(v[i], 0.0L, 255.0L);
            // The shape term of the presets (the symmetric |u|, |v| form), jittered at this load.
            if (terms) value *= terms->weight(i, j);
            p[i] = store_profile(value);
        }
        mask_row(p, next_mask.row(j), w, factor);
    });
    if (c.resize_to_fit) {
        lock_ = false;
        radius_x_ = rx;
        radius_y_ = ry;
    }
    profile_ = std::move(next);
    mask_ = std::move(next_mask);
    source_ = ProfileSource::Load;
    return true;
}

} // namespace vlr
