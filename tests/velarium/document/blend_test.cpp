/*
 * Tests the blend-mode table and the per-pixel blend functions against names, flags, worked
 * examples and hand-worked values. It then checks that blend_span, with vector kernels on and off,
 * gives exactly what the per-pixel function gives for the same weights. Weights come from
 * make_layer_weights, whose op and w tables are indexed by the opacity byte, and tests that edit
 * those tables by hand call update_layer_weights to rebuild the derived tables. The two
 * random-drawing modes are compared by reseeding the shared generator so that the function replays
 * the draws handed to the span. Tests that switch kernels turn the vector kernels back on before
 * returning.
 */
#include "velarium/document/blend.h"

#include "expr/parser.h"
#include "base/random.h"
#include "velarium/document/blend_detail.h"
#include "velarium/document/document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vlr {
namespace {

// Builds a pixel with all three channels at v, and v is cast to a byte, so callers keep it in
// 0..255.
Rgb grey(int v) { return {uint8_t(v), uint8_t(v), uint8_t(v)}; }

// Passes the same w as opacity and as each of the three channel weights, with an empty context, so
// one number sets the whole mix.
Rgb call(BlendMode mode, Rgb d, Rgb s, long double w) { return blend_mode_info(mode)->function(d, s, w, w, w, w, {}); }
const char* name(BlendMode mode) { return blend_mode_name(mode); }

TEST(BlendTable, NamesAndFacts) {
    EXPECT_STREQ(blend_mode_name(BlendMode::Normal), "Normal");
    EXPECT_STREQ(blend_mode_name(BlendMode::Differential), "Differential");
    EXPECT_STREQ(blend_mode_name(BlendMode::UserDefined), "User-Defined");
    EXPECT_STREQ(blend_mode_name(BlendMode::BurnInverted), "Burn (Inversat)");
    EXPECT_STREQ(blend_mode_name(BlendMode::HardLightNaturalGrey), "Hard Light (Natural, Grey)");
    EXPECT_STREQ(blend_mode_name(BlendMode::GeometricMean), "Geometric Mean");
    // Stored numbers outside the list have no facts and are drawn as "Normal".
    for (int outside : {56, 70, -1}) {
        EXPECT_EQ(blend_mode_name(BlendMode(outside)), nullptr);
        EXPECT_EQ(blend_mode_info(BlendMode(outside)), nullptr);
        EXPECT_EQ(drawn_blend_mode(BlendMode(outside)).mode, BlendMode::Normal);
    }
    int draws = 0, equations = 0;
    // Each table row sits at the index of its own mode, and blend_mode_info must return that very
    // row.
    for (int i = 0; i < kBlendModeCount; ++i) {
        const BlendModeInfo& m = blend_table()[size_t(i)];
        EXPECT_EQ(int(m.mode), i);
        EXPECT_EQ(blend_mode_info(m.mode), &m);
        EXPECT_NE(m.function, nullptr) << m.name;
        EXPECT_NE(m.span, nullptr) << m.name;
        EXPECT_FALSE(m.channel && m.grey) << m.name;  // a blend value has one source at most
        draws += m.draws_random;
        equations += m.uses_equations;
    }
    // Exactly two modes draw random numbers and exactly one uses equations, and the lines below
    // name which.
    EXPECT_EQ(draws, 2);
    EXPECT_EQ(equations, 1);
    EXPECT_TRUE(blend_mode_info(BlendMode::Dissolve)->draws_random);
    EXPECT_TRUE(blend_mode_info(BlendMode::UserDefined)->draws_random);
    EXPECT_TRUE(blend_mode_info(BlendMode::UserDefined)->uses_equations);
    EXPECT_EQ(blend_mode_info(BlendMode::Normal)->function, &blend_normal);
    EXPECT_EQ(blend_mode_info(BlendMode::UserDefined)->function, &blend_user_defined);
    EXPECT_EQ(blend_mode_info(BlendMode::GeometricMean)->function, &blend_geometric_mean);
    // Overlay takes its grey switch from the surface and HardLight takes it from the layer, while
    // the channeled overlay has no grey rule but has a per-channel one.
    EXPECT_EQ(blend_mode_info(BlendMode::Overlay)->grey->level, GreyLevel::Surface);
    EXPECT_EQ(blend_mode_info(BlendMode::HardLight)->grey->level, GreyLevel::Layer);
    EXPECT_EQ(blend_mode_info(BlendMode::OverlayChanneled)->grey, nullptr);
    EXPECT_NE(blend_mode_info(BlendMode::OverlayChanneled)->channel, nullptr);
}

TEST(BlendHelpers, RoundSwitchesAndWeights) {
    const struct {
        long double v;
        int out;
    } rounds[] = {{2.5L, 2},   {3.5L, 4},   {127.5L, 128}, {-1, 255}, {256, 0}, {-0.5L, 0}, {255.49L, 255},
                  {1e30L, 0},  {-1e30L, 0}, {std::numeric_limits<long double>::quiet_NaN(), 0},
                  {std::numeric_limits<long double>::infinity(), 0}};
    // The cases show blend_round rounding halves to the even neighbour (2.5 to 2, 3.5 to 4, 127.5
    // to 128). Small out-of-range values wrap modulo 256 (-1 to 255, 256 to 0), and huge, infinite
    // or NaN input gives 0.
    for (const auto& r : rounds) EXPECT_EQ(blend_round(r.v), r.out) << double(r.v);

    // blend_sw is a sign switch that gives 0 below zero, 1 above and 0.5 at exactly zero, while
    // blend_lv is the ramp min(1, max(0, 5x - 2)), so 0.4 gives 0, 0.5 gives 0.5 and 0.6 gives 1.
    EXPECT_EQ(blend_sw(-0.1L), 0);
    EXPECT_EQ(blend_sw(0.1L), 1);
    EXPECT_EQ(blend_sw(0), 0.5L);
    EXPECT_EQ(blend_lv(0.4L), 0);
    EXPECT_EQ(blend_lv(0.5L), 0.5L);
    EXPECT_EQ(blend_lv(0.6L), 1);
    EXPECT_EQ(blend_lv(1), 1);

    LayerWeights w;
    // With opacity 0.8 and factors (1, 0.3, 0.7), for byte b with m = float(b / 255), op[b] is m
    // times 0.8 and w[1][b] is m times float(0.8 x 0.3). wd holds the same weights as double, so
    // byte 255 gives op 0.8f.
    make_layer_weights(0.8f, 1, 0.3f, 0.7f, w);
    EXPECT_TRUE(w.fast);
    for (int b : {0, 1, 128, 255}) {
        const float m = float(b * (1 / 255.0L));
        EXPECT_EQ(w.op[b], (long double)m * 0.8f);
        EXPECT_EQ(w.w[1][b], (long double)m * float((long double)0.8f * 0.3f));
        EXPECT_EQ(double(w.w[2][b]), w.wd[2][b]);
    }
    // An opacity of 1.5 must clear the fast flag.
    make_layer_weights(1.5f, 1, 1, 1, w);
    EXPECT_FALSE(w.fast);
}

TEST(BlendModes, WorkedExamples) {
    using enum BlendMode;
    struct Case {
        BlendMode mode;
        Rgb d, s;
        long double w;
        Rgb out;
    };
    // The expected values match simple traces. Normal from 200 toward 100 at 0.25 gives 200 + 0.25
    // x (100 - 200) = 175. Normal at 0.5 between 255 and 0 is 127.5, which rounds to 128. Screen
    // of 128 with 128 is 255 - 127 x 127 / 255 = 191.75, so 192. Xor of F0 and 3C is CC. Additive
    // 300 is held at 255. Invisible keeps the surface even at weight 1, and Visible takes the
    // layer even at weight 0.
    const Case cases[] = {
        {Normal, grey(200), grey(100), 0.25L, grey(175)},
        {Normal, grey(255), grey(0), 0.5L, grey(128)},
        {Screen, grey(128), grey(128), 1, grey(192)},
        {Exclusion, grey(200), grey(100), 1, grey(144)},
        {DodgeNatural, grey(100), grey(200), 1, grey(255)},
        {Darken, grey(10), {200, 0, 0}, 1, grey(10)},
        {Lighten, grey(10), {200, 0, 0}, 1, {200, 0, 0}},
        {Negare, grey(100), grey(100), 0.5L, grey(150)},
        {Reflect, grey(17), grey(255), 1, grey(255)},
        {Reflect, grey(0), grey(100), 1, grey(0)},
        {BurnSoft, grey(255), grey(0), 1, grey(255)},
        {BurnSoft, grey(255), grey(1), 1, grey(255)},
        {Hue, {255, 0, 0}, grey(90), 1, {255, 0, 0}},
        {Invisible, grey(3), grey(200), 1, grey(3)},
        {Visible, grey(3), grey(200), 0, grey(200)},
        {Multiply, grey(128), grey(128), 1, grey(64)},      // 128 x 128 / 255 = 64.25
        {Differential, grey(30), grey(200), 1, grey(170)},
        {Complementary, grey(30), grey(200), 1, grey(25)},
        {Xor, grey(0xF0), grey(0x3C), 1, grey(0xCC)},
        {Additive, grey(200), grey(100), 1, grey(255)},
        // Hue: red layer hue into a half-saturated blue-ish surface keeps its S and V
        {Hue, {0, 0, 200}, {255, 0, 0}, 1, {200, 0, 0}},
        // Luminance: the layer's V on the surface's H and S
        {Luminance, {200, 100, 100}, grey(50), 1, {50, 25, 25}},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.mode, c.d, c.s, c.w), c.out) << name(c.mode);

