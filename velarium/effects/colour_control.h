#pragma once
// "Color Control": tone curves from levels, contrast and gamma (one record for the composite channel
// and one for each of R, G and B), hand-drawn curves, histograms, automatic levels, the colour pick
// and the equation tool. Plain logic: the dialog keeps the state and calls these.
#include "imaging/map.h"
#include "imaging/progress.h"
#include "velarium/effects/effect.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vlr {

// One channel record; the in-levels and out-levels each keep black < grey < white.
struct ChannelRecord {
    long double gamma = 1.0L;     // "Gamma:"
    long double contrast = 0.0L;  // "Contrast (NL):"
    int in_white = 255, out_white = 255;
    int in_black = 0, out_black = 0;
    int in_grey = 128, out_grey = 128;
    bool operator==(const ChannelRecord&) const = default;
};

// Record 0 is the composite ("RGB"), 1..3 are R, G, B.
using ChannelRecords = std::array<ChannelRecord, 4>;

// "Post-processing (recommended)": gamma and contrast after the levels; "Pre-processing": before.
enum class ToneOrder { Post, Pre };

// The stages of one record on a value nominally 0..255.
// Levels: out black below in black, out white above in white, between them the quadratic through the
// three (in, out) points, limited to out black..out white.
long double levels_stage(const ChannelRecord& r, long double x);
// Contrast k: the tanh S-curve through (0, 0), (127.5, 127.5), (255, 255); |k| < 0.0001 is the identity.
long double contrast_stage(long double k, long double x);
// Gamma: 255 (x / 255)^(1 / gamma). A gamma of 0 or below has no stage: the value passes unchanged.
long double gamma_stage(long double gamma, long double x);
// Post: G(S(L(x))); Pre: L(G(S(x))).
long double record_stage(const ChannelRecord& r, ToneOrder order, long double x);

using ToneTable = std::array<uint8_t, 256>;

// T0 (composite), T1..T3 (R, G, B curves) and the final tables F_R, F_G, F_B "Apply" uses.
struct CurveTables {
    std::array<ToneTable, 4> curve;
    std::array<ToneTable, 3> final;
    CurveTables() { reset(); }
    // Every table back to the identity ("Reset").
    void reset();
};

// From the records: T0[b] = round(f0(b)), T_c[b] = round(f_c(f0(b))) with f0(b) unrounded, F = T1..T3.
void build_tables(const ChannelRecords& records, ToneOrder order, CurveTables& tables);
// From hand-drawn curves: F_c[b] = T_c[T0[b]].
void build_edited_tables(CurveTables& tables);

// One free-hand stroke on a curve from image point (x0, y0) to (x1, y1) of the 105 pixels high curve
// image (input b at x = b + 2).
void free_hand_stroke(ToneTable& table, int x0, int y0, int x1, int y1);
// "Smoothen" / "Sharpen": in place from 1 to 254, each step seeing the already changed left neighbour.
void smoothen_table(ToneTable& table);
void sharpen_table(ToneTable& table);

// The final tables applied to `region` of the layer's colours (clipped to the map). With `weight`
// (region-sized, 0..255) each channel becomes round(f F[v] + (1 - f) v), f = weight / 255.
void apply_tables(RgbMap& rgb, const CurveTables& tables, const LayerRect& region, const OpacityMap* weight = nullptr,
                  const ProgressFn& progress = {});

// Luminance as the histograms count it: round(0.299 R + 0.587 G + 0.114 B).
uint8_t gray_1(uint8_t r, uint8_t g, uint8_t b);

// Four tables of counts: luminance, R, G, B.
struct Histograms {
    std::array<std::array<uint32_t, 256>, 4> counts{};
};
// Counts the pixels of `region` (clipped to the map); with `weight` (region-sized) only those whose
// weight is above 1. One pass, bands of rows split across threads.
Histograms count_histograms(const RgbMap& rgb, const LayerRect& region, const OpacityMap* weight = nullptr);

// The automatic-level fractions (of the layer's pixel count).
struct AutoLevelFractions {
    double black = 0.005, white = 0.005, grey = 0.5;
};
// Sets the record's in black, grey and white from one histogram table; `pixels` is the layer's W H.
// The result always keeps in black < in grey < in white.
void auto_levels(ChannelRecord& record, const std::array<uint32_t, 256>& histogram, int64_t pixels,
                 const AutoLevelFractions& fractions = {});

// The record editors' rules: each stores a level clamped so that black < grey < white still holds.
enum class LevelKind { White, Grey, Black };
void set_level(ChannelRecord& record, LevelKind kind, bool out, int value);
// Shift + left drag at x pixels inside a level box (81 wide): white = Round((x/81 + 1) grey) within
// grey + 1..255, black = Round(x/81 grey) within 0..grey - 1, grey = Round(x/81 (white - black) + black)
// within black + 1..white - 1 (the out-levels for an "Out:" box).
void drag_level(ChannelRecord& record, LevelKind kind, bool out, int x);
// The same in the "Gamma:" box (97 wide): max(0, x)/97 2.99 + 0.01; in "Contrast (NL):": max(0, x/97) 5.
long double drag_gamma(int x);
long double drag_contrast(int x);

// "Pick" with the colour under the pointer: with `all_channels` records 1..3 each take their own
// channel's value for the chosen in-level; otherwise the current record takes the luminance (channel
// 0) or its channel's value.
void pick_level(ChannelRecords& records, int channel, LevelKind kind, bool all_channels, Rgb colour);

// ---- equation tool ----

enum class FoldMode { Mirror, Wrap, Boundary };
// Folds v into 0..m.
long double fold_value(long double v, long double m, FoldMode mode);

struct ColourEquations {
    std::string r = "a", g = "b", b = "c";
    std::array<FoldMode, 3> fold{FoldMode::Mirror, FoldMode::Mirror, FoldMode::Mirror};
    bool hsl_result = false;  // "HSL Result": the folded values are hue, saturation, value
};
// Per pixel of `region`: a, b, c = R, G, B / 255, x, y, t = hue, saturation, value; the folded results
// become the new colour (mixed by `weight` as apply_tables does, unrounded). Formulas compile before
// anything changes; an evaluation error throws with `rgb` left as it was.
void apply_colour_equations(RgbMap& rgb, const ColourEquations& eq, const LayerRect& region,
                            const OpacityMap* weight = nullptr, const ProgressFn& progress = {});

// ---- registry entries ----

// "colour-control": gamma=, contrast=, levels=IB,IG,IW,OB,OG,OW for the composite record, r.gamma=,
// g.contrast=, b.levels= ... for the channel records, order=post|pre. Tables built as build_tables.
const Effect& colour_control_effect();
// The records and order the parameters describe; throws vlr::Error naming a bad key.
ChannelRecords colour_control_records(const EffectParams& params, ToneOrder& order);
// The KEY=VALUE texts that give exactly these records and order (every record written out).
std::vector<std::pair<std::string, std::string>> colour_control_params(const ChannelRecords& records, ToneOrder order);
// tables=HEX: F_R, F_G, F_B as 1536 hexadecimal digits, for curves drawn by hand; when given, the
// records' keys are not used.
std::string tables_text(const CurveTables& tables);
// "colour-equations": r=, g=, b=, fold=MODE or MODE,MODE,MODE (mirror|wrap|boundary), result=rgb|hsl.
const Effect& colour_equations_effect();

} // namespace vlr
