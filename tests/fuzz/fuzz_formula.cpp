// libFuzzer target: any bytes as a formula. Compiling must either succeed or throw a parser
// error; a compiled formula is evaluated at a few points, singly and in a batch.
#include "expr/parser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlr::TParser parser;
    try {
        parser.set_expression(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const vlr::EMathParserError&) {
        return 0;
    }
    static const long double points[][2] = {{0, 0}, {1, -1}, {0.5L, 2}, {-3, 1e300L}, {1e4000L, -1e-4000L}};
    long double xs[5], ys[5], out[5];
    for (int i = 0; i < 5; ++i) {
        xs[i] = points[i][0];
        ys[i] = points[i][1];
        parser.X = xs[i];
        parser.Y = ys[i];
        parser.A = i;
        try {
            (void)parser.value();
        } catch (const vlr::EEvaluationError&) {
        }
    }
    const long double* vars[vlr::kVariableCount] = {nullptr, nullptr, nullptr, nullptr, nullptr, xs, ys, nullptr};
    try {
        parser.evaluate_batch(vars, 5, out);
    } catch (const vlr::EEvaluationError&) {
    }
    return 0;
}
