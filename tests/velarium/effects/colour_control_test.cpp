// Colour control: the stages, the tables and the rule they stand for, hand-drawn curves, histograms,
// automatic levels, the pick, the equation tool and the registry entries.
#include "velarium/effects/colour_control.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/effects/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vlr {
namespace {

// Checks the tone-table pipeline, whose per-channel records (gamma, contrast, in/out levels) are
// composed into 256-entry tables. The tables must match the unrounded per-pixel rule, including
// when a region sticks out of the layer and carries a weight map. Further tests cover the hand
// editors of those tables, the four histograms and automatic levels taken from them, and how picks
// and drags keep black < grey < white. The colour-equation tool and its folds are tested too, as
// are the two registry effects whose text parameters must rebuild the same records and output. The
// small helpers capture the `Error` text of a call, make a job for a region, make seeded noise
// images, and build the composite curve of one record.
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Leaves every other field of the job at its default, so only the region steers the effect.
EffectJob job_on(const LayerRect& r) {
    EffectJob job;
    job.region = r;
    return job;
}

// A fixed seed gives the same map on every run, so tests can rebuild the source from it (as the
// inverted-green check does); each channel keeps the low byte of a 32-bit draw.
RgbMap noise_map(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    RgbMap m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m(x, y) = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    return m;
}

// The record goes into slot 0, the composite, and slots 1..3 stay identity records. The red table
// `final[0]` must therefore equal the composite curve, and the composite curve alone is returned.
ToneTable tables_of(const ChannelRecord& composite, ToneOrder order = ToneOrder::Post) {
    ChannelRecords recs;
    recs[0] = composite;
    CurveTables t;
    build_tables(recs, order, t);
    EXPECT_EQ(t.final[0], t.curve[0]);  // identity channel records: the composite curve is final
    return t.curve[0];
}

TEST(ColourControl, GammaContrastAndLevelsPins) {
    ChannelRecord g;
    g.gamma = 2;
    // The gamma stage is 255 (b/255)^(1/gamma): 255 x sqrt(64/255) = 127.75, which the table
    // rounds to 128.
    EXPECT_NEAR(double(record_stage(g, ToneOrder::Post, 64)), 127.75, 0.01);
    EXPECT_EQ(tables_of(g)[64], 128);

    ChannelRecord tiny;
    tiny.contrast = 0.00005L;  // below 0.0001: no contrast stage
    for (int b = 0; b < 256; ++b) EXPECT_EQ(tables_of(tiny)[size_t(b)], b);

    // The contrast curve fixes 0, 127.5 and 255 and pushes values away from the middle
    // symmetrically: 1.73 + 253.27 = 255.
    EXPECT_NEAR(double(contrast_stage(5, 64)), 1.73, 0.01);
    EXPECT_NEAR(double(contrast_stage(5, 191)), 253.27, 0.01);
    EXPECT_NEAR(double(contrast_stage(5, 127.5L)), 127.5, 1e-9);
    EXPECT_NEAR(double(contrast_stage(5, 0)), 0, 1e-9);
    EXPECT_NEAR(double(contrast_stage(5, 255)), 255, 1e-9);

    ChannelRecord lv;
    lv.in_black = 50, lv.in_white = 200;
    const ToneTable t = tables_of(lv);
    // With the output levels at their defaults, in black 50 and in white 200 clip everything
    // outside 50..200, and the default in grey of 128 still maps to 128.
    for (int b = 0; b <= 49; ++b) EXPECT_EQ(t[size_t(b)], 0) << b;
    for (int b = 201; b <= 255; ++b) EXPECT_EQ(t[size_t(b)], 255) << b;
    EXPECT_EQ(t[50], 0);
    EXPECT_EQ(t[128], 128);
    EXPECT_EQ(t[200], 255);
    EXPECT_GT(t[100], 50);  // the quadratic, not the identity

    // The defaults are the identity.
    for (int b = 0; b < 256; ++b) EXPECT_EQ(tables_of(ChannelRecord{})[size_t(b)], b);
}

TEST(ColourControl, PreProcessingPutsTheLevelsAfterGammaAndContrast) {
    ChannelRecord r;
    r.in_black = 50, r.in_white = 200, r.gamma = 2;
    // Post: 25 is below in black, so 0 before the gamma; pre: the gamma lifts 25 to 79.8 first.
    EXPECT_EQ(tables_of(r, ToneOrder::Post)[25], 0);
    // The expected value runs the gamma stage by hand and then the levels stage, rounding only
    // once at the end. This is the order `Pre` must follow.
    EXPECT_EQ(tables_of(r, ToneOrder::Pre)[25], round_to_byte(levels_stage(r, 255 * std::sqrt(25.0L / 255))));
    EXPECT_GT(tables_of(r, ToneOrder::Pre)[25], 0);
}

TEST(ColourControl, ChannelRecordsActOnTheUnroundedCompositeOutput) {
    ChannelRecords recs;
    recs[0].gamma = 1.7L;
    recs[1].contrast = 3;
    recs[2].in_black = 20, recs[2].out_grey = 90;
    recs[3].gamma = 0.6L;
    CurveTables t;
    build_tables(recs, ToneOrder::Post, t);
    // Set when rounding the composite output before a channel record would change at least one
    // entry. The test therefore proves the tables keep `u` unrounded between the two stages.
    bool rounding_matters = false;
    for (int b = 0; b < 256; ++b) {
        const long double u = record_stage(recs[0], ToneOrder::Post, b);
        for (size_t c = 1; c < 4; ++c) {
            EXPECT_EQ(t.final[c - 1][size_t(b)], round_to_byte(record_stage(recs[c], ToneOrder::Post, u))) << b;
            rounding_matters = rounding_matters ||
                               round_to_byte(record_stage(recs[c], ToneOrder::Post, std::nearbyint(u))) != t.final[c - 1][size_t(b)];
        }
    }
    EXPECT_TRUE(rounding_matters);
    // Hand-edited curves compose through T0.
    t.curve[0][10] = 200;
    // `final[0]` is rebuilt as `curve[1]` applied after `curve[0]`, so the edited entry 10 -> 200
    // reads `curve[1][200]`.
    build_edited_tables(t);
    EXPECT_EQ(t.final[0][10], t.curve[1][200]);
}

TEST(ColourControl, TableApplicationEqualsThePerPixelRule) {
    ChannelRecords recs;
    recs[0].gamma = 0.8L, recs[0].contrast = 1.5L;
    recs[0].in_black = 10, recs[0].in_grey = 100, recs[0].in_white = 240;
    recs[1].gamma = 1.3L;
    recs[2].out_black = 30, recs[2].out_grey = 140, recs[2].out_white = 220;
    recs[3].contrast = -2;
    for (ToneOrder order : {ToneOrder::Post, ToneOrder::Pre}) {
        CurveTables t;
        build_tables(recs, order, t);
        const RgbMap src = noise_map(97, 61, 5);
        RgbMap whole = src;
        apply_tables(whole, t, whole_rect(97, 61));
        // A region that sticks out of the layer, with a weighting of the region's size.
        const LayerRect region{40, -10, 120, 30};
        // The weight map has the region's size and is indexed from the region corner, so its left
        // columns and top rows fall on pixels outside the layer.
        OpacityMap weight(region.width(), region.height());
        std::mt19937 rng(9);
        for (int y = 0; y < weight.height(); ++y)
            for (int x = 0; x < weight.width(); ++x) weight(x, y) = uint8_t(rng());
        RgbMap part = src;
        apply_tables(part, t, region, &weight);
        int changed = 0;
        for (int y = 0; y < 61; ++y)
            for (int x = 0; x < 97; ++x) {
                const Rgb p = src(x, y);
                const uint8_t v[3] = {p.r, p.g, p.b};
                uint8_t rule[3], mixed[3];
                for (size_t c = 0; c < 3; ++c) {
                    const long double u = record_stage(recs[0], order, v[c]);
                    rule[c] = round_to_byte(record_stage(recs[c + 1], order, u));
                    mixed[c] = v[c];
                    // The region spans x 40..120 and y -10..30, so inside the 97 x 61 layer this
                    // picks x >= 40 and y <= 30. Elsewhere the pixel must stay as it was.
                    if (x >= region.x1 && y <= region.y2) {
                        const long double f = weight(x - region.x1, y - region.y1) / 255.0L;
                        mixed[c] = round_to_byte(f * rule[c] + (1 - f) * v[c]);
                    }
                }
                ASSERT_EQ(whole(x, y), (Rgb{rule[0], rule[1], rule[2]})) << x << "," << y;
                ASSERT_EQ(part(x, y), (Rgb{mixed[0], mixed[1], mixed[2]})) << x << "," << y;
                changed += part(x, y) != p;
            }
        // Guards against a pass in which the records or the weights left nearly every pixel
        // untouched.
        EXPECT_GT(changed, 1000);
    }
}

TEST(ColourControl, FreeHandStrokesAndTheirSmoothing) {
    ToneTable t;
    for (int i = 0; i < 256; ++i) t[size_t(i)] = uint8_t(i);
    // Dragged below the image: output 0 along the stroke, the rest untouched.
    free_hand_stroke(t, 22, 300, 12, 200);
    // The strokes show the mapping: mouse x sits two past the table index (x 12..22 writes entries
    // 10..20, x 50 writes 48). Height runs from 255 at y 0 to 0 at y 105 and is held at 0 below
    // that.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t[size_t(i)], i >= 10 && i <= 20 ? 0 : i) << i;
    // Right to left across the whole image: the descending diagonal.
    free_hand_stroke(t, 300, 105, -5, 0);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(t[size_t(i)], 255 - i) << i;
    // One column: the mean of both heights.
    free_hand_stroke(t, 50, 0, 50, 105);
    EXPECT_EQ(t[48], 128);  // round(127.5) to even

    ToneTable spike;
    for (int i = 0; i < 256; ++i) spike[size_t(i)] = uint8_t(i);
    spike[100] = 200;
    ToneTable s = spike;
    // Smoothing works in place from left to right, t[i] = (t[i-1] + 2 t[i] + t[i+1]) >> 2, using
    // the already smoothed left neighbour. For 101: (156 + 202 + 102) >> 2 = 115.
    smoothen_table(s);
    EXPECT_EQ(s[99], 124);   // (98 + 198 + 200) >> 2
    EXPECT_EQ(s[100], 156);  // (124 + 400 + 101) >> 2, the smoothed left neighbour
    EXPECT_EQ(s[101], 115);
    EXPECT_EQ(s[50], 50);
    ToneTable h = spike;
    // Sharpening also works in place: t[i] = (12 t[i] - t[i-1] - t[i+1]) div 10, with the new left
    // neighbour, held to 0..255. For 101: (1212 - 221 - 102) div 10 = 88.
    sharpen_table(h);
    EXPECT_EQ(h[99], 89);    // (1188 - 98 - 200) div 10
    EXPECT_EQ(h[100], 221);  // (2400 - 89 - 101) div 10
    EXPECT_EQ(h[101], 88);
    EXPECT_EQ(h[50], 50);
    for (int i = 0; i < 256; ++i) spike[size_t(i)] = uint8_t(i);
    spike[200] = 255;
    sharpen_table(spike);
    EXPECT_EQ(spike[199], 193);  // (2388 - 198 - 255) div 10
    EXPECT_EQ(spike[200], 255);  // (3060 - 193 - 201) div 10 = 266, limited
}

TEST(ColourControl, HistogramsCountTheRegionAboveWeightOne) {
    RgbMap m(4, 3, Rgb{255, 0, 0});
    m(3, 2) = Rgb{10, 20, 30};
    // `counts[0]` holds the luminance from `gray_1` and `counts[1..3]` hold R, G and B. Eleven of
    // the twelve pixels are pure red.
    const Histograms all = count_histograms(m, whole_rect(4, 3));
    EXPECT_EQ(all.counts[0][76], 11u);  // round(0.299 * 255) = round(76.245)
    EXPECT_EQ(all.counts[0][gray_1(10, 20, 30)], 1u);
    EXPECT_EQ(all.counts[1][255], 11u);
    EXPECT_EQ(all.counts[3][30], 1u);
    // A region reaching outside the layer counts the layer's part; weights 0 and 1 are left out.
    const LayerRect region{2, 1, 5, 4};
    OpacityMap w(4, 4, 255);
    w(0, 0) = 1;  // pixel (2, 1)
    w(1, 0) = 2;  // pixel (3, 1)
    // The region covers layer pixels (2..3, 1..2) only. Pixel (2, 1) has weight 1 and is dropped,
    // while weight 2 at (3, 1) is still counted.
    const Histograms part = count_histograms(m, region, &w);
    EXPECT_EQ(part.counts[1][255], 2u);  // (3, 1), (2, 2)
    EXPECT_EQ(part.counts[1][10], 1u);   // (3, 2)
    // Many threads' shares add up to one count.
    const RgbMap big = noise_map(700, 500, 3);
    // The image is large enough to be split among threads, and the result is compared with a
    // single plain loop over the same four counts.
    const Histograms threaded = count_histograms(big, whole_rect(700, 500));
    Histograms plain;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 700; ++x) {
            const Rgb p = big(x, y);
            ++plain.counts[0][gray_1(p.r, p.g, p.b)], ++plain.counts[1][p.r], ++plain.counts[2][p.g], ++plain.counts[3][p.b];
        }
    EXPECT_EQ(threaded.counts, plain.counts);
}

