#pragma once
// Evaluator errors named by the formula field they came from: "R: Error parsing expression: ...".
// The error keeps its class (a compile error stays a compile error, an evaluation error an
// evaluation error), so callers that tell them apart still can.
#include <exception>
#include <string>

namespace vlr {

// Rethrows `error` with "<label> " before its message when it is an evaluator error
// (EMathParserError and its subclasses), as the same class; any other exception unchanged.
[[noreturn]] void rethrow_for_field(std::exception_ptr error, const std::string& label);

// The same for the exception being handled (call inside a catch block).
[[noreturn]] inline void rethrow_for_field(const std::string& label) {
    rethrow_for_field(std::current_exception(), label);
}

// Runs fn(); an evaluator error it throws is rethrown named by `label`.
template <class Fn>
decltype(auto) in_field(const std::string& label, Fn&& fn) {
    try {
        return fn();
    } catch (...) {
        rethrow_for_field(label);
    }
}

} // namespace vlr
