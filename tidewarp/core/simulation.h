#pragma once
// The "Partial Differential Equations (Monge)" group: each coordinate field of the displacement map
// (sx and sy of every output pixel) is a function z of the pixel grid and time, stepped forward in
// place with an explicit first- or second-order scheme under a user formula f:
//   first order:  z = z + f x dh
//   second order: v = v + f x dh, then z = z + v x dh (v the velocity map)
// with the formula's variables
//   X = X0 + i x hx, Y = Y0 + j x hy, T = the time after this step,
//   A = z (minus i or j with "Normalize"), or the velocity in the second order with "d(z)/dt",
//   B = z(i+1,j) - z(i,j), C = z(i,j+1) - z(i,j) (each minus 1 with "Normalize"),
//   D = z(i+1,j) + z(i-1,j) - 2z(i,j), E = z(i,j+1) + z(i,j-1) - 2z(i,j).
// Rows run top to bottom, columns left to right, the x coordinate before the y coordinate at each
// pixel; later pixels see the values already updated in this step. Border rows and columns never
// change.
#include "expr/parser.h"
#include "imaging/map.h"
#include "tidewarp/core/model.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tidewarp {

enum class SchemeOrder { First, Second };

// The equation field's initial text.
inline constexpr const char* kDefaultEquation = "d+e";

// The legend of the equation's variables: at start, after "d(z)/dt", after "z" or "1st Order".
inline constexpr const char* kLegendStart =
    "(x,y) - spacial coordinates\nt - time\na - d(z)/dt\n(b,c) - d(z)/dx, d(z)/dy\n(d,e) - d^2(z)/dx^2, d^2(z)/dy^2";
inline constexpr const char* kLegendVelocity =
    "(x,y) - space coordinates\nt - time\na - d(z)/dt\n(b,c) - d(z)/dx, d(z)/dy\n(d,e) - d^2(z)/dx^2, d^2(z)/dy^2";
inline constexpr const char* kLegendZ =
    "(x,y) - space coordinates\nt - time\na - z\n(b,c) - d(z)/dx, d(z)/dy\n(d,e) - d^2(z)/dx^2, d^2(z)/dy^2";

// "Refresh rate:" limits.
inline constexpr int kMinRefresh = 1, kMaxRefresh = 50;
// The smallest time step: a smaller "dh:" is raised to it.
inline constexpr long double kMinTimeStep = 0.01L;

// The settings read when "Simulation" starts.
struct SimulationSettings {
    SchemeOrder order = SchemeOrder::Second;  // "1st Order" / "2nd Order"
    bool a_is_velocity = true;                // "d(z)/dt" (true) / "z": A in the second order
    bool normalize = false;                   // "Normalize" down: z relative to the identity
    std::string equation = kDefaultEquation;  // the right-hand side f
    long double x0 = -1, y0 = -1, x1 = 1, y1 = 1;  // "X0:", "Y0:", "X1:", "Y1:"
    long double dh = 0.2L;                    // time step (raised to kMinTimeStep)
};

// "dt:" and "dh:" as the run reads them: dh below 0.01 becomes 0.01; when either field is not a
// number, dh = 0.15 and dt = 20 instead (no error).
struct TimeFields {
    long double dt = 20, dh = 0.2L;
};
TimeFields read_time_fields(std::optional<long double> dt, std::optional<long double> dh);

// Steps a run makes: N + 1 with N = Ceil(dt / dh), none when N < 0. Saturates for huge ratios.
int64_t step_count(long double dt, long double dh);

// The steps after which the picture is rendered: step k (from 0) when k mod R = 0, and once more
// after the loop when N mod R > 0 (N = the planned steps minus one), whether or not the run stopped.
bool renders_after_step(int64_t k, int refresh);
bool renders_after_run(int64_t planned_steps, int refresh);

// One run's compiled equation and grid spacing; the steps share it.
class SimulationStepper {
public:
    // Refuses (vlr::Error) a picture narrower or lower than 3 pixels and X0..Y1 that are not finite;
    // compiles the equation (throws the evaluator's error). `plain`: the reference kernel, written
    // straight from the rule, point by point through the map's accessors.
    SimulationStepper(const SimulationSettings& settings, int width, int height, bool plain = false);

    // One step on `map` (and `velocity`, needed by the second order; same size as the map): the time
    // advances by dh, then the sweep. An evaluation error, or a new value that is not finite, stops
    // the step at that pixel with the evaluator's floating-point error; the pixels already updated in
    // this step keep their new values (the pixel that failed keeps its old one).
    void step(vlr::PositionMap& map, vlr::PositionMap* velocity);

    long double time() const { return t_; }
    int64_t steps_done() const { return steps_; }
    long double time_step() const { return dh_; }
    // True when the fast kernel evaluates whole rows at once (the formula does not read D, whose
    // left neighbour is updated within the row).
    bool batches_rows() const { return batch_; }

private:
    void step_plain(vlr::PositionMap& map, vlr::PositionMap* velocity);
    void step_sequential(vlr::PositionMap& map, vlr::PositionMap* velocity);
    void step_batched(vlr::PositionMap& map, vlr::PositionMap* velocity);

    SimulationSettings s_;
    int W_, H_;
    long double hx_, hy_, dh_;
    long double t_ = 0;
    int64_t steps_ = 0;
    bool plain_, batch_ = false;
    // the variables the equation reads, bit k for variable k of A B C D E X Y T
    enum : unsigned { kUsesA = 1, kUsesB = 2, kUsesC = 4, kUsesD = 8, kUsesE = 16, kUsesX = 32, kUsesY = 64, kUsesT = 128 };
    unsigned used_ = 0;
    vlr::TParser parser_;
    // row buffers of the batched kernel: 2 x (W - 2) points, x and y coordinates interleaved
    std::vector<long double> a_, b_, c_, e_, xs_, out_;
};

// The velocity map and the run: what the group keeps between its buttons.
class Simulation {
public:
    // "(Re)initialize": a zeroed velocity map at W x H (an existing one is discarded).
    void reinitialize(int width, int height);
    // "Free memory" (also when a picture is opened): the velocity map is released.
    void free_memory() { velocity_ = vlr::PositionMap(); }
    // "Simulation" is enabled exactly while the velocity map exists.
    bool has_velocity() const { return !velocity_.empty(); }
    vlr::PositionMap& velocity() { return velocity_; }
    const vlr::PositionMap& velocity() const { return velocity_; }

private:
    vlr::PositionMap velocity_;
};

// What a run did.
struct RunResult {
    int64_t steps = 0;     // steps completed
    int64_t renders = 0;   // times `render` was called
    bool stopped = false;  // `between` asked to stop before the planned steps were done
};

// Runs `planned` steps of `stepper` on the model's map and `velocity` (may be null for the first
// order). After step k, `render` is called when renders_after_step(k, refresh), then `between` (the
// window processes its events there; returning false stops the run). After the loop `render` is
// called once more when renders_after_run(planned, refresh). The model's map is looked up afresh at
// every step, so what happens in `between` (brushes, "Reset") is seen by the next step; the map's
// size must not change during the run. An error in a step is thrown (after no further render).
RunResult run_simulation(SimulationStepper& stepper, Model& model, vlr::PositionMap* velocity, int64_t planned,
                         int refresh, const std::function<void()>& render, const std::function<bool()>& between);

} // namespace tidewarp
