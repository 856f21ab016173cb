#pragma once
// Numbers typed into the settings fields.
#include "base/error.h"
#include "imaging/numbers.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <string>

namespace tidewarp {

// A number typed into a settings field ("." or "," as separator); nullopt when it is not one.
inline std::optional<long double> number_of(const QString& text) {
    std::string t = text.trimmed().toStdString();
    for (int pass = 0; pass < 2; ++pass) {
        try {
            return vlr::parse_real(t);
        } catch (const vlr::Error&) {
            std::replace(t.begin(), t.end(), ',', '.');
        }
    }
    return std::nullopt;
}

// The same, where a text that is not a number is refused with the conversion error
// ("'abc' is not a valid floating point value").
inline long double number_or_throw(const QString& text) {
    if (auto v = number_of(text)) return *v;
    throw vlr::Error("'" + text.trimmed().toStdString() + "' is not a valid floating point value");
}

} // namespace tidewarp
