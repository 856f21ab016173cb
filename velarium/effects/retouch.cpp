#include "velarium/effects/retouch.h"

#include "base/error.h"
#include "imaging/cpu_features.h"
#include "imaging/numbers.h"
#include "imaging/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VLR_RETOUCH_AVX2 1
#endif

namespace vlr {

// ---- space masks ----

std::string mask_cell_text(long double v) {
    if (v == 0) return "0";
    if (!std::isfinite(v)) return v != v ? "NAN" : (v > 0 ? "INF" : "-INF");
    // 15 significant digits, then the shortest form of them.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.14Le", v);
    std::string s(buf);
    const size_t e = s.find('e');
    std::string mantissa = s.substr(0, e);
    const int exponent = std::atoi(s.c_str() + e + 1);
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out;
    if (exponent < -5 || exponent >= 15) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += "E";
        out += exponent < 0 ? "-" : "+";
        out += std::to_string(std::abs(exponent));
    } else if (exponent < 0) {
        out = "0." + std::string(size_t(-exponent - 1), '0') + digits;
    } else {
        const size_t whole = size_t(exponent) + 1;
        if (digits.size() <= whole) out = digits + std::string(whole - digits.size(), '0');
        else out = digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return negative ? "-" + out : out;
}

SpaceMask build_space_mask(int order, long double sigma, long double r1, long double r2) {
    SpaceMask m;
    m.order = std::max(order, 0);
    m.cells.assign(size_t(m.side()) * size_t(m.side()), "0");
    const long double s = std::fabs(sigma) + 0.0001L;
    r1 = std::max(1.0L, r1);
    for (int dy = -m.order; dy <= m.order; ++dy)
        for (int dx = -m.order; dx <= m.order; ++dx) {
            const long double d = std::hypot(static_cast<long double>(dx), static_cast<long double>(dy));
            if (r1 <= d && d <= r2) m.cell(dx, dy) = s >= 10000 ? "1" : mask_cell_text(std::exp(-d / s));
        }
    return m;
}

std::vector<long double> space_mask_weights(const SpaceMask& mask) {
    std::vector<long double> w;
    w.reserve(mask.cells.size());
    for (const std::string& c : mask.cells) w.push_back(std::fabs(real_from_text(c)));
    return w;
}

int outer_level_for_order(int order) { return int(std::ceil(order * std::sqrt(2.0L))); }

long double sharpen_linear_heaviside(long double x, int threshold, int width) {
    const long double lo = threshold - width, hi = threshold + width;
    if (x < lo) return 0;
    if (x > hi) return 1;
    return (x - lo) / (2.0L * width);
}

namespace {

// The brightness weight exp(-(d^2) / t^2) of a difference d; exp(-0 / t^2) = 1 also for t = 0.
long double brightness_weight(int d, long double t2) {
    if (d == 0) return 1;
    const long double dd = static_cast<long double>(d) * d;
    return std::exp(-dd / t2);
}

// The source of a run: the three channels as planes padded by `pad` on every side, the margins
// filled by clamping each coordinate into the map.
struct Planes {
    int width = 0, height = 0, pad = 0, stride = 0;
    std::vector<uint8_t> c[3];
    size_t index(int x, int y) const { return size_t(y + pad) * size_t(stride) + size_t(x + pad); }

