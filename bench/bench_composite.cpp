// Full-blending compositing beside pixman on a 4096 x 4096 layer with a random opacity map over an
// opaque white surface. Prints Google Benchmark's table, then megapixels per second and the ratios.
#include "imaging/random.h"
#include "velarium/document/composite.h"
#include "velarium/document/document.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSize = 4096;
constexpr double kPixels = double(kSize) * kSize;

struct Pair {
    const char* name;
    int mode;           // our blending mode
    pixman_op_t op;     // pixman's operator
};
const Pair kPairs[] = {
    {"Normal/OVER", 0, PIXMAN_OP_OVER},
    {"Multiply/MULTIPLY", 10, PIXMAN_OP_MULTIPLY},
    {"Screen/SCREEN", 11, PIXMAN_OP_SCREEN},
    {"Overlay/OVERLAY", 22, PIXMAN_OP_OVERLAY},
    {"Differential/DIFFERENCE", 28, PIXMAN_OP_DIFFERENCE},
    {"Hue/HSL_HUE", 6, PIXMAN_OP_HSL_HUE},
};

// The same random colours and opacity bytes for both sides.
struct Inputs {
    std::vector<uint32_t> argb;  // layer colours, alpha 255
    std::vector<uint8_t> mask;   // opacity map
    Inputs() : argb(size_t(kSize) * kSize), mask(size_t(kSize) * kSize) {
        vlr::random::seed(12345);
        for (size_t i = 0; i < argb.size(); ++i) {
            argb[i] = 0xFF000000u | (vlr::random::next_int(1u << 24));
            mask[i] = uint8_t(vlr::random::next_int(256));
        }
    }
};
const Inputs& inputs() {
    static const Inputs in;
    return in;
}

vlr::Document make_document(int mode) {
    const Inputs& in = inputs();
    vlr::Document doc;
    doc.surface_width = doc.surface_height = kSize;
    vlr::layer l = vlr::make_white_layer("Layer 1", kSize, kSize, 1);
    l.blend_mode = mode;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const uint32_t c = in.argb[size_t(y) * kSize + x];
            l.bitmap(x, y) = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
            l.opacity_map(x, y) = in.mask[size_t(y) * kSize + x];
        }
    doc.layers.push_back(std::move(l));
    return doc;
}

void ours(benchmark::State& st, int mode, bool threads) {
    vlr::Document doc = make_document(mode);
    vlr::CompositeOptions o;
    o.threads = threads;
    for (auto _ : st) {
        vlr::composite_all(doc, vlr::CompositeRoutine::Full, 7, o);
        benchmark::DoNotOptimize(doc.clean.data());
    }
    st.counters["Mpx/s"] = benchmark::Counter(kPixels * double(st.iterations()), benchmark::Counter::kIsRate);
}

// pixman: the surface filled white, then the layer composited through its a8 mask; `parts` threads
// each take a band of rows.
void peer(benchmark::State& st, pixman_op_t op, int parts) {
    const Inputs& in = inputs();
    std::vector<uint32_t> dst(size_t(kSize) * kSize);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize,
                                                   const_cast<uint32_t*>(in.argb.data()), kSize * 4);
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, kSize, kSize,
                                                    reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(in.mask.data())), kSize);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSize, kSize, dst.data(), kSize * 4);
    auto band = [&](int y0, int y1) {
        std::memset(dst.data() + size_t(y0) * kSize, 0xFF, size_t(y1 - y0) * kSize * 4);
        pixman_image_composite32(op, src, mask, d, 0, y0, 0, y0, 0, y0, kSize, y1 - y0);
    };
    for (auto _ : st) {
        if (parts == 1) {
            band(0, kSize);
        } else {
            std::vector<std::thread> t;
            for (int i = 1; i < parts; ++i) t.emplace_back(band, kSize * i / parts, kSize * (i + 1) / parts);
            band(0, kSize / parts);
            for (auto& th : t) th.join();
        }
        benchmark::DoNotOptimize(dst.data());
    }
    st.counters["Mpx/s"] = benchmark::Counter(kPixels * double(st.iterations()), benchmark::Counter::kIsRate);
    pixman_image_unref(d);
    pixman_image_unref(mask);
    pixman_image_unref(src);
}

// "ours_1thread/Normal/OVER/real_time" -> "ours_1thread/Normal/OVER"
std::string strip(std::string name) {
    const std::string suffix = "/real_time";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> mpx;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.real_accumulated_time > 0)
                mpx[strip(r.benchmark_name())] = kPixels * double(r.iterations) / r.real_accumulated_time / 1e6;
    }
};

} // namespace

int main(int argc, char** argv) {
    for (const Pair& p : kPairs) {
        const std::string n = p.name;
        benchmark::RegisterBenchmark(("ours_2threads/" + n).c_str(), ours, p.mode, true)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("ours_1thread/" + n).c_str(), ours, p.mode, false)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("pixman_1thread/" + n).c_str(), peer, p.op, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark(("pixman_2threads/" + n).c_str(), peer, p.op, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    std::printf("\nMpx/s on %dx%d (higher is better); ratio = ours / pixman\n", kSize, kSize);
    std::printf("%-26s %9s %9s %9s %9s %12s %12s\n", "ours/pixman", "ours 2t", "ours 1t", "pixman 1t", "pixman 2t",
                "2t/pixman1t", "2t/pixman2t");
    for (const Pair& p : kPairs) {
        auto get = [&](const char* path) {
            auto it = rep.mpx.find(std::string(path) + "/" + p.name);
            return it == rep.mpx.end() ? 0.0 : it->second;
        };
        const double o2 = get("ours_2threads"), o1 = get("ours_1thread"), p1 = get("pixman_1thread"),
                     p2 = get("pixman_2threads");
        if (o2 == 0 || p1 == 0) continue;
        std::printf("%-26s %9.1f %9.1f %9.1f %9.1f %11.2fx %11.2fx\n", p.name, o2, o1, p1, p2, o2 / p1,
                    p2 > 0 ? o2 / p2 : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
