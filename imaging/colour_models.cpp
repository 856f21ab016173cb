/*
 * Converts colour components between 0..255 RGB, 0..1 RGB and HSV on long doubles. Each function
 * takes three inputs and writes three outputs by reference, so the functions can be swapped
 * through one pointer type. RGB_to_HSV gives hue as a fraction of a turn and marks grey with its
 * undefined-hue value; HSV_to_RGB ignores hue whenever S is zero.
 */
#include "imaging/colour_models.h"

#include <algorithm>

namespace vlr {

using LD = long double;

void RGB_to_RGB1(long double R, long double G, long double B, long double& r, long double& g, long double& b) {
    constexpr LD k = 1 / LD(255);  // the extended number nearest 1/255
    r = R * k;
    g = G * k;
    b = B * k;
}

void RGB_to_RGB2(long double r, long double g, long double b, long double& R, long double& G, long double& B) {
    R = 255 * r;
    G = 255 * g;
    B = 255 * b;
}

void RGB_to_HSV(long double R, long double G, long double B, long double& H, long double& S, long double& V) {
    // The channels are narrowed to double before max and min are taken; delta and the ratios are
    // still formed in long double.
    const double r = double(R), g = double(G), b = double(B);
    const double mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
    const double delta = LD(mx) - mn;
    V = mx / LD(255);
    // S is zero for black (mx == 0) and for any grey (delta == 0); both take the undefined-hue
    // exit.
    S = mx != 0 ? delta / LD(mx) : 0;
    if (S == 0) {
        H = 2147483647 / LD(360);  // undefined hue
        return;
    }
    const double rc = (LD(mx) - r) / delta, gc = (LD(mx) - g) / delta, bc = (LD(mx) - b) / delta;
    LD h;
    // With R=255, G=128, B=0: mx=255, delta=255, gc=127/255≈0.498, bc=1, so h=0.502, 30.1 degrees,
    // H≈0.0837.
    if (r == mx)
        h = LD(bc) - gc;
    else if (g == mx)
        h = 2 + LD(rc) - bc;
    else
        h = 4 + LD(gc) - rc;
    h = 60 * h;
    // Only the red sector goes negative (blue above green), e.g. -30 degrees becomes 330.
    if (h < 0) h += 360;
    H = h / 360;
}

void HSV_to_RGB(long double H, long double S, long double V, long double& R, long double& G, long double& B) {
    const LD v = 255 * V;
    if (S == 0) {
        R = G = B = v;
        return;
    }
    LD a = 360 * H;
    // H of exactly 1 is a full turn and is folded into sector 0.
    if (a == 360) a = 0;
    const LD h6 = a / 60;
    // The hue index is h6 truncated toward zero; any index outside 0..5 writes nothing.
    if (!(h6 > -1 && h6 < 6)) return;
    const int i = int(h6);
    const double f = h6 - i;
    // f is the position within the 60-degree sector, from 0 up to but not including 1.
    const double p = v * (1 - S), q = v * (1 - S * f), t = v * (1 - S * (1 - LD(f)));
    switch (i) {
    case 0: R = v, G = t, B = p; break;
    case 1: R = q, G = v, B = p; break;
    case 2: R = p, G = v, B = t; break;
    case 3: R = p, G = q, B = v; break;
    case 4: R = t, G = p, B = v; break;
    case 5: R = v, G = p, B = q; break;
    default: break;
    }
}

} // namespace vlr
