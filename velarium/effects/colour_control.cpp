/*
 * Builds 8-bit tone tables from per-channel level, contrast and gamma records, or from curves
 * drawn by hand, and applies them to a region of an RGB map, optionally mixed by a selection
 * weight. It also runs three per-pixel colour formulas, counts histograms, derives automatic
 * levels and applies the dialog's editing rules for levels. The tone stages feed record_stage,
 * which build_tables runs for each of the 256 inputs; apply_tables then looks up only the three
 * final tables. The registry entries parse and check the KEY=VALUE parameters, then hand off to
 * build_tables or read_tables, and then to apply_tables or apply_colour_equations.
 */
#include "velarium/effects/colour_control.h"

#include "base/error.h"
#include "expr/field_error.h"
#include "expr/parser.h"
#include "imaging/colour_models.h"
#include "imaging/numbers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <vector>

namespace vlr {

// ---- stages ----

long double levels_stage(const ChannelRecord& r, long double x) {
    // Inputs outside in_black..in_white skip the quadratic, so the curve is flat at the out levels
    // past the in levels.
    if (x < r.in_black) return r.out_black;
    if (x > r.in_white) return r.out_white;
    const long double ib = r.in_black, ig = r.in_grey, iw = r.in_white;
    const long double ob = r.out_black, og = r.out_grey, ow = r.out_white;
    // Lagrange form of the parabola through (ib, ob), (ig, og) and (iw, ow). The three
    // denominators are nonzero only while the in levels are strictly ordered. With the defaults
    // 0,128,255 on both sides it reduces to v = x.
    long double v = ob * (x - ig) * (x - iw) / ((ib - ig) * (ib - iw)) +
                    og * (x - ib) * (x - iw) / ((ig - ib) * (ig - iw)) +
                    ow * (x - ib) * (x - ig) / ((iw - ib) * (iw - ig));
    // Clamping is needed because a parabola through three ordered points can overshoot ob or ow
    // between them.
    if (v < ob) v = ob;
    if (v > ow) v = ow;
    return v;
}

long double contrast_stage(long double k, long double x) {
    // Near k = 0 the formula below would divide by a vanishing tanh(k), so those values return x
    // unchanged.
    if (std::fabs(k) < 0.0001L) return x;
    const long double t = std::tanh(k);
    // Checked at the ends and the middle: x = 0 gives 255 - 255 (t + t) / 2t = 0, x = 255 gives
    // tanh(-k) = -t and so 255, and x = 127.5 gives tanh(0) = 0 and so 127.5.
    return 255.0L - 255.0L * (t + std::tanh(k - 2.0L * k * x / 255.0L)) / (2.0L * t);
}

long double gamma_stage(long double gamma, long double x) {
    // The test !(gamma > 0) also lets NaN pass through. Negative x is returned untouched because
    // pow of a negative base with a fractional exponent has no real result.
    if (!(gamma > 0) || x < 0) return x;
    return 255.0L * std::pow(x / 255.0L, 1.0L / gamma);
}

long double record_stage(const ChannelRecord& r, ToneOrder order, long double x) {
    // In Post order, levels come first, then contrast, then gamma. In Pre order, contrast and
    // gamma run first and levels come last.
    if (order == ToneOrder::Post) return gamma_stage(r.gamma, contrast_stage(r.contrast, levels_stage(r, x)));
    return levels_stage(r, gamma_stage(r.gamma, contrast_stage(r.contrast, x)));
}

// ---- tables ----

void CurveTables::reset() {
    // Entry i holds i, so both table sets start as the identity.
    for (ToneTable& t : curve)
        for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
    for (ToneTable& t : final)
        for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
}

void build_tables(const ChannelRecords& records, ToneOrder order, CurveTables& tables) {
    for (int b = 0; b < 256; ++b) {
        // The composite result u stays unrounded so that each channel curve works on the exact
        // value. Only the stored T0 is rounded.
        const long double u = record_stage(records[0], order, b);
        tables.curve[0][size_t(b)] = round_to_byte(u);
        for (size_t c = 1; c < 4; ++c) tables.curve[c][size_t(b)] = round_to_byte(record_stage(records[c], order, u));
    }
    // The final tables are plain copies of T1..T3, so the composite is applied only through u
    // above.
    for (size_t c = 0; c < 3; ++c) tables.final[c] = tables.curve[c + 1];
}

void build_edited_tables(CurveTables& tables) {
    for (size_t c = 0; c < 3; ++c)
        for (size_t b = 0; b < 256; ++b) tables.final[c][b] = tables.curve[c + 1][tables.curve[0][b]];
}

void free_hand_stroke(ToneTable& table, int x0, int y0, int x1, int y1) {
    // The image x is shifted by 2 and clamped, so x = 2 edits entry 0 and x = 257 edits entry 255.
    int p = std::clamp(x0 - 2, 0, 255), q = std::clamp(x1 - 2, 0, 255);
    y0 = std::clamp(y0, 0, 105);
    y1 = std::clamp(y1, 0, 105);
    // Swapping both ends together lets the loop always run left to right.
    if (q < p) {
        std::swap(p, q);
        std::swap(y0, y1);
    }
    // Image rows map to output inversely: y = 0 gives 255 and y = 105 gives 0.
    const long double h = 255.0L - y0 * 255.0L / 105.0L, l = 255.0L - y1 * 255.0L / 105.0L;
    // A stroke that lands on one column gets the mean height of its two ends.
    if (p == q) {
        table[size_t(p)] = round_to_byte((h + l) / 2.0L);
        return;
    }
    // This is linear interpolation between the ends. For example, with p = 10, h = 255, q = 20 and
    // l = 0, entry 15 gets (5·0 + 5·255) / 10 = 127.5 before rounding.
    for (int i = p; i <= q; ++i)
        table[size_t(i)] = round_to_byte(((i - p) * l + (q - i) * h) / static_cast<long double>(q - p));
}

void smoothen_table(ToneTable& t) {
    // The 1-2-1 kernel with a right shift by 2 divides by 4. A flat run such as 100,100,100 stays
    // 100, and the sum of at most 1020 fits in an int.
    for (size_t i = 1; i <= 254; ++i) t[i] = uint8_t((t[i - 1] + 2 * t[i] + t[i + 1]) >> 2);
}

void sharpen_table(ToneTable& t) {
    // The 12, -1, -1 weights sum to 10, so a flat run is unchanged, e.g. (1200 - 100 - 100) / 10 =
    // 100. Integer division truncates toward zero before Set255.
    for (size_t i = 1; i <= 254; ++i) t[i] = Set255((12 * int32_t(t[i]) - t[i - 1] - t[i + 1]) / 10);
}

namespace {

// Rectangles are inclusive at both ends, so the right and bottom limits are the last column and
// row, not the size.
LayerRect clipped(const LayerRect& r, int w, int h) {
    return LayerRect{std::max(r.x1, 0), std::max(r.y1, 0), std::min(r.x2, w - 1), std::min(r.y2, h - 1)};
}

// The weight is compared with the unclipped region, because the per-pixel lookups index it
// relative to region.x1 and region.y1.
void check_weight(const OpacityMap* weight, const LayerRect& region) {
    if (weight && (weight->width() != region.width() || weight->height() != region.height()))
        throw Error("The selection weighting does not match the region");
}

// Rows per band: at least 64K pixels, so threads get work worth handing over.
int band_rows_for(const LayerRect& r) {
    // The second argument is 65536 / width, e.g. 65 rows for a width of 1000, never below 1 even
    // for wide or zero-width rects.
    return progress_band_rows(r.height(), std::max(1, 65536 / std::max(r.width(), 1)));
}

} // namespace

void apply_tables(RgbMap& rgb, const CurveTables& tables, const LayerRect& region, const OpacityMap* weight,
                  const ProgressFn& progress) {
    check_weight(weight, region);
    const LayerRect r = clipped(region, rgb.width(), rgb.height());
    if (r.empty()) {
        // Progress still reports its start and end when nothing is inside the map.
        report_progress(progress, 0);
        report_progress(progress, 1);
        return;
    }
    // Out of place: the result goes to a fresh map read from the old one (which the layer, its history
    // and the shown image usually share), so no private copy is taken first. Rows and columns outside
    // the region are copied.
    const RgbMap& src = rgb;
    RgbMap out(rgb.width(), rgb.height(), no_fill);
    const int w = rgb.width();
    const int x1 = r.x1, x2 = r.x2;
    const ToneTable &fr = tables.final[0], &fg = tables.final[1], &fb = tables.final[2];
    auto copy_rows = [&](int first, int end) {
        for (int y = first; y < end; ++y) std::copy_n(src.row(y), w, out.row(y));
    };
    // The rows above and below the clipped region are copied whole. Inside the bands, only the
    // columns to the left and right of it are copied.
    copy_rows(0, r.y1);
    copy_rows(r.y2 + 1, rgb.height());
    // The band callback gets first and end relative to the clipped region's top row, which is why
    // r.y1 is added.
    run_bands(r.height(), band_rows_for(r), true, progress, [&](int, int first, int end) {
        for (int y = r.y1 + first; y < r.y1 + end; ++y) {
            const Rgb* in = src.row(y);
            Rgb* o = out.row(y);
            std::copy_n(in, x1, o);
            std::copy(in + x2 + 1, in + w, o + x2 + 1);
            if (!weight) {
                // Without a weight each channel is a table lookup on its own byte.
                for (int i = x1; i <= x2; ++i) o[i] = Rgb{fr[in[i].r], fg[in[i].g], fb[in[i].b]};
                continue;
            }
            // f F + (1 - f) v with f = s / 255 is (s F + (255 - s) v) / 255, never halfway.
            const uint8_t* s = weight->row(y - region.y1) + (x1 - region.x1);
            for (int i = x1; i <= x2; ++i) {
                const uint32_t a = s[i - x1], na = 255 - a;
                // Worked example: a = 128, F = 200 and v = 100 give 38300 / 255 = 150.2, so 150.
                // The numerator is at most 255·255, which fits the uint32 math.
                o[i] = Rgb{uint8_t(div_round_even(a * fr[in[i].r] + na * in[i].r, 255)),
                           uint8_t(div_round_even(a * fg[in[i].g] + na * in[i].g, 255)),
                           uint8_t(div_round_even(a * fb[in[i].b] + na * in[i].b, 255))};
            }
        }
    });
    // The old map is replaced only after every band is written.
    rgb = std::move(out);
}

// The weights sum to 1, so the result stays within 0..255.
uint8_t gray_1(uint8_t r, uint8_t g, uint8_t b) { return round_to_byte(0.299L * r + 0.587L * g + 0.114L * b); }

Histograms count_histograms(const RgbMap& rgb, const LayerRect& region, const OpacityMap* weight) {
    check_weight(weight, region);
    Histograms total;
    const LayerRect r = clipped(region, rgb.width(), rgb.height());
    if (r.empty()) return total;
    const int band = band_rows_for(r);
    // There is one set of counts per worker, so bands never increment shared counters. The sets
    // are summed after run_bands returns.
    std::vector<Histograms> parts(size_t(band_workers(r.height(), band, true)));
    run_bands(r.height(), band, true, {}, [&](int worker, int first, int end) {
        auto& h = parts[size_t(worker)].counts;
        for (int y = r.y1 + first; y < r.y1 + end; ++y) {
            const Rgb* p = rgb.row(y) + r.x1;
            const uint8_t* s = weight ? weight->row(y - region.y1) + (r.x1 - region.x1) : nullptr;
            for (int i = 0; i < r.width(); ++i) {
                // Weights of 0 and 1 both count as outside the selection.
                if (s && s[i] <= 1) continue;
                ++h[0][gray_1(p[i].r, p[i].g, p[i].b)];
                ++h[1][p[i].r];
                ++h[2][p[i].g];
                ++h[3][p[i].b];
            }
        }
    });
    // Merging in worker order is only summation, so the totals do not depend on how bands were
    // split.
    for (const Histograms& part : parts)
        for (size_t c = 0; c < 4; ++c)
            for (size_t i = 0; i < 256; ++i) total.counts[c][i] += part.counts[c][i];
    return total;
}

void auto_levels(ChannelRecord& record, const std::array<uint32_t, 256>& h, int64_t pixels,
                 const AutoLevelFractions& fractions) {
    // For example, with 10000 pixels and the default fractions, the goals are 50, 5000 and 50.
    const int64_t black_goal = round_half_even(static_cast<long double>(pixels) * fractions.black);
    const int64_t grey_goal = round_half_even(static_cast<long double>(pixels) * fractions.grey);
    const int64_t white_goal = round_half_even(static_cast<long double>(pixels) * fractions.white);
    int64_t sum = 0;
    int i = -1;
    // The black point is the first bin where the running count from 0 reaches black_goal. A goal
    // of 0 gives bin 0.
    for (int n = 0; n < 256 && i < 0; ++n) {
        sum += h[size_t(n)];
        if (sum >= black_goal) i = n;
    }
    // This fallback is reached only when the histogram holds fewer pixels than black_goal. The sum
    // restarts at bin 0's count so the grey search has a base.
    if (i < 0) {
        i = 0;
        sum = h[0];
    }
    int j = -1;
    // The grey search continues the same running sum from above the black bin. So grey_goal is
    // measured from bin 0, not from the black point.
    for (int n = i + 1; n < 256 && j < 0; ++n) {
        sum += h[size_t(n)];
        if (sum >= grey_goal) j = n;
    }
    if (j < 0) j = 128;
    int l = -1;
    sum = 0;
    // The white point counts down from 255 with a fresh sum and stops above the grey bin.
    for (int n = 255; n > j && l < 0; --n) {
        sum += h[size_t(n)];
        if (sum >= white_goal) l = n;
    }
    if (l < 0) l = 255;
    // Black < grey < white, whatever the histogram, so the level curve never divides by zero.
    i = std::min(i, 253);
    j = std::clamp(j, i + 1, 254);
    l = std::clamp(l, j + 1, 255);
    record.in_black = i;
    record.in_grey = j;
    record.in_white = l;
}

void set_level(ChannelRecord& record, LevelKind kind, bool out, int n) {
    int& white = out ? record.out_white : record.in_white;
    int& black = out ? record.out_black : record.in_black;
    int& grey = out ? record.out_grey : record.in_grey;
    switch (kind) {
    // Each kind is bounded only by its neighbour, e.g. with grey 128, asking for white 100 stores
    // 129.
    case LevelKind::White: white = std::max(grey + 1, std::min(255, n)); break;
    case LevelKind::Black: black = std::max(0, std::min(grey - 1, n)); break;
    case LevelKind::Grey: grey = std::max(black + 1, std::min(white - 1, n)); break;
    }
}

void drag_level(ChannelRecord& record, LevelKind kind, bool out, int x) {
    const int white = out ? record.out_white : record.in_white;
    const int black = out ? record.out_black : record.in_black;
    const int grey = out ? record.out_grey : record.in_grey;
    // A full box width (x = 81) gives f = 1.
    const long double f = x / 81.0L;
    int v = 0;
    switch (kind) {
    // At x = 81 with grey 128, white becomes 256 and set_level stores 255. The ±1e6 clamp keeps
    // the int conversion in range for any x.
    case LevelKind::White: v = int(round_half_even(std::clamp((f + 1) * grey, -1e6L, 1e6L))); break;
    // For example, x = 40 and grey 128 give 63.2, so black 63.
    case LevelKind::Black: v = int(round_half_even(std::clamp(f * grey, -1e6L, 1e6L))); break;
    case LevelKind::Grey: v = int(round_half_even(std::clamp(f * (white - black) + black, -1e6L, 1e6L))); break;
    }
    set_level(record, kind, out, v);
}

// x = 0 or less gives 0.01, and x = 97 gives 3.0.
long double drag_gamma(int x) { return std::max(0, x) / 97.0L * 2.99L + 0.01L; }
// x = 97 gives 5. Negative x gives 0.
long double drag_contrast(int x) { return std::max(0.0L, x / 97.0L) * 5; }

void pick_level(ChannelRecords& records, int channel, LevelKind kind, bool all_channels, Rgb colour) {
    // Index 0 is the luminance and 1..3 are R, G, B, matching the record numbering.
    const int values[4] = {gray_1(colour.r, colour.g, colour.b), colour.r, colour.g, colour.b};
    if (all_channels) {
        // Record 0, the composite, is left untouched when all channels are picked.
        for (size_t c = 1; c < 4; ++c) set_level(records[c], kind, false, values[c]);
        return;
    }
    // The clamped channel selects both the record and its value, so 0 sets the composite from the
    // luminance.
    channel = std::clamp(channel, 0, 3);
    set_level(records[size_t(channel)], kind, false, values[channel]);
}

// ---- equations ----

long double fold_value(long double v, long double m, FoldMode mode) {
    switch (mode) {
    case FoldMode::Mirror: {
        // Mirror treats |v / m| as a whole part n and a fraction f. Even n keeps f and odd n
        // reflects it. With m = 1, v = 1.3 gives 0.7, and v = -0.3 gives 0.3.
        const long double q = std::fabs(v / m), n = std::floor(q), f = q - n;
        return std::fmod(n, 2.0L) == 0 ? m * f : m * (1.0L - f);
    }
    // Wrap keeps the floor-based remainder, so negatives land inside: with m = 1, v = -0.25 gives
    // 0.75.
    case FoldMode::Wrap: return v - m * std::floor(v / m);
    case FoldMode::Boundary: return std::max(std::min(v, m), 0.0L);
    }
    return v;
}

namespace {

constexpr const char* kEquationLabels[3] = {"R:", "G:", "B:"};
// These limits are the m that fold_value receives for R, G and B in that order.
constexpr long double kFoldLimits[3] = {0.99999L, 0.99999L, 0.9999999L};
// These are the parser variable slots for a, b, c, x, y and t that each pixel fills.
constexpr int kVarA = 0, kVarB = 1, kVarC = 2, kVarX = 5, kVarY = 6, kVarT = 7;

} // namespace

void apply_colour_equations(RgbMap& rgb, const ColourEquations& eq, const LayerRect& region, const OpacityMap* weight,
                            const ProgressFn& progress) {
    check_weight(weight, region);
    std::array<TParser, 3> compiled;
    const std::array<const std::string*, 3> texts{&eq.r, &eq.g, &eq.b};
    bool random = false;
    for (size_t k = 0; k < 3; ++k) {
        // All three formulas are compiled before anything is read or changed, so a syntax error
        // throws under its R:, G: or B: label with the map untouched.
        in_field(kEquationLabels[k], [&] { compiled[k].set_expression(*texts[k]); });
        // The flag passed to band_workers and run_bands below is false as soon as any formula uses
        // random.
        random = random || compiled[k].uses_random();
    }
    const LayerRect r = clipped(region, rgb.width(), rgb.height());
    if (r.empty()) {
        report_progress(progress, 0);
        report_progress(progress, 1);
        return;
    }
    // Results go to a copy: an error leaves the layer as it was.
    RgbMap out = rgb;
    out.detach();
    // The band target is 4096 pixels, sixteen times smaller than for the tables.
    const int band = progress_band_rows(r.height(), std::max(1, 4096 / std::max(r.width(), 1)));
    std::vector<std::unique_ptr<std::array<TParser, 3>>> workers(size_t(band_workers(r.height(), band, !random)));
    run_bands(r.height(), band, !random, progress, [&](int worker, int first, int end) {
        auto& slot = workers[size_t(worker)];
        // Each worker gets its own copy of the compiled parsers on first use, because the
        // variables are written before every evaluation.
        if (!slot) slot = std::make_unique<std::array<TParser, 3>>(compiled);
        std::array<TParser, 3>& ps = *slot;
        for (int y = r.y1 + first; y < r.y1 + end; ++y) {
            Rgb* p = out.row(y) + r.x1;
            const uint8_t* s = weight ? weight->row(y - region.y1) + (r.x1 - region.x1) : nullptr;
            for (int i = 0; i < r.width(); ++i) {
                long double hue, sat, val;
                // HSV comes from the pixel before it is overwritten, since out still holds the
                // original colours at this point.
                RGB_to_HSV(p[i].r, p[i].g, p[i].b, hue, sat, val);
                long double e[3];
                for (size_t k = 0; k < 3; ++k) {
                    TParser& f = ps[k];
                    // Every parser receives all six variables, so any formula may use any of them.
                    f.var(kVarA) = p[i].r / 255.0L;
                    f.var(kVarB) = p[i].g / 255.0L;
                    f.var(kVarC) = p[i].b / 255.0L;
                    f.var(kVarX) = hue;
                    f.var(kVarY) = sat;
                    f.var(kVarT) = val;
                    try {
                        e[k] = fold_value(f.value(), kFoldLimits[k], eq.fold[k]);
                    } catch (...) {
                        // An evaluation error is rethrown under the label of the formula that
                        // failed. Because out is discarded, rgb keeps its old colours.
                        rethrow_for_field(kEquationLabels[k]);
                    }
                }
                long double res[3] = {0, 0, 0};
                // In HSL mode the three folded values are converted as hue, saturation and value.
                // Otherwise each one is scaled from 0..1 to 0..255.
                if (eq.hsl_result) HSV_to_RGB(e[0], e[1], e[2], res[0], res[1], res[2]);
                else
                    for (int k = 0; k < 3; ++k) res[k] = 255.0L * e[k];
                if (s) {
                    // Unlike apply_tables, this mix is done in long double and rounded only once
                    // at the end.
                    const long double f = s[i] / 255.0L;
                    res[0] = f * res[0] + (1 - f) * p[i].r;
                    res[1] = f * res[1] + (1 - f) * p[i].g;
                    res[2] = f * res[2] + (1 - f) * p[i].b;
                }
                p[i] = Rgb{round_to_byte(res[0]), round_to_byte(res[1]), round_to_byte(res[2])};
            }
        }
    });
    rgb = std::move(out);
}

// ---- registry entries ----

namespace {

// These six levels give the identity curve.
constexpr const char* kDefaultLevels = "0,128,255,0,128,255";
constexpr const char* kPrefixes[4] = {"", "r.", "g.", "b."};

[[noreturn]] void bad_param(const std::string& effect, const std::string& key, const std::string& what) {
    throw Error("Parameter \"" + key + "\" of \"" + effect + "\": " + what);
}

// IB,IG,IW,OB,OG,OW into a record; each side keeps black < grey < white.
void read_levels(ChannelRecord& rec, const std::string& key, const std::string& text) {
    std::vector<int> v;
    std::stringstream in(text);
    std::string item;
    // Any item that is not an integer empties the list, so the size check below rejects it. No
    // trailing empty item is produced by getline.
    while (std::getline(in, item, ',')) {
        try {
            v.push_back(integer_from_text(item));
        } catch (const Error&) {
            v.clear();
            break;
        }
    }
    if (v.size() != 6 || std::any_of(v.begin(), v.end(), [](int n) { return n < 0 || n > 255; }))
        bad_param("colour-control", key, "\"" + text + "\" is not six levels 0..255 IB,IG,IW,OB,OG,OW");
    // Strict order is required so that levels_stage never divides by zero. An example that passes
    // is "0,128,255,0,128,255".
    if (!(v[0] < v[1] && v[1] < v[2] && v[3] < v[4] && v[4] < v[5]))
        bad_param("colour-control", key, "\"" + text + "\" does not keep black < grey < white");
    rec.in_black = v[0], rec.in_grey = v[1], rec.in_white = v[2];
    rec.out_black = v[3], rec.out_grey = v[4], rec.out_white = v[5];
}

std::vector<FoldMode> read_folds(const std::string& text) {
    std::vector<FoldMode> modes;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::string t;
        for (char c : item)
            if (!std::isspace(static_cast<unsigned char>(c))) t += char(std::tolower(static_cast<unsigned char>(c)));
        if (t == "mirror") modes.push_back(FoldMode::Mirror);
        else if (t == "wrap") modes.push_back(FoldMode::Wrap);
        else if (t == "boundary") modes.push_back(FoldMode::Boundary);
        else return {};
    }
    // A single mode applies to all three channels. Two modes, four or more, or an empty text
    // return empty, which the caller treats as an error.
    if (modes.size() == 1) modes.resize(3, modes[0]);
    if (modes.size() != 3) return {};
    return modes;
}

void read_tables(const std::string& text, CurveTables& tables) {
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // 3 tables × 256 entries × 2 digits gives 1536 characters.
    bool ok = text.size() == 3 * 256 * 2;
    for (size_t i = 0; ok && i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        ok = hi >= 0 && lo >= 0;
        // Each table spans 512 characters, so i = 514 writes table 1, entry 1. Only the final
        // tables are filled; the curve tables keep the identity from the constructor.
        if (ok) tables.final[i / 512][(i % 512) / 2] = uint8_t(hi * 16 + lo);
    }
    if (!ok) bad_param("colour-control", "tables", "not 1536 hexadecimal digits (F_R, F_G, F_B)");
}

std::string real_text(long double v) {
    char buf[64];
    // Up to 21 significant digits are written so the text reads back close to the stored long
    // double.
    std::snprintf(buf, sizeof buf, "%.21Lg", v);
    return buf;
}

} // namespace

