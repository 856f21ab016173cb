// The compiler's recogniser (remembering results, skipping occurrences that cannot be accepted)
// against the rules as written, on random formulas; and its bounds on pathological text.
#include "expr/compiler.h"
#include "expr/parser.h"
#include "expr/program.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <typeinfo>

namespace vlr {
namespace {

// Error class and message, or the program's kinds and its operand wiring.
std::string outcome(const std::string& text, bool plain) {
    try {
        auto p = compile_formula(text, plain);
        std::string r = p->kinds();
        r.append(" |");
        for (const Operation& op : p->ops) {
            r.append(" ").append(std::to_string(static_cast<int>(op.code))).append(":");
            r.append(std::to_string(op.a)).append(",").append(std::to_string(op.b)).append(",");
            r.append(std::to_string(op.result));
        }
        for (long double v : p->initial) r.append(" ").append(std::to_string(static_cast<double>(v)));
        return r;
    } catch (const EMathParserError& e) {
        std::string r = typeid(e).name();
        r.append(": ").append(e.what());
        return r;
    }
}

TEST(Compiler, FastRecogniserMatchesTheRulesAsWritten) {
    const char* tokens[] = {"A", "X", "2", "1E-5", "PI", "-2", "+", "-", "*", "/", "^", "DIV", "MOD",
                            "(", ")", "SIN(", "MIN(", ",", "-(", "E", "1.5", "-PI", "--", "(A)"};
    std::mt19937 rng(7);
    int compiled = 0;
    for (int trial = 0; trial < 30000; ++trial) {
        std::string text;
        int count = 1 + static_cast<int>(rng() % 10);
        for (int t = 0; t < count; ++t) text += tokens[rng() % std::size(tokens)];
        std::string fast = outcome(text, false);
        std::string plain = outcome(text, true);
        if (fast.find("Error") == std::string::npos && fast.find("Exception") == std::string::npos) ++compiled;
        ASSERT_EQ(fast, plain) << text;
    }
    EXPECT_GT(compiled, 1000);  // the random text compiles often enough to exercise the shapes
}

// open repeated n times, then middle, then close repeated n times.
std::string nest(const std::string& open, int n, const std::string& middle, const std::string& close) {
    std::string s;
    for (int i = 0; i < n; ++i) s.append(open);
    s.append(middle);
    for (int i = 0; i < n; ++i) s.append(close);
    return s;
}

TEST(Compiler, PathologicalTextIsBounded) {
    // Deep bracket nesting and long chains neither overflow the stack nor take long: validation
    // deeper than 1000 brackets or pieces is refused as too many nestings.
    EXPECT_NO_THROW(compile_formula(nest("(", 900, "X", ")")));
    EXPECT_THROW(compile_formula(nest("(", 4000, "X", ")")), ETooManyNestings);
    EXPECT_THROW(compile_formula(nest("-(", 2000, "X", ")")), ETooManyNestings);
    std::string chain = "A";
    for (int i = 0; i < 2000; ++i) chain += "-A";
    EXPECT_THROW(compile_formula(chain), ETooManyNestings);
    std::string pairs;
    for (int i = 0; i < 600; ++i) pairs += "(A-A)-";
    EXPECT_THROW(compile_formula(pairs.append("A")), ETooManyNestings);
    pairs.pop_back();
    EXPECT_THROW(compile_formula(pairs), ESyntaxError);
    std::string too_long(kMaxFormulaLength + 1, '1');
    EXPECT_THROW(compile_formula(too_long), ESyntaxError);
    EXPECT_NO_THROW(compile_formula(nest("0", kMaxFormulaLength - 1, "1", "")));
}

}  // namespace
}  // namespace vlr
