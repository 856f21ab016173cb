// The evaluator beside muparser on the same formulas and points, in one run.
// Prints Google Benchmark's table, then ns per evaluation for each path and the ratios.
#include "expr/parser.h"

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// These six formulas run through all four paths. Each uses only the letters in kNames.
const std::vector<std::string> kFormulas = {
    "a*x+b*y",
    "sin(x*10)*cos(y*10)",
    "sqrt((x-0.5)^2+(y-0.5)^2)",
    "(a+b+c)/3",
    "a*(1-d)+x*d",
    "min(max(a-x,0),1)*e+t/2",
};
// Position k names muparser's variable k, which is bound to v[k] or vars[k].
constexpr const char* kNames = "abcdexyt";
constexpr size_t kPoints = 4096;

// The same pseudo-random points for every path: variable k of point i.
struct Points {
    // Column k holds variable k for all 4096 points. ld and d hold the same draws, because each
    // double is widened exactly into its long double twin.
    std::vector<long double> ld[8];
    std::vector<double> d[8];
    Points() {
        std::mt19937 gen(12345);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int k = 0; k < 8; ++k) {
            d[k].resize(kPoints);
            ld[k].resize(kPoints);
            for (size_t i = 0; i < kPoints; ++i) ld[k][i] = d[k][i] = u(gen);
        }
    }
};
const Points& points() {
    // Built on first use. Every path then reads the same values, whichever benchmark runs first.
    static const Points p;
    return p;
}

void ours_single(benchmark::State& st, const std::string& f) {
    vlr::TParser p;
    p.set_expression(f);
    const Points& pts = points();
    double sum = 0;  // as muparser's loop: the variables are copied as bytes, the sum kept in double
    for (auto _ : st) {
        for (size_t i = 0; i < kPoints; ++i) {
            // This copies variable k of point i into our parser's variable slot k before each
            // single evaluation.
            for (int k = 0; k < 8; ++k) std::memcpy(&p.var(k), &pts.ld[k][i], sizeof(long double));
            sum += static_cast<double>(p.value());
        }
    }
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(kPoints));
}

void ours_batch(benchmark::State& st, const std::string& f) {
    vlr::TParser p;
    p.set_expression(f);
    const Points& pts = points();
    // There is one column pointer per variable, each kPoints long. evaluate_batch reads them in
    // that order.
    const long double* vars[8];
    for (int k = 0; k < 8; ++k) vars[k] = pts.ld[k].data();
    std::vector<long double> out(kPoints);
    for (auto _ : st) {
        // One call evaluates all 4096 points and writes one result per point into out.
        p.evaluate_batch(vars, kPoints, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(kPoints));
}

void mu_single(benchmark::State& st, const std::string& f) {
    mu::Parser p;
    // muparser reads its variables through these pointers. The assignments in the loop below
    // therefore feed the next Eval without being bound again.
    double v[8] = {};
    for (int k = 0; k < 8; ++k) p.DefineVar(std::string(1, kNames[k]), &v[k]);
    p.SetExpr(f);
    const Points& pts = points();
    double sum = 0;
    for (auto _ : st) {
        for (size_t i = 0; i < kPoints; ++i) {
            for (int k = 0; k < 8; ++k) v[k] = pts.d[k][i];
            sum += p.Eval();
        }
    }
    benchmark::DoNotOptimize(sum);
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(kPoints));
}

void mu_bulk(benchmark::State& st, const std::string& f) {
    mu::Parser p;
    std::vector<double> vars[8];
    const Points& pts = points();
    for (int k = 0; k < 8; ++k) {
        // Copies are bound as whole columns, so the bulk Eval reads point i of each variable from
        // its array.
        vars[k] = pts.d[k];
        p.DefineVar(std::string(1, kNames[k]), vars[k].data());
    }
    p.SetExpr(f);
    std::vector<double> out(kPoints);
    for (auto _ : st) {
        // One call fills out with kPoints results.
        p.Eval(out.data(), int(kPoints));
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(kPoints));
}

// Collects ns per evaluation by benchmark name while the console reporter prints as usual.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                ns[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations) * 1e9 / double(kPoints);
    }
};

} // namespace

int main(int argc, char** argv) {
    struct Path {
        const char* name;
        void (*fn)(benchmark::State&, const std::string&);
    };
    const Path paths[] = {{"ours_single", ours_single}, {"ours_batch", ours_batch},
                          {"muparser_single", mu_single}, {"muparser_bulk", mu_bulk}};
    // Names take the form path/formula, for example "ours_batch/a*x+b*y". That gives 24
    // benchmarks, and the summary below finds them by these names.
    for (const std::string& f : kFormulas)
        for (const Path& p : paths)
            benchmark::RegisterBenchmark((std::string(p.name) + "/" + f).c_str(), p.fn, f)->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    std::printf("\nns per evaluation (lower is better); ratio = muparser time / our time (higher is better)\n");
    std::printf("%-28s %8s %8s %9s %8s %10s %10s %10s\n", "formula", "single", "batch", "mu single", "mu bulk",
                "single/mu", "batch/mu", "batch/bulk");
    for (const std::string& f : kFormulas) {
        // A benchmark filtered out on the command line reads as 0. Its formula's row is then
        // skipped below, so no ratio divides by zero.
        auto get = [&](const char* path) {
            auto it = rep.ns.find(std::string(path) + "/" + f);
            return it == rep.ns.end() ? 0.0 : it->second;
        };
        const double s = get("ours_single"), b = get("ours_batch"), ms = get("muparser_single"), mb = get("muparser_bulk");
        if (s == 0 || b == 0 || ms == 0 || mb == 0) continue;
        // Each ratio is a muparser time over one of ours, so above 1x means ours is faster. The
        // last column compares the two batch paths.
        std::printf("%-28s %8.2f %8.2f %9.2f %8.2f %9.2fx %9.2fx %9.2fx\n", f.c_str(), s, b, ms, mb, ms / s, ms / b,
                    mb / b);
    }
    benchmark::Shutdown();
    return 0;
}
