/*
 * Runs the "Mapping" or "Motion blur" command from the command line, with no window.
 * parse_map_options turns the arguments into MapOptions. run_headless then loads IN, fills in a
 * zero size from the picture, runs the mapping or the blur and saves OUT. Each kind of failure
 * becomes a message on `err` and an exit code. The small parsers in the unnamed namespace name the
 * option in each error they raise. Only fail appends the usage text.
 */
#include "loomwarp/core/headless.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"
#include "loomwarp/core/command_line.h"

#include <map>
#include <new>
#include <ostream>
#include <set>

namespace loomwarp {

namespace {

// Used for errors in the shape of the command: unknown, repeated or missing options and wrong
// names. Errors in a value throw a plain vlr::Error, without the usage.
[[noreturn]] void fail(const std::string& what) { throw vlr::Error(what + "\n" + std::string(kUsage)); }

// Always returns at least one part. Empty text gives one empty part, and "1,,2" gives "1", "",
// "2", so the callers' part counts also catch stray separators.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Rethrows any parse failure as a message that names the option and quotes the text.
long double real_of(const std::string& option, const std::string& text) {
    try {
        return vlr::parse_real(text);
    } catch (const vlr::Error&) {
        throw vlr::Error(option + ": \"" + text + "\" is not a number");
    }
}

// Text that does not parse and a value out of range end in the same message. For example,
// "--threads 2000" fails against 0..1024 just as "--threads two" does.
int int_of(const std::string& option, const std::string& text, int lo, int hi) {
    try {
        const int32_t v = vlr::integer_from_text(text);
        if (v >= lo && v <= hi) return v;
    } catch (const vlr::Error&) {
    }
    throw vlr::Error(option + ": \"" + text + "\" is not a whole number from " + std::to_string(lo) + " to " +
                     std::to_string(hi));
}

// Needs exactly four comma-separated parts, and each must parse as a real. "0,0,1" fails on the
// count before any number is read.
Frame frame_of(const std::string& option, const std::string& text) {
    const auto p = split(text, ',');
    if (p.size() != 4) throw vlr::Error(option + " needs X1,Y1,X2,Y2");
    return {real_of(option, p[0]), real_of(option, p[1]), real_of(option, p[2]), real_of(option, p[3])};
}

// Splits on a lowercase 'x' only, so "640X480" is one part and is rejected. Each side must be
// 1..kMaxSide.
void size_of(const std::string& option, const std::string& text, int& w, int& h) {
    auto p = split(text, 'x');
    if (p.size() != 2) throw vlr::Error(option + " needs WxH (e.g. 640x480)");
    w = int_of(option, p[0], 1, kMaxSide);
    h = int_of(option, p[1], 1, kMaxSide);
}

} // namespace

// Skips a leading "--map"/"--blur" and accepts options and names in any order. Each option may
// appear once. The positional names are only counted after the loop.
MapOptions parse_map_options(const std::vector<std::string>& args, bool blur) {
    MapOptions o;
    MappingSettings& s = o.settings;
    std::vector<std::string> names;
    std::set<std::string> seen;
    size_t i = (!args.empty() && (args[0] == "--map" || args[0] == "--blur")) ? 1 : 0;
    static const std::set<std::string> blur_only = {"--blur-t0", "--blur-t1", "--steps", "--p"};
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Anything shorter than three characters or not starting with "--" is a name. So "-5",
        // "-x" and "--" all land in `names`.
        if (a.size() < 3 || a[0] != '-' || a[1] != '-') {
            names.push_back(a);
            continue;
        }
        // The repeat check runs before the option is recognised, so a repeated unknown option is
        // reported as given twice. "--polar" is covered as well.
        if (!seen.insert(a).second) fail(a + " given twice");
        if (a == "--polar") {
            s.analytic.conversion = Conversion::Polar;
            continue;
        }
        static const std::set<std::string> with_value = {
            "--kind", "--x",  "--y",  "--source", "--dest", "--size", "--source-size", "--extrapolation",
            "--background", "--dx", "--dy", "--t0", "--t1", "--dt", "--method", "--x0", "--y0", "--a", "--b",
            "--height", "--solution", "--threads"};
        // Without `blur`, the four blur options count as unknown.
        if (!with_value.count(a) && !(blur && blur_only.count(a))) fail("unknown option \"" + a + "\"");
        // The next argument is always taken as the value, even if it starts with "--". For
        // example, "--x --y" makes "--y" the X formula.
        if (i + 1 >= args.size()) fail(a + " needs a value");
        const std::string& v = args[++i];
        if (a == "--kind") {
            if (v == "analytic") s.kind = Kind::Analytic;
            else if (v == "ode") s.kind = Kind::Ode;
            else if (v == "height") s.kind = Kind::Height;
            else throw vlr::Error("unknown kind \"" + v + "\" (analytic, ode or height)");
        } else if (a == "--x") s.analytic.x = v;
        else if (a == "--y") s.analytic.y = v;
        else if (a == "--source") s.source = frame_of(a, v);
        else if (a == "--dest") s.dest = frame_of(a, v);
        else if (a == "--size") size_of(a, v, s.width, s.height);
        else if (a == "--source-size") size_of(a, v, s.source_width, s.source_height);
        else if (a == "--extrapolation") {
            // "off" only clears `extrapolate`. The three mode names only set `mode` and leave
            // `extrapolate` as the settings hold it.
            if (v == "off") s.sampling.extrapolate = false;
            else if (v == "boundary") s.sampling.mode = Extrapolation::Boundary;
            else if (v == "wrap") s.sampling.mode = Extrapolation::Wrap;
            else if (v == "mirror") s.sampling.mode = Extrapolation::Mirror;
            else throw vlr::Error("unknown extrapolation \"" + v + "\" (boundary, wrap, mirror or off)");
        } else if (a == "--background") {
            const auto p = split(v, ',');
            if (p.size() != 3) throw vlr::Error("--background needs R,G,B");
            // int_of has already limited each channel to 0..255, so the narrowing to uint8_t keeps
            // the value.
            s.sampling.background = {uint8_t(int_of(a, p[0], 0, 255)), uint8_t(int_of(a, p[1], 0, 255)),
                                     uint8_t(int_of(a, p[2], 0, 255))};
        } else if (a == "--dx") s.ode.f1 = v;
        else if (a == "--dy") s.ode.f2 = v;
        else if (a == "--t0") s.ode.t0 = real_of(a, v);
        else if (a == "--t1") s.ode.t1 = real_of(a, v);
        else if (a == "--dt") s.ode.dt = real_of(a, v);
        else if (a == "--method") {
            if (v == "euler") s.ode.method = Method::Euler;
            else if (v == "modified") s.ode.method = Method::EulerModified;
            else if (v == "rk4") s.ode.method = Method::RungeKutta4;
            else throw vlr::Error("unknown method \"" + v + "\" (euler, modified or rk4)");
        } else if (a == "--x0") s.ode.x0 = v;
        else if (a == "--y0") s.ode.y0 = v;
        else if (a == "--a") s.ode.a = v;
        else if (a == "--b") s.ode.b = v;
        else if (a == "--height") s.height_map.formula = v;
        else if (a == "--solution") {
            if (v == "differential") s.height_map.solution = HeightSolution::Differential;
            else if (v == "integral") s.height_map.solution = HeightSolution::Integral;
            else throw vlr::Error("unknown solution \"" + v + "\" (differential or integral)");
        } else if (a == "--threads") o.threads = int_of(a, v, 0, 1024);
        else if (a == "--blur-t0") o.blur.tm0 = real_of(a, v);
        else if (a == "--blur-t1") o.blur.tm1 = real_of(a, v);
        else if (a == "--steps") o.blur.cells = clamp_cells(real_of(a, v));
        else if (a == "--p") o.blur.weight = v;
    }
    // Exactly two names must remain after all options: IN first, then OUT.
    if (names.size() != 2) fail("expected IN OUT");
    o.in = names[0];
    o.out = names[1];
    return o;
}

