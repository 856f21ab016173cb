/*
 * Works out, for every destination pixel, a point in the source picture and writes the source
 * colour found there. run_mapping also records that point in a displacement map, in source pixels.
 * check_run validates the settings first, and the kind's formulas are compiled into the
 * Evaluators. run_rows then hands rows to workers, each with its own copy of the Evaluators and
 * its own RowBuffers. Each point comes from either the analytic formulas (optionally as polar),
 * the end of a differential trajectory, or a height map's gradient or arc length. A formula
 * drawing random numbers forces one thread and point-by-point evaluation. auto_fit and
 * auto_fit_blur scan a grid for the bounds of those points, and the motion blur averages weighted
 * samples over times or trajectory steps.
 */
#include "loomwarp/core/mapping.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "loomwarp/core/blur.h"
#include "loomwarp/core/rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <utility>
#include <vector>

namespace loomwarp {

namespace {

using vlr::TParser;

// A source position of this magnitude or more does not fit the displacement map's 6-byte reals;
// smaller than kTiny it is held as 0.
constexpr long double kHuge = 0x1p127L;
constexpr long double kTiny = 0x1p-128L;

// The negated test also catches NaN and infinities, and NaN gets its own message. For example,
// 1e-40 is below 2^-128 and is held as 0, while 2^127 throws overflow.
double held(long double v) {
    if (!(std::fabs(v) < kHuge)) throw vlr::Error(std::isnan(v) ? "Invalid floating point operation" : "Floating point overflow");
    return std::fabs(v) < kTiny ? 0.0 : double(v);
}

bool finite(const Frame& f) {
    return std::isfinite(f.x1) && std::isfinite(f.y1) && std::isfinite(f.x2) && std::isfinite(f.y2);
}

std::string dims(int w, int h) { return std::to_string(w) + " x " + std::to_string(h); }

// What a kind's row kernel needs, shared read-only by every worker.
struct Job {
    // Every member is a reference into the run's locals, so a Job lives only for the run that
    // built it.
    const MappingSettings& s;
    const vlr::RgbMap& colours;  // the source colour map
    int w, h, ws, hs;
    vlr::RgbMap& dest;
    DisplacementMap& positions;
};

// Writes pixel (f, c) from its source point.
inline void put(const Job& job, int f, int c, long double sx, long double sy) {
    // Both held calls run before the position is stored. A source point that cannot be held
    // therefore throws with neither map written for that pixel.
    const long double px = source_px(job.s.source, sx, job.ws), py = source_py(job.s.source, sy, job.hs);
    // the maps were made private before the run: reach their rows without the sharing check
    const_cast<SourcePosition*>(std::as_const(job.positions).row(c))[f] = {held(px), held(py)};
    const_cast<vlr::Rgb*>(std::as_const(job.dest).row(c))[f] = sample(job.colours, job.s.sampling, px, py);
}

// In polar form u is the radius and v the angle in radians. For example, u = 2, v = π/2 gives (0,
// 2) up to rounding.
inline void convert(Conversion conv, long double u, long double v, long double& sx, long double& sy) {
    if (conv == Conversion::Cartesian) {
        sx = u, sy = v;
    } else {
        sx = u * std::cos(v), sy = u * std::sin(v);
    }
}

// The angle a carried into each row: the angle of the last pixel before the row whose distance from
// the origin is not 0 (0 when there is none), so rows can start anywhere and still see the angle the
// pixel loop in order would have left.
std::vector<long double> carried_angles(const Frame& d, int w, int h) {
    // Row 0 starts at 0. Each later row inherits the row above's carry and replaces it with the
    // first pixel, scanning from the right, that lies off the origin. Usually the rightmost pixel
    // already qualifies, so a row costs one polar_of. The carry is inherited unchanged only when
    // the whole row above sits at the origin.
    std::vector<long double> carry(size_t(h), 0.0L);
    for (int c = 1; c < h; ++c) {
        carry[size_t(c)] = carry[size_t(c - 1)];
        const long double y = frame_y(d, c - 1, h);
        for (int f = w - 1; f >= 0; --f) {
            long double a, dist;
            polar_of(frame_x(d, f, w), y, a, dist, 0);
            if (dist != 0) {
                carry[size_t(c)] = a;
                break;
            }
        }
    }
    return carry;
}

// Runs `first` over n points, then `second` over those before the first's failure; the earlier
// failure of the two is rethrown after `done(count)` has handled the points both evaluated.
template <class Done>
void two_batches(TParser& first, TParser& second, const long double* const vars[vlr::kVariableCount], size_t n,
                 long double* r1, long double* r2, Done done) {
    std::exception_ptr error;
    // n means no failure. evaluate_batch lowers these counts to the index of the failing point.
    size_t f1 = n, f2 = n;
    try {
        first.evaluate_batch(vars, n, r1, &f1);
    } catch (...) {
        error = std::current_exception();
    }
    try {
        // The second formula runs only over the points the first one completed. Because of that, a
        // failure here is never later than the first's, and its exception may overwrite the first.
        // For example, with n = 100, a first failing at 40 and a second failing at 10, done(10)
        // runs and the second's error is rethrown.
        second.evaluate_batch(vars, f1, r2, &f2);
        // When the second batch succeeds, f2 may still hold n, and the minimum brings it down to
        // f1.
        f2 = std::min(f2, f1);
    } catch (...) {
        error = std::current_exception();
    }
    done(f2);
    if (error) std::rethrow_exception(error);
}

// One column per quantity for a whole row, sized w + 1 by run_mapping and run_motion_blur. The
// analytic kind uses x, y, a, d as inputs and u, v as results. The differential kind puts X0, Y0,
// A, B in u, v, w, z. Height maps put F0, Fx, Fy in u, v, w.
struct RowBuffers {
    std::vector<long double> x, y, a, d, u, v, w, z;
    explicit RowBuffers(size_t n) : x(n), y(n), a(n), d(n), u(n), v(n), w(n), z(n) {}
};

// ---- analytic ----

void analytic_row(const Job& job, Evaluators& ev, RowBuffers& b, long double carry, int c, bool plain) {
    const Frame& df = job.s.dest;
    const Conversion conv = job.s.analytic.conversion;
    const long double y = frame_y(df, c, job.h);
    long double prev = carry;
    for (int f = 0; f < job.w; ++f) {
        const long double x = frame_x(df, f, job.w);
        // polar_of receives the angle of the pixel before, starting from the row's carry, so the
        // angles along a row depend on the order they are taken in.
        polar_of(x, y, b.a[size_t(f)], b.d[size_t(f)], prev);
        prev = b.a[size_t(f)];
        b.x[size_t(f)] = x;
        b.y[size_t(f)] = y;
    }
    TParser& p1 = ev.p[0];
    TParser& p2 = ev.p[1];
    if (plain) {  // formulas drawing random numbers: one pixel after the other, the first formula first
        for (int f = 0; f < job.w; ++f) {
            const size_t i = size_t(f);
            p1.A = b.a[i], p1.D = b.d[i], p1.X = b.x[i], p1.Y = b.y[i];
            const long double u = p1.value();
            p2.A = b.a[i], p2.D = b.d[i], p2.X = b.x[i], p2.Y = b.y[i];
            const long double v = p2.value();
            long double sx, sy;
            convert(conv, u, v, sx, sy);
            put(job, f, c, sx, sy);
        }
        return;
    }
    // Only the slots of A, D, X and Y carry per-point columns.
    const long double* vars[vlr::kVariableCount] = {b.a.data(), nullptr, nullptr, b.d.data(),
                                                     nullptr,    b.x.data(), b.y.data(), nullptr};
    // Only the pixels both formulas evaluated are written. On a failure, the rest of the row keeps
    // what dest held, and the rethrow ends the row.
    two_batches(p1, p2, vars, size_t(job.w), b.u.data(), b.v.data(), [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            long double sx, sy;
            convert(conv, b.u[i], b.v[i], sx, sy);
            put(job, int(i), c, sx, sy);
        }
    });
}

// ---- differential ----

struct OdeWorker {
    // One per worker, holding the Derivatives built from the first two formulas.
    Derivatives f;
};

// X0, Y0, A and B of the pixels of a row (X = x and Y = y); `n` receives how many were evaluated
// before a failure, which is rethrown after the caller's `done`.
template <class Done>
void ode_starts(Evaluators& ev, RowBuffers& b, size_t n, bool plain, Done done) {
    // In plain mode each point runs all four formulas before the next point. `i` counts only whole
    // points, so a point that fails partway is left out of `done`.
    if (plain) {
        std::exception_ptr error;
        size_t i = 0;
        try {
            for (; i < n; ++i) {
                long double* outs[4] = {&b.u[i], &b.v[i], &b.w[i], &b.z[i]};
                for (int k = 0; k < 4; ++k) {
                    TParser& p = ev.p[2 + k];
                    p.X = b.x[i], p.Y = b.y[i];
                    *outs[k] = p.value();
                }
            }
        } catch (...) {
            error = std::current_exception();
        }
        done(i);
        if (error) std::rethrow_exception(error);
        return;
    }
    const long double* vars[vlr::kVariableCount] = {nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, b.x.data(), b.y.data(), nullptr};
    long double* outs[4] = {b.u.data(), b.v.data(), b.w.data(), b.z.data()};
    std::exception_ptr error;
    size_t ok = n;
    // Each formula runs over only the points that every earlier formula completed. A throw lowers
    // `ok` to the failing index, and the loop stops once no points are left.
    for (int k = 0; k < 4 && ok > 0; ++k) {
        size_t failed = ok;
        try {
            ev.p[2 + k].evaluate_batch(vars, ok, outs[k], &failed);
        } catch (...) {
            error = std::current_exception();
            ok = failed;
        }
    }
    done(ok);
    if (error) std::rethrow_exception(error);
}

// Each pixel solves from (X0, Y0) with parameters A, B over t0..t1 in steps of dt, and its source
// point is the trajectory's end. A failed trajectory only sets the returned flag and still writes
// that end point.
bool ode_row(const Job& job, Evaluators& ev, OdeWorker& ow, RowBuffers& b, int c, bool plain) {
    const OdeSettings& o = job.s.ode;
    const long double y = frame_y(job.s.dest, c, job.h);
    for (int f = 0; f < job.w; ++f) b.x[size_t(f)] = frame_x(job.s.dest, f, job.w), b.y[size_t(f)] = y;
    bool errors = false;
    ode_starts(ev, b, size_t(job.w), plain, [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const Solution sol = nodesolve(o.method, ow.f, b.u[i], b.v[i], o.t0, o.t1, o.dt, b.w[i], b.z[i]);
            errors |= sol.error;
            put(job, int(i), c, sol.end.x, sol.end.y);
        }
    });
    return errors;
}

