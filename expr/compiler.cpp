#include "expr/compiler.h"

#include "expr/parser.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <unordered_map>

namespace vlr {

namespace {

// Term forms: which shape a piece of text has.
enum Form : int {
    kVar, kNum, kBracket, kNeg, kAdd, kSub, kMul, kDivWord, kModWord, kSlash, kPow, kCall1, kCall2,
    kFormCount
};
constexpr uint32_t bit(Form f) { return 1u << f; }

constexpr uint32_t kAny = (1u << kFormCount) - 1;
constexpr uint32_t kAtom = bit(kVar) | bit(kNum) | bit(kBracket);
constexpr uint32_t kCall = bit(kCall1) | bit(kCall2);
constexpr uint32_t kQuotients = bit(kDivWord) | bit(kModWord) | bit(kSlash);
// What may stand on each side of each operator.
constexpr uint32_t kNegOperand = bit(kBracket) | bit(kVar) | bit(kPow) | kCall;
constexpr uint32_t kAddLeft = kAtom | bit(kNeg) | bit(kSub) | bit(kMul) | kQuotients | bit(kPow) | kCall;
constexpr uint32_t kAddRight = kAtom | bit(kAdd) | bit(kSub) | bit(kMul) | kQuotients | bit(kPow) | kCall;
constexpr uint32_t kSubLeft = kAddLeft;
constexpr uint32_t kSubRight = kAtom | bit(kMul) | kQuotients | bit(kPow) | kCall;
constexpr uint32_t kMulLeft = kAtom | bit(kNeg) | kQuotients | bit(kPow) | kCall;
constexpr uint32_t kMulRight = kAtom | bit(kMul) | kQuotients | bit(kPow) | kCall;
constexpr uint32_t kQuotLeft = kAtom | bit(kNeg) | kQuotients | bit(kPow) | kCall;
constexpr uint32_t kQuotRight = kAtom | bit(kPow) | kCall;
constexpr uint32_t kPowSide = kAtom | kCall;

// Validation recursion deeper than this is refused (no formula that compiles comes near it).
constexpr int kMaxDepth = 1000;
constexpr int kLevels = 20;
constexpr int kSlots = 50;

struct FunctionName {
    const char* name;
    OpCode code;
};

constexpr FunctionName kFunctions1[] = {
#define VLR_X(n) {#n, OpCode::F1_##n},
    VLR_EXPR_FUNCTIONS1(VLR_X)
#undef VLR_X
};
constexpr FunctionName kFunctions2[] = {
#define VLR_X(n) {#n, OpCode::F2_##n},
    VLR_EXPR_FUNCTIONS2(VLR_X)
#undef VLR_X
};

template <size_t N>
bool find_function(const FunctionName (&table)[N], std::string_view name, OpCode* code) {
    for (const FunctionName& f : table) {
        if (name == f.name) {
            if (code) *code = f.code;
            return true;
        }
    }
    return false;
}

// Optional sign, digits and/or "." fraction with at least one digit, optional exponent "E" with
// optional sign and at least one digit. "." is always the decimal separator.
bool is_real_literal(std::string_view s) {
    size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && s[i] == 'E') {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == n;
}

long double convert_literal(std::string_view s) {
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string text(s);
    return strtold_l(text.c_str(), nullptr, c_locale);
}

// The value of a number term, false when the term is not a number (or does not fit an extended).
bool number_value(std::string_view s, long double* value) {
    constexpr long double kPi = 3.14159265358979323846264338327950288L;
    if (s == "PI" || s == "-PI") {
        if (value) *value = s[0] == '-' ? -kPi : kPi;
        return true;
    }
    if (!is_real_literal(s)) return false;
    long double v = convert_literal(s);
    if (std::isinf(v)) return false;
    if (value) *value = v;
    return true;
}

// How a term was matched: the split point of a binary form, the call's bracket and comma.
struct Match {
    int k = 0;      // operator (or comma) position
    int len = 0;    // operator length
    int open = 0;   // position of a call's "("
    OpCode code = OpCode::Nop;
};

// The last left/right split tried while classifying a term.
struct LastSplit {
    bool set = false;
    int li = 0, lj = 0, ri = 0, rj = 0;
    void record(int a, int b, int c, int d) {
        set = true;
        li = a, lj = b, ri = c, rj = d;
    }
};

// Recognises term forms on substrings [i, j) of one formula, remembering what it found.
class Recogniser {
public:
    Recogniser(const std::string& s, bool plain) : s_(s), plain_(plain) {
        int n = static_cast<int>(s.size());
        depth_prefix_.assign(n + 1, 0);
        for (int i = 0; i < n; ++i) {
            int d = s[i] == '(' ? 1 : (s[i] == ')' ? -1 : 0);
            depth_prefix_[i + 1] = depth_prefix_[i] + d;
            char c = s[i];
            switch (c) {
            case '+': plus_.push_back(i); break;
            case '-': minus_.push_back(i); break;
            case '*': star_.push_back(i); break;
            case '/': slash_.push_back(i); break;
            case '^': caret_.push_back(i); break;
            case ',': comma_.push_back(i); break;
            case '(': open_.push_back(i); break;
            default: break;
            }
            if (s.compare(i, 3, "DIV") == 0) div_.push_back(i);
            if (s.compare(i, 3, "MOD") == 0) mod_.push_back(i);
        }
        // Sparse table of range minima of the bracket depth.
        min_depth_.push_back(depth_prefix_);
        for (int w = 1; 2 * w <= n + 1; w *= 2) {
            const std::vector<int>& prev = min_depth_.back();
            std::vector<int> next(n + 2 - 2 * w);
            for (size_t x = 0; x < next.size(); ++x) next[x] = std::min(prev[x], prev[x + w]);
            min_depth_.push_back(std::move(next));
        }
    }

