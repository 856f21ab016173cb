#include "expr/parser.h"

#include "expr/compiler.h"
#include "expr/fast_math.h"
#include "expr/fp_status.h"
#include "expr/functions.h"
#include "expr/program.h"
#include "expr/tree.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace vlr {

int variable_index(char name) {
    switch (name) {
    case 'A': case 'a': return 0;
    case 'B': case 'b': return 1;
    case 'C': case 'c': return 2;
    case 'D': case 'd': return 3;
    case 'E': case 'e': return 4;
    case 'X': case 'x': return 5;
    case 'Y': case 'y': return 6;
    case 'T': case 't': return 7;
    default: return -1;
    }
}

namespace {

using Real = long double;
// Points evaluated together by the batch path, operation by operation.
constexpr size_t kBlock = 64;

// An operation bound to one evaluator: its operands point straight at that evaluator's variables
// and cells.
struct BoundOp {
    OpCode code;
    const Real* a;
    const Real* b;
    Real* r;
};

// Runs the program once in list order: every operation reads its operands and writes its result
// cell.
inline void run_once(const BoundOp* op, const BoundOp* end, bool& int_zero) {
    for (; op != end; ++op) *op->r = ops::compute(op->code, *op->a, *op->b, int_zero);
}

// A one-argument function over m points. Sine and cosine run their polynomials over the whole
// block at once, with the same bits as one point at a time.
template <OpCode code, class F>
inline void block1(const Real* a, Real* r, size_t m, F f) {
    if constexpr (code == OpCode::F1_SIN) {
        fast_math::sin_block(a, r, m);
    } else if constexpr (code == OpCode::F1_COS) {
        fast_math::cos_block(a, r, m);
    } else {
        for (size_t i = 0; i < m; ++i) r[i] = f(a[i]);
    }
}

// Runs the program over m points at once: p[cell] points at that cell's m values.
void run_block(const Operation* op, const Operation* end, Real* const* p, size_t m, bool& int_zero) {
    for (; op != end; ++op) {
        const Real* a = p[op->a];
        const Real* b = p[op->b];
        Real* r = p[op->result];
        switch (op->code) {
        case OpCode::Nop: break;
        case OpCode::Neg: for (size_t i = 0; i < m; ++i) r[i] = -a[i]; break;
        case OpCode::Add: for (size_t i = 0; i < m; ++i) r[i] = a[i] + b[i]; break;
        case OpCode::Sub: for (size_t i = 0; i < m; ++i) r[i] = a[i] - b[i]; break;
        case OpCode::Mul: for (size_t i = 0; i < m; ++i) r[i] = a[i] * b[i]; break;
        case OpCode::Divide: for (size_t i = 0; i < m; ++i) r[i] = a[i] / b[i]; break;
        case OpCode::Mod: for (size_t i = 0; i < m; ++i) r[i] = ops::mod(a[i], b[i], int_zero); break;
        case OpCode::Div: for (size_t i = 0; i < m; ++i) r[i] = ops::div(a[i], b[i], int_zero); break;
        case OpCode::Power: for (size_t i = 0; i < m; ++i) r[i] = ops::power(a[i], b[i]); break;
        case OpCode::Square: for (size_t i = 0; i < m; ++i) r[i] = a[i] * a[i]; break;
        case OpCode::Cube: for (size_t i = 0; i < m; ++i) r[i] = a[i] * a[i] * a[i]; break;
        case OpCode::Fourth:
            for (size_t i = 0; i < m; ++i) r[i] = (a[i] * a[i]) * (a[i] * a[i]);
            break;
#define VLR_X(name) \
        case OpCode::F1_##name: block1<OpCode::F1_##name>(a, r, m, [](Real v) { return ops::f_##name(v); }); break;
        VLR_EXPR_FUNCTIONS1(VLR_X)
#undef VLR_X
#define VLR_X(name) \
        case OpCode::F2_##name: for (size_t i = 0; i < m; ++i) r[i] = ops::f_##name(a[i], b[i]); break;
        VLR_EXPR_FUNCTIONS2(VLR_X)
#undef VLR_X
        case OpCode::Count: break;
        }
    }
}

// Evaluation errors, in order of precedence when several flags are raised together:
// DIV/MOD by zero, floating-point division by zero, invalid operation, overflow.
[[noreturn]] void throw_evaluation_error(bool int_zero, unsigned flags) {
    if (int_zero) throw EDivByZero("Division by zero");
    if (flags & FE_DIVBYZERO) throw EZeroDivide("Floating point division by zero");
    if (flags & FE_INVALID) throw EInvalidOp("Invalid floating point operation");
    throw EOverflow("Floating point overflow");
}

// The watched flags an evaluation of p may have raised.
inline unsigned raised_flags(const Program& p) {
    return p.library_calls ? fp_status::raised() : fp_status::raised_x87();
}

// One evaluation with the variables set; run() evaluates the program once and yields its result.
// Flags left by earlier code are not cleared up front (reading and clearing the status is slow):
// when flags show after the run, they are cleared and a program without random draws runs again,
// which repeats its results and its flags exactly. A program with draws clears first.
template <class Run>
inline Real evaluate_point(const Program& p, bool& int_zero, Run run) {
    if (p.uses_random) fp_status::reset();
    int_zero = false;
    Real r = run();
    unsigned flags = raised_flags(p);
    if (flags | int_zero) [[unlikely]] {
        if (flags && !int_zero && !p.uses_random) {
            fp_status::clear();
            r = run();
            flags = raised_flags(p);
        }
        if (int_zero || flags) {
            if (flags) fp_status::clear();
            throw_evaluation_error(int_zero, flags);
        }
    }
    return r;
}

// Variables an evaluator takes from the batch's arrays, point by point.
struct PointVariables {
    Real* dst[kVariableCount];
    const Real* src[kVariableCount];
    int count = 0;
    // Copies the values of point i; bytes, not x87 loads and stores, which are slow for 80 bits.
    void set(size_t i) const {
        for (int j = 0; j < count; ++j) std::memcpy(dst[j], src[j] + i, sizeof(Real));
    }
};

} // namespace

