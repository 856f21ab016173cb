/*
 * Tests layer resampling: the kernel functions at chosen points, the six-tap weights for each
 * output column, and resample_maps against resample_maps_reference on both fixed rows and random
 * layers. Both the vector and the plain settings are tested. Layers are built with row_of or
 * random_layer, resampled in place, and compared channel by channel. Rounding halves to even is
 * pinned by hand-worked rows. Further tests cover refused settings, cancelling, and the "resize"
 * effect's keys and defaults.
 */
#include "velarium/effects/resample.h"

#include "base/error.h"
#include "velarium/effects/registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vlr {
namespace {

using K = ResampleKernel;

TEST(ResampleKernels, ValuesAtTheirPins) {
    // Every kernel value must match to within 1e-15.
    const long double e = 1e-15L;
    struct Case {
        K kernel;
        long double x, expected;
    };
    // The Lanczos expectations are products of these two ratios, each of the form sin(t)/t.
    const long double s13 = std::sin(3.14159265358979323846L / 3) / (3.14159265358979323846L / 3);
    const long double s19 = std::sin(3.14159265358979323846L / 9) / (3.14159265358979323846L / 9);
    const Case cases[] = {
        {K::LanczosBest, 0, 1},         {K::LanczosBest, 1, s13 * s19},   {K::LanczosBest, 3, 0},
        {K::LanczosSharp, 1, s13 * s13}, {K::LanczosSharpest, 1, s13 * s13 * s19 * s19},
        {K::Newton, 0.5L, 0.5L},        {K::Hermite, 0.25L, 2 * 0.015625L - 3 * 0.0625L + 1}, {K::Hermite, 1, 0},
        {K::Spline, 0, 2.0L / 3},       {K::Spline, 1, 1.0L / 6},         {K::Spline, 2, 0},
        {K::Welch, 1, 0},               {K::Welch, 0.5L, 0.75L},          {K::Mitchell, 1, 0.575L},
        {K::Mitchell, 2, 0},            {K::Bilinear, 0.25L, 0.75L},      {K::Box, 0.5L, 1},
        {K::Box, 0.5000001L, 0},        {K::Bell, 0.5L, 0.5L},            {K::Bell, 1, 0.125L},
        {K::Bell, 1.5L, 0},             {K::Hann, 0, 1},                  {K::Hann, 1.5L, 0.5L},
        {K::Hamming, 3, 0.08L},         {K::Hamming, 3.001L, 0},          {K::Blackman, 0, 1},
        {K::Blackman, 1.5L, 0.42L - 0.08L}, {K::Gaussian, 1, std::exp(-1.0L)}, {K::Gaussian, 5, std::exp(-25.0L)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(double(resample_kernel_value(c.kernel, c.x)), double(c.expected), double(e))
            << resample_kernel_names()[size_t(c.kernel)] << " at " << double(c.x);
    // There is one name for each kernel, in the order of the enum values.
    EXPECT_EQ(resample_kernel_names().size(), size_t(kResampleKernelCount));
    EXPECT_EQ(resample_kernel_names().front(), "Lanczos (best)");
    EXPECT_EQ(resample_kernel_names().back(), "Lanczos Sharpest");
}

TEST(ResampleTaps, SixTapsFromPositionAndFraction) {
    // 3 -> 5 columns: P = x' * 0.6
    const auto taps = resample_taps(3, 5, {K::Bilinear, 100});
    ASSERT_EQ(taps.size(), 5u);
    // For output column 2, P = 2 * 0.6 = 1.2, so n = 1 and the fraction is 0.2.
    EXPECT_EQ(taps[2].n, 1);  // P = 1.2
    // Slots 2 and 3 hold columns n and n + 1: Bilinear gives 1 - 0.2 and 0.2 there, with the other
    // slots 0.
    const long double w2[6] = {0, 0, 0.8L, 0.2L, 0, 0};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(double(taps[2].w[size_t(k)]), double(w2[k]), 1e-15);
    EXPECT_NEAR(double(taps[2].sum), 1.0, 1e-15);
    // Sharpness scales the distances: s = 0.5 widens Bilinear to two taps each side.
    const auto wide = resample_taps(4, 4, {K::Bilinear, 50});
    // For output column 0, P = 0. Halved distances put columns -1 and 1 at 0.5 and column 0 at 1,
    // in slots 1 to 3.
    const long double w0[6] = {0, 0.5L, 1, 0.5L, 0, 0};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(double(wide[0].w[size_t(k)]), double(w0[k]), 1e-15);
}

struct Layer {
    RgbMap rgb;
    OpacityMap opacity;
};

// Builds a one-row layer where each value v gives RGB (v, 255 - v, v / 2) and opacity v, so each
// channel checks its own rounding.
Layer row_of(std::initializer_list<int> values) {
    Layer l{RgbMap(int(values.size()), 1), OpacityMap(int(values.size()), 1)};
    int x = 0;
    for (int v : values) l.rgb(x, 0) = Rgb{uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)}, l.opacity(x, 0) = uint8_t(v), ++x;
    return l;
}

TEST(Resample, PinsOfTheRule) {
    // Doubling 2 x 1 with "Bilinear": column 1 mixes half and half (16.5 rounds to 16, halves to even),
    // column 3 mixes the last pixel with its repeated border copy.
    for (bool reference : {false, true}) {
        Layer l = row_of({10, 23});
        // The reference and the fast routine must give the same hand-worked row.
        if (reference) resample_maps_reference(l.rgb, l.opacity, 4, 1, {K::Bilinear, 100});
        else resample_maps(l.rgb, l.opacity, 4, 1, {K::Bilinear, 100});
        ASSERT_EQ(l.rgb.width(), 4);
        // P = 0 copies column 0.
        EXPECT_EQ(l.rgb(0, 0), (Rgb{10, 245, 5}));
        EXPECT_EQ(l.rgb(1, 0), (Rgb{16, 238, 8}));  // 16.5, 238.5 and (5 + 11) / 2: halves to even
        // P = 1 copies column 1. At column 3, P = 1.5 mixes 23 with the border copy, which is also
        // 23.
        EXPECT_EQ(l.rgb(2, 0), (Rgb{23, 232, 11}));
        EXPECT_EQ(l.rgb(3, 0), (Rgb{23, 232, 11}));
        EXPECT_EQ(l.opacity(1, 0), 16);
    }
    // "Box", s = 1: fractions below 0.5 copy floor(P), above copy floor(P) + 1, exactly 0.5 averages.
    Layer b = row_of({0, 100, 200});
    // 0.6 and 1.8 round up to columns 1 and 2; 1.2 and 2.4 round down to columns 1 and 2.
    resample_maps(b.rgb, b.opacity, 5, 1, {K::Box, 100});  // P = 0, 0.6, 1.2, 1.8, 2.4
    const int expected[5] = {0, 100, 100, 200, 200};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.opacity(x, 0), expected[x]) << x;
    Layer h = row_of({0, 101});
    resample_maps(h.rgb, h.opacity, 4, 1, {K::Box, 100});  // P = 0.5: (0 + 101) / 2 = 50.5 -> 50
    EXPECT_EQ(h.opacity(1, 0), 50);
    // Halving a 4 x 1 row with "Bilinear": P = 0 and 2 copy those columns.
    Layer q = row_of({10, 20, 30, 40});
    resample_maps(q.rgb, q.opacity, 2, 1, {K::Bilinear, 100});
    // Shrinking 4 columns to 2 gives P = 2x', which lands exactly on columns 0 and 2.
    EXPECT_EQ(q.opacity(0, 0), 10);
    EXPECT_EQ(q.opacity(1, 0), 30);
}

TEST(Resample, UnchangedSizeDoesNothingAndBadSettingsAreRefused) {
    Layer l = row_of({1, 2, 3});
    const RgbMap before = l.rgb;
    resample_maps(l.rgb, l.opacity, 3, 1, {K::LanczosBest, 100});
    // An unchanged size returns without new storage, so the map still shares its data with the
    // copy.
    EXPECT_TRUE(l.rgb.shares_with(before));
    EXPECT_THROW(resample_maps(l.rgb, l.opacity, 0, 1, {}), Error);  // never a layer of width 0
    EXPECT_THROW(resample_maps(l.rgb, l.opacity, 2, 0, {}), Error);
    EXPECT_THROW(resample_maps(l.rgb, l.opacity, 6, 1, {K::Box, 101}), Error);  // a Box output could have no weight
    EXPECT_THROW(resample_maps(l.rgb, l.opacity, 6, 1, {K::Hermite, 24}), Error);
    // Refused settings throw before the map is touched.
    EXPECT_TRUE(l.rgb.shares_with(before));
    EXPECT_NO_THROW(resample_maps(l.rgb, l.opacity, 6, 1, {K::Hermite, 195}));  // still weight at f = 0.5
}

Layer random_layer(std::mt19937& rng, int w, int h, bool smooth) {
    Layer l{RgbMap(w, h), OpacityMap(w, h)};
    const int base = int(rng() % 256);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Smooth layers repeat values, so sums land on halves often (the exact fallback runs).
            const auto v = [&]() { return uint8_t(smooth ? (base + (x / 2) * 7 + y * 3 + int(rng() % 2)) % 256 : rng() % 256); };
            l.rgb(x, y) = Rgb{v(), v(), v()};
            l.opacity(x, y) = v();
        }
    return l;
}

