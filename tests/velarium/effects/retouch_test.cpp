#include "velarium/effects/retouch.h"

#include "base/error.h"
#include "velarium/effects/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vlr {
namespace {

TEST(RetouchMask, CellTextIsTheGridsRealFormat) {
    const struct {
        long double v;
        const char* text;
    } cases[] = {
        {0, "0"},         {1, "1"},         {0.25L, "0.25"}, {1e-5L, "0.00001"}, {1.5e-7L, "1.5E-7"},
        {-2.5L, "-2.5"}, {123456789012345678.0L, "1.23456789012346E+17"},       {1.0L / 3, "0.333333333333333"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_cell_text(c.v), c.text) << double(c.v);
}

TEST(RetouchMask, RingCellsByOrderLevelsAndTolerance) {
    // Order 2, levels 1 and 3: every cell but the centre lies in the ring (corners at 2.83).
    const SpaceMask m2 = build_space_mask(2, 2.71L, 1, 3);
    ASSERT_EQ(m2.cells.size(), 25u);
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            if (dx == 0 && dy == 0) {
                EXPECT_EQ(m2.cell(dx, dy), "0");
                continue;
            }
            const long double d = std::hypot(static_cast<long double>(dx), static_cast<long double>(dy));
            EXPECT_EQ(m2.cell(dx, dy), mask_cell_text(std::exp(-d / 2.7101L))) << dx << "," << dy;
        }
    EXPECT_EQ(m2.cell(1, 0).substr(0, 8), "0.691432");
    // Order 3, the same levels: the corners (4.24) and (3, 2) (3.61) fall outside, (3, 0) at 3 inside.
    const SpaceMask m3 = build_space_mask(3, 2.71L, 1, 3);
    EXPECT_EQ(m3.cell(3, 3), "0");
    EXPECT_EQ(m3.cell(-3, 2), "0");
    EXPECT_NE(m3.cell(3, 0), "0");
    EXPECT_NE(m3.cell(2, 2), "0");
    // A tolerance of 10000 or more writes "1" inside the ring; an inner level below 1 counts as 1; a
    // negative tolerance counts by its size.
    const SpaceMask flat = build_space_mask(1, 10000, 0.2L, 1.5L);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) EXPECT_EQ(flat.cell(dx, dy), dx || dy ? "1" : "0");
    EXPECT_EQ(build_space_mask(2, -2.71L, 1, 3).cells, m2.cells);
    EXPECT_EQ(space_mask_weights(flat)[1], 1.0L);
    SpaceMask bad = flat;
    bad.cell(1, 1) = "x";
    EXPECT_THROW(space_mask_weights(bad), Error);
    EXPECT_EQ(outer_level_for_order(2), 3);
    EXPECT_EQ(outer_level_for_order(3), 5);
    EXPECT_EQ(outer_level_for_order(10), 15);
}

// A 3 x 3 picture, the centre p, the left column and the top row's middle one value, the rest another.
RgbMap centre_picture(uint8_t p, uint8_t a, uint8_t b) {
    RgbMap m(3, 3, Rgb{b, b, b});
    for (int y = 0; y < 3; ++y) m(0, y) = Rgb{a, a, a};
    m(1, 0) = Rgb{a, a, a};
    m(1, 1) = Rgb{p, p, p};
    return m;
}

std::vector<long double> ones(int order) {
    std::vector<long double> w(size_t((2 * order + 1) * (2 * order + 1)), 1.0L);
    w[w.size() / 2] = 0;
    return w;
}