    // Geometric Mean: w = 0 gives the surface, w = 1 the layer, for every pair.
    for (int d = 0; d < 256; ++d)
        for (int s = 0; s < 256; ++s) {
            ASSERT_EQ(call(GeometricMean, grey(d), grey(s), 0), grey(d)) << d << " " << s;
            ASSERT_EQ(call(GeometricMean, grey(d), grey(s), 1), grey(s)) << d << " " << s;
        }

    // Dissolve: op 1 always takes the layer, op 0 never; one draw per call.
    random::seed(12345);
    // At weight 1 the layer always wins and at weight 0 the surface always wins, whatever number
    // is drawn.
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(call(Dissolve, grey(1), grey(2), 1), grey(2));
        EXPECT_EQ(call(Dissolve, grey(1), grey(2), 0), grey(1));
    }
    // Two hundred plain draws from seed 12345 give the reference state, so the 200 Dissolve calls
    // below must leave the generator exactly there, one draw per call.
    random::seed(12345);
    for (int i = 0; i < 200; ++i) random::next_real();
    const uint32_t after = random::state();
    random::seed(12345);
    for (int i = 0; i < 100; ++i) call(Dissolve, grey(1), grey(2), 1), call(Dissolve, grey(1), grey(2), 0);
    EXPECT_EQ(random::state(), after);
}