TEST(ColourControl, AutoLevelsFindBlackGreyWhiteAndStayOrdered) {
    std::array<uint32_t, 256> h{};
    h[10] = 10, h[100] = 480, h[150] = 500, h[240] = 10;
    ChannelRecord r;
    r.out_white = 200;
    // The total of 1000 is passed separately from the histogram. The black, grey and white goals
    // are fractions of it, searched upward for black and grey and downward for white.
    auto_levels(r, h, 1000);
    EXPECT_EQ(r.in_black, 10);
    EXPECT_EQ(r.in_grey, 150);
    EXPECT_EQ(r.in_white, 240);
    EXPECT_EQ(r.out_white, 200);  // out-levels untouched

    // A small counted part never reaches the fractions of the whole layer.
    std::array<uint32_t, 256> small{};
    small[30] = 2, small[90] = 2;
    ChannelRecord s;
    s.in_black = 40, s.in_grey = 60, s.in_white = 80;
    // Four counted pixels never reach any goal, so the old 40, 60, 80 are replaced by 0, 128, 255.
    auto_levels(s, small, 1000);
    EXPECT_EQ((std::array<int, 3>{s.in_black, s.in_grey, s.in_white}), (std::array<int, 3>{0, 128, 255}));

    // Every pixel white: black is found at 255 and grey falls back to 128; kept black < grey < white.
    std::array<uint32_t, 256> white{};
    white[255] = 1000;
    ChannelRecord w;
    // White lands on 255, and black and grey are pushed just below it. With distinct levels,
    // `levels_stage` stays finite for every input.
    auto_levels(w, white, 1000);
    EXPECT_LT(w.in_black, w.in_grey);
    EXPECT_LT(w.in_grey, w.in_white);
    EXPECT_EQ((std::array<int, 3>{w.in_black, w.in_grey, w.in_white}), (std::array<int, 3>{253, 254, 255}));
    for (int b = 0; b < 256; ++b) EXPECT_TRUE(std::isfinite(double(levels_stage(w, b))));

    // Fractions change the goals.
    ChannelRecord f;
    // Black needs a running sum of 20: the 10 at level 10 is not enough, and 10 + 480 at level 100
    // is. White needs 20 from the top: 10 at 240, then 510 at 150.
    auto_levels(f, h, 1000, AutoLevelFractions{0.02, 0.02, 0.3});
    EXPECT_EQ(f.in_black, 100);  // 20 first reached at 100
    EXPECT_EQ(f.in_grey, 101);   // the running sum (490) already past 300 at the next level
    EXPECT_EQ(f.in_white, 150);  // 20 from the top first reached at 150
}

