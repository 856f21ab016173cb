/*
 * Keeps the single list of effects and turns typed KEY=VALUE texts into checked parameter values.
 * all_effects builds the list once, and find_effect and effect_named scan it by exact name.
 * parse_effect_params first matches each given pair to a parameter slot by key, rejecting unknown
 * and repeated keys. It then walks the parameters in declared order, parsing either the given text
 * or the default through parse_value, which reports a bad value by calling a fail callback that
 * throws with the effect's and the key's names. effect_synopsis writes the defaults back out as
 * one line.
 */
#include "velarium/effects/registry.h"

#include "velarium/effects/associated_entry.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/effects/gradient.h"
#include "velarium/effects/colour_control.h"
#include "velarium/effects/jpeg_repair.h"
#include "velarium/effects/opacity_functions.h"
#include "velarium/effects/convolution.h"
#include "velarium/effects/pixel_formula.h"
#include "velarium/effects/resample.h"
#include "velarium/effects/retouch.h"
#include "velarium/effects/text_render.h"
#include "velarium/effects/shape_entries.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace vlr {

// A function-local static, so the entries are gathered once, on the first call, with thread-safe
// initialisation; later calls return the same vector.
const std::vector<const Effect*>& all_effects() {
    // The fixed order of the list; a new effect module adds its entry here.
    static const std::vector<const Effect*> list{
        &pixel_formula_effect(),
        &associated_effect(),
        &jpeg_repair_effect(),
        &resize_effect(),
        &conv3x3_effect(),
        &mxn_effect(),
        &gauss_effect(),
        &geometric_effect(),
        &nonlinear_gauss_effect(),
        &box_effect(),
        &max_effect(),
        &min_effect(),
        &icp_effect(),
        &gradient_effect(),
        &colour_control_effect(),
        &colour_equations_effect(),
        &susan_effect(),
        &susan_fast_effect(),
        &edge_enhance_effect(),
        &text_effect(),
        &selection_function_effect(),
        &colour_selection_effect(),
        &grow_effect(),
        &shrink_effect(),
        &parametric_effect(),
        &implicit_effect(),
        &ifs_effect(),
    };
    return list;
}

const Effect* find_effect(std::string_view name) {
    // A linear scan in list order, so if two entries shared a name the earlier one would be found.
    for (const Effect* e : all_effects())
        if (e->name == name) return e;
    return nullptr;
}

const Effect& effect_named(std::string_view name) {
    if (const Effect* e = find_effect(name)) return *e;
    throw Error("Unknown effect \"" + std::string(name) + "\"");
}

ParamText split_param(const std::string& text) {
    // The split is at the first "=", so "r=a=b" gives key "r" and value "a=b". An empty value, as
    // in "r=", is accepted here and left to the parameter's type to judge.
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) throw Error("\"" + text + "\" is not KEY=VALUE");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string number_text(long double v) {
    char buf[64];
    // Up to 15 significant digits with no trailing zeros, so range messages read "1..100" rather
    // than "1.000000..100.000000".
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    return buf;
}

std::string joined(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& item : items) s += (s.empty() ? "" : ", ") + item;
    return s;
}

