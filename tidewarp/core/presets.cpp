/*
 * Keeps the preset table in one static vector, and turns a preset's answers into its two formula
 * texts. `preset_formulas` checks the answer count, formats each answer with `preset_number` and
 * splices the results into that preset's templates. `preset_formulas_from_text` first parses the
 * box texts and then does the same.
 */
#include "tidewarp/core/presets.h"

#include "imaging/numbers.h"

#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdlib>

namespace tidewarp {

namespace {

// Entries must stay in the enum's order, since `preset_info` indexes this table by the enum value.
std::vector<PresetInfo> make_presets() {
    const PresetQuestion frequency{"Oscilation frequency", "Insert oscilation frequency:", "1"};
    const PresetQuestion magnitude{"Oscilation magnitude", "Insert magnitude:", "1"};
    const std::vector<PresetQuestion> motion{{"Effect X magnitude", "Insert effect X magnitude:", "1"},
                                             {"Effect Y magnitude", "Insert effect Y magnitude:", "1"}};
    return {
        {Preset::SpherizePower, "Spherize (power)", FieldForm::Polar,
         {{"Spherization degree", "Insert spherization degree\n>1 dilatation\n<1 contraction", "1.05"}}},
        {Preset::RotateSin, "Rotate (sin)", FieldForm::Polar,
         {{"Number of oscilations", "Insert oscilation number:", "1"}, magnitude}},
        {Preset::RotateLinear, "Rotate (linear)", FieldForm::Polar,
         {{"Effect magnitude", "Insert effect magnitude:", "1"}}},
        {Preset::WaveOscillatory, "Wave (oscillatory)", FieldForm::Cartesian, {frequency, magnitude}},
        {Preset::WaveCircular, "Wave (circular)", FieldForm::Cartesian, {frequency, magnitude}},
        {Preset::WaterCurrent, "Water current", FieldForm::Cartesian,
         {{"Angle", "Insert the angle (radians):", "1"}}},
        {Preset::CircularMotion, "Circular motion", FieldForm::Cartesian, motion},
        {Preset::AsymptoticMotion, "Asymptotic motion", FieldForm::Cartesian, motion},
    };
}

// A NaN gives the invalid-operation error; either infinity gives the overflow error.
[[noreturn]] void throw_not_finite(long double v) {
    if (std::isnan(v)) throw vlr::EInvalidOp("Invalid floating point operation");
    throw vlr::EOverflow("Floating point overflow");
}

} // namespace

const std::vector<PresetInfo>& presets() {
    // Built on the first call only; every later call returns the same table.
    static const std::vector<PresetInfo> table = make_presets();
    return table;
}

// `at` throws for a value outside the table's eight entries.
const PresetInfo& preset_info(Preset p) { return presets().at(static_cast<size_t>(p)); }

std::string preset_number(long double n) {
    if (!std::isfinite(n)) throw_not_finite(n);
    // One rounding, at the 4th significant digit or the 3rd decimal, whichever comes first; both
    // are the same for 1 <= |n| < 10, and the decimals decide below 1.
    char buf[64];
    const long double a = std::fabs(n);
    std::string digits;  // the rounded magnitude in thousandths
    // Fixed notation with 3 decimals already gives the thousandths: 1.05 gives "1.050", so the
    // digits are "1050"; 0.12345 gives "0.123", so the digits are "0123".
    if (a < 10) {
        const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, 3);
        for (const char* c = buf; c != res.ptr; ++c)
            if (*c != '.') digits += *c;
    } else {
        // "d.ddde+x" = M x 10^(x - 3), M = dddd: M followed by x zeros thousandths
        const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 3);
        const std::string_view text(buf, size_t(res.ptr - buf));
        const size_t e = text.find('e');
        for (char c : text.substr(0, e))
            if (c != '.') digits += c;
        digits.append(size_t(std::atoi(std::string(text.substr(e + 1)).c_str())), '0');
    }
    // An all-zero string has no non-zero digit, so `find` returns npos; the min clamps it and the
    // erase leaves the string empty.
    const size_t lead = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, lead);
    const bool zero = digits.empty();
    // Padding to 4 digits keeps at least one digit before the point, so "123" becomes "0123" and
    // then "0.123".
    if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
    // A negative value that rounds to zero, such as -0.0004, is written "0.000" without a sign.
    std::string out = std::signbit(n) && !zero ? "-" : "";
    out += digits.substr(0, digits.size() - 3);
    out += '.';
    out += digits.substr(digits.size() - 3);
    return out;
}

PresetFormulas preset_formulas(Preset p, std::span<const long double> answers) {
    const PresetInfo& info = preset_info(p);
    // The count is checked before any formatting, so a wrong count throws this error even if an
    // answer is not finite.
    if (answers.size() != info.questions.size())
        throw vlr::Error("The preset \"" + info.name + "\" needs " + std::to_string(info.questions.size()) +
                         " answers.");
    std::vector<std::string> s;
    // Every answer is formatted here, so a non-finite answer throws before any formula is built.
    for (long double a : answers) s.push_back(preset_number(a));
    switch (p) {
    case Preset::SpherizePower:
        return {info.form, "sqr(d)+(1-d)*d^" + s[0], "a"};
    case Preset::RotateSin:
        return {info.form, "d", "a+sin(" + s[0] + "*pi*d)*(" + s[1] + "/50)"};
    case Preset::RotateLinear:
        return {info.form, "d", "a+(1-d)*(" + s[0] + "/50)"};
    case Preset::WaveOscillatory:
        return {info.form, "x*d+(1-d)*(x+sin(y*pi*2*" + s[0] + ")*(" + s[1] + "/50))",
                "y*d+(1-d)*(y+sin(x*pi*2*" + s[0] + ")*(" + s[1] + "/50))"};
    case Preset::WaveCircular:
        return {info.form, "x*d+(1-d)*(x+sin(y*pi*2*" + s[0] + ")*(" + s[1] + "/50))",
                "y*d+(1-d)*(y-cos(x*pi*2*" + s[0] + ")*(" + s[1] + "/50))"};
    case Preset::WaterCurrent: {
        // k = 1 / t
        if (answers[0] == 0) throw vlr::EZeroDivide("Floating point division by zero");
        // The reciprocal of the raw answer is rounded once, so an answer of 3 gives "0.333".
        const std::string k = preset_number(1 / answers[0]);
        return {info.form, "x+0.05*(1-d)*(d^(" + k + "))*cos(" + k + "*a)",
                "y+0.05*(1-d)*(d^(" + k + "))*sin(" + k + "*a)"};
    }
    case Preset::CircularMotion:
        // the X magnitude moves x, the Y magnitude moves y
        return {info.form, "x+(1-d)*(" + s[0] + "/50)", "y+(1-d)*(" + s[1] + "/50)"};
    case Preset::AsymptoticMotion:
        // The Y magnitude drives the x shift, scaled by y, and the X magnitude drives the y shift,
        // scaled by x.
        return {info.form, "x+(1-d)*(" + s[1] + "/50*y)", "y+(1-d)*(" + s[0] + "/50*x)"};
    }
    // Reached only for an enum value outside the eight cases.
    throw vlr::Error("Unknown preset");
}

PresetFormulas preset_formulas_from_text(Preset p, std::span<const std::string> answers) {
    std::vector<long double> values;
    // `parse_real` throws on the first text that is not a number, so no formulas are returned.
    for (const std::string& a : answers) values.push_back(vlr::parse_real(a));
    return preset_formulas(p, values);
}

} // namespace tidewarp