// ---- height maps ----

// f at (u, v): X = u, Y = v, A = atan2(v, u) (0 at the origin), D = hypot(u, v).
inline void height_point(RowBuffers& b, size_t i, long double u, long double v) {
    // std::atan2(0, 0) is 0, which gives the origin its angle.
    b.x[i] = u, b.y[i] = v, b.a[i] = std::atan2(v, u), b.d[i] = std::hypot(u, v);
}

// F0, Fx, Fy at (x, y), (x + hx, y), (x, y + hy) for n points whose (x, y) are in xs, ys; results in
// b.u, b.v, b.w. In plain mode point by point in that order.
void height_triples(TParser& p, RowBuffers& b, const std::vector<long double>& xs, const std::vector<long double>& ys,
                    size_t n, long double hx, long double hy, bool plain) {
    // The batch path rewrites the x, y, a, d columns for each of the three shifted point sets in
    // turn. This clobbers them, so callers pass the point positions in xs, ys instead.
    const long double* vars[vlr::kVariableCount] = {b.a.data(), nullptr, nullptr, b.d.data(),
                                                     nullptr,    b.x.data(), b.y.data(), nullptr};
    auto one = [&](size_t i, int k) {
        const long double u = xs[i] + (k == 1 ? hx : 0), v = ys[i] + (k == 2 ? hy : 0);
        p.X = u, p.Y = v, p.A = std::atan2(v, u), p.D = std::hypot(u, v);
        return p.value();
    };
    if (plain) {
        // F0, Fx, Fy of each point in turn, which keeps the order in which random numbers are
        // drawn.
        for (size_t i = 0; i < n; ++i) b.u[i] = one(i, 0), b.v[i] = one(i, 1), b.w[i] = one(i, 2);
        return;
    }
    long double* outs[3] = {b.u.data(), b.v.data(), b.w.data()};
    for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < n; ++i) height_point(b, i, xs[i] + (k == 1 ? hx : 0), ys[i] + (k == 2 ? hy : 0));
        p.evaluate_batch(vars, n, outs[k]);
    }
}

} // namespace

