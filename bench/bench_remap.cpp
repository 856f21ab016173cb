// Tidewarp's render beside OpenCV's remap on a 4000 x 3000 RGB picture with random content and a
// smooth displacement map (identity plus low-frequency waves of about 20 pixels). Ours: the RGB
// display mode with nothing frozen, Boundary extrapolation, positions in extended reals. OpenCV:
// cv::remap with INTER_LINEAR and BORDER_REPLICATE on CV_8UC3 with CV_32FC1 maps. Prints Google
// Benchmark's table, then megapixels per second and the ratios.
#include "tidewarp/core/render.h"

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

constexpr int kW = 4000, kH = 3000;
constexpr double kPixels = double(kW) * kH;

// One picture and one map for both sides.
struct Inputs {
    tidewarp::Model model;
    cv::Mat image, map_x, map_y;

    Inputs() : image(kH, kW, CV_8UC3), map_x(kH, kW, CV_32FC1), map_y(kH, kW, CV_32FC1) {
        std::mt19937 rng(12345);
        vlr::Picture pic;
        pic.rgb = vlr::RgbMap(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t v = rng();
                const vlr::Rgb c{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
                pic.rgb(x, y) = c;
                image.at<cv::Vec3b>(y, x) = {c.b, c.g, c.r};
            }
        tidewarp::open_picture(model, std::move(pic));
        // sx = x + sum of three waves, sy likewise; amplitudes about 20 px, periods of hundreds
        std::uniform_real_distribution<double> phase(0, 6.283185307179586);
        double px[3], py[3];
        for (int i = 0; i < 3; ++i) px[i] = phase(rng), py[i] = phase(rng);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double dx = 9 * std::sin(x / 310.0 + y / 470.0 + px[0]) + 7 * std::sin(y / 190.0 + px[1]) +
                                  5 * std::sin((x - y) / 610.0 + px[2]);
                const double dy = 9 * std::sin(y / 280.0 - x / 520.0 + py[0]) + 7 * std::sin(x / 230.0 + py[1]) +
                                  5 * std::sin((x + y) / 700.0 + py[2]);
                // the same position on both sides: the float value, widened
                const float fx = float(x + dx), fy = float(y + dy);
                map_x.at<float>(y, x) = fx;
                map_y.at<float>(y, x) = fy;
                model.map(x, y) = {(long double)fx, (long double)fy};
            }
        model.display = tidewarp::DisplayMode::RGB;
        model.extrapolation = tidewarp::Extrapolation::Boundary;
    }
};
Inputs& inputs() {
    static Inputs in;
    return in;
}

void ours(benchmark::State& st, bool threads) {
    tidewarp::Model& m = inputs().model;
    for (auto _ : st) {
        tidewarp::render_rect(m, m.whole(), threads);
        benchmark::DoNotOptimize(m.shown.data());
    }
    st.counters["Mpx/s"] = benchmark::Counter(kPixels * double(st.iterations()), benchmark::Counter::kIsRate);
}

void opencv(benchmark::State& st, int threads) {
    const Inputs& in = inputs();
    cv::setNumThreads(threads);
    cv::Mat out(kH, kW, CV_8UC3);
    for (auto _ : st) {
        cv::remap(in.image, out, in.map_x, in.map_y, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
    st.counters["Mpx/s"] = benchmark::Counter(kPixels * double(st.iterations()), benchmark::Counter::kIsRate);
}

// "ours_1thread/repeats:3/real_time" -> "ours_1thread"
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
    auto add = [](const char* name, auto fn, auto arg) {
        benchmark::RegisterBenchmark(name, fn, arg)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
    };
    add("ours_1thread", ours, false);
    add("opencv_1thread", opencv, 1);
    add("ours_threads", ours, true);
    add("opencv_threads", opencv, std::max(1, cv::getNumberOfCPUs()));
    benchmark::Initialize(&argc, argv);
    inputs();
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    const auto get = [&](const char* n) {
        const auto it = rep.mpx.find(n);
        return it == rep.mpx.end() ? 0.0 : it->second;
    };
    std::printf("\nMpx/s on %dx%d, best of 3 (higher is better); threads: %d. Ratio: ours over OpenCV.\n", kW, kH,
                std::max(1, cv::getNumberOfCPUs()));
    std::printf("%-12s %10s %10s %8s\n", "", "ours", "opencv", "ratio");
    for (const auto& [label, o, c] : {std::tuple{"1 thread", "ours_1thread", "opencv_1thread"},
                                      std::tuple{"threads", "ours_threads", "opencv_threads"}}) {
        const double a = get(o), b = get(c);
        if (a == 0 || b == 0) continue;
        std::printf("%-12s %10.1f %10.1f %7.2fx\n", label, a, b, a / b);
    }
    benchmark::Shutdown();
    return 0;
}
