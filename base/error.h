#pragma once
// The one error type of the logic libraries: its message is what the user sees.
#include <stdexcept>
#include <string>

namespace vlr {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vlr