// Values worked by hand from the rules of each mode (exact fractions; powers, roots and tanh to 60
// digits), for every mode the examples above leave without one, none of them within 0.002 of a
// rounding boundary. The switching modes use the ramp lv(x) = min(1, max(0, 5x - 2)). Pixel pairs:
//   P1: layer grey level 220, so every grey switch is saturated; channels on both sides of each other;
//   P2: grey levels 120 (surface) and 130 (layer): g = 140/255 from the layer, 90/255 from the
//       surface, t = 0.5 + 50/255, all three inside their ramps;
//   P3: bytes 255 and near 0 on either side (the guarded branches of the integer modes);
//   P4: more mixed channels.
// Each value is checked through the function and through the span kernel.
TEST(BlendModes, HandWorkedValues) {
    using enum BlendMode;
    constexpr Rgb P1d{200, 60, 130}, P1s{90, 220, 30};
    constexpr Rgb P2d{120, 100, 40}, P2s{130, 40, 90};
    constexpr Rgb P3d{255, 30, 180}, P3s{20, 255, 200};
    constexpr Rgb P4d{10, 250, 128}, P4s{128, 5, 240};
    struct Case {
        BlendMode mode;
        Rgb d, s;
        long double w;
        Rgb out;
    };
    const Case cases[] = {
        {Saturation, P1d, P1s, 1, {200, 27, 114}},
        {Saturation, P2d, P2s, 0.25L, {120, 100, 39}},
        {Saturation, P4d, P4s, 1, {5, 250, 126}},
        {Color, P1d, P1s, 1, {82, 200, 27}},
        {Color, P2d, P2s, 0.25L, {120, 84, 51}},
        {Color, P3d, P3s, 0.75L, {79, 199, 195}},
        {MultiplySoft, P1d, P1s, 1, {134, 115, 62}},
        {MultiplySoft, P2d, P2s, 0.25L, {121, 91, 45}},
        {MultiplySoft, P3d, P3s, 0.75L, {117, 73, 187}},
        {ScreenSoft, P1d, P1s, 1, {189, 204, 82}},
        {ScreenSoft, P2d, P2s, 0.25L, {125, 90, 43}},
        {ScreenSoft, P3d, P3s, 0.75L, {255, 199, 213}},
        {DodgeNL, P1d, P1s, 1, {213, 117, 140}},
        {DodgeNL, P2d, P2s, 0.25L, {129, 103, 46}},
        {DodgeNL, P3d, P3s, 0.75L, {255, 73, 202}},
        {BurnNL, P1d, P1s, 1, {184, 17, 120}},
        {BurnNL, P2d, P2s, 0.25L, {110, 97, 35}},
        {BurnNL, P3d, P3s, 0.75L, {255, 10, 148}},
        {DodgeL, P1d, P1s, 1, {255, 112, 145}},
        {DodgeL, P2d, P2s, 0.25L, {135, 104, 44}},
        {DodgeL, P4d, P4s, 1, {15, 255, 248}},
        {BurnL, P1d, P1s, 1, {148, 32, 116}},
        {BurnL, P2d, P2s, 0.25L, {110, 97, 37}},
        {BurnL, P3d, P3s, 0.75L, {241, 19, 121}},
        {Contrast, P1d, P1s, 1, {231, 3, 130}},
        {Contrast, P2d, P2s, 0.25L, {117, 99, 34}},
        {Contrast, P3d, P3s, 0.75L, {255, 8, 229}},
        {Or, P1d, P1s, 1, {218, 252, 158}},
        {Or, P3d, P3s, 0.75L, {255, 199, 234}},
        {Or, P4d, P4s, 1, {138, 255, 240}},
        {And, P1d, P1s, 1, {72, 28, 2}},
        {And, P2d, P2s, 0.25L, {90, 83, 32}},
        {And, P3d, P3s, 0.75L, {79, 30, 141}},
        {Glow, P1d, P1s, 1, {147, 248, 7}},
        {Glow, P3d, P3s, 0.75L, {255, 199, 236}},
        {Glow, P4d, P4s, 1, {66, 5, 255}},
        {Heat, P1d, P1s, 1, {119, 235, 0}},
        {Heat, P2d, P2s, 0.25L, {121, 75, 30}},
        {Heat, P3d, P3s, 0.75L, {93, 199, 224}},
        {Freeze, P1d, P1s, 1, {222, 83, 0}},
        {Freeze, P2d, P2s, 0.25L, {119, 75, 30}},
        {Freeze, P3d, P3s, 0.75L, {255, 50, 215}},
        {BurnNatural, P1d, P1s, 1, {99, 29, 0}},
        {BurnNatural, P2d, P2s, 0.25L, {90, 75, 30}},
        {BurnNatural, P3d, P3s, 0.75L, {255, 30, 164}},
        {BurnInverted, P1d, P1s, 1, {44, 106, 0}},
        {BurnInverted, P2d, P2s, 0.25L, {90, 75, 30}},
        {BurnInverted, P3d, P3s, 0.75L, {79, 199, 178}},
        {DodgeInverted, P1d, P1s, 1, {255, 255, 61}},
        {DodgeInverted, P3d, P3s, 0.75L, {255, 199, 236}},
        {DodgeInverted, P4d, P4s, 1, {133, 255, 255}},
        {DodgeSoft, P1d, P1s, 1, {150, 181, 73}},
        {DodgeSoft, P3d, P3s, 0.75L, {167, 199, 207}},
        {DodgeSoft, P4d, P4s, 1, {10, 128, 240}},
        {HardLightNatural, P1d, P1s, 1, {141, 201, 31}},
        {HardLightNatural, P2d, P2s, 0.25L, {121, 83, 37}},
        {HardLightNatural, P3d, P3s, 0.75L, {94, 199, 212}},
        {HardLightNatural, P2d, P2s, 1, {123, 31, 28}},
        {DarkenChanneled, P1d, P1s, 1, {90, 60, 30}},
        {DarkenChanneled, P2d, P2s, 0.25L, {121, 85, 40}},
        {DarkenChanneled, P3d, P3s, 0.75L, {79, 30, 182}},
        {DarkenChanneled, P2d, P2s, 1, {123, 40, 40}},
        {LightenChanneled, P1d, P1s, 1, {200, 220, 130}},
        {LightenChanneled, P3d, P3s, 0.75L, {255, 199, 193}},
        {LightenChanneled, P4d, P4s, 1, {128, 250, 240}},
        {LightenChanneled, P2d, P2s, 1, {127, 100, 90}},
        {HardLightChanneled, P1d, P1s, 1, {71, 228, 15}},
        {HardLightChanneled, P2d, P2s, 0.25L, {123, 79, 34}},
        {HardLightChanneled, P3d, P3s, 0.75L, {79, 199, 224}},
        {HardLightChanneled, P2d, P2s, 1, {131, 16, 14}},
        {OverlayChanneled, P1d, P1s, 1, {71, 228, 74}},
        {OverlayChanneled, P2d, P2s, 0.25L, {126, 106, 59}},
        {OverlayChanneled, P3d, P3s, 0.75L, {79, 199, 151}},
        {OverlayChanneled, P2d, P2s, 1, {144, 124, 116}},
        {PinLightChanneled, P1d, P1s, 1, {200, 60, 130}},
        {PinLightChanneled, P3d, P3s, 0.75L, {255, 30, 182}},
        {PinLightChanneled, P4d, P4s, 1, {68, 250, 128}},
        {PinLightChanneled, P2d, P2s, 1, {125, 100, 90}},
        {SoftLightChanneled, P1d, P1s, 1, {219, 52, 145}},
        {SoftLightChanneled, P2d, P2s, 0.25L, {120, 106, 59}},
        {SoftLightChanneled, P3d, P3s, 0.75L, {255, 30, 151}},
        {SoftLightChanneled, P2d, P2s, 1, {119, 124, 116}},
        {VividLightChanneled, P1d, P1s, 1, {213, 17, 140}},
        {VividLightChanneled, P2d, P2s, 0.25L, {119, 103, 46}},
        {VividLightChanneled, P3d, P3s, 0.75L, {255, 10, 148}},
        {VividLightChanneled, P2d, P2s, 1, {115, 114, 65}},
        {SoftLightPS, P1d, P1s, 1, {187, 106, 81}},
        {SoftLightPS, P2d, P2s, 0.25L, {120, 90, 38}},
        {SoftLightPS, P3d, P3s, 0.75L, {255, 73, 195}},
        {SoftLightXF, P1d, P1s, 1, {187, 93, 81}},
        {SoftLightXF, P2d, P2s, 0.25L, {120, 90, 38}},
        {SoftLightXF, P3d, P3s, 0.75L, {255, 50, 203}},
        {VividLight, P1d, P1s, 1, {184, 17, 120}},
        {VividLight, P2d, P2s, 0.25L, {119, 100, 40}},
        {VividLight, P3d, P3s, 0.75L, {255, 10, 148}},
        {VividLight, P2d, P2s, 1, {115, 99, 41}},
        {PinLight, P1d, P1s, 1, {188, 77, 119}},
        {PinLight, P2d, P2s, 0.25L, {121, 93, 46}},
        {PinLight, P4d, P4s, 1, {92, 79, 206}},
        {PinLight, P2d, P2s, 1, {125, 71, 64}},
        {HardLight, P1d, P1s, 1, {219, 228, 145}},
        {HardLight, P2d, P2s, 0.25L, {123, 94, 47}},
        {HardLight, P3d, P3s, 0.75L, {255, 199, 224}},
        {HardLight, P2d, P2s, 1, {131, 75, 70}},
        {SoftLight, P1d, P1s, 1, {71, 52, 15}},
        {SoftLight, P2d, P2s, 0.25L, {120, 91, 45}},
        {SoftLight, P3d, P3s, 0.75L, {79, 30, 151}},
        {SoftLight, P2d, P2s, 1, {119, 65, 60}},
        {Overlay, P1d, P1s, 1, {71, 52, 15}},
        {Overlay, P2d, P2s, 0.25L, {126, 96, 50}},
        {Overlay, P3d, P3s, 0.75L, {79, 30, 151}},
        {Overlay, P2d, P2s, 1, {144, 86, 80}},
        {OverlayNatural, P1d, P1s, 1, {141, 104, 31}},
        {OverlayNatural, P2d, P2s, 0.25L, {121, 78, 32}},
        {OverlayNatural, P4d, P4s, 1, {10, 10, 241}},
        {OverlayNatural, P2d, P2s, 1, {123, 11, 10}},
        {HardLightNaturalGrey, P1d, P1s, 1, {184, 201, 34}},
        {HardLightNaturalGrey, P2d, P2s, 0.25L, {121, 79, 33}},
        {HardLightNaturalGrey, P3d, P3s, 0.75L, {255, 199, 212}},
        {HardLightNaturalGrey, P2d, P2s, 1, {123, 14, 13}},
        {GeometricMean, P1d, P1s, 1, {90, 220, 30}},
        {GeometricMean, P2d, P2s, 0.25L, {122, 80, 49}},
        {GeometricMean, P3d, P3s, 0.75L, {38, 149, 195}},
    };
    // Each case runs three ways, first through the function and then through the span with vector
    // and with portable kernels, and all three must give the same bytes.
    for (const Case& c : cases) {
        // The failure text is built in a lambda and called only inside the streamed message, so it
        // is assembled only when an expectation fails.
        const auto what = [&c] {
            return std::string(name(c.mode)) + " d " + std::to_string(c.d.r) + "," + std::to_string(c.d.g) + "," +
                   std::to_string(c.d.b) + " s " + std::to_string(c.s.r) + "," + std::to_string(c.s.g) + "," +
                   std::to_string(c.s.b) + " w " + std::to_string(double(c.w));
        };
        EXPECT_EQ(call(c.mode, c.d, c.s, c.w), c.out) << what();
        // The same weight from opacity c.w and opacity byte 255, through the span (9 pixels: a vector
        // body and a tail).
        LayerWeights w;
        // With opacity c.w and unit factors, op[255] and w[c][255] equal float(c.w). The cases use
        // 1, 0.25 and 0.75, which float holds exactly, so the span sees the same weight as the
        // direct call.
        make_layer_weights(float(c.w), 1, 1, 1, w);
        for (const bool vectors : {true, false}) {
            blend_detail::set_vector_kernels(vectors);
            std::vector<Rgb> d(9, c.d);
            const std::vector<Rgb> s(9, c.s);
            const std::vector<uint8_t> a(9, 255);
            blend_span(c.mode, {}, w, d.data(), s.data(), a.data(), 9, nullptr);
            EXPECT_EQ(d, std::vector<Rgb>(9, c.out)) << what() << (vectors ? "" : ", portable") << ", span";
        }
    }
    // Leaves the vector kernels on for the tests that follow.
    blend_detail::set_vector_kernels(true);
}