TEST(ColourControl, PickAndTheEditorsKeepTheLevelsOrdered) {
    ChannelRecords recs;
    // Picking on slot 0 with the flag set writes each colour channel from its own component. Green
    // 100 and blue 0 are then raised to grey + 1 = 129.
    pick_level(recs, 0, LevelKind::White, true, Rgb{200, 100, 0});
    EXPECT_EQ(recs[0], ChannelRecord{});  // the composite is not touched
    EXPECT_EQ(recs[1].in_white, 200);
    EXPECT_EQ(recs[2].in_white, 129);  // grey + 1
    EXPECT_EQ(recs[3].in_white, 129);
    // Without the flag, slot 0 takes the picked luminance, held at grey - 1 = 127.
    pick_level(recs, 0, LevelKind::Black, false, Rgb{255, 255, 255});
    EXPECT_EQ(recs[0].in_black, 127);  // luminance 255 held below grey
    pick_level(recs, 2, LevelKind::Grey, false, Rgb{90, 30, 90});
    EXPECT_EQ(recs[2].in_grey, 30);  // the green value
    pick_level(recs, 2, LevelKind::Grey, false, Rgb{90, 0, 90});
    EXPECT_EQ(recs[2].in_grey, 1);  // black + 1
    pick_level(recs, 0, LevelKind::Grey, false, Rgb{0, 255, 0});
    EXPECT_EQ(recs[0].in_grey, gray_1(0, 255, 0));
    ChannelRecord r;
    // `set_level` clamps to 0..255 and then inside the neighbouring levels: out grey 255 becomes
    // out white - 1. The in levels are left alone.
    set_level(r, LevelKind::White, true, 300);
    EXPECT_EQ(r.out_white, 255);
    set_level(r, LevelKind::Grey, true, 255);
    EXPECT_EQ(r.out_grey, 254);
    set_level(r, LevelKind::Black, true, -4);
    EXPECT_EQ(r.out_black, 0);
    EXPECT_EQ(r.in_grey, 128);
}