    Planes(const RgbMap& rgb, int pad_, bool threads) : width(rgb.width()), height(rgb.height()), pad(pad_) {
        stride = width + 2 * pad;
        const int rows = height + 2 * pad;
        for (auto& p : c) p.resize(size_t(stride) * size_t(rows));
        auto fill = [&](int first, int end) {
            for (int py = first; py < end; ++py) {
                const Rgb* src = rgb.row(std::clamp(py - pad, 0, height - 1));
                uint8_t* r = c[0].data() + size_t(py) * stride;
                uint8_t* g = c[1].data() + size_t(py) * stride;
                uint8_t* b = c[2].data() + size_t(py) * stride;
                for (int px = 0; px < stride; ++px) {
                    const Rgb& v = src[std::clamp(px - pad, 0, width - 1)];
                    r[px] = v.r, g[px] = v.g, b[px] = v.b;
                }
            }
        };
        if (threads) parallel_rows(rows, fill, 64);
        else fill(0, rows);
    }
};

// Tiny float weights are taken as 0 while a band runs (denormal arithmetic is slow). Terms below
// 2^-126 are far under what the float sums are trusted with (a sum below 1e-25 goes to the exact rule).
struct FlushDenormals {
#ifdef VLR_RETOUCH_AVX2
    unsigned saved = _mm_getcsr();
    FlushDenormals() { _mm_setcsr(saved | 0x8040u); }  // FTZ and DAZ
    ~FlushDenormals() { _mm_setcsr(saved); }
#endif
};

struct Cell {
    ptrdiff_t offset;  // in the planes
    long double w;
    float wf;
};

// One filter of the S.U.S.A.N. family over the planes: the cells with their weights, the brightness
// weights by q - p + 255, and what a pixel whose weights all vanished becomes.
struct WeightedMean {
    std::vector<Cell> cells;
    std::array<long double, 511> e{};
    alignas(32) std::array<float, 512> ef{};
    bool keep_when_empty = false;  // the pixel's own value; else 0
    float margin = 0;              // how near a half the float ratio may come before the exact sum decides

    void prepare(long double t2) {
        for (int d = -255; d <= 255; ++d) {
            e[size_t(d + 255)] = brightness_weight(d, t2);
            ef[size_t(d + 255)] = static_cast<float>(e[size_t(d + 255)]);
        }
        // The float sums differ from the extended ones by at most (2n + 8) units of 2^-24 of a value
        // below 256; twice that is kept away from every half.
        margin = float(255.0 * (2.0 * double(cells.size()) + 8.0) * std::ldexp(1.0, -24) * 2.0);
    }

    // The rule in extended precision, cells in their fixed order (what the reference sums).
    uint8_t exact(const uint8_t* at) const {
        const int p = *at;
        long double s = 0, v = 0;
        for (const Cell& cell : cells) {
            const int q = at[cell.offset];
            const long double weight = cell.w * e[size_t(q - p + 255)];
            s += weight;
            v += weight * q;
        }
        if (s > 0) return static_cast<uint8_t>(std::nearbyint(v / s));
        return keep_when_empty ? uint8_t(p) : uint8_t(0);
    }

    // The float sums decide unless they are too small to trust or their ratio lies near a half.
    uint8_t decide(float s, float v, const uint8_t* at) const {
        if (!(s >= 1e-25f)) return exact(at);
        const float r = v / s;
        const float fl = std::floor(r), fr = r - fl;
        if (std::fabs(fr - 0.5f) < margin) return exact(at);
        return static_cast<uint8_t>(int(fl) + (fr > 0.5f ? 1 : 0));
    }

