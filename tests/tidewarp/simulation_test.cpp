// The differential-equation simulation: the fast kernels against the rule as written, the variables
// ("Normalize"), fixed borders, the identity's invariance, step counts and render cadence, run
// guards and failures; the headless --simulate command.
#include "tidewarp/core/simulation.h"
#include "tidewarp/core/headless.h"

#include "base/random.h"
#include "exchange/map_file.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace tidewarp {
namespace {

using vlr::PositionMap;

// Identity positions moved by up to +-2 pixels.
PositionMap wobbly_map(int w, int h, uint32_t seed) {
    PositionMap m = vlr::identity_positions(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-2, 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            m(x, y).x += jitter(rng);
            m(x, y).y += jitter(rng);
        }
    return m;
}

// Equality of every value, -0 told from +0 (the padding of 80-bit reals is not compared).
bool same_bits(const PositionMap& a, const PositionMap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        const vlr::SourcePos p = a.data()[k], q = b.data()[k];
        if (!(p == q) || std::signbit(p.x) != std::signbit(q.x) || std::signbit(p.y) != std::signbit(q.y)) return false;
    }
    return true;
}

struct Evolved {
    PositionMap map, velocity;
};

// `steps` steps from `start` and a velocity map whose values are not all zero.
Evolved simulate(const SimulationSettings& s, const PositionMap& start, int steps, bool plain) {
    Evolved r{start, PositionMap(start.width(), start.height(), vlr::SourcePos{0.25L, -0.125L})};
    SimulationStepper stepper(s, start.width(), start.height(), plain);
    vlr::random::seed(12345);
    for (int k = 0; k < steps; ++k) stepper.step(r.map, &r.velocity);
    return r;
}

TEST(Simulation, FastKernelsEqualTheRuleAsWritten) {
    struct Case {
        const char* equation;
        bool batched;  // rows at once: the formula does not read D
    };
    const Case cases[] = {
        {"d+e", false},
        {"d*0.3+e*0.2-a*0.01+sin(x*t)*0.05", false},
        {"e+b*0.1-c*0.05+x*y*0.01-a*0.02", true},
        {"e*0.5+rnd(1)*0.001", true},   // draws in sweep order
        {"sqr(b)-sqr(c)+e+t*0.001", true},
    };
    const PositionMap start = wobbly_map(11, 8, 7);
    for (const Case& c : cases)
        for (SchemeOrder order : {SchemeOrder::First, SchemeOrder::Second})
            for (bool a_velocity : {true, false})
                for (bool normalize : {false, true}) {
                    SCOPED_TRACE(std::string(c.equation) + (order == SchemeOrder::First ? " 1st" : " 2nd") +
                                 (a_velocity ? " d(z)/dt" : " z") + (normalize ? " normalize" : ""));
                    SimulationSettings s;
                    s.equation = c.equation;
                    s.order = order;
                    s.a_is_velocity = a_velocity;
                    s.normalize = normalize;
                    s.x0 = -2, s.y0 = 0.5, s.x1 = 3, s.y1 = 1.5;
                    s.dh = 0.05L;
                    EXPECT_EQ(SimulationStepper(s, 11, 8).batches_rows(), c.batched);
                    const Evolved fast = simulate(s, start, 4, false), plain = simulate(s, start, 4, true);
                    EXPECT_TRUE(same_bits(fast.map, plain.map));
                    EXPECT_TRUE(same_bits(fast.velocity, plain.velocity));
                    EXPECT_FALSE(same_bits(fast.map, start));
                }
}

// One first-order step with dh = 0.5 on the identity: the interior moves by f x 0.5, so the variables
// the formula sees show in the result.
TEST(Simulation, VariablesOnTheIdentityWithAndWithoutNormalize) {
    struct Case {
        const char* equation;
        bool normalize;
        long double fx, fy;  // f for the x and the y coordinate at pixel (3, 2)
    };
    const Case cases[] = {
        {"a", false, 3, 2},   // A = z
        {"a", true, 0, 0},    // A = z - i, z - j
        {"b", false, 1, 0},   // B: 1 along its own axis, 0 across
        {"b", true, 0, -1},
        {"c", false, 0, 1},
        {"c", true, -1, 0},
        {"d+e", true, 0, 0},  // second differences of the identity are 0
        {"x", false, -1 + 3 * 0.5L, -1 + 3 * 0.5L},  // X = X0 + i hx with hx = 2 / 4
        {"y", false, -1 + 2 * (2 / 6.0L), -1 + 2 * (2 / 6.0L)},
        {"t", false, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.equation) + (c.normalize ? " normalize" : ""));
        SimulationSettings s;
        s.equation = c.equation;
        s.order = SchemeOrder::First;
        s.normalize = c.normalize;
        s.dh = 0.5L;
        PositionMap map = vlr::identity_positions(5, 7);
        SimulationStepper stepper(s, 5, 7);
        stepper.step(map, nullptr);
        EXPECT_EQ(map(3, 2).x, 3 + c.fx * 0.5L);
        EXPECT_EQ(map(3, 2).y, 2 + c.fy * 0.5L);
    }
}