// Shift-drag in the boxes: the level from the mouse x, held inside its neighbours; gamma and contrast
// from the position in the wider box.
TEST(ColourControl, ShiftDragSetsTheBoxesFromTheMousePosition) {
    ChannelRecord base;
    base.in_black = 20, base.in_grey = 100, base.in_white = 200;
    base.out_black = 10, base.out_grey = 60, base.out_white = 250;
    struct Case {
        LevelKind kind;
        bool out;
        int x;
        int expected;
    };
    const std::vector<Case> cases{
        {LevelKind::White, false, 40, 149},   // Round((40/81 + 1) 100) = Round(149.38)
        {LevelKind::White, false, 200, 255},  // above 255: held at 255
        {LevelKind::White, false, -81, 101},  // 0: held at grey + 1
        {LevelKind::Black, false, 81, 99},    // the grey itself: held at grey - 1
        {LevelKind::Black, false, 27, 33},    // Round(33.33)
        {LevelKind::Black, true, -5, 0},
        {LevelKind::Grey, false, 27, 80},     // Round(27/81 180 + 20) = Round(80)
        {LevelKind::Grey, true, 81, 249},     // the white: held at white - 1
        {LevelKind::Grey, true, 0, 11},       // the black: held at black + 1
    };
    // Each case is compared with `set_level` given the hand-computed value, so the drag must use
    // the same clamping. `EXPECT_NE` makes sure every case really moves a level.
    for (const Case& c : cases) {
        ChannelRecord r = base;
        drag_level(r, c.kind, c.out, c.x);
        ChannelRecord expected = base;
        set_level(expected, c.kind, c.out, c.expected);
        EXPECT_EQ(r, expected) << int(c.kind) << " " << c.out << " " << c.x;
        EXPECT_NE(r, base) << int(c.kind) << " " << c.out << " " << c.x;
    }
    // Gamma is 0.01 + x/97 x 2.99, held to 0.01..3. Contrast is x/97 x 5 and is 0 for negative x.
    EXPECT_NEAR(double(drag_gamma(97)), 3.0, 1e-15);
    EXPECT_NEAR(double(drag_gamma(-10)), 0.01, 1e-15);
    EXPECT_NEAR(double(drag_gamma(48)), 48 / 97.0 * 2.99 + 0.01, 1e-15);
    EXPECT_NEAR(double(drag_contrast(97)), 5.0, 1e-15);
    EXPECT_EQ(drag_contrast(-3), 0);
}

