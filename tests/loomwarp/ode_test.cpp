#include "loomwarp/core/ode.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using loomwarp::Method;

loomwarp::Derivatives compiled(const char* f1, const char* f2) {
    loomwarp::Derivatives d;
    d.f1.set_expression(f1);
    d.f2.set_expression(f2);
    return d;
}

TEST(LoomwarpSolver, StepCountsAndEscapes) {
    struct Case {
        const char* f1; const char* f2; Method method; long double x0, t0, t1, dt;
        long steps; bool error; long double x;
    };
    const long double nan = NAN;  // x not checked
    const Case cases[] = {
        // the initial settings: t = 0.1, 0.2, ... accumulated in 80 bits ends just above 1 after nine steps
        {"y", "x-x^3+0.25*y+0.3*cos(0.9*t)", Method::RungeKutta4, 0.5L, 0.1L, 1, 0.1L, 9, false, nan},
        {"y", "x-x^3+0.25*y+0.3*cos(0.9*t)", Method::Euler, 0.5L, 0.1L, 1, 0.1L, 9, false, nan},
        // t0 >= t1: exactly one step
        {"1", "0", Method::Euler, 0, 2, 1, 0.25L, 1, false, 0.25L},
        {"1", "0", Method::RungeKutta4, 0, 1, 1, 0.5L, 1, false, 0.5L},
        // x' = 1 over [0, 1] in quarters: x + 1 by every method
        {"1", "0", Method::Euler, 3, 0, 1, 0.25L, 4, false, 4},
        {"1", "0", Method::EulerModified, 3, 0, 1, 0.25L, 4, false, 4},
        {"1", "0", Method::RungeKutta4, 3, 0, 1, 0.25L, 4, false, 4},
        // a derivative that divides by zero everywhere: the start point, with the error flag
        {"1/(x-x)", "0", Method::RungeKutta4, 0.3L, 0, 1, 0.1L, 0, true, 0.3L},
        // x' = x^2 from 10 by Euler: 110, 12210, 149096310; the next step would pass 2147483647
        {"x*x", "0", Method::Euler, 10, 0, 10, 1, 3, true, 149096310},
    };
    for (const Case& c : cases) {
        loomwarp::Derivatives d = compiled(c.f1, c.f2);
        const loomwarp::Solution s = loomwarp::nodesolve(c.method, d, c.x0, -0.25L, c.t0, c.t1, c.dt, 0, 0);
        SCOPED_TRACE(std::string(c.f1) + " method " + std::to_string(int(c.method)));
        EXPECT_EQ(s.steps, c.steps);
        EXPECT_EQ(s.error, c.error);
        if (!std::isnan(c.x)) {
            EXPECT_EQ(s.end.x, c.x);
        }
    }
}

TEST(LoomwarpSolver, MethodsFollowTheirTables) {
    // x' = t, y' = x from (0, 0), t = 0, one step of 1: Euler sees t = 0 only, the midpoint rules more
    struct Case { Method m; long double x, y; };
    const Case cases[] = {{Method::Euler, 0, 0}, {Method::EulerModified, 0.5L, 0}, {Method::RungeKutta4, 0.5L, 1.0L / 6}};
    for (const Case& c : cases) {
        loomwarp::Derivatives d = compiled("t", "x");
        const loomwarp::Point p = loomwarp::step(c.m, d, {0, 0}, 0, 1, 0, 0);
        EXPECT_EQ(p.x, c.x) << int(c.m);
        EXPECT_NEAR(double(p.y), double(c.y), 1e-18) << int(c.m);
    }
    // A and B reach every evaluation unchanged
    loomwarp::Derivatives d = compiled("a", "b");
    const loomwarp::Point p = loomwarp::step(Method::RungeKutta4, d, {1, 1}, 0, 0.5L, 2, -4);
    EXPECT_EQ(p.x, 2);
    EXPECT_EQ(p.y, -1);
}

TEST(LoomwarpSolver, RefusesStepsThatNeverEnd) {
    EXPECT_THROW(loomwarp::check_time_steps(0, 1, 0), vlr::Error);
    EXPECT_THROW(loomwarp::check_time_steps(0, 1, -0.1L), vlr::Error);
    EXPECT_THROW(loomwarp::check_time_steps(0, 1e9L, 1e-3L), vlr::Error);
    EXPECT_THROW(loomwarp::check_time_steps(0, INFINITY, 1), vlr::Error);
    EXPECT_NO_THROW(loomwarp::check_time_steps(0.1L, 1, 0.1L));
    EXPECT_NO_THROW(loomwarp::check_time_steps(5, 1, 0.1L));  // one step
}

} // namespace
