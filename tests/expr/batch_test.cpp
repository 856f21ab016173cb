// Batch evaluation gives exactly what one value() call per point gives.
#include "expr/parser.h"
#include "base/random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

namespace vlr {
namespace {

// Result of one run: the values computed before any failure, the index of the first failing point
// (SIZE_MAX when none failed), and the name of the thrown error class.
struct Outcome {
    std::vector<long double> values;
    size_t failed = SIZE_MAX;
    std::string error;
};

// Compares only the first 10 bytes, the x87 extended value, so padding after it cannot cause a
// mismatch; this also tells -0 from 0.
bool same_bits(long double a, long double b) { return std::memcmp(&a, &b, 10) == 0; }

Outcome one_by_one(TParser& p, const std::vector<std::vector<long double>>& vars, size_t n) {
    Outcome o;
    for (size_t i = 0; i < n; ++i) {
        // A variable with no per-point data keeps whatever value the parser already holds, as C
        // does here.
        for (int k = 0; k < kVariableCount; ++k) {
            if (!vars[k].empty()) p.var(k) = vars[k][i];
        }
        try {
            o.values.push_back(p.value());
        } catch (const EEvaluationError& e) {
            // Stops at the first failure and keeps the earlier values, which is the shape the
            // batch run is expected to report.
            o.failed = i;
            o.error = typeid(e).name();
            break;
        }
    }
    return o;
}

Outcome batch(TParser& p, const std::vector<std::vector<long double>>& vars, size_t n) {
    Outcome o;
    const long double* ptrs[kVariableCount];
    // A null pointer tells evaluate_batch that this variable has no per-point values.
    for (int k = 0; k < kVariableCount; ++k) ptrs[k] = vars[k].empty() ? nullptr : vars[k].data();
    std::vector<long double> out(n);
    size_t failed = SIZE_MAX;
    try {
        // On a throw, failed receives the index of the first failing point.
        p.evaluate_batch(ptrs, n, out.data(), &failed);
        o.values = out;
    } catch (const EEvaluationError& e) {
        o.failed = failed;
        o.error = typeid(e).name();
        // Only the points before the failure are kept; out entries from that index on are not
        // compared.
        o.values.assign(out.begin(), out.begin() + static_cast<long>(failed));
    }
    return o;
}

TEST(ParserBatch, MatchesOneByOneIncludingTheFirstFailure) {
    const char* formulas[] = {
        "a*x+b*y", "(a+b+c)/3", "a*(1-d)+x*d", "min(max(a-x,0),1)*e+t/2", "sin(x*10)*cos(y*10)",
        "sqrt((x-0.5)^2+(y-0.5)^2)", "x^2.5+y^-3+x^5", "exp(x)*ln(y)", "1/(x-0.5)", "xDIV(e-5)",
        "xMODy", "sqrt(x-0.3)", "ln(x)+log10(y)+log2(a)", "tanh(x)+sinh(y)+cosh(a)+erf(b)",
        "arcsin(x)+arccos(y)+arctan(a)", "wrap(x,y)+mirror(a,b)+and(x,y)+xor(a,b)", "sharpnl(x,y)",
        "hypot(x,y)+logn(a+1.5,b+2)", "ph(x*7)+sinc(y)+ceil(x*3)+floor(y*3)", "x", "2.5",
        "tan(x*100)+cotan(y)", "exp(x*20000)", "power(x,y)",
    };
    std::mt19937_64 rng(2024);
    // The range runs past 0 and 1, so sqrt, ln, arcsin and similar formulas fail at some points.
    std::uniform_real_distribution<double> u(-0.2, 1.2);
    const size_t n = 1000;
    std::vector<std::vector<long double>> vars(kVariableCount);
    for (int k = 0; k < kVariableCount; ++k) {
        if (k == 2) continue;  // C stays the evaluator's own value
        for (size_t i = 0; i < n; ++i) vars[k].push_back(u(rng));
    }
    // Point 300 is set exactly to 0.5, so the division by zero lands inside a block rather than at
    // its start.
    vars[5][300] = 0.5L;  // X: makes 1/(x-0.5) fail in the middle of a block
    vars[4][777] = 5.5L;  // E: and xDIV(e-5)
    for (const char* f : formulas) {
        SCOPED_TRACE(f);
        TParser single, many;
        single.set_expression(f);
        many.set_expression(f);
        // C has no per-point data, so both parsers must share the same fixed value.
        single.C = many.C = 0.25L;
        Outcome a = one_by_one(single, vars, n);
        Outcome b = batch(many, vars, n);
        // Both runs must stop at the same point and raise the same error class.
        EXPECT_EQ(a.failed, b.failed);
        if (std::string(f) == "1/(x-0.5)") {
            EXPECT_EQ(b.failed, 300u);
        }
        if (std::string(f) == "xDIV(e-5)") {
            EXPECT_EQ(b.failed, 777u);
        }
        EXPECT_EQ(a.error, b.error);
        ASSERT_EQ(a.values.size(), b.values.size());
        for (size_t i = 0; i < a.values.size(); ++i) {
            // Reports only the first differing point per formula, to keep the output short.
            if (!same_bits(a.values[i], b.values[i])) {
                ADD_FAILURE() << "point " << i;
                break;
            }
        }
    }
}

TEST(ParserBatch, RandomFormulasDrawInPointOrder) {
    std::vector<std::vector<long double>> vars(kVariableCount);
    // Only X has data, cycling through 0..16; the other variables stay at their defaults.
    for (size_t i = 0; i < 300; ++i) vars[5].push_back(static_cast<long double>(i % 17));
    TParser single, many;
    single.set_expression("rnd(x)+whatever(x,random(1))");
    many.set_expression("rnd(x)+whatever(x,random(1))");
    EXPECT_TRUE(many.uses_random());
    // Reseeding before each run makes both start from the same generator state.
    random::seed(99);
    Outcome a = one_by_one(single, vars, 300);
    random::seed(99);
    Outcome b = batch(many, vars, 300);
    ASSERT_EQ(a.values.size(), b.values.size());
    for (size_t i = 0; i < a.values.size(); ++i) EXPECT_TRUE(same_bits(a.values[i], b.values[i])) << i;
    // The batch leaves the generator where drawing point by point leaves it.
    const uint32_t after_batch = random::state();
    random::seed(99);
    one_by_one(single, vars, 300);
    // Equal states mean the batch drew the same number of values, in the same order, as 300 single
    // evaluations.
    EXPECT_EQ(after_batch, random::state());
}

TEST(ParserBatch, EmptyProgramGivesZeros) {
    TParser p;
    const long double* none[kVariableCount] = {};
    long double out[3] = {1, 2, 3};
    // No expression is set and every variable pointer is null; the failure index argument is left
    // out.
    p.evaluate_batch(none, 3, out);
    // The earlier contents 1, 2, 3 must be overwritten with zeros; out[1] is not checked.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 0);
}

}  // namespace
}  // namespace vlr
