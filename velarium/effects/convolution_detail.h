#pragma once
// What the convolution filters' reference and fast kernels share: the write rules and the edges.
#include "velarium/effects/convolution.h"

#include "imaging/numbers.h"

#include <cmath>
#include <memory>

namespace vlr::conv {

using LD = long double;

enum class Mix { Factor, Integer };

// Set255 of a 64-bit integer.
inline uint8_t set255(int64_t v) { return v > 254 ? 255 : v < 1 ? 0 : uint8_t(v); }

// Set255(Round(v)) of a real, halves to even; NaN gives 0, infinities saturate.
inline uint8_t round_set255(LD v) {
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    return uint8_t(std::nearbyint(v));
}

// A formula's result: non-finite values count as 0.
inline LD finite_or_zero(LD v) { return std::isfinite(v) ? v : 0; }

// Factor mix straight from the rule: Set255(Round((1 - f) old + f v)), f = s / 255.
inline uint8_t factor_mix(uint8_t old, LD v, uint8_t s) {
    const LD f = s / LD(255);
    return round_set255((1 - f) * old + f * v);
}
// The same for an integer v in 0..255: ((255 - s) old + s v) / 255 is never a half (255 is odd), so
// rounding to nearest is floor((2n + 255) / 510).
inline uint8_t factor_mix_byte(uint8_t old, int v, int s) {
    const int n = (255 - s) * old + s * v;
    return uint8_t((2 * n + 255) / 510);
}
// Integer mix: Set255(((255 - s) old + s v) div 255), the division truncating towards zero.
inline uint8_t integer_mix(uint8_t old, int64_t v, uint8_t s) {
    return set255(((255 - int64_t(s)) * old + int64_t(s) * v) / 255);
}

// The weight s of region pixel (x, y) (layer coordinates).
inline uint8_t weight_at(const EffectJob& job, int x, int y) {
    return job.weight ? (*job.weight)(x - job.region.x1, y - job.region.y1) : uint8_t(255);
}

// Where the filtered values go: straight into the maps by the factor or the integer mix, or, with the
// blending equations, into bytes that finish() blends into the maps pixel by pixel, column by column.
class Output {
public:
    Output(EffectMaps& maps, const EffectJob& job, const ConvolutionFrame& frame, Mix mix)
        : maps_(maps), job_(job), mix_(mix), blending_(frame.blending) {
        if (blending_) {
            run_ = std::make_unique<AssociatedRun>(frame.blend);
            fr_ = RgbMap(job.region.width(), job.region.height());
            fo_ = OpacityMap(job.region.width(), job.region.height());
        }
        maps_.rgb.detach();
        maps_.opacity.detach();
    }
    bool blending() const { return blending_; }
    Mix mix() const { return mix_; }

    // One pixel of real values (factor mix, or bytes Set255(Round(v)) for the blend).
    void put(int x, int y, LD r, LD g, LD b, LD a) {
        if (blending_) {
            fr_(x - job_.region.x1, y - job_.region.y1) = Rgb{round_set255(r), round_set255(g), round_set255(b)};
            fo_(x - job_.region.x1, y - job_.region.y1) = round_set255(a);
            return;
        }
        const uint8_t s = weight_at(job_, x, y);
        Rgb& p = maps_.rgb(x, y);
        uint8_t& o = maps_.opacity(x, y);
        p = Rgb{factor_mix(p.r, r, s), factor_mix(p.g, g, s), factor_mix(p.b, b, s)};
        o = factor_mix(o, a, s);
    }
    // One pixel of integer values, by the entry's mix.
    void put_int(int x, int y, int64_t r, int64_t g, int64_t b, int64_t a) {
        if (blending_) {
            fr_(x - job_.region.x1, y - job_.region.y1) = Rgb{set255(r), set255(g), set255(b)};
            fo_(x - job_.region.x1, y - job_.region.y1) = set255(a);
            return;
        }
        if (mix_ == Mix::Factor) return put(x, y, LD(r), LD(g), LD(b), LD(a));
        const uint8_t s = weight_at(job_, x, y);
        Rgb& p = maps_.rgb(x, y);
        uint8_t& o = maps_.opacity(x, y);
        p = Rgb{integer_mix(p.r, r, s), integer_mix(p.g, g, s), integer_mix(p.b, b, s)};
        o = integer_mix(o, a, s);
    }
    // The filtered bytes of the blend for row y from column x1 on (fast kernels).
    Rgb* blend_rgb_row(int y) { return fr_.row(y - job_.region.y1); }
    uint8_t* blend_opacity_row(int y) { return fo_.row(y - job_.region.y1); }
    void detach_blend() {
        fr_.detach();
        fo_.detach();
    }

    // The blending equations: (F, O) = alpha rule(s, filtered opacity); colour = blend(old, filtered, F).
    void finish() {
        if (!blending_) return;
        const LayerRect& r = job_.region;
        auto one = [&](int x, int y) {
            const AlphaResult a = run_->alpha_of(weight_at(job_, x, y), fo_(x - r.x1, y - r.y1));
            Rgb& p = maps_.rgb(x, y);
            p = run_->blend_at(p, fr_(x - r.x1, y - r.y1), a.weight);
            maps_.opacity(x, y) = a.opacity;
        };
        if (run_->draws_random()) {
            // Random draws: the rule's own order, column by column.
            for (int x = r.x1; x <= r.x2; ++x)
                for (int y = r.y1; y <= r.y2; ++y) one(x, y);
            return;
        }
        // Every pixel on its own: row by row, along the memory, gives the same pixels.
        for (int y = r.y1; y <= r.y2; ++y)
            for (int x = r.x1; x <= r.x2; ++x) one(x, y);
    }

private:
    EffectMaps& maps_;
    const EffectJob& job_;
    Mix mix_;
    bool blending_;
    std::unique_ptr<AssociatedRun> run_;
    RgbMap fr_;
    OpacityMap fo_;
};

// Which write rule each filter uses.
inline Mix mix_of(const ConvolutionFilter& f) {
    return std::holds_alternative<InlineFilter>(f) || std::holds_alternative<BoxFilter>(f) ? Mix::Integer : Mix::Factor;
}

// |Σ k p| of MxN channel `ch` (0..2 colours, 3 opacity) at layer pixel (i, j) exactly as the rule sums it:
// columns outer, rows inner, in extended precision, samples clamped into the layer, the constant opacity
// outside it with "Constant".
LD mxn_exact_sum(const MxnFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr, int i, int j,
                 int ch);

// Checks a filter's kernels before anything is written; throws "Error in computing convolution kernels."
void check_filter(const ConvolutionFilter& f);

// The filter written straight into the maps with vector instructions, when every pixel of the region
// takes its filtered value whole (no weighting, no blending equations) and the filter has such a path;
// false (nothing changed) otherwise. Gives exactly the bytes of the plain rule.
bool apply_convolution_direct(const ConvolutionFilter& filter, const ConvolutionFrame& frame, EffectMaps& maps,
                              const EffectJob& job, bool threads);

inline constexpr const char* kKernelError = "Error in computing convolution kernels.";

} // namespace vlr::conv