TEST(BlendModes, ChannelFactorsWeighEachChannel) {
    LayerWeights w;
    // With opacity 1 and factors (1, 0, 0), only red takes the black layer, while green and blue
    // keep the white surface.
    make_layer_weights(1, 1, 0, 0, w);
    Rgb d = grey(255);
    const Rgb s = grey(0);
    const uint8_t a = 255;
    blend_span(BlendMode::Normal, {}, w, &d, &s, &a, 1, nullptr);
    EXPECT_EQ(d, (Rgb{0, 255, 255}));
}

TEST(BlendModes, HsvConversions) {
    long double h, s, v, r, g, b;
    // Hue is in degrees, saturation in 0..1 and value in byte units, so pure green gives (120, 1,
    // 255).
    blend_rgb_to_hsv(0, 255, 0, h, s, v);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(v, 255);
    blend_rgb_to_hsv(128, 128, 128, h, s, v);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    blend_rgb_to_hsv(255, 0, 128, h, s, v);  // red is the maximum, blue above green: negative, plus 360
    EXPECT_GT(h, 300);
    blend_hsv_to_rgb(360, 1, 255, r, g, b);  // 360 counts as 0
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    // Zero saturation makes hue irrelevant, so every channel is the value 77.
    blend_hsv_to_rgb(240, 0, 77, r, g, b);
    EXPECT_EQ(r, 77);
    EXPECT_EQ(b, 77);
}

