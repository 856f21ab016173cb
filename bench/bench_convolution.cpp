// The convolution filters beside OpenCV on a 4000 x 3000 RGB picture with random content, at 1 and 2
// threads. Ours rewrite the colours and the opacity (four channels) of the whole layer with the
// plain write rule; OpenCV filters CV_8UC3 (three channels):
//   3x3 "Gauss" preset       - filter2D 3x3 (float kernel)
//   MxN 7x7 exp(-hypot)      - filter2D 7x7
//   in-line Gauss 11 cells   - GaussianBlur 11x11
//   fast linear (box) 11     - blur 11x11
//   fast MAX 5 (h = v = 2)   - dilate 5x5
// Prints Google Benchmark's table, then megapixels per second and the ratios (for one thread also by
// the process's CPU time, which a shared machine disturbs less than the wall clock).
#include "velarium/effects/convolution.h"

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kW = 4000, kH = 3000;
constexpr double kPixels = double(kW) * kH;

struct Inputs {
    vlr::EffectMaps maps{vlr::RgbMap(kW, kH), vlr::OpacityMap(kW, kH, 255)};
    cv::Mat image;
    Inputs() : image(kH, kW, CV_8UC3) {
        std::mt19937 rng(12345);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t v = rng();
                const vlr::Rgb c{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
                maps.rgb(x, y) = c;
                image.at<cv::Vec3b>(y, x) = {c.b, c.g, c.r};
            }
    }
};
Inputs& inputs() {
    static Inputs in;
    return in;
}

vlr::ConvolutionFilter our_filter(const std::string& which) {
    if (which == "3x3") {
        vlr::Conv3x3Filter f;
        f.rgb = *vlr::conv3x3_preset("Gauss");
        return f;
    }
    if (which == "mxn7") {
        vlr::MxnFilter f;
        f.rgb = vlr::mxn_cells("exp(0-hypot(x,y))", 3, 3);
        const long double d = vlr::mxn_divisor(f.rgb);
        for (long double& c : f.rgb) c /= d;
        f.alpha = f.rgb;
        return f;
    }
    if (which == "gauss11") {
        vlr::InlineFilter f;
        f.h = f.v = vlr::inline_weights(11, false, vlr::uniformity_target(4), 1.5L);
        return f;
    }
    if (which == "box11") return vlr::BoxFilter{5, 5};
    return vlr::MinMaxFilter{2, 2, true};  // "max5"
}

void ours(benchmark::State& st, const std::string& which, bool threads) {
    const vlr::ConvolutionFilter f = our_filter(which);
    vlr::EffectJob job;
    job.region = vlr::whole_rect(kW, kH);
    for (auto _ : st) {
        vlr::EffectMaps m = inputs().maps;  // shared pixels: the filter copies once when it writes
        vlr::apply_convolution(f, vlr::ConvolutionFrame{}, m, job, threads);
        benchmark::DoNotOptimize(m.rgb.data());
    }
}

void opencv(benchmark::State& st, const std::string& which, int threads) {
    cv::setNumThreads(threads);
    const cv::Mat& in = inputs().image;
    cv::Mat out(kH, kW, CV_8UC3);
    cv::Mat k3 = (cv::Mat_<float>(3, 3) << 1, 4, 1, 4, 12, 4, 1, 4, 1) / 32.0f;
    cv::Mat k7(7, 7, CV_32F);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) k7.at<float>(y, x) = float(std::exp(-std::hypot(x - 3.0, y - 3.0)));
    k7 /= cv::sum(k7)[0];
    const cv::Mat rect5 = cv::getStructuringElement(cv::MORPH_RECT, {5, 5});
    for (auto _ : st) {
        if (which == "3x3") cv::filter2D(in, out, -1, k3, {-1, -1}, 0, cv::BORDER_REPLICATE);
        else if (which == "mxn7") cv::filter2D(in, out, -1, k7, {-1, -1}, 0, cv::BORDER_REPLICATE);
        else if (which == "gauss11") cv::GaussianBlur(in, out, {11, 11}, 0, 0, cv::BORDER_REFLECT_101);
        else if (which == "box11") cv::blur(in, out, {11, 11}, {-1, -1}, cv::BORDER_REFLECT_101);
        else cv::dilate(in, out, rect5);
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
    std::map<std::string, double> mpx, cpu_mpx;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.real_accumulated_time > 0) {
                double& best = mpx[strip(r.benchmark_name())];
                best = std::max(best, kPixels * double(r.iterations) / r.real_accumulated_time / 1e6);
                // The process's CPU time: on a loaded machine a truer measure of one thread's work.
                double& cpu = cpu_mpx[strip(r.benchmark_name())];
                if (r.cpu_accumulated_time > 0)
                    cpu = std::max(cpu, kPixels * double(r.iterations) / r.cpu_accumulated_time / 1e6);
            }
    }
};

} // namespace

int main(int argc, char** argv) {
    const char* filters[] = {"3x3", "mxn7", "gauss11", "box11", "max5"};
    for (const char* f : filters)
        for (int t : {1, 2}) {
            const std::string suffix = std::string(f) + "_" + std::to_string(t) + "t";
            benchmark::RegisterBenchmark(("ours_" + suffix).c_str(), ours, std::string(f), t > 1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(3);
            benchmark::RegisterBenchmark(("opencv_" + suffix).c_str(), opencv, std::string(f), t)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(3);
        }
    benchmark::Initialize(&argc, argv);
    inputs();
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nMpx/s on %dx%d, best of 3 (higher is better). Ratio: ours over OpenCV.\n", kW, kH);
    std::printf("%-14s %10s %10s %8s %12s %12s %8s\n", "", "ours", "opencv", "ratio", "ours (cpu)", "opencv (cpu)",
                "ratio");
    for (const char* f : filters)
        for (int t : {1, 2}) {
            const std::string suffix = std::string(f) + "_" + std::to_string(t) + "t";
            const double a = rep.mpx["ours_" + suffix], b = rep.mpx["opencv_" + suffix];
            if (a == 0 || b == 0) continue;
            const double ca = rep.cpu_mpx["ours_" + suffix], cb = rep.cpu_mpx["opencv_" + suffix];
            std::printf("%-14s %10.1f %10.1f %7.2fx", suffix.c_str(), a, b, a / b);
            if (t == 1 && ca > 0 && cb > 0) std::printf(" %12.1f %12.1f %7.2fx", ca, cb, ca / cb);
            std::printf("\n");
        }
    benchmark::Shutdown();
    return 0;
}
