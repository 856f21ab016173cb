/*
 * Registers three selection-editing effects: a parametric curve, an implicit region between two
 * bounds of F(x,y), and an iterated function system. Each effect is a function-local static built
 * once by a lambda that lists its own parameters, then the shared plot bounds and combine options.
 * Its apply step reads those parameters, builds the system, draws it over the job's region and
 * merges the result into the opacity map. The parametric and IFS effects draw on a separate board
 * and hand it to combine_board. The implicit effect instead draws straight into a copy of the
 * clipped window of the current selection and writes that window back.
 */
#include "velarium/effects/shape_entries.h"

#include "base/error.h"
#include "base/random.h"
#include "imaging/numbers.h"
#include "velarium/effects/ifs.h"
#include "velarium/effects/shapes.h"

#include <algorithm>
#include <cctype>

namespace vlr {

using LD = long double;

namespace {

// Lowercases byte by byte; the cast to unsigned char is needed because std::tolower has undefined
// behaviour for negative char values other than EOF.
std::string lower_text(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The plot window in curve coordinates, -1..1 on both axes by default; every effect here appends
// these after its own parameters.
std::vector<ParamSpec> bounds_params() {
    return {
        {"xmin", ParamType::Real, "-1", "X0:", {}, {}, {}},
        {"xmax", ParamType::Real, "1", "X1:", {}, {}, {}},
        {"ymin", ParamType::Real, "-1", "Y0:", {}, {}, {}},
        {"ymax", ParamType::Real, "1", "Y1:", {}, {}, {}},
    };
}

// The operator choices come from combine_op_names(), so a choice index converts directly to
// CombineOp; "clear" lets the drawing start from an empty selection instead of merging with the
// current one.
std::vector<ParamSpec> combine_params(const char* op_default) {
    return {
        {"operator", ParamType::Choice, op_default, "Operator", {}, {}, combine_op_names()},
        {"clear", ParamType::Boolean, "false", "Clear selection", {}, {}, {}},
    };
}

// PlotBounds takes the four reals in xmin, xmax, ymin, ymax order.
PlotBounds bounds_of(const EffectParams& p) {
    return {p.real("xmin"), p.real("xmax"), p.real("ymin"), p.real("ymax")};
}

// The rectangle of the surface the pattern spans: the region (W = x2 - x1, H = y2 - y1).
struct Rect {
    int x1, y1, x2, y2;
    int W() const { return x2 - x1; }
    int H() const { return y2 - y1; }
};
// W and H are plain differences, so a region from x1 = 10 to x2 = 110 gives W = 100.
Rect rect_of(const EffectJob& job) { return {job.region.x1, job.region.y1, job.region.x2, job.region.y2}; }

// Parallel to kCurvePainterOf: the "painter" choice index picks the ShapePainter at the same
// position, so both lists must keep the same order.
const std::vector<std::string> kCurvePainters{"pixel", "antialias", "blur"};
constexpr ShapePainter kCurvePainterOf[] = {ShapePainter::Pixel, ShapePainter::Antialias, ShapePainter::Blur};

} // namespace

const Effect& parametric_effect() {
    static const Effect effect = [] {
        Effect e;
        e.name = "parametric";
        e.title = "Shapes and Patterns";
        e.description = "Selection Map Edit";
        e.busy_label = "Drawing the curves...";
        // The leading empty entry is choice 0, meaning no preset; choice k selects
        // curve_presets()[k - 1].
        std::vector<std::string> presets{""};
        for (const CurvePreset& p : curve_presets()) presets.emplace_back(p.name);
        e.params = {
            {"preset", ParamType::Choice, "", "Presets:", {}, {}, presets},
            {"x", ParamType::Formula, "cos(t)^3", "x=", {}, {}, {}},
            {"y", ParamType::Formula, "sin(t)", "y=", {}, {}, {}},
            {"t0", ParamType::Real, "0", "t0=", {}, {}, {}},
            {"t1", ParamType::Real, "6.3", "t1=", {}, {}, {}},
            {"dt", ParamType::Real, "0.001", "dt=", {}, {}, {}},
            {"a", ParamType::Real, "1", " a=", {}, {}, {}},
            {"b", ParamType::Real, "0", " b=", {}, {}, {}},
            {"c", ParamType::Real, "0", " c=", {}, {}, {}},
            {"d", ParamType::Real, "0", " d=", {}, {}, {}},
            {"e", ParamType::Real, "0", " e=", {}, {}, {}},
            {"painter", ParamType::Choice, "antialias", "Draw:", {}, {}, kCurvePainters},
            {"line", ParamType::Boolean, "false", "Line", {}, {}, {}},
            {"roughness", ParamType::Real, "0.8", "Asprimea muchiei", 0.001L, {}, {}},
        };
        for (auto& p : bounds_params()) e.params.push_back(p);
        for (auto& p : combine_params("Max")) e.params.push_back(p);
        e.writes = EffectWrites::Selection;
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            std::string x = p.formula("x"), y = p.formula("y");
            LD t0 = p.real("t0"), t1 = p.real("t1"), dt = p.real("dt");
            std::array<LD, 5> abcde{p.real("a"), p.real("b"), p.real("c"), p.real("d"), p.real("e")};
            // With no preset chosen, the formula and real fields are used exactly as given.
            if (const int preset = p.choice("preset"); preset > 0) {
                // "OK" beside "Presets:": the fields as the preset shows them (rounded); keys given
                // besides it (other than their defaults) still win.
                const PresetFields f = preset_fields(curve_presets()[size_t(preset - 1)]);
                // Calling parametric_effect() here is fine because apply only runs after the
                // static has finished initialising.
                const Effect& self = parametric_effect();
                // A key counts as given only when its text differs from its default. A key set
                // explicitly to its default (x = "cos(t)^3") is therefore still replaced by the
                // preset's field.
                auto given = [&](const char* key) { return p.text(key) != self.param(key)->default_value; };
                if (!given("x")) x = f.x;
                if (!given("y")) y = f.y;
                if (!given("t0")) t0 = real_from_text(f.t0);
                if (!given("t1")) t1 = real_from_text(f.t1);
                if (!given("dt")) dt = real_from_text(f.dt);
                const char* keys[5] = {"a", "b", "c", "d", "e"};
                for (int i = 0; i < 5; ++i)
                    if (!given(keys[i])) abcde[size_t(i)] = real_from_text(f.abcde[size_t(i)]);
            }
            // The parametric effect always draws exactly one system.
            std::vector<ParametricSystem> systems{make_parametric_system(x, y, t0, t1, dt, abcde)};
            const Rect r = rect_of(job);
            ParametricDrawing d;
            d.bounds = bounds_of(p);
            d.line = p.boolean("line");
            d.painter.painter = kCurvePainterOf[p.choice("painter")];
            d.painter.roughness = p.real("roughness");
            if (d.bounds.degenerate()) throw Error("Limitele de reprezentare nu sunt definite corespunzator.");
            if (r.W() < 1 || r.H() < 1) throw Error("Cel putin o dimensiune a plansei e zero.");
            // The board has W + 1 by H + 1 cells, so both end coordinates are drawn: a region
            // 0..100 wide gives 101 columns.
            OpacityMap board(r.W() + 1, r.H() + 1, uint8_t(0));
            draw_parametric(board, r.W(), r.H(), systems, d, job.progress);
            // Only the region x1..x2, y1..y2 of the selection is combined with the board; the
            // operator is the choice index converted to CombineOp.
            combine_board(maps.opacity, board, r.x1, r.y1, r.x2, r.y2, CombineOp(p.choice("operator")),
                          p.boolean("clear"));
        };
        return e;
    }();
    return effect;
}

const Effect& implicit_effect() {
    static const Effect effect = [] {
        Effect e;
        e.name = "implicit";
        e.title = "Shapes and Patterns";
        e.description = "Selection Map Edit";
        e.busy_label = "Drawing the region...";
        e.params = {
            {"f", ParamType::Formula, "abs(x)^2+abs(y)^2", "<F(x,y)<", {}, {}, {}},
            {"lower", ParamType::Real, "0", "lower bound", {}, {}, {}},
            {"upper", ParamType::Real, "1", "upper bound", {}, {}, {}},
            {"a", ParamType::Real, "0", " a=", {}, {}, {}},
            {"painter", ParamType::Choice, "antialias4", "Draw:", {}, {}, {"pixel", "antialias4", "antialias9"}},
        };
        for (auto& p : bounds_params()) e.params.push_back(p);
        for (auto& p : combine_params("Max")) e.params.push_back(p);
        e.writes = EffectWrites::Selection;
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            std::vector<ImplicitSystem> systems{make_implicit_system(p.formula("f"), p.real("lower"), p.real("upper"),
                                                                     p.real("a"), CombineOp(p.choice("operator")))};
            const Rect r = rect_of(job);
            // The region is clipped to the map. For example, x1 = -5 and x2 = 50 on a
            // 40-pixel-wide map gives i0 = 0 and i1 = 39.
            const int i0 = std::max(r.x1, 0), i1 = std::min(r.x2, maps.opacity.width() - 1);
            const int j0 = std::max(r.y1, 0), j1 = std::min(r.y2, maps.opacity.height() - 1);
            // A region wholly outside the map leaves the selection untouched.
            if (i1 < i0 || j1 < j0) return;
            const bool clear = p.boolean("clear");
            OpacityMap out(i1 - i0 + 1, j1 - j0 + 1, uint8_t(0));
            // Without "clear", out starts as the current selection so the drawing combines with
            // it; with "clear" it starts at zero.
            if (!clear)
                for (int j = j0; j <= j1; ++j)
                    std::copy(maps.opacity.row(j) + i0, maps.opacity.row(j) + i1 + 1, out.row(j - j0));
            ImplicitGrid g;
            g.bounds = bounds_of(p);
            g.dx = r.W() - 1, g.dy = r.H() - 1;
            // k0 and j0 are the clipped window's offsets inside the region. A region starting at
            // x1 = -5 gives k0 = 5, so the pattern keeps its place relative to the region even
            // where it is cut off.
            g.k0 = i0 - r.x1, g.j0 = j0 - r.y1;
            g.painter = ImplicitPainter(p.choice("painter"));
            draw_implicit(out, systems, g, job.progress);
            // Copies the whole clipped window back, which replaces the selection there with the
            // combined result.
            for (int j = j0; j <= j1; ++j) std::copy(out.row(j - j0), out.row(j - j0) + out.width(), maps.opacity.row(j) + i0);
        };
        return e;
    }();
    return effect;
}

