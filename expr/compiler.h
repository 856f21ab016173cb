#pragma once
// Compiles formula text into a Program, or throws the compilation error.
#include "expr/program.h"

#include <memory>
#include <string_view>

namespace vlr {

// Longest formula (after trimming) the compiler reads; longer text is a syntax error.
constexpr size_t kMaxFormulaLength = 10000;

// plain: recognise terms exactly as the rules are written, without remembering results or
// skipping occurrences that cannot be accepted (exponential on some text; for tests).
std::shared_ptr<Program> compile_formula(std::string_view text, bool plain = false);

} // namespace vlr
