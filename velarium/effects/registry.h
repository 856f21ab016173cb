#pragma once
// The one list of effects. Windows, presets, the associated effect and `vlr effect` find an effect
// here by its short name and check its parameters here.
#include "velarium/effects/effect.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlr {

// Every effect, in a fixed order (the order `vlr effect --list` prints).
const std::vector<const Effect*>& all_effects();

// The effect of that short name (exact, case-sensitive), or null.
const Effect* find_effect(std::string_view name);
// The same; throws vlr::Error "Unknown effect \"NAME\"" when there is none.
const Effect& effect_named(std::string_view name);

using ParamText = std::pair<std::string, std::string>;  // KEY, VALUE as typed

// "KEY=VALUE" split at its first "="; throws vlr::Error "\"TEXT\" is not KEY=VALUE" when there is no
// "=" or the key is empty.
ParamText split_param(const std::string& text);

// Checks the given KEY=VALUE texts against the effect's descriptions and fills in the defaults of the
// keys not given. Throws vlr::Error naming the effect and the key:
//   unknown key:  Effect "formula" has no parameter "q" (its parameters: r, g, b, a)
//   given twice:  Parameter "r" of "formula" is given twice
//   bad value:    Parameter "radius" of "blur": "abc" is not a number
//                 (a whole number, true or false, one of: A, B, ...)
//   out of range: Parameter "radius" of "blur": 0 is out of range 1..100
//                 (is less than MIN, is more than MAX where the range is open on one side)
// Formulas are not compiled here: the effect compiles them when it runs.
EffectParams parse_effect_params(const Effect& effect, const std::vector<ParamText>& given);

// The defaults of every parameter.
inline EffectParams default_effect_params(const Effect& effect) { return parse_effect_params(effect, {}); }

// One line of `vlr effect --list`: the name, then KEY=DEFAULT for every parameter in order
// ("formula r=a g=b b=c a=d"); a default that is empty or holds blanks is written in double quotes.
std::string effect_synopsis(const Effect& effect);

} // namespace vlr