TEST(Susan, PinsOfTheWeightedMean) {
    const struct {
        uint8_t p, a, b;
        long double t;
        uint8_t expect;
    } cases[] = {
        // Tolerance huge: the plain mean of 4 x 0 and 4 x 40.
        {100, 0, 40, 1e6L, 20},
        // Tolerance 1: exp(-3600) outweighs exp(-10000) by far, yet both stay above zero in extended
        // precision (a double sum would vanish): the nearer value wins.
        {100, 0, 40, 1, 40},
        // exp(-65025) underflows even there: every weight vanishes and the pixel becomes 0.
        {255, 0, 0, 1, 0},
    };
    for (const auto& c : cases)
        for (bool reference : {false, true}) {
            RgbMap m = centre_picture(c.p, c.a, c.b);
            const RgbMap before = m;
            if (reference) susan_reference(m, ones(1), 1, c.t);
            else susan(m, ones(1), 1, c.t);
            EXPECT_EQ(m(1, 1).g, c.expect) << int(c.p) << " t=" << double(c.t) << " ref=" << reference;
            // The border keeps its values.
            EXPECT_EQ(m(0, 0), before(0, 0));
            EXPECT_EQ(m(2, 2), before(2, 2));
        }
    // Smaller than 2L + 1: unchanged.
    RgbMap small = centre_picture(100, 0, 40);
    susan(small, ones(2), 2, 1e6L);
    EXPECT_EQ(small, centre_picture(100, 0, 40));
}

TEST(SusanFast, PinsAndTheVanishedWeights) {
    // A row of three, order 1: the clamped window around (1, 0) holds 0 three times, 90 twice (above
    // and below clamp onto the pixel itself) and 30 three times: 270 / 8 = 33.75.
    RgbMap row(3, 1);
    row(0, 0) = Rgb{0, 0, 0};
    row(1, 0) = Rgb{90, 90, 90};
    row(2, 0) = Rgb{30, 30, 30};
    for (bool reference : {false, true}) {
        RgbMap m = row;
        if (reference) susan_fast_reference(m, 1e6L, 1, std::nullopt);
        else susan_fast(m, 1e6L, 1, std::nullopt);
        EXPECT_EQ(m(1, 0).r, 34);
        // Every weight of the bright centre underflows: it keeps its value.
        RgbMap spot = centre_picture(255, 0, 0);
        if (reference) susan_fast_reference(spot, 1, 3, std::nullopt);
        else susan_fast(spot, 1, 3, std::nullopt);
        EXPECT_EQ(spot(1, 1), (Rgb{255, 255, 255}));
        EXPECT_EQ(spot(0, 0), (Rgb{0, 0, 0}));
        // A space tolerance of 0 leaves no spatial weight: nothing changes.
        RgbMap same = row;
        if (reference) susan_fast_reference(same, 1e6L, 3, 0.0L);
        else susan_fast(same, 1e6L, 3, 0.0L);
        EXPECT_EQ(same, row);
    }
}

// Random pictures with flat patches, two-value checkers (exact halves) and noise.
RgbMap test_picture(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    RgbMap m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int zone = (x / 7 + y / 5) % 4;
            const uint32_t v = rng();
            Rgb c;
            if (zone == 0) c = Rgb{uint8_t(100 + ((x + y) & 1)), uint8_t(60 + ((x + y) & 1) * 3), 7};
            else if (zone == 1) c = Rgb{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
            else if (zone == 2) c = Rgb{uint8_t(128 + (v & 7)), uint8_t(30 + ((v >> 3) & 3)), uint8_t(220 + ((v >> 5) & 15))};
            else c = (v & 1) ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
            m(x, y) = c;
        }
    return m;
}

TEST(Susan, FastPathEqualsTheRule) {
    const struct {
        int order;
        long double sigma, r1, r2, t;
    } cases[] = {{1, 2.71L, 1, 2, 2.71L}, {2, 2.71L, 1, 3, 2.71L}, {2, 0.5L, 1, 3, 15},
                 {3, 10000, 1, 5, 40},    {2, 2.71L, 1, 3, 0},     {1, 1, 1, 1.5L, 0.3L},
                 {10, 5, 1, 15, 8}};
    for (const auto& c : cases) {
        const std::vector<long double> mask =
            space_mask_weights(build_space_mask(c.order, c.sigma, c.r1, c.r2));
        const RgbMap in = test_picture(61, 37, uint32_t(c.order * 100 + int(c.t)));
        RgbMap expect = in;
        susan_reference(expect, mask, c.order, c.t);
        for (int level : {2, 1, 0})
            for (bool threads : {false, true}) {
                set_retouch_vector_level(level);
                RgbMap fast = in;
                susan(fast, mask, c.order, c.t, {}, threads);
                EXPECT_EQ(fast, expect) << "order " << c.order << " t " << double(c.t) << " threads " << threads
                                        << " level " << level;
            }
        set_retouch_vector_level(2);
        EXPECT_NE(expect, in);
    }
}

