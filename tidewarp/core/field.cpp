#include "tidewarp/core/field.h"

#include "base/random.h"
#include "imaging/numbers.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace tidewarp {

namespace {

constexpr const char* kNotCompiled = "A mapping formula does not compile: correct it and press Update";

// A value limited to 0..1; a value that is not a number gives 0.
inline long double unit(long double v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// A new position that is not finite stops the application with the floating-point error.
[[noreturn]] void throw_not_finite(long double v) {
    if (std::isnan(v)) throw vlr::EInvalidOp("Invalid floating point operation");
    throw vlr::EOverflow("Floating point overflow");
}

} // namespace

void check_domain(const Domain& d) {
    if (!std::isfinite(d.x0) || !std::isfinite(d.y0) || !std::isfinite(d.x1) || !std::isfinite(d.y1))
        throw vlr::Error("Domain values must be finite numbers.");
    if (d.x1 == d.x0) throw vlr::Error("X1 must differ from X0.");
    if (d.y1 == d.y0) throw vlr::Error("Y1 must differ from Y0.");
}

int clamp_radius(int r) { return std::clamp(r, kMinRadius, kMaxRadius); }

vlr::Map<long double> unit_grid(std::string_view formula, std::span<const long double> xs,
                                std::span<const long double> ys, bool plain) {
    vlr::TParser parser;
    parser.set_expression(formula);
    const int w = static_cast<int>(xs.size()), h = static_cast<int>(ys.size());
    vlr::Map<long double> grid(w, h);
    std::vector<long double> column(ys.size());
    const long double* vars[vlr::kVariableCount] = {};
    vars[6] = ys.data();  // Y runs down the column; X is set per column
    for (int i = 0; i < w; ++i) {
        parser.X = xs[size_t(i)];
        if (plain) {
            for (int j = 0; j < h; ++j) {
                parser.Y = ys[size_t(j)];
                column[size_t(j)] = parser.value();
            }
        } else {
            parser.evaluate_batch(vars, ys.size(), column.data());
        }
        for (int j = 0; j < h; ++j) grid(i, j) = unit(column[size_t(j)]);
    }
    return grid;
}

vlr::OpacityMap grey_of(const vlr::Map<long double>& grid) {
    vlr::OpacityMap grey(grid.width(), grid.height());
    for (size_t k = 0; k < grid.size(); ++k) {
        // Round(255 x value), value in 0..1
        grey.data()[k] = vlr::round_to_byte(255 * unit(grid.data()[k]));
    }
    return grey;
}

vlr::Map<long double> build_weight_window(std::string_view formula, const Domain& d, int rx, int ry, bool plain) {
    check_domain(d);
    rx = clamp_radius(rx);
    ry = clamp_radius(ry);
    const int w = 2 * rx + 1, h = 2 * ry + 1;
    std::vector<long double> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(h));
    // X = X0 + (X1 - X0) x i / (2RX + 1), Y = Y0 + (Y1 - Y0) x j / (2RY + 1)
    for (int i = 0; i < w; ++i) xs[size_t(i)] = d.x0 + (d.x1 - d.x0) * i / w;
    for (int j = 0; j < h; ++j) ys[size_t(j)] = d.y0 + (d.y1 - d.y0) * j / h;
    return unit_grid(formula, xs, ys, plain);
}

const char* first_label(FieldForm form) { return form == FieldForm::Polar ? "d(...)=" : "x(...)="; }
const char* second_label(FieldForm form) { return form == FieldForm::Polar ? "a(...)=" : "y(...)="; }

Rect clip_window(const Model& m, int cx, int cy, int rx, int ry) {
    const int64_t x1 = std::max<int64_t>(0, int64_t(cx) - rx), x2 = std::min<int64_t>(int64_t(cx) + rx, m.W - 1);
    const int64_t y1 = std::max<int64_t>(0, int64_t(cy) - ry), y2 = std::min<int64_t>(int64_t(cy) + ry, m.H - 1);
    if (x2 < x1 || y2 < y1) return Rect{};
    return Rect{int(x1), int(y1), int(x2), int(y2)};
}

// ---- the field --------------------------------------------------------------------------------

// The brush window around (cx, cy) with the upper domain spread over it.
struct MappingField::Window {
    int cx, cy, rx, ry;
    Domain d;
    FieldForm form;
    long double dmax;
    bool real_test, mapped_test;
    const vlr::Map<long double>* weights;