std::vector<std::pair<std::string, std::string>> colour_control_params(const ChannelRecords& records, ToneOrder order) {
    std::vector<std::pair<std::string, std::string>> kv;
    for (size_t c = 0; c < 4; ++c) {
        // The empty prefix names the composite record, so its keys are plain gamma, contrast and
        // levels.
        const std::string pre = kPrefixes[c];
        const ChannelRecord& r = records[c];
        kv.emplace_back(pre + "gamma", real_text(r.gamma));
        kv.emplace_back(pre + "contrast", real_text(r.contrast));
        kv.emplace_back(pre + "levels", std::to_string(r.in_black) + "," + std::to_string(r.in_grey) + "," +
                                            std::to_string(r.in_white) + "," + std::to_string(r.out_black) + "," +
                                            std::to_string(r.out_grey) + "," + std::to_string(r.out_white));
    }
    kv.emplace_back("order", order == ToneOrder::Pre ? "pre" : "post");
    return kv;
}

std::string tables_text(const CurveTables& tables) {
    static const char* hex = "0123456789abcdef";
    std::string s;
    s.reserve(1536);
    for (const ToneTable& t : tables.final)
        for (uint8_t v : t) s += hex[v >> 4], s += hex[v & 15];
    return s;
}

ChannelRecords colour_control_records(const EffectParams& params, ToneOrder& order) {
    ChannelRecords records;
    for (size_t c = 0; c < 4; ++c) {
        const std::string pre = kPrefixes[c];
        ChannelRecord& rec = records[c];
        rec.gamma = params.real(pre + "gamma");
        // The test !(gamma > 0) rejects 0, negatives and NaN.
        if (!(rec.gamma > 0)) bad_param("colour-control", pre + "gamma", "the gamma must be above 0");
        rec.contrast = params.real(pre + "contrast");
        read_levels(rec, pre + "levels", params.text(pre + "levels"));
    }
    // Choice index 1 is "pre" in the list declared by the effect.
    order = params.choice("order") == 1 ? ToneOrder::Pre : ToneOrder::Post;
    return records;
}

