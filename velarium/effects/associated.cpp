/*
 * Implements the associated effect. The alpha rules, or the "User-defined" equations, turn each
 * pixel's strength and layer opacity into a new opacity and a blend weight. The blending mode then
 * mixes the effect colour, constant or sampled from the texture, into the layer pixel at that
 * weight. AssociatedRun compiles the equations once in its constructor. apply clips the region to
 * the layer and selection, then takes one of two paths: it walks rows pixel by pixel on the
 * calling thread when random numbers are drawn, or it builds a 256-entry weight table and blends
 * whole row spans in bands across workers. apply_reference and blend_at reuse the per-pixel path,
 * and every path reads a pixel's old opacity before writing the new one.
 */
#include "velarium/effects/associated.h"

#include "base/error.h"
#include "base/random.h"
#include "imaging/colour_models.h"
#include "velarium/document/blend.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <vector>

namespace vlr {

namespace {

using LD = long double;

// Rounds with std::nearbyint under the current rounding mode, so by default halves go to even:
// 127.5 gives 128 and 128.5 gives 128.
uint8_t clamp_byte(LD v) {
    if (!(v > 0)) return 0;  // also NaN
    if (v >= 255) return 255;
    return uint8_t(std::nearbyint(v));
}

// Compiles `text` into `p`, naming the field in the evaluator's message.
void compile(TParser& p, const std::string& text, const char* field) {
    try {
        p.set_expression(text);
    } catch (const std::exception& e) {
        throw Error(std::string(field) + ": " + e.what());
    }
}

// Wraps evaluation errors the same way compile does; such an error ends the caller's pixel loop,
// so pixels written before it stay changed.
LD evaluate(TParser& p, const char* field) {
    try {
        return p.value();
    } catch (const std::exception& e) {
        throw Error(std::string(field) + ": " + e.what());
    }
}

// "User-defined" alpha: (round(255 AlfaB(x, y)), round(255 AlfaL(x, y))), each held to 0..255, with
// x = o / 255, y = s / 255.
AlphaResult user_alpha(TParser& l, TParser& b, uint8_t s, uint8_t o) {
    // Both parsers see the same x and y. AlfaL is evaluated before AlfaB, which fixes the order of
    // any random draws. AlfaL gives the weight and AlfaB the opacity, each times 255: AlfaB = 0.5
    // gives 127.5, rounded to 128.
    const LD x = o / LD(255), y = s / LD(255);
    l.X = x, l.Y = y;
    b.X = x, b.Y = y;
    const LD weight = evaluate(l, "AlfaL");
    const LD opacity = evaluate(b, "AlfaB");
    return {clamp_byte(255 * opacity), clamp_byte(255 * weight)};
}

// k must be 0, 1 or 2; the names label the errors of the three blend equations.
const char* equation_field(ColourModel m, int k) {
    static const char* rgb[3] = {"R", "G", "B"};
    static const char* hsl[3] = {"H", "S", "L"};
    return m == ColourModel::Hsl ? hsl[k] : rgb[k];
}

// The "User-Defined" blend of the associated effect: a, b, c from the upper (effect) colour, x, y, t
// from the lower (layer) colour, d = overall weight, e = a fresh random real; the three results
// converted back and held to 0..255; out_c = round(op_c value + (1 - op_c) lower_c). In the HSL model a
// channel that HSV_to_RGB leaves unwritten keeps the lower colour.
Rgb user_blend(TParser* eq, ColourModel model, Rgb lower, Rgb upper, LD op, const LD op_c[3]) {
    // One random real per pixel, drawn before any equation runs and shared by all three channels
    // as e.
    const LD e = random::next_real();
    LD a, b, c, x, y, t;
    // In HSL both colours go through RGB_to_HSV; in RGB each byte is divided by 255, so 255 gives
    // 1.
    if (model == ColourModel::Hsl) {
        RGB_to_HSV(upper.r, upper.g, upper.b, a, b, c);
        RGB_to_HSV(lower.r, lower.g, lower.b, x, y, t);
    } else {
        a = upper.r / LD(255), b = upper.g / LD(255), c = upper.b / LD(255);
        x = lower.r / LD(255), y = lower.g / LD(255), t = lower.b / LD(255);
    }
    LD v[3];
    for (int k = 0; k < 3; ++k) {
        TParser& p = eq[k];
        p.A = a, p.B = b, p.C = c, p.X = x, p.Y = y, p.T = t, p.D = op, p.E = e;
        v[k] = evaluate(p, equation_field(model, k));
    }
    const uint8_t low[3] = {lower.r, lower.g, lower.b};
    LD F[3];
    if (model == ColourModel::Hsl) {
        // Preloading F with the lower bytes is what lets unwritten channels keep the lower colour;
        // NaN results are reset to it as well.
        F[0] = low[0], F[1] = low[1], F[2] = low[2];
        HSV_to_RGB(v[0], v[1], v[2], F[0], F[1], F[2]);
        for (int k = 0; k < 3; ++k)
            if (std::isnan(F[k])) F[k] = low[k];
    } else {
        // The RGB model scales the results back by 255; a NaN result becomes 0 below.
        for (int k = 0; k < 3; ++k) F[k] = v[k] * 255;
    }
    uint8_t out[3];
    for (int k = 0; k < 3; ++k) {
        // Each result is clamped to 0..255 before mixing: op_c 0.5, f 200 and lower 100 give 150.
        const LD f = std::isnan(F[k]) ? LD(0) : std::clamp(F[k], LD(0), LD(255));
        out[k] = clamp_byte(op_c[k] * f + (1 - op_c[k]) * low[k]);
    }
    return {out[0], out[1], out[2]};
}

// o = max(o, s) and o = min(o, 255 - s) over a row (the two maps never overlap).
void raise_opacity(uint8_t* __restrict op, const uint8_t* __restrict s, int n) {
    for (int i = 0; i < n; ++i) op[i] = op[i] > s[i] ? op[i] : s[i];
}
void lower_opacity(uint8_t* __restrict op, const uint8_t* __restrict s, int n) {
    for (int i = 0; i < n; ++i) {
        // For s = 200 the cap is 55, so opacity 90 drops to 55 while 40 stays.
        const uint8_t inv = uint8_t(255 - s[i]);
        op[i] = op[i] < inv ? op[i] : inv;
    }
}

// The region clipped to the layer and to the selection map.
SurfaceRect clipped_region(const SurfaceRect& region, const AssociatedTarget& t) {
    // Bounds are compared in 64 bits so that left + width - 1 cannot overflow int. The result is
    // empty (x1 > x2) when the region misses the layer or the selection.
    SurfaceRect r = region;
    r.x1 = int(std::max<int64_t>(r.x1, t.left));
    r.y1 = int(std::max<int64_t>(r.y1, t.top));
    r.x2 = int(std::min<int64_t>(r.x2, int64_t(t.left) + t.bitmap->width() - 1));
    r.y2 = int(std::min<int64_t>(r.y2, int64_t(t.top) + t.bitmap->height() - 1));
    if (t.selection) {
        r.x1 = int(std::max<int64_t>(r.x1, t.selection_x));
        r.y1 = int(std::max<int64_t>(r.y1, t.selection_y));
        r.x2 = int(std::min<int64_t>(r.x2, int64_t(t.selection_x) + t.selection->width() - 1));
        r.y2 = int(std::min<int64_t>(r.y2, int64_t(t.selection_y) + t.selection->height() - 1));
    }
    return r;
}

} // namespace

void AssociatedSettings::choose_alpha(AlphaRule rule) {
    alpha = rule;
    if (rule == AlphaRule::Background)
        mode = BlendMode::Invisible;
    else if (mode == BlendMode::Invisible)
        mode = BlendMode::Normal;
}

long double AssociatedSettings::channel_opacity(int channel) const {
    // Channel 0 is red, 1 is green, and any other value is blue.
    const LD o = channel == 0 ? opacity_r : channel == 1 ? opacity_g : opacity_b;
    return o * global_opacity;
}

AlphaResult alpha_rule(AlphaRule rule, uint8_t s, uint8_t o, uint8_t threshold, uint8_t imprint) {
    switch (rule) {
    case AlphaRule::Neuter: return {o, s};
    case AlphaRule::Foreground: return {std::max(o, s), s};
    case AlphaRule::Background: return {uint8_t(std::min<int>(o, 255 - s)), s};
    case AlphaRule::SmartSudden:
        if (o >= threshold) return {std::max(o, s), s};
        // Below θ, strength 0 or 1 keeps the opacity with weight 0; any higher strength sets the
        // opacity to s and blends fully.
        return s <= 1 ? AlphaResult{o, 0} : AlphaResult{s, 255};
    case AlphaRule::SmartLinear: {
        const uint8_t opacity = std::max(o, s);
        if (o > threshold) return {opacity, s};
        if (threshold == 255) return {opacity, uint8_t(o == 255 ? 255 : 0)};
        // With θ = 2, o = 1, s = 55: 255 - 200/253 = 254.2, weight 254; o = 0 gives 255 - 400/253
        // = 253.4, weight 253.
        const LD w = 255 + LD(int(o) - int(threshold)) * (255 - s) / LD(255 - threshold);
        return {opacity, clamp_byte(w)};
    }
    // Integer division by 256, so o = 255 with s = 0 gives 65025 / 256 = 254, not 255; weight 0
    // leaves the colour unblended.
    case AlphaRule::Imprint: return {uint8_t((int(o) * (255 - s) + int(imprint) * s) / 256), 0};
    case AlphaRule::UserDefined: break;
    }
    // "User-defined" lands here, keeping the opacity with weight 0; AssociatedRun sends that rule
    // to user_alpha instead.
    return {o, 0};
}

std::optional<Rgb> texture_sample(const AssociatedSettings& s, int x, int y, int x0, int y0, int layer_x, int layer_y) {
    const RgbMap& tex = s.texture;
    if (tex.empty()) return std::nullopt;
    // The offsets are added in 64 bits so int inputs cannot overflow before the clamp below.
    int64_t tx = int64_t(x) + s.offset_x, ty = int64_t(y) + s.offset_y;
    if (s.reference == TextureReference::Layer) tx -= layer_x, ty -= layer_y;
    if (s.reference == TextureReference::Point) tx -= x0, ty -= y0;
    // Coordinates beyond the int range are held at its ends before the edge mode folds them.
    auto held = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX)); };
    // x is folded first, and a rejected x returns before y is tried.
    const EdgePos ex = edge(s.edge, held(tx), tex.width());
    if (!ex.inside) return std::nullopt;
    const EdgePos ey = edge(s.edge, held(ty), tex.height());
    if (!ey.inside) return std::nullopt;
    return tex(ex.p, ey.p);
}