const Effect& ifs_effect() {
    static const Effect effect = [] {
        Effect e;
        e.name = "ifs";
        e.title = "Shapes and Patterns";
        e.description = "Selection Map Edit";
        e.busy_label = "Drawing the IFS...";
        std::vector<std::string> variations;
        // The choice list uses lowercased variation names; the index still matches
        // ifs_variation_names(), which is what IfsVariation(index) relies on.
        for (const std::string& v : ifs_variation_names()) variations.push_back(lower_text(v));
        e.params = {
            {"file", ParamType::Text, "", "Open", {}, {}, {}},
            {"x", ParamType::Formula, "x/2", "x=", {}, {}, {}},
            {"y", ParamType::Formula, "y/2", "y=", {}, {}, {}},
            {"variation", ParamType::Choice, "linear", "Aberation:", {}, {}, variations},
            {"t0", ParamType::Integer, "0", "t0=", {}, {}, {}},
            {"iterations", ParamType::Integer, "100000", "t1=", {}, {}, {}},
            {"x0", ParamType::Real, "0", "x0=", {}, {}, {}},
            {"y0", ParamType::Real, "0", "y0=", {}, {}, {}},
            {"method", ParamType::Choice, "logarithmic", "Method:", {}, {}, {"boolean", "logarithmic"}},
            {"gamma", ParamType::Real, "2", "Gamma:", {}, {}, {}},
            {"painter", ParamType::Choice, "antialias", "Draw:", {}, {}, kCurvePainters},
            {"roughness", ParamType::Real, "0.8", "Asprimea muchiei", 0.001L, {}, {}},
        };
        for (auto& p : bounds_params()) e.params.push_back(p);
        for (auto& p : combine_params("Max")) e.params.push_back(p);
        e.writes = EffectWrites::Selection;
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            std::vector<IfsSystem> systems;
            // A non-empty "file" takes the systems from the file, and the x, y and variation
            // fields are then not read.
            if (const std::string& file = p.text("file"); !file.empty()) {
                systems = read_ifs_file(file);
            } else {
                // Without a file, one system is built from the x and y formulas and the chosen
                // variation, with colour white.
                systems.push_back(make_ifs_system("", 1, p.formula("x"), p.formula("y"), {0, 0, 0, 0, 0}, 1,
                                                  IfsVariation(p.choice("variation")), Rgb{255, 255, 255}));
            }
            IfsDrawing d;
            d.method = IfsMethod(p.choice("method"));
            d.gamma = p.real("gamma");
            d.t0 = p.integer("t0");
            d.t1 = p.integer("iterations");
            d.x0 = p.real("x0"), d.y0 = p.real("y0");
            d.bounds = bounds_of(p);
            d.painter.painter = kCurvePainterOf[p.choice("painter")];
            d.painter.roughness = p.real("roughness");
            // Repeatable: the chaos game starts from the generator as the caller seeded it.
            d.seed = random::state();
            const Rect r = rect_of(job);
            // The IFS is drawn at the region's W by H size, and its pattern is then merged into
            // that region just as the parametric board is.
            const IfsResult res = draw_ifs(systems, r.W(), r.H(), d, job.progress);
            combine_board(maps.opacity, res.pattern, r.x1, r.y1, r.x2, r.y2, CombineOp(p.choice("operator")),
                          p.boolean("clear"));
        };
        return e;
    }();
    return effect;
}

} // namespace vlr
