// The convolution filters: the fast kernels equal the plain rule on random small layers for every
// filter and write rule, the pinned cases of each filter, the kernel generators and the entries.
#include "velarium/effects/convolution.h"

#include "base/error.h"
#include "velarium/effects/registry.h"

#include <gtest/gtest.h>

#include <random>

namespace vlr {
namespace {

EffectMaps random_maps(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    EffectMaps m{RgbMap(w, h), OpacityMap(w, h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            m.rgb(x, y) = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            m.opacity(x, y) = uint8_t(rng());
        }
    return m;
}

EffectMaps uniform_maps(int w, int h, Rgb c, uint8_t o) { return EffectMaps{RgbMap(w, h, c), OpacityMap(w, h, o)}; }

EffectJob whole_job(const EffectMaps& m) {
    EffectJob j;
    j.region = whole_rect(m.rgb.width(), m.rgb.height());
    return j;
}

void expect_same(const EffectMaps& a, const EffectMaps& b, const std::string& what) {
    ASSERT_EQ(a.rgb.width(), b.rgb.width()) << what;
    for (int y = 0; y < a.rgb.height(); ++y)
        for (int x = 0; x < a.rgb.width(); ++x) {
            ASSERT_EQ(a.rgb(x, y), b.rgb(x, y)) << what << " at " << x << "," << y;
            ASSERT_EQ(a.opacity(x, y), b.opacity(x, y)) << what << " opacity at " << x << "," << y;
        }
}

std::vector<std::pair<std::string, ConvolutionFilter>> filters() {
    std::vector<std::pair<std::string, ConvolutionFilter>> f;
    for (const Preset3x3& p : conv3x3_presets()) {
        Conv3x3Filter c;
        c.rgb = p.kernel;
        f.emplace_back(std::string("3x3 ") + p.name, c);
    }
    Conv3x3Filter neg;  // a negative divisor and a kernel whose sums need 64 bits
    neg.rgb = Kernel3x3{{1, -2, 3, -4, 5, -6, 7, -8, 9}, -3};
    neg.alpha = Kernel3x3{{2000000000, 0, 0, 0, 2000000000, 0, 0, 0, 7}, 5};
    f.emplace_back("3x3 odd kernels", neg);
    Conv3x3Filter small_neg;  // a negative divisor with sums that fit 16 bits, an opacity kernel of its own
    small_neg.rgb = Kernel3x3{{1, -2, 3, -4, 5, -6, 7, -8, 9}, -3};
    small_neg.alpha = *conv3x3_preset("Sharpen");
    f.emplace_back("3x3 negative divisor", small_neg);
    Conv3x3Filter odd_div;  // a divisor that is no power of two, sums of both signs
    odd_div.rgb = Kernel3x3{{3, -7, 11, 0, 13, -5, 2, 9, -1}, 7};
    odd_div.alpha = Kernel3x3{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9};
    f.emplace_back("3x3 divisor 7", odd_div);
    MxnFilter mxn;
    mxn.m = 2, mxn.n = 3;
    mxn.rgb = mxn_cells("exp(0-0.7*(x^2+y^2))", 2, 3);
    const long double d = mxn_divisor(mxn.rgb);
    for (long double& c : mxn.rgb) c /= d;
    mxn.alpha = std::vector<long double>(mxn.rgb.size(), 0.5L);  // sums that land on halves
    f.emplace_back("mxn", mxn);
    MxnFilter ones;
    ones.m = 1, ones.n = 1;
    ones.rgb = {1, -2, 1, 0.25L, 3, 0.25L, 1, -2, 1};
    ones.alpha = ones.rgb;
    f.emplace_back("mxn signed", ones);
    InlineFilter in;
    in.h = inline_weights(7, false, 1e4L, 1.5L);
    in.v = inline_weights(5, true, 1e4L, 1.5L);
    f.emplace_back("in-line", in);
    InlineFilter neg_in;
    neg_in.h = {-1, 3, -1};
    neg_in.v = {1, 2, 0, 1, 1};
    f.emplace_back("in-line signed", neg_in);
    InlineFilter geo;
    geo.h = {1, 2, 1};
    geo.v = {1, 3, 5, 3, 1};
    geo.geometric = true;
    f.emplace_back("geometric", geo);
    for (int r : {1, 2, 3, 5}) f.emplace_back("non-linear r" + std::to_string(r), NonlinearGaussFilter{r});
    f.emplace_back("box", BoxFilter{2, 3});
    f.emplace_back("box wide", BoxFilter{9, 1});
    f.emplace_back("max", MinMaxFilter{2, 1, true});
    f.emplace_back("min", MinMaxFilter{1, 3, false});
    IcpFilter sq;
    sq.square = true;
    sq.h = 1, sq.v = 2;
    sq.r = "(a+x)/2";
    sq.a = "min(d,e)+0.5";
    sq.init = {10, 20, 30, 255};
    f.emplace_back("icp square", sq);
    IcpFilter lin;
    lin.h = 2, lin.v = 1;
    lin.in_bounds = true;
    lin.g = "b*0.9+y*0.2";
    f.emplace_back("icp linear", lin);
    return f;
}

// The frames the filters are written through: both opacity-edge rules, and the blending equations.
std::vector<std::pair<std::string, ConvolutionFrame>> frames() {
    std::vector<std::pair<std::string, ConvolutionFrame>> f;
    f.emplace_back("boundary", ConvolutionFrame{});
    ConvolutionFrame c;
    c.opacity_edge = OpacityEdge::Constant;
    c.opacity_constant = 77;
    f.emplace_back("constant", c);
    ConvolutionFrame b;
    b.blending = true;
    b.blend.mode = BlendMode::Normal;
    b.blend.alpha = AlphaRule::SmartLinear;
    b.blend.opacity_g = 0.5L;
    f.emplace_back("blending", b);
    ConvolutionFrame u = c;
    u.blending = true;
    u.blend.mode = BlendMode::UserDefined;
    u.blend.equation_r = "(a+x)/2";
    u.blend.alpha = AlphaRule::UserDefined;
    u.blend.alfa_l = "x*y";
    f.emplace_back("blending user-defined", u);
    return f;
}

TEST(Convolution, FastKernelsEqualThePlainRule) {
    // Layers small enough for the edges to matter everywhere; one region inside, one at a corner.
    const struct {
        int w, h;
        LayerRect region;
        bool weighted;
        int flat = 0;  // opacity rows of one value: 1 every row but a band, 2 every row
    } scopes[] = {
        {9, 7, {0, 0, 8, 6}, false},
        {13, 11, {3, 2, 10, 9}, true},
        {6, 14, {0, 9, 5, 13}, true},
        {1, 5, {0, 0, 0, 4}, false},
        {5, 150, {1, 3, 4, 146}, true},  // bands of rows on several threads
        // Whole rows of vector blocks and their tails, written straight into the maps; several bands.
        {71, 9, {0, 0, 70, 8}, false},
        {37, 12, {2, 1, 30, 10}, false},
        {23, 300, {0, 0, 22, 299}, false},
        // Opaque stretches (filled in rather than folded where a whole window has one opacity).
        {40, 30, {0, 0, 39, 29}, false, 1},
        {33, 20, {0, 0, 32, 19}, false, 2},
        {23, 300, {0, 0, 22, 299}, false, 2},  // one opacity on several threads: the map stays shared
    };
    unsigned seed = 1;
    for (const auto& [name, filter] : filters())
        for (const auto& [frame_name, frame] : frames())
            for (const auto& scope : scopes) {
                EffectMaps start = random_maps(scope.w, scope.h, ++seed);
                if (scope.flat)
                    for (int y = 0; y < scope.h; ++y)
                        if (scope.flat == 2 || y < 10 || y > 16)
                            for (int x = 0; x < scope.w; ++x) start.opacity(x, y) = 200;
                OpacityMap weight;
                EffectJob job;
                job.region = scope.region;
                if (scope.weighted) {
                    std::mt19937 rng(seed);
                    weight = OpacityMap(scope.region.width(), scope.region.height());
                    for (int y = 0; y < weight.height(); ++y)
                        for (int x = 0; x < weight.width(); ++x) weight(x, y) = uint8_t(x == 0 ? 0 : rng());
                    job.weight = &weight;
                }
                EffectMaps fast = start, plain = start;
                apply_convolution(filter, frame, fast, job);
                apply_convolution_reference(filter, frame, plain, job);
                const std::string what = name + " / " + frame_name + " / " + std::to_string(scope.w) + "x" +
                                         std::to_string(scope.h);
                expect_same(fast, plain, what);
                if (HasFatalFailure()) return;
            }
}

TEST(Convolution, FactorMixIsExactForEveryByte) {
    // The fast kernels' integer form of Round((1 - s/255) old + (s/255) v) equals the real one.
    EffectMaps m = uniform_maps(1, 1, {0, 0, 0}, 0);
    for (int s = 0; s < 256; s += 5)
        for (int old = 0; old < 256; old += 3)
            for (int v = 0; v < 256; ++v) {
                const long double f = s / 255.0L;
                const long double exact = (1 - f) * old + f * v;
                const int rounded = int(std::nearbyint(exact));
                const int n = (255 - s) * old + s * v;
                ASSERT_EQ((2 * n + 255) / 510, rounded) << s << " " << old << " " << v;
            }
}

TEST(Convolution, MirrorLeavesInRangeIndicesAlone) {
    EXPECT_EQ(lcmirri(4, 4), 0);
    EXPECT_EQ(lcmirri(5, 4), 4);
    EXPECT_EQ(lcmirri(1, 4), 1);
    EXPECT_EQ(lcmirri(6, 4), 3);
    EXPECT_EQ(lcmirri(7, 4), 2);
    EXPECT_EQ(mirror_index(4, 5), 4);  // the last column stays itself
    EXPECT_EQ(mirror_index(5, 5), 4);
    EXPECT_EQ(mirror_index(-1, 5), 1);
    EXPECT_EQ(mirror_index(-3, 1), 0);
}

Conv3x3Filter preset(const char* name) {
    Conv3x3Filter f;
    f.rgb = *conv3x3_preset(name);
    return f;
}

TEST(Convolution, ThreeByThreePins) {
    const Rgb grey{90, 120, 200};
    struct Case {
        const char* preset;
        Rgb expected;
    } cases[] = {{"laplace", {0, 0, 0}}, {"Identity", grey}, {"GAUSS", grey}};
    for (const Case& c : cases) {
        EffectMaps m = uniform_maps(5, 4, grey, 140);
        apply_convolution(preset(c.preset), ConvolutionFrame{}, m, whole_job(m));
        EXPECT_EQ(m.rgb(2, 2), c.expected) << c.preset;
        EXPECT_EQ(m.opacity(2, 2), 140) << c.preset;  // the alpha kernel starts as "Identity"
    }
    // Above 255 gives 255; a negative sum counts by its absolute value: |-300| -> 255, |-100| -> 100.
    Conv3x3Filter f;
    f.rgb = Kernel3x3{{0, 0, 0, 0, -3, 0, 0, 0, 0}, 1};
    EffectMaps m = uniform_maps(3, 3, {100, 34, 90}, 255);
    apply_convolution(f, ConvolutionFrame{}, m, whole_job(m));
    EXPECT_EQ(m.rgb(1, 1), (Rgb{255, 102, 255}));
    f.rgb = Kernel3x3{{0, 0, 0, 0, -1, 0, 0, 0, 0}, 1};
    m = uniform_maps(3, 3, {100, 34, 90}, 255);
    apply_convolution(f, ConvolutionFrame{}, m, whole_job(m));
    EXPECT_EQ(m.rgb(1, 1), (Rgb{100, 34, 90}));
}

TEST(Convolution, MxnSumsAreClampedNotWrapped) {
    // 7x7 ones, divisor 1, on white: 49 x 255 = 12495 is stored as 255 (wrapped it would be 207).
    MxnFilter f;
    f.rgb = std::vector<long double>(49, 1);
    f.alpha = f.rgb;
    EffectMaps m = uniform_maps(10, 10, {255, 255, 255}, 255);
    apply_convolution(f, ConvolutionFrame{}, m, whole_job(m));
    EXPECT_EQ(m.rgb(5, 5), (Rgb{255, 255, 255}));
    EXPECT_EQ(m.opacity(0, 0), 255);
}

TEST(Convolution, MxnConstantOpacityOnlyOutsideTheLayer) {
    // A kernel that picks the sample 2 columns to the left: inside the layer for column 3, outside
    // for column 1.
    MxnFilter f;
    f.rgb = std::vector<long double>(49, 0);
    f.rgb[3 * 7 + 3] = 1;
    f.alpha = std::vector<long double>(49, 0);
    f.alpha[3 * 7 + 1] = 1;
    ConvolutionFrame fr;
    fr.opacity_edge = OpacityEdge::Constant;
    fr.opacity_constant = 9;
    EffectMaps m = uniform_maps(8, 8, {1, 2, 3}, 200);
    apply_convolution(f, fr, m, whole_job(m));
    EXPECT_EQ(m.opacity(3, 4), 200);  // sample at column 1: inside
    EXPECT_EQ(m.opacity(1, 4), 9);    // sample at column -1: outside
}

TEST(Convolution, PaddedFiltersKeepTheLastColumn) {
    // The "Square" proximity filter averaging its 3x3 window over a layer whose last column is white:
    // at the top row's last pixel the margin samples beside the last column (row outside, column
    // W - 1) read column W - 1, so the mean is (3 x 0 + 6 x 255) / 9 = 170 (through column 0 it
    // would be 113).
    EffectMaps m = uniform_maps(6, 3, {0, 0, 0}, 255);
    for (int y = 0; y < 3; ++y) m.rgb(5, y) = Rgb{255, 255, 255};
    IcpFilter f;
    f.square = true;
    f.h = 1, f.v = 1;
    f.r = "a+x/9";
    apply_convolution(f, ConvolutionFrame{}, m, whole_job(m));
    EXPECT_EQ(m.rgb(5, 0).r, 170);
    EXPECT_EQ(m.rgb(0, 0).r, 0);
}

TEST(Convolution, MinMaxAndProximityAreWindowExtremes) {
    EffectMaps start = random_maps(9, 8, 42);
    for (bool max : {true, false}) {
        EffectMaps m = start;
        apply_convolution(MinMaxFilter{2, 1, max}, ConvolutionFrame{}, m, whole_job(m));
        uint8_t want = max ? 0 : 255;
        for (int dx = -2; dx <= 2; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                const uint8_t v = start.rgb(4 + dx, 4 + dy).g;
                want = max ? std::max(want, v) : std::min(want, v);
            }
        EXPECT_EQ(m.rgb(4, 4).g, want) << max;
        if (max) {
            EffectMaps p = start;
            IcpFilter icp;  // the default formulas "max(a,x)" ... from 0
            icp.v = 1;
            apply_convolution(icp, ConvolutionFrame{}, p, whole_job(p));
            EXPECT_EQ(p.rgb(4, 4).g, want);
        }
    }
}

TEST(Convolution, IntegerMixWeightsOpacityBySelection) {
    // The box blur on a selected area: a pixel of weight 0 keeps colour and opacity alike.
    EffectMaps m = random_maps(8, 8, 5);
    const EffectMaps start = m;
    OpacityMap weight(4, 4, 255);
    weight(0, 0) = 0;
    EffectJob job;
    job.region = {2, 2, 5, 5};
    job.weight = &weight;
    apply_convolution(BoxFilter{1, 1}, ConvolutionFrame{}, m, job);
    EXPECT_EQ(m.rgb(2, 2), start.rgb(2, 2));
    EXPECT_EQ(m.opacity(2, 2), start.opacity(2, 2));
    EXPECT_NE(m.opacity(3, 3), start.opacity(3, 3));
    EXPECT_EQ(m.rgb(1, 1), start.rgb(1, 1));  // outside the region
}

TEST(Convolution, KernelGeneration) {
    // Default in-line weights (11 cells, target 10000): the outermost end just below 10000, the
    // weights are symmetric and 255 times their sum stays below 2^31.
    const std::vector<int32_t> w = inline_weights(11, false, uniformity_target(4), 1.5L);
    ASSERT_EQ(w.size(), 11u);
    EXPECT_LT(w[0], 10000);
    EXPECT_GT(w[0], 9000);
    EXPECT_EQ(w[0], w[10]);
    int64_t sum = 0;
    for (int32_t v : w) sum += v;
    EXPECT_LT(sum * 255, int64_t(1) << 31);
    EXPECT_GT(w[5], w[4]);
    // Fixed spreads for the small sizes.
    const std::vector<int32_t> three = inline_weights(3, false, 1e4L, 1.5L);
    EXPECT_GT(three[1], three[0] * 20);  // exp(3.5) ~ 33
    EXPECT_THROW(inline_weights(403, false, 1e4L, 1.5L), Error);
    try {
        inline_weights(402, true, 1e4L, 1.5L);
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Filter size overflow!");
    }
    EXPECT_EQ(uniformity_target(9), 1e6L);
    // The kernel equation fills cell (m + x, n + y).
    const std::vector<long double> cells = mxn_cells("x+10*y", 1, 2);
    EXPECT_EQ(cells[0], -21);  // x = -1, y = -2
    EXPECT_EQ(cells[size_t(4 * 3 + 2)], 21);
    EXPECT_EQ(mxn_divisor(cells), 1);  // the sum is 0
}

TEST(Convolution, BadKernelsAreRefused) {
    EffectMaps m = random_maps(4, 4, 3);
    const EffectMaps start = m;
    InlineFilter f;
    f.h = {1, -1, 0};
    f.v = {1, 1, 1};
    try {
        apply_convolution(f, ConvolutionFrame{}, m, whole_job(m));
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Error in computing convolution kernels.");
    }
    expect_same(m, start, "unchanged");
}

TEST(Convolution, EntriesReadTheirKeys) {
    // conv3x3 preset= case-insensitive, a nine-number kernel, general keys; a bad kernel is refused.
    EffectMaps m = uniform_maps(4, 4, {10, 20, 30}, 100);
    const Effect& e = effect_named("conv3x3");
    EXPECT_EQ(e.associated_item, "Blur 3x3");
    e.apply(parse_effect_params(e, {{"kernel", "0,0,0,0,2,0,0,0,0"}, {"divisor", "1"}, {"alpha-preset", "laplace"}}), m,
            whole_job(m));
    EXPECT_EQ(m.rgb(1, 1), (Rgb{20, 40, 60}));
    EXPECT_EQ(m.opacity(1, 1), 0);
    EXPECT_THROW(e.apply(parse_effect_params(e, {{"kernel", "1,2,3"}}), m, whole_job(m)), Error);
    EXPECT_THROW(e.apply(parse_effect_params(e, {{"preset", "Nope"}}), m, whole_job(m)), Error);
    const std::pair<const char*, const char*> items[] = {{"mxn", "Blur MxN"},       {"nonlinear-gauss", "Non-Linear Blur"},
                                                         {"box", "SuperFast Blur"}, {"gauss", "In-Line Blur"},
                                                         {"min", "Fast MIN"},       {"max", "Fast MAX"}};
    for (const auto& [name, item] : items) EXPECT_EQ(effect_named(name).associated_item, item);
    // box r= sets both half-widths.
    EffectMaps a = random_maps(12, 12, 8), b = a;
    const Effect& box = effect_named("box");
    box.apply(parse_effect_params(box, {{"r", "3"}}), a, whole_job(a));
    apply_convolution(BoxFilter{3, 3}, ConvolutionFrame{}, b, whole_job(b));
    expect_same(a, b, "box r=3");
    // blending=1 with the associated effect's "Background" rule makes fully selected pixels
    // transparent.
    EffectMaps c = random_maps(5, 5, 9);
    std::vector<ParamText> keys = blending_params(AssociatedSettings{});
    keys.push_back({"blend-alpha", "background"});
    keys.erase(keys.begin() + 2);  // the default "foreground" from blending_params
    box.apply(parse_effect_params(box, keys), c, whole_job(c));
    EXPECT_EQ(c.opacity(2, 2), 0);
}

} // namespace
} // namespace vlr

namespace vlr {
namespace {

TEST(Convolution, OneOpacityEverywhereStaysSharedOrIsFilled) {
    // An opaque layer: filters that keep a lone opacity keep the very same map (no copy, no work);
    // "Laplace" (kernel sum 0) turns it into one other value.
    EffectMaps start = random_maps(40, 300, 77);
    start.opacity = OpacityMap(40, 300, 255);
    for (const auto& [name, filter] : filters()) {
        EffectMaps fast = start, plain = start;
        const EffectJob job = whole_job(start);
        apply_convolution(filter, ConvolutionFrame{}, fast, job);
        apply_convolution_reference(filter, ConvolutionFrame{}, plain, job);
        expect_same(fast, plain, name);
        if (name == "box" || name == "max" || name == "in-line" || name == "3x3 Gauss" || name == "mxn signed") {
            EXPECT_TRUE(fast.opacity.shares_with(start.opacity)) << name;
        }
    }
}

} // namespace
} // namespace vlr