// A source size that is zero, negative or larger than the picture means the picture's own extent.
// Otherwise the map is the top-left ws x hs crop. For example, 800 x 0 on a 640 x 480 picture
// keeps all 640 x 480.
vlr::RgbMap source_colour_map(const vlr::RgbMap& picture, int source_width, int source_height) {
    const int ws = (source_width <= 0 || source_width > picture.width()) ? picture.width() : source_width;
    const int hs = (source_height <= 0 || source_height > picture.height()) ? picture.height() : source_height;
    if (ws == picture.width() && hs == picture.height()) return picture;
    vlr::RgbMap m(ws, hs);
    for (int y = 0; y < hs; ++y) std::copy(picture.row(y), picture.row(y) + ws, m.row(y));
    return m;
}

// Checks only the settings and throws vlr::Error on the first problem. It resolves the source size
// with the same rule as source_colour_map.
void check_run(const vlr::RgbMap& picture, const MappingSettings& s) {
    if (picture.empty()) throw vlr::Error("No picture is open.");
    if (s.width < 2 || s.height < 2)
        throw vlr::Error("The destination must be at least 2 x 2 pixels (it is " + dims(s.width, s.height) + ").");
    if (s.width > kMaxSide || s.height > kMaxSide || (long long)s.width * s.height > kMaxDestPixels)
        throw vlr::Error("The destination may be at most " + std::to_string(kMaxSide) + " pixels wide and high and " +
                         std::to_string(kMaxDestPixels) + " pixels in all (it is " + dims(s.width, s.height) + ").");
    if (!finite(s.source) || !finite(s.dest)) throw vlr::Error("The rectangles must hold finite numbers.");
    const int ws = (s.source_width <= 0 || s.source_width > picture.width()) ? picture.width() : s.source_width;
    const int hs = (s.source_height <= 0 || s.source_height > picture.height()) ? picture.height() : s.source_height;
    if (s.sampling.extrapolate && (ws < 2 || hs < 2))
        throw vlr::Error("The source must be at least 2 x 2 pixels while extrapolating (it is " + dims(ws, hs) + ").");
    // Only the integral height map ignores the source rectangle, so a degenerate one is accepted
    // there.
    const bool uses_source_frame = !(s.kind == Kind::Height && s.height_map.solution == HeightSolution::Integral);
    if (uses_source_frame && (s.source.x1 == s.source.x2 || s.source.y1 == s.source.y2))
        throw vlr::Error("The source rectangle needs a width and a height (X1 <> X2 and Y1 <> Y2).");
    if (s.kind == Kind::Ode) check_time_steps(s.ode.t0, s.ode.t1, s.ode.dt);
}

