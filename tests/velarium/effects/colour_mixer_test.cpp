// The colour mixer's conversions, field values, picking pictures and mix.
#include "velarium/effects/colour_mixer.h"

#include <gtest/gtest.h>

namespace {

using namespace vlr;

TEST(ColourMixer, RgbSideFillsTheOtherForms) {
    // Grey: undefined hue shows as 0.
    MixerColour c;
    c.R = c.G = c.B = 128;
    mixer_recompute(c, MixerSource::IntegerRgb);
    EXPECT_EQ(c.H, 0);
    EXPECT_EQ(c.S, 0);
    EXPECT_EQ(c.V, 128);
    EXPECT_DOUBLE_EQ(double(c.r), 128 / 255.0);
    EXPECT_EQ(c.swatch, (Rgb{128, 128, 128}));
    // A colour with a hue: (0, 128, 255) has hue 210 - 30 * 128 / 255 degrees.
    c.R = 0, c.G = 128, c.B = 255;
    mixer_recompute(c, MixerSource::IntegerRgb);
    EXPECT_EQ(c.H, 210);  // 360 (4 + (255 - 255) / 255 - (255 - 0) / 255 ... ) rounded
    EXPECT_EQ(c.S, 255);
    EXPECT_EQ(c.V, 255);
    // Real source: R = Round(255 r), halves to even.
    c.r = 0.5L, c.g = 0, c.b = 1;
    mixer_recompute(c, MixerSource::RealRgb);
    EXPECT_EQ(c.R, 128);  // 127.5 rounds to the even 128
    EXPECT_EQ(c.B, 255);
    EXPECT_EQ(c.swatch, (Rgb{128, 0, 255}));
}

TEST(ColourMixer, HsvSideFillsTheRgbForms) {
    MixerColour c;
    c.H = 120, c.S = 255, c.V = 255;
    mixer_recompute(c, MixerSource::IntegerHsv);
    EXPECT_EQ(c.swatch, (Rgb{0, 255, 0}));
    EXPECT_DOUBLE_EQ(double(c.h), 1 / 3.0);
    // Real HSV: 0.5 of a turn is H 180; the typed reals stay.
    c.h = 0.5L, c.s = 1, c.v = 1;
    mixer_recompute(c, MixerSource::RealHsv);
    EXPECT_EQ(c.H, 180);
    EXPECT_EQ(c.swatch, (Rgb{0, 255, 255}));
    EXPECT_EQ(c.h, 0.5L);
    // Half saturation: r keeps the unrounded channel.
    c.H = 0, c.S = 128, c.V = 101;
    mixer_recompute(c, MixerSource::IntegerHsv);
    EXPECT_EQ(c.R, 101);
    EXPECT_EQ(c.G, 50);  // 101 (1 - 128 / 255) = 50.30...
    EXPECT_NEAR(double(c.g), 101 * (1 - 128 / 255.0) / 255, 1e-12);
}

TEST(ColourMixer, FieldValuesAreRoundedAndLimited) {
    struct Case { const char* text; long double max; bool integer; std::optional<long double> want; };
    const Case cases[] = {
        {"300", 255, true, 255}, {"-5", 255, true, 0},   {"12.5", 255, true, 12},  {"13,5", 255, true, 14},
        {"400", 360, true, 360}, {"1.7", 1, false, 1},   {"0.25", 1, false, 0.25L}, {"abc", 255, true, std::nullopt},
        {"", 1, false, std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(mixer_field_value(k.text, k.max, k.integer), k.want) << k.text;
}

TEST(ColourMixer, PicturesAndHueBar) {
    EXPECT_EQ(mixer_hue_at(128), 181);  // Round(180.705...)
    EXPECT_EQ(mixer_hue_at(-4), 0);
    EXPECT_EQ(mixer_hue_at(300), 360);
    const RgbMap bar = mixer_hue_bar();
    ASSERT_EQ(bar.height(), 256);
    EXPECT_EQ(bar(0, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(bar(0, 85), (Rgb{0, 255, 0}));  // 85 / 255 x 360 = 120 degrees
    EXPECT_EQ(bar(0, 255), (Rgb{255, 0, 0}));
    const RgbMap sq = mixer_square(240);
    EXPECT_EQ(sq(200, 0), (Rgb{200, 200, 200}));  // no saturation: grey of value c
    EXPECT_EQ(sq(255, 255), (Rgb{0, 0, 255}));
    EXPECT_EQ(sq(0, 255), (Rgb{0, 0, 0}));
}

TEST(ColourMixer, MixBlendsByPosition) {
    const Rgb black{0, 0, 0}, white{255, 255, 255}, a{10, 20, 30}, b{110, 220, 31};
    EXPECT_EQ(mixer_mix(black, white, 500), (Rgb{128, 128, 128}));
    EXPECT_EQ(mixer_mix(a, b, 0), a);
    EXPECT_EQ(mixer_mix(a, b, 1000), b);
    EXPECT_EQ(mixer_mix(a, b, 250), (Rgb{35, 70, 30}));  // 30.25 rounds to 30
    EXPECT_EQ(mixer_real_text(1), "1.0000");
}

} // namespace