    // u(p) = X0 + (X1 - X0) x (p - cx + RX) / (2 x RX)
    long double u(long double p) const { return d.x0 + (d.x1 - d.x0) * (p - cx + rx) / (2 * rx); }
    long double v(long double q) const { return d.y0 + (d.y1 - d.y0) * (q - cy + ry) / (2 * ry); }
    // p(u) = cx - RX + 2 x RX x (u - X0) / (X1 - X0)
    long double p(long double x) const {
        return (static_cast<long double>(cx) - rx) + 2 * rx * (x - d.x0) / (d.x1 - d.x0);
    }
    long double q(long double y) const {
        return (static_cast<long double>(cy) - ry) + 2 * ry * (y - d.y0) / (d.y1 - d.y0);
    }
};

namespace {

// The formula variables of one pixel.
struct PointVars {
    long double X, Y, D, A, T, B;
};

template <class Window>
bool prepare(const Model& m, const Window& w, int x, int y, PointVars& pv) {
    const vlr::SourcePos s = m.map(x, y);
    pv.X = w.u(s.x);
    pv.Y = w.v(s.y);
    pv.D = std::hypot(pv.X, pv.Y);
    // takes part when (Dreal < Dmax or "Real" off) and (D < Dmax or "Mapped" off)
    if (w.real_test && !(std::hypot(w.u(x), w.v(y)) < w.dmax)) return false;
    if (w.mapped_test && !(pv.D < w.dmax)) return false;
    pv.A = std::atan2(pv.Y, pv.X);
    pv.T = m.frozen(x, y) / 255.0L;
    pv.B = (*w.weights)(x - w.cx + w.rx, y - w.cy + w.ry);
    return true;
}

// Moves the pixel's source to the field position the formulas gave (r1, r2), held back by
// k = T x use-freezing:
//   polar:     s = (1 - k) x p(r1 cos r2) + k x s
//   Cartesian: s = (1 - k) x p(r1) + k x s
// A coordinate whose field position did not change keeps its value bit for bit, and so does a pixel
// with k = 1; the polar pair (D, A) stands for the position itself.
template <class Window>
void commit(Model& m, const Window& w, int x, int y, const PointVars& pv, long double r1, long double r2,
            long double k_scale) {
    const long double k = pv.T * k_scale;
    if (k == 1) return;
    long double nx, ny;
    if (w.form == FieldForm::Cartesian) {
        nx = r1;
        ny = r2;
    } else if (r1 == pv.D && r2 == pv.A) {
        nx = pv.X;
        ny = pv.Y;
    } else {
        nx = r1 * std::cos(r2);
        ny = r1 * std::sin(r2);
    }
    vlr::SourcePos& s = m.map(x, y);
    const long double sx = nx == pv.X ? s.x : (1 - k) * w.p(nx) + k * s.x;
    const long double sy = ny == pv.Y ? s.y : (1 - k) * w.q(ny) + k * s.y;
    if (!std::isfinite(sx)) throw_not_finite(sx);
    if (!std::isfinite(sy)) throw_not_finite(sy);
    s.x = sx;
    s.y = sy;
}

} // namespace

MappingField::MappingField() {
    first_.set_expression(settings.first);
    second_.set_expression(settings.second);
    weights_ = build_weight_window(settings.weight_formula, settings.weight_domain, settings.rx, settings.ry);
}

void MappingField::set_first(std::string text) {
    settings.first = std::move(text);
    first_edited_ = true;
}

void MappingField::set_second(std::string text) {
    settings.second = std::move(text);
    second_edited_ = true;
}

void MappingField::set_radii(int rx, int ry) {
    settings.rx = rx;
    settings.ry = ry;
    radii_changed_ = true;
}

void MappingField::update_formulas() {
    first_.set_expression(settings.first);
    second_.set_expression(settings.second);
}

void MappingField::update_weights() {
    weights_ = build_weight_window(settings.weight_formula, settings.weight_domain, settings.rx, settings.ry, plain_);
    radii_changed_ = false;
}

void MappingField::set_formulas(FieldForm form, std::string first, std::string second) {
    settings.form = form;
    set_first(std::move(first));
    set_second(std::move(second));
    update_formulas();
}

