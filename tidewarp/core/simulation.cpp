#include "tidewarp/core/simulation.h"

#include "base/error.h"
#include "expr/program.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace tidewarp {

namespace {

using vlr::PositionMap;
using vlr::SourcePos;

// A new value that is not finite stops the step with the floating-point error.
[[noreturn]] void throw_not_finite(long double v) {
    if (std::isnan(v)) throw vlr::EInvalidOp("Invalid floating point operation");
    throw vlr::EOverflow("Floating point overflow");
}

// The four differences of z at a pixel from its own value z0 and its neighbours: left zl, right zr,
// up zu (row j - 1), down zd (row j + 1). With "Normalize" B and C are taken relative to the
// identity's slope of 1.
struct Differences {
    long double b, c, d, e;
};
inline Differences differences(long double z0, long double zl, long double zr, long double zu, long double zd,
                               bool normalize) {
    Differences r;
    r.b = zr - z0;                 // B = z(i+1, j) - z(i, j)
    r.c = zd - z0;                 // C = z(i, j+1) - z(i, j)
    r.d = (zr + zl) - 2 * z0;      // D = z(i+1, j) + z(i-1, j) - 2 z(i, j)
    r.e = (zd + zu) - 2 * z0;      // E = z(i, j+1) + z(i, j-1) - 2 z(i, j)
    if (normalize) {
        r.b = r.b - 1;
        r.c = r.c - 1;
    }
    return r;
}

// A: the velocity in the second order with "d(z)/dt"; else z, less its own column (x coordinate)
// or row (y coordinate) with "Normalize".
inline long double a_value(const SimulationSettings& s, long double z0, long double v0, long double own) {
    if (s.order == SchemeOrder::Second && s.a_is_velocity) return v0;
    return s.normalize ? z0 - own : z0;
}

// The scheme's update of one coordinate: first order z = z + f dh; second order v = v + f dh, then
// z = z + v dh. Nothing is stored when a new value is not finite.
inline void update(SchemeOrder order, long double f, long double dh, long double& z, long double* v) {
    if (order == SchemeOrder::First) {
        const long double nz = z + f * dh;
        if (!std::isfinite(nz)) throw_not_finite(nz);
        z = nz;
        return;
    }
    const long double nv = *v + f * dh;
    if (!std::isfinite(nv)) throw_not_finite(nv);
    const long double nz = z + nv * dh;
    if (!std::isfinite(nz)) throw_not_finite(nz);
    *v = nv;
    z = nz;
}

inline long double& coord(SourcePos& p, int c) { return c == 0 ? p.x : p.y; }
inline long double coord(const SourcePos& p, int c) { return c == 0 ? p.x : p.y; }

} // namespace

TimeFields read_time_fields(std::optional<long double> dt, std::optional<long double> dh) {
    if (!dt || !dh) return {20, 0.15L};
    TimeFields f{*dt, *dh};
    if (!(f.dh >= kMinTimeStep)) f.dh = kMinTimeStep;
    return f;
}

int64_t step_count(long double dt, long double dh) {
    // N = Ceil(dt / dh); N + 1 steps, none when N < 0
    const long double n = std::ceil(dt / dh);
    if (std::isnan(n) || n < 0) return 0;
    if (n >= static_cast<long double>(std::numeric_limits<int64_t>::max() - 1))
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(n) + 1;
}

bool renders_after_step(int64_t k, int refresh) { return k % std::clamp(refresh, kMinRefresh, kMaxRefresh) == 0; }

bool renders_after_run(int64_t planned_steps, int refresh) {
    const int64_t n = planned_steps - 1;
    return n > 0 && n % std::clamp(refresh, kMinRefresh, kMaxRefresh) > 0;
}

// ---- the stepper --------------------------------------------------------------------------------