TEST(Susan, TypedGridsWithExtremeWeightsFollowTheRule) {
    // Cells typed by hand: huge, tiny and lopsided weights.
    std::vector<long double> mask = ones(2);
    mask[0] = 1e35L;
    mask[3] = 2e-10L;
    mask[7] = 5;
    mask[20] = 1e-9L;
    const RgbMap in = test_picture(50, 21, 77);
    RgbMap expect = in;
    susan_reference(expect, mask, 2, 6);
    for (int level : {2, 1, 0}) {
        set_retouch_vector_level(level);
        RgbMap fast = in;
        susan(fast, mask, 2, 6);
        EXPECT_EQ(fast, expect) << "level " << level;
    }
    set_retouch_vector_level(2);
}

TEST(SusanFast, FastPathEqualsTheRule) {
    const struct {
        int order;
        long double t;
        std::optional<long double> space;
    } cases[] = {{3, 3, std::nullopt}, {1, 3, std::nullopt}, {2, 0.4L, 2.71L}, {3, 25, 1}, {3, 0, std::nullopt},
                 {2, 1e-3L, std::nullopt}};
    for (const auto& c : cases) {
        const RgbMap in = test_picture(45, 29, uint32_t(c.order * 7 + int(c.t)));
        RgbMap expect = in;
        susan_fast_reference(expect, c.t, c.order, c.space);
        for (int level : {2, 1, 0})
            for (bool threads : {false, true}) {
                set_retouch_vector_level(level);
                RgbMap fast = in;
                susan_fast(fast, c.t, c.order, c.space, {}, threads);
                EXPECT_EQ(fast, expect) << "order " << c.order << " t " << double(c.t) << " threads " << threads
                                        << " level " << level;
            }
        set_retouch_vector_level(2);
    }
}

TEST(EdgeEnhance, PushesAwayFromTheDissimilarMean) {
    EXPECT_EQ(sharpen_linear_heaviside(16, 20, 3), 0);
    EXPECT_EQ(sharpen_linear_heaviside(17, 20, 3), 0);
    EXPECT_EQ(sharpen_linear_heaviside(20, 20, 3), 0.5L);
    EXPECT_EQ(sharpen_linear_heaviside(24, 20, 3), 1);
    // A 5 x 5 picture whose centre 100 has 4 neighbours at 20 and 4 at 60 (mean 40), all dissimilar.
    RgbMap m(5, 5, Rgb{0, 0, 0});
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const uint8_t v = (dx == 0 && dy == 0) ? 100 : (dx + dy + 2) % 2 ? 20 : 60;
            m(2 + dx, 2 + dy) = Rgb{v, v, v};
        }
    EdgeEnhanceSettings s;
    s.order = 1;
    s.mask = space_mask_weights(build_space_mask(1, 10000, 1, 2));
    const struct {
        int32_t vd, cd;
        uint8_t expect;
    } cases[] = {{4, 0, 120}, {-4, 0, 120}, {4, 6, 116}, {1, 0, 160}};  // vd below 2 counts as 2
    for (const auto& c : cases) {
        s.variable_dampening = c.vd;
        s.constant_dampening = c.cd;
        RgbMap out = m;
        edge_enhance(out, s);
        EXPECT_EQ(out(2, 2).r, c.expect) << c.vd << "," << c.cd;
        EXPECT_EQ(out(0, 0), m(0, 0));
    }
    // Neighbours within the threshold's ramp weigh nothing: a flat picture stays; results are held to
    // 0..255.
    RgbMap flat(5, 5, Rgb{50, 50, 50});
    flat(2, 2) = Rgb{60, 60, 60};
    RgbMap kept = flat;
    s.variable_dampening = 4, s.constant_dampening = 0;
    edge_enhance(kept, s);
    EXPECT_EQ(kept, flat);
    RgbMap bright(5, 5, Rgb{10, 10, 10});
    bright(2, 2) = Rgb{250, 250, 250};
    edge_enhance(bright, s);
    EXPECT_EQ(bright(2, 2).b, 255);
}