RunOutcome run_mapping(const vlr::RgbMap& picture, const MappingSettings& s, Evaluators& ev, vlr::RgbMap& dest,
                       DisplacementMap& positions, const RunControl& control) {
    // Validation and compilation come before dest and positions are touched, so an error at either
    // stage leaves both as they were.
    check_run(picture, s);
    // compile what the kind uses, before anything changes
    int used = 0;
    switch (s.kind) {
    case Kind::Analytic:
        ev.p[0].set_expression(s.analytic.x);
        ev.p[1].set_expression(s.analytic.y);
        used = 2;
        break;
    case Kind::Ode: {
        const std::string* texts[6] = {&s.ode.f1, &s.ode.f2, &s.ode.x0, &s.ode.y0, &s.ode.a, &s.ode.b};
        for (int k = 0; k < 6; ++k) ev.p[k].set_expression(*texts[k]);
        used = 6;
        break;
    }
    case Kind::Height:
        ev.p[0].set_expression(s.height_map.formula);
        used = 1;
        break;
    }
    bool random = false;
    // Any used formula that draws random numbers turns the run into one thread with point-by-point
    // evaluation.
    for (int k = 0; k < used; ++k) random |= ev.p[k].uses_random();

    const vlr::RgbMap colours = source_colour_map(picture, s.source_width, s.source_height);
    const int w = s.width, h = s.height;
    try {
        if (dest.width() != w || dest.height() != h) dest.resize(w, h);
        // put writes through const_cast, so dest must hold its own storage before the run.
        dest.detach();
        // The old map is released before the new one is allocated, so the two are never held at
        // once.
        positions = DisplacementMap();
        positions = DisplacementMap(w, h);
    } catch (const std::bad_alloc&) {
        throw vlr::Error("Not enough memory for a " + dims(w, h) + " destination.");
    }
    Job job{s, colours, w, h, colours.width(), colours.height(), dest, positions};
    const int threads = random ? 1 : control.threads;
    const int workers = row_workers(h, threads);
    // Each worker gets its own copy of the compiled formulas and its own buffers, so rows on
    // different threads share no evaluator state.
    std::vector<Evaluators> evs(size_t(workers), ev);
    std::vector<RowBuffers> bufs(size_t(workers), RowBuffers(size_t(w) + 1));
    RunOutcome out;

    switch (s.kind) {
    case Kind::Analytic: {
        // Computed up front so that any worker can start any row with the right angle.
        const std::vector<long double> carry = carried_angles(s.dest, w, h);
        const RowRun r = run_rows(h, threads, control.check, [&](int wk, int c) {
            analytic_row(job, evs[size_t(wk)], bufs[size_t(wk)], carry[size_t(c)], c, random);
        });
        out.stopped = r.stopped, out.rows_done = r.rows_done;
        break;
    }
    case Kind::Ode: {
        std::vector<OdeWorker> ows;
        for (int k = 0; k < workers; ++k) ows.push_back({Derivatives{ev.p[0], ev.p[1]}});
        // A char per row rather than vector<bool>, whose packed bits would make concurrent writes
        // to neighbouring rows collide.
        std::vector<char> row_errors(size_t(h), 0);
        const RowRun r = run_rows(h, threads, control.check, [&](int wk, int c) {
            row_errors[size_t(c)] = ode_row(job, evs[size_t(wk)], ows[size_t(wk)], bufs[size_t(wk)], c, random);
        });
        out.stopped = r.stopped, out.rows_done = r.rows_done;
        for (char e : row_errors) out.errors |= e != 0;
        break;
    }
    case Kind::Height: {
        const Frame& d = s.dest;
        if (s.height_map.solution == HeightSolution::Differential) {
            // The step is a tenth of the pixel spacing: x from 0 to 10 over 11 pixels gives hx =
            // 0.1. Each pixel moves by the forward-difference gradient, x + (f(x + hx) − f(x)) /
            // hx.
            const long double hx = (d.x2 - d.x1) / (w - 1) * 0.1L, hy = (d.y2 - d.y1) / (h - 1) * 0.1L;
            const RowRun r = run_rows(h, threads, control.check, [&](int wk, int c) {
                RowBuffers& b = bufs[size_t(wk)];
                std::vector<long double> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(w), frame_y(d, c, h));
                for (int f = 0; f < w; ++f) xs[size_t(f)] = frame_x(d, f, w);
                height_triples(evs[size_t(wk)].p[0], b, xs, ys, size_t(w), hx, hy, random);
                for (int f = 0; f < w; ++f) {
                    const size_t i = size_t(f);
                    put(job, f, c, xs[i] + (b.v[i] - b.u[i]) / hx, ys[i] + (b.w[i] - b.u[i]) / hy);
                }
            });
            out.stopped = r.stopped, out.rows_done = r.rows_done;
            break;
        }
        if (control.phase) control.phase("Previewing Height Map - Precalculating integrals... this may take a few seconds");
        // One hundredth of the pixel spacing, finer than the differential kind's tenth.
        const long double hx = (d.x2 - d.x1) / (w - 1) * 0.01L, hy = (d.y2 - d.y1) / (h - 1) * 0.01L;
        // Arc lengths: (W + 1) x (H + 1), row 0 and column 0 zero; Lx[i][j] = Lx[i-1][j] + sqrt(1 + gx^2),
        // Ly[i][j] = Ly[i][j-1] + sqrt(1 + gy^2) with the forward differences at (x_i, y_j).
        vlr::Map<long double> lx, ly;
        try {
            lx = vlr::Map<long double>(w + 1, h + 1, 0.0L);
            ly = vlr::Map<long double>(w + 1, h + 1, 0.0L);
        } catch (const std::bad_alloc&) {
            throw vlr::Error("Not enough memory for the arc-length table of a " + dims(w, h) + " destination.");
        }
        auto table_row = [&](Evaluators& e, RowBuffers& b, int j) {
            // Table row j, for j from 1 to h, samples y_j and x_i for i from 1 to w, at one
            // spacing past each start. For example, x from 0 to 10 over 11 pixels samples x =
            // 1..11.
            std::vector<long double> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(w), d.y1 + (d.y2 - d.y1) * j / (h - 1));
            for (int i = 1; i <= w; ++i) xs[size_t(i - 1)] = d.x1 + (d.x2 - d.x1) * i / (w - 1);
            height_triples(e.p[0], b, xs, ys, size_t(w), hx, hy, false);
            long double* rx = lx.row(j);
            long double* ry = ly.row(j);
            for (int i = 1; i <= w; ++i) {
                const size_t k = size_t(i - 1);
                const long double gx = (b.v[k] - b.u[k]) / hx, gy = (b.w[k] - b.u[k]) / hy;
                rx[i] = std::sqrt(1 + gx * gx);
                ry[i] = std::sqrt(1 + gy * gy);
            }
        };
        // This path runs on the caller's parser, one point at a time.
        if (random) {  // the points in the table's own order: columns outer, rows inner
            TParser& p = ev.p[0];
            auto f_at = [&](long double u, long double v) {
                p.X = u, p.Y = v, p.A = std::atan2(v, u), p.D = std::hypot(u, v);
                return p.value();
            };
            for (int i = 1; i <= w; ++i)
                for (int j = 1; j <= h; ++j) {
                    const long double xi = d.x1 + (d.x2 - d.x1) * i / (w - 1), yj = d.y1 + (d.y2 - d.y1) * j / (h - 1);
                    const long double f0 = f_at(xi, yj), fx = f_at(xi + hx, yj), fy = f_at(xi, yj + hy);
                    const long double gx = (fx - f0) / hx, gy = (fy - f0) / hy;
                    lx(i, j) = std::sqrt(1 + gx * gx);
                    ly(i, j) = std::sqrt(1 + gy * gy);
                }
        } else {
            // No stop check here: the table must be complete before any pixel is placed. The
            // table's row 0 stays zero, hence c + 1.
            run_rows(h, threads, {}, [&](int wk, int c) { table_row(evs[size_t(wk)], bufs[size_t(wk)], c + 1); });
        }
        // Prefix sums in place. Lx runs along each row, and Ly runs down each column using the
        // already summed row above.
        for (int j = 1; j <= h; ++j) {
            long double* rx = lx.row(j);
            long double* ry = ly.row(j);
            const long double* above = ly.row(j - 1);
            for (int i = 1; i <= w; ++i) rx[i] += rx[i - 1], ry[i] += above[i];
        }
        const int ws = colours.width(), hs = colours.height();
        const RowRun r = run_rows(h, threads, control.check, [&](int, int c) {
            const long double* rx = lx.row(c + 1);
            const long double* bottom = ly.row(h);
            const long double* ry = ly.row(c + 1);
            for (int f = 0; f < w; ++f) {
                // Each pixel takes the share of its row's total arc length reached at it, scaled
                // to 0..ws − 1, and likewise down its column using the bottom row's totals. For a
                // flat f every entry is 1, so px = (f + 1) / w · (ws − 1): the last pixel lands on
                // ws − 1 and the first on (ws − 1) / w.
                const long double px = rx[f + 1] / rx[w] * (ws - 1);
                const long double py = ry[f + 1] / bottom[f + 1] * (hs - 1);
                positions(f, c) = {held(px), held(py)};
                dest(f, c) = sample(colours, s.sampling, px, py);
            }
        });
        out.stopped = r.stopped, out.rows_done = r.rows_done;
        break;
    }
    }
    // the evaluators keep the variables the last row left
    ev = evs[0];
    return out;
}