namespace {

// Runs one mapping or blur end to end and returns the exit code. Every message goes to `err`
// prefixed with "loomwarp: " and ends with exactly one line end. Text from fail already ends in
// one, through the usage.
int run_headless(const std::vector<std::string>& args, std::ostream& err, bool blur) {
    auto report = [&](const std::string& text) {
        std::string msg = text;
        if (msg.empty() || msg.back() != '\n') msg += '\n';
        err << "loomwarp: " << msg;
    };
    try {
        MapOptions o = parse_map_options(args, blur);
        const vlr::Picture pic = vlr::load_picture(o.in);
        MappingSettings& s = o.settings;
        // The comma keeps both assignments under the `if`. A zero width takes the picture's width
        // and also its height, whatever height was given.
        if (s.width == 0) s.width = pic.rgb.width(), s.height = pic.rgb.height();
        Evaluators ev;
        vlr::RgbMap dest;
        DisplacementMap positions;
        RunControl control;
        control.threads = o.threads;
        RunOutcome r;
        if (blur) {
            // Checked first so that picture and size errors are reported before the P formula is
            // compiled and evaluated.
            check_run(pic.rgb, s);
            // ev.p[0] compiles P here. run_motion_blur later recompiles ev.p[0] with the kind's
            // own formula, which is safe only because the plan is finished first.
            const BlurPlan plan = plan_blur(s, o.blur, ev.p[0]);
            r = run_motion_blur(pic.rgb, s, plan, ev, dest, control);
        } else {
            r = run_mapping(pic.rgb, s, ev, dest, positions, control);
        }
        // Reached only when the run returned, so OUT is not written on any thrown error.
        vlr::save_picture(o.out, dest, nullptr);
        // Trajectory errors do not fail the command: OUT is already saved and the exit code stays
        // 0.
        if (r.errors) report("Errors occured. Singularities may have formed, but were removed.");
        return 0;
    } catch (const vlr::EEvaluationError& e) {
        report(e.what());
        return 3;
    } catch (const vlr::EMathParserError& e) {
        report(e.what());
        return 2;
    } catch (const std::bad_alloc&) {
        report("out of memory");
    } catch (const std::exception& e) {
        report(e.what());
    }
    return 1;
}

} // namespace

// `out` is unused. Both commands report only through `err`.
int run_map(const std::vector<std::string>& args, std::ostream& /*out*/, std::ostream& err) {
    return run_headless(args, err, false);
}

int run_blur(const std::vector<std::string>& args, std::ostream& /*out*/, std::ostream& err) {
    return run_headless(args, err, true);
}

} // namespace loomwarp
