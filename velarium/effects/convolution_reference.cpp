// The convolution filters straight from their rules: every region pixel in turn, column by column,
// every sample through the edge rules. Slow on purpose; the tests hold the fast kernels to these.
#include "velarium/effects/convolution_detail.h"

#include "base/error.h"
#include "expr/parser.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace vlr {

using namespace conv;

namespace {

using Px = std::array<LD, 4>;  // R, G, B, opacity

struct Source {
    const RgbMap& rgb;
    const OpacityMap& op;
    int w() const { return rgb.width(); }
    int h() const { return rgb.height(); }
    Px at(int x, int y) const {
        const Rgb p = rgb(x, y);
        return {LD(p.r), LD(p.g), LD(p.b), LD(op(x, y))};
    }
};

// A sample at any (x, y): colour at the mirrored position; opacity there, or the constant for a
// sample outside the layer with "Constant".
Px mirrored_sample(const Source& s, const ConvolutionFrame& fr, int x, int y) {
    Px p = s.at(mirror_index(x, s.w()), mirror_index(y, s.h()));
    const bool outside = x < 0 || x >= s.w() || y < 0 || y >= s.h();
    if (outside && fr.opacity_edge == OpacityEdge::Constant) p[3] = fr.opacity_constant;
    return p;
}

void report_columns(const EffectJob& job, int done) {
    const int cols = job.region.width();
    if (done % 16 == 0) report_progress(job.progress, double(done) / cols);
}

// ---- 3x3 ----

void ref_3x3(const Conv3x3Filter& f, const Source& s, const EffectJob& job, Output& out) {
    const LayerRect& r = job.region;
    const int32_t dc = f.rgb.divisor ? f.rgb.divisor : 1, da = f.alpha.divisor ? f.alpha.divisor : 1;
    for (int i = r.x1; i <= r.x2; ++i) {
        report_columns(job, i - r.x1);
        for (int j = r.y1; j <= r.y2; ++j) {
            int64_t sum[4] = {0, 0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const Px p = s.at(std::clamp(i + dx, 0, s.w() - 1), std::clamp(j + dy, 0, s.h() - 1));
                    const int k = (dy + 1) * 3 + dx + 1;
                    for (int c = 0; c < 3; ++c) sum[c] += int64_t(f.rgb.k[size_t(k)]) * int64_t(p[size_t(c)]);
                    sum[3] += int64_t(f.alpha.k[size_t(k)]) * int64_t(p[3]);
                }
            // v = Set255(|sum| div divisor)
            int64_t v[4];
            for (int c = 0; c < 4; ++c) v[c] = set255(std::llabs(sum[c]) / (c < 3 ? dc : da));
            out.put_int(i, j, v[0], v[1], v[2], v[3]);
        }
    }
}

// ---- MxN ----

void ref_mxn(const MxnFilter& f, const Source& s, const ConvolutionFrame& fr, const EffectJob& job, Output& out) {
    const LayerRect& r = job.region;
    const int m = f.m, n = f.n, cols = 2 * m + 1;
    for (int i = r.x1; i <= r.x2; ++i) {
        report_columns(job, i - r.x1);
        for (int j = r.y1; j <= r.y2; ++j) {
            LD sum[4] = {0, 0, 0, 0};
            for (int c = 0; c <= 2 * m; ++c)
                for (int rr = 0; rr <= 2 * n; ++rr) {
                    const int sx = i + c - m, sy = j + rr - n;
                    const bool inside = sx >= 0 && sx < s.w() && sy >= 0 && sy < s.h();
                    Px p = s.at(std::clamp(sx, 0, s.w() - 1), std::clamp(sy, 0, s.h() - 1));
                    // Only samples outside the layer take the constant opacity.
                    if (!inside && fr.opacity_edge == OpacityEdge::Constant) p[3] = fr.opacity_constant;
                    const LD k = f.rgb[size_t(rr * cols + c)], ka = f.alpha[size_t(rr * cols + c)];
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += k * p[size_t(ch)];
                    sum[3] += ka * p[3];
                }
            out.put(i, j, std::fabs(sum[0]), std::fabs(sum[1]), std::fabs(sum[2]), std::fabs(sum[3]));
        }
    }
}

// ---- the separable filters ----

// A fold of the 2r + 1 samples of a window (and the pixel's own value in the map the pass reads)
// into the pass's four results.
using Fold = std::function<Px(const std::vector<Px>& window, const Px& own)>;

// Horizontal pass over the layer rows max(0, y1 - 2rv) .. min(H - 1, y2 + 2rv), the results rounded
// into byte maps (Set255); then the vertical pass over the region rows, reading those maps through
// the mirror rule and the constant opacity; `put` writes each vertical result.
void ref_separable(const Source& s, const ConvolutionFrame& fr, const EffectJob& job, int rh, int rv, const Fold& hfold,
                   const Fold& vfold, const std::function<void(int, int, const Px&)>& put) {
    const LayerRect& r = job.region;
    const int lo = std::max(0, r.y1 - 2 * rv), hi = std::min(s.h() - 1, r.y2 + 2 * rv);
    const int cols = r.width();
    // Temporary maps: region columns x layer rows.
    std::vector<std::array<uint8_t, 4>> temp(static_cast<size_t>(cols) * size_t(s.h()));
    std::vector<bool> done(static_cast<size_t>(s.h()), false);
    std::vector<Px> window;
    for (int y = lo; y <= hi; ++y) {
        for (int i = r.x1; i <= r.x2; ++i) {
            window.clear();
            for (int l = -rh; l <= rh; ++l) window.push_back(mirrored_sample(s, fr, i + l, y));
            const Px v = hfold(window, s.at(i, y));
            for (int c = 0; c < 4; ++c) temp[size_t(y) * size_t(cols) + size_t(i - r.x1)][size_t(c)] = round_set255(v[size_t(c)]);
        }
        done[size_t(y)] = true;
    }
    auto t_at = [&](int i, int y) {
        const int yy = mirror_index(y, s.h());
        if (!done[size_t(yy)]) throw std::logic_error("separable reference: row not computed");
        const auto& t = temp[size_t(yy) * size_t(cols) + size_t(i - r.x1)];
        Px p{LD(t[0]), LD(t[1]), LD(t[2]), LD(t[3])};
        if ((y < 0 || y >= s.h()) && fr.opacity_edge == OpacityEdge::Constant) p[3] = fr.opacity_constant;
        return p;
    };
    for (int i = r.x1; i <= r.x2; ++i) {
        report_columns(job, i - r.x1);
        for (int j = r.y1; j <= r.y2; ++j) {
            window.clear();
            for (int l = -rv; l <= rv; ++l) window.push_back(t_at(i, j + l));
            put(i, j, vfold(window, t_at(i, j)));
        }
    }
}

// Arithmetic mean: Σ K[l] p_l div S (truncating), per channel.
Fold arithmetic(const std::vector<int32_t>& k) {
    int64_t sum = 0;
    for (int32_t v : k) sum += v;
    return [k, sum](const std::vector<Px>& w, const Px&) {
        Px out{};
        for (int c = 0; c < 4; ++c) {
            int64_t acc = 0;
            for (size_t l = 0; l < w.size(); ++l) acc += int64_t(k[l]) * int64_t(w[l][size_t(c)]);
            out[size_t(c)] = LD(acc / sum);
        }
        return out;
    };
}

// Geometric mean: exp(Σ K[l] ln(p_l + ε) / S), rounded.
Fold geometric(const std::vector<int32_t>& k) {
    int64_t sum = 0;
    for (int32_t v : k) sum += v;
    return [k, sum](const std::vector<Px>& w, const Px&) {
        constexpr LD eps = 1.670170079024566e-11L;
        Px out{};
        for (int c = 0; c < 4; ++c) {
            LD acc = 0;
            for (size_t l = 0; l < w.size(); ++l) acc += LD(k[l]) * std::log(w[l][size_t(c)] + eps);
            out[size_t(c)] = std::nearbyint(std::exp(acc / LD(sum)));
        }
        return out;
    };
}

Fold min_max(bool max) {
    return [max](const std::vector<Px>& w, const Px&) {
        Px out;
        out.fill(max ? 0 : 255);
        for (const Px& p : w)
            for (int c = 0; c < 4; ++c)
                out[size_t(c)] = max ? std::max(out[size_t(c)], p[size_t(c)]) : std::min(out[size_t(c)], p[size_t(c)]);
        return out;
    };
}

// The proximity fold: a, b, c, d from the initial values (or the pixel's own), then for each sample
// x, y, t, e = its R, G, B, opacity and the four formulas give the new a, b, c, d.
struct IcpFormulas {
    TParser p[4];
    explicit IcpFormulas(const IcpFilter& f) {
        const std::string* t[4] = {&f.r, &f.g, &f.b, &f.a};
        for (int k = 0; k < 4; ++k) p[k].set_expression(*t[k]);
    }
    Px fold(const IcpFilter& f, const std::vector<Px>& w, const Px& own) {
        Px acc = f.in_bounds ? own : Px{LD(f.init[0]), LD(f.init[1]), LD(f.init[2]), LD(f.init[3])};
        for (const Px& s : w) {
            Px next;
            for (int k = 0; k < 4; ++k) {
                TParser& e = p[k];
                e.A = acc[0], e.B = acc[1], e.C = acc[2], e.D = acc[3];
                e.X = s[0], e.Y = s[1], e.T = s[2], e.E = s[3];
                next[size_t(k)] = finite_or_zero(e.value());
            }
            acc = next;
        }
        return acc;
    }
};

void put_real(Output& out, int x, int y, const Px& v) { out.put(x, y, v[0], v[1], v[2], v[3]); }
void put_integer(Output& out, int x, int y, const Px& v) {
    out.put_int(x, y, int64_t(v[0]), int64_t(v[1]), int64_t(v[2]), int64_t(v[3]));
}

// ---- the padded filters ----

// The padded copy: (W + 2ph) x (H + 2pv), layer pixel (i, j) at (i + ph, j + pv), the margin by the
// mirror rule and the constant opacity.
std::vector<Px> padded(const Source& s, const ConvolutionFrame& fr, int ph, int pv) {
    const int pw = s.w() + 2 * ph, phh = s.h() + 2 * pv;
    std::vector<Px> p(static_cast<size_t>(pw) * size_t(phh));
    for (int u = 0; u < pw; ++u)
        for (int v = 0; v < phh; ++v) p[size_t(v) * size_t(pw) + size_t(u)] = mirrored_sample(s, fr, u - ph, v - pv);
    return p;
}

void ref_nonlinear(const NonlinearGaussFilter& f, const Source& s, const ConvolutionFrame& fr, const EffectJob& job,
                   Output& out) {
    const int R = f.r, pw = s.w() + 2 * R;
    std::vector<Px> P = padded(s, fr, R, R);
    const LayerRect& r = job.region;
    // The working window in padded coordinates.
    const int ulo = r.x1, uhi = r.x2 + 2 * R, vlo = r.y1, vhi = r.y2 + 2 * R;
    auto ref = [](int t, int lo, int hi) { return t < lo ? 2 * lo - t : t > hi ? 2 * hi - t : t; };
    auto at = [&](int u, int v) -> Px& { return P[size_t(v) * size_t(pw) + size_t(u)]; };
    report_progress(job.progress, 0);
    for (int d = R; d >= 1; --d) {
        // Scan order by d mod 4: 0 rows up, columns right; 1 rows down, columns right; 2 rows down,
        // columns left; 3 rows up, columns left. Visited pixels are read with their new values.
        const int m = d % 4;
        const bool rows_down = m == 1 || m == 2, cols_right = m == 0 || m == 1;
        for (int vi = 0; vi <= vhi - vlo; ++vi) {
            const int v = rows_down ? vlo + vi : vhi - vi;
            for (int ui = 0; ui <= uhi - ulo; ++ui) {
                const int u = cols_right ? ulo + ui : uhi - ui;
                const int um = ref(u - d, ulo, uhi), up = ref(u + d, ulo, uhi);
                const int vm = ref(v - d, vlo, vhi), vp = ref(v + d, vlo, vhi);
                Px n;
                for (int c = 0; c < 4; ++c) {
                    const int64_t sum = int64_t(at(um, vm)[size_t(c)]) + int64_t(at(up, vp)[size_t(c)]) +
                                        int64_t(at(um, vp)[size_t(c)]) + int64_t(at(up, vm)[size_t(c)]);
                    n[size_t(c)] = LD(sum >> 2);
                }
                at(u, v) = n;
            }
        }
        report_progress(job.progress, double(R - d + 1) / (R + 1));
    }
    for (int i = r.x1; i <= r.x2; ++i)
        for (int j = r.y1; j <= r.y2; ++j) put_real(out, i, j, at(i + R, j + R));
}

void ref_icp_square(const IcpFilter& f, const Source& s, const ConvolutionFrame& fr, const EffectJob& job, Output& out) {
    IcpFormulas formulas(f);
    const int pw = s.w() + 2 * f.h;
    const std::vector<Px> P = padded(s, fr, f.h, f.v);
    const LayerRect& r = job.region;
    std::vector<Px> window;
    for (int i = r.x1; i <= r.x2; ++i) {
        report_columns(job, i - r.x1);
        for (int j = r.y1; j <= r.y2; ++j) {
            window.clear();
            for (int u = -f.h; u <= f.h; ++u)
                for (int k = -f.v; k <= f.v; ++k)
                    window.push_back(P[size_t(j + k + f.v) * size_t(pw) + size_t(i + u + f.h)]);
            put_real(out, i, j, formulas.fold(f, window, s.at(i, j)));
        }
    }
}

} // namespace

