// Compilation and evaluation of formulas: the language, its errors and its functions.
#include "expr/parser.h"
#include "expr/program.h"
#include "base/random.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <typeinfo>

namespace vlr {
namespace {

// All eight variables default to zero, so each case names only the ones it needs.
struct Vars {
    long double a = 0, b = 0, c = 0, d = 0, e = 0, x = 0, y = 0, t = 0;
};

// Each call compiles into a fresh parser and assigns all eight variables before evaluating.
long double eval(const std::string& text, Vars v = {}) {
    TParser p;
    p.set_expression(text);
    p.A = v.a, p.B = v.b, p.C = v.c, p.D = v.d, p.E = v.e, p.X = v.x, p.Y = v.y, p.T = v.t;
    return p.value();
}

// Name of the exception class the text throws when compiled, "" when it compiles.
std::string compile_error(const std::string& text, std::string* message = nullptr) {
    TParser p;
    try {
        p.set_expression(text);
    } catch (const EMathParserError& e) {
        if (message) *message = e.what();
        // The first class in this order that the exception belongs to is reported, "other" for any
        // remaining parser error; exceptions of other types pass through.
        if (dynamic_cast<const ESyntaxError*>(&e)) return "ESyntaxError";
        if (dynamic_cast<const EExpressionHasBlanks*>(&e)) return "EExpressionHasBlanks";
        if (dynamic_cast<const EExpressionTooComplex*>(&e)) return "EExpressionTooComplex";
        if (dynamic_cast<const ETooManyNestings*>(&e)) return "ETooManyNestings";
        if (dynamic_cast<const EMissMatchingBracket*>(&e)) return "EMissMatchingBracket";
        return "other";
    }
    return "";
}

// Catches only evaluation errors, so a compile error in text passes through; "" means the value
// was computed without error.
std::string eval_error(const std::string& text, Vars v = {}, std::string* message = nullptr) {
    try {
        eval(text, v);
    } catch (const EEvaluationError& e) {
        if (message) *message = e.what();
        if (dynamic_cast<const EZeroDivide*>(&e)) return "EZeroDivide";
        if (dynamic_cast<const EInvalidOp*>(&e)) return "EInvalidOp";
        if (dynamic_cast<const EOverflow*>(&e)) return "EOverflow";
        if (dynamic_cast<const EDivByZero*>(&e)) return "EDivByZero";
        return "other";
    }
    return "";
}

// For example, 3 terms give "A+A+A" with two additions; used to find the nesting limit below.
std::string repeat_sum(int terms) {
    std::string s = "A";
    for (int i = 1; i < terms; ++i) s += "+A";
    return s;
}

struct ValueCase {
    const char* text;
    Vars vars;
    long double expected;
};

TEST(ParserValues, EdgeCasesAndOperatorShapes) {
    // Only some exponents keep the base's sign: x^3 at -3 gives -27, while x^5 and x^(3) give 243
    // and 27, and x^0.5 at -4 gives 2. DIV and MOD cut toward zero: -7DIV2 is -3, -7MOD2 is -1,
    // and 7.9DIV-2.5 works on 7 and -2, giving -3.
    const ValueCase cases[] = {
        {"x^2", {.x = -3}, 9},
        {"x^3", {.x = -3}, -27},
        {"x^5", {.x = -3}, 243},
        {"x^5", {.x = -2}, 32},
        {"x^3", {.x = -2}, -8},
        {"x^4", {.x = -2}, 16},
        {"x^(3)", {.x = -3}, 27},
        {"x^0.5", {.x = -4}, 2},
        {"2^-1", {}, 0.5L},
        {"x^0", {.x = -7}, 1},
        {"x^1", {.x = -7}, 7},
        {"(-x)-y", {.x = 1, .y = 2}, -3},
        {"-x+y", {.x = 1, .y = 2}, 1},
        {"0-x-y", {.x = 1, .y = 2}, -3},
        {"a-b-c", {.a = 10, .b = 3, .c = 2}, 5},
        {"a/b/c", {.a = 12, .b = 3, .c = 2}, 2},
        {"3*5DIV2", {}, 6},
        {"5DIV2*3", {}, 6},
        {"  x  ", {.x = 4}, 4},
        {"((((x))))", {.x = 4}, 4},
        {"5MOD2", {}, 1},
        {"-7MOD2", {}, -1},
        {"-7DIV2", {}, -3},
        {"7.9DIV-2.5", {}, -3},
        {"and(1,0.5)", {}, 128.0L / 255},
        {"-a^2", {.a = 3}, -9},
        {"a*-2", {.a = 3}, -6},
        {"a*(-b)", {.a = 3, .b = 2}, -6},
        {"(a^b)^c", {.a = 2, .b = 3, .c = 2}, 64},
        {"a-b+c", {.a = 1, .b = 2, .c = 3}, 2},
        {"a/b*c", {.a = 1, .b = 2, .c = 3}, 1.5L},
        {"a*b/c", {.a = 1, .b = 2, .c = 4}, 0.5L},
        {"sin(x)", {.x = 0}, 0},
        {"SiN(X)", {.x = 0}, 0},
        {"max(min(a,b),c)", {.a = 1, .b = 2, .c = 0}, 1},
        {"PI", {}, 3.14159265358979323846264338327950288L},
        {"-PI", {}, -3.14159265358979323846264338327950288L},
        {"1E-5", {}, 1e-5L},
        {"1e5+x", {.x = 1}, 100001},
        {"x-1E-5", {.x = 1}, 1 - 1e-5L},
        {"1.", {}, 1},
        {".5", {}, 0.5L},
        {"+2", {}, 2},
        {"2.5E+1", {}, 25},
        {"x*1E-5", {.x = 2}, 2e-5L},
        {"a+b*c", {.a = 1, .b = 2, .c = 3}, 7},
        {"-(a+b)", {.a = 1, .b = 2}, -3},
        {"-sqrt(x)", {.x = 4}, -2},
        {"power(-2,0.5)*power(-2,0.5)", {}, 2},
        {"intpower(2,-2)", {}, 0.25L},
        {"0^0", {}, 1},
        {"0^x", {.x = 0.5}, 0},
        {"(x^y)", {.x = 2, .y = 10}, 1024},
        {"x^-2", {.x = 2}, 0.25L},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.text);
        long double v = eval(c.text, c.vars);
        if (c.expected == 0) {
            // A zero expectation demands exact equality; -0 also compares equal.
            EXPECT_EQ(v, 0);
        } else {
            // Relative tolerance of 1e-15 on the ratio for all non-zero expectations.
            EXPECT_NEAR(static_cast<double>(v / c.expected), 1.0, 1e-15);
        }
    }
}

TEST(ParserValues, ChainsNestTheWayTheRulesSay) {
    // "+" and "*" nest right, "-", "/" nest left: visible through the program order.
    auto kinds = [](const char* text) {
        TParser p;
        p.set_expression(text);
        // One code per operation, space-separated, in the order the program runs them.
        return p.program()->kinds();
    };
    // Three terms give two operations with the same code.
    EXPECT_EQ(kinds("A+B+C"), "3 3");
    EXPECT_EQ(kinds("A+B*C"), "5 3");
    EXPECT_EQ(kinds("A*B+C"), "5 3");
    EXPECT_EQ(kinds("A*BDIVC"), "8 5");    // A*(B div C)
    EXPECT_EQ(kinds("ADIVB*C"), "8 5");    // (A div B)*C
    EXPECT_EQ(kinds("-A^2"), "11 2");      // -(A^2)
    // The operation a power compiles to depends on how the exponent is written: x^(2), x^2.0 and
    // x^2 each give a different result here.
    EXPECT_EQ(kinds("x^5"), "9");
    EXPECT_EQ(kinds("x^-1"), "9");
    EXPECT_EQ(kinds("x^0.5"), "10");
    EXPECT_EQ(kinds("x^(2)"), "10");
    EXPECT_EQ(kinds("x^y"), "10");
    EXPECT_EQ(kinds("x^2.0"), "11");
    EXPECT_EQ(kinds("x^3"), "12");
    EXPECT_EQ(kinds("x^4"), "13");
    EXPECT_EQ(kinds("x^PI"), "10");
    // Brackets add no operations: the lone variable compiles to one operation.
    EXPECT_EQ(kinds("((((x))))"), "0");
    EXPECT_EQ(kinds("2.5"), "1");
    EXPECT_EQ(kinds("sin(x)+min(a,b)"), "14 15 3");
    // Deepest level first: the sum's right operand (level 2) before the root (level 1).
    EXPECT_EQ(kinds("sin(cos(x))*2"), "14 14 5");
    // A-B-C is (A-B)-C: 10-3-2 = 5, A+B+C is A+(B+C).
    EXPECT_EQ(eval("a-b-c", {.a = 10, .b = 3, .c = 2}), 5);
}

TEST(ParserErrors, CompilationErrorsAndMessages) {
    struct Case {
        const char* text;
        const char* error;
        const char* message;  // null: not checked
    };
    // Messages use "\r" as a line break and show the text in upper case, so ")x(" is reported as
    // ")X("; for "A+-B" the text is split at the failure point.
    const Case cases[] = {
        {"x y", "EExpressionHasBlanks", "Expression has blanks"},
        {"(x", "EMissMatchingBracket", "Missing brackets in expression"},
        {")x(", "ESyntaxError", "Error parsing expression:\r)X("},
        {"2X", "ESyntaxError", "Error parsing expression:\r2X"},
        {"-x-y", "ESyntaxError", nullptr},
        {"2^-x", "ESyntaxError", nullptr},
        {"A^B^C", "ESyntaxError", nullptr},
        {"A*-B", "ESyntaxError", nullptr},
        {"A+-B", "ESyntaxError", "Error parsing expression:\rA+\rB"},
        {"mod(5,2)", "ESyntaxError", nullptr},
        {"--2", "ESyntaxError", nullptr},
        {"Q", "ESyntaxError", "Error parsing expression:\rQ"},
        {"sin(x", "EMissMatchingBracket", nullptr},
        {"sin()", "ESyntaxError", nullptr},
        {"min(a)", "ESyntaxError", nullptr},
        {"min(,a)", "ESyntaxError", nullptr},
        {"sin(a,b)", "ESyntaxError", nullptr},
        {"1E", "ESyntaxError", nullptr},
        {".", "ESyntaxError", nullptr},
        {"1E5000", "ESyntaxError", nullptr},
        {"+x", "ESyntaxError", nullptr},
        {"x+", "ESyntaxError", nullptr},
        {"()", "ESyntaxError", nullptr},
        {"   ", "ESyntaxError", nullptr},
        {"1,5", "ESyntaxError", nullptr},
        {"x\ty", "ESyntaxError", nullptr},
        {"DIVX", "ESyntaxError", nullptr},
        {"XDIV", "ESyntaxError", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string message;
        EXPECT_EQ(compile_error(c.text, &message), c.error);
        if (c.message) {
            EXPECT_EQ(message, c.message);
        }
    }
    std::string message;
    // 21 summands still compile; 22 exceed the nesting limit, because "+" chains nest to the
    // right.
    EXPECT_EQ(compile_error(repeat_sum(21)), "");
    EXPECT_EQ(compile_error(repeat_sum(22), &message), "ETooManyNestings");
    EXPECT_EQ(message, "Expression contains too many nestings");
}

TEST(ParserErrors, TooComplexAtFiftyOneOperationsInALevel) {
    // 64 leaves of a balanced sum put 32 operations on level 6; 128 leaves put 64 there.
    auto balanced = [](auto&& self, int leaves) -> std::string {
        if (leaves == 1) return "A";
        std::string half = self(self, leaves / 2);
        std::string s = "(";
        s.append(half).append(")+(").append(half).append(")");
        return s;
    };
    EXPECT_EQ(compile_error(balanced(balanced, 64)), "");
    std::string message;
    // 128 leaves put 64 operations on one level, past the limit, while 64 leaves (32 operations)
    // pass.
    EXPECT_EQ(compile_error(balanced(balanced, 128), &message), "EExpressionTooComplex");
    EXPECT_EQ(message, "Expression is too complex");
}

TEST(ParserState, FailedCompileLeavesAnEmptyProgram) {
    TParser p;
    EXPECT_TRUE(p.empty());
    // A parser that never received an expression evaluates to 0 instead of throwing.
    EXPECT_EQ(p.value(), 0);
    p.set_expression("x+1");
    p.X = 2;
    EXPECT_EQ(p.value(), 3);
    EXPECT_FALSE(p.error());
    // A failed compile sets the error flag and empties the program, but keeps the text.
    EXPECT_THROW(p.set_expression("x+"), ESyntaxError);
    EXPECT_TRUE(p.error());
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(p.expression(), "x+");
    EXPECT_EQ(p.value(), 0);
    // An empty expression is not an error: it clears the flag and evaluates to 0.
    p.set_expression("");
    EXPECT_FALSE(p.error());
    EXPECT_EQ(p.value(), 0);
    p.set_expression("x*2");
    EXPECT_EQ(p.value(), 4);
    EXPECT_EQ(p.expression(), "x*2");
}

TEST(ParserState, CopiesShareTheProgramAndKeepTheirOwnVariables) {
    TParser p;
    p.set_expression("x*y+sin(a)");
    p.X = 2, p.Y = 3;
    TParser q(p);
    // Copying shares the compiled program (the same pointer) instead of compiling again.
    EXPECT_EQ(q.program(), p.program());
    q.X = 10;
    // Variables are held per parser, so changing q.X leaves p's result at 2*3 = 6.
    EXPECT_EQ(p.value(), 6);
    EXPECT_EQ(q.value(), 30);
    TParser r;
    r = q;
    EXPECT_EQ(r.value(), 30);
    EXPECT_EQ(r.expression(), "x*y+sin(a)");
}

TEST(ParserEvaluation, ErrorsComeFromTheFloatingPointStatus) {
    struct Case {
        const char* text;
        const char* error;
        const char* message;
    };
    // DIV by 0.5 fails like DIV by 0, because the divisor is cut to the integer 0 first. The last
    // two rows show the ranking: division by zero outranks an invalid operation, and DIV or MOD by
    // zero outranks both.
    const Case cases[] = {
        {"1/0", "EZeroDivide", "Floating point division by zero"},
        {"0/0", "EInvalidOp", "Invalid floating point operation"},
        {"ln(0)", "EZeroDivide", "Floating point division by zero"},
        {"ln(-1)", "EInvalidOp", "Invalid floating point operation"},
        {"sqrt(-1)", "EInvalidOp", "Invalid floating point operation"},
        {"exp(20000)", "EOverflow", "Floating point overflow"},
        {"0^-1", "EZeroDivide", "Floating point division by zero"},
        {"0^-0.5", "EZeroDivide", "Floating point division by zero"},
        {"5DIV0", "EDivByZero", "Division by zero"},
        {"5MOD0", "EDivByZero", "Division by zero"},
        {"5DIV0.5", "EDivByZero", "Division by zero"},
        {"1E30DIV1", "EInvalidOp", "Invalid floating point operation"},
        {"1E4000*1E4000", "EOverflow", "Floating point overflow"},
        {"log10(0)", "EZeroDivide", nullptr},
        {"arcsin(2)", "EInvalidOp", nullptr},
        {"wrap(1E20,1)", "EInvalidOp", nullptr},
        {"wrap(1,0)", "EZeroDivide", nullptr},
        {"mirror(5E9,1)", "EInvalidOp", nullptr},
        {"and(1E30,1)", "EInvalidOp", nullptr},
        {"cotan(0)", "EZeroDivide", nullptr},
        {"arccot(0)", "EZeroDivide", nullptr},
        {"2^-20000", "EOverflow", nullptr},
        {"1/0+0/0", "EZeroDivide", nullptr},   // division by zero outranks invalid
        {"5DIV0+1/0", "EDivByZero", nullptr},  // DIV/MOD by zero outranks the rest
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string message;
        EXPECT_EQ(eval_error(c.text, {}, &message), c.error);
        if (c.message) {
            EXPECT_EQ(message, c.message);
        }
    }
}

TEST(ParserEvaluation, IntegerEdgesAndRecoveryAfterAnError) {
    Vars v{.x = -9223372036854775808.0L, .y = -1};
    // -2^63 is accepted as a DIV operand and the quotient 2^63 is returned as a long double, while
    // +2^63 in the line after next is refused as invalid.
    EXPECT_EQ(eval("xDIVy", v), 9223372036854775808.0L);
    EXPECT_EQ(eval("xMODy", v), 0);
    // A NaN cannot be turned into an integer, so DIV reports it as an invalid operation.
    EXPECT_EQ(eval_error("xDIVy", {.x = NAN, .y = 1}), "EInvalidOp");
    EXPECT_EQ(eval_error("xDIVy", {.x = 9223372036854775808.0L, .y = 1}), "EInvalidOp");
    // Programs of plain x87 arithmetic report through the x87 status word alone.
    const long double inf = INFINITY;
    // inf*0 and inf-inf are invalid, and squaring 1e3000 overflows long double.
    EXPECT_EQ(eval_error("x*0", {.x = inf}), "EInvalidOp");
    EXPECT_EQ(eval_error("x-y", {.x = inf, .y = inf}), "EInvalidOp");
    EXPECT_EQ(eval_error("x^2", {.x = 1e3000L}), "EOverflow");
    EXPECT_EQ(eval_error("sqrt(x)", {.x = -1}), "EInvalidOp");
    EXPECT_EQ(eval_error("hypot(x,y)", {.x = inf, .y = inf}), "EInvalidOp");
    TParser p;
    p.set_expression("1/x");
    // The first evaluation divides by zero; the next must succeed with the same compiled program.
    p.X = 0;
    EXPECT_THROW(p.value(), EZeroDivide);
    p.X = 4;
    EXPECT_EQ(p.value(), 0.25L);  // the status left by the failure does not leak into the next value
}

}  // namespace
}  // namespace vlr
