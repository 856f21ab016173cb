#pragma once
// The flow of an ordinary differential system x' = f1(x, y, t), y' = f2(x, y, t): the three fixed-step
// routines and the solver that carries a start point from t0 to t1.
#include "expr/parser.h"

#include <string>

namespace loomwarp {

enum class Method { Euler, EulerModified, RungeKutta4 };

// "Method:" entries, in list order.
inline constexpr const char* kMethodNames[3] = {"Euler", "Euler (modified)", "Runge-Kutta 4th order"};

// The two derivative formulas compiled into evaluators; evaluations set X, Y, T, A and B only.
struct Derivatives {
    vlr::TParser f1, f2;
    long double evl1(long double x, long double y, long double t, long double a, long double b) {
        f1.X = x, f1.Y = y, f1.T = t, f1.A = a, f1.B = b;
        return f1.value();
    }
    long double evl2(long double x, long double y, long double t, long double a, long double b) {
        f2.X = x, f2.Y = y, f2.T = t, f2.A = a, f2.B = b;
        return f2.value();
    }
};

struct Point {
    long double x = 0, y = 0;
};

// One step from (x, y) at time t. Throws the evaluator's errors.
//   Euler:            (x, y) + dt f(x, y, t)
//   Euler (modified): k1 = dt f(x, y, t), k2 = dt f(x + k1, t + dt); (x, y) + (k1 + k2) / 2
//   Runge-Kutta 4:    k1 = dt f(p, t), k2 = dt f(p + k1/2, t + dt/2), k3 = dt f(p + k2/2, t + dt/2),
//                     k4 = dt f(p + k3, t + dt); p + (k1 + 2 k2 + 2 k3 + k4) / 6
Point euler(Derivatives& f, Point p, long double t, long double dt, long double a, long double b);
Point eulerm(Derivatives& f, Point p, long double t, long double dt, long double a, long double b);
Point runge4c(Derivatives& f, Point p, long double t, long double dt, long double a, long double b);
Point step(Method m, Derivatives& f, Point p, long double t, long double dt, long double a, long double b);

// A position at or beyond this magnitude has escaped.
inline constexpr long double kEscape = 2147483647.0L;

struct Solution {
    Point end;          // the last accepted position
    bool error = false; // a step failed or escaped: the trajectory stopped there
    long steps = 0;     // steps accepted
};

// Fixed-step solver: from (x0, y0) at t0, step while t < t1 (the test follows the step, so at least
// one step is made and the last may pass t1); t is accumulated in extended precision. A step whose
// evaluation fails, or whose result is not below kEscape in both coordinates, ends the trajectory
// where it was and sets `error`.
Solution nodesolve(Method m, Derivatives& f, long double x0, long double y0, long double t0, long double t1,
                   long double dt, long double a, long double b);

// The most steps one trajectory may take.
inline constexpr long double kMaxStepsPerPixel = 1000000;

// Refuses (vlr::Error) a step dt of 0 or below, values that are not finite, and a span that needs
// more than kMaxStepsPerPixel steps.
void check_time_steps(long double t0, long double t1, long double dt);

} // namespace loomwarp