const Effect& colour_control_effect() {
    // The lambda runs once, on first call, and later calls return the same object.
    static const Effect effect = [] {
        Effect e;
        e.name = "colour-control";
        e.title = "Color Control";
        e.description = "Color Control";
        e.busy_label = "Applying the colour curves...";
        const char* names[4] = {"RGB", "R", "G", "B"};
        for (size_t c = 0; c < 4; ++c) {
            const std::string pre = kPrefixes[c];
            e.params.push_back({pre + "gamma", ParamType::Real, "1", std::string(names[c]) + " Gamma:", {}, {}, {}});
            e.params.push_back({pre + "contrast", ParamType::Real, "0", std::string(names[c]) + " Contrast (NL):", {}, {}, {}});
            e.params.push_back({pre + "levels", ParamType::Text, kDefaultLevels, std::string(names[c]) + " levels:", {}, {}, {}});
        }
        e.params.push_back({"order", ParamType::Choice, "post", "Processing:", {}, {}, {"post", "pre"}});
        e.params.push_back({"tables", ParamType::Text, "", "Tables:", {}, {}, {}});
        e.writes = EffectWrites::Both;
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            ToneOrder order = ToneOrder::Post;
            // The records are parsed and checked even when tables are given, so a bad record key
            // still throws.
            const ChannelRecords records = colour_control_records(p, order);
            CurveTables tables;
            if (p.text("tables").empty()) build_tables(records, order, tables);
            else read_tables(p.text("tables"), tables);
            apply_tables(maps.rgb, tables, job.region, job.weight, job.progress);
        };
        return e;
    }();
    return effect;
}