bool MappingField::compiled() const { return !first_.empty() && !second_.empty(); }

Rect MappingField::apply(Model& m, int cx, int cy, bool use_freezing) {
    check_domain(settings.domain);
    if (radii_changed_ || weights_rx() != clamp_radius(settings.rx) || weights_ry() != clamp_radius(settings.ry))
        update_weights();
    if (settings.form == FieldForm::Cartesian && settings.automatic) {
        if (first_edited_) first_.set_expression(settings.first);
        if (second_edited_) second_.set_expression(settings.second);
    }
    if (!compiled()) throw vlr::Error(kNotCompiled);

    // E: one draw per application, the same for every pixel and both formulas
    const long double e = vlr::random::next_real();
    first_.E = e;
    second_.E = e;

    const Window w{cx, cy, weights_rx(), weights_ry(), settings.domain, settings.form, settings.dmax,
                   settings.real_test, settings.mapped_test, &weights_};
    const Rect r = clip_window(m, cx, cy, w.rx, w.ry);
    if (r.empty()) return r;
    const long double k_scale = use_freezing ? 1.0L : 0.0L;
    // Formulas that both draw random numbers interleave their draws pixel by pixel.
    if (plain_ || (first_.uses_random() && second_.uses_random()))
        apply_plain(m, w, r, k_scale);
    else
        apply_batched(m, w, r, k_scale);
    return r;
}

void MappingField::apply_plain(Model& m, const Window& w, Rect r, long double k_scale) {
    second_.B = 0;  // the weight reaches the first formula only
    PointVars pv;
    for (int x = r.x1; x <= r.x2; ++x) {
        for (int y = r.y1; y <= r.y2; ++y) {
            if (!prepare(m, w, x, y, pv)) continue;
            first_.X = pv.X, first_.Y = pv.Y, first_.D = pv.D, first_.A = pv.A, first_.T = pv.T, first_.B = pv.B;
            const long double r1 = first_.value();
            second_.X = pv.X, second_.Y = pv.Y, second_.D = pv.D, second_.A = pv.A, second_.T = pv.T;
            const long double r2 = second_.value();
            commit(m, w, x, y, pv, r1, r2, k_scale);
        }
    }
}

void MappingField::apply_batched(Model& m, const Window& w, Rect r, long double k_scale) {
    second_.B = 0;
    const size_t rows = size_t(r.y2 - r.y1 + 1);
    std::vector<long double> vx(rows), vy(rows), vd(rows), va(rows), vt(rows), vb(rows), r1(rows), r2(rows);
    std::vector<int> at(rows);
    // A B C D E X Y T; C and E keep the evaluators' own values, the second formula's B is 0
    const long double* vars1[vlr::kVariableCount] = {va.data(), vb.data(), nullptr, vd.data(),
                                                      nullptr,   vx.data(), vy.data(), vt.data()};
    const long double* vars2[vlr::kVariableCount] = {va.data(), nullptr,   nullptr, vd.data(),
                                                      nullptr,   vx.data(), vy.data(), vt.data()};
    PointVars pv;
    for (int x = r.x1; x <= r.x2; ++x) {
        size_t n = 0;
        for (int y = r.y1; y <= r.y2; ++y) {
            if (!prepare(m, w, x, y, pv)) continue;
            vx[n] = pv.X, vy[n] = pv.Y, vd[n] = pv.D, va[n] = pv.A, vt[n] = pv.T, vb[n] = pv.B;
            at[n++] = y;
        }
        // Pixel by pixel the first formula runs before the second: a failure of the first at f1 means
        // the second ran on the pixels before it only, and the earlier failure of the two wins.
        std::exception_ptr error;
        size_t f1 = n, f2 = n;
        try {
            first_.evaluate_batch(vars1, n, r1.data(), &f1);
        } catch (...) {
            error = std::current_exception();
        }
        try {
            second_.evaluate_batch(vars2, f1, r2.data(), &f2);
            f2 = std::min(f2, f1);
        } catch (...) {
            error = std::current_exception();
        }
        for (size_t i = 0; i < f2; ++i) {
            pv = {vx[i], vy[i], vd[i], va[i], vt[i], vb[i]};
            commit(m, w, x, at[i], pv, r1[i], r2[i], k_scale);
        }
        if (error) std::rethrow_exception(error);
    }
}

} // namespace tidewarp
