/*
 * Runs the two windowless forms, --apply-map and --simulate, each taking the raw argument list and
 * returning an exit code. Each first parses its arguments into an options struct, throwing
 * vlr::Error with its usage text on any misfit, then loads a stored map file and checks its tags.
 * --apply-map resamples a loaded picture through the map and saves the output picture; --simulate
 * steps the simulation on the map and saves the new map. Errors are caught at the top and written
 * to err with a "tidewarp: " prefix.
 */
#include "tidewarp/core/headless.h"

#include "exchange/map_file.h"
#include "base/error.h"
#include "expr/parser.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"
#include "tidewarp/core/map_load.h"
#include "tidewarp/core/render.h"

#include <new>
#include <cmath>
#include <cstdio>
#include <optional>
#include <ostream>

namespace tidewarp {

namespace {

std::optional<Extrapolation> parse_mode(const std::string& text) {
    // Mode names are matched exactly, so "Mirror" or "MIRROR" is refused.
    if (text == "boundary") return Extrapolation::Boundary;
    if (text == "mirror") return Extrapolation::Mirror;
    if (text == "wrap") return Extrapolation::Wrap;
    return std::nullopt;
}

struct Options {
    std::string map, in, out;
    // Boundary unless --extrapolation names another mode.
    Extrapolation mode = Extrapolation::Boundary;
};

// Throws vlr::Error with the usage when the arguments do not fit.
Options parse(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> names;
    // The leading mode word is skipped when present, so the list may be passed with or without it.
    size_t i = (!args.empty() && args[0] == "--apply-map") ? 1 : 0;
    bool mode_seen = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The option may stand before, between or after the three names; ++i consumes its value so
        // that the value is never taken as a name.
        if (a == "--extrapolation") {
            if (mode_seen) throw vlr::Error("--extrapolation given twice\n" + std::string(kApplyMapUsage));
            if (i + 1 >= args.size()) throw vlr::Error("--extrapolation needs a mode\n" + std::string(kApplyMapUsage));
            const auto mode = parse_mode(args[++i]);
            if (!mode)
                throw vlr::Error("unknown extrapolation mode \"" + args[i] + "\" (boundary, mirror or wrap)");
            o.mode = *mode;
            mode_seen = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            throw vlr::Error("unknown option \"" + a + "\"\n" + std::string(kApplyMapUsage));
        } else {
            names.push_back(a);
        }
    }
    // The names are positional: first the map, then the input picture, then the output.
    if (names.size() != 3) throw vlr::Error(std::string("expected MAP.dat IN OUT\n") + kApplyMapUsage);
    o.map = names[0];
    o.in = names[1];
    o.out = names[2];
    return o;
}

} // namespace

int run_apply_map(const std::vector<std::string>& args, std::ostream& /*out*/, std::ostream& err) {
    try {
        const Options o = parse(args);
        Model m;
        m.extrapolation = o.mode;
        // The picture is read before the map file, so when both paths are wrong the picture's
        // error is the one reported.
        open_picture(m, vlr::load_picture(o.in));
        const vlr::MapFileData data = vlr::load_map_file(o.map);
        if (!data.tags_ok()) throw vlr::Error(o.map + ": File seems to contain a different data type.");
        // Extrapolation is on and display rendering is off; the result is written by
        // save_output_picture on the next line.
        apply_map_data(m, data, /*extrapolate=*/true, /*render=*/false);
        save_output_picture(m, o.out);
        return 0;
    } catch (const std::bad_alloc&) {
        err << "tidewarp: out of memory\n";
    } catch (const std::exception& e) {
        std::string msg = e.what();
        // A newline is added only when it is missing, so a message that already ends in one is not
        // followed by a blank line.
        if (msg.empty() || msg.back() != '\n') msg += '\n';
        err << "tidewarp: " << msg;
    }
    return 1;
}

// ---- --simulate ---------------------------------------------------------------------------------

void set_simulation_key(SimulationSettings& s, const std::string& key_value) {
    // The split is at the first '=', so "equation=x=1" gives the key equation and the value x=1;
    // an empty key such as "=3" is refused.
    const size_t eq = key_value.find('=');
    if (eq == std::string::npos || eq == 0)
        throw vlr::Error("expected KEY=VALUE, got \"" + key_value + "\"\n" + kSimulateUsage);
    const std::string key = key_value.substr(0, eq), value = key_value.substr(eq + 1);
    // Shared by the number keys: a parse failure is thrown again naming the key, and a value that
    // parses to an infinity or NaN is refused too.
    auto real = [&]() -> long double {
        long double v;
        try {
            v = vlr::parse_real(value);
        } catch (const vlr::Error&) {
            throw vlr::Error(key + ": \"" + value + "\" is not a number");
        }
        if (!std::isfinite(v)) throw vlr::Error(key + ": \"" + value + "\" is not a finite number");
        return v;
    };
    // The equation is kept as text here; run_simulate counts errors raised while building the
    // stepper as the compile stage.
    if (key == "equation") {
        s.equation = value;
    } else if (key == "order") {
        // Keys and values are matched exactly, case included; a key given twice keeps its last
        // value.
        if (value == "1") s.order = SchemeOrder::First;
        else if (value == "2") s.order = SchemeOrder::Second;
        else throw vlr::Error("order: \"" + value + "\" is not 1 or 2");
    } else if (key == "a") {
        if (value == "d(z)/dt") s.a_is_velocity = true;
        else if (value == "z") s.a_is_velocity = false;
        else throw vlr::Error("a: \"" + value + "\" is not d(z)/dt or z");
    } else if (key == "normalize") {
        if (value == "1") s.normalize = true;
        else if (value == "0") s.normalize = false;
        else throw vlr::Error("normalize: \"" + value + "\" is not 0 or 1");
    } else if (key == "x0") {
        s.x0 = real();
    } else if (key == "y0") {
        s.y0 = real();
    } else if (key == "x1") {
        s.x1 = real();
    } else if (key == "y1") {
        s.y1 = real();
    } else if (key == "dh") {
        s.dh = real();
    } else {
        throw vlr::Error("unknown key \"" + key + "\"\n" + kSimulateUsage);
    }
}