// ---- span kernels against the functions ----

struct WeightSet {
    const char* what;
    // These are the opacity and the three channel factors passed to make_layer_weights.
    float opacity, fr, fg, fb;
    int byte;              // -1: a pseudo-random byte per pixel
    bool rounded = false;  // w_c = float(k_c m) instead of m k_c (weights of no product form)
};
// The sets cover full weight, a half-way byte, random bytes, weights not of product form, exact
// ties at 0.5, and weights above 1 or below 0.
const WeightSet kWeightSets[] = {
    {"byte 255, opacity 1", 1, 1, 1, 1, 255},
    {"byte 128, opacity 0.5, factors (1, 0.3, 0.7)", 0.5f, 1, 0.3f, 0.7f, 128},
    {"random bytes, factors (0.9, 1, 0.6)", 1, 0.9f, 1, 0.6f, -1},
    {"random bytes, w = float(k m)", 1, 0.9f, 1, 0.6f, -1, true},
    {"opacity 0.5 exactly (ties)", 0.5f, 1, 1, 1, 255},
    {"weights outside 0..1", 1.5f, 1, 0.5f, -0.25f, -1},
};

// Builds the weights for a set. For rounded sets it then overwrites every w table with
// float(opacity x factor x m) and calls update_layer_weights so that the derived tables agree with
// the new values.
LayerWeights weights_of(const WeightSet& ws) {
    LayerWeights w;
    make_layer_weights(ws.opacity, ws.fr, ws.fg, ws.fb, w);
    if (ws.rounded) {
        const float f[3] = {ws.fr, ws.fg, ws.fb};
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < 256; ++b) w.w[c][b] = float(ws.opacity * f[c] * float(b * (1 / 255.0L)));
        update_layer_weights(w);
    }
    return w;
}

struct Pixels {
    std::vector<Rgb> d, s;
    std::vector<uint8_t> a;
};

// Every (i, j) byte pair, with colours built from the pair in one of two ways.
Pixels all_pairs(int variation, int byte) {
    Pixels p;
    // A linear congruential step per pixel supplies the random byte from its top 8 bits. The step
    // runs even when byte is fixed, so the sequence depends only on the start value.
    uint32_t x = 0x9e3779b9u;
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) {
            // In both variations the red channels of surface and layer run through every (i, j)
            // pair, while green and blue mix i and j in other ways.
            if (variation == 0) {
                p.d.push_back({uint8_t(i), uint8_t(j), uint8_t(i ^ j)});
                p.s.push_back({uint8_t(j), uint8_t(255 - i), uint8_t(i)});
            } else {
                p.d.push_back({uint8_t(j), uint8_t(i), uint8_t(255 - j)});
                p.s.push_back({uint8_t(i), uint8_t((i * 7 + j) & 255), uint8_t(j ^ 0x5a)});
            }
            x = x * 1664525u + 1013904223u;
            p.a.push_back(byte >= 0 ? uint8_t(byte) : uint8_t(x >> 24));
        }
    return p;
}

// Spans of uneven lengths, so that vector bodies and tails both run.
template <class F>
void in_spans(size_t n, F f) {
    // The lengths repeat in this order and sum to 5427, and the last span is cut to what remains
    // of n.
    static const int lengths[] = {1, 7, 8, 9, 13, 64, 100, 129, 1000, 4096};
    size_t at = 0;
    for (int k = 0; at < n; ++k) {
        const size_t len = std::min(n - at, size_t(lengths[k % 10]));
        f(at, int(len));
        at += len;
    }
}

