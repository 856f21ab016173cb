// The tree evaluation (single points and blocks) against the plain list walk, on random formulas
// over every operation and function and on points that raise every evaluation error.
#include "expr/compiler.h"
#include "expr/parser.h"
#include "expr/program.h"
#include "expr/tree.h"
#include "base/random.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

namespace vlr {
namespace {

const char* const kFunctions1[] = {
#define VLR_X(name) #name,
    VLR_EXPR_FUNCTIONS1(VLR_X)
#undef VLR_X
};
const char* const kFunctions2[] = {
#define VLR_X(name) #name,
    VLR_EXPR_FUNCTIONS2(VLR_X)
#undef VLR_X
};

bool draws(const std::string& name) { return name == "RND" || name == "RANDOM" || name == "WHATEVER"; }

// Random formulas over all operators and functions, every operand in brackets so that nearly
// all of them compile.
class FormulaMaker {
public:
    explicit FormulaMaker(uint64_t seed) : rng_(seed) {}

    std::string make(int depth, bool allow_draws) {
        allow_draws_ = allow_draws;
        return term(depth);
    }

private:
    std::string term(int depth) {
        if (depth == 0 || pick(4) == 0) return leaf();
        // Each draw in its own statement, so the formulas do not depend on evaluation order.
        const size_t shape = pick(12);
        const std::string l = "(" + term(depth - 1) + ")";
        const std::string r = term(depth - 1);
        switch (shape) {
        case 0: return l + "+(" + r + ")";
        case 1: return l + "-(" + r + ")";
        case 2: return l + "*(" + r + ")";
        case 3: return l + "/(" + r + ")";
        case 4: return l + (pick(2) ? "DIV(" : "MOD(") + r + ")";
        case 5: {
            const char* exponents[] = {"2", "3", "4", "-1", "5", "2.5", "-2", "0"};
            return pick(2) ? l + "^" + exponents[pick(8)] : l + "^(" + r + ")";
        }
        case 6: return "-" + l;
        case 7: case 8: case 9: return function(kFunctions1, std::size(kFunctions1)) + l;
        default: return function(kFunctions2, std::size(kFunctions2)) + "(" + l + "," + r + ")";
        }
    }
    std::string function(const char* const* names, size_t count) {
        while (true) {
            std::string name = names[pick(count)];
            if (allow_draws_ || !draws(name)) return name;
        }
    }
    std::string leaf() {
        const char* numbers[] = {"0", "1", "0.5", "3", "2.5", "1E4000", "1E-4000", "255", "1E20"};
        return pick(3) ? std::string(1, "ABCDEXYT"[pick(8)]) : numbers[pick(std::size(numbers))];
    }
    size_t pick(size_t n) { return static_cast<size_t>(rng_() % n); }

    std::mt19937_64 rng_;
    bool allow_draws_ = false;
};

// Variable values: ordinary ones mostly, and those that make operations fail or overflow.
long double point_value(std::mt19937_64& rng) {
    const long double special[] = {0, 1, -1, 0.5L, 2, -3, 1e10L, 1e-10L, 1e3000L, -1e3000L, 1e-4940L,
                                   std::numeric_limits<long double>::infinity(),
                                   -std::numeric_limits<long double>::infinity(),
                                   std::numeric_limits<long double>::quiet_NaN(), 9.3e18L};
    if (rng() % 4 == 0) return special[rng() % std::size(special)];
    return std::uniform_real_distribution<double>(-4, 4)(rng);
}

// A value's bits, or the error class raised instead.
std::string outcome(TParser& p) {
    try {
        long double v = p.value();
        unsigned char bytes[10];
        std::memcpy(bytes, &v, 10);
        return std::string(reinterpret_cast<char*>(bytes), 10);
    } catch (const EEvaluationError& e) {
        return typeid(e).name();
    }
}

struct BatchOutcome {
    std::vector<long double> values;
    size_t failed = SIZE_MAX;
    std::string error;
};

BatchOutcome batch(TParser& p, const std::vector<std::vector<long double>>& vars, size_t n) {
    BatchOutcome o;
    const long double* ptrs[kVariableCount];
    for (int k = 0; k < kVariableCount; ++k) ptrs[k] = vars[k].empty() ? nullptr : vars[k].data();
    o.values.assign(n, 0);
    try {
        p.evaluate_batch(ptrs, n, o.values.data(), &o.failed);
    } catch (const EEvaluationError& e) {
        o.error = typeid(e).name();
        o.values.resize(o.failed);
    }
    return o;
}

bool same_bits(const std::vector<long double>& a, const std::vector<long double>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], 10) != 0) return false;
    }
    return true;
}

// Flags some earlier code may have left behind; evaluation must not be misled by them.
void leave_stale_flags(std::mt19937_64& rng) {
    const int flags[] = {0, FE_INVALID, FE_DIVBYZERO, FE_OVERFLOW};
    if (int f = flags[rng() % 4]) std::feraiseexcept(f);
}

