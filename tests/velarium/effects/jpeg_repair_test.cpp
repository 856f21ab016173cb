#include "velarium/effects/jpeg_repair.h"

#include "base/error.h"
#include "velarium/effects/registry.h"

#include <gtest/gtest.h>

#include <random>

namespace vlr {
namespace {

RgbMap flat(int w, int h, Rgb c) { return RgbMap(w, h, c); }

TEST(JpegRepairMap, FlatStepAndLine) {
    // A flat layer: 255 inside, 0 on the border.
    const OpacityMap m = repair_map(flat(5, 4, Rgb{40, 90, 10}), {});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(m(x, y), (x == 0 || y == 0 || x == 4 || y == 3) ? 0 : 255) << x << "," << y;
    // A step from black to white (grey = max of the channels): e = 255 div 2 = 127, M = 128 both sides.
    RgbMap step = flat(6, 3, Rgb{0, 0, 0});
    for (int y = 0; y < 3; ++y)
        for (int x = 3; x < 6; ++x) step(x, y) = Rgb{0, 255, 0};
    // A one-pixel white line on black: e = 510 div 2 = 255, M = 0 on the line, 128 beside it.
    RgbMap line = flat(5, 3, Rgb{0, 0, 0});
    for (int y = 0; y < 3; ++y) line(2, y) = Rgb{255, 255, 255};
    for (bool reference : {false, true}) {
        const OpacityMap s = reference ? repair_map_reference(step, {}) : repair_map(step, {});
        EXPECT_EQ(s(1, 1), 255);
        EXPECT_EQ(s(2, 1), 128);
        EXPECT_EQ(s(3, 1), 128);
        EXPECT_EQ(s(4, 1), 255);
        const OpacityMap l = reference ? repair_map_reference(line, {}) : repair_map(line, {});
        EXPECT_EQ(l(1, 1), 128);
        EXPECT_EQ(l(2, 1), 0);
        EXPECT_EQ(l(3, 1), 128);
    }
}

TEST(JpegRepairMap, EdgeExpandSpreadsLowValuesAndFormulasClampInsteadOfWrapping) {
    RgbMap dot = flat(9, 9, Rgb{0, 0, 0});
    dot(4, 4) = Rgb{255, 255, 255};  // M: 0 at the dot, 128 at its four neighbours, 255 elsewhere inside
    JpegRepairSettings s;
    s.expand = true;
    s.expand_count = 1;
    for (bool reference : {false, true}) {
        const OpacityMap m = reference ? repair_map_reference(dot, s) : repair_map(dot, s);
        for (int y = 2; y <= 6; ++y)  // away from the border, whose zeros spread inward too
            for (int x = 2; x <= 6; ++x) {
                const auto within = [&](int cx, int cy) { return std::abs(x - cx) <= 1 && std::abs(y - cy) <= 1; };
                const bool near_dot = within(4, 4);
                const bool near_cross = within(3, 4) || within(5, 4) || within(4, 3) || within(4, 5);
                EXPECT_EQ(m(x, y), near_dot ? 0 : near_cross ? 128 : 255) << x << "," << y;
            }
    }
    // Pre-effect 200/255 of the value, post-effect "x*2": 400 is stored as 255, not as its low byte 144.
    JpegRepairSettings f;
    f.pre = true;
    f.pre_formula = "x*200/255";
    f.post = true;
    f.post_formula = "x*2";
    for (bool reference : {false, true}) {
        const OpacityMap m = reference ? repair_map_reference(flat(4, 4, Rgb{9, 9, 9}), f)
                                       : repair_map(flat(4, 4, Rgb{9, 9, 9}), f);
        EXPECT_EQ(m(1, 1), 255);
        EXPECT_EQ(m(0, 0), 0);
    }
    // LightenBlur: min(mean of the 3 x 3 block, the value) once: beside the dot (0 + 128 * 2 + 255 * 6) / 9.
    JpegRepairSettings lb;
    lb.lighten = true;
    lb.lighten_count = 1;
    EXPECT_EQ(repair_map(dot, lb)(3, 3), (0 + 2 * 128 + 6 * 255) / 9);
    EXPECT_EQ(repair_map_reference(dot, lb)(3, 3), (0 + 2 * 128 + 6 * 255) / 9);
    // A formula that does not compile passes its error through.
    f.post_formula = "x*";
    EXPECT_ANY_THROW(repair_map(flat(4, 4, Rgb{}), f));
}

TEST(JpegRepairKernels, GaussWeightsAndMirror) {
    // 11 cells, target 1000: the outermost weight ends just below the target.
    const std::vector<int32_t> c = repair_gauss_weights(11, 1000);
    ASSERT_EQ(c.size(), 11u);
    EXPECT_GT(c[0], 900);
    EXPECT_LT(c[0], 1000);
    int64_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(c[size_t(i)], c[size_t(10 - i)]);
        sum += c[size_t(i)];
    }
    EXPECT_LT(sum * 255, int64_t(1) << 31);
    EXPECT_GT(sum * 255, (int64_t(1) << 31) * 99 / 100);  // the scale fills the 31 bits
    // 3 cells: the fixed spread 3.5, outer / centre = exp(-3.5).
    const std::vector<int32_t> three = repair_gauss_weights(3, 1000);
    EXPECT_NEAR(double(three[0]) / three[1], std::exp(-3.5), 1e-6);
    EXPECT_THROW(repair_gauss_weights(402, 1000), Error);
    EXPECT_EQ(repair_uniformity_target(3), 1000u);
    EXPECT_EQ(repair_uniformity_target(9), 1000000u);  // held to 1..6
    // The mirror: in range unchanged, lcmirri outside (size 5, m = 4).
    const int cases[][2] = {{4, 4}, {1, 1}, {5, 4}, {6, 3}, {7, 2}, {8, 0}, {-1, 1}, {-4, 0}, {-5, 4}};
    for (const auto& c2 : cases) EXPECT_EQ(repair_mirror(c2[0], 5), c2[1]) << c2[0];
    EXPECT_EQ(repair_mirror(-3, 1), 0);
}

TEST(JpegRepairKernels, RowsAreCheckedBeforeTheBlur) {
    JpegRepairSettings s;
    s.kh = {1, 2, 1};
    s.kv = {1, 2, 1};
    s.rh = s.rv = 1;
    EXPECT_NO_THROW(check_repair_settings(s));
    s.kv = {1, -3, 1};
    try {
        check_repair_settings(s);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Error in computing convolution kernels.");
    }
    s.kv = {1, 2, 1, 1, 1};  // 5 cells for a half width of 1
    EXPECT_THROW(check_repair_settings(s), Error);
    s.blur = RepairBlur::Linear;  // the rows are not used
    EXPECT_NO_THROW(check_repair_settings(s));
    EXPECT_EQ(parse_kernel_row(" 1, 20 ,-3"), (std::vector<int32_t>{1, 20, -3}));
    EXPECT_THROW(parse_kernel_row("1,x,3"), Error);
}

RgbMap noisy(std::mt19937& rng, int w, int h) {
    RgbMap m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int base = ((x / 4 + y / 4) % 2) * 160 + 40;  // blocks with noise
            m(x, y) = Rgb{uint8_t(base + rng() % 40), uint8_t(base + rng() % 30), uint8_t(rng() % 256)};
        }
    return m;
}