// Every mode but "Dissolve" and "User-Defined" over every byte pair, for each weight set; the
// portable bodies over the first colour variation.
TEST(BlendSpan, EqualsFunctionsOverAllBytePairs) {
    for (const bool vectors : {true, false})
    for (const WeightSet& ws : kWeightSets) {
        blend_detail::set_vector_kernels(vectors);
        const LayerWeights w = weights_of(ws);
        for (int variation = 0; variation < (vectors ? 2 : 1); ++variation) {
            const Pixels p = all_pairs(variation, ws.byte);
            for (const BlendModeInfo& mode : blend_table()) {
                if (mode.draws_random) continue;  // below, with their draws
                std::vector<Rgb> got = p.d;
                in_spans(got.size(), [&](size_t at, int len) {
                    blend_span(mode.mode, {}, w, got.data() + at, p.s.data() + at, p.a.data() + at, len, nullptr);
                });
                // Reporting stops after three mismatches for each mode and weight set, so one bad
                // kernel yields a few lines instead of thousands.
                int bad = 0;
                for (size_t i = 0; i < got.size() && bad < 3; ++i) {
                    const uint8_t a = p.a[i];
                    // The expected value reads the same table entries that the span reads for byte
                    // a, so any difference comes from the span's own arithmetic.
                    const Rgb want = mode.function(p.d[i], p.s[i], w.op[a], w.w[0][a], w.w[1][a], w.w[2][a], {});
                    if (!(got[i] == want)) {
                        ++bad;
                        ADD_FAILURE() << mode.name << ", " << ws.what << ", variation " << variation
                                      << (vectors ? "" : ", portable")
                                      << ", pixel " << i << ": got " << int(got[i].r) << "," << int(got[i].g)
                                      << "," << int(got[i].b) << " want " << int(want.r) << "," << int(want.g)
                                      << "," << int(want.b);
                    }
                }
            }
        }
    }
    blend_detail::set_vector_kernels(true);
}

// Calls the per-pixel function with the four weights that byte a selects from w, which are the
// entries the span uses for that pixel.
Rgb call_with(BlendMode mode, const BlendContext& ctx, Rgb d, Rgb s, const LayerWeights& w, uint8_t a) {
    return blend_mode_info(mode)->function(d, s, w.op[a], w.w[0][a], w.w[1][a], w.w[2][a], ctx);
}

// "Normal" at full opacity takes an integer form of the rounding: every (surface, layer, opacity byte)
// triple, with the compositor's weights float(b / 255) and the associated effect's b / 255, against
// the function.
TEST(BlendSpan, NormalAtFullOpacityOverEveryByteTriple) {
    // Splitting i into high and low bytes makes every channel see all 65536 (surface, layer)
    // pairs: red as (high, low), green as (low, high), and blue as (255 - high, low xor a5).
    std::vector<Rgb> d0(65536), s(65536);
    for (int i = 0; i < 65536; ++i) {
        d0[size_t(i)] = {uint8_t(i >> 8), uint8_t(i), uint8_t(255 - (i >> 8))};
        s[size_t(i)] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i ^ 0xa5)};
    }
    for (const bool vectors : {true, false})
        for (const bool effect_form : {false, true}) {
            blend_detail::set_vector_kernels(vectors);
            LayerWeights w;
            make_layer_weights(1, 1, 1, 1, w);
            // The effect form writes b / 255 in long double instead of float(b / 255), so the span
            // is checked against both weight forms.
            if (effect_form) {
                for (int c = 0; c < 3; ++c)
                    for (int b = 0; b < 256; ++b) w.w[c][b] = b / 255.0L;
                update_layer_weights(w);
            }
            int bad = 0;
            // All 256 opacity bytes, each applied to every pixel, make every (surface, layer,
            // byte) triple.
            for (int byte = 0; byte < 256 && bad < 3; ++byte) {
                const std::vector<uint8_t> a(65536, uint8_t(byte));
                std::vector<Rgb> got = d0;
                in_spans(got.size(), [&](size_t at, int len) {
                    blend_span(BlendMode::Normal, {}, w, got.data() + at, s.data() + at, a.data() + at, len, nullptr);
                });
                for (size_t i = 0; i < got.size() && bad < 3; ++i) {
                    const Rgb want = call_with(BlendMode::Normal, {}, d0[i], s[i], w, uint8_t(byte));
                    if (!(got[i] == want))
                        ++bad, ADD_FAILURE() << "byte " << byte << (vectors ? "" : ", portable")
                                             << (effect_form ? ", w = b / 255" : "") << ", pixel " << i << ": got "
                                             << int(got[i].r) << "," << int(got[i].g) << "," << int(got[i].b)
                                             << " want " << int(want.r) << "," << int(want.g) << "," << int(want.b);
                }
            }
        }
    blend_detail::set_vector_kernels(true);
}


// Weights written by the caller after make_layer_weights (a constant per channel, or float(k m)):
// the spans follow them, whether or not the caller re-derived the tables.
TEST(BlendSpan, ChangedWeights) {
    const Pixels p = all_pairs(0, -1);
    for (int variant = 0; variant < 4; ++variant) {
        LayerWeights w;
        make_layer_weights(1, 1, 1, 1, w);
        // Variants 0 and 1 write a constant k[c] per channel whatever the byte, and variants 2 and
        // 3 write float(k[c] m). Odd variants also call update_layer_weights, while even ones
        // leave the derived tables as make_layer_weights set them.
        const float k[3] = {0.5f, 0.8f, 0.3f};
        for (int c = 0; c < 3; ++c)
            for (int b = 0; b < 256; ++b)
                w.w[c][b] = variant < 2 ? (long double)k[c] : (long double)(k[c] * float(b * (1 / 255.0L)));
        if (variant % 2) update_layer_weights(w);
        for (BlendMode mode :
             {BlendMode::Normal, BlendMode::Multiply, BlendMode::Overlay, BlendMode::Hue, BlendMode::GeometricMean}) {
            std::vector<Rgb> got = p.d;
            in_spans(got.size(), [&](size_t at, int len) {
                blend_span(mode, {}, w, got.data() + at, p.s.data() + at, p.a.data() + at, len, nullptr);
            });
            for (size_t i = 0; i < got.size(); ++i) {
                const uint8_t a = p.a[i];
                ASSERT_EQ(got[i], call_with(mode, {}, p.d[i], p.s[i], w, a))
                    << name(mode) << " variant " << variant << " pixel " << i;
            }
        }
    }
}