    void row_scalar(const Planes& pl, int y, int x0, int x1, Rgb* out) const {
        for (int x = x0; x < x1; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const uint8_t* at = pl.c[ch].data() + pl.index(x, y);
                const int p = *at;
                float s = 0, v = 0;
                for (const Cell& cell : cells) {
                    const int q = at[cell.offset];
                    const float weight = ef[size_t(q - p + 255)] * cell.wf;
                    s += weight;
                    v += weight * float(q);
                }
                const uint8_t value = decide(s, v, at);
                (ch == 0 ? out[x].r : ch == 1 ? out[x].g : out[x].b) = value;
            }
    }

#ifdef VLR_RETOUCH_AVX2
    __attribute__((target("avx2,fma"))) void row_avx2(const Planes& pl, int y, int x0, int x1, Rgb* out) const {
        const __m256i k255 = _mm256_set1_epi32(255);
        const __m256 half = _mm256_set1_ps(0.5f), mg = _mm256_set1_ps(margin), tiny = _mm256_set1_ps(1e-25f);
        const __m256 sign = _mm256_set1_ps(-0.0f);
        int x = x0;
        alignas(32) int32_t values[8];
        for (; x + 8 <= x1; x += 8)
            for (int ch = 0; ch < 3; ++ch) {
                const uint8_t* at = pl.c[ch].data() + pl.index(x, y);
                const __m256i p = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
                const __m256i base = _mm256_sub_epi32(k255, p);
                __m256 s = _mm256_setzero_ps(), v = _mm256_setzero_ps();
                for (const Cell& cell : cells) {
                    const __m256i q =
                        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + cell.offset)));
                    const __m256 e8 = _mm256_i32gather_ps(ef.data(), _mm256_add_epi32(q, base), 4);
                    const __m256 weight = _mm256_mul_ps(e8, _mm256_set1_ps(cell.wf));
                    s = _mm256_add_ps(s, weight);
                    v = _mm256_fmadd_ps(weight, _mm256_cvtepi32_ps(q), v);
                }
                const __m256 r = _mm256_div_ps(v, s);
                const __m256 fl = _mm256_floor_ps(r);
                const __m256 fr = _mm256_sub_ps(r, fl);
                const __m256 up = _mm256_and_ps(_mm256_cmp_ps(fr, half, _CMP_GT_OQ), _mm256_set1_ps(1.0f));
                _mm256_store_si256(reinterpret_cast<__m256i*>(values), _mm256_cvtps_epi32(_mm256_add_ps(fl, up)));
                const __m256 near_half =
                    _mm256_cmp_ps(_mm256_andnot_ps(sign, _mm256_sub_ps(fr, half)), mg, _CMP_LT_OQ);
                const __m256 untrusted = _mm256_cmp_ps(s, tiny, _CMP_NGE_UQ);
                const int redo = _mm256_movemask_ps(_mm256_or_ps(near_half, untrusted));
                for (int i = 0; i < 8; ++i) {
                    const uint8_t value = (redo >> i) & 1 ? exact(at + i) : uint8_t(values[i]);
                    Rgb& o = out[x + i];
                    (ch == 0 ? o.r : ch == 1 ? o.g : o.b) = value;
                }
            }
        row_scalar(pl, y, x, x1, out);
    }
#endif

    // Filters rows y0..y1 - 1, columns x0..x1 - 1 of `rgb` from the planes.
    void run(RgbMap& rgb, const Planes& pl, int x0, int x1, int y0, int y1, const ProgressFn& progress,
             bool threads) const {
        if (x1 <= x0 || y1 <= y0) {
            report_progress(progress, 0);
            report_progress(progress, 1);
            return;
        }
        rgb.detach();
        Rgb* data = rgb.data();
        const int w = rgb.width();
#ifdef VLR_RETOUCH_AVX2
        const bool vectors = cpu_has_avx2_fma();
#else
        const bool vectors = false;
#endif
        const int rows = y1 - y0;
        run_bands(rows, progress_band_rows(rows, 4), threads, progress, [&](int, int first, int end) {
            const FlushDenormals flush;
            for (int r = first; r < end; ++r) {
                const int y = y0 + r;
                Rgb* out = data + size_t(y) * size_t(w);
#ifdef VLR_RETOUCH_AVX2
                if (vectors) {
                    row_avx2(pl, y, x0, x1, out);
                    continue;
                }
#endif
                (void)vectors;
                row_scalar(pl, y, x0, x1, out);
            }
        });
    }
};

uint8_t& channel(Rgb& c, int ch) { return ch == 0 ? c.r : ch == 1 ? c.g : c.b; }
uint8_t channel(const Rgb& c, int ch) { return ch == 0 ? c.r : ch == 1 ? c.g : c.b; }

// The fast filter's 7 x 7 spatial weights, row after row (dy outer).
std::array<long double, 49> fast_spatial(int order, std::optional<long double> space) {
    std::array<long double, 49> s{};
    const long double s2 = space ? *space * *space : 0;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            if (std::abs(dx) > order || std::abs(dy) > order || (dx == 0 && dy == 0)) continue;
            const long double dd = static_cast<long double>(dx * dx + dy * dy);
            s[size_t((dy + 3) * 7 + dx + 3)] = space ? std::exp(-dd / s2) : 1.0L;
        }
    return s;
}