    std::string_view text(int i, int j) const { return std::string_view(s_).substr(i, j - i); }

    // Equal counts of "(" and ")" in [i, j).
    bool balanced(int i, int j) const {
        return depth_prefix_[j] == depth_prefix_[i];
    }

    // Every valid term is properly nested: equal counts, and no ")" closes a bracket opened before it.
    bool nested(int i, int j) const {
        if (!balanced(i, j)) return false;
        int len = j - i + 1, level = 0;
        while ((2 << level) <= len) ++level;
        int lo = std::min(min_depth_[level][i], min_depth_[level][j + 1 - (1 << level)]);
        return lo >= depth_prefix_[i];
    }

    // Is [i, j) one of the forms in mask? Results that needed recursion are remembered.
    bool is(int i, int j, uint32_t mask) {
        if (plain_) {
            // The rules as written: balanced counts, each form tried in turn, nothing remembered.
            if (j <= i || !balanced(i, j)) return false;
            if (++depth_ > kMaxDepth) throw ETooManyNestings("Expression contains too many nestings");
            bool found = false;
            for (int f = 0; f < kFormCount && !found; ++f) {
                if (mask & (1u << f)) found = match(i, j, static_cast<Form>(f), nullptr, nullptr);
            }
            --depth_;
            return found;
        }
        if (j <= i || !nested(i, j)) return false;
        ++calls_;
        uint64_t key = (static_cast<uint64_t>(i) << 32) | static_cast<uint32_t>(j);
        auto it = memo_.find(key);
        uint32_t entry = it == memo_.end() ? 0 : it->second;
        uint32_t known = entry & kAny;
        uint32_t yes = entry >> kFormCount;
        if (yes & mask) return true;
        uint32_t todo = mask & ~known;
        if (todo == 0) return false;
        if (++depth_ > kMaxDepth) {
            throw ETooManyNestings("Expression contains too many nestings");
        }
        const uint64_t calls_before = calls_;
        bool found = false;
        for (int f = 0; f < kFormCount && !found; ++f) {
            if (!(todo & (1u << f))) continue;
            bool r = match(i, j, static_cast<Form>(f), nullptr, nullptr);
            entry |= (1u << f);
            if (r) {
                entry |= (1u << (f + kFormCount));
                found = true;
            }
        }
        --depth_;
        if (calls_ != calls_before || it != memo_.end()) memo_[key] = entry;
        return found;
    }

    // Does [i, j) have form f? Fills m with the accepted split; records every split tried in last.
    bool match(int i, int j, Form f, Match* m, LastSplit* last) {
        if (j <= i) return false;
        switch (f) {
        case kVar: return j - i == 1 && variable_index(s_[i]) >= 0;
        case kNum: return number_value(text(i, j), nullptr);
        case kBracket:
            return j - i >= 3 && s_[i] == '(' && s_[j - 1] == ')' && is(i + 1, j - 1, kAny);
        case kNeg: return j - i >= 2 && s_[i] == '-' && is(i + 1, j, kNegOperand);
        case kAdd: return binary(plus_, i, j, kAddLeft, kAddRight, m, last);
        case kSub: return binary(minus_, i, j, kSubLeft, kSubRight, m, last);
        case kMul: return binary(star_, i, j, kMulLeft, kMulRight, m, last, Only::First);
        case kDivWord: return word(div_, i, j, m, last);
        case kModWord: return word(mod_, i, j, m, last);
        case kSlash: return binary(slash_, i, j, kQuotLeft, kQuotRight, m, last, Only::Last);
        case kPow: return binary(caret_, i, j, kPowSide, kPowSide, m, last, Only::Single);
        case kCall1: return call1(i, j, m);
        case kCall2: return call2(i, j, m, last);
        default: return false;
        }
    }

private:
    static std::vector<int>::const_iterator first_at(const std::vector<int>& pos, int i) {
        return std::lower_bound(pos.begin(), pos.end(), i);
    }