// One value checked against its description; `fail` throws with the effect's and the key's names.
template <class Fail>
EffectParams::Value parse_value(const ParamSpec& desc, const std::string& text, const Fail& fail) {
    // The typed text is stored as given for every type; number starts at 0 and is only meaningful
    // for the numeric, boolean and choice types.
    EffectParams::Value v{desc.key, desc.type, text, 0};
    switch (desc.type) {
    case ParamType::Formula:
    // Formulas and texts are kept without any check; formulas are compiled only when the effect
    // runs.
    case ParamType::Text: return v;
    case ParamType::Real:
        try {
            v.number = real_from_text(text);
        } catch (const Error&) {
            fail("\"" + text + "\" is not a number");
        }
        break;
    case ParamType::Integer:
        try {
            v.number = integer_from_text(text);
        } catch (const Error&) {
            fail("\"" + text + "\" is not a whole number");
        }
        break;
    case ParamType::Boolean: {
        // Blanks are trimmed and case is ignored, so " Yes " gives 1 and "OFF" gives 0. Booleans
        // return before the range check below.
        const std::string t = lower(trimmed(text));
        if (t == "true" || t == "1" || t == "yes" || t == "on") v.number = 1;
        else if (t == "false" || t == "0" || t == "no" || t == "off") v.number = 0;
        else fail("\"" + text + "\" is not true or false");
        return v;
    }
    case ParamType::Choice: {
        const std::string t = lower(trimmed(text));
        // The value is the index of the first item matching without regard to case. With the
        // resize kernel list, "lanczos sharpest" gives 14.
        for (size_t i = 0; i < desc.items.size(); ++i)
            if (lower(desc.items[i]) == t) {
                v.number = static_cast<long double>(i);
                return v;
            }
        fail("\"" + text + "\" is not one of: " + joined(desc.items));
        return v;
    }
    }
    // Reals and integers: the inclusive range, where there is one.
    if ((desc.min && v.number < *desc.min) || (desc.max && v.number > *desc.max)) {
        const std::string lo = desc.min ? number_text(*desc.min) : "", hi = desc.max ? number_text(*desc.max) : "";
        fail(number_text(v.number) + (desc.min && desc.max ? " is out of range " + lo + ".." + hi
                                      : desc.min              ? " is less than " + lo
                                                              : " is more than " + hi));
    }
    return v;
}

} // namespace

EffectParams parse_effect_params(const Effect& effect, const std::vector<ParamText>& given) {
    // One slot per declared parameter, holding a pointer into `given`; `given` outlives every use,
    // since the slots are read only within this call.
    std::vector<const std::string*> chosen(effect.params.size(), nullptr);
    for (const ParamText& kv : given) {
        const auto it = std::find_if(effect.params.begin(), effect.params.end(),
                                     [&](const ParamSpec& p) { return p.key == kv.first; });
        if (it == effect.params.end()) {
            std::vector<std::string> keys;
            for (const ParamSpec& p : effect.params) keys.push_back(p.key);
            throw Error("Effect \"" + effect.name + "\" has no parameter \"" + kv.first + "\"" +
                        (keys.empty() ? " (it has none)" : " (its parameters: " + joined(keys) + ")"));
        }
        const std::string*& slot = chosen[size_t(it - effect.params.begin())];
        // Any repeat of a key throws, even when both values are the same.
        if (slot) throw Error("Parameter \"" + kv.first + "\" of \"" + effect.name + "\" is given twice");
        slot = &kv.second;
    }
    std::vector<EffectParams::Value> values;
    values.reserve(effect.params.size());
    for (size_t i = 0; i < effect.params.size(); ++i) {
        const ParamSpec& desc = effect.params[i];
        const auto fail = [&](const std::string& what) {
            throw Error("Parameter \"" + desc.key + "\" of \"" + effect.name + "\": " + what);
        };
        // Defaults go through the same parsing and range checks, so a default outside its range
        // throws with the key's name, just as a typed value would.
        values.push_back(parse_value(desc, chosen[i] ? *chosen[i] : desc.default_value, fail));
    }
    return EffectParams(std::move(values));
}

std::string effect_synopsis(const Effect& effect) {
    std::string line = effect.name;
    for (const ParamSpec& p : effect.params) {
        // A default that is empty or contains whitespace is quoted, so the kernel's default prints
        // as kernel="Lanczos Sharpest"; any quotes inside the value are not escaped.
        const bool quote = p.default_value.empty() ||
                           std::any_of(p.default_value.begin(), p.default_value.end(),
                                       [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
        line += " " + p.key + "=" + (quote ? "\"" + p.default_value + "\"" : p.default_value);
    }
    return line;
}

} // namespace vlr
