// The function tables at a few points each.
#include "expr/parser.h"
#include "base/random.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace vlr {
namespace {

// Uses a fresh parser for each call, so no state carries over between cases; only X and Y are set.
long double eval1(const char* text, long double x, long double y = 0) {
    TParser p;
    p.set_expression(text);
    p.X = x;
    p.Y = y;
    return p.value();
}

struct FunctionCase {
    const char* text;  // in X and Y
    long double x, y;
    long double expected;
};

// Written with more digits than long double holds, so it rounds to the nearest long double value.
constexpr long double kPi = 3.14159265358979323846264338327950288L;

TEST(ParserFunctions, OneAndTwoArgumentTables) {
    // Edge rows: tanh(±6000) saturates to ±1, arctanh outside (-1,1) gives ±LDBL_MAX, and arccosh
    // below 1 gives 0 rather than an error. The bitwise rows work on 0..255 scaled values:
    // and(1,0.5) is 255 and 128, giving 128, hence 128/255, and xor gives 127.
    const FunctionCase cases[] = {
        {"sin(x)", kPi / 6, 0, 0.5L},
        {"cos(x)", kPi / 3, 0, 0.5L},
        {"tan(x)", kPi / 4, 0, 1},
        {"cotan(x)", kPi / 4, 0, 1},
        {"sec(x)", kPi / 3, 0, 2},
        {"csc(x)", kPi / 6, 0, 2},
        {"arcsin(x)", 0.5L, 0, kPi / 6},
        {"arccos(x)", 0.5L, 0, kPi / 3},
        {"arctan(x)", 1, 0, kPi / 4},
        {"sinh(x)", 1, 0, 1.17520119364380145688238185059560082L},
        {"sinh(x)", 0.25L, 0, 0.252612316808168242202616978046009224L},
        {"cosh(x)", 1, 0, 1.54308063481524377847790562075706168L},
        {"tanh(x)", 1, 0, 0.761594155955764888119458282604793496L},
        {"tanh(x)", 6000, 0, 1},
        {"tanh(x)", -6000, 0, -1},
        {"coth(x)", 1, 0, 1 / 0.761594155955764888119458282604793496L},
        {"sech(x)", 1, 0, 1 / 1.54308063481524377847790562075706168L},
        {"csch(x)", 1, 0, 1 / 1.17520119364380145688238185059560082L},
        {"arcsinh(x)", 1, 0, 0.881373587019543025232609324979792309L},
        {"arcsinh(x)", -1, 0, -0.881373587019543025232609324979792309L},
        {"arcsinh(x)", 1e12L, 0, 28.3241682964884935176331295777L},  // ln 2 + ln x
        {"arccosh(x)", 2, 0, 1.31695789692481670862504634730796844L},
        {"arccosh(x)", 0.5L, 0, 0},
        {"arctanh(x)", 0.5L, 0, 0.549306144334054845697622618461262852L},
        {"arctanh(x)", 1, 0, LDBL_MAX},
        {"arctanh(x)", -3, 0, -LDBL_MAX},
        {"exp(x)", 1, 0, 2.71828182845904523536028747135266250L},
        {"exp(x)", 1000, 0, 1.97007111401704699388887935224332313e434L},
        {"ln(x)", 10, 0, 2.30258509299404568401799145468436421L},
        {"ln(x)", 1e4000L, 0, 9210.34037197618273607196581873745683L},
        {"log10(x)", 1000, 0, 3},
        {"log2(x)", 1024, 0, 10},
        {"sqr(x)", -3, 0, 9},
        {"sqrt(x)", 2, 0, 1.41421356237309504880168872420969808L},
        {"abs(x)", -2.5L, 0, 2.5L},
        {"sinc(x)", 0, 0, 1},
        {"sinc(x)", kPi / 2, 0, 2 / kPi},
        {"trunc(x)", -2.7L, 0, -2},
        {"int(x)", 2.7L, 0, 2},
        {"ceil(x)", 2.1L, 0, 3},
        {"ceil(x)", -2.1L, 0, -2},
        {"ceil(x)", 2, 0, 2},
        {"floor(x)", 2.1L, 0, 2},
        {"floor(x)", -2.1L, 0, -3},
        {"floor(x)", -2, 0, -2},
        {"erf(x)", 1, 0, 0.842700787760006723790675414142L},
        {"erf(x)", -1, 0, -0.842700787760006723790675414142L},
        {"heav(x)", 0, 0, 1},
        {"heav(x)", -1e-20L, 0, 0},
        {"heavzero(x)", 0, 0, 0},
        {"heavzero(x)", 2e-10L, 0, 1},
        {"sign(x)", -3, 0, -1},
        {"sign(x)", 0, 0, 0},
        {"sign(x)", 0.1L, 0, 1},
        {"zero(x)", 0, 0, 0},
        {"zero(x)", 5, 0, 1},
        {"ph(x)", 0.6366197723675813431L * 1.25L, 0, 0.25L * 6.283185307179586477L},
        {"ph(x)", 0.6366197723675813431L * 2.5L, 0, 0.5L * 6.283185307179586477L},  // Round(2.5) = 2
        {"min(x,y)", 1, 2, 1},
        {"max(x,y)", 1, 2, 2},
        {"hypot(x,y)", 3, -4, 5},
        {"hypot(x,y)", 0, -4, 4},
        {"power(x,y)", -2, 3, 8},
        {"intpower(x,y)", 2, 0.5L, 1.41421356237309504880168872420969808L},
        {"logn(x,y)", 2, 8, 3},
        {"logn(x,y)", 10, 100, 2},
        {"wrap(x,y)", 7, 3, 1},
        {"wrap(x,y)", -1, 3, 2},
        {"mirror(x,y)", 3.5L, 3, 2.5L},  // t = 7/6, n = 1: 3*(1 - 1/6)
        {"mirror(x,y)", 7, 3, 1},        // t = 7/3, n = 2: 3*(1/3)
        {"and(x,y)", 1, 0.5L, 128.0L / 255},
        {"or(x,y)", 0.5L, 0.25L, 192.0L / 255},  // 128 | 64 (Round(63.75) = 64)
        {"xor(x,y)", 1, 0.5L, 127.0L / 255},
        {"sharpnl(x,y)", 0, 3, 1},
        {"sharpnl(x,y)", 0.5L, 3, 0.5L},
        {"sharpnl(x,y)", 1, 3, 0},
    };
    for (const FunctionCase& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(static_cast<double>(c.x)));
        long double v = eval1(c.text, c.x, c.y);
        // A ratio is meaningless against 0, so zero results use an absolute tolerance instead.
        if (c.expected == 0) {
            EXPECT_NEAR(static_cast<double>(v), 0.0, 1e-17);
        } else {
            // 4e-16 is about two double ulps, applied to the ratio so large and small results are
            // judged alike.
            EXPECT_NEAR(static_cast<double>(v / c.expected), 1.0, 4e-16);
        }
    }
    // 1 - erfcc(0) of the approximation, not exactly 0.
    EXPECT_NEAR(static_cast<double>(eval1("erf(x)", 0)), -3.00000004500000045e-8, 1e-15);
}