struct TParser::State {
    std::string expression;
    bool error = false;
    bool plain = false;  // list walk only
    std::shared_ptr<const Program> program;
    std::vector<Real> cells;     // this evaluator's constant and result cells (variables unused)
    std::vector<BoundOp> bound;  // the program bound to this evaluator's variables and cells
    const Real* result = nullptr;
    Tree tree;                   // the program as a tree, when it draws no random numbers
    const Real* only = nullptr;  // a formula of one variable or number: its cell
    bool int_zero = false;       // DIV or MOD by zero in the current evaluation
    std::vector<Real> block;     // batch buffers, kBlock values per cell
    std::vector<Real*> ptr;      // batch: where each cell's values are for the current block

    void set_program(std::shared_ptr<const Program> p, TParser& owner) {
        program = std::move(p);
        cells.clear();
        bound.clear();
        block.clear();
        ptr.clear();
        result = nullptr;
        only = nullptr;
        tree.clear();
        if (!program) return;
        cells = program->initial;
        std::vector<Real*> at(cells.size());
        for (size_t cell = 0; cell < cells.size(); ++cell)
            at[cell] = cell < kVariableCount ? &owner.var(static_cast<int>(cell)) : &cells[cell];
        for (const Operation& op : program->ops) bound.push_back({op.code, at[op.a], at[op.b], at[op.result]});
        result = at[program->result];
        if (plain) return;
        if (program->ops.size() == 1 && program->ops[0].code == OpCode::Nop) only = result;
        tree.build(*program, at.data(), &int_zero);
    }

    Real run_list() {
        run_once(bound.data(), bound.data() + bound.size(), int_zero);
        return *result;
    }
    Real evaluate_list() {
        return evaluate_point(*program, int_zero, [this] { return run_list(); });
    }
    Real evaluate_tree() {
        if (tree.finite_means_clean()) {
            const Real r = tree.eval();
            if (__builtin_islessequal(fabsl(r), LDBL_MAX)) return r;  // finite: nothing raised
        }
        return evaluate_point(*program, int_zero, [this] { return tree.eval(); });
    }
};

TParser::TParser() : state_(std::make_unique<State>()) {}
TParser::~TParser() = default;

TParser::TParser(const TParser& other)
    : A(other.A), B(other.B), C(other.C), D(other.D), E(other.E), X(other.X), Y(other.Y), T(other.T),
      state_(std::make_unique<State>()) {
    state_->expression = other.state_->expression;
    state_->error = other.state_->error;
    state_->plain = other.state_->plain;
    state_->set_program(other.state_->program, *this);
}

TParser& TParser::operator=(const TParser& other) {
    if (this != &other) {
        for (int k = 0; k < kVariableCount; ++k) var(k) = const_cast<TParser&>(other).var(k);
        state_->expression = other.state_->expression;
        state_->error = other.state_->error;
        state_->plain = other.state_->plain;
        state_->set_program(other.state_->program, *this);
    }
    return *this;
}

void TParser::set_expression(std::string_view text) {
    state_->set_program(nullptr, *this);
    state_->expression = std::string(text);
    state_->error = false;
    if (text.empty()) return;
    try {
        state_->set_program(compile_formula(text), *this);
    } catch (...) {
        state_->error = true;
        throw;
    }
}

void TParser::set_plain(bool plain) {
    if (state_->plain == plain) return;
    state_->plain = plain;
    state_->set_program(state_->program, *this);
}

