#pragma once
// Compiles formula text into a Program, or throws the compilation error.
#include "expr/program.h"

#include <memory>
#include <string_view>

namespace vlr {

// Longest formula (after trimming) the compiler reads; longer text is a syntax error.
constexpr size_t kMaxFormulaLength = 10000;

std::shared_ptr<Program> compile_formula(std::string_view text);

} // namespace vlr
