// The layer resample beside OpenCV's resize on a 4000 x 3000 RGB picture with random content. Ours:
// "Lanczos (best)" at sharpness 100, the RGB map and the opacity map (every layer has both), exact to
// the rule. OpenCV: cv::resize on CV_8UC3, INTER_LANCZOS4 to half size and INTER_LANCZOS4 and
// INTER_CUBIC to x1.5. Megapixels per second count the source picture's pixels. Prints Google
// Benchmark's table, then the figures side by side and the ratios.
#include "velarium/effects/resample.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kW = 4000, kH = 3000;
constexpr double kPixels = double(kW) * kH;

struct Inputs {
    vlr::RgbMap rgb{kW, kH};
    vlr::OpacityMap opacity{kW, kH};
    cv::Mat image;
    Inputs() : image(kH, kW, CV_8UC3) {  // parentheses: braces would make a 3 x 1 matrix of the numbers
        std::mt19937 rng(12345);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t v = rng();
                const vlr::Rgb c{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
                rgb(x, y) = c;
                opacity(x, y) = uint8_t(v >> 24);
                image.at<cv::Vec3b>(y, x) = {c.b, c.g, c.r};
            }
    }
};
Inputs& inputs() {
    static Inputs in;
    return in;
}

void ours(benchmark::State& st, double scale, bool threads) {
    const Inputs& in = inputs();
    const int w = int(kW * scale), h = int(kH * scale);
    for (auto _ : st) {
        vlr::RgbMap rgb = in.rgb;
        vlr::OpacityMap opacity = in.opacity;
        vlr::resample_maps(rgb, opacity, w, h, {vlr::ResampleKernel::LanczosBest, 100}, {}, threads);
        benchmark::DoNotOptimize(rgb.data());
    }
}

void opencv(benchmark::State& st, double scale, int interpolation, int threads) {
    const Inputs& in = inputs();
    cv::setNumThreads(threads);
    cv::Mat out;
    for (auto _ : st) {
        cv::resize(in.image, out, cv::Size(int(kW * scale), int(kH * scale)), 0, 0, interpolation);
        benchmark::DoNotOptimize(out.data);
    }
}

std::string strip(std::string name) {
    for (const char* suffix : {"/repeats:", "/real_time"})
        if (const auto at = name.find(suffix); at != std::string::npos) name.resize(at);
    return name;
}

// Keeps the best repetition of each benchmark (the machine is shared; the best run is the one
// least disturbed, for both sides alike).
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
    const auto add = [](const std::string& name, auto fn, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), fn, args...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(3);
    };
    for (const auto& [tag, n] : {std::pair{"1", 1}, std::pair{"2", 2}}) {
        const std::string t = std::string("_") + tag + "thread";
        add("ours_half" + t, ours, 0.5, n > 1);
        add("opencv_lanczos4_half" + t, opencv, 0.5, int(cv::INTER_LANCZOS4), n);
        add("ours_x1.5" + t, ours, 1.5, n > 1);
        add("opencv_lanczos4_x1.5" + t, opencv, 1.5, int(cv::INTER_LANCZOS4), n);
        add("opencv_cubic_x1.5" + t, opencv, 1.5, int(cv::INTER_CUBIC), n);
    }
    benchmark::Initialize(&argc, argv);
    inputs();
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    const auto get = [&](const std::string& n) {
        const auto it = rep.mpx.find(n);
        return it == rep.mpx.end() ? 0.0 : it->second;
    };
    std::printf("\nSource Mpx/s on %dx%d, best of 3 (higher is better); ours resamples RGB and opacity.\n", kW, kH);
    std::printf("%-34s %10s %10s %8s\n", "", "ours", "opencv", "ratio");
    for (const char* threads : {"1thread", "2thread"})
        for (const auto& [label, o, c] : {std::tuple{"Lanczos (best) half / LANCZOS4", "ours_half", "opencv_lanczos4_half"},
                                          std::tuple{"Lanczos (best) x1.5 / LANCZOS4", "ours_x1.5", "opencv_lanczos4_x1.5"},
                                          std::tuple{"Lanczos (best) x1.5 / CUBIC", "ours_x1.5", "opencv_cubic_x1.5"}}) {
            const double a = get(std::string(o) + "_" + threads), b = get(std::string(c) + "_" + threads);
            if (a == 0 || b == 0) continue;
            std::printf("%-26s %-7s %10.1f %10.1f %7.2fx\n", label, threads, a, b, a / b);
        }
    benchmark::Shutdown();
    return 0;
}