void check_mask(const std::vector<long double>& mask, int order) {
    const size_t side = size_t(2 * order + 1);
    if (order < 0 || mask.size() != side * side)
        throw Error("The space filter must have " + std::to_string(side) + " x " + std::to_string(side) + " cells");
}

} // namespace

void susan(RgbMap& rgb, const std::vector<long double>& mask, int order, long double t, const ProgressFn& progress,
           bool threads) {
    check_mask(mask, order);
    const int W = rgb.width(), H = rgb.height();
    if (W < 2 * order + 1 || H < 2 * order + 1) {
        report_progress(progress, 0);
        report_progress(progress, 1);
        return;
    }
    const Planes pl(rgb, order, threads);
    WeightedMean f;
    for (int dy = -order; dy <= order; ++dy)
        for (int dx = -order; dx <= order; ++dx) {
            const long double w = mask[size_t((dy + order) * (2 * order + 1) + dx + order)];
            if (w > 1e-10L) f.cells.push_back({ptrdiff_t(dy) * pl.stride + dx, w, static_cast<float>(w)});
        }
    f.keep_when_empty = false;
    f.prepare(t * t + 1e-12L);
    f.run(rgb, pl, order, W - order, order, H - order, progress, threads);
}

void susan_reference(RgbMap& rgb, const std::vector<long double>& mask, int order, long double t) {
    check_mask(mask, order);
    const RgbMap src = rgb;
    const long double t2 = t * t + 1e-12L;
    const int side = 2 * order + 1;
    for (int y = order; y < rgb.height() - order; ++y)
        for (int x = order; x < rgb.width() - order; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int p = channel(src(x, y), ch);
                long double s = 0, v = 0;
                for (int dy = -order; dy <= order; ++dy)
                    for (int dx = -order; dx <= order; ++dx) {
                        const long double w = mask[size_t((dy + order) * side + dx + order)];
                        if (!(w > 1e-10L)) continue;
                        const int q = channel(src(x + dx, y + dy), ch);
                        // weight = w exp(-(p - q)^2 / t^2)
                        const long double weight = w * brightness_weight(p - q, t2);
                        s += weight;
                        v += weight * q;
                    }
                channel(rgb(x, y), ch) = s > 0 ? static_cast<uint8_t>(std::nearbyint(v / s)) : uint8_t(0);
            }
}

void susan_fast(RgbMap& rgb, long double t, int order, std::optional<long double> space, const ProgressFn& progress,
                bool threads) {
    order = std::clamp(order, 1, 3);
    const int W = rgb.width(), H = rgb.height();
    if (W < 1 || H < 1) {
        report_progress(progress, 0);
        report_progress(progress, 1);
        return;
    }
    const Planes pl(rgb, 3, threads);
    const std::array<long double, 49> spatial = fast_spatial(order, space);
    WeightedMean f;
    for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx) {
            // A weight of 0 adds nothing to either sum.
            const long double w = spatial[size_t((dy + 3) * 7 + dx + 3)];
            if (w != 0) f.cells.push_back({ptrdiff_t(dy) * pl.stride + dx, w, static_cast<float>(w)});
        }
    f.keep_when_empty = true;
    f.prepare(t * t);
    f.run(rgb, pl, 0, W, 0, H, progress, threads);
}

void susan_fast_reference(RgbMap& rgb, long double t, int order, std::optional<long double> space) {
    order = std::clamp(order, 1, 3);
    const RgbMap src = rgb;
    const int W = rgb.width(), H = rgb.height();
    const long double t2 = t * t;
    const std::array<long double, 49> spatial = fast_spatial(order, space);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                const int p = channel(src(x, y), ch);
                long double s = 0, v = 0;
                for (int dy = -3; dy <= 3; ++dy)
                    for (int dx = -3; dx <= 3; ++dx) {
                        // The padded copy: each coordinate clamped into the map.
                        const int q = channel(src(std::clamp(x + dx, 0, W - 1), std::clamp(y + dy, 0, H - 1)), ch);
                        const long double weight = spatial[size_t((dy + 3) * 7 + dx + 3)] * brightness_weight(p - q, t2);
                        s += weight;
                        v += weight * q;
                    }
                channel(rgb(x, y), ch) = s > 0 ? static_cast<uint8_t>(std::nearbyint(v / s)) : uint8_t(p);
            }
}