    // Where an accepted split can be. Every valid term is properly nested, so an accepted
    // occurrence sits at the term's own bracket depth. The forms allowed left of "*" and "^" never
    // hold that operator at their own depth, nor do those right of "^", "/", "DIV" and "MOD":
    // only the first (respectively last) such occurrence can be accepted, and without recording
    // the splits tried the others need not be looked at.
    enum class Only { Any, First, Last, Single };

    bool top_level(int i, int k) const { return depth_prefix_[k] == depth_prefix_[i]; }

    // The one occurrence in [from, to) at the depth of i that can be accepted, -1 when none.
    int candidate(const std::vector<int>& pos, int i, int from, int to, Only only) const {
        int first = -1, last = -1;
        for (auto it = first_at(pos, from); it != pos.end() && *it < to; ++it) {
            if (!top_level(i, *it)) continue;
            if (first < 0) first = *it;
            last = *it;
            if (only == Only::First) break;
        }
        if (only == Only::First) return first;
        if (only == Only::Last) return last;
        return first == last ? first : -1;
    }

    // One-character operator: the first occurrence whose pieces are balanced and allowed.
    bool binary(const std::vector<int>& pos, int i, int j, uint32_t left, uint32_t right, Match* m,
                LastSplit* last, Only only = Only::Any) {
        auto it = first_at(pos, i);
        if (it == pos.end() || *it >= j) return false;
        if (*it == i) return false;  // first character: not this operator
        if (!last && !plain_ && only != Only::Any) {
            int k = candidate(pos, i, i, j, only);
            if (k < 0 || k == j - 1) return false;
            if (is(i, k, left) && is(k + 1, j, right)) {
                if (m) m->k = k, m->len = 1;
                return true;
            }
            return false;
        }
        for (; it != pos.end() && *it < j; ++it) {
            int k = *it;
            if (k == i || k == j - 1) return false;  // first or last character: not this operator
            if (last) last->record(i, k, k + 1, j);
            if (balanced(i, k) && balanced(k + 1, j) && is(i, k, left) && is(k + 1, j, right)) {
                if (m) m->k = k, m->len = 1;
                return true;
            }
        }
        return false;
    }

    // "DIV" / "MOD": a word at the very start is skipped; one ending the term stops the search.
    bool word(const std::vector<int>& pos, int i, int j, Match* m, LastSplit* last) {
        if (!last && !plain_) {
            // Only the last word at the term's depth can be accepted (see candidate()); a word
            // ending the term before it would have stopped the search.
            int k = candidate(pos, i, i + 1, j - 2, Only::Last);
            if (k < 0) return false;
            for (auto it = first_at(pos, i + 1); it != pos.end() && *it < k; ++it) {
                if (*it + 3 == j) return false;
            }
            if (k + 3 == j) return false;
            if (is(i, k, kQuotLeft) && is(k + 3, j, kQuotRight)) {
                if (m) m->k = k, m->len = 3;
                return true;
            }
            return false;
        }
        for (auto it = first_at(pos, i); it != pos.end() && *it + 3 <= j; ++it) {
            int k = *it;
            if (k == i) continue;
            if (k + 3 == j) return false;
            if (last) last->record(i, k, k + 3, j);
            if (balanced(i, k) && balanced(k + 3, j) && is(i, k, kQuotLeft) && is(k + 3, j, kQuotRight)) {
                if (m) m->k = k, m->len = 3;
                return true;
            }
        }
        return false;
    }

    int first_open(int i, int j) const {
        auto it = first_at(open_, i);
        return (it != open_.end() && *it < j) ? *it : -1;
    }

    // NAME(argument): NAME a one-argument function, the rest a bracketed term.
    bool call1(int i, int j, Match* m) {
        int p = first_open(i, j);
        if (p <= i) return false;
        OpCode code;
        if (!find_function(kFunctions1, text(i, p), &code)) return false;
        if (s_[j - 1] != ')' || j - p < 3 || !is(p + 1, j - 1, kAny)) return false;
        if (m) m->open = p, m->code = code;
        return true;
    }