TEST(ParserFunctions, InverseReciprocalFunctionsAreTrueInverses) {
    // ARCCOT = arctan(1/x), ARCSEC = arccos(1/x), ARCCSC = arcsin(1/x),
    // ARCCOTH = artanh(1/x), ARCSECH = arcosh(1/x), ARCCSCH = arsinh(1/x).
    const FunctionCase cases[] = {
        {"arccot(x)", 1, 0, kPi / 4},
        {"arccot(x)", 0.5L, 0, 1.10714871779409050301706546017853704L},
        {"arcsec(x)", 2, 0, kPi / 3},
        {"arccsc(x)", 2, 0, kPi / 6},
        {"arccoth(x)", 2, 0, 0.549306144334054845697622618461262852L},
        {"arcsech(x)", 0.5L, 0, 1.31695789692481670862504634730796844L},
        {"arccsch(x)", 1, 0, 0.881373587019543025232609324979792309L},
        {"arccsch(x)", -2, 0, -0.481211825059603447497758913424368423L},
    };
    for (const FunctionCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Every expected value in this table is non-zero, so the ratio test is used throughout.
        EXPECT_NEAR(static_cast<double>(eval1(c.text, c.x) / c.expected), 1.0, 4e-16);
    }
    // Each undoes its reciprocal function.
    EXPECT_NEAR(static_cast<double>(eval1("cotan(arccot(x))", 0.3L)), 0.3, 1e-15);
    EXPECT_NEAR(static_cast<double>(eval1("sec(arcsec(x))", 3)), 3, 1e-15);
    EXPECT_NEAR(static_cast<double>(eval1("csc(arccsc(x))", -3)), -3, 1e-15);
    EXPECT_NEAR(static_cast<double>(eval1("coth(arccoth(x))", 1.5L)), 1.5, 1e-15);
    EXPECT_NEAR(static_cast<double>(eval1("sech(arcsech(x))", 0.4L)), 0.4, 1e-15);
    EXPECT_NEAR(static_cast<double>(eval1("csch(arccsch(x))", 0.7L)), 0.7, 1e-15);
}

TEST(ParserFunctions, RandomFunctionsDrawFromTheProcessGenerator) {
    // Drawing three values after seeding gives the expected results; reseeding then lets the
    // formulas draw that same sequence.
    random::seed(12345);
    long double u1 = random::next_real();
    long double u2 = random::next_real();
    long double u3 = random::next_real();
    random::seed(12345);
    // x = 10.7 gives 10 times the first draw, so rnd scales by the integer part of its argument.
    EXPECT_EQ(eval1("rnd(x)", 10.7L), 10 * u1);
    // With argument 5, random returns the second draw unscaled.
    EXPECT_EQ(eval1("random(x)", 5), u2);
    long double w = eval1("whatever(x,y)", 1, 2);
    // whatever returns y when the third draw is at least 0.5, and x otherwise.
    EXPECT_EQ(w, u3 >= 0.5L ? 2 : 1);
    TParser p;
    p.set_expression("random(0)-random(0)");  // left operand draws first (slot order)
    random::seed(7);
    long double a = random::next_real(), b = random::next_real();
    random::seed(7);
    // Generator state is process-wide, so reseeding to 7 makes p's draws match a and b.
    EXPECT_EQ(p.value(), a - b);
    EXPECT_TRUE(p.uses_random());
    p.set_expression("x+1");
    // uses_random is worked out again for each new expression, not kept from the previous one.
    EXPECT_FALSE(p.uses_random());
}

}  // namespace
}  // namespace vlr
