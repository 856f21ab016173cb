#pragma once
// The blending modes by the number a layer stores (in project files too), in "Blending:" list order.
// A stored number outside the list is kept as it is and drawn as "Normal"; the facts of each mode are
// in the one table of blend.h.
#include <cstdint>

namespace vlr {

enum class BlendMode : int32_t {
    Normal = 0,
    Invisible = 1,
    Visible = 2,  // "Visible (no opacity)"
    Dissolve = 3,
    Darken = 4,
    Lighten = 5,
    Hue = 6,
    Saturation = 7,
    Color = 8,
    Luminance = 9,
    Multiply = 10,
    Screen = 11,
    MultiplySoft = 12,
    ScreenSoft = 13,
    DodgeNL = 14,
    BurnNL = 15,
    DodgeL = 16,
    BurnL = 17,
    VividLight = 18,
    PinLight = 19,
    HardLight = 20,
    SoftLight = 21,
    Overlay = 22,
    Contrast = 23,
    Xor = 24,
    Or = 25,
    And = 26,
    Additive = 27,
    Differential = 28,
    Complementary = 29,
    UserDefined = 30,
    Negare = 31,
    Exclusion = 32,
    Reflect = 33,
    Glow = 34,
    Heat = 35,
    Freeze = 36,
    BurnNatural = 37,
    DodgeNatural = 38,
    BurnInverted = 39,   // "Burn (Inversat)"
    DodgeInverted = 40,  // "Dodge (Inversat)"
    BurnSoft = 41,
    DodgeSoft = 42,
    HardLightNatural = 43,
    SoftLightPS = 44,
    SoftLightXF = 45,
    OverlayNatural = 46,
    DarkenChanneled = 47,
    LightenChanneled = 48,
    HardLightChanneled = 49,
    HardLightNaturalGrey = 50,
    OverlayChanneled = 51,
    PinLightChanneled = 52,
    SoftLightChanneled = 53,
    VividLightChanneled = 54,
    GeometricMean = 55,
};

// Number of modes in the list; their numbers are 0 .. kBlendModeCount - 1.
constexpr int kBlendModeCount = 56;

} // namespace vlr