TEST(ColourControl, EquationFoldsAndResults) {
    // The limit is 0.99999. Wrap subtracts it once (1.2 -> 0.20001), boundary clamps into
    // 0..limit, and mirror reflects about 0 and about the limit.
    EXPECT_NEAR(double(fold_value(1.2L, 0.99999L, FoldMode::Wrap)), 0.20001, 1e-12);
    EXPECT_NEAR(double(fold_value(1.2L, 0.99999L, FoldMode::Boundary)), 0.99999, 1e-12);
    EXPECT_NEAR(double(fold_value(-0.3L, 0.99999L, FoldMode::Boundary)), 0, 1e-12);
    EXPECT_NEAR(double(fold_value(-0.3L, 0.99999L, FoldMode::Mirror)), 0.3, 1e-12);
    EXPECT_NEAR(double(fold_value(1.2L, 0.99999L, FoldMode::Mirror)), 0.99999 * (1 - (1.2 / 0.99999 - 1)), 1e-12);

    // The defaults keep every value (255 through round(254.9949)).
    RgbMap m(256, 1);
    for (int i = 0; i < 256; ++i) m(i, 0) = Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)};
    RgbMap same = m;
    // The default equations copy each channel (r=a, g=b, b=c, as the synopsis below shows).
    apply_colour_equations(same, ColourEquations{}, whole_rect(256, 1));
    EXPECT_EQ(same, m);

    ColourEquations wrap;
    wrap.r = "1.2";
    wrap.fold[0] = FoldMode::Wrap;
    RgbMap w = m;
    // The constant 1.2 wraps to 0.20001, and 0.20001 x 255 = 51.0 gives 51 for every red. Green
    // keeps 255 - 7 = 248.
    apply_colour_equations(w, wrap, whole_rect(256, 1));
    EXPECT_EQ(w(7, 0).r, 51);
    EXPECT_EQ(w(7, 0).g, 248);

    // HSL result of the pixel's own hue, saturation and value gives the colour back.
    ColourEquations hsl{"x", "y", "t", {FoldMode::Wrap, FoldMode::Mirror, FoldMode::Mirror}, true};
    RgbMap c(3, 1);
    c(0, 0) = Rgb{255, 0, 0}, c(1, 0) = Rgb{40, 200, 90}, c(2, 0) = Rgb{0, 0, 0};
    RgbMap back = c;
    // With the last flag set, the three results are read as hue, saturation and value. Re-entering
    // a pixel's own values returns it within one step of rounding.
    apply_colour_equations(back, hsl, whole_rect(3, 1));
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(back(i, 0).r, c(i, 0).r, 1) << i;
        EXPECT_NEAR(back(i, 0).g, c(i, 0).g, 1) << i;
        EXPECT_NEAR(back(i, 0).b, c(i, 0).b, 1) << i;
    }
    // Swapping to value-only grey shows the HSL path is taken.
    ColourEquations grey{"x", "0", "t", {FoldMode::Wrap, FoldMode::Boundary, FoldMode::Mirror}, true};
    RgbMap g = c;
    // Saturation 0 leaves only the value, the largest channel: 200 for (40, 200, 90).
    apply_colour_equations(g, grey, whole_rect(3, 1));
    EXPECT_EQ(g(1, 0), (Rgb{200, 200, 200}));

    // Weighted, with a region reaching outside the layer.
    ColourEquations black{"0", "0", "0", {FoldMode::Boundary, FoldMode::Boundary, FoldMode::Boundary}, false};
    RgbMap half(2, 1, Rgb{100, 200, 51});
    OpacityMap wt(3, 1, 128);
    // Pixel 0 lies left of the region and stays. Pixel 1 mixes black at weight 128/255, keeping
    // 127/255 of each channel.
    apply_colour_equations(half, black, LayerRect{1, 0, 3, 0}, &wt);
    EXPECT_EQ(half(0, 0), (Rgb{100, 200, 51}));
    EXPECT_EQ(half(1, 0), (Rgb{round_to_byte(127 / 255.0L * 100), round_to_byte(127 / 255.0L * 200), round_to_byte(127 / 255.0L * 51)}));

    // A formula error names its field; nothing changes.
    ColourEquations bad;
    bad.g = "b+";
    RgbMap keep = m;
    // A compile error is reported with the field's letter as prefix and leaves the map untouched.
    EXPECT_EQ(error_of([&] { apply_colour_equations(keep, bad, whole_rect(256, 1)); }).rfind("G: ", 0), 0u);
    EXPECT_EQ(keep, m);
    ColourEquations div;
    div.b = "1/(a-a)";
    // A division by zero while evaluating also raises an `Error`, again before any pixel is
    // written.
    EXPECT_NE(error_of([&] { apply_colour_equations(keep, div, whole_rect(256, 1)); }), "(no error)");
    EXPECT_EQ(keep, m);
}