// Gives the context an alternative grey level, the smallest of the three channels.
int gray_min(int r, int g, int b) { return std::min(r, std::min(g, b)); }

TEST(BlendSpan, OtherGreySlotFollowsTheFunctions) {
    LayerWeights w;
    make_layer_weights(1, 1, 1, 1, w);
    const Pixels p = all_pairs(0, -1);
    BlendContext ctx;
    ctx.gray = gray_min;
    int differ = 0;  // pixels where the other grey level changes the result
    for (BlendMode mode : {BlendMode::Darken, BlendMode::PinLight, BlendMode::Overlay, BlendMode::OverlayNatural}) {
        std::vector<Rgb> got = p.d;
        blend_span(mode, ctx, w, got.data(), p.s.data(), p.a.data(), int(got.size()), nullptr);
        // Samples every 97th pixel. The assertion ties the span to the function under this
        // context, and the count records pixels where the default grey level gives another result.
        for (size_t i = 0; i < got.size(); i += 97) {
            const uint8_t a = p.a[i];
            ASSERT_EQ(got[i], call_with(mode, ctx, p.d[i], p.s[i], w, a)) << name(mode) << " pixel " << i;
            differ += !(got[i] == call_with(mode, {}, p.d[i], p.s[i], w, a));
        }
    }
    // At least one sampled pixel must differ, or the test would not show that the grey slot is
    // consulted.
    EXPECT_GT(differ, 0);
}

TEST(BlendSpan, DissolveTakesTheGivenDraws) {
    for (const WeightSet& ws : kWeightSets) {
        LayerWeights w;
        make_layer_weights(ws.opacity, ws.fr, ws.fg, ws.fb, w);
        const Pixels p = all_pairs(0, ws.byte);
        const size_t n = p.d.size();
        random::seed(99);
        // The span takes its draws as an array instead of drawing itself. Reseeding to 99 below
        // makes each blend_dissolve call draw the same number the span was given for that pixel.
        std::vector<double> u(n);
        for (double& x : u) x = random::next_real();
        std::vector<Rgb> got = p.d;
        blend_span(BlendMode::Dissolve, {}, w, got.data(), p.s.data(), p.a.data(), int(n), u.data());
        random::seed(99);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t a = p.a[i];
            ASSERT_EQ(got[i], blend_dissolve(p.d[i], p.s[i], w.op[a], w.w[0][a], w.w[1][a], w.w[2][a], {}))
                << ws.what << " pixel " << i;
        }
    }
}

// ---- user-defined channel equations ----

struct UserDefined : ::testing::Test {
    // There is one evaluator per channel, and ctx holds their addresses, so calls through ctx
    // always see the current expressions.
    TParser red, green, blue;
    BlendContext ctx;
    void SetUp() override {
        // The default equations a, b and c give the Normal result, as DefaultsEqualNormal checks.
        equations("a", "b", "c");
        ctx.equations[0] = &red, ctx.equations[1] = &green, ctx.equations[2] = &blue;
    }
    void equations(const char* r, const char* g, const char* b) {
        red.set_expression(r);
        green.set_expression(g);
        blue.set_expression(b);
    }
    Rgb call(Rgb d, Rgb s, long double w) { return blend_user_defined(d, s, w, w, w, w, ctx); }
    // The span over p with draws from `seed`, through copies of the evaluators.
    void span(Pixels& p, const LayerWeights& w, uint32_t seed, int* failed = nullptr) {
        std::vector<double> u(p.d.size());
        random::seed(seed);
        for (double& x : u) x = random::next_real();
        // The span evaluates through copies, which leaves the fixture's evaluators for the
        // reference calls made afterwards.
        TParser r = red, g = green, b = blue;
        BlendContext own;
        own.equations[0] = &r, own.equations[1] = &g, own.equations[2] = &b;
        // When failed is given, it receives the index of the pixel whose evaluation threw.
        blend_span(BlendMode::UserDefined, own, w, p.d.data(), p.s.data(), p.a.data(), int(p.d.size()), u.data(),
                   failed);
    }
};

TEST_F(UserDefined, DefaultsEqualNormal) {
    // Steps of 5 and 3 cover the byte range at three weights, including the tie weight 0.5.
    for (int d = 0; d < 256; d += 5)
        for (int s = 0; s < 256; s += 3)
            for (long double w : {1.0L, 0.3L, 0.5L})
                ASSERT_EQ(call(grey(d), {uint8_t(s), uint8_t(255 - s), uint8_t(d)}, w),
                          blend_normal(grey(d), {uint8_t(s), uint8_t(255 - s), uint8_t(d)}, w, w, w, w, {}));
}

TEST_F(UserDefined, SaturationAndAbsoluteValue) {
    // Against a grey layer v and a surface of 40 at weight 1, 2*a passes 255 once v exceeds 127
    // and is held there. -b still yields v, so a negative result loses its sign, and x yields the
    // surface's 40.
    equations("2*a", "-b", "x");
    for (int v = 0; v < 256; ++v) {
        const Rgb out = call(grey(40), grey(v), 1);
        EXPECT_EQ(out.r, v > 127 ? 255 : 2 * v) << v;
        EXPECT_EQ(out.g, v) << v;
        EXPECT_EQ(out.b, 40) << v;
    }
}