void edge_enhance(RgbMap& rgb, const EdgeEnhanceSettings& st, const ProgressFn& progress, bool threads) {
    const int order = st.order;
    check_mask(st.mask, order);
    const int W = rgb.width(), H = rgb.height();
    if (W < 2 * order + 1 || H < 2 * order + 1) {
        report_progress(progress, 0);
        report_progress(progress, 1);
        return;
    }
    const long double vd = std::max<long double>(2, std::fabs(static_cast<long double>(st.variable_dampening)));
    const long double cd = std::fabs(static_cast<long double>(st.constant_dampening));
    // The ramp of every difference 0..255.
    std::array<long double, 256> h{};
    for (int d = 0; d < 256; ++d) h[size_t(d)] = sharpen_linear_heaviside(d, st.threshold, st.width);
    struct Offset {
        int dx, dy;
        long double k;
    };
    std::vector<Offset> cells;
    const int side = 2 * order + 1;
    for (int dy = -order; dy <= order; ++dy)
        for (int dx = -order; dx <= order; ++dx) {
            const long double k = st.mask[size_t((dy + order) * side + dx + order)];
            if (k > 0) cells.push_back({dx, dy, k});
        }
    const RgbMap src = rgb;
    rgb.detach();
    Rgb* data = rgb.data();
    const int rows = H - 2 * order;
    run_bands(rows, progress_band_rows(rows, 4), threads, progress, [&](int, int first, int end) {
        for (int r = first; r < end; ++r) {
            const int y = order + r;
            for (int x = order; x < W - order; ++x)
                for (int ch = 0; ch < 3; ++ch) {
                    const int p = channel(src(x, y), ch);
                    long double s = 0, v = 0;
                    for (const Offset& o : cells) {
                        const int q = channel(src(x + o.dx, y + o.dy), ch);
                        const long double hk = h[size_t(std::abs(p - q))] * o.k;
                        s += hk;
                        v += hk * q;
                    }
                    if (!(s > 0)) continue;
                    // Set255(round(((S vd + cd) p - V) / (S (vd - 1) + cd)))
                    const long double value = ((s * vd + cd) * p - v) / (s * (vd - 1) + cd);
                    const long double rounded = std::nearbyint(value);
                    channel(data[size_t(y) * W + x], ch) =
                        rounded > 254 ? uint8_t(255) : rounded < 1 ? uint8_t(0) : static_cast<uint8_t>(rounded);
                }
        }
    });
}

std::pair<long double, long double> parse_levels(const std::string& text) {
    const size_t comma = text.find(',');
    if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos)
        throw Error("\"" + text + "\" is not two numbers R1,R2");
    try {
        return {parse_real(text.substr(0, comma)), parse_real(text.substr(comma + 1))};
    } catch (const Error&) {
        throw Error("\"" + text + "\" is not two numbers R1,R2");
    }
}

namespace {

Effect retouch_entry(const char* name, const char* busy) {
    Effect e;
    e.name = name;
    e.title = "Image retouch";
    e.description = "Retouch";
    e.busy_label = busy;
    e.writes = EffectWrites::Rgb;
    return e;
}

std::pair<long double, long double> levels_of(const EffectParams& p, const char* effect) {
    try {
        return parse_levels(p.text("levels"));
    } catch (const Error& err) {
        throw Error(std::string("Parameter \"levels\" of \"") + effect + "\": " + err.what());
    }
}

// The filters read the whole layer; only the job's region takes their result.
void filter_region(RgbMap& rgb, const EffectJob& job, const std::function<void(RgbMap&)>& filter) {
    if (job.region == whole_rect(rgb.width(), rgb.height())) {
        filter(rgb);
        return;
    }
    RgbMap filtered = rgb;
    filter(filtered);
    for (int y = job.region.y1; y <= job.region.y2; ++y)
        std::copy_n(filtered.row(y) + job.region.x1, job.region.width(), rgb.row(y) + job.region.x1);
}

} // namespace