std::optional<BlendMode> blend_mode_by_name(std::string_view name) {
    // Both the wanted name and each table name are lowered, and the first table entry that matches
    // wins.
    auto lower = [](std::string_view v) {
        std::string out(v);
        for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string wanted = lower(name);
    for (const BlendModeInfo& info : blend_table())
        if (lower(info.name) == wanted) return info.mode;
    return std::nullopt;
}

AssociatedRun::AssociatedRun(AssociatedSettings settings) : s_(std::move(settings)) {
    // Only the equations the settings select are compiled; the others stay default parsers.
    if (s_.alpha == AlphaRule::UserDefined) {
        compile(alfa_l_, s_.alfa_l, "AlfaL");
        compile(alfa_b_, s_.alfa_b, "AlfaB");
    }
    if (s_.mode == BlendMode::UserDefined) {
        const std::string* eq[3] = {&s_.equation_r, &s_.equation_g, &s_.equation_b};
        for (int k = 0; k < 3; ++k) compile(eq_[k], *eq[k], equation_field(s_.model, k));
    }
    const BlendModeInfo* info = blend_mode_info(s_.mode);
    // draws_ is set by any of three things: the "User-Defined" blend whatever its equations, a
    // mode the table marks as drawing random numbers, or user-defined alpha equations that use
    // random. It chooses between the ordered path and the banded path in apply.
    draws_ = s_.mode == BlendMode::UserDefined || (info && info->draws_random) ||
             (s_.alpha == AlphaRule::UserDefined && (alfa_l_.uses_random() || alfa_b_.uses_random()));
}

bool AssociatedRun::fast_path() const { return !draws_; }

Rgb AssociatedRun::blend_pixel(Rgb lower, Rgb upper, LD op, const LD op_c[3]) {
    // The "User-Defined" path sets eq_'s variables in place, so this member must not run on
    // several threads at once.
    if (s_.mode == BlendMode::UserDefined) return user_blend(eq_, s_.model, lower, upper, op, op_c);
    const BlendModeInfo* info = blend_mode_info(s_.mode);
    // A mode with no table entry returns the lower pixel unchanged.
    if (!info) return lower;
    const BlendContext ctx;
    return info->function(lower, upper, op, op_c[0], op_c[1], op_c[2], ctx);
}

AlphaResult AssociatedRun::alpha_of(uint8_t s, uint8_t o) {
    return s_.alpha == AlphaRule::UserDefined ? user_alpha(alfa_l_, alfa_b_, s, o)
                                              : alpha_rule(s_.alpha, s, o, s_.smart_threshold, s_.imprint_value);
}

void AssociatedRun::apply_reference(const SurfaceRect& region, const AssociatedTarget& t) {
    // The texture check comes first, so a missing texture throws even when the target has no maps.
    if (s_.source == EffectSource::Texture && s_.texture.empty()) throw Error(kNoTextureLoaded);
    if (!t.bitmap || !t.opacity) return;
    apply_rows(region, clipped_region(region, t), t);
}

void AssociatedRun::apply_rows(const SurfaceRect& region, const SurfaceRect& r, const AssociatedTarget& t) {
    // Rows then columns, top to bottom and left to right; the random draws follow this order.
    for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x) {
            Rgb colour = s_.colour;
            if (s_.source == EffectSource::Texture) {
                const std::optional<Rgb> c = texture_sample(s_, x, y, region.x1, region.y1, t.layer_x, t.layer_y);
                if (!c) continue;
                colour = *c;
            }
            const uint8_t s = t.selection ? (*t.selection)(x - t.selection_x, y - t.selection_y) : uint8_t(255);
            // Imprint skips strength 0 before touching the pixel, so those pixels keep both colour
            // and opacity.
            if (s_.alpha == AlphaRule::Imprint && s == 0) continue;
            Rgb& px = (*t.bitmap)(x - t.left, y - t.top);
            uint8_t& o = (*t.opacity)(x - t.left, y - t.top);
            // The rule reads the old opacity, and the new one is stored only after the blend.
            const AlphaResult a = alpha_of(s, o);
            px = blend_at(px, colour, a.weight);
            o = a.opacity;
        }
}

