#include "expr/tree.h"

#include "expr/functions.h"
#include "expr/parser.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

namespace vlr {

namespace {

using Real = long double;
using EvalFn = Real (*)(const TreeNode*);

// How a node reaches an operand: load a cell, call a child node, or compute a child of one of
// the four arithmetic operations over two cells in place (a leaf, never called).
enum Form : unsigned { kCell, kNode, kLeafAdd, kLeafSub, kLeafMul, kLeafDivide, kForms };

constexpr OpCode leaf_code(Form f) {
    switch (f) {
    case kLeafAdd: return OpCode::Add;
    case kLeafSub: return OpCode::Sub;
    case kLeafMul: return OpCode::Mul;
    default: return OpCode::Divide;
    }
}

// Cheap arithmetic: no library call, no conversion to integer.
constexpr bool cheap(OpCode c) {
    switch (c) {
    case OpCode::Neg: case OpCode::Add: case OpCode::Sub: case OpCode::Mul: case OpCode::Divide:
    case OpCode::Square: case OpCode::Cube: case OpCode::Fourth: case OpCode::F1_SQR:
    case OpCode::F1_ABS: case OpCode::F1_SQRT: case OpCode::F2_MIN: case OpCode::F2_MAX:
        return true;
    default:
        return false;
    }
}

// Operations with a function of their own per leaf form (saving a call): the cheap ones, and the
// one-operand ones, which have only kForms forms.
constexpr bool takes_leaves(OpCode c) { return cheap(c) || !ops::reads_second(c); }

template <Form F>
[[gnu::always_inline]] inline Real operand(const TreeOperand& o) {
    if constexpr (F == kCell) {
        return *o.cell;
    } else if constexpr (F == kNode) {
        return o.node->eval(o.node);
    } else {
        bool unused = false;  // arithmetic never sets it
        return ops::compute(leaf_code(F), *o.node->a.cell, *o.node->b.cell, unused);
    }
}

// Operation C with its left operand in form A and its right one in form B. A called child comes
// first, so no loaded value has to be kept across a call; only two called children need one.
template <OpCode C, Form A, Form B>
Real eval_node(const TreeNode* n) {
    if constexpr (!ops::reads_second(C)) {
        const Real x = operand<A>(n->a);
        return ops::compute(C, x, x, *n->int_zero);
    } else if constexpr (B == kNode && A != kNode) {
        const Real y = operand<B>(n->b);
        const Real x = operand<A>(n->a);
        return ops::compute(C, x, y, *n->int_zero);
    } else {
        const Real x = operand<A>(n->a);
        const Real y = operand<B>(n->b);
        return ops::compute(C, x, y, *n->int_zero);
    }
}

using FormRow = std::array<EvalFn, kForms * kForms>;

// Operation C's functions for left form A, every right form (or the cell form for one operand).
template <OpCode C, size_t A, size_t... B>
constexpr void fill_left(FormRow& row, std::index_sequence<B...>) {
    if constexpr (ops::reads_second(C)) {
        ((row[A * kForms + B] = eval_node<C, static_cast<Form>(A), static_cast<Form>(B)>), ...);
    } else {
        ((row[A * kForms + B] = eval_node<C, static_cast<Form>(A), kCell>), ...);
    }
}

// Operation I's functions, indexed by kForms * (left form) + (right form). The other two-operand
// operations call a leaf like any other node.
template <size_t I>
constexpr FormRow forms() {
    constexpr OpCode c = static_cast<OpCode>(I);
    FormRow row{};
    if constexpr (takes_leaves(c)) {
        [&]<size_t... A>(std::index_sequence<A...>) {
            (fill_left<c, A>(row, std::make_index_sequence<kForms>()), ...);
        }(std::make_index_sequence<kForms>());
    } else {
        const EvalFn by_form[2][2] = {{eval_node<c, kCell, kCell>, eval_node<c, kCell, kNode>},
                                      {eval_node<c, kNode, kCell>, eval_node<c, kNode, kNode>}};
        for (size_t a = 0; a < kForms; ++a) {
            for (size_t b = 0; b < kForms; ++b) row[a * kForms + b] = by_form[a != kCell][b != kCell];
        }
    }
    return row;
}

template <size_t... I>
constexpr std::array<FormRow, sizeof...(I)> make_table(std::index_sequence<I...>) {
    return {forms<I>()...};
}

constexpr auto kTable = make_table(std::make_index_sequence<static_cast<size_t>(OpCode::Count)>());

} // namespace

void Tree::build(const Program& p, long double* const* cell, bool* int_zero) {
    clear();
    const size_t n = p.ops.size();
    const size_t cells = p.cell_count();
    if (p.uses_random || n == 0 || p.ops.back().code == OpCode::Nop || p.ops.back().result != p.result)
        return;
    // Every operation's result is read once, by a later operation, except the root's.
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> producer(cells, kNone);
    std::vector<uint8_t> read(n, 0), is_result(cells, 0);
    std::vector<Form> form_of(n, kNode);  // how a parent reaches each node
    for (const Operation& op : p.ops) {
        if (op.result < cells) is_result[op.result] = 1;
    }
    nodes_.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        const Operation& op = p.ops[i];
        if (op.code >= OpCode::Count || op.code == OpCode::Nop || op.a >= cells || op.b >= cells ||
            op.result < kVariableCount || op.result >= cells || producer[op.result] != kNone) {
            clear();
            return;
        }
        TreeNode& node = nodes_[i];
        // Binds one operand; its form, or kForms when the operations do not form a tree.
        auto bind = [&](uint32_t c, TreeOperand& o) {
            const uint32_t from = producer[c];
            if (from == kNone) {
                if (is_result[c]) return kForms;  // read before it is written
                o.cell = cell[c];
                return kCell;
            }
            if (read[from]) return kForms;
            read[from] = 1;
            o.node = &nodes_[from];
            return form_of[from];
        };
        const Form fa = bind(op.a, node.a);
        const Form fb = ops::reads_second(op.code) ? bind(op.b, node.b) : kCell;
        if (!ops::reads_second(op.code)) node.b = node.a;
        if (fa == kForms || fb == kForms) {
            clear();
            return;
        }
        node.eval = kTable[static_cast<size_t>(op.code)][fa * kForms + fb];
        node.int_zero = int_zero;
        producer[op.result] = i;
        if (fa == kCell && fb == kCell) {
            switch (op.code) {
            case OpCode::Add: form_of[i] = kLeafAdd; break;
            case OpCode::Sub: form_of[i] = kLeafSub; break;
            case OpCode::Mul: form_of[i] = kLeafMul; break;
            case OpCode::Divide: form_of[i] = kLeafDivide; break;
            default: break;
            }
        }
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (!read[i]) {
            clear();
            return;
        }
    }
    root_ = &nodes_.back();
    finite_means_clean_ = true;
    arithmetic_only_ = true;
    for (const Operation& op : p.ops) {
        if (!cheap(op.code)) arithmetic_only_ = false;
        switch (op.code) {
        case OpCode::Neg: case OpCode::Add: case OpCode::Sub: case OpCode::Mul: case OpCode::Square:
        case OpCode::Cube: case OpCode::Fourth: case OpCode::F1_SQR: case OpCode::F1_ABS:
        case OpCode::F1_SQRT:
            break;
        case OpCode::Divide: {
            // x / c for a number c: never a division by zero, and inf / c, NaN / c stay non-finite.
            const bool number = op.b >= kVariableCount && !is_result[op.b];
            const long double c = p.initial[op.b];
            if (!number || !(c != 0 && std::isfinite(c))) finite_means_clean_ = false;
            break;
        }
        default:
            finite_means_clean_ = false;
        }
    }
}

} // namespace vlr
