#pragma once
// TParser: the formula evaluator shared by the editor and both plug-ins.
// Compile once (set_expression), then write the variables and read value() as often as needed.
// All arithmetic is 80-bit long double.
#include "base/error.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vlr {

// ---- errors ------------------------------------------------------------------------------------
class EMathParserError : public Error {
public:
    using Error::Error;
};
// Compilation errors.
class ESyntaxError : public EMathParserError { public: using EMathParserError::EMathParserError; };
class EExpressionHasBlanks : public EMathParserError { public: using EMathParserError::EMathParserError; };
class EExpressionTooComplex : public EMathParserError { public: using EMathParserError::EMathParserError; };
class ETooManyNestings : public EMathParserError { public: using EMathParserError::EMathParserError; };
class EMissMatchingBracket : public EMathParserError { public: using EMathParserError::EMathParserError; };
class EParserInternalError : public EMathParserError { public: using EMathParserError::EMathParserError; };
// Evaluation errors, found from the floating-point status after evaluating.
class EEvaluationError : public EMathParserError { public: using EMathParserError::EMathParserError; };
class EZeroDivide : public EEvaluationError { public: using EEvaluationError::EEvaluationError; };  // "Floating point division by zero"
class EInvalidOp : public EEvaluationError { public: using EEvaluationError::EEvaluationError; };   // "Invalid floating point operation"
class EOverflow : public EEvaluationError { public: using EEvaluationError::EEvaluationError; };    // "Floating point overflow"
class EDivByZero : public EEvaluationError { public: using EEvaluationError::EEvaluationError; };   // "Division by zero" (DIV, MOD)

// A compiled formula: immutable once built, shared freely between evaluators and threads.
class Program;

// Variable order: A B C D E X Y T (index 0..7).
constexpr int kVariableCount = 8;
// Index of a variable by its letter (any case), -1 for any other character.
int variable_index(char name);

class TParser {
public:
    TParser();
    ~TParser();
    TParser(const TParser&);             // copies the variables and shares the compiled program
    TParser& operator=(const TParser&);

    // Discards the program, stores the text and, when it is not empty, compiles it.
    // On failure: the program stays empty, error() is true, the exception is thrown.
    void set_expression(std::string_view text);
    const std::string& expression() const;
    bool error() const;
    bool empty() const;  // no program: value() yields 0

    // The variables, read and written directly.
    long double A = 0, B = 0, C = 0, D = 0, E = 0, X = 0, Y = 0, T = 0;
    long double& var(int index) {  // 0..7 in the order above
        switch (index) {
        case 0: return A;
        case 1: return B;
        case 2: return C;
        case 3: return D;
        case 4: return E;
        case 5: return X;
        case 6: return Y;
        default: return T;
        }
    }

    // Evaluates the program in list order; 0 when empty. Throws an EEvaluationError subclass.
    long double value();

    // Evaluates the program for n points at once; results identical to n calls of value().
    // vars[k] points at n values of variable k, or is null to use the variable's current value.
    // Points are evaluated in index order as far as the random generator is concerned.
    // On an evaluation error, *failed_index (when given) receives the first failing point and its
    // error is thrown; out[i] for i below that index hold their results.
    void evaluate_batch(const long double* const vars[kVariableCount], size_t n, long double* out,
                        size_t* failed_index = nullptr);

    // plain: evaluate by walking the operation list in list order, one point or one block of points
    // at a time (the reference the faster paths are tested against; off by default).
    void set_plain(bool plain);

    // True when the formula calls RND, RANDOM or WHATEVER (its results depend on draw order).
    bool uses_random() const;

    std::shared_ptr<const Program> program() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vlr