TEST(Resample, FastEqualsReferenceOnRandomLayers) {
    std::mt19937 rng(1717);
    for (bool vectors : {true, false}) {
        // The old vector setting is saved and restored after the loop, so later tests see it
        // unchanged.
        const bool old = set_resample_vectors(vectors);
        for (int kernel = 0; kernel < kResampleKernelCount; ++kernel)
            for (int round = 0; round < 6; ++round) {
                const int w = 1 + int(rng() % 23), h = 1 + int(rng() % 17);
                int nw = 1 + int(rng() % 41), nh = 1 + int(rng() % 31);
                // Round 0 doubles the width and round 1 halves it; the other rounds use random
                // sizes.
                if (round == 0) nw = 2 * w, nh = h;  // exact halves and doubles put f at 0 and 0.5
                if (round == 1) nw = std::max(1, w / 2), nh = 2 * h;
                // Box has its own, lower sharpness ceiling. Sharpness is drawn uniformly from the
                // minimum up to the kernel's maximum.
                const int max = kernel == int(K::Box) ? kBoxSharpnessMax : kSharpnessMax;
                const ResampleSettings st{K(kernel), kSharpnessMin + int(rng() % (max - kSharpnessMin + 1))};
                const Layer l = random_layer(rng, w, h, round % 2 == 0);
                Layer fast = l, ref = l;
                // The last argument is false in rounds 0 and 3 and true otherwise, so both
                // settings are tested.
                resample_maps(fast.rgb, fast.opacity, nw, nh, st, {}, round % 3 != 0);
                resample_maps_reference(ref.rgb, ref.opacity, nw, nh, st);
                ASSERT_TRUE(fast.rgb == ref.rgb && fast.opacity == ref.opacity)
                    << resample_kernel_names()[size_t(kernel)] << " s=" << st.sharpness << " " << w << "x" << h
                    << " -> " << nw << "x" << nh << (vectors ? " vectors" : " plain");
            }
        set_resample_vectors(old);
    }
}