TEST_F(UserDefined, DrawsOncePerCallAndSeesTheSameE) {
    // e appears in both red and green and must give one value, so the draw is made once per call;
    // against a black surface both channels equal round(0.75 x u x 255).
    equations("e", "e", "d");
    random::seed(5);
    const double u = random::next_real();
    random::seed(5);
    const Rgb out = call(grey(0), grey(0), 0.75L);
    const uint8_t e = blend_round(0.75L * (u * 255));
    EXPECT_EQ(out.r, e);
    EXPECT_EQ(out.g, e);
    EXPECT_EQ(out.b, blend_round(0.75L * (0.75L * 255)));
    // Equations that read no draw still advance the generator by exactly one draw per call.
    random::seed(5);
    random::next_real();
    const uint32_t after = random::state();
    random::seed(5);
    equations("1", "1", "1");
    call(grey(0), grey(0), 1);
    EXPECT_EQ(random::state(), after);
}

TEST_F(UserDefined, DivisionByZeroRaisesTheEvaluatorsError) {
    // Red divides by x, which a surface red of 0 makes zero, as the pixels below confirm.
    equations("a/x", "b", "c");
    EXPECT_THROW(call({0, 9, 9}, grey(200), 1), EZeroDivide);
    // The same call is also caught as EMathParserError, so EZeroDivide derives from it.
    EXPECT_THROW(call({0, 9, 9}, grey(200), 1), EMathParserError);

    LayerWeights w;
    make_layer_weights(1, 1, 1, 1, w);
    Pixels p;
    for (int i = 0; i < 300; ++i) {
        // Only pixel 205 has a surface red of 0, and every other pixel's red lies in 10..209.
        p.d.push_back({uint8_t(i == 205 ? 0 : 10 + i % 200), 7, 8});
        p.s.push_back(grey(i % 256));
        p.a.push_back(255);
    }
    const Pixels before = p;
    int failed = -1;
    // The span throws at pixel 205 and reports that index. Pixels before it are blended as the
    // function would blend them, and pixels from 205 on are left untouched.
    EXPECT_THROW(span(p, w, 1, &failed), EZeroDivide);
    EXPECT_EQ(failed, 205);
    for (int i = 0; i < 205; ++i) {
        const Rgb want = call(before.d[size_t(i)], before.s[size_t(i)], 1);
        ASSERT_EQ(p.d[size_t(i)], want) << i;
    }
    for (int i = 205; i < 300; ++i) ASSERT_EQ(p.d[size_t(i)], before.d[size_t(i)]) << i;
}

TEST_F(UserDefined, FirstFailingPixelThenRedBeforeGreenBeforeBlue) {
    LayerWeights w;
    make_layer_weights(1, 1, 1, 1, w);
    // Red fails where x = 0 (division by zero), green where y = 0 (0/0: invalid), blue where t = 0.
    equations("a/x", "y/y", "1/t");
    const struct {
        int red_zero, green_zero, blue_zero, failed;
        bool red_error, green_error;
    } cases[] = {
        {50, 20, 300, 20, false, true},  // green's pixel comes first
        {20, 20, 10, 10, false, false},  // blue's pixel comes first
        {20, 20, 20, 20, true, false},   // one pixel: red first
        {200, 150, 150, 150, false, true},
    };
    for (const auto& c : cases) {
        Pixels p;
        for (int i = 0; i < 260; ++i) {
            // Each index puts a 0 in that channel of the surface at one pixel. Index 300 lies past
            // the 260 pixels, so that channel never fails.
            p.d.push_back({uint8_t(i == c.red_zero ? 0 : 9), uint8_t(i == c.green_zero ? 0 : 9),
                           uint8_t(i == c.blue_zero ? 0 : 9)});
            p.s.push_back(grey(100));
            p.a.push_back(255);
        }
        int failed = -1;
        try {
            span(p, w, 1, &failed);
            ADD_FAILURE() << "no error";
        } catch (const EZeroDivide&) {
            EXPECT_FALSE(c.green_error);
        } catch (const EInvalidOp&) {
            EXPECT_TRUE(c.green_error);
        }
        EXPECT_EQ(failed, c.failed);
        // The pixel just before the failing one is already blended, so the span writes each pixel
        // as it goes.
        EXPECT_EQ(p.d[size_t(c.failed) - 1], call({9, 9, 9}, grey(100), 1));
    }
}

TEST_F(UserDefined, SpanEqualsFunctionPerPixel) {
    // There are three equation sets, from the defaults to ones that read surface, layer and drawn
    // inputs together.
    const char* const sets[][3] = {{"a", "b", "c"}, {"a*x", "1-a", "e"}, {"d*2-b", "sin(x*7)+y", "(a+t)/2"}};
    for (const WeightSet& ws : kWeightSets) {
        LayerWeights w;
        make_layer_weights(ws.opacity, ws.fr, ws.fg, ws.fb, w);
        for (const auto& eqs : sets) {
            equations(eqs[0], eqs[1], eqs[2]);
            Pixels p = all_pairs(1, ws.byte);
            // Only the first 5000 pixels of the variation are used.
            p.d.resize(5000), p.s.resize(5000), p.a.resize(5000);
            const Pixels before = p;
            span(p, w, 77);
            // Reseeding to 77 lets each blend_user_defined call draw the number the span was
            // handed for the same pixel.
            random::seed(77);
            for (size_t i = 0; i < p.d.size(); ++i) {
                const uint8_t a = before.a[i];
                const Rgb want =
                    blend_user_defined(before.d[i], before.s[i], w.op[a], w.w[0][a], w.w[1][a], w.w[2][a], ctx);
                ASSERT_EQ(p.d[i], want) << ws.what << " " << eqs[1] << " pixel " << i;
            }
        }
    }
}

} // namespace
} // namespace vlr