    // NAME(first,second): split at the first "," where both sides are valid terms.
    bool call2(int i, int j, Match* m, LastSplit* last) {
        if (s_[j - 1] != ')') return false;
        int p = first_open(i, j);
        if (p <= i) return false;
        OpCode code;
        if (!find_function(kFunctions2, text(i, p), &code)) return false;
        int a = p + 1, b = j - 1;  // the text between "(" and the final ")"
        for (auto it = first_at(comma_, a); it != comma_.end() && *it < b; ++it) {
            int k = *it;
            if (k == a || k == b - 1) return false;
            if (last) last->record(a, k, k + 1, b);
            if (is(a, k, kAny) && is(k + 1, b, kAny)) {
                if (m) m->open = p, m->k = k, m->len = 1, m->code = code;
                return true;
            }
        }
        return false;
    }

    const std::string& s_;
    bool plain_;
    std::vector<int> depth_prefix_;
    std::vector<std::vector<int>> min_depth_;
    std::vector<int> plus_, minus_, star_, slash_, caret_, comma_, open_, div_, mod_;
    std::unordered_map<uint64_t, uint32_t> memo_;
    int depth_ = 0;
    uint64_t calls_ = 0;
};

// Operations computed by x87 instructions alone (their errors show in the x87 status word).
bool x87_only(OpCode code) {
    switch (code) {
    case OpCode::Nop: case OpCode::Neg: case OpCode::Add: case OpCode::Sub: case OpCode::Mul:
    case OpCode::Divide: case OpCode::Mod: case OpCode::Div: case OpCode::Square: case OpCode::Cube:
    case OpCode::Fourth: case OpCode::F1_SQR: case OpCode::F1_ABS: case OpCode::F1_HEAV:
    case OpCode::F1_HEAVZERO: case OpCode::F1_SIGN: case OpCode::F1_ZERO: case OpCode::F2_MIN:
    case OpCode::F2_MAX:
        return true;
    default:
        return false;
    }
}

// Builds the program from the classified terms, level by level.
class Builder {
public:
    Builder(const std::string& s, Recogniser& rec) : s_(s), rec_(rec) {
        program_ = std::make_shared<Program>();
        program_->initial.assign(kVariableCount, 0.0L);
    }

    std::shared_ptr<Program> build() {
        int i = 0, j = static_cast<int>(s_.size());
        strip(i, j);
        uint32_t root = term(i, j, 0, true);
        Program& p = *program_;
        if (levels_[1].empty() && p.ops.empty()) {
            // A single variable or number: one no-op record whose result is that cell.
            p.ops.push_back({OpCode::Nop, root < kVariableCount ? OpKind::Variable : OpKind::Constant,
                             0, root, root, root});
        }
        for (int level = kLevels; level >= 1; --level) {
            for (const Operation& op : levels_[level]) p.ops.push_back(op);
        }
        p.result = root;
        for (const Operation& op : p.ops) {
            if (op.code == OpCode::F1_RND || op.code == OpCode::F1_RANDOM ||
                op.code == OpCode::F2_WHATEVER)
                p.uses_random = true;
            if (!x87_only(op.code)) p.library_calls = true;
            for (uint32_t cell : {op.a, op.b, op.result}) {
                if (cell < kVariableCount) p.variables_read |= static_cast<uint8_t>(1u << cell);
            }
        }
        return program_;
    }

private:
    // Redundant brackets around the whole term go, as many layers as there are.
    void strip(int& i, int& j) {
        while (j - i >= 2 && s_[i] == '(' && s_[j - 1] == ')' && rec_.is(i + 1, j - 1, kAny)) {
            ++i;
            --j;
        }
    }

    uint32_t new_cell(long double value) {
        program_->initial.push_back(value);
        return static_cast<uint32_t>(program_->initial.size() - 1);
    }

    [[noreturn]] void syntax_error(int i, int j, const LastSplit& last) {
        std::string msg = "Error parsing expression:\r";
        if (last.set) {
            msg += std::string(rec_.text(last.li, last.lj)) + "\r" + std::string(rec_.text(last.ri, last.rj));
        } else {
            msg += std::string(rec_.text(i, j));
        }
        throw ESyntaxError(msg);
    }

