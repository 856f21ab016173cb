// The fast kernels of the convolution filters: row by row over contiguous buffers, rows split across
// threads where the rule allows it. Each gives exactly the bytes of its reference kernel
// (convolution_reference.cpp), which the tests check.
#include "velarium/effects/convolution_detail.h"

#include "base/error.h"
#include "expr/parser.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <type_traits>

namespace vlr {

using namespace conv;

namespace {

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define VLR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VLR_CLONES
#endif

// Whether this application may split rows across threads (apply_convolution's `threads`); only the
// calling thread reads it.
thread_local bool t_threads = true;

static_assert(sizeof(Rgb) == 3, "colour rows are three bytes a pixel");

// R, G, B, opacity bytes per pixel into a row of the colour map and one of the opacity map.
VLR_CLONES void store_bytes(const uint8_t* __restrict b, int cols, Rgb* __restrict px, uint8_t* __restrict op) {
    uint8_t* __restrict d = reinterpret_cast<uint8_t*>(px);
    for (int i = 0; i < cols; ++i) {
        d[3 * i] = b[4 * i];
        d[3 * i + 1] = b[4 * i + 1];
        d[3 * i + 2] = b[4 * i + 2];
        op[i] = b[4 * i + 3];
    }
}

// Row y's filtered values (R, G, B, opacity per pixel, integers) written by the output's rule.
template <class T>
void write_row(Output& out, EffectMaps& maps, const EffectJob& job, int y, const T* v) {
    const LayerRect& r = job.region;
    const int cols = r.width();
    const uint8_t* sel = job.weight ? job.weight->row(y - r.y1) : nullptr;
    if (out.blending()) {
        Rgb* br = out.blend_rgb_row(y);
        uint8_t* bo = out.blend_opacity_row(y);
        for (int i = 0; i < cols; ++i) {
            br[i] = Rgb{set255(v[4 * i]), set255(v[4 * i + 1]), set255(v[4 * i + 2])};
            bo[i] = set255(v[4 * i + 3]);
        }
        return;
    }
    Rgb* px = maps.rgb.row(y) + r.x1;
    uint8_t* op = maps.opacity.row(y) + r.x1;
    if (!sel) {
        // Full weight: both mixes give Set255(v); the bytes first, then apart into the two maps.
        thread_local std::vector<uint8_t> bytes;
        bytes.resize(size_t(4 * cols));
        uint8_t* __restrict b = bytes.data();
        for (int t = 0; t < 4 * cols; ++t) b[t] = uint8_t(v[t] < 0 ? 0 : v[t] > 255 ? 255 : v[t]);
        store_bytes(b, cols, px, op);
        return;
    }
    if (out.mix() == Mix::Integer) {
        for (int i = 0; i < cols; ++i) {
            const uint8_t s = sel ? sel[i] : 255;
            px[i] = Rgb{integer_mix(px[i].r, v[4 * i], s), integer_mix(px[i].g, v[4 * i + 1], s),
                        integer_mix(px[i].b, v[4 * i + 2], s)};
            op[i] = integer_mix(op[i], v[4 * i + 3], s);
        }
        return;
    }
    // The factor mix of values that are bytes already.
    for (int i = 0; i < cols; ++i) {
        const int s = sel ? sel[i] : 255;
        px[i] = Rgb{factor_mix_byte(px[i].r, int(v[4 * i]), s), factor_mix_byte(px[i].g, int(v[4 * i + 1]), s),
                    factor_mix_byte(px[i].b, int(v[4 * i + 2]), s)};
        op[i] = factor_mix_byte(op[i], int(v[4 * i + 3]), s);
    }
}

// n pixels of a colour row and an opacity row as R, G, B, opacity bytes.
VLR_CLONES void gather_rgba(const uint8_t* __restrict c, const uint8_t* __restrict o, int n, uint8_t* __restrict out) {
    for (int i = 0; i < n; ++i) {
        out[4 * i] = c[3 * i];
        out[4 * i + 1] = c[3 * i + 1];
        out[4 * i + 2] = c[3 * i + 2];
        out[4 * i + 3] = o[i];
    }
}

// Layer row y as R, G, B, opacity bytes for the columns x0 .. x0 + n - 1 through the mirror rule; the
// opacity of columns outside the layer is the constant with "Constant".
void extended_row(const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr, int y, int x0, int n,
                  uint8_t* out) {
    const int w = rgb.width();
    const Rgb* pr = rgb.row(y);
    const uint8_t* po = op.row(y);
    const bool constant = fr.opacity_edge == OpacityEdge::Constant;
    // Columns inside the layer: ia .. ib - 1 of the row.
    const int ia = std::clamp(-x0, 0, n), ib = std::clamp(w - x0, ia, n);
    auto margin = [&](int i) {
        const int xx = mirror_index(x0 + i, w);
        out[4 * i] = pr[xx].r;
        out[4 * i + 1] = pr[xx].g;
        out[4 * i + 2] = pr[xx].b;
        out[4 * i + 3] = constant ? fr.opacity_constant : po[xx];
    };
    for (int i = 0; i < ia; ++i) margin(i);
    gather_rgba(reinterpret_cast<const uint8_t*>(pr + x0 + ia), po + x0 + ia, ib - ia, out + 4 * ia);
    for (int i = ib; i < n; ++i) margin(i);
}

// ---- 3x3 ----

template <class Acc>
VLR_CLONES void taps3x3(const uint8_t* __restrict r0, const uint8_t* __restrict r1, const uint8_t* __restrict r2,
                        const int32_t* k, int n, int stride, Acc* __restrict acc) {
    const Acc k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7], k8 = k[8];
    for (int t = 0; t < n; ++t)
        acc[t] = k0 * r0[t - stride] + k1 * r0[t] + k2 * r0[t + stride] + k3 * r1[t - stride] + k4 * r1[t] +
                 k5 * r1[t + stride] + k6 * r2[t - stride] + k7 * r2[t] + k8 * r2[t + stride];
}

// v = Set255(|sum| div d); a negative divisor gives 0 for every sum.
template <class Acc>
VLR_CLONES void divide_abs(const Acc* __restrict acc, int n, int32_t d, int32_t* __restrict v) {
    if (d == 1) {
        for (int t = 0; t < n; ++t) {
            const int64_t a = acc[t] < 0 ? -int64_t(acc[t]) : int64_t(acc[t]);
            v[t] = a > 255 ? 255 : int32_t(a);
        }
        return;
    }
    if (d < 0) {
        std::fill(v, v + n, 0);
        return;
    }
    if constexpr (std::is_same_v<Acc, int32_t>) {
        if (d <= (1 << 22)) {
            // 32-bit sums: |sum| held to 256 d (the result is held to 255 anyway), the quotient by a
            // float reciprocal (off by at most one below 257), mended by the remainder.
            const int32_t cap = 256 * d;
            const float finv = 1.0f / float(d);
            for (int t = 0; t < n; ++t) {
                int32_t a = acc[t] < 0 ? -acc[t] : acc[t];
                a = a < cap ? a : cap;
                int32_t q = int32_t(float(a) * finv);
                const int32_t r = a - q * d;
                q += int32_t(r >= d) - int32_t(r < 0);
                v[t] = q > 255 ? 255 : q;
            }
            return;
        }
    }
    // |sum| div d by the reciprocal, mended by the remainder (|sum| < 2^53: exact in doubles); the
    // quotient is held to 255 before it is converted.
    const double inv = 1.0 / double(d), dd = d;
    for (int t = 0; t < n; ++t) {
        const double a = std::fabs(double(acc[t]));
        const double q0 = double(int32_t(std::min(a * inv, 1024.0)));
        const double r = a - q0 * dd;
        const double q = q0 + double(r >= dd) - double(r < 0);
        v[t] = int32_t(std::min(q, 255.0));
    }
}

template <class Acc>
void fast_3x3_rows(const Conv3x3Filter& f, const RgbMap& rgb, const OpacityMap& op, const EffectJob& job, Output& out,
                   EffectMaps& maps) {
    const LayerRect& r = job.region;
    const int w = rgb.width(), h = rgb.height(), cols = r.width();
    const int32_t dc = f.rgb.divisor ? f.rgb.divisor : 1, da = f.alpha.divisor ? f.alpha.divisor : 1;
    // Columns whose neighbours are all inside: xa .. xb.
    const int xa = std::max(r.x1, 1), xb = std::min(r.x2, w - 2);
    struct Scratch {
        std::vector<Acc> acc_c, acc_a;
        std::vector<int32_t> vc, va, v;
    };
    const int band = progress_band_rows(r.height(), std::max(1, 8192 / std::max(cols, 1)));
    std::vector<Scratch> scratch(static_cast<size_t>(band_workers(r.height(), band, t_threads)));
    run_bands(r.height(), band, t_threads, job.progress, [&](int worker, int first, int end) {
        Scratch& sc = scratch[size_t(worker)];
        sc.acc_c.resize(size_t(3 * cols));
        sc.acc_a.resize(size_t(cols));
        sc.vc.resize(size_t(3 * cols));
        sc.va.resize(size_t(cols));
        sc.v.resize(size_t(4 * cols));
        for (int y = r.y1 + first; y < r.y1 + end; ++y) {
            const int ys[3] = {std::max(0, y - 1), y, std::min(h - 1, y + 1)};
            const uint8_t* c[3];
            const uint8_t* a[3];
            for (int k = 0; k < 3; ++k) {
                c[k] = reinterpret_cast<const uint8_t*>(rgb.row(ys[k]));
                a[k] = op.row(ys[k]);
            }
            if (xa <= xb) {
                taps3x3(c[0] + 3 * xa, c[1] + 3 * xa, c[2] + 3 * xa, f.rgb.k.data(), 3 * (xb - xa + 1), 3,
                        sc.acc_c.data() + 3 * (xa - r.x1));
                taps3x3(a[0] + xa, a[1] + xa, a[2] + xa, f.alpha.k.data(), xb - xa + 1, 1,
                        sc.acc_a.data() + (xa - r.x1));
            }
            // Columns at the layer's left and right edges: neighbours clamped.
            for (int x = r.x1; x <= r.x2; ++x) {
                if (x >= xa && x <= xb) {
                    x = xb;
                    continue;
                }
                const int xs[3] = {std::max(0, x - 1), x, std::min(w - 1, x + 1)};
                Acc s[4] = {0, 0, 0, 0};
                for (int dy = 0; dy < 3; ++dy)
                    for (int dx = 0; dx < 3; ++dx) {
                        const Acc kc = f.rgb.k[size_t(dy * 3 + dx)], ka = f.alpha.k[size_t(dy * 3 + dx)];
                        for (int ch = 0; ch < 3; ++ch) s[ch] += kc * c[dy][3 * xs[dx] + ch];
                        s[3] += ka * a[dy][xs[dx]];
                    }
                for (int ch = 0; ch < 3; ++ch) sc.acc_c[size_t(3 * (x - r.x1) + ch)] = s[ch];
                sc.acc_a[size_t(x - r.x1)] = s[3];
            }
            divide_abs(sc.acc_c.data(), 3 * cols, dc, sc.vc.data());
            divide_abs(sc.acc_a.data(), cols, da, sc.va.data());
            for (int i = 0; i < cols; ++i) {
                sc.v[size_t(4 * i)] = sc.vc[size_t(3 * i)];
                sc.v[size_t(4 * i + 1)] = sc.vc[size_t(3 * i + 1)];
                sc.v[size_t(4 * i + 2)] = sc.vc[size_t(3 * i + 2)];
                sc.v[size_t(4 * i + 3)] = sc.va[size_t(i)];
            }
            write_row(out, maps, job, y, sc.v.data());
        }
    });
}

// 255 times the sum of the absolute weights: whether 32-bit sums can overflow.
bool fits_32(const int32_t* k, size_t n) {
    int64_t s = 0;
    for (size_t i = 0; i < n; ++i) s += std::llabs(int64_t(k[i]));
    return s * 255 <= std::numeric_limits<int32_t>::max();
}

void fast_3x3(const Conv3x3Filter& f, const RgbMap& rgb, const OpacityMap& op, const EffectJob& job, Output& out,
              EffectMaps& maps) {
    if (fits_32(f.rgb.k.data(), 9) && fits_32(f.alpha.k.data(), 9))
        fast_3x3_rows<int32_t>(f, rgb, op, job, out, maps);
    else
        fast_3x3_rows<int64_t>(f, rgb, op, job, out, maps);
}

// ---- MxN ----

VLR_CLONES void axpy(double k, const double* __restrict x, int n, double* __restrict acc) {
    for (int t = 0; t < n; ++t) acc[t] += k * x[t];
}

void fast_mxn(const MxnFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr,
              const EffectJob& job, Output& out, EffectMaps& maps) {
    const LayerRect& r = job.region;
    const int w = rgb.width(), h = rgb.height(), cols = r.width();
    const int m = f.m, n = f.n, kw = 2 * m + 1, ext = cols + 2 * m;
    const bool constant = fr.opacity_edge == OpacityEdge::Constant;
    std::vector<double> kc(f.rgb.begin(), f.rgb.end()), ka(f.alpha.begin(), f.alpha.end());
    // The double sums differ from the extended ones by less than this; a result that close to a
    // rounding half is computed again in extended precision, as the rule does.
    LD abs_c = 0, abs_a = 0;
    for (LD v : f.rgb) abs_c += std::fabs(v);
    for (LD v : f.alpha) abs_a += std::fabs(v);
    const double taps = double(f.rgb.size());
    const double err_c = double((taps + 8) * std::ldexp(1.0, -49) * 255 * abs_c) + 1e-10;
    const double err_a = double((taps + 8) * std::ldexp(1.0, -49) * 255 * abs_a) + 1e-10;

    // One pixel exactly as the rule: c outer, r inner, extended precision.
    auto exact = [&](int i, int j, int ch) { return mxn_exact_sum(f, rgb, op, fr, i, j, ch); };
    // A byte of the factor mix (f = s / 255) from a double sum, or from the exact one near a half.
    auto mixed = [&](double v, uint8_t old, uint8_t s, double err, int i, int j, int ch) -> uint8_t {
        const double fs = s / 255.0;
        const double mv = s == 255 ? v : (1 - fs) * old + fs * v;
        const double frac = mv - std::floor(mv);
        if (std::fabs(frac - 0.5) <= err) return factor_mix(old, exact(i, j, ch), s);
        return round_set255(mv);
    };

    struct Scratch {
        std::vector<double> ec, ea, acc_c, acc_a;
    };
    const int band = progress_band_rows(r.height(), 32);
    std::vector<Scratch> scratch(static_cast<size_t>(band_workers(r.height(), band, t_threads)));
    run_bands(r.height(), band, t_threads, job.progress, [&](int worker, int first, int end) {
        Scratch& sc = scratch[size_t(worker)];
        // The samples of the source rows y0 - n .. y1 + n of the band, for columns x1 - m .. x2 + m,
        // clamped, as doubles, each row once.
        const int sy0 = r.y1 + first - n, sy1 = r.y1 + end - 1 + n, nrows = sy1 - sy0 + 1;
        sc.ec.resize(size_t(nrows) * size_t(3 * ext));
        sc.ea.resize(size_t(nrows) * size_t(ext));
        sc.acc_c.resize(size_t(3 * cols));
        sc.acc_a.resize(size_t(cols));
        for (int sy = sy0; sy <= sy1; ++sy) {
            const int cy = std::clamp(sy, 0, h - 1);
            const bool row_out = sy != cy;
            const Rgb* pr = rgb.row(cy);
            const uint8_t* po = op.row(cy);
            double* ec = sc.ec.data() + size_t(sy - sy0) * size_t(3 * ext);
            double* ea = sc.ea.data() + size_t(sy - sy0) * size_t(ext);
            for (int e = 0; e < ext; ++e) {
                const int sx = r.x1 - m + e, cx = std::clamp(sx, 0, w - 1);
                ec[3 * e] = pr[cx].r;
                ec[3 * e + 1] = pr[cx].g;
                ec[3 * e + 2] = pr[cx].b;
                ea[e] = constant && (row_out || sx != cx) ? fr.opacity_constant : po[cx];
            }
        }
        for (int y = r.y1 + first; y < r.y1 + end; ++y) {
            std::fill(sc.acc_c.begin(), sc.acc_c.end(), 0.0);
            std::fill(sc.acc_a.begin(), sc.acc_a.end(), 0.0);
            for (int rr = 0; rr <= 2 * n; ++rr) {
                const double* ec = sc.ec.data() + size_t(y + rr - n - sy0) * size_t(3 * ext);
                const double* ea = sc.ea.data() + size_t(y + rr - n - sy0) * size_t(ext);
                for (int c = 0; c <= 2 * m; ++c) {
                    axpy(kc[size_t(rr * kw + c)], ec + 3 * c, 3 * cols, sc.acc_c.data());
                    axpy(ka[size_t(rr * kw + c)], ea + c, cols, sc.acc_a.data());
                }
            }
            const uint8_t* sel = job.weight ? job.weight->row(y - r.y1) : nullptr;
            if (out.blending()) {
                Rgb* br = out.blend_rgb_row(y);
                uint8_t* bo = out.blend_opacity_row(y);
                for (int i = 0; i < cols; ++i) {
                    const int x = r.x1 + i;
                    br[i] = Rgb{mixed(std::fabs(sc.acc_c[size_t(3 * i)]), 0, 255, err_c, x, y, 0),
                                mixed(std::fabs(sc.acc_c[size_t(3 * i + 1)]), 0, 255, err_c, x, y, 1),
                                mixed(std::fabs(sc.acc_c[size_t(3 * i + 2)]), 0, 255, err_c, x, y, 2)};
                    bo[i] = mixed(std::fabs(sc.acc_a[size_t(i)]), 0, 255, err_a, x, y, 3);
                }
                continue;
            }
            Rgb* px = maps.rgb.row(y) + r.x1;
            uint8_t* po = maps.opacity.row(y) + r.x1;
            for (int i = 0; i < cols; ++i) {
                const int x = r.x1 + i;
                const uint8_t s = sel ? sel[i] : 255;
                px[i] = Rgb{mixed(std::fabs(sc.acc_c[size_t(3 * i)]), px[i].r, s, err_c, x, y, 0),
                            mixed(std::fabs(sc.acc_c[size_t(3 * i + 1)]), px[i].g, s, err_c, x, y, 1),
                            mixed(std::fabs(sc.acc_c[size_t(3 * i + 2)]), px[i].b, s, err_c, x, y, 2)};
                po[i] = mixed(std::fabs(sc.acc_a[size_t(i)]), po[i], s, err_a, x, y, 3);
            }
        }
    });
}

// ---- the separable filters ----

// Runs the two passes band by band: for each band of region rows, `hrow(y, ext, out)` fills the
// horizontal results of the layer rows the band's vertical windows reach (ext: layer row y extended
// for columns x1 - rh .. x2 + rh), then `vrow(worker, y, rows, own)` folds each region row, rows[l]
// being the horizontal results for offset l - rv through the mirror rule (with the constant opacity
// for rows outside the layer) and `own` those of row y. `start(worker)` opens each band. Rows are
// independent, so the bands give what one pass over all rows and then the other would.
template <class H, class V, class S>
void separable(const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr, const EffectJob& job, int rh,
               int rv, const H& hrow, const V& vrow, const S& start, bool threads = t_threads) {
    const LayerRect& r = job.region;
    const int h = rgb.height(), cols = r.width(), ext = cols + 2 * rh, n = 4 * cols;
    const bool constant = fr.opacity_edge == OpacityEdge::Constant;
    const int band = progress_band_rows(r.height(), std::max(64, 8 * rv));
    struct Scratch {
        std::vector<uint8_t> e, temp;
        std::vector<std::vector<uint8_t>> outside;  // copies of rows outside the layer
        std::vector<const uint8_t*> rows;
    };
    std::vector<Scratch> scratch(static_cast<size_t>(band_workers(r.height(), band, threads)));
    run_bands(r.height(), band, threads, job.progress, [&](int worker, int first, int end) {
        Scratch& sc = scratch[size_t(worker)];
        const int y0 = r.y1 + first, y1 = r.y1 + end - 1;
        int lo = h, hi = -1;
        for (int yy = y0 - rv; yy <= y1 + rv; ++yy) {
            const int m = mirror_index(yy, h);
            lo = std::min(lo, m);
            hi = std::max(hi, m);
        }
        sc.e.resize(size_t(4 * ext));
        if (sc.temp.size() < size_t(hi - lo + 1) * size_t(n)) sc.temp.resize(size_t(hi - lo + 1) * size_t(n));
        auto trow = [&](int y) { return sc.temp.data() + size_t(y - lo) * size_t(n); };
        for (int y = lo; y <= hi; ++y) {
            extended_row(rgb, op, fr, y, r.x1 - rh, ext, sc.e.data());
            hrow(y, sc.e.data(), trow(y));
        }
        sc.rows.resize(size_t(2 * rv + 1));
        sc.outside.resize(size_t(2 * rv + 1));
        start(worker);
        for (int y = y0; y <= y1; ++y) {
            for (int l = 0; l <= 2 * rv; ++l) {
                const int yy = y + l - rv;
                uint8_t* src = trow(mirror_index(yy, h));
                if (constant && (yy < 0 || yy >= h)) {
                    std::vector<uint8_t>& o = sc.outside[size_t(l)];
                    o.assign(src, src + n);
                    for (int i = 0; i < cols; ++i) o[size_t(4 * i + 3)] = fr.opacity_constant;
                    sc.rows[size_t(l)] = o.data();
                } else {
                    sc.rows[size_t(l)] = src;
                }
            }
            vrow(worker, y, sc.rows.data(), trow(y));
        }
    });
}

template <class H, class V>
void separable(const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr, const EffectJob& job, int rh,
               int rv, const H& hrow, const V& vrow) {
    separable(rgb, op, fr, job, rh, rv, hrow, vrow, [](int) {});
}

// out[t] = Σ_l k[l] in[t + stride l], for n values.
template <class Acc>
VLR_CLONES void fold_h(const uint8_t* __restrict in, const int32_t* k, int taps, int n, Acc* __restrict acc) {
    std::fill(acc, acc + n, Acc(0));
    for (int l = 0; l < taps; ++l) {
        const Acc kl = k[l];
        const uint8_t* p = in + 4 * l;
        for (int t = 0; t < n; ++t) acc[t] += kl * p[t];
    }
}
template <class Acc>
VLR_CLONES void fold_v(const uint8_t* const* rows, const int32_t* k, int taps, int n, Acc* __restrict acc) {
    std::fill(acc, acc + n, Acc(0));
    for (int l = 0; l < taps; ++l) {
        const Acc kl = k[l];
        const uint8_t* __restrict p = rows[l];
        for (int t = 0; t < n; ++t) acc[t] += kl * p[t];
    }
}

// v = a div d (truncating; d > 0): the quotient by the reciprocal, off by at most one, then mended
// by the remainder.
template <class Acc>
VLR_CLONES void div_trunc(const Acc* __restrict a, int n, int64_t d, int64_t* __restrict v) {
    const double inv = 1.0 / double(d);
    for (int t = 0; t < n; ++t) {
        const int64_t x = a[t];
        int64_t q = int64_t(double(x) * inv);
        const int64_t r = x - q * d;
        q += x >= 0 ? (r >= d) - (r < 0) : (r > 0) - (r <= -d);
        v[t] = q;
    }
}

// out[t] = (Σ_l k[l] rows[l][t]) div s (truncating; s > 0) for sums that fit 32 bits, in blocks of 64
// values: the sums on the stack, the quotient by the reciprocal in doubles (x, q and q s are exact
// there), mended by the remainder.
VLR_CLONES void fold_div32(const uint8_t* const* rows, const int32_t* k, int taps, int n, int32_t s,
                           int32_t* __restrict out) {
    const double inv = 1.0 / double(s), ds = double(s);
    int32_t acc[64];
    for (int t0 = 0; t0 < n; t0 += 64) {
        const int m = std::min(64, n - t0);
        for (int t = 0; t < 64; ++t) acc[t] = 0;
        for (int l = 0; l < taps; ++l) {
            const int32_t kl = k[l];
            const uint8_t* __restrict p = rows[l] + t0;
            if (m == 64) {
                for (int t = 0; t < 64; ++t) acc[t] += kl * int32_t(p[t]);
            } else {
                for (int t = 0; t < m; ++t) acc[t] += kl * int32_t(p[t]);
            }
        }
        int32_t* __restrict o = out + t0;
        for (int t = 0; t < m; ++t) {
            // |x| div s, then the sign of x (truncation towards zero).
            const double x = acc[t], ax = std::fabs(x);
            double q = double(int32_t(ax * inv));  // below 2^31: the sums fit 32 bits
            const double r = ax - q * ds;
            q += double(r >= ds) - double(r < 0);
            o[t] = int32_t(x < 0 ? -q : q);
        }
    }
}

template <class Acc>
void fast_inline_arith(const InlineFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr,
                       const EffectJob& job, Output& out, EffectMaps& maps) {
    const int rh = int(f.h.size() / 2), rv = int(f.v.size() / 2), cols = job.region.width();
    int64_t sh = 0, sv = 0;
    for (int32_t k : f.h) sh += k;
    for (int32_t k : f.v) sv += k;
    constexpr bool narrow = std::is_same_v<Acc, int32_t>;
    const int workers = worker_count() + 1;
    std::vector<std::vector<Acc>> acc(size_t(workers), std::vector<Acc>(size_t(4 * cols)));
    std::vector<std::vector<int64_t>> val(size_t(workers), std::vector<int64_t>(size_t(4 * cols)));
    std::vector<std::vector<int32_t>> val32(size_t(workers), std::vector<int32_t>(size_t(4 * cols)));
    // The horizontal rows are built by whichever thread runs the band: their buffers are the thread's.
    auto hrow = [&](int, const uint8_t* e, uint8_t* trow) {
        thread_local std::vector<Acc> a;
        thread_local std::vector<int64_t> v;
        thread_local std::vector<int32_t> v32;
        thread_local std::vector<const uint8_t*> taps;
        if constexpr (narrow) {
            v32.resize(size_t(4 * cols));
            taps.resize(f.h.size());
            for (size_t l = 0; l < f.h.size(); ++l) taps[l] = e + 4 * l;
            fold_div32(taps.data(), f.h.data(), int(f.h.size()), 4 * cols, int32_t(sh), v32.data());
            for (int t = 0; t < 4 * cols; ++t) trow[t] = set255(v32[size_t(t)]);
        } else {
            a.resize(size_t(4 * cols));
            v.resize(size_t(4 * cols));
            fold_h(e, f.h.data(), int(f.h.size()), 4 * cols, a.data());
            div_trunc(a.data(), 4 * cols, sh, v.data());
            for (int t = 0; t < 4 * cols; ++t) trow[t] = set255(v[size_t(t)]);
        }
    };
    auto vrow = [&](int worker, int y, const uint8_t* const* rows, uint8_t*) {
        if constexpr (narrow) {
            std::vector<int32_t>& v = val32[size_t(worker)];
            fold_div32(rows, f.v.data(), int(f.v.size()), 4 * cols, int32_t(sv), v.data());
            write_row(out, maps, job, y, v.data());
        } else {
            std::vector<Acc>& a = acc[size_t(worker)];
            std::vector<int64_t>& v = val[size_t(worker)];
            fold_v(rows, f.v.data(), int(f.v.size()), 4 * cols, a.data());
            div_trunc(a.data(), 4 * cols, sv, v.data());
            write_row(out, maps, job, y, v.data());
        }
    };
    separable(rgb, op, fr, job, rh, rv, hrow, vrow);
}

void fast_inline_geometric(const InlineFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr,
                           const EffectJob& job, Output& out, EffectMaps& maps) {
    const int rh = int(f.h.size() / 2), rv = int(f.v.size() / 2), cols = job.region.width();
    LD sh = 0, sv = 0;
    for (int32_t k : f.h) sh += k;
    for (int32_t k : f.v) sv += k;
    // ln(p + ε) of every byte, as the rule computes it.
    constexpr LD eps = 1.670170079024566e-11L;
    std::array<LD, 256> ln{};
    for (int p = 0; p < 256; ++p) ln[size_t(p)] = std::log(LD(p) + eps);
    auto fold = [&](const std::vector<int32_t>& k, LD s, auto sample, int t) {
        LD acc = 0;
        for (size_t l = 0; l < k.size(); ++l) acc += LD(k[l]) * ln[sample(l, t)];
        return std::nearbyint(std::exp(acc / s));
    };
    auto hrow = [&](int, const uint8_t* e, uint8_t* trow) {
        for (int t = 0; t < 4 * cols; ++t)
            trow[t] = round_set255(fold(f.h, sh, [&](size_t l, int tt) { return e[size_t(tt) + 4 * l]; }, t));
    };
    const int workers = worker_count() + 1;
    std::vector<std::vector<int64_t>> val(static_cast<size_t>(workers), std::vector<int64_t>(size_t(4 * cols)));
    auto vrow = [&](int worker, int y, const uint8_t* const* rows, uint8_t*) {
        std::vector<int64_t>& v = val[size_t(worker)];
        for (int t = 0; t < 4 * cols; ++t)
            v[size_t(t)] = int64_t(fold(f.v, sv, [&](size_t l, int tt) { return rows[l][tt]; }, t));
        write_row(out, maps, job, y, v.data());
    };
    separable(rgb, op, fr, job, rh, rv, hrow, vrow);
}

// q = a div d for 0 <= a < 2^16 and 2 < d < 2^8: (a M) >> 32 with M = floor(2^32 / d) + 1 is exact
// (the excess a (M d - 2^32) / (d 2^32) stays below 2^-16 < 1 / d), and M fits 32 bits.
struct SmallDivider {
    uint64_t m;
    explicit SmallDivider(uint32_t d) : m((uint64_t(1) << 32) / d + 1) {}
    uint32_t operator()(uint32_t a) const { return uint32_t((uint64_t(a) * m) >> 32); }
};

// sum[t] += enter[t] - leave[t] when sliding, then v[t] = sum[t] div d.
VLR_CLONES void slide_divide(uint32_t* __restrict sum, const uint8_t* __restrict enter,
                             const uint8_t* __restrict leave, bool slide, int n, uint32_t m,
                             int32_t* __restrict v) {
    if (slide)
        for (int t = 0; t < n; ++t) sum[t] += uint32_t(enter[t]) - uint32_t(leave[t]);
    for (int t = 0; t < n; ++t) v[t] = int32_t((uint64_t(sum[t]) * m) >> 32);
}

void fast_box(const BoxFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr,
              const EffectJob& job, Output& out, EffectMaps& maps) {
    const int cols = job.region.width(), n = 4 * cols;
    const SmallDivider dh(uint32_t(2 * f.h + 1)), dv(uint32_t(2 * f.v + 1));
    // Horizontal running sums: add the entering sample, subtract the leaving one.
    auto hrow = [&](int, const uint8_t* e, uint8_t* trow) {
        uint32_t s[4] = {0, 0, 0, 0};
        for (int l = 0; l <= 2 * f.h; ++l)
            for (int c = 0; c < 4; ++c) s[c] += e[4 * l + c];
        for (int i = 0;; ++i) {
            for (int c = 0; c < 4; ++c) trow[4 * i + c] = uint8_t(dh(s[c]));
            if (i + 1 == cols) break;
            for (int c = 0; c < 4; ++c) s[c] += uint32_t(e[4 * (i + 2 * f.h + 1) + c]) - e[4 * i + c];
        }
    };
    // Vertical: each thread keeps running sums down its band of rows.
    const int workers = worker_count() + 1;
    struct Run {
        int next_y = -1;  // the row the sums are ready for
        std::vector<uint32_t> sum;
        std::vector<int32_t> v;
        std::vector<const uint8_t*> prev;  // the rows of the window the sums hold
    };
    std::vector<Run> runs(static_cast<size_t>(workers));
    auto vrow = [&](int worker, int y, const uint8_t* const* rows, uint8_t*) {
        Run& run = runs[size_t(worker)];
        const int taps = 2 * f.v + 1;
        const bool slide = run.next_y == y;
        if (!slide) {
            run.sum.assign(size_t(n), 0);
            run.v.resize(size_t(n));
            for (int l = 0; l < taps; ++l)
                for (int t = 0; t < n; ++t) run.sum[size_t(t)] += rows[l][t];
        }
        // Sliding down one row: the last row enters, the old first row leaves.
        slide_divide(run.sum.data(), rows[taps - 1], slide ? run.prev[0] : rows[0], slide, n, uint32_t(dv.m),
                     run.v.data());
        // Rows outside the layer are copies that change from row to row: keep the window's contents.
        run.prev.assign(rows, rows + taps);
        write_row(out, maps, job, y, run.v.data());
        run.next_y = y + 1;
    };
    // The copies of rows outside the layer live in the separable helper's scratch, which a later
    // row overwrites; rows outside make the sums start afresh.
    auto vrow_safe = [&](int worker, int y, const uint8_t* const* rows, uint8_t* trow) {
        const bool edge = y - f.v < 0 || y + f.v >= rgb.height();
        if (edge) runs[size_t(worker)].next_y = -1;
        vrow(worker, y, rows, trow);
        if (edge) runs[size_t(worker)].next_y = -1;
    };
    separable(rgb, op, fr, job, f.h, f.v, hrow, vrow_safe, [&](int worker) { runs[size_t(worker)].next_y = -1; });
}

VLR_CLONES void max_into(uint8_t* __restrict acc, const uint8_t* __restrict p, int n) {
    for (int t = 0; t < n; ++t) acc[t] = acc[t] > p[t] ? acc[t] : p[t];
}
VLR_CLONES void min_into(uint8_t* __restrict acc, const uint8_t* __restrict p, int n) {
    for (int t = 0; t < n; ++t) acc[t] = acc[t] < p[t] ? acc[t] : p[t];
}

void fast_min_max(const MinMaxFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr,
                  const EffectJob& job, Output& out, EffectMaps& maps) {
    const int cols = job.region.width(), n = 4 * cols;
    const uint8_t start = f.max ? 0 : 255;
    auto combine = f.max ? max_into : min_into;
    auto hrow = [&](int, const uint8_t* e, uint8_t* trow) {
        std::fill(trow, trow + n, start);
        for (int l = 0; l <= 2 * f.h; ++l) combine(trow, e + 4 * l, n);
    };
    const int workers = worker_count() + 1;
    std::vector<std::vector<uint8_t>> acc(static_cast<size_t>(workers), std::vector<uint8_t>(size_t(n)));
    std::vector<std::vector<int32_t>> val(static_cast<size_t>(workers), std::vector<int32_t>(size_t(n)));
    auto vrow = [&](int worker, int y, const uint8_t* const* rows, uint8_t*) {
        uint8_t* a = acc[size_t(worker)].data();
        std::fill(a, a + n, start);
        for (int l = 0; l <= 2 * f.v; ++l) combine(a, rows[l], n);
        if (!job.weight && !out.blending()) {
            // Full weight: the bytes are the new pixels.
            store_bytes(a, cols, maps.rgb.row(y) + job.region.x1, maps.opacity.row(y) + job.region.x1);
            return;
        }
        int32_t* v = val[size_t(worker)].data();
        for (int t = 0; t < n; ++t) v[t] = a[t];
        write_row(out, maps, job, y, v);
    };
    separable(rgb, op, fr, job, f.h, f.v, hrow, vrow);
}

// ---- non-linear Gauss ----

void fast_nonlinear(const NonlinearGaussFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr,
                    const EffectJob& job, Output& out, EffectMaps& maps) {
    const LayerRect& r = job.region;
    const int R = f.r;
    // The working window: layer columns x1 - R .. x2 + R, rows y1 - R .. y2 + R, R, G, B, opacity.
    const int ww = r.width() + 2 * R, wh = r.height() + 2 * R, n = 4 * ww;
    std::vector<uint8_t> win(static_cast<size_t>(ww) * size_t(wh) * 4);
    const bool constant = fr.opacity_edge == OpacityEdge::Constant;
    for (int v = 0; v < wh; ++v) {
        const int y = r.y1 - R + v;
        uint8_t* row = win.data() + size_t(v) * size_t(n);
        extended_row(rgb, op, fr, mirror_index(y, rgb.height()), r.x1 - R, ww, row);
        if (constant && (y < 0 || y >= rgb.height()))
            for (int u = 0; u < ww; ++u) row[4 * u + 3] = fr.opacity_constant;
    }
    auto ref = [](int t, int hi) { return t < 0 ? -t : t > hi ? 2 * hi - t : t; };
    report_progress(job.progress, 0);
    for (int d = R; d >= 1; --d) {
        const int m = d % 4;
        const bool rows_down = m == 1 || m == 2, cols_right = m == 0 || m == 1;
        for (int vi = 0; vi < wh; ++vi) {
            const int v = rows_down ? vi : wh - 1 - vi;
            const int vm = ref(v - d, wh - 1), vp = ref(v + d, wh - 1);
            uint8_t* cur = win.data() + size_t(v) * size_t(n);
            const uint8_t* A = win.data() + size_t(vm) * size_t(n);
            const uint8_t* B = win.data() + size_t(vp) * size_t(n);
            if (vm == v || vp == v) {
                // The row reads itself: the columns in the scan order, each seeing those already done.
                for (int ui = 0; ui < ww; ++ui) {
                    const int u = cols_right ? ui : ww - 1 - ui;
                    const int um = ref(u - d, ww - 1), up = ref(u + d, ww - 1);
                    for (int c = 0; c < 4; ++c)
                        cur[4 * u + c] = uint8_t((A[4 * um + c] + B[4 * up + c] + B[4 * um + c] + A[4 * up + c]) >> 2);
                }
                continue;
            }
            // Other rows only: the columns are independent.
            for (int u = 0; u < ww; ++u) {
                const int um = ref(u - d, ww - 1), up = ref(u + d, ww - 1);
                if (u - d >= 0 && u + d < ww) {
                    // The run of columns with both neighbours inside the window, at once.
                    const int end = ww - d;
                    const uint8_t* a0 = A + 4 * (u - d);
                    const uint8_t* a1 = A + 4 * (u + d);
                    const uint8_t* b0 = B + 4 * (u - d);
                    const uint8_t* b1 = B + 4 * (u + d);
                    uint8_t* o = cur + 4 * u;
                    const int cnt = 4 * (end - u);
                    for (int t = 0; t < cnt; ++t) o[t] = uint8_t((a0[t] + b1[t] + b0[t] + a1[t]) >> 2);
                    u = end - 1;
                    continue;
                }
                for (int c = 0; c < 4; ++c)
                    cur[4 * u + c] = uint8_t((A[4 * um + c] + B[4 * up + c] + B[4 * um + c] + A[4 * up + c]) >> 2);
            }
        }
        report_progress(job.progress, double(R - d + 1) / (R + 1));
    }
    std::vector<int32_t> v(static_cast<size_t>(4 * r.width()));
    for (int y = r.y1; y <= r.y2; ++y) {
        const uint8_t* row = win.data() + size_t(y - r.y1 + R) * size_t(n) + 4 * R;
        for (size_t t = 0; t < v.size(); ++t) v[t] = row[t];
        write_row(out, maps, job, y, v.data());
    }
}

// ---- proximity ----

struct IcpParsers {
    TParser p[4];
    bool random = false;
    explicit IcpParsers(const IcpFilter& f) {
        const std::string* t[4] = {&f.r, &f.g, &f.b, &f.a};
        for (int k = 0; k < 4; ++k) {
            p[k].set_expression(*t[k]);
            random = random || p[k].uses_random();
        }
    }
};

// The fold of one pixel over n samples (R, G, B, opacity bytes at s[stride i]).
void icp_fold(TParser* p, const IcpFilter& f, const uint8_t* own, const uint8_t* const* samples, int n, LD out[4]) {
    LD acc[4];
    for (int k = 0; k < 4; ++k) acc[k] = f.in_bounds ? LD(own[k]) : LD(f.init[size_t(k)]);
    for (int i = 0; i < n; ++i) {
        const uint8_t* s = samples[i];
        LD next[4];
        for (int k = 0; k < 4; ++k) {
            TParser& e = p[k];
            e.A = acc[0], e.B = acc[1], e.C = acc[2], e.D = acc[3];
            e.X = s[0], e.Y = s[1], e.T = s[2], e.E = s[3];
            next[k] = finite_or_zero(e.value());
        }
        std::copy(next, next + 4, acc);
    }
    std::copy(acc, acc + 4, out);
}

void fast_icp(const IcpFilter& f, const RgbMap& rgb, const OpacityMap& op, const ConvolutionFrame& fr,
              const EffectJob& job, Output& out, EffectMaps& maps) {
    const IcpParsers parsers(f);
    const LayerRect& r = job.region;
    const int cols = r.width();
    const int workers = worker_count() + 1;
    std::vector<std::unique_ptr<IcpParsers>> per(static_cast<size_t>(workers));
    auto parsers_of = [&](int worker) -> TParser* {
        std::unique_ptr<IcpParsers>& p = per[size_t(worker)];
        if (!p) p = std::make_unique<IcpParsers>(parsers);
        return p->p;
    };
    auto put = [&](int x, int y, const LD v[4]) {
        if (out.blending()) {
            out.blend_rgb_row(y)[x - r.x1] = Rgb{round_set255(v[0]), round_set255(v[1]), round_set255(v[2])};
            out.blend_opacity_row(y)[x - r.x1] = round_set255(v[3]);
            return;
        }
        const uint8_t s = weight_at(job, x, y);
        Rgb& p = maps.rgb(x, y);
        uint8_t& o = maps.opacity(x, y);
        p = Rgb{factor_mix(p.r, v[0], s), factor_mix(p.g, v[1], s), factor_mix(p.b, v[2], s)};
        o = factor_mix(o, v[3], s);
    };
    if (f.square) {
        // Rows of the window around each region row, extended by the mirror rule.
        const int ext = cols + 2 * f.h, taps = (2 * f.h + 1) * (2 * f.v + 1);
        const bool constant = fr.opacity_edge == OpacityEdge::Constant;
        const int band = progress_band_rows(r.height(), 1);
        struct Scratch {
            std::vector<std::vector<uint8_t>> rows;
            std::vector<const uint8_t*> samples;
            std::vector<uint8_t> own;
        };
        std::vector<Scratch> scratch(static_cast<size_t>(band_workers(r.height(), band, t_threads)));
        run_bands(r.height(), band, t_threads, job.progress, [&](int worker, int first, int end) {
            Scratch& sc = scratch[size_t(worker)];
            TParser* p = parsers_of(worker);
            sc.rows.assign(size_t(2 * f.v + 1), std::vector<uint8_t>(size_t(4 * ext)));
            sc.samples.resize(size_t(taps));
            sc.own.resize(size_t(4 * cols));
            for (int y = r.y1 + first; y < r.y1 + end; ++y) {
                for (int k = -f.v; k <= f.v; ++k) {
                    const int yy = y + k;
                    std::vector<uint8_t>& row = sc.rows[size_t(k + f.v)];
                    extended_row(rgb, op, fr, mirror_index(yy, rgb.height()), r.x1 - f.h, ext, row.data());
                    if (constant && (yy < 0 || yy >= rgb.height()))
                        for (int u = 0; u < ext; ++u) row[size_t(4 * u + 3)] = fr.opacity_constant;
                }
                for (int i = 0; i < cols; ++i) {
                    int t = 0;
                    // u outer, k inner.
                    for (int u = 0; u <= 2 * f.h; ++u)
                        for (int k = 0; k <= 2 * f.v; ++k) sc.samples[size_t(t++)] = sc.rows[size_t(k)].data() + 4 * (i + u);
                    const Rgb own = rgb(r.x1 + i, y);
                    const uint8_t o[4] = {own.r, own.g, own.b, op(r.x1 + i, y)};
                    LD v[4];
                    icp_fold(p, f, o, sc.samples.data(), taps, v);
                    put(r.x1 + i, y, v);
                }
            }
        });
        return;
    }
    // "Linear": the fold along rows into bytes, then down columns.
    const int ext = cols + 2 * f.h;
    std::vector<std::vector<const uint8_t*>> samples(static_cast<size_t>(workers));
    auto hrow = [&](int y, const uint8_t* e, uint8_t* trow) {
        thread_local std::vector<const uint8_t*> s;
        thread_local std::unique_ptr<IcpParsers> tp;
        if (!tp) tp = std::make_unique<IcpParsers>(parsers);
        // The parsers of this pass are the thread's own copies of the compiled formulas.
        *tp = parsers;
        s.resize(size_t(2 * f.h + 1));
        (void)ext;
        for (int i = 0; i < cols; ++i) {
            for (int l = 0; l <= 2 * f.h; ++l) s[size_t(l)] = e + 4 * (i + l);
            const Rgb own = rgb(r.x1 + i, y);
            const uint8_t o[4] = {own.r, own.g, own.b, op(r.x1 + i, y)};
            LD v[4];
            icp_fold(tp->p, f, o, s.data(), 2 * f.h + 1, v);
            for (int k = 0; k < 4; ++k) trow[4 * i + k] = round_set255(v[k]);
        }
    };
    auto vrow = [&](int worker, int y, const uint8_t* const* rows, uint8_t* own_row) {
        std::vector<const uint8_t*>& s = samples[size_t(worker)];
        s.resize(size_t(2 * f.v + 1));
        TParser* p = parsers_of(worker);
        for (int i = 0; i < cols; ++i) {
            for (int l = 0; l <= 2 * f.v; ++l) s[size_t(l)] = rows[l] + 4 * i;
            LD v[4];
            icp_fold(p, f, own_row + 4 * i, s.data(), 2 * f.v + 1, v);
            put(r.x1 + i, y, v);
        }
    };
    separable(rgb, op, fr, job, f.h, f.v, hrow, vrow);
}

} // namespace