const Effect& colour_equations_effect() {
    static const Effect effect = [] {
        Effect e;
        e.name = "colour-equations";
        e.title = "RGB/HSL Control (equations)";
        e.description = "Advanced Color Control";
        e.busy_label = "Applying the colour equations...";
        e.params = {
            {"r", ParamType::Formula, "a", "R:", {}, {}, {}},
            {"g", ParamType::Formula, "b", "G:", {}, {}, {}},
            {"b", ParamType::Formula, "c", "B:", {}, {}, {}},
            {"fold", ParamType::Text, "mirror", "Fold:", {}, {}, {}},
            {"result", ParamType::Choice, "RGB", "Result:", {}, {}, {"RGB", "HSL"}},
        };
        e.writes = EffectWrites::Both;
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            // Result choice index 1 is HSL. The folds are filled in below once they have been
            // parsed.
            ColourEquations eq{p.formula("r"), p.formula("g"), p.formula("b"), {}, p.choice("result") == 1};
            const std::vector<FoldMode> folds = read_folds(p.text("fold"));
            if (folds.empty())
                bad_param("colour-equations", "fold",
                          "\"" + p.text("fold") + "\" is not one mode or three (mirror, wrap, boundary)");
            std::copy(folds.begin(), folds.end(), eq.fold.begin());
            apply_colour_equations(maps.rgb, eq, job.region, job.weight, job.progress);
        };
        return e;
    }();
    return effect;
}

} // namespace vlr