void apply_convolution_reference(const ConvolutionFilter& filter, const ConvolutionFrame& frame, EffectMaps& maps,
                                 const EffectJob& job) {
    check_filter(filter);
    const RgbMap src_rgb = maps.rgb;
    const OpacityMap src_op = maps.opacity;
    const Source s{src_rgb, src_op};
    Output out(maps, job, frame, mix_of(filter));
    report_progress(job.progress, 0);
    if (const auto* f = std::get_if<Conv3x3Filter>(&filter)) {
        ref_3x3(*f, s, job, out);
    } else if (const auto* f = std::get_if<MxnFilter>(&filter)) {
        ref_mxn(*f, s, frame, job, out);
    } else if (const auto* f = std::get_if<InlineFilter>(&filter)) {
        const int rh = int(f->h.size() / 2), rv = int(f->v.size() / 2);
        const auto put = [&](int x, int y, const Px& v) { put_integer(out, x, y, v); };
        if (f->geometric)
            ref_separable(s, frame, job, rh, rv, geometric(f->h), geometric(f->v), put);
        else
            ref_separable(s, frame, job, rh, rv, arithmetic(f->h), arithmetic(f->v), put);
    } else if (const auto* f = std::get_if<BoxFilter>(&filter)) {
        const auto put = [&](int x, int y, const Px& v) { put_integer(out, x, y, v); };
        ref_separable(s, frame, job, f->h, f->v, arithmetic(std::vector<int32_t>(size_t(2 * f->h + 1), 1)),
                      arithmetic(std::vector<int32_t>(size_t(2 * f->v + 1), 1)), put);
    } else if (const auto* f = std::get_if<MinMaxFilter>(&filter)) {
        const auto put = [&](int x, int y, const Px& v) { put_real(out, x, y, v); };
        ref_separable(s, frame, job, f->h, f->v, min_max(f->max), min_max(f->max), put);
    } else if (const auto* f = std::get_if<NonlinearGaussFilter>(&filter)) {
        ref_nonlinear(*f, s, frame, job, out);
    } else if (const auto* f = std::get_if<IcpFilter>(&filter)) {
        if (f->square) {
            ref_icp_square(*f, s, frame, job, out);
        } else {
            IcpFormulas formulas(*f);
            const Fold fold = [&](const std::vector<Px>& w, const Px& own) { return formulas.fold(*f, w, own); };
            const auto put = [&](int x, int y, const Px& v) { put_real(out, x, y, v); };
            ref_separable(s, frame, job, f->h, f->v, fold, fold, put);
        }
    }
    out.finish();
    report_progress(job.progress, 1);
}

} // namespace vlr