void apply_convolution(const ConvolutionFilter& filter, const ConvolutionFrame& frame, EffectMaps& maps,
                       const EffectJob& job, bool threads) {
    check_filter(filter);
    t_threads = threads;
    // Formulas that draw random numbers need the rule's own order of pixels.
    if (const auto* f = std::get_if<IcpFilter>(&filter); f && IcpParsers(*f).random)
        return apply_convolution_reference(filter, frame, maps, job);
    if (apply_convolution_direct(filter, frame, maps, job, threads)) {
        report_progress(job.progress, 1);
        return;
    }
    const RgbMap rgb = maps.rgb;
    const OpacityMap op = maps.opacity;
    Output out(maps, job, frame, mix_of(filter));
    if (const auto* f = std::get_if<Conv3x3Filter>(&filter)) {
        fast_3x3(*f, rgb, op, job, out, maps);
    } else if (const auto* f = std::get_if<MxnFilter>(&filter)) {
        fast_mxn(*f, rgb, op, frame, job, out, maps);
    } else if (const auto* f = std::get_if<InlineFilter>(&filter)) {
        if (f->geometric)
            fast_inline_geometric(*f, rgb, op, frame, job, out, maps);
        else if (fits_32(f->h.data(), f->h.size()) && fits_32(f->v.data(), f->v.size()))
            fast_inline_arith<int32_t>(*f, rgb, op, frame, job, out, maps);
        else
            fast_inline_arith<int64_t>(*f, rgb, op, frame, job, out, maps);
    } else if (const auto* f = std::get_if<BoxFilter>(&filter)) {
        fast_box(*f, rgb, op, frame, job, out, maps);
    } else if (const auto* f = std::get_if<MinMaxFilter>(&filter)) {
        fast_min_max(*f, rgb, op, frame, job, out, maps);
    } else if (const auto* f = std::get_if<NonlinearGaussFilter>(&filter)) {
        fast_nonlinear(*f, rgb, op, frame, job, out, maps);
    } else if (const auto* f = std::get_if<IcpFilter>(&filter)) {
        fast_icp(*f, rgb, op, frame, job, out, maps);
    }
    out.finish();
    report_progress(job.progress, 1);
}

} // namespace vlr