const Effect& susan_effect() {
    static const Effect effect = [] {
        Effect e = retouch_entry("susan", "S.U.S.A.N....");
        e.params = {
            {"order", ParamType::Integer, "2", "Order:", 1.0L, 10.0L, {}},
            {"space", ParamType::Real, "2.71", "Space tolerance:", {}, {}, {}},
            {"levels", ParamType::Text, "1,3", "Levels:", {}, {}, {}},
            {"t", ParamType::Real, "2.71", "Color tolerance:", {}, {}, {}},
        };
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            const int order = p.integer("order");
            const auto [r1, r2] = levels_of(p, "susan");
            const SpaceMask mask = build_space_mask(order, p.real("space"), r1, r2);
            const std::vector<long double> weights = space_mask_weights(mask);
            filter_region(maps.rgb, job, [&](RgbMap& m) { susan(m, weights, order, p.real("t"), job.progress); });
        };
        return e;
    }();
    return effect;
}

const Effect& susan_fast_effect() {
    static const Effect effect = [] {
        Effect e = retouch_entry("susan-fast", "S.U.S.A.N. (fast)...");
        e.params = {
            {"order", ParamType::Integer, "3", "Order:", 1.0L, 3.0L, {}},
            {"t", ParamType::Real, "3", "Color tolerance:", {}, {}, {}},
            {"space", ParamType::Text, "", "Space tolerance", {}, {}, {}},
        };
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            std::optional<long double> space;
            if (!p.text("space").empty()) {
                try {
                    space = real_from_text(p.text("space"));
                } catch (const Error&) {
                    throw Error("Parameter \"space\" of \"susan-fast\": \"" + p.text("space") + "\" is not a number");
                }
            }
            filter_region(maps.rgb, job,
                          [&](RgbMap& m) { susan_fast(m, p.real("t"), p.integer("order"), space, job.progress); });
        };
        return e;
    }();
    return effect;
}

const Effect& edge_enhance_effect() {
    static const Effect effect = [] {
        Effect e = retouch_entry("edge-enhance", "Edge Enhance...");
        e.params = {
            {"order", ParamType::Integer, "2", "Order:", 1.0L, 10.0L, {}},
            {"space", ParamType::Real, "2.71", "Space tolerance:", {}, {}, {}},
            {"levels", ParamType::Text, "1,3", "Levels:", {}, {}, {}},
            {"threshold", ParamType::Integer, "20", "Thres:", 1.0L, 250.0L, {}},
            {"width", ParamType::Integer, "3", "Width:", 1.0L, {}, {}},
            {"vd", ParamType::Integer, "4", "Variable dampening:", {}, {}, {}},
            {"cd", ParamType::Integer, "0", "Constant dampening:", {}, {}, {}},
        };
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
            EdgeEnhanceSettings s;
            s.order = p.integer("order");
            s.threshold = p.integer("threshold");
            s.width = p.integer("width");
            // "Width:" runs 1..T.
            if (s.width > s.threshold)
                throw Error("Parameter \"width\" of \"edge-enhance\": " + std::to_string(s.width) +
                            " is more than the threshold " + std::to_string(s.threshold));
            s.variable_dampening = p.integer("vd");
            s.constant_dampening = p.integer("cd");
            const auto [r1, r2] = levels_of(p, "edge-enhance");
            s.mask = space_mask_weights(build_space_mask(s.order, p.real("space"), r1, r2));
            filter_region(maps.rgb, job, [&](RgbMap& m) { edge_enhance(m, s, job.progress); });
        };
        return e;
    }();
    return effect;
}

} // namespace vlr
