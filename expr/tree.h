#pragma once
// A compiled program as a tree of nodes bound to one evaluator's cells ("closure compilation").
// Each node computes its operation from two operands, each either a cell (loaded) or a child node
// (called), through a function made for that operation and those operand forms; intermediates
// travel as return values in x87 registers instead of through result cells.
// The tree evaluates children in its own order, not the list's: it is built only for programs
// that draw no random numbers, whose results and raised flags do not depend on the order.
#include "expr/program.h"

#include <vector>

namespace vlr {

struct TreeNode;

// An operand: a cell to load, or a node to evaluate.
union TreeOperand {
    const long double* cell;
    const TreeNode* node;
};

struct TreeNode {
    long double (*eval)(const TreeNode*);
    TreeOperand a, b;
    bool* int_zero;  // set by DIV and MOD by zero
};

class Tree {
public:
    Tree() = default;
    Tree(const Tree&) = delete;  // nodes point at each other and at one evaluator's cells
    Tree& operator=(const Tree&) = delete;

    // Binds program p: cell k lives at cell[k]; DIV and MOD by zero set *int_zero.
    // Leaves the tree empty for a program that draws random numbers, a single no-op record, or
    // one whose operations do not form a tree.
    void build(const Program& p, long double* const* cell, bool* int_zero);
    void clear() {
        nodes_.clear();
        root_ = nullptr;
        finite_means_clean_ = false;
        arithmetic_only_ = false;
    }
    bool empty() const { return root_ == nullptr; }
    // True when every operation turns a non-finite operand into a non-finite result and raises a
    // watched flag only with a non-finite result (+ - * negation, powers 2 to 4, SQR, ABS, SQRT,
    // division by a finite non-zero number): then a finite result proves no flag was raised.
    bool finite_means_clean() const { return finite_means_clean_; }
    // True when every operation is cheap arithmetic computed in place (no library call, no integer
    // conversion): + - * / negation, powers 2 to 4, SQR, ABS, SQRT, MIN, MAX.
    bool arithmetic_only() const { return arithmetic_only_; }
    long double eval() const { return root_->eval(root_); }

private:
    std::vector<TreeNode> nodes_;
    const TreeNode* root_ = nullptr;
    bool finite_means_clean_ = false;
    bool arithmetic_only_ = false;
};

} // namespace vlr
