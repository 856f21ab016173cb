// Full-blending compositing beside pixman on a 4096 x 4096 layer with a random opacity map over an
// opaque white surface. Prints Google Benchmark's table, then megapixels per second and the ratios.
#include "base/random.h"
#include "velarium/document/composite.h"
#include "velarium/document/document.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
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
    vlr::BlendMode mode;  // our blending mode
    pixman_op_t op;     // pixman's operator
};
const Pair kPairs[] = {
    {"Normal/OVER", vlr::BlendMode::Normal, PIXMAN_OP_OVER},
    {"Multiply/MULTIPLY", vlr::BlendMode::Multiply, PIXMAN_OP_MULTIPLY},
    {"Screen/SCREEN", vlr::BlendMode::Screen, PIXMAN_OP_SCREEN},
    {"Overlay/OVERLAY", vlr::BlendMode::Overlay, PIXMAN_OP_OVERLAY},
    {"Differential/DIFFERENCE", vlr::BlendMode::Differential, PIXMAN_OP_DIFFERENCE},
    {"Hue/HSL_HUE", vlr::BlendMode::Hue, PIXMAN_OP_HSL_HUE},
};

// The same random colours and opacity bytes for both sides.
struct Inputs {
    std::vector<uint32_t> argb;  // layer colours, alpha 255
    std::vector<uint8_t> rgb24;  // the same colours packed in 3 bytes (pixman's r8g8b8: b, g, r in memory)
    std::vector<uint8_t> mask;   // opacity map
    Inputs() : argb(size_t(kSize) * kSize), rgb24(size_t(kSize) * kSize * 3), mask(size_t(kSize) * kSize) {
        vlr::random::seed(12345);
        for (size_t i = 0; i < argb.size(); ++i) {
            argb[i] = 0xFF000000u | (vlr::random::next_int(1u << 24));
            mask[i] = uint8_t(vlr::random::next_int(256));
            rgb24[3 * i] = uint8_t(argb[i]);
            rgb24[3 * i + 1] = uint8_t(argb[i] >> 8);
            rgb24[3 * i + 2] = uint8_t(argb[i] >> 16);
        }
    }
};
const Inputs& inputs() {
    static const Inputs in;
    return in;
}

vlr::Document make_document(vlr::BlendMode mode) {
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

void ours(benchmark::State& st, vlr::BlendMode mode, bool threads) {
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
// each take a band of rows. `packed`: 24-bit source and surface, our own layout (3 bytes a pixel);
// otherwise 32-bit (a8r8g8b8 over x8r8g8b8), the layout pixman's fastest paths serve.
void peer(benchmark::State& st, pixman_op_t op, int parts, bool packed) {
    const Inputs& in = inputs();
    const int bpp = packed ? 3 : 4;
    const int stride = (kSize * bpp + 3) / 4 * 4;
    std::vector<uint32_t> dst(size_t(stride / 4) * kSize);
    pixman_image_t* src =
        packed ? pixman_image_create_bits(PIXMAN_r8g8b8, kSize, kSize,
                                          reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(in.rgb24.data())), stride)
               : pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, const_cast<uint32_t*>(in.argb.data()),
                                          kSize * 4);
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, kSize, kSize,
                                                    reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(in.mask.data())), kSize);
    pixman_image_t* d = pixman_image_create_bits(packed ? PIXMAN_r8g8b8 : PIXMAN_x8r8g8b8, kSize, kSize, dst.data(),
                                                 stride);
    auto band = [&](int y0, int y1) {
        std::memset(reinterpret_cast<uint8_t*>(dst.data()) + size_t(y0) * stride, 0xFF, size_t(y1 - y0) * stride);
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

// "ours_1thread/Normal/OVER/repeats:3/real_time" -> "ours_1thread/Normal/OVER"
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
    for (const Pair& p : kPairs) {
        const std::string n = p.name;
        auto add = [&](const std::string& name, auto fn, auto... args) {
            benchmark::RegisterBenchmark((name + "/" + n).c_str(), fn, args...)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(3);
        };
        add("ours_2threads", ours, p.mode, true);
        add("ours_1thread", ours, p.mode, false);
        add("pixman24_1thread", peer, p.op, 1, true);
        add("pixman32_1thread", peer, p.op, 1, false);
        add("pixman32_2threads", peer, p.op, 2, false);
    }
    benchmark::Initialize(&argc, argv);
    Collector rep;
    benchmark::RunSpecifiedBenchmarks(&rep);

    std::printf("\nMpx/s on %dx%d, best of 3 (higher is better). pixman24: 24-bit source and surface, our layout;\n"
                "pixman32: a8r8g8b8 over x8r8g8b8. Ratios: ours on 2 threads over pixman.\n",
                kSize, kSize);
    std::printf("%-24s %8s %8s %10s %10s %10s %9s %9s %9s\n", "ours/pixman", "ours 2t", "ours 1t", "pixman24", "pixman32",
                "pixman32 2t", "vs 24", "vs 32", "vs 32 2t");
    for (const Pair& p : kPairs) {
        auto get = [&](const char* path) {
            auto it = rep.mpx.find(std::string(path) + "/" + p.name);
            return it == rep.mpx.end() ? 0.0 : it->second;
        };
        const double o2 = get("ours_2threads"), o1 = get("ours_1thread"), p24 = get("pixman24_1thread"),
                     p32 = get("pixman32_1thread"), p32t = get("pixman32_2threads");
        if (o2 == 0 || p24 == 0 || p32 == 0 || p32t == 0) continue;
        std::printf("%-24s %8.1f %8.1f %10.1f %10.1f %10.1f %8.2fx %8.2fx %8.2fx\n", p.name, o2, o1, p24, p32, p32t,
                    o2 / p24, o2 / p32, o2 / p32t);
    }
    // The same figures at equal thread counts: ours on 1 thread over pixman's 32-bit path on 1, ours on
    // 2 over pixman on 2 (the goal: at least 1x in every mode).
    std::printf("\nAt equal threads, ours over pixman32 (a8r8g8b8 over x8r8g8b8):\n%-24s %10s %10s\n", "ours/pixman",
                "1 thread", "2 threads");
    for (const Pair& p : kPairs) {
        auto get = [&](const char* path) {
            auto it = rep.mpx.find(std::string(path) + "/" + p.name);
            return it == rep.mpx.end() ? 0.0 : it->second;
        };
        const double o2 = get("ours_2threads"), o1 = get("ours_1thread"), p32 = get("pixman32_1thread"),
                     p32t = get("pixman32_2threads");
        if (p32 == 0 || p32t == 0) continue;
        std::printf("%-24s %9.2fx %9.2fx\n", p.name, o1 / p32, o2 / p32t);
    }
    benchmark::Shutdown();
    return 0;
}
