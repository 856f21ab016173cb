#pragma once
// The compiled form of a formula: a flat list of operations over numbered real cells.
// Cells 0..7 are the variables A B C D E X Y T, then constant cells and result cells.
#include <cstdint>
#include <string>
#include <vector>

namespace vlr {

// Operation kinds as the formula language defines them.
enum class OpKind : uint8_t {
    Variable = 0, Constant = 1, Negation = 2, Add = 3, Subtract = 4, Multiply = 5, Divide = 6,
    Mod = 7, Div = 8, PowerInteger = 9, Power = 10, Square = 11, Cube = 12, Fourth = 13,
    Call1 = 14, Call2 = 15,
};

// One-argument functions, in the order of their names below.
#define VLR_EXPR_FUNCTIONS1(X)                                                                   \
    X(SIN) X(COS) X(TAN) X(COTAN) X(SEC) X(CSC) X(ARCSIN) X(ARCCOS) X(ARCTAN) X(ARCCOT)          \
    X(ARCSEC) X(ARCCSC) X(ARCCOTH) X(ARCSECH) X(ARCCSCH) X(SINH) X(COSH) X(TANH) X(COTH)         \
    X(SECH) X(CSCH) X(ARCSINH) X(ARCCOSH) X(ARCTANH) X(EXP) X(LN) X(LOG10) X(LOG2) X(SQR)        \
    X(SQRT) X(ABS) X(SINC) X(TRUNC) X(INT) X(CEIL) X(FLOOR) X(ERF) X(HEAV) X(HEAVZERO) X(SIGN)   \
    X(ZERO) X(PH) X(RND) X(RANDOM)

#define VLR_EXPR_FUNCTIONS2(X)                                                                   \
    X(MIN) X(MAX) X(HYPOT) X(POWER) X(INTPOWER) X(LOGN) X(WRAP) X(MIRROR) X(WHATEVER) X(AND)     \
    X(OR) X(XOR) X(SHARPNL)

// What an operation computes: the arithmetic kinds, then one code per function name.
enum class OpCode : uint16_t {
    Nop, Neg, Add, Sub, Mul, Divide, Mod, Div, Power, Square, Cube, Fourth,
#define VLR_X(name) F1_##name,
    VLR_EXPR_FUNCTIONS1(VLR_X)
#undef VLR_X
#define VLR_X(name) F2_##name,
    VLR_EXPR_FUNCTIONS2(VLR_X)
#undef VLR_X
    Count
};

struct Operation {
    OpCode code;
    OpKind kind;
    uint8_t level;    // 1 = the root's operation
    uint32_t a, b;    // operand cells (b unused by one-operand kinds)
    uint32_t result;  // the cell this operation writes
};

class Program {
public:
    std::vector<Operation> ops;        // in evaluation order: deepest level first, slot order within
    std::vector<long double> initial;  // every cell's starting value (constants; 0 elsewhere)
    uint32_t result = 0;               // the last operation's result cell
    bool uses_random = false;
    // Some operation calls a library function that may report only through the SSE flags; without
    // one, every watched flag an evaluation can raise is in the x87 status word.
    bool library_calls = false;
    uint8_t variables_read = 0;  // bit k: variable k is an operand

    size_t cell_count() const { return initial.size(); }
    // Kinds in program order, e.g. "5 3" for A+B*C; for reading the program in tests and tools.
    std::string kinds() const;
};

} // namespace vlr