// Height maps return an untouched AutoOutcome. The grid is n1 points across and n2 down, evaluated
// on the caller's Evaluators on this thread. Every point's source position widens the bounds.
AutoOutcome auto_fit(const MappingSettings& s, Evaluators& ev, int n1, int n2,
                     const std::function<bool(int row)>& check) {
    AutoOutcome out;
    if (s.kind == Kind::Height) return out;
    if (n1 < 2 || n2 < 2) throw vlr::Error("The sampling grid must be at least 2 x 2 points.");
    if (!finite(s.dest)) throw vlr::Error("The rectangles must hold finite numbers.");
    if (s.kind == Kind::Analytic) {
        ev.p[0].set_expression(s.analytic.x);
        ev.p[1].set_expression(s.analytic.y);
    } else {
        check_time_steps(s.ode.t0, s.ode.t1, s.ode.dt);
        const std::string* texts[6] = {&s.ode.f1, &s.ode.f2, &s.ode.x0, &s.ode.y0, &s.ode.a, &s.ode.b};
        for (int k = 0; k < 6; ++k) ev.p[k].set_expression(*texts[k]);
    }
    long double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    auto enter = [&](long double sx, long double sy) {
        lo_x = std::min(lo_x, sx), hi_x = std::max(hi_x, sx);
        lo_y = std::min(lo_y, sy), hi_y = std::max(hi_y, sy);
    };
    const Frame& d = s.dest;
    RowBuffers b(static_cast<size_t>(n1));
    Derivatives deriv{ev.p[0], ev.p[1]};
    const bool plain = ev.p[0].uses_random() || ev.p[1].uses_random() ||
                       (s.kind == Kind::Ode && (ev.p[2].uses_random() || ev.p[3].uses_random() ||
                                                ev.p[4].uses_random() || ev.p[5].uses_random()));
    // The angle is chained across the whole grid, so each row starts from the last point of the
    // row above.
    long double prev = 0;
    for (int j = 0; j < n2; ++j) {
        // A stop leaves out.source as default-constructed rather than as the partial bounds.
        if (check && !check(j)) {
            out.stopped = true;
            return out;
        }
        const long double y = d.y1 + (d.y2 - d.y1) * j / (n2 - 1);
        for (int i = 0; i < n1; ++i) {
            const size_t k = size_t(i);
            b.x[k] = d.x1 + (d.x2 - d.x1) * i / (n1 - 1);
            b.y[k] = y;
            if (s.kind == Kind::Analytic) {
                polar_of(b.x[k], y, b.a[k], b.d[k], prev);
                prev = b.a[k];
            }
        }
        if (s.kind == Kind::Analytic) {
            const long double* vars[vlr::kVariableCount] = {b.a.data(), nullptr, nullptr, b.d.data(),
                                                             nullptr,    b.x.data(), b.y.data(), nullptr};
            auto use = [&](size_t n) {
                for (size_t k = 0; k < n; ++k) {
                    long double sx, sy;
                    convert(s.analytic.conversion, b.u[k], b.v[k], sx, sy);
                    enter(sx, sy);
                }
            };
            if (plain) {
                for (size_t k = 0; k < size_t(n1); ++k) {
                    for (int q = 0; q < 2; ++q) {
                        TParser& p = ev.p[q];
                        p.A = b.a[k], p.D = b.d[k], p.X = b.x[k], p.Y = b.y[k];
                        (q == 0 ? b.u : b.v)[k] = p.value();
                    }
                }
                use(size_t(n1));
            } else {
                // A failure enters the points evaluated before it and then propagates, so no
                // bounds are returned.
                two_batches(ev.p[0], ev.p[1], vars, size_t(n1), b.u.data(), b.v.data(), use);
            }
        } else {
            const OdeSettings& o = s.ode;
            ode_starts(ev, b, size_t(n1), plain, [&](size_t n) {
                for (size_t k = 0; k < n; ++k) {
                    const Solution sol = nodesolve(o.method, deriv, b.u[k], b.v[k], o.t0, o.t1, o.dt, b.w[k], b.z[k]);
                    out.errors |= sol.error;
                    enter(sol.end.x, sol.end.y);
                }
            });
        }
    }
    out.source = Frame{lo_x, lo_y, hi_x, hi_y};
    return out;
}

} // namespace loomwarp