TEST(ParserTree, MatchesTheListWalkOnRandomFormulas) {
    FormulaMaker maker(11);
    std::mt19937_64 rng(5);
    int compiled = 0, failures = 0, trees = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const std::string text = maker.make(1 + trial % 5, trial % 10 == 0);
        TParser fast, plain;
        try {
            fast.set_expression(text);
        } catch (const EMathParserError&) {
            continue;
        }
        ++compiled;
        plain.set_plain(true);
        plain.set_expression(text);
        SCOPED_TRACE(text);

        // Every program without draws compiles to a tree.
        const Program& program = *fast.program();
        if (!program.uses_random && program.ops.back().code != OpCode::Nop) {
            std::vector<long double> cells = program.initial;
            std::vector<long double*> at;
            for (long double& c : cells) at.push_back(&c);
            bool int_zero = false;
            Tree tree;
            tree.build(program, at.data(), &int_zero);
            ASSERT_FALSE(tree.empty());
            ++trees;
        }

        // Point by point.
        const uint32_t seed = static_cast<uint32_t>(rng());
        for (int i = 0; i < 12; ++i) {
            for (int k = 0; k < kVariableCount; ++k) fast.var(k) = plain.var(k) = point_value(rng);
            random::seed(seed + static_cast<uint32_t>(i));
            leave_stale_flags(rng);
            const std::string a = outcome(plain);
            random::seed(seed + static_cast<uint32_t>(i));
            leave_stale_flags(rng);
            const std::string b = outcome(fast);
            if (a.size() != 10) ++failures;
            ASSERT_EQ(a, b) << "point " << i;
        }

        // Blocks: the first failing point, its error and the values before it.
        const size_t n = 150;
        std::vector<std::vector<long double>> vars(kVariableCount);
        const bool rare_specials = trial % 2 == 0;  // mostly ordinary points, so blocks pass whole
        for (int k = 0; k < kVariableCount; ++k) {
            if (k == 3) continue;  // D keeps the evaluator's own value
            for (size_t i = 0; i < n; ++i) {
                long double v = point_value(rng);
                if (rare_specials && i % 50 != 49 && !std::isfinite(v)) v = 0.25L;
                vars[k].push_back(v);
            }
        }
        fast.D = plain.D = 0.75L;
        random::seed(seed);
        leave_stale_flags(rng);
        BatchOutcome a = batch(plain, vars, n);
        random::seed(seed);
        leave_stale_flags(rng);
        BatchOutcome b = batch(fast, vars, n);
        EXPECT_EQ(a.failed, b.failed);
        EXPECT_EQ(a.error, b.error);
        EXPECT_TRUE(same_bits(a.values, b.values));
        EXPECT_EQ(fast.D, 0.75L);  // variables are restored after a batch
        EXPECT_EQ(std::memcmp(&fast.X, &plain.X, 10), 0);
    }
    // Enough formulas compile, and enough points fail, to cover both outcomes.
    EXPECT_GT(compiled, 2000);
    EXPECT_GT(trees, 1500);
    EXPECT_GT(failures, 2000);
}

TEST(ParserTree, ErrorsAndTheirPrecedence) {
    struct Case {
        const char* text;
        long double x;
        const char* error;  // nullptr: a value
    };
    const long double inf = std::numeric_limits<long double>::infinity();
    const Case cases[] = {
        {"(x+1)DIV(x*0)", 2, "EDivByZero"},
        {"(x+1)MOD(x-x)", 2, "EDivByZero"},
        {"(1/(x-x))+((x)DIV(0))", 2, "EDivByZero"},  // outranks the division by zero
        {"(1/(x-x))+(sqrt(-x))", 2, "EZeroDivide"},
        {"(x*x*x)*(x*x)", 1e3000L, "EOverflow"},
        {"(x-x)*(x*2)", inf, "EInvalidOp"},
        {"min((x*2)-(x*3),1)", inf, "EInvalidOp"},  // the NaN is dropped, the flag stays
        {"1/((x*x)*(x*x))", 1e3000L, "EOverflow"},  // 1/inf = 0, the flag stays
        {"(x^-1)*(1/x)", 0, "EZeroDivide"},
        {"(x+1)/3", inf, nullptr},                  // infinite operands raise nothing
        {"sqrt((x-0.5)^2+(x-0.5)^2)", -2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TParser fast, plain;
        fast.set_expression(c.text);
        plain.set_plain(true);
        plain.set_expression(c.text);
        fast.X = plain.X = c.x;
        const std::string a = outcome(plain), b = outcome(fast);
        EXPECT_EQ(a, b);
        if (c.error) {
            EXPECT_NE(a.find(c.error), std::string::npos) << a;
        } else {
            EXPECT_EQ(a.size(), 10u);
        }
    }
}

}  // namespace
}  // namespace vlr