TEST(Simulation, TheIdentityStaysUnderTheDefaultEquationAndBordersNeverMove) {
    for (SchemeOrder order : {SchemeOrder::First, SchemeOrder::Second}) {
        SimulationSettings s;
        s.order = order;
        const PositionMap identity = vlr::identity_positions(9, 6);
        PositionMap map = identity, velocity(9, 6, vlr::SourcePos{});
        SimulationStepper stepper(s, 9, 6);
        for (int k = 0; k < 20; ++k) stepper.step(map, &velocity);
        EXPECT_TRUE(same_bits(map, identity));

        // A constant forcing moves every interior pixel and no border pixel.
        s.equation = "1+d";
        SimulationStepper forced(s, 9, 6);
        for (int k = 0; k < 3; ++k) forced.step(map, &velocity);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 9; ++x) {
                const bool border = x == 0 || y == 0 || x == 8 || y == 5;
                EXPECT_EQ(map(x, y) == identity(x, y), border) << x << "," << y;
            }
    }
}

TEST(Simulation, StepCountsAndTimeFields) {
    struct Case {
        std::optional<long double> dt, dh;
        int64_t steps;
    };
    const Case cases[] = {
        {20, 0.2L, 101},
        {20, 0.001L, 2001},     // dh raised to 0.01
        {0, 0.2L, 1},
        {-0.1L, 0.2L, 1},       // above -dh: N = 0
        {-0.2L, 0.2L, 0},
        {-5, 0.2L, 0},
        {std::nullopt, 0.2L, 135},  // not a number: dh = 0.15, dt = 20, N = 134
        {20, std::nullopt, 135},
    };
    for (const Case& c : cases) {
        const TimeFields f = read_time_fields(c.dt, c.dh);
        EXPECT_EQ(step_count(f.dt, f.dh), c.steps) << (c.dt ? double(*c.dt) : -1) << " " << (c.dh ? double(*c.dh) : -1);
    }
}

TEST(Simulation, RenderCadenceAndStop) {
    struct Case {
        int64_t planned;
        int refresh;
        int stop_after;  // `between` says stop after this many steps (0: never)
        std::vector<int64_t> renders;  // steps done at each render
        int64_t steps;
    };
    const Case cases[] = {
        {101, 10, 0, {1, 11, 21, 31, 41, 51, 61, 71, 81, 91, 101}, 101},  // not again after the loop
        {101, 7, 0, {1, 8, 15, 22, 29, 36, 43, 50, 57, 64, 71, 78, 85, 92, 99, 101}, 101},  // 100 mod 7 > 0
        {101, 10, 15, {1, 11}, 15},      // stopped; 100 mod 10 = 0: no render after the loop
        {101, 7, 17, {1, 8, 15, 17}, 17},  // stopped; 100 mod 7 > 0: the render after the loop still comes
        {1, 10, 0, {1}, 1},
        {0, 10, 0, {}, 0},
        {5, 0, 0, {1, 2, 3, 4, 5}, 5},  // refresh limited to 1..50
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.planned) + " / " + std::to_string(c.refresh));
        Model m;
        m.W = 4;
        m.H = 3;
        m.map = vlr::identity_positions(4, 3);
        SimulationSettings s;
        s.order = SchemeOrder::First;
        SimulationStepper stepper(s, 4, 3);
        std::vector<int64_t> renders;
        const RunResult r = run_simulation(
            stepper, m, nullptr, c.planned, c.refresh, [&] { renders.push_back(stepper.steps_done()); },
            [&] { return c.stop_after == 0 || stepper.steps_done() < c.stop_after; });
        EXPECT_EQ(renders, c.renders);
        EXPECT_EQ(r.steps, c.steps);
        EXPECT_EQ(r.renders, int64_t(c.renders.size()));
        EXPECT_EQ(r.stopped, c.stop_after != 0);
    }
}

TEST(Simulation, RefusesSmallPicturesAndAMissingVelocityMap) {
    for (auto [w, h] : {std::pair{2, 5}, {5, 2}, {1, 1}}) {
        try {
            SimulationStepper(SimulationSettings{}, w, h);
            ADD_FAILURE() << w << "x" << h;
        } catch (const vlr::Error& e) {
            EXPECT_STREQ(e.what(), "The simulation needs a picture at least 3 pixels wide and 3 pixels high.");
        }
    }
    SimulationStepper stepper(SimulationSettings{}, 3, 3);  // the second order
    PositionMap map = wobbly_map(3, 3, 1);
    EXPECT_THROW(stepper.step(map, nullptr), vlr::Error);
    EXPECT_THROW(SimulationStepper(SimulationSettings{.equation = "d+"}, 3, 3), vlr::EMathParserError);
}

