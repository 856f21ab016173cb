/*
 * Looks up an application's parameter values and an effect's parameter descriptions by key, each
 * by a linear scan in stored order where the first entry with that key wins. The typed getters all
 * go through find, which throws std::logic_error both for an unknown key and for a key stored with
 * another type.
 */
#include "velarium/effects/effect.h"

#include <stdexcept>

namespace vlr {

const EffectParams::Value& EffectParams::find(std::string_view key, ParamType type) const {
    for (const Value& v : values_)
        if (v.key == key) {
            if (v.type != type) throw std::logic_error("Effect parameter \"" + std::string(key) + "\" has another type");
            return v;
        }
    throw std::logic_error("No effect parameter \"" + std::string(key) + "\"");
}

const std::string& EffectParams::formula(std::string_view key) const { return find(key, ParamType::Formula).text; }
long double EffectParams::real(std::string_view key) const { return find(key, ParamType::Real).number; }
// The stored long double is cast to int32_t, which drops any fraction toward zero.
int32_t EffectParams::integer(std::string_view key) const {
    return static_cast<int32_t>(find(key, ParamType::Integer).number);
}
bool EffectParams::boolean(std::string_view key) const { return find(key, ParamType::Boolean).number != 0; }
int EffectParams::choice(std::string_view key) const { return static_cast<int>(find(key, ParamType::Choice).number); }

// Unlike the typed getters, this one checks no type, so any parameter answers with its stored
// text.
const std::string& EffectParams::text(std::string_view key) const {
    for (const Value& v : values_)
        if (v.key == key) return v.text;
    throw std::logic_error("No effect parameter \"" + std::string(key) + "\"");
}

const ParamSpec* Effect::param(std::string_view key) const {
    for (const ParamSpec& p : params)
        if (p.key == key) return &p;
    return nullptr;
}

} // namespace vlr