SimulationStepper::SimulationStepper(const SimulationSettings& settings, int width, int height, bool plain)
    : s_(settings), W_(width), H_(height), plain_(plain) {
    if (W_ < 3 || H_ < 3)
        throw vlr::Error("The simulation needs a picture at least 3 pixels wide and 3 pixels high.");
    if (!std::isfinite(s_.x0) || !std::isfinite(s_.y0) || !std::isfinite(s_.x1) || !std::isfinite(s_.y1))
        throw vlr::Error("X0, Y0, X1 and Y1 must be finite numbers.");
    dh_ = s_.dh >= kMinTimeStep ? s_.dh : kMinTimeStep;
    if (!std::isfinite(dh_)) throw vlr::Error("The time step must be a finite number.");
    // hx = (X1 - X0) / (W - 1), hy = (Y1 - Y0) / (H - 1)
    hx_ = (s_.x1 - s_.x0) / (W_ - 1);
    hy_ = (s_.y1 - s_.y0) / (H_ - 1);
    parser_.set_expression(s_.equation);
    const auto program = parser_.program();
    // D reads the left neighbour updated just before in the same row; without it a row's points
    // depend only on values fixed before the row starts, and the row is evaluated at once.
    used_ = program ? program->variables_read : 0u;
    batch_ = !plain_ && program && !(used_ & kUsesD);
    if (batch_) {
        const size_t n = 2 * size_t(W_ - 2);
        a_.assign(n, 0);
        b_.assign(n, 0);
        c_.assign(n, 0);
        e_.assign(n, 0);
        xs_.assign(n, 0);
        out_.assign(n, 0);
    }
}

void SimulationStepper::step(PositionMap& map, PositionMap* velocity) {
    if (map.width() != W_ || map.height() != H_) throw vlr::Error("The map changed size during the simulation.");
    const bool second = s_.order == SchemeOrder::Second;
    if (second && (!velocity || velocity->width() != W_ || velocity->height() != H_))
        throw vlr::Error("The second-order scheme needs the velocity map: press \"(Re)initialize\".");
    if (!second) velocity = nullptr;
    // t = t + dh; T = t
    t_ = t_ + dh_;
    ++steps_;
    if (plain_)
        step_plain(map, velocity);
    else if (batch_)
        step_batched(map, velocity);
    else
        step_sequential(map, velocity);
}

// The rule as written: every pixel and coordinate through the maps' accessors.
void SimulationStepper::step_plain(PositionMap& map, PositionMap* velocity) {
    for (int j = 1; j <= H_ - 2; ++j) {
        for (int i = 1; i <= W_ - 2; ++i) {
            for (int c = 0; c < 2; ++c) {
                const long double z0 = coord(map(i, j), c);
                const Differences d = differences(z0, coord(map(i - 1, j), c), coord(map(i + 1, j), c),
                                                  coord(map(i, j - 1), c), coord(map(i, j + 1), c), s_.normalize);
                long double* v = velocity ? &coord((*velocity)(i, j), c) : nullptr;
                parser_.X = s_.x0 + i * hx_;
                parser_.Y = s_.y0 + j * hy_;
                parser_.T = t_;
                parser_.A = a_value(s_, z0, v ? *v : 0, c == 0 ? i : j);
                parser_.B = d.b;
                parser_.C = d.c;
                parser_.D = d.d;
                parser_.E = d.e;
                const long double f = parser_.value();
                update(s_.order, f, dh_, coord(map(i, j), c), v);
            }
        }
    }
}

// Point by point along contiguous rows: the row above (already updated), the row itself and the row
// below (not yet updated). Only the variables the equation reads are computed and handed over (an
// 80-bit store costs about as much as an operation of the evaluator).
void SimulationStepper::step_sequential(PositionMap& map, PositionMap* velocity) {
    SourcePos* base = map.data();
    SourcePos* vbase = velocity ? velocity->data() : nullptr;
    const size_t w = size_t(W_);
    const unsigned used = used_;
    const bool normalize = s_.normalize;
    if (used & kUsesT) parser_.T = t_;
    for (int j = 1; j <= H_ - 2; ++j) {
        SourcePos* row = base + size_t(j) * w;
        const SourcePos* up = row - w;
        const SourcePos* down = row + w;
        SourcePos* vrow = vbase ? vbase + size_t(j) * w : nullptr;
        if (used & kUsesY) parser_.Y = s_.y0 + j * hy_;
        for (int i = 1; i <= W_ - 2; ++i) {
            if (used & kUsesX) parser_.X = s_.x0 + i * hx_;
            for (int c = 0; c < 2; ++c) {
                long double& z = coord(row[i], c);
                const long double z0 = z;
                long double* v = vrow ? &coord(vrow[i], c) : nullptr;
                // the same operations as differences() and a_value()
                if (used & kUsesA) parser_.A = a_value(s_, z0, v ? *v : 0, c == 0 ? i : j);
                if (used & kUsesB) {
                    const long double b = coord(row[i + 1], c) - z0;
                    parser_.B = normalize ? b - 1 : b;
                }
                if (used & kUsesC) {
                    const long double cc = coord(down[i], c) - z0;
                    parser_.C = normalize ? cc - 1 : cc;
                }
                if (used & kUsesD) parser_.D = (coord(row[i + 1], c) + coord(row[i - 1], c)) - 2 * z0;
                if (used & kUsesE) parser_.E = (coord(down[i], c) + coord(up[i], c)) - 2 * z0;
                update(s_.order, parser_.value(), dh_, z, v);
            }
        }
    }
}