// A failing evaluation stops the step at that pixel: the pixels before it in the sweep keep their new
// values, that pixel and the ones after keep their old ones; earlier steps stay.
TEST(Simulation, AFailureStopsAtThePixelInEveryKernel) {
    struct Case {
        const char* equation;
        long double dh;
        const char* message;
        int fail_x, fail_y;  // the first pixel that must be unchanged by the failing step
    };
    const Case cases[] = {
        {"1/(x-0.5)+e*0", 0.1L, "Floating point division by zero", 3, 1},  // X = 0.5 at i = 3
        {"1/(x-0.5)+d*0", 0.1L, "Floating point division by zero", 3, 1},
        {"2^16000+t*0", 1e120L, "Floating point overflow", 1, 1},  // finite f, z + f dh is not
    };
    for (const Case& c : cases)
        for (bool plain : {false, true}) {
            SCOPED_TRACE(std::string(c.equation) + (plain ? " plain" : ""));
            SimulationSettings s;
            s.equation = c.equation;
            s.order = SchemeOrder::First;
            s.dh = c.dh;
            const PositionMap start = vlr::identity_positions(5, 4);
            PositionMap map = start;
            SimulationStepper stepper(s, 5, 4, plain);
            try {
                stepper.step(map, nullptr);
                ADD_FAILURE() << "no error";
            } catch (const vlr::EEvaluationError& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
            for (int y = 1; y <= 2; ++y)
                for (int x = 1; x <= 3; ++x) {
                    const bool before = y < c.fail_y || (y == c.fail_y && x < c.fail_x);
                    EXPECT_EQ(map(x, y) != start(x, y), before) << x << "," << y;
                }
        }
}

// ---- headless ------------------------------------------------------------------------------------

struct CliRun {
    int code;
    std::string out, err;
};

CliRun simulate_cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = run_simulate(args, out, err);
    return {code, out.str(), err.str()};
}

class HeadlessSimulate : public ::testing::Test {
protected:
    void SetUp() override {
        start = wobbly_map(12, 9, 3);
        in = (tmp.path() / "in.dat").string();
        out = (tmp.path() / "out.dat").string();
        vlr::save_map_file(in, start);
    }
    const vlr::test::TempDir tmp{"tw_simulate"};
    PositionMap start;
    std::string in, out;
};

TEST_F(HeadlessSimulate, EqualsTheInProcessRunWithTheSameSettings) {
    const CliRun r = simulate_cli({"--simulate", in, out, "--steps", "7", "equation=d*0.7+e*0.3-a*0.01", "order=2",
                                   "a=z", "normalize=1", "x0=-3", "y0=0", "x1=2", "y1=4", "dh=0.001"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "7 steps, t = 0.07\n");  // dh raised to 0.01

    SimulationSettings s;
    s.equation = "d*0.7+e*0.3-a*0.01";
    s.a_is_velocity = false;
    s.normalize = true;
    s.x0 = -3, s.y0 = 0, s.x1 = 2, s.y1 = 4;
    s.dh = 0.01L;
    Model m;
    m.W = 12, m.H = 9;
    // the map as the file stores it (40-bit mantissas)
    m.map = vlr::load_map_file(in).positions;
    Simulation sim;
    sim.reinitialize(12, 9);
    SimulationStepper stepper(s, 12, 9);
    run_simulation(stepper, m, &sim.velocity(), 7, 10, {}, {});
    const PositionMap written = vlr::load_map_file(out).positions;
    ASSERT_EQ(written.width(), 12);
    std::ifstream file(out, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, vlr::encode_map_file(m.map));
    EXPECT_NE(written, vlr::load_map_file(in).positions);
}

TEST_F(HeadlessSimulate, ErrorsAndExitCodesWriteNothing) {
    struct Case {
        std::vector<std::string> extra;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {{"--steps", "3", "equation=d+"}, 2, ""},
        {{"--steps", "3", "equation=1/(x-x)"}, 3, "Floating point division by zero"},
        {{"--steps", "3", "colour=2"}, 1, "unknown key \"colour\""},
        {{"--steps", "3", "order=3"}, 1, "order: \"3\" is not 1 or 2"},
        {{"--steps", "3", "a=v"}, 1, "a: \"v\" is not d(z)/dt or z"},
        {{"--steps", "3", "dh=fast"}, 1, "dh: \"fast\" is not a number"},
        {{"--steps", "-1"}, 1, "is not a whole number of steps"},
        {{}, 1, "--steps N is required"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--simulate", in, out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun r = simulate_cli(args);
        SCOPED_TRACE(r.err);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // a map too small to simulate
    vlr::save_map_file(in, vlr::identity_positions(2, 9));
    const CliRun small = simulate_cli({"--simulate", in, out, "--steps", "1"});
    EXPECT_EQ(small.code, 1);
    EXPECT_NE(small.err.find("at least 3 pixels"), std::string::npos);
}

} // namespace
} // namespace tidewarp