// ---- motion blur ----

namespace loomwarp {

// The negated test sends NaN to 2 as well. Otherwise the value is rounded half to even: 6.5 gives
// 6, 7.5 gives 8, and anything from 4096 up gives kMaxBlurCells.
int clamp_cells(long double steps) {
    if (!(steps >= 2)) return 2;
    if (steps >= kMaxBlurCells) return kMaxBlurCells;
    return int(vlr::round_half_even(steps));
}

std::vector<std::string> evaluate_weight_cells(const std::string& formula, long double tm0, long double tm1, int cells,
                                               vlr::TParser& p) {
    // The cell count is clamped the same way as in clamp_cells, so K − 1 is never 0 inside
    // sample_time.
    cells = std::clamp(cells, 2, kMaxBlurCells);
    p.set_expression(formula);
    std::vector<std::string> out;
    // For example, K = 3 over 0..0.5 evaluates P at T = 0, 0.25 and 0.5.
    for (int k = 0; k < cells; ++k) {
        p.T = sample_time(tm0, tm1, k, cells);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15Lg", p.value());
        out.emplace_back(buf);
    }
    return out;
}

// For the differential kind the row follows the trajectory: the times become t0 and t1, and K is
// the number of steps plus one. For example, 0..1 with dt 0.25 gives 5 cells. Cell 0 is left out
// of the sum because trajectory samples are numbered from 1. The box's t0 becomes the gate.
BlurPlan plan_blur(const MappingSettings& s, const BlurSettings& b, vlr::TParser& weight_parser) {
    BlurPlan plan;
    plan.shown = b;
    plan.shown.cells = std::clamp(b.cells, 2, kMaxBlurCells);
    int from = 0;
    if (s.kind == Kind::Ode) {
        check_time_steps(s.ode.t0, s.ode.t1, s.ode.dt);
        // the blur boxes take the group's times; one cell per step and one for the start
        plan.gate = b.tm0;
        plan.shown.tm0 = s.ode.t0;
        plan.shown.tm1 = s.ode.t1;
        plan.shown.cells = clamp_cells((s.ode.t1 - s.ode.t0) / s.ode.dt + 1);
        from = 1;
    }
    plan.cells = evaluate_weight_cells(b.weight, plan.shown.tm0, plan.shown.tm1, plan.shown.cells, weight_parser);
    // the weights carry the digits of their texts
    plan.weights.assign(plan.cells.size(), 0.0L);
    long double sum = 0;
    // The sum runs over exactly the cells that are later divided.
    for (size_t k = size_t(from); k < plan.cells.size(); ++k) sum += plan.weights[k] = vlr::parse_real(plan.cells[k]);
    // A sum that is infinite or NaN gets the same message as a zero sum.
    if (sum == 0 || !std::isfinite(sum)) throw vlr::Error("The weights P(t) add up to 0.");
    for (size_t k = size_t(from); k < plan.weights.size(); ++k) plan.weights[k] /= sum;
    return plan;
}

namespace {

// Sums of weighted colour samples for one pixel.
struct ColourSum {
    long double r = 0, g = 0, b = 0;
    // Weights may be negative, so a sum can leave 0..255.
    void add(long double w, vlr::Rgb c) { r += w * c.r, g += w * c.g, b += w * c.b; }
    // rounded half to even; the low 8 bits are kept (negative weights may leave 0..255)
    vlr::Rgb rgb() const {
        auto byte = [](long double v) {
            // NaN and magnitudes from 2^62 up become 0. Otherwise, for example, 300 keeps its low
            // bits as 44.
            if (!(std::fabs(v) < 0x1p62L)) return uint8_t(0);
            return uint8_t(uint64_t(round_even_int(v)) & 0xff);
        };
        return {byte(r), byte(g), byte(b)};
    }
};

inline long double to_px(const Job& job, long double sx) { return source_px(job.s.source, sx, job.ws); }
inline long double to_py(const Job& job, long double sy) { return source_py(job.s.source, sy, job.hs); }

// The batch path loops over the K times outside and the pixels inside, accumulating in the
// worker's `sums`, so each time costs one batch of each formula. A failure at some time adds the
// pixels evaluated before it and ends the row before anything is written to dest.
void blur_analytic_row(const Job& job, const BlurPlan& plan, Evaluators& ev, RowBuffers& b, std::vector<ColourSum>& sums,
                       long double carry, int c, bool plain) {
    const Frame& df = job.s.dest;
    const Conversion conv = job.s.analytic.conversion;
    const int cells = int(plan.weights.size());
    const long double y = frame_y(df, c, job.h);
    long double prev = carry;
    for (int f = 0; f < job.w; ++f) {
        const long double x = frame_x(df, f, job.w);
        polar_of(x, y, b.a[size_t(f)], b.d[size_t(f)], prev);
        prev = b.a[size_t(f)];
        b.x[size_t(f)] = x;
        b.y[size_t(f)] = y;
    }
    TParser& p1 = ev.p[0];
    TParser& p2 = ev.p[1];
    vlr::Rgb* out = const_cast<vlr::Rgb*>(std::as_const(job.dest).row(c));
    auto sample_at = [&](long double u, long double v) {
        long double sx, sy;
        convert(conv, u, v, sx, sy);
        return sample(job.colours, job.s.sampling, to_px(job, sx), to_py(job, sy));
    };
    if (plain) {  // per pixel, k inner: the order of the rule
        for (int f = 0; f < job.w; ++f) {
            const size_t i = size_t(f);
            p1.A = b.a[i], p1.D = b.d[i], p1.X = b.x[i], p1.Y = b.y[i];
            p2.A = b.a[i], p2.D = b.d[i], p2.X = b.x[i], p2.Y = b.y[i];
            ColourSum sum;
            for (int k = 0; k < cells; ++k) {
                // Every one of the K cells is used here, weight 0 included.
                p1.T = p2.T = sample_time(plan.shown.tm0, plan.shown.tm1, k, cells);
                const long double u = p1.value(), v = p2.value();
                sum.add(plan.weights[size_t(k)], sample_at(u, v));
            }
            out[f] = sum.rgb();
        }
        return;
    }
    // The worker's sums are reused from row to row, so the first w are reset here.
    std::fill(sums.begin(), sums.begin() + job.w, ColourSum{});
    const long double* vars[vlr::kVariableCount] = {b.a.data(), nullptr, nullptr, b.d.data(),
                                                     nullptr,    b.x.data(), b.y.data(), nullptr};
    for (int k = 0; k < cells; ++k) {
        p1.T = p2.T = sample_time(plan.shown.tm0, plan.shown.tm1, k, cells);
        const long double w = plan.weights[size_t(k)];
        two_batches(p1, p2, vars, size_t(job.w), b.u.data(), b.v.data(), [&](size_t n) {
            for (size_t i = 0; i < n; ++i) sums[i].add(w, sample_at(b.u[i], b.v[i]));
        });
    }
    for (int f = 0; f < job.w; ++f) out[f] = sums[size_t(f)].rgb();
}

// One trajectory from (x0, y0) at t0: each accepted step that starts at gate or later adds the
// sample at its new position with the next weight (weight 0 past the row); a failing or escaping step
// ends it and sets `error`. `visit(x, y)` sees the sampled positions.
template <class Visit>
bool blur_trajectory(Method m, Derivatives& f, const OdeSettings& o, long double gate, long double x0, long double y0,
                     long double a, long double b, Visit visit) {
    // Sample numbers start at 1 and advance only for visited steps. With t0 = 0, dt = 0.25, t1 = 1
    // and gate 0.5, the steps starting at 0.5 and 0.75 get samples 1 and 2, and weights 3 and 4
    // stay unused. The do-while always takes at least one step.
    Point p{x0, y0};
    long double t = o.t0;
    int n = 1;
    do {
        Point next;
        try {
            next = step(m, f, p, t, o.dt, a, b);
        } catch (const vlr::EEvaluationError&) {
            // An evaluation error ends the trajectory. Samples already added stay in the pixel's
            // sum.
            return true;
        }
        if (!(std::fabs(next.x) < kEscape && std::fabs(next.y) < kEscape)) return true;
        if (t >= gate) visit(n++, next);
        p = next;
        t += o.dt;
    } while (t < o.t1);
    return false;
}

bool blur_ode_row(const Job& job, const BlurPlan& plan, Evaluators& ev, Derivatives& deriv, RowBuffers& b, int c,
                  bool plain) {
    const OdeSettings& o = job.s.ode;
    const long double y = frame_y(job.s.dest, c, job.h);
    for (int f = 0; f < job.w; ++f) b.x[size_t(f)] = frame_x(job.s.dest, f, job.w), b.y[size_t(f)] = y;
    vlr::Rgb* out = const_cast<vlr::Rgb*>(std::as_const(job.dest).row(c));
    const size_t cells = plan.weights.size();
    bool errors = false;
    ode_starts(ev, b, size_t(job.w), plain, [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            ColourSum sum;
            errors |= blur_trajectory(o.method, deriv, o, plan.gate, b.u[i], b.v[i], b.w[i], b.z[i],
                                      [&](int k, Point p) {
                                          // Samples beyond the weight row add nothing.
                                          if (size_t(k) < cells)
                                              sum.add(plan.weights[size_t(k)],
                                                      sample(job.colours, job.s.sampling, to_px(job, p.x), to_py(job, p.y)));
                                      });
            // The pixel gets its sum even when the trajectory ended in an error.
            out[i] = sum.rgb();
        }
    });
    return errors;
}

} // namespace

