/*
 * Advances a point of the differential system by fixed steps: step picks one of the three
 * routines, each of which sets the evaluators' variables through Derivatives and reads both
 * formulas, and nodesolve repeats it from t0, checking every result against kEscape. nodesolve
 * itself bounds neither the step count nor the sign of dt; check_time_steps refuses those cases
 * beforehand.
 */
#include "loomwarp/core/ode.h"

#include "base/error.h"

#include <cmath>

namespace loomwarp {

Point euler(Derivatives& f, Point p, long double t, long double dt, long double a, long double b) {
    const long double fx = f.evl1(p.x, p.y, t, a, b);
    const long double fy = f.evl2(p.x, p.y, t, a, b);
    return {p.x + dt * fx, p.y + dt * fy};
}

Point eulerm(Derivatives& f, Point p, long double t, long double dt, long double a, long double b) {
    const long double k1x = dt * f.evl1(p.x, p.y, t, a, b);
    const long double k1y = dt * f.evl2(p.x, p.y, t, a, b);
    const long double k2x = dt * f.evl1(p.x + k1x, p.y + k1y, t + dt, a, b);
    const long double k2y = dt * f.evl2(p.x + k1x, p.y + k1y, t + dt, a, b);
    return {p.x + (k1x + k2x) / 2, p.y + (k1y + k2y) / 2};
}

Point runge4c(Derivatives& f, Point p, long double t, long double dt, long double a, long double b) {
    const long double k1x = dt * f.evl1(p.x, p.y, t, a, b);
    const long double k1y = dt * f.evl2(p.x, p.y, t, a, b);
    const long double k2x = dt * f.evl1(p.x + k1x / 2, p.y + k1y / 2, t + dt / 2, a, b);
    const long double k2y = dt * f.evl2(p.x + k1x / 2, p.y + k1y / 2, t + dt / 2, a, b);
    const long double k3x = dt * f.evl1(p.x + k2x / 2, p.y + k2y / 2, t + dt / 2, a, b);
    const long double k3y = dt * f.evl2(p.x + k2x / 2, p.y + k2y / 2, t + dt / 2, a, b);
    const long double k4x = dt * f.evl1(p.x + k3x, p.y + k3y, t + dt, a, b);
    const long double k4y = dt * f.evl2(p.x + k3x, p.y + k3y, t + dt, a, b);
    return {p.x + (k1x + 2 * k2x + 2 * k3x + k4x) / 6, p.y + (k1y + 2 * k2y + 2 * k3y + k4y) / 6};
}

// Any Method value outside the two named cases, Runge-Kutta 4 included, falls through to runge4c.
Point step(Method m, Derivatives& f, Point p, long double t, long double dt, long double a, long double b) {
    switch (m) {
    case Method::Euler: return euler(f, p, t, dt, a, b);
    case Method::EulerModified: return eulerm(f, p, t, dt, a, b);
    case Method::RungeKutta4: break;
    }
    return runge4c(f, p, t, dt, a, b);
}

Solution nodesolve(Method m, Derivatives& f, long double x0, long double y0, long double t0, long double t1,
                   long double dt, long double a, long double b) {
    Solution s;
    s.end = {x0, y0};
    // t is the only clock: each accepted step adds dt, so with t0 = 0.1, t1 = 1 and dt = 0.1 the
    // loop ends when the accumulated t first reaches 1, after about nine steps, with rounding
    // deciding the last one.
    long double t = t0;
    do {
        Point next;
        try {
            next = step(m, f, s.end, t, dt, a, b);
        } catch (const vlr::EEvaluationError&) {
            s.error = true;
            break;  // t = t1
        }
        // A NaN result fails both comparisons and so counts as escaped, and s.end keeps the
        // previous point.
        if (std::fabs(next.x) < kEscape && std::fabs(next.y) < kEscape) {
            s.end = next;
            t += dt;
            ++s.steps;
        } else {
            s.error = true;
            break;
        }
    } while (t < t1);
    return s;
}

void check_time_steps(long double t0, long double t1, long double dt) {
    if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(dt))
        throw vlr::Error("t0, t1 and dt must be finite numbers.");
    if (dt <= 0) throw vlr::Error("The time step dt must be greater than 0.");
    // With t1 at or below t0 the ratio is not positive and passes, and nodesolve still makes its
    // one step.
    if ((t1 - t0) / dt > kMaxStepsPerPixel)
        throw vlr::Error("Too many steps: (t1 - t0) / dt may be at most 1000000.");
}

} // namespace loomwarp