TEST(RetouchEntries, KeysAndTheirChecks) {
    const RgbMap in = test_picture(30, 20, 5);
    auto run = [&](const char* name, std::vector<ParamText> given) {
        const Effect& e = effect_named(name);
        EffectMaps maps{in, OpacityMap(in.width(), in.height(), 9)};
        EffectJob job;
        job.region = whole_rect(in.width(), in.height());
        e.apply(parse_effect_params(e, given), maps, job);
        EXPECT_EQ(maps.opacity, OpacityMap(in.width(), in.height(), 9));
        EXPECT_EQ(e.writes, EffectWrites::Rgb);
        EXPECT_EQ(e.description, "Retouch");
        return maps.rgb;
    };
    // `space=` checks "Space tolerance": the result changes with it.
    RgbMap expect = in;
    susan_fast(expect, 3, 3, 1.0L);
    EXPECT_EQ(run("susan-fast", {{"space", "1"}}), expect);
    EXPECT_NE(run("susan-fast", {}), expect);
    // The default levels 1,3 and the grid's text form.
    expect = in;
    susan(expect, space_mask_weights(build_space_mask(3, 2.71L, 1, 3)), 3, 2.71L);
    EXPECT_EQ(run("susan", {{"order", "3"}}), expect);
    EXPECT_NE(run("edge-enhance", {{"threshold", "5"}, {"width", "2"}}), in);
    EXPECT_THROW(run("susan", {{"levels", "1;3"}}), Error);
    EXPECT_THROW(run("edge-enhance", {{"threshold", "3"}, {"width", "4"}}), Error);
    EXPECT_THROW(run("susan-fast", {{"order", "4"}}), Error);
    EXPECT_THROW(run("susan-fast", {{"space", "abc"}}), Error);
    // A region: only its pixels take the result.
    const Effect& e = effect_named("susan");
    EffectMaps maps{in, OpacityMap(in.width(), in.height())};
    EffectJob job;
    job.region = LayerRect{5, 4, 12, 9};
    e.apply(default_effect_params(e), maps, job);
    RgbMap whole = in;
    susan(whole, space_mask_weights(build_space_mask(2, 2.71L, 1, 3)), 2, 2.71L);
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) {
            const bool inside = x >= 5 && x <= 12 && y >= 4 && y <= 9;
            ASSERT_EQ(maps.rgb(x, y), inside ? whole(x, y) : in(x, y)) << x << "," << y;
        }
}

TEST(Susan, CancelKeepsTheRowsDone) {
    RgbMap m = test_picture(40, 300, 9);
    const RgbMap in = m;
    int calls = 0;
    EXPECT_THROW(susan(m, ones(1), 1, 30, [&](double) { return ++calls < 3; }, false), Cancelled);
    RgbMap whole = in;
    susan(whole, ones(1), 1, 30);
    // The first rows are filtered, the last ones untouched.
    for (int x = 0; x < 40; ++x) EXPECT_EQ(m(x, 1), whole(x, 1));
    bool first_differs = false;
    for (int x = 1; x < 39; ++x) first_differs |= !(in(x, 1) == whole(x, 1));
    EXPECT_TRUE(first_differs);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(m(x, 297), in(x, 297));
}

} // namespace
} // namespace vlr