RunOutcome run_motion_blur(const vlr::RgbMap& picture, const MappingSettings& s, const BlurPlan& plan,
                           Evaluators& ev, vlr::RgbMap& dest, const RunControl& control, bool plain) {
    check_run(picture, s);
    // run_motion_blur also receives plans that did not come from plan_blur, so the size of the
    // weight row is checked here.
    if (plan.weights.size() < 2) throw vlr::Error("The weight row needs at least 2 cells.");
    int used = 0;
    if (s.kind == Kind::Analytic) {
        ev.p[0].set_expression(s.analytic.x);
        ev.p[1].set_expression(s.analytic.y);
        used = 2;
    } else if (s.kind == Kind::Ode) {
        const std::string* texts[6] = {&s.ode.f1, &s.ode.f2, &s.ode.x0, &s.ode.y0, &s.ode.a, &s.ode.b};
        for (int k = 0; k < 6; ++k) ev.p[k].set_expression(*texts[k]);
        used = 6;
    }
    // `plain` can only be turned on here, never off: the caller's request stands, and a random
    // formula adds to it.
    for (int k = 0; k < used; ++k) plain |= ev.p[k].uses_random();
    const vlr::RgbMap colours = source_colour_map(picture, s.source_width, s.source_height);
    const int w = s.width, h = s.height;
    try {
        if (dest.width() != w || dest.height() != h) dest.resize(w, h);
        dest.detach();
    } catch (const std::bad_alloc&) {
        throw vlr::Error("Not enough memory for a " + dims(w, h) + " destination.");
    }
    RunOutcome out;
    // Height maps return after dest has been sized and detached, without computing any pixel.
    if (s.kind == Kind::Height) return out;
    // Job needs a displacement map, but the blur paths never call put.
    DisplacementMap unused;
    Job job{s, colours, w, h, colours.width(), colours.height(), dest, unused};
    const int threads = plain ? 1 : control.threads;
    const int workers = row_workers(h, threads);
    std::vector<Evaluators> evs(size_t(workers), ev);
    std::vector<RowBuffers> bufs(size_t(workers), RowBuffers(size_t(w) + 1));
    if (s.kind == Kind::Analytic) {
        std::vector<std::vector<ColourSum>> sums(static_cast<size_t>(workers), std::vector<ColourSum>(static_cast<size_t>(w)));
        const std::vector<long double> carry = carried_angles(s.dest, w, h);
        const RowRun r = run_rows(h, threads, control.check, [&](int wk, int c) {
            blur_analytic_row(job, plan, evs[size_t(wk)], bufs[size_t(wk)], sums[size_t(wk)], carry[size_t(c)], c, plain);
        });
        out.stopped = r.stopped, out.rows_done = r.rows_done;
    } else {
        // Each worker gets its own Derivatives over the first two formulas.
        std::vector<Derivatives> derivs(size_t(workers), Derivatives{ev.p[0], ev.p[1]});
        std::vector<char> row_errors(size_t(h), 0);
        const RowRun r = run_rows(h, threads, control.check, [&](int wk, int c) {
            row_errors[size_t(c)] = blur_ode_row(job, plan, evs[size_t(wk)], derivs[size_t(wk)], bufs[size_t(wk)], c, plain);
        });
        out.stopped = r.stopped, out.rows_done = r.rows_done;
        for (char e : row_errors) out.errors |= e != 0;
    }
    ev = evs[0];
    return out;
}