TEST(ColourControlEffect, KeysBuildTheRecordsAsApplyDoes) {
    const Effect& e = effect_named("colour-control");
    EXPECT_EQ(e.description, "Color Control");
    // Unprefixed keys fill the composite record, and the `r.`, `g.` and `b.` prefixes fill records
    // 1..3. The six levels are ordered in black, in grey, in white, out black, out grey, out
    // white.
    const EffectParams p = parse_effect_params(
        e, {{"gamma", "2"}, {"levels", "10,100,240,5,120,250"}, {"g.contrast", "1.5"}, {"b.levels", "0,60,255,0,128,255"},
            {"order", "PRE"}});
    ToneOrder order = ToneOrder::Post;
    const ChannelRecords recs = colour_control_records(p, order);
    EXPECT_EQ(order, ToneOrder::Pre);
    ChannelRecords want;
    want[0].gamma = 2;
    want[0].in_black = 10, want[0].in_grey = 100, want[0].in_white = 240;
    want[0].out_black = 5, want[0].out_grey = 120, want[0].out_white = 250;
    want[2].contrast = 1.5L;
    want[3].in_grey = 60;
    EXPECT_EQ(recs, want);

    CurveTables t;
    build_tables(want, ToneOrder::Pre, t);
    EffectMaps maps{noise_map(30, 20, 1), OpacityMap(30, 20, 77)};
    RgbMap expected = maps.rgb;
    apply_tables(expected, t, whole_rect(30, 20));
    e.apply(p, maps, job_on(whole_rect(30, 20)));
    EXPECT_EQ(maps.rgb, expected);
    EXPECT_EQ(maps.opacity, OpacityMap(30, 20, 77));

    // The dialog's texts give the same records back; hand-drawn tables pass as tables=.
    ToneOrder back = ToneOrder::Post;
    // The dialog texts are parsed back to the same records and order. A `tables` entry then
    // replaces the table built from the records with the hand-drawn ones.
    std::vector<ParamText> kv = colour_control_params(want, ToneOrder::Pre);
    EXPECT_EQ(colour_control_records(parse_effect_params(e, kv), back), want);
    EXPECT_EQ(back, ToneOrder::Pre);
    CurveTables drawn;
    // A stroke from (2, 0) to (257, 105) covers entries 0..255 from 255 down to 0, so green is
    // inverted.
    free_hand_stroke(drawn.curve[2], 2, 0, 257, 105);
    build_edited_tables(drawn);
    kv.emplace_back("tables", tables_text(drawn));
    EffectMaps hand{noise_map(30, 20, 1), OpacityMap(30, 20, 77)};
    RgbMap inverted_green = hand.rgb;
    apply_tables(inverted_green, drawn, whole_rect(30, 20));
    e.apply(parse_effect_params(e, kv), hand, job_on(whole_rect(30, 20)));
    EXPECT_EQ(hand.rgb, inverted_green);
    EXPECT_EQ(hand.rgb(3, 4).g, 255 - noise_map(30, 20, 1)(3, 4).g);

    // Each call parses and applies on a fresh 2 x 2 map and returns the `Error` text. The expected
    // messages name the key, the effect and the rule that failed.
    const auto fails = [&](std::vector<ParamText> kv) {
        return error_of([&] {
            EffectMaps m{RgbMap(2, 2), OpacityMap(2, 2)};
            e.apply(parse_effect_params(e, kv), m, job_on(whole_rect(2, 2)));
        });
    };
    EXPECT_EQ(fails({{"r.levels", "0,128"}}),
              "Parameter \"r.levels\" of \"colour-control\": \"0,128\" is not six levels 0..255 IB,IG,IW,OB,OG,OW");
    EXPECT_EQ(fails({{"levels", "10,10,200,0,128,255"}}),
              "Parameter \"levels\" of \"colour-control\": \"10,10,200,0,128,255\" does not keep black < grey < white");
    EXPECT_EQ(fails({{"tables", "00ff"}}),
              "Parameter \"tables\" of \"colour-control\": not 1536 hexadecimal digits (F_R, F_G, F_B)");
    EXPECT_EQ(fails({{"b.gamma", "0"}}), "Parameter \"b.gamma\" of \"colour-control\": the gamma must be above 0");

    const Effect& eq = effect_named("colour-equations");
    EXPECT_EQ(effect_synopsis(eq), "colour-equations r=a g=b b=c fold=mirror result=RGB");
    EffectMaps m{RgbMap(2, 1, Rgb{0, 0, 0}), OpacityMap(2, 1)};
    // With three fold modes, red wraps the constant 1.2 to 51 on the black pixels. Green and blue
    // keep their default copies, 0.
    eq.apply(parse_effect_params(eq, {{"r", "1.2"}, {"fold", "wrap,mirror,boundary"}}), m, job_on(whole_rect(2, 1)));
    EXPECT_EQ(m.rgb(1, 0), (Rgb{51, 0, 0}));
    EXPECT_EQ(error_of([&] { eq.apply(parse_effect_params(eq, {{"fold", "wrap,fold"}}), m, job_on(whole_rect(2, 1))); }),
              "Parameter \"fold\" of \"colour-equations\": \"wrap,fold\" is not one mode or three (mirror, wrap, boundary)");
}

} // namespace
} // namespace vlr
