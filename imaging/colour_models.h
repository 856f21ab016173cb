#pragma once
// Colour model conversions on extended reals, in two pairs of one shape so that a caller can hold a
// forward and a backward conversion and switch models without changing its loop.
namespace vlr {

// 0..255 to 0..1 (times the extended number nearest 1/255); no rounding, no clamping.
void RGB_to_RGB1(long double R, long double G, long double B, long double& r, long double& g, long double& b);
// 0..1 to 0..255; no rounding, no clamping.
void RGB_to_RGB2(long double r, long double g, long double b, long double& R, long double& G, long double& B);
// 0..255 to H (fraction of a turn, 0 <= H < 1), S and V in 0..1; undefined hue H = 2147483647 / 360.
void RGB_to_HSV(long double R, long double G, long double B, long double& H, long double& S, long double& V);
// Back to 0..255; for a hue index outside 0..5 (H <= -1/6 or H > 1) nothing is written.
void HSV_to_RGB(long double H, long double S, long double V, long double& R, long double& G, long double& B);

using colour_conversion = void (*)(long double, long double, long double, long double&, long double&, long double&);

} // namespace vlr