Rgb AssociatedRun::blend_at(Rgb lower, Rgb upper, uint8_t weight) {
    // overall weight / 255, channel opacities x weight / 255
    const LD w = weight / LD(255);
    LD op_c[3];
    // Weight 128, global opacity 1 and oR 0.5 give w = 128/255 ≈ 0.502 and op_c[0] ≈ 0.251.
    for (int k = 0; k < 3; ++k) op_c[k] = s_.channel_opacity(k) * w;
    return blend_pixel(lower, upper, w, op_c);
}

void AssociatedRun::apply(const SurfaceRect& region, const AssociatedTarget& t, const ProgressFn& progress,
                          bool threads) {
    // The same checks as apply_reference, made before anything is written.
    if (s_.source == EffectSource::Texture && s_.texture.empty()) throw Error(kNoTextureLoaded);
    if (!t.bitmap || !t.opacity) return;
    const SurfaceRect r = clipped_region(region, t);
    // An empty clipped region still reports completion.
    if (r.empty()) {
        report_progress(progress, 1);
        return;
    }
    if (!fast_path()) {
        // Random draws come in pixel order: the bands one after the other on this thread.
        report_progress(progress, 0);
        // After each band the fraction of rows done is reported: with 100 rows and bands of 32
        // that is 0.32, 0.64, 0.96, then 1.
        const int rows = r.height(), band = progress_band_rows(rows, 16);
        for (int first = 0; first < rows; first += band) {
            SurfaceRect part = r;
            part.y1 = r.y1 + first;
            part.y2 = std::min(r.y2, part.y1 + band - 1);
            apply_rows(region, part, t);
            report_progress(progress, double(std::min(rows, first + band)) / rows);
        }
        return;
    }

    // The weights of every weight byte b, once per application: overall b / 255, channel
    // c_k x (b / 255), as the rule computes them per pixel.
    auto weights = std::make_unique<LayerWeights>();
    for (int b = 0; b < 256; ++b) {
        const LD w = b / LD(255);
        weights->op[b] = w;
        for (int k = 0; k < 3; ++k) weights->w[k][b] = s_.channel_opacity(k) * w;
    }
    update_layer_weights(*weights);

    const int cols = r.width(), rows = r.height();
    // The band request aims at about 65536 pixels per band and at least one row: 1000 columns ask
    // for 65 rows.
    const int band = progress_band_rows(rows, std::max(1, (1 << 16) / cols));
    const int workers = band_workers(rows, band, threads);
    struct Scratch {
        std::vector<Rgb> colour;
        std::vector<uint8_t> weight, opacity;
        std::vector<char> active;
        std::vector<uint8_t> full;  // strength 255 where there is no selection
        TParser alfa_l, alfa_b;
    };
    // Each worker gets its own row buffers and its own copies of the AlfaL and AlfaB parsers,
    // because evaluation writes a parser's variables.
    std::vector<Scratch> scratch(static_cast<size_t>(workers));
    for (Scratch& sc : scratch) {
        // colour is filled with the constant colour once; texture rows overwrite only the entries
        // they reach.
        sc.colour.assign(size_t(cols), s_.colour);
        sc.weight.resize(size_t(cols));
        sc.opacity.resize(size_t(cols));
        sc.active.resize(size_t(cols));
        sc.full.assign(size_t(cols), 255);
        sc.alfa_l = alfa_l_;
        sc.alfa_b = alfa_b_;
    }
    // Shared pixels are copied here, once, not by the first writer among the threads.
    t.bitmap->detach();
    t.opacity->detach();
    const BlendContext ctx;
    const bool texture = s_.source == EffectSource::Texture;
    const AlphaRule rule = s_.alpha;
    // The worker index picks that worker's scratch; first and end are row offsets from r.y1.
    run_bands(rows, band, threads, progress, [&](int worker, int first, int end) {
        Scratch& sc = scratch[size_t(worker)];
        Rgb* colour = sc.colour.data();
        uint8_t* weight = sc.weight.data();
        uint8_t* opacity = sc.opacity.data();
        char* active = sc.active.data();
        for (int row = first; row < end; ++row) {
            const int y = r.y1 + row;
            // The row pointers start at column r.x1, in each map's own coordinates.
            Rgb* px = t.bitmap->row(y - t.top) + (r.x1 - t.left);
            uint8_t* op = t.opacity->row(y - t.top) + (r.x1 - t.left);
            const uint8_t* sel = t.selection ? t.selection->row(y - t.selection_y) + (r.x1 - t.selection_x) : nullptr;
            // Effect colours and which pixels the effect reaches: not those the texture's edge mode
            // rejects, nor with "Imprint" those of strength 0. The constant colour reaches every pixel.
            bool all_active = true;
            // Only a texture source, or Imprint with a selection, can leave pixels unreached;
            // otherwise all_active stays true and active is not read.
            const bool masked = texture || (rule == AlphaRule::Imprint && sel);
            if (masked) {
                if (texture) {
                    for (int i = 0; i < cols; ++i) {
                        const std::optional<Rgb> c =
                            texture_sample(s_, r.x1 + i, y, region.x1, region.y1, t.layer_x, t.layer_y);
                        active[i] = c.has_value();
                        if (c) colour[i] = *c;
                    }
                } else {
                    std::fill(active, active + cols, char(1));
                }
                if (rule == AlphaRule::Imprint && sel)
                    for (int i = 0; i < cols; ++i) active[i] = active[i] && sel[i] != 0;
                all_active = std::all_of(active, active + cols, [](char a) { return a != 0; });
            }
            // The rules whose weight is the strength itself blend straight from the selection row and
            // then set the opacity in place (the blend does not read it).
            if (all_active && (rule == AlphaRule::Foreground || rule == AlphaRule::Neuter ||
                               rule == AlphaRule::Background)) {
                // Without a selection, the row of 255s stands in for the strength.
                const uint8_t* strength = sel ? sel : sc.full.data();
                blend_span(s_.mode, ctx, *weights, px, colour, strength, cols, nullptr);
                // Neuter leaves the opacity as it was, so only Foreground and Background rewrite
                // it after the blend.
                if (rule == AlphaRule::Foreground)
                    raise_opacity(op, strength, cols);
                else if (rule == AlphaRule::Background)
                    lower_opacity(op, strength, cols);
                continue;
            }
            // The alpha rule, chosen once for the row.
            switch (rule) {
            // Foreground is computed inline for rows with unreached pixels, giving the same values
            // as alpha_rule.
            case AlphaRule::Foreground:
                for (int i = 0; i < cols; ++i) {
                    const uint8_t s = sel ? sel[i] : 255;
                    opacity[i] = std::max(op[i], s);
                    weight[i] = s;
                }
                break;
            // This path is taken only when the AlfaL and AlfaB equations draw no random numbers,
            // so the per-worker copies give the same results in any order.
            case AlphaRule::UserDefined:
                for (int i = 0; i < cols; ++i) {
                    const AlphaResult a = user_alpha(sc.alfa_l, sc.alfa_b, sel ? sel[i] : 255, op[i]);
                    opacity[i] = a.opacity;
                    weight[i] = a.weight;
                }
                break;
            default:
                for (int i = 0; i < cols; ++i) {
                    const AlphaResult a =
                        alpha_rule(rule, sel ? sel[i] : 255, op[i], s_.smart_threshold, s_.imprint_value);
                    opacity[i] = a.opacity;
                    weight[i] = a.weight;
                }
                break;
            }
            // The opacity buffer was filled from the old opacities, so writing it back after the
            // blend keeps each rule's input as it was.
            if (all_active) {
                blend_span(s_.mode, ctx, *weights, px, colour, weight, cols, nullptr);
                std::copy(opacity, opacity + cols, op);
                continue;
            }
            // Runs of reached pixels; the others stay as they are.
            for (int i = 0; i < cols;) {
                if (!active[i]) {
                    ++i;
                    continue;
                }
                int j = i;
                while (j < cols && active[j]) ++j;
                blend_span(s_.mode, ctx, *weights, px + i, colour + i, weight + i, j - i, nullptr);
                std::copy(opacity + i, opacity + j, op + i);
                i = j;
            }
        }
    });
}

} // namespace vlr