// Scans a grid, one point after another on the caller's Evaluators. The analytic kind enters all K
// times of every point. The differential kind enters every visited trajectory step. The
// differential height map enters each point moved by its gradient, taken over a tenth of the grid
// spacing rather than the pixel spacing.
AutoOutcome auto_fit_blur(const MappingSettings& s, const BlurPlan& plan, Evaluators& ev, int n1, int n2,
                          const std::function<bool(int row)>& check) {
    AutoOutcome out;
    if (s.kind == Kind::Height && s.height_map.solution == HeightSolution::Integral) return out;
    if (n1 < 2 || n2 < 2) throw vlr::Error("The sampling grid must be at least 2 x 2 points.");
    if (!finite(s.dest)) throw vlr::Error("The rectangles must hold finite numbers.");
    long double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
    auto enter = [&](long double sx, long double sy) {
        lo_x = std::min(lo_x, sx), hi_x = std::max(hi_x, sx);
        lo_y = std::min(lo_y, sy), hi_y = std::max(hi_y, sy);
    };
    const Frame& d = s.dest;
    const int cells = int(plan.weights.size());
    if (s.kind == Kind::Analytic) {
        ev.p[0].set_expression(s.analytic.x);
        ev.p[1].set_expression(s.analytic.y);
    } else if (s.kind == Kind::Ode) {
        check_time_steps(s.ode.t0, s.ode.t1, s.ode.dt);
        const std::string* texts[6] = {&s.ode.f1, &s.ode.f2, &s.ode.x0, &s.ode.y0, &s.ode.a, &s.ode.b};
        for (int k = 0; k < 6; ++k) ev.p[k].set_expression(*texts[k]);
    } else {
        ev.p[0].set_expression(s.height_map.formula);
    }
    Derivatives deriv{ev.p[0], ev.p[1]};
    long double prev = 0;
    // Used only by the height-map branch.
    const long double hx = (d.x2 - d.x1) / (n1 - 1) * 0.1L, hy = (d.y2 - d.y1) / (n2 - 1) * 0.1L;
    for (int j = 0; j < n2; ++j) {
        if (check && !check(j)) {
            out.stopped = true;
            return out;
        }
        const long double y = d.y1 + (d.y2 - d.y1) * j / (n2 - 1);
        for (int i = 0; i < n1; ++i) {
            const long double x = d.x1 + (d.x2 - d.x1) * i / (n1 - 1);
            if (s.kind == Kind::Analytic) {
                long double a, dist;
                polar_of(x, y, a, dist, prev);
                prev = a;
                for (int q = 0; q < 2; ++q) ev.p[q].A = a, ev.p[q].D = dist, ev.p[q].X = x, ev.p[q].Y = y;
                for (int k = 0; k < cells; ++k) {
                    ev.p[0].T = ev.p[1].T = sample_time(plan.shown.tm0, plan.shown.tm1, k, cells);
                    const long double u = ev.p[0].value(), v = ev.p[1].value();
                    long double sx, sy;
                    convert(s.analytic.conversion, u, v, sx, sy);
                    enter(sx, sy);
                }
            } else if (s.kind == Kind::Ode) {
                long double st[4];
                for (int k = 0; k < 4; ++k) {
                    ev.p[2 + k].X = x, ev.p[2 + k].Y = y;
                    st[k] = ev.p[2 + k].value();
                }
                // Steps before plan.gate are not entered. A failed trajectory keeps the points it
                // reached and sets out.errors.
                out.errors |= blur_trajectory(s.ode.method, deriv, s.ode, plan.gate, st[0], st[1], st[2], st[3],
                                              [&](int, Point p) { enter(p.x, p.y); });
            } else {
                auto f_at = [&](long double u, long double v) {
                    TParser& p = ev.p[0];
                    p.X = u, p.Y = v, p.A = std::atan2(v, u), p.D = std::hypot(u, v);
                    return p.value();
                };
                const long double f0 = f_at(x, y), fx = f_at(x + hx, y), fy = f_at(x, y + hy);
                enter(x + (fx - f0) / hx, y + (fy - f0) / hy);
            }
        }
    }
    // Set only when at least one point was entered. For example, when every trajectory fails on
    // its first step, out.source stays default-constructed.
    if (lo_x <= hi_x) out.source = Frame{lo_x, lo_y, hi_x, hi_y};
    return out;
}

} // namespace loomwarp
