/*
 * Rethrows an evaluator error, caught as the most derived class listed, with the field label and a
 * space put before its message. The class stays the same, so callers can still tell compile errors
 * from evaluation errors.
 */
#include "expr/field_error.h"

#include "expr/parser.h"

namespace vlr {

namespace {
template <class E>
[[noreturn]] void named(const E& e, const std::string& label) {
    // The new E is built from the joined message alone, so it carries only the class and the text
    // of the caught error.
    throw E(label + " " + e.what());
}
} // namespace

void rethrow_for_field(std::exception_ptr error, const std::string& label) {
    // Most derived classes first: each is thrown again as itself.
    try {
        // An exception that matches none of the clauses below leaves this try uncaught, so it
        // propagates unchanged.
        std::rethrow_exception(error);
    } catch (const EZeroDivide& e) {
        named(e, label);
    } catch (const EInvalidOp& e) {
        named(e, label);
    } catch (const EOverflow& e) {
        named(e, label);
    } catch (const EDivByZero& e) {
        named(e, label);
    } catch (const EEvaluationError& e) {
        named(e, label);
    } catch (const ESyntaxError& e) {
        named(e, label);
    } catch (const EExpressionHasBlanks& e) {
        named(e, label);
    } catch (const EExpressionTooComplex& e) {
        named(e, label);
    } catch (const ETooManyNestings& e) {
        named(e, label);
    } catch (const EMissMatchingBracket& e) {
        named(e, label);
    } catch (const EParserInternalError& e) {
        named(e, label);
    } catch (const EMathParserError& e) {
        named(e, label);
    }
}

} // namespace vlr