TEST(JpegRepair, FastEqualsReferenceOnRandomLayers) {
    std::mt19937 rng(4747);
    int changed = 0;
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + int(rng() % 19), h = 1 + int(rng() % 15);
        JpegRepairSettings s;
        s.blur = round % 2 ? RepairBlur::Linear : RepairBlur::Gaussian;
        s.rh = 1 + int(rng() % 6), s.rv = 1 + int(rng() % 6);
        s.kh = repair_gauss_weights(2 * s.rh + 1, 1000);
        s.kv.clear();
        for (int i = 0; i < 2 * s.rv + 1; ++i) s.kv.push_back(int32_t(rng() % 7) - 1);
        s.kv[size_t(s.rv)] = 10;  // a positive sum with some negative cells
        if (round % 5 == 0) s.kh.assign(s.kh.size(), 30000000);  // sums beyond 32 bits
        s.pre = round % 3 == 0;
        s.pre_formula = "x^0.7";
        s.lighten = round % 4 == 1;
        s.expand = round % 4 == 2;
        s.post = round % 3 == 1;
        s.post_formula = "sharpnl(x+0.2,3)";
        const RgbMap layer = noisy(rng, w, h);
        const OpacityMap fast_map = repair_map(layer, s), ref_map = repair_map_reference(layer, s);
        ASSERT_TRUE(fast_map == ref_map) << "round " << round;
        RgbMap fast = layer, ref = layer;
        repair_blur(fast, fast_map, s, {}, round % 2 == 0);
        repair_blur_reference(ref, ref_map, s);
        ASSERT_TRUE(fast == ref) << "round " << round << " " << w << "x" << h;
        changed += fast == layer ? 0 : 1;
    }
    EXPECT_GT(changed, 25);  // most rounds blur something (small layers or spread zeros may not)
}

TEST(JpegRepair, CancelLeavesTheColoursAsTheyWere) {
    std::mt19937 rng(8);
    RgbMap rgb = noisy(rng, 40, 300);
    const RgbMap before = rgb;
    JpegRepairSettings s;
    s.kh = s.kv = repair_gauss_weights(11, 1000);
    const OpacityMap m = repair_map(rgb, s);
    EXPECT_THROW(repair_blur(rgb, m, s, [](double d) { return d < 0.3; }), Cancelled);
    EXPECT_TRUE(rgb.shares_with(before));
}

TEST(JpegRepair, BorderStaysAndFlatStaysWithDefaults) {
    std::mt19937 rng(3);
    const Effect& e = effect_named("jpeg-repair");
    EffectJob job;
    job.region = whole_rect(30, 20);
    EffectMaps maps{noisy(rng, 30, 20), OpacityMap(30, 20, 77)};
    const EffectMaps before = maps;
    e.apply(default_effect_params(e), maps, job);
    EXPECT_FALSE(maps.rgb == before.rgb);
    EXPECT_TRUE(maps.opacity == before.opacity);
    for (int x = 0; x < 30; ++x) {
        EXPECT_EQ(maps.rgb(x, 0), before.rgb(x, 0));
        EXPECT_EQ(maps.rgb(x, 19), before.rgb(x, 19));
    }
    for (int y = 0; y < 20; ++y) {
        EXPECT_EQ(maps.rgb(0, y), before.rgb(0, y));
        EXPECT_EQ(maps.rgb(29, y), before.rgb(29, y));
    }
    EffectMaps one{flat(9, 9, Rgb{10, 200, 30}), OpacityMap(9, 9, 255)};
    e.apply(parse_effect_params(e, {{"kind", "linear"}, {"rh", "3"}}), one, job);
    EXPECT_TRUE(one.rgb == flat(9, 9, Rgb{10, 200, 30}));
    // Bad rows: the error comes before any pixel changes.
    EXPECT_THROW(e.apply(parse_effect_params(e, {{"kh", "1,2"}}), maps, job), Error);
    EXPECT_THROW(e.apply(parse_effect_params(e, {{"kh", "1,2,x"}, {"rh", "1"}}), maps, job), Error);
}

} // namespace
} // namespace vlr