namespace {

struct SimulateOptions {
    std::string in, out;
    // -1 means --steps has not been given yet; it is used both to refuse a second --steps and to
    // refuse a missing one after the loop.
    int64_t steps = -1;
    SimulationSettings settings;
};

SimulateOptions parse_simulate(const std::vector<std::string>& args) {
    SimulateOptions o;
    std::vector<std::string> names;
    size_t i = (!args.empty() && args[0] == "--simulate") ? 1 : 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--steps") {
            if (o.steps >= 0) throw vlr::Error("--steps given twice\n" + std::string(kSimulateUsage));
            if (i + 1 >= args.size()) throw vlr::Error("--steps needs a number\n" + std::string(kSimulateUsage));
            const std::string& n = args[++i];
            int64_t v = -1;
            // Digits only, and at most 18 of them, so stoll cannot overflow: "-5", "1e3" and a
            // 19-digit count all leave v at -1 and are refused.
            if (!n.empty() && n.find_first_not_of("0123456789") == std::string::npos && n.size() < 19)
                v = std::stoll(n);
            if (v < 0) throw vlr::Error("--steps: \"" + n + "\" is not a whole number of steps");
            o.steps = v;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            throw vlr::Error("unknown option \"" + a + "\"\n" + kSimulateUsage);
        } else if (names.size() >= 2 && a.find('=') != std::string::npos) {
            set_simulation_key(o.settings, a);
        } else {
            names.push_back(a);
        }
    }
    if (names.size() != 2) throw vlr::Error(std::string("expected MAP_IN.dat MAP_OUT.dat\n") + kSimulateUsage);
    if (o.steps < 0) throw vlr::Error(std::string("--steps N is required\n") + kSimulateUsage);
    o.in = names[0];
    o.out = names[1];
    return o;
}

} // namespace

int run_simulate(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // Records the stage reached, which decides the exit status of a parser error: 2 while the
    // stepper is built, 3 during the steps, 1 otherwise.
    int code = 1;
    try {
        const SimulateOptions o = parse_simulate(args);
        const vlr::MapFileData data = vlr::load_map_file(o.in);
        if (!data.tags_ok()) throw vlr::Error(o.in + ": File seems to contain a different data type.");
        Model m;
        // The model gets no picture, only the size and positions from the file.
        m.W = int(data.width);
        m.H = int(data.height);
        m.map = data.positions;
        // a fresh velocity map, as "(Re)initialize" makes it
        Simulation sim;
        sim.reinitialize(m.W, m.H);
        code = 2;  // compiling the equation
        SimulationStepper stepper(o.settings, m.W, m.H);
        code = 3;  // the steps
        // Runs o.steps steps on the map with the fresh velocity map; the last two arguments are
        // left empty.
        run_simulation(stepper, m, &sim.velocity(), o.steps, kMaxRefresh, {}, {});
        // Set back to 1 before saving, so a failure while writing the output gives the general
        // status.
        code = 1;
        vlr::save_map_file(o.out, m.map);
        char line[96];
        // snprintf stops at the end of the buffer, so an over-long line is cut short instead of
        // overrunning it.
        std::snprintf(line, sizeof line, "%lld steps, t = %.6Lg\n", static_cast<long long>(stepper.steps_done()),
                      stepper.time());
        out << line;
        return 0;
    } catch (const vlr::EEvaluationError& e) {
        err << "tidewarp: " << e.what() << "\n";
        return 3;
    } catch (const vlr::EMathParserError& e) {
        std::string msg = e.what();
        // Carriage returns in the parser's message become newlines before printing.
        for (char& ch : msg)
            if (ch == '\r') ch = '\n';
        err << "tidewarp: " << msg << "\n";
        // A parser error while the equation is being compiled gives 2; one at any other stage
        // gives 1.
        return code == 2 ? 2 : 1;
    } catch (const std::bad_alloc&) {
        // Out of memory, and every other error below, ends at the final return 1.
        err << "tidewarp: out of memory\n";
    } catch (const std::exception& e) {
        std::string msg = e.what();
        if (msg.empty() || msg.back() != '\n') msg += '\n';
        err << "tidewarp: " << msg;
    }
    return 1;
}

} // namespace tidewarp
