#pragma once
// The colour mixer: one current colour held in four synchronised forms (integer and real RGB, integer
// and real HSV), the pictures to pick from (hue bar, saturation/value square) and the blend of two
// mixing colours. No widgets: the "Mixer" window types, picks and shows through these.
#include "imaging/map.h"

#include <optional>
#include <string>

namespace vlr {

// The set of fields the window recomputes from.
enum class MixerSource { IntegerRgb, RealRgb, IntegerHsv, RealHsv };

struct MixerColour {
    int R = 255, G = 255, B = 255;         // 0..255
    long double r = 1, g = 1, b = 1;       // 0..1
    int H = 0, S = 0, V = 255;             // H 0..360 degrees, S and V 0..255
    long double h = 0, s = 0, v = 1;       // 0..1, h a fraction of a full turn
    Rgb swatch{255, 255, 255};             // the current colour
};

// Recomputes every form from the source set:
// RGB side: real source R = Round(255 r) ...; integer source r = R / 255 ...; h, s, v = RGB_to_HSV of
// (R, G, B) with an undefined hue taken as 0; H = Round(360 h), S = Round(255 s), V = Round(255 v).
// HSV side: real source H = Round(360 h), S = Round(255 s), V = Round(255 v); integer source
// h = H / 360, s = S / 255, v = V / 255; (R', G', B') = the 0..255 HSV to RGB of the blending modes with
// hue H degrees, saturation S / 255, value V; R = Round(R') ...; r = R' / 255 ....
// The swatch takes (R, G, B). Round is half to even.
void mixer_recompute(MixerColour& c, MixerSource source);

// A field's typed text as its value: read as a real ("." or ","), rounded for an integer field and
// limited to 0..max; nullopt for text that is not a number (ignored by the window).
std::optional<long double> mixer_field_value(const std::string& text, long double max, bool integer);

// "H:" from a press or drag on the hue bar at row y: min(max(Round(y / 255 x 360), 0), 360).
int mixer_hue_at(int y);

// The 0..255 HSV to RGB of the blending modes, hue in degrees, saturation 0..1, value 0..255,
// each channel rounded half to even and limited to a byte.
Rgb mixer_hsv_colour(long double hue_degrees, long double saturation, long double value);

// The hue bar (1 x 256 colours; the window draws each row 25 pixels wide): row i has hue
// i / 255 x 360 degrees at full saturation and value 255.
RgbMap mixer_hue_bar();
// The saturation/value square, 256 x 256: pixel (column c, row w) has hue `hue` degrees, saturation
// w / 255 and value c.
RgbMap mixer_square(int hue);

// Mix of the two mixing colours at slider position 0..1000: x = position / 1000,
// R = Round(r1 (1 - x) + r2 x), likewise G and B.
Rgb mixer_mix(Rgb first, Rgb second, int position);

// The fields' texts: reals with 4 decimals.
std::string mixer_real_text(long double v);

} // namespace vlr