// A row at once: its 2 (W - 2) points, x and y coordinate interleaved as the sweep visits them, go
// through one batch (random draws and the first failing point follow the sweep's order), then the
// updates are stored in the same order.
void SimulationStepper::step_batched(PositionMap& map, PositionMap* velocity) {
    SourcePos* base = map.data();
    SourcePos* vbase = velocity ? velocity->data() : nullptr;
    const size_t w = size_t(W_);
    const size_t n = 2 * size_t(W_ - 2);
    // A B C D E X Y T: Y and T are the evaluator's own for the whole row, D is not read
    const unsigned used = used_;
    const long double* vars[vlr::kVariableCount] = {
        used & kUsesA ? a_.data() : nullptr, used & kUsesB ? b_.data() : nullptr,
        used & kUsesC ? c_.data() : nullptr, nullptr,
        used & kUsesE ? e_.data() : nullptr, used & kUsesX ? xs_.data() : nullptr, nullptr, nullptr};
    for (size_t k = 0; k < n; k += 2) xs_[k] = xs_[k + 1] = s_.x0 + static_cast<int>(k / 2 + 1) * hx_;
    parser_.T = t_;
    for (int j = 1; j <= H_ - 2; ++j) {
        SourcePos* row = base + size_t(j) * w;
        const SourcePos* up = row - w;
        const SourcePos* down = row + w;
        SourcePos* vrow = vbase ? vbase + size_t(j) * w : nullptr;
        parser_.Y = s_.y0 + j * hy_;
        for (int i = 1; i <= W_ - 2; ++i) {
            const size_t k = 2 * size_t(i - 1);
            for (int c = 0; c < 2; ++c) {
                const long double z0 = coord(row[i], c);
                if (used & kUsesA) a_[k + c] = a_value(s_, z0, vrow ? coord(vrow[i], c) : 0, c == 0 ? i : j);
                if (used & kUsesB) {
                    const long double b = coord(row[i + 1], c) - z0;
                    b_[k + c] = s_.normalize ? b - 1 : b;
                }
                if (used & kUsesC) {
                    const long double cc = coord(down[i], c) - z0;
                    c_[k + c] = s_.normalize ? cc - 1 : cc;
                }
                if (used & kUsesE) e_[k + c] = (coord(down[i], c) + coord(up[i], c)) - 2 * z0;
            }
        }
        size_t failed = n;
        std::exception_ptr error;
        try {
            parser_.evaluate_batch(vars, n, out_.data(), &failed);
        } catch (...) {
            error = std::current_exception();
        }
        for (size_t k = 0; k < failed; ++k) {
            const int i = static_cast<int>(k / 2) + 1, c = static_cast<int>(k & 1);
            update(s_.order, out_[k], dh_, coord(row[i], c), vrow ? &coord(vrow[i], c) : nullptr);
        }
        if (error) std::rethrow_exception(error);
    }
}

// ---- the group's state and the run --------------------------------------------------------------

void Simulation::reinitialize(int width, int height) { velocity_ = PositionMap(width, height, SourcePos{0, 0}); }

RunResult run_simulation(SimulationStepper& stepper, Model& model, PositionMap* velocity, int64_t planned,
                         int refresh, const std::function<void()>& render, const std::function<bool()>& between) {
    RunResult r;
    for (int64_t k = 0; k < planned; ++k) {
        stepper.step(model.map, velocity);
        ++r.steps;
        if (renders_after_step(k, refresh)) {
            if (render) render();
            ++r.renders;
        }
        if (between && !between()) {
            r.stopped = k + 1 < planned;
            break;
        }
    }
    if (renders_after_run(planned, refresh)) {
        if (render) render();
        ++r.renders;
    }
    return r;
}

} // namespace tidewarp
