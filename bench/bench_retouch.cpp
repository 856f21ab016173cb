// "S.U.S.A.N." beside OpenCV's bilateral filter (the nearest peer: a space weight times a colour weight)
// on a 2000 x 2000 RGB picture at 1 and 2 threads. The picture is photo-like: smooth gradients with
// noise of +-12 on every channel.
//   susan L=2      - "S.U.S.A.N." order 2, levels 1..3 (24 cells), space 2.71, colour tolerance 2.71
//                    and 20 (three colour weights per pixel and cell, extended-precision results)
//   susan-fast L=2 - "S.U.S.A.N. (fast)" order 2 (24 cells), colour tolerance 20
//   bilateral d=5  - cv::bilateralFilter, d = 5 (21 cells), sigmaColor 20, sigmaSpace 2.71
//                    (one colour weight per pixel and cell, float results)
// Prints Google Benchmark's table, then megapixels per second and the ratios.
#include "velarium/effects/retouch.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kW = 2000, kH = 2000;
constexpr double kPixels = double(kW) * kH;

struct Inputs {
    vlr::RgbMap rgb{kW, kH};
    cv::Mat image;
    Inputs() : image(kH, kW, CV_8UC3) {
        std::mt19937 rng(12345);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t v = rng();
                auto ch = [&](double base, int shift) {
                    return uint8_t(std::clamp(int(base) + int((v >> shift) % 25) - 12, 0, 255));
                };
                const vlr::Rgb c{ch(128 + 100 * std::sin(x / 150.0), 0), ch(128 + 100 * std::cos(y / 90.0), 8),
                                 ch((x + y) * 255.0 / (kW + kH), 16)};
                rgb(x, y) = c;
                image.at<cv::Vec3b>(y, x) = {c.b, c.g, c.r};
            }
    }
};
Inputs& inputs() {
    static Inputs in;
    return in;
}

void ours(benchmark::State& st, const std::string& which, bool threads) {
    const std::vector<long double> mask = vlr::space_mask_weights(vlr::build_space_mask(2, 2.71L, 1, 3));
    for (auto _ : st) {
        vlr::RgbMap m = inputs().rgb;  // shared pixels: the filter reads them into its planes
        if (which == "susan_t2.71") vlr::susan(m, mask, 2, 2.71L, {}, threads);
        else if (which == "susan_t20") vlr::susan(m, mask, 2, 20, {}, threads);
        else vlr::susan_fast(m, 20, 2, std::nullopt, {}, threads);
        benchmark::DoNotOptimize(m.data());
    }
}

void opencv(benchmark::State& st, int threads) {
    cv::setNumThreads(threads);
    const cv::Mat& in = inputs().image;
    cv::Mat out(kH, kW, CV_8UC3);
    for (auto _ : st) {
        cv::bilateralFilter(in, out, 5, 20, 2.71, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}

std::string strip(std::string name) {
    for (const char* suffix : {"/repeats:", "/real_time"})
        if (const auto at = name.find(suffix); at != std::string::npos) name.resize(at);
    return name;
}

// Keeps the best repetition of each benchmark (the machine is shared).
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> mpx;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.real_accumulated_time > 0) {
                double& best = mpx[strip(r.benchmark_name())];
                best = std::max(best, kPixels * double(r.iterations) / r.real_accumulated_time / 1e6);
            }
    }
};

} // namespace

int main(int argc, char** argv) {
    const char* filters[] = {"susan_t2.71", "susan_t20", "susan-fast_t20"};
    for (int t : {1, 2}) {
        const std::string suffix = "_" + std::to_string(t) + "t";
        for (const char* f : filters)
            benchmark::RegisterBenchmark(("ours_" + std::string(f) + suffix).c_str(), ours, std::string(f), t > 1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(3);
        benchmark::RegisterBenchmark(("opencv_bilateral" + suffix).c_str(), opencv, t)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3);
    }
    benchmark::Initialize(&argc, argv);
    inputs();
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nMpx/s on %dx%d, best of 3 (higher is better). Ratio: ours over OpenCV's bilateral d=5.\n", kW, kH);
    std::printf("%-22s %10s %10s %8s\n", "", "ours", "opencv", "ratio");
    for (int t : {1, 2}) {
        const std::string suffix = "_" + std::to_string(t) + "t";
        const double b = rep.mpx["opencv_bilateral" + suffix];
        for (const char* f : filters) {
            const double a = rep.mpx["ours_" + std::string(f) + suffix];
            if (a == 0 || b == 0) continue;
            std::printf("%-22s %10.1f %10.1f %7.2fx\n", (f + suffix).c_str(), a, b, a / b);
        }
    }
    benchmark::Shutdown();
    return 0;
}
