/*
 * Keeps a mixer colour's integer and real RGB and HSV fields in step from whichever side was
 * edited, and builds the hue bar, the saturation–value square and mixes. mixer_recompute chooses
 * the side by MixerSource; the other fields are all derived from it.
 */
#include "velarium/effects/colour_mixer.h"

#include "imaging/colour_models.h"
#include "imaging/numbers.h"
#include "velarium/document/blend.h"

#include <algorithm>
#include <cstdio>

namespace vlr {

namespace {

int round_int(long double v) { return static_cast<int>(round_half_even(v)); }

void rgb_side(MixerColour& c, bool real_source) {
    if (real_source) {
        // With a real source the integers are rounded from the reals; otherwise the reals are the
        // integers divided by 255. In both cases HSV is taken from the integer RGB.
        c.R = round_int(255 * c.r), c.G = round_int(255 * c.g), c.B = round_int(255 * c.b);
    } else {
        c.r = c.R / 255.0L, c.g = c.G / 255.0L, c.b = c.B / 255.0L;
    }
    long double h = 0, s = 0, v = 0;
    RGB_to_HSV(c.R, c.G, c.B, h, s, v);
    if (s == 0) h = 0;  // an undefined hue shows as 0
    c.h = h, c.s = s, c.v = v;
    c.H = round_int(360 * h), c.V = round_int(255 * v), c.S = round_int(255 * s);
    c.swatch = Rgb{uint8_t(c.R), uint8_t(c.G), uint8_t(c.B)};
}

void hsv_side(MixerColour& c, bool real_source) {
    if (real_source) {
        c.H = round_int(360 * c.h), c.S = round_int(255 * c.s), c.V = round_int(255 * c.v);
    } else {
        c.h = c.H / 360.0L, c.s = c.S / 255.0L, c.v = c.V / 255.0L;
    }
    long double r = 0, g = 0, b = 0;
    // The conversion takes the hue in degrees, the saturation as a fraction and the value in
    // 0..255, so its results are 0..255.
    blend_hsv_to_rgb(c.H, c.S / 255.0L, c.V, r, g, b);
    c.R = std::clamp(round_int(r), 0, 255), c.G = std::clamp(round_int(g), 0, 255), c.B = std::clamp(round_int(b), 0, 255);
    // The reals come from the unclamped conversion, while R, G and B are clamped.
    c.r = r / 255, c.g = g / 255, c.b = b / 255;
    c.swatch = Rgb{uint8_t(c.R), uint8_t(c.G), uint8_t(c.B)};
}

} // namespace

void mixer_recompute(MixerColour& c, MixerSource source) {
    switch (source) {
    case MixerSource::IntegerRgb: rgb_side(c, false); break;
    case MixerSource::RealRgb: rgb_side(c, true); break;
    case MixerSource::IntegerHsv: hsv_side(c, false); break;
    case MixerSource::RealHsv: hsv_side(c, true); break;
    }
}

std::optional<long double> mixer_field_value(const std::string& text, long double max, bool integer) {
    long double v = 0;
    try {
        v = real_from_text(text);
    } catch (...) {
        return std::nullopt;
    }
    // Only NaN fails v == v, so NaN is rejected.
    if (!(v == v)) return std::nullopt;
    // The ±1e12 clamp keeps the rounding in range before the final clamp to 0..max.
    if (integer) v = static_cast<long double>(round_half_even(std::clamp(v, -1e12L, 1e12L)));
    return std::clamp(v, 0.0L, max);
}

// y = 255 gives 360 and y = 0 gives 0.
int mixer_hue_at(int y) { return std::clamp(round_int(y / 255.0L * 360), 0, 360); }

Rgb mixer_hsv_colour(long double hue_degrees, long double saturation, long double value) {
    long double r = 0, g = 0, b = 0;
    blend_hsv_to_rgb(hue_degrees, saturation, value, r, g, b);
    return Rgb{round_to_byte(r), round_to_byte(g), round_to_byte(b)};
}

RgbMap mixer_hue_bar() {
    RgbMap bar(1, 256);
    for (int i = 0; i < 256; ++i) bar(0, i) = mixer_hsv_colour(i / 255.0L * 360, 1, 255);
    return bar;
}

RgbMap mixer_square(int hue) {
    RgbMap sq(256, 256);
    for (int w = 0; w < 256; ++w) {
        Rgb* row = sq.row(w);
        // Row w sets the saturation to w / 255 and column c sets the value, at a fixed hue.
        for (int c = 0; c < 256; ++c) row[c] = mixer_hsv_colour(hue, w / 255.0L, c);
    }
    return sq;
}

Rgb mixer_mix(Rgb first, Rgb second, int position) {
    // Position runs 0..1000, and 500 gives the rounded average of the two colours.
    const long double x = position / 1000.0L;
    auto one = [x](uint8_t a, uint8_t b) { return round_to_byte(a * (1 - x) + b * x); };
    return Rgb{one(first.r, second.r), one(first.g, second.g), one(first.b, second.b)};
}

std::string mixer_real_text(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4Lf", v);
    return buf;
}

} // namespace vlr
