#pragma once
// The "Presets:" box: eight mapping fields, each asking for a few numbers and writing the two formula
// fields from them.
#include "tidewarp/core/field.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tidewarp {

enum class Preset {
    SpherizePower,     // "Spherize (power)"
    RotateSin,         // "Rotate (sin)"
    RotateLinear,      // "Rotate (linear)"
    WaveOscillatory,   // "Wave (oscillatory)"
    WaveCircular,      // "Wave (circular)"
    WaterCurrent,      // "Water current"
    CircularMotion,    // "Circular motion"
    AsymptoticMotion,  // "Asymptotic motion"
};
inline constexpr int kPresetCount = 8;

// One input box: its title, prompt (lines separated by "\n") and default answer.
struct PresetQuestion {
    std::string title, prompt, default_answer;
};

struct PresetInfo {
    Preset preset;
    std::string name;  // the entry in the "Presets:" box
    FieldForm form;    // the form button it presses
    std::vector<PresetQuestion> questions;  // asked in this order
};

// The eight presets in the order of the box.
const std::vector<PresetInfo>& presets();
const PresetInfo& preset_info(Preset p);

// A number written into a formula: fixed notation with 3 digits after "." after rounding to 4
// significant digits (1.05 -> "1.050", 2 -> "2.000", 12345 -> "12340.000"); one rounding, halves to
// even, at the 4th significant digit or the 3rd decimal, whichever comes first (0.12345 -> "0.123").
// Throws the floating-point error for a value that is not finite.
std::string preset_number(long double n);

struct PresetFormulas {
    FieldForm form;
    std::string first, second;
};

// The formulas of a preset from its answers (one per question, in order). Throws vlr::Error when the
// count is wrong, the floating-point error for an answer that is not finite, and "Floating point
// division by zero" for "Water current" answered with 0.
PresetFormulas preset_formulas(Preset p, std::span<const long double> answers);
// The same from the input boxes' texts; a text that is not a number throws the conversion error
// ("'...' is not a valid floating point value") and nothing is written.
PresetFormulas preset_formulas_from_text(Preset p, std::span<const std::string> answers);

} // namespace tidewarp