const std::string& TParser::expression() const { return state_->expression; }
bool TParser::error() const { return state_->error; }
bool TParser::empty() const { return !state_->program; }
bool TParser::uses_random() const { return state_->program && state_->program->uses_random; }
std::shared_ptr<const Program> TParser::program() const { return state_->program; }

long double TParser::value() {
    State& st = *state_;
    if (!st.tree.empty()) return st.evaluate_tree();
    // One variable or number raises nothing: its value as it stands.
    if (st.only) return *st.only;
    if (!st.program) return 0;
    return st.evaluate_list();
}

void TParser::evaluate_batch(const long double* const vars[kVariableCount], size_t n, long double* out,
                             size_t* failed_index) {
    State& st = *state_;
    if (!st.program) {
        std::fill(out, out + n, 0.0L);
        return;
    }
    const Program& p = *st.program;
    // The variables the program reads take each point's values in turn; they are restored after.
    PointVariables pv;
    Real saved[kVariableCount];
    for (int k = 0; k < kVariableCount; ++k) {
        std::memcpy(&saved[k], &var(k), sizeof(Real));
        if (vars[k] && (p.variables_read >> k & 1u)) {
            pv.dst[pv.count] = &var(k);
            pv.src[pv.count] = vars[k];
            ++pv.count;
        }
    }
    struct Restore {
        TParser& owner;
        const Real* saved;
        ~Restore() {
            for (int k = 0; k < kVariableCount; ++k) std::memcpy(&owner.var(k), &saved[k], sizeof(Real));
        }
    } restore{*this, saved};
    // Blocks through the tree win for two or more cheap operations; where the operations call
    // library functions or convert to integers, and for a single operation, the list walk over
    // blocks is faster (measured).
    const bool by_tree = !st.tree.empty() && st.tree.arithmetic_only() && p.ops.size() >= 2;
    // One point by itself, as value() evaluates it.
    auto point = [&](size_t i) {
        pv.set(i);
        try {
            out[i] = !st.tree.empty() ? st.evaluate_tree() : st.only ? *st.only : st.evaluate_list();
        } catch (...) {
            if (failed_index) *failed_index = i;
            throw;
        }
    };
    if (st.only) {
        // One variable or number: its values as they stand.
        for (size_t i = 0; i < n; ++i) {
            pv.set(i);
            std::memcpy(&out[i], st.only, sizeof(Real));
        }
        return;
    }
    if (p.uses_random) {
        // Draws must follow point order exactly: one point at a time.
        for (size_t i = 0; i < n; ++i) point(i);
        return;
    }
    if (by_tree) {
        // Blocks of points through the tree, the status read once per block.
        for (size_t start = 0; start < n; start += kBlock) {
            const size_t end = std::min(n, start + kBlock);
            fp_status::reset();
            st.int_zero = false;
            for (size_t i = start; i < end; ++i) {
                pv.set(i);
                out[i] = st.tree.eval();
            }
            if (st.int_zero || fp_status::raised()) {
                // Some point of this block fails: find the first one, point by point.
                for (size_t i = start; i < end; ++i) point(i);
            }
        }
        return;
    }

    // The list walk over blocks: each operation over all points of the block before the next.
    const size_t cells = p.cell_count();
    if (st.block.size() != cells * kBlock) {
        st.block.assign(cells * kBlock, 0.0L);
        st.ptr.assign(cells, nullptr);
    }
    for (size_t cell = 0; cell < cells; ++cell) {
        Real* buf = st.block.data() + cell * kBlock;
        st.ptr[cell] = buf;
        Real v = cell < kVariableCount ? saved[cell] : p.initial[cell];
        if (cell >= kVariableCount || !vars[cell]) std::fill(buf, buf + kBlock, v);
    }
    const Operation* begin = p.ops.data();
    const Operation* end = begin + p.ops.size();
    const bool root_writes_out = p.ops.back().code != OpCode::Nop;
    for (size_t start = 0; start < n; start += kBlock) {
        const size_t m = std::min(kBlock, n - start);
        for (int k = 0; k < kVariableCount; ++k) {
            if (vars[k]) st.ptr[k] = const_cast<Real*>(vars[k] + start);
        }
        // The root operation writes straight into out.
        if (root_writes_out) st.ptr[p.result] = out + start;
        fp_status::reset();
        bool int_zero = false;
        run_block(begin, end, st.ptr.data(), m, int_zero);
        if (int_zero || fp_status::raised()) {
            for (size_t i = start; i < start + m; ++i) point(i);
            continue;
        }
        if (!root_writes_out) {
            const Real* r = st.ptr[p.result];
            std::copy(r, r + m, out + start);
        }
    }
}

} // namespace vlr