    // Classifies [i, j) (already stripped) at term level `level`; returns the cell it yields.
    uint32_t term(int i, int j, int level, bool root) {
        static constexpr Form kOrder[] = {kVar, kNum, kNeg, kAdd, kSub, kMul, kDivWord,
                                          kModWord, kSlash, kPow, kCall1, kCall2};
        Match m;
        LastSplit last;
        Form form = kFormCount;
        for (Form f : kOrder) {
            if (rec_.match(i, j, f, &m, root ? &last : nullptr)) {
                form = f;
                break;
            }
        }
        if (form == kFormCount) syntax_error(i, j, last);
        if (form == kVar) return static_cast<uint32_t>(variable_index(s_[i]));
        if (form == kNum) {
            long double v = 0;
            number_value(rec_.text(i, j), &v);
            return new_cell(v);
        }

        // An operation: placed at level+1 in the next free slot.
        int op_level = level + 1;
        if (op_level > kLevels) throw ETooManyNestings("Expression contains too many nestings");
        auto& slots = levels_[op_level];
        if (slots.size() >= kSlots) throw EExpressionTooComplex("Expression is too complex");
        size_t slot = slots.size();
        Operation op{};
        op.level = static_cast<uint8_t>(op_level);
        op.result = new_cell(0);
        slots.push_back(op);

        int li = i, lj = j, ri = 0, rj = 0;
        bool two_children = false;
        switch (form) {
        case kNeg:
            op.kind = OpKind::Negation, op.code = OpCode::Neg;
            li = i + 1;
            break;
        case kAdd: op.kind = OpKind::Add, op.code = OpCode::Add; break;
        case kSub: op.kind = OpKind::Subtract, op.code = OpCode::Sub; break;
        case kMul: op.kind = OpKind::Multiply, op.code = OpCode::Mul; break;
        case kDivWord: op.kind = OpKind::Div, op.code = OpCode::Div; break;
        case kModWord: op.kind = OpKind::Mod, op.code = OpCode::Mod; break;
        case kSlash: op.kind = OpKind::Divide, op.code = OpCode::Divide; break;
        case kPow: op.kind = OpKind::Power, op.code = OpCode::Power; break;
        case kCall1:
            op.kind = OpKind::Call1, op.code = m.code;
            li = m.open + 1, lj = j - 1;
            break;
        case kCall2:
            op.kind = OpKind::Call2, op.code = m.code;
            li = m.open + 1, lj = m.k, ri = m.k + 1, rj = j - 1;
            two_children = true;
            break;
        default: throw EParserInternalError("TParser internal error");
        }
        if (form >= kAdd && form <= kPow) {
            lj = m.k, ri = m.k + m.len, rj = j;
            two_children = true;
        }
        if (form == kPow) {
            // A literal exponent: integral 2, 3, 4 become multiplications; other integers kind 9.
            long double v;
            if (number_value(rec_.text(ri, rj), &v)) {
                long double n = truncl(v);
                if (v != n) {
                    op.kind = OpKind::Power;
                } else if (n == 2 || n == 3 || n == 4) {
                    op.kind = n == 2 ? OpKind::Square : (n == 3 ? OpKind::Cube : OpKind::Fourth);
                    op.code = n == 2 ? OpCode::Square : (n == 3 ? OpCode::Cube : OpCode::Fourth);
                    two_children = false;
                } else {
                    op.kind = OpKind::PowerInteger;
                }
            }
        }
        if (two_children && !(op.kind >= OpKind::Add && op.kind <= OpKind::Power) &&
            op.kind != OpKind::Call2)
            throw EParserInternalError("TParser internal error");

        strip(li, lj);
        op.a = term(li, lj, level + 1, false);
        if (two_children) {
            strip(ri, rj);
            op.b = term(ri, rj, level + 1, false);
        } else {
            op.b = op.a;
        }
        levels_[op_level][slot] = op;
        return op.result;
    }

    const std::string& s_;
    Recogniser& rec_;
    std::shared_ptr<Program> program_;
    std::array<std::vector<Operation>, kLevels + 1> levels_;
};

} // namespace

std::string Program::kinds() const {
    std::string out;
    for (const Operation& op : ops) {
        if (!out.empty()) out += ' ';
        out += std::to_string(static_cast<int>(op.kind));
    }
    return out;
}

std::shared_ptr<Program> compile_formula(std::string_view text, bool plain) {
    std::string s(text);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        s.clear();
    } else {
        s = s.substr(first, s.find_last_not_of(' ') - first + 1);
    }
    if (s.find(' ') != std::string::npos) throw EExpressionHasBlanks("Expression has blanks");
    if (std::count(s.begin(), s.end(), '(') != std::count(s.begin(), s.end(), ')'))
        throw EMissMatchingBracket("Missing brackets in expression");
    if (s.size() > kMaxFormulaLength) throw ESyntaxError("Error parsing expression:\r" + s);
    Recogniser rec(s, plain);
    Builder builder(s, rec);
    return builder.build();
}

} // namespace vlr