TEST(Resample, CancelLeavesTheMapsAsTheyWere) {
    std::mt19937 rng(5);
    Layer l = random_layer(rng, 40, 300, false);
    const Layer before = l;
    // The callback agrees to continue only at the report of 0, so the run is cancelled at its next
    // report.
    EXPECT_THROW(resample_maps(l.rgb, l.opacity, 20, 150, {}, [](double d) { return d == 0; }), Cancelled);
    // Shared storage shows the cancelled run never replaced either map.
    EXPECT_TRUE(l.rgb.shares_with(before.rgb));
    EXPECT_TRUE(l.opacity.shares_with(before.opacity));
}

TEST(ResizeEffect, KeysAndDefaults) {
    const Effect& e = effect_named("resize");
    EXPECT_EQ(effect_synopsis(e), "resize width=0 height=0 kernel=\"Lanczos Sharpest\" sharpness=100");
    EXPECT_EQ(e.description, "Redimensionare");
    // Kernel names are matched ignoring letter case; sharpness is a percent in 25..195.
    EXPECT_EQ(parse_effect_params(e, {{"kernel", "lanczos (BEST)"}}).choice("kernel"), int(K::LanczosBest));
    EXPECT_THROW(parse_effect_params(e, {{"sharpness", "20"}}), Error);
    EXPECT_THROW(parse_effect_params(e, {{"width", "-1"}}), Error);
    EXPECT_THROW(parse_effect_params(e, {{"kernel", "Cubic"}}), Error);
    // width 0 keeps the layer's width.
    Layer l = row_of({0, 100, 200, 50});
    EffectMaps maps{l.rgb, l.opacity};
    EffectJob job;
    job.region = whole_rect(4, 1);
    // Width 0 keeps 4 columns; Box stretches the single row to 3 rows.
    e.apply(parse_effect_params(e, {{"height", "3"}, {"kernel", "Box"}}), maps, job);
    EXPECT_EQ(maps.rgb.width(), 4);
    EXPECT_EQ(maps.rgb.height(), 3);
    // Every output row copies the single input row, so column 1 keeps opacity 100.
    EXPECT_EQ(maps.opacity(1, 2), 100);
    // Box with sharpness 150 and a width of 9 must be refused with Error.
    EXPECT_THROW(e.apply(parse_effect_params(e, {{"width", "9"}, {"kernel", "Box"}, {"sharpness", "150"}}), maps, job), Error);
}

} // namespace
} // namespace vlr
