/*
 * Draws iterated function systems by the chaos game and reads and writes their files. Each system
 * has x and y formulas in two evaluators, a weight p, coefficients a to e, a variation and a
 * colour. The three drawers first check the canvas and gamma, then build the cumulative weights,
 * the iteration range, the evaluator coefficients and the random seed, in that order. They then
 * either paint a board point per step (Boolean) or count hits and colour sums per pixel, shaded by
 * a log density raised to 1 / gamma. ifs_auto_bounds runs the same walk to find the extent of the
 * points.
 */
#include "velarium/effects/ifs.h"

#include "base/error.h"
#include "base/random.h"
#include "imaging/numbers.h"
#include "imaging/text_file.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace vlr {

using LD = long double;

namespace {
constexpr LD kPi = 3.14159265358979323846264338327950288L;
}

// A static list of 14 names, built once on the first call and shared by every caller.
const std::vector<std::string>& ifs_variation_names() {
    static const std::vector<std::string> names{"Linear", "Sinus",  "Spherical",  "Swirl",   "Horseshoe",
                                                "Polar",  "Handkerchief", "Heart", "Disc", "Spiral",
                                                "Hyperbolic", "Diamond", "X", "Julia"};
    return names;
}

IfsSystem make_ifs_system(const std::string& name, int position, const std::string& x, const std::string& y,
                          const std::array<LD, 5>& abcde, LD p, IfsVariation v, Rgb colour) {
    IfsSystem s;
    // A name that is empty or a single blank becomes "F" followed by the position, so position 3
    // gives "F3". Any other name is kept as given.
    s.name = name.empty() || name == " " ? "F" + std::to_string(position) : name;
    s.x_text = x, s.y_text = y;
    s.abcde = abcde, s.p = p, s.variation = v, s.colour = colour;
    // read_ifs_file turns an Error thrown while the formulas are set into a message naming the
    // system.
    s.x.set_expression(x);
    s.y.set_expression(y);
    return s;
}

std::string ifs_line(const IfsSystem& s) {
    // The weight p comes first and then a to e, each separated by ";".
    std::string line = s.name + ":{" + fixed_text(s.p, 4, 2);
    for (LD v : s.abcde) line += ";" + fixed_text(v, 4, 2);
    return line + "}";
}

// Returns false, leaving x and y untouched, when the variation divides by r at the origin or gives
// a value that is not finite. Otherwise it writes the moved point. For example, Spherical at (2,
// 0) has r = 2 and gives (0.5, 0).
bool apply_variation(IfsVariation v, LD& x, LD& y) {
    // "Linear" and "Sinus" need neither r nor theta.
    if (v == IfsVariation::Linear) return std::isfinite(x) && std::isfinite(y);
    if (v == IfsVariation::Sinus) {
        const LD nx = std::sin(x), ny = std::sin(y);
        if (!std::isfinite(nx) || !std::isfinite(ny)) return false;
        x = nx, y = ny;
        return true;
    }
    // r and theta are computed once for all the remaining cases; atan2 puts theta in -pi .. pi, so
    // Polar's x stays within -1 .. 1.
    const LD r = std::sqrt(x * x + y * y), th = std::atan2(y, x);
    LD nx = x, ny = y;
    switch (v) {
    case IfsVariation::Linear: break;
    case IfsVariation::Sinus: nx = std::sin(x), ny = std::sin(y); break;
    case IfsVariation::Spherical:
        if (r == 0) return false;
        nx = x / (r * r), ny = y / (r * r);
        break;
    case IfsVariation::Swirl: nx = r * std::cos(r + th), ny = r * std::sin(r + th); break;
    case IfsVariation::Horseshoe: nx = r * std::cos(2 * th), ny = r * std::sin(2 * th); break;
    case IfsVariation::Polar: nx = th / kPi, ny = r - 1; break;
    case IfsVariation::Handkerchief: nx = r * std::sin(th + r), ny = r * std::cos(th - r); break;
    case IfsVariation::Heart: nx = r * std::cos(r * th), ny = -r * std::sin(r * th); break;
    case IfsVariation::Disc: nx = th / kPi * std::sin(kPi * r), ny = th / kPi * std::cos(kPi * r); break;
    case IfsVariation::Spiral:
        if (r == 0) return false;
        nx = (std::sin(th) + std::cos(r)) / r, ny = (std::cos(th) - std::sin(r)) / r;
        break;
    case IfsVariation::Hyperbolic:
        if (r == 0) return false;
        nx = std::sin(th) / r, ny = r * std::cos(th);
        break;
    case IfsVariation::Diamond: nx = std::sin(th) * std::cos(r), ny = std::cos(th) * std::sin(r); break;
    case IfsVariation::X: {
        const LD s = std::sin(th + r), c = std::cos(th - r);
        nx = r * s * s * s, ny = r * c * c * c;
        break;
    }
    case IfsVariation::Julia: {
        // omega is 0 or pi, each with probability one half, drawn at every use
        const LD omega = random::next_int(2) ? kPi : 0;
        const LD sr = std::sqrt(r);
        nx = sr * std::cos(th / 2 + omega), ny = sr * std::sin(th / 2 + omega);
        break;
    }
    }
    if (!std::isfinite(nx) || !std::isfinite(ny)) return false;
    x = nx, y = ny;
    return true;
}

std::vector<LD> ifs_cumulative(const std::vector<IfsSystem>& systems) {
    LD sum = 0;
    for (const IfsSystem& s : systems) {
        // A NaN weight fails the test !(p >= 0) as well as a negative one.
        if (!(s.p >= 0)) throw Error("The weights p must not be negative and must not sum to 0.");
        sum += s.p;
    }
    // Rejects an empty list (sum 0), all-zero weights and an infinite sum before any division by
    // the sum.
    if (!(sum > 0) || !std::isfinite(sum)) throw Error("The weights p must not be negative and must not sum to 0.");
    // c has one more entry than there are systems: c[0] = 0 and c[k] is the normalised weight of
    // the first k systems. For example, weights 1 and 3 give c = {0, 0.25, 1}.
    std::vector<LD> c(systems.size() + 1, 0);
    for (size_t k = 1; k <= systems.size(); ++k) c[k] = c[k - 1] + systems[k - 1].p / sum;
    return c;
}

int ifs_choose(const std::vector<LD>& c, LD u) {
    const int n = int(c.size()) - 1;
    // The smallest k in 1 .. n - 1 with u <= c(k): c is non-decreasing, so a binary search finds it.
    int lo = 1, hi = n - 1, found = n;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (u <= c[size_t(mid)]) found = mid, hi = mid - 1;
        else lo = mid + 1;
    }
    return found - 1;
}

namespace {

// Finds the same index as ifs_choose by a scan from k = 1; only draw_ifs_reference uses it.
int ifs_choose_linear(const std::vector<LD>& c, LD u) {
    const int n = int(c.size()) - 1;
    for (int k = 1; k <= n - 1; ++k)
        if (u <= c[size_t(k)]) return k - 1;
    return n - 1;
}

// Loads a to e into both evaluators once, so each chaos-game step sets only X, Y and T.
void prepare(std::vector<IfsSystem>& systems) {
    for (IfsSystem& s : systems) {
        TParser* ps[2] = {&s.x, &s.y};
        for (TParser* p : ps) p->A = s.abcde[0], p->B = s.abcde[1], p->C = s.abcde[2], p->D = s.abcde[3], p->E = s.abcde[4];
    }
}

struct Range {
    int64_t first, last;
    // Both ends are inclusive; a last below first counts 0 steps, and the walk then does nothing.
    int64_t count() const { return last >= first ? last - first + 1 : 0; }
};

Range iteration_range(const IfsDrawing& d) {
    // t0 and t1 are rounded to whole iterations. A non-finite end, or more than kMaxIfsIterations
    // steps, throws before any drawing; t0 = 1 and t1 = 1000 give 1000 steps.
    const LD a = std::nearbyint(d.t0), b = std::nearbyint(d.t1);
    if (!std::isfinite(a) || !std::isfinite(b) || (b >= a && b - a + 1 > kMaxIfsIterations))
        throw Error("Too many iterations: t1 - t0 is above " + shortest_real(kMaxIfsIterations) + ".");
    return {int64_t(a), int64_t(b)};
}

void seed_generator(const IfsDrawing& d) {
    // A given seed makes the walk repeat exactly from one run to the next; without one, each run
    // differs.
    if (d.seed) random::seed(*d.seed);
    else random::seed_from_clock();
}

// The chaos game: calls visit(i, x, y, system) for every recorded iteration (i > skip_to), reporting
// progress. The systems' evaluators hold a ... e already.
template <class Visit>
void chaos_game(std::vector<IfsSystem>& systems, const std::vector<LD>& cum, const Range& range, LD x0, LD y0,
                int64_t skip_to, const ProgressFn& progress, Visit visit) {
    LD x = x0, y = y0;
    const int64_t total = range.count();
    report_progress(progress, 0);
    int64_t n = 0;
    // n counts steps from 0 for the progress report, while i is the iteration number each formula
    // sees as T.
    for (int64_t i = range.first; i <= range.last; ++i, ++n) {
        const LD u = LD(random::next_real());
        const int k = ifs_choose(cum, u);
        IfsSystem& s = systems[size_t(k)];
        s.x.X = x, s.x.Y = y, s.x.T = LD(i);
        s.y.X = x, s.y.Y = y, s.y.T = LD(i);
        LD nx = s.x.value(), ny = s.y.value();
        if (!std::isfinite(nx) || !std::isfinite(ny) || !apply_variation(s.variation, nx, ny)) {
            // A point the variation cannot move (the origin where it divides by r), or one that is not
            // finite: the walk starts again from the start point.
            x = x0, y = y0;
        } else {
            x = nx, y = ny;
            // Steps with i <= skip_to still move the point but are not recorded; the drawers pass
            // 100.
            if (i > skip_to) visit(x, y, k);
        }
        // Reports every 262144 steps, when the low 18 bits of n are all set, to keep the report
        // off most steps.
        if ((n & 0x3FFFF) == 0x3FFFF) report_progress(progress, double(n) / double(total));
    }
    report_progress(progress, 1);
}

inline LD density(uint64_t v, LD log_max, LD g) {
    // (ln(v + 1) / ln(max + 1))^g, in 0..1
    return v == 0 ? 0 : std::pow(std::log(LD(v) + 1) / log_max, g);
}

void check_gamma(const IfsDrawing& d) {
    // The test also fails for NaN; the drawers take 1 / gamma as the exponent.
    if (!(d.gamma > 0)) throw Error("Gamma must be greater than 0.");
}

// Counts and colour sums of one drawing.
struct Counters {
    int w = 0, h = 0;
    std::vector<uint32_t> n;
    // One sum per colour channel; they are allocated only when colours are wanted, and add writes
    // them only then.
    std::vector<uint64_t> sum[3];
    bool colours = false;
    Counters(int width, int height, bool with_colours) : w(width), h(height), colours(with_colours) {
        n.assign(size_t(w) * size_t(h), 0);
        if (colours)
            for (auto& s : sum) s.assign(n.size(), 0);
    }
    void add(int x, int y, Rgb c) {
        // The caller must keep x in 0 .. w - 1 and y in 0 .. h - 1; add does no bounds check.
        const size_t at = size_t(y) * size_t(w) + size_t(x);
        ++n[at];
        if (colours) sum[0][at] += c.r, sum[1][at] += c.g, sum[2][at] += c.b;
    }
};

// The shading of counts 0 .. max: the value of f(v) for each count up to a table's length, computed once
// per count (the same call the plain rule makes per pixel), directly above it.
template <class F>
class CountTable {
public:
    CountTable(uint64_t max, F f) : f_(f) {
        // At most 65537 entries are built (counts 0 .. 65536); a larger count calls f on each
        // lookup. For example, max 10 gives 11 entries.
        const size_t n = size_t(std::min<uint64_t>(max, 1u << 16)) + 1;
        values_.resize(n);
        for (size_t v = 0; v < n; ++v) values_[v] = f_(uint64_t(v));
    }
    uint8_t operator()(uint64_t v) const { return v < values_.size() ? values_[size_t(v)] : f_(v); }

private:
    F f_;
    std::vector<uint8_t> values_;
};

OpacityMap shade(const Counters& c, LD g) {
    // m starts at 1, so an empty map gets log_max = ln 2 and every pixel 0 rather than a division
    // by ln 1 = 0.
    uint32_t m = 1;
    for (uint32_t v : c.n) m = std::max(m, v);
    const LD log_max = std::log(LD(m) + 1);
    // round(255 (ln(N + 1) / ln(M + 1))^g)
    const CountTable table(m, [&](uint64_t v) { return uint8_t(std::rint(255 * density(v, log_max, g))); });
    OpacityMap out(c.w, c.h, uint8_t(0));
    for (int y = 0; y < c.h; ++y) {
        uint8_t* row = out.row(y);
        const uint32_t* nrow = c.n.data() + size_t(y) * size_t(c.w);
        for (int x = 0; x < c.w; ++x) row[x] = table(nrow[x]);
    }
    return out;
}

std::array<uint64_t, 3> channel_max(const Counters& c) {
    // Without colours the sum vectors are empty and each maximum stays 0, which channel() then
    // maps to 0.
    std::array<uint64_t, 3> m{0, 0, 0};
    for (int ch = 0; ch < 3; ++ch)
        for (uint64_t v : c.sum[ch]) m[size_t(ch)] = std::max(m[size_t(ch)], v);
    return m;
}

// A channel: 0 when its largest sum is below 2, else round(scale 255 (ln(S + 1) / ln(Mc + 1))^g).
inline uint8_t channel(uint64_t s, uint64_t mc, LD g, LD scale) {
    if (mc < 2) return 0;
    return uint8_t(std::rint(scale * 255 * density(s, std::log(LD(mc) + 1), g)));
}

void check_canvas(const IfsDrawing& d, int W, int H, bool preview) {
    if (d.bounds.degenerate())
        throw Error(preview ? "Limitele de reprezentare nu sunt definite corespunzator." : "Drawing boundaries are incorrect.");
    if (W < 1 || H < 1) throw Error(preview ? "Cel putin o dimensiune a plansei e zero." : "Either width or height is zero.");
    check_gamma(d);
}

} // namespace

IfsResult draw_ifs(std::vector<IfsSystem>& systems, int W, int H, const IfsDrawing& d, const ProgressFn& progress) {
    check_canvas(d, W, H, false);
    const std::vector<LD> cum = ifs_cumulative(systems);
    const Range range = iteration_range(d);
    prepare(systems);
    seed_generator(d);
    const BoardMapping map(d.bounds, W, H);
    // The exponent is the reciprocal of gamma: gamma 2 gives 0.5, which lifts faint pixels.
    const LD g = 1 / d.gamma;
    IfsResult out;
    if (d.method == IfsMethod::Boolean) {
        out.pattern = OpacityMap(W + 1, H + 1, uint8_t(0));
        chaos_game(systems, cum, range, d.x0, d.y0, 100, progress, [&](LD x, LD y, int) {
            const BoardPoint b = map(x, y);
            paint_board(out.pattern, W, H, b.x, b.y, d.painter);
        });
        return out;
    }
    // The counters are one pixel wider and taller than the canvas. A point just below W, such as W
    // - 0.4, rounds to W and lands in the extra column instead of outside the vector.
    Counters c(W + 1, H + 1, d.texture);
    chaos_game(systems, cum, range, d.x0, d.y0, 100, progress, [&](LD x, LD y, int k) {
        const BoardPoint b = map(x, y);
        // rint rounds as nearbyint does (halves to even) without keeping the status flags
        if (0 <= b.x && b.x < W && 0 <= b.y && b.y < H)
            c.add(int(std::rint(b.x)), int(std::rint(b.y)), systems[size_t(k)].colour);
    });
    out.pattern = shade(c, g);
    if (d.texture) {
        const std::array<uint64_t, 3> m = channel_max(c);
        auto table = [&](int ch) {
            // Each channel's table captures its own maximum, so one strong channel does not dim
            // the others.
            return CountTable(m[size_t(ch)], [mc = m[size_t(ch)], g](uint64_t s) { return channel(s, mc, g, 1); });
        };
        const auto tr = table(0), tg = table(1), tb = table(2);
        // The texture is W x H and reads the counters with their stride c.w = W + 1, so the extra
        // row and column are never shown.
        out.texture = RgbMap(W, H);
        for (int y = 0; y < H; ++y) {
            Rgb* row = out.texture.row(y);
            for (int x = 0; x < W; ++x) {
                const size_t at = size_t(y) * size_t(c.w) + size_t(x);
                row[x] = Rgb{tr(c.sum[0][at]), tg(c.sum[1][at]), tb(c.sum[2][at])};
            }
        }
    }
    return out;
}

IfsResult ifs_preview(std::vector<IfsSystem>& systems, int W, int H, const IfsDrawing& d, const ProgressFn& progress) {
    check_canvas(d, W, H, true);
    const std::vector<LD> cum = ifs_cumulative(systems);
    const Range range = iteration_range(d);
    prepare(systems);
    seed_generator(d);
    const BoardMapping map(d.bounds, W, H);
    const LD g = 1 / d.gamma;
    IfsResult out;
    if (d.method == IfsMethod::Boolean) {
        out.pattern = OpacityMap(W + 1, H + 1, uint8_t(0));
        chaos_game(systems, cum, range, d.x0, d.y0, 100, progress, [&](LD x, LD y, int) {
            const BoardPoint b = map(x, y);
            paint_board(out.pattern, W, H, b.x, b.y, d.painter);
        });
        return out;
    }
    // The preview always collects colours, whatever d.texture holds, because it always returns a
    // texture.
    Counters c(W + 1, H + 1, true);
    chaos_game(systems, cum, range, d.x0, d.y0, 100, progress, [&](LD x, LD y, int k) {
        const BoardPoint b = map(x, y);
        const LD rx = std::nearbyint(b.x), ry = std::nearbyint(b.y);
        // Unlike draw_ifs, the rounded point may equal W or H, so the extra row and column can be
        // hit too.
        if (0 <= rx && rx <= W && 0 <= ry && ry <= H) c.add(int(rx), int(ry), systems[size_t(k)].colour);
    });
    out.pattern = shade(c, g);
    uint32_t mn = 1;
    for (uint32_t v : c.n) mn = std::max(mn, v);
    const LD log_max = std::log(LD(mn) + 1);
    const std::array<uint64_t, 3> m = channel_max(c);
    out.texture = RgbMap(W + 1, H + 1);
    for (int y = 0; y <= H; ++y) {
        Rgb* row = out.texture.row(y);
        for (int x = 0; x <= W; ++x) {
            const size_t at = size_t(y) * size_t(c.w) + size_t(x);
            // Each channel is scaled by the pixel's own count density o. A pixel with no hits is
            // black, and sparse pixels are darker than in draw_ifs.
            const LD o = density(c.n[at], log_max, g);
            row[x] = Rgb{channel(c.sum[0][at], m[0], g, o), channel(c.sum[1][at], m[1], g, o),
                         channel(c.sum[2][at], m[2], g, o)};
        }
    }
    return out;
}

IfsResult draw_ifs_reference(std::vector<IfsSystem>& systems, int W, int H, const IfsDrawing& d) {
    check_canvas(d, W, H, false);
    const std::vector<LD> cum = ifs_cumulative(systems);
    const Range range = iteration_range(d);
    seed_generator(d);
    // Maps with the ordered bounds itself instead of BoardMapping.
    const PlotBounds b = d.bounds.ordered();
    const LD g = 1 / d.gamma;
    // Plain: a count map and three sum maps, every formula variable written at every step.
    Map<uint32_t> n(W + 1, H + 1, 0u);
    Map<uint64_t> sr(W + 1, H + 1, 0), sg(W + 1, H + 1, 0), sb(W + 1, H + 1, 0);
    OpacityMap board(W + 1, H + 1, uint8_t(0));
    LD x = d.x0, y = d.y0;
    for (int64_t i = range.first; i <= range.last; ++i) {
        const LD u = LD(random::next_real());
        // The linear scan, and the reload of a to e with every variable on each step, repeat what
        // draw_ifs does in a more direct form.
        const int k = ifs_choose_linear(cum, u);
        IfsSystem& s = systems[size_t(k)];
        for (TParser* p : {&s.x, &s.y}) {
            p->A = s.abcde[0], p->B = s.abcde[1], p->C = s.abcde[2], p->D = s.abcde[3], p->E = s.abcde[4];
            p->X = x, p->Y = y, p->T = LD(i);
        }
        LD nx = s.x.value(), ny = s.y.value();
        if (!std::isfinite(nx) || !std::isfinite(ny) || !apply_variation(s.variation, nx, ny)) {
            x = d.x0, y = d.y0;
            continue;
        }
        x = nx, y = ny;
        // Matches the skip_to of 100 that draw_ifs passes to the chaos game.
        if (i <= 100) continue;
        // The lower bound maps to pixel 1 and the upper to W (or H). With W = 640, x = x1 gives bx
        // = 640, which the bx < W test below drops.
        const LD bx = (x - b.x0) / (b.x1 - b.x0) * (W - 1) + 1, by = (y - b.y0) / (b.y1 - b.y0) * (H - 1) + 1;
        if (d.method == IfsMethod::Boolean) {
            paint_board(board, W, H, bx, by, d.painter);
        } else if (0 <= bx && bx < W && 0 <= by && by < H) {
            const int ix = int(std::nearbyint(bx)), iy = int(std::nearbyint(by));
            n(ix, iy) += 1;
            if (d.texture) sr(ix, iy) += s.colour.r, sg(ix, iy) += s.colour.g, sb(ix, iy) += s.colour.b;
        }
    }
    IfsResult out;
    if (d.method == IfsMethod::Boolean) {
        out.pattern = board;
        return out;
    }
    // The count maximum starts at 1 as in shade(); the channel maxima start at 0, and ch() returns
    // 0 below 2.
    uint32_t m = 1;
    uint64_t mr = 0, mg = 0, mb = 0;
    for (int yy = 0; yy <= H; ++yy)
        for (int xx = 0; xx <= W; ++xx) {
            m = std::max(m, n(xx, yy));
            mr = std::max(mr, sr(xx, yy)), mg = std::max(mg, sg(xx, yy)), mb = std::max(mb, sb(xx, yy));
        }
    out.pattern = OpacityMap(W + 1, H + 1, uint8_t(0));
    for (int yy = 0; yy <= H; ++yy)
        for (int xx = 0; xx <= W; ++xx)
            out.pattern(xx, yy) = uint8_t(std::nearbyint(255 * std::pow(std::log(LD(n(xx, yy)) + 1) / std::log(LD(m) + 1), g)));
    if (d.texture) {
        auto ch = [&](uint64_t s, uint64_t mc) -> uint8_t {
            if (mc < 2) return 0;
            return uint8_t(std::nearbyint(255 * std::pow(std::log(LD(s) + 1) / std::log(LD(mc) + 1), g)));
        };
        out.texture = RgbMap(W, H);
        for (int yy = 0; yy < H; ++yy)
            for (int xx = 0; xx < W; ++xx)
                out.texture(xx, yy) = Rgb{ch(sr(xx, yy), mr), ch(sg(xx, yy), mg), ch(sb(xx, yy), mb)};
    }
    return out;
}

PlotBounds ifs_auto_bounds(std::vector<IfsSystem>& systems, const IfsDrawing& d) {
    const std::vector<LD> cum = ifs_cumulative(systems);
    IfsDrawing from = d;
    // The rounded t0 is moved up by one, so the walk is one step shorter than the drawing's.
    from.t0 = std::nearbyint(d.t0) + 1;
    const Range range = iteration_range(from);
    prepare(systems);
    seed_generator(d);
    // If no step is recorded, these opening values stay and the result comes back inverted.
    LD minx = 2147483647, maxx = -2147483647, miny = 2147483647, maxy = -2147483647;
    // Passing the lowest int64 as skip_to records every successful step from the first; no
    // progress is reported.
    chaos_game(systems, cum, range, d.x0, d.y0, std::numeric_limits<int64_t>::min(), {}, [&](LD x, LD y, int) {
        minx = std::min(minx, x), maxx = std::max(maxx, x);
        miny = std::min(miny, y), maxy = std::max(maxy, y);
    });
    // Adds a 2 % margin on each side; points with x from 0 to 10 give -0.2 .. 10.2.
    const LD mx = 0.02L * (maxx - minx), my = 0.02L * (maxy - miny);
    return {minx - mx, maxx + mx, miny - my, maxy + my};
}

// ---- files

void write_ifs_file(const std::string& path, const std::vector<IfsSystem>& systems) {
    std::vector<std::string> lines;
    // The first line is the count. Each system then takes four lines: a name, the x formula, the y
    // formula and one line of numbers.
    lines.push_back(std::to_string(systems.size()));
    char buf[64];
    for (size_t k = 0; k < systems.size(); ++k) {
        const IfsSystem& s = systems[k];
        // The file stores "F" and the 1-based index as the name, not s.name.
        lines.push_back("F" + std::to_string(k + 1));
        lines.push_back(s.x_text);
        lines.push_back(s.y_text);
        std::string nums;
        for (LD v : {s.p, s.abcde[0], s.abcde[1], s.abcde[2], s.abcde[3]}) {
            // p and a to d are written with nine decimals in a field of ten characters.
            std::snprintf(buf, sizeof buf, "%10.9Lf", v);
            nums += std::string(nums.empty() ? "" : " ") + buf;
        }
        nums += " " + std::to_string(s.colour.r) + " " + std::to_string(s.colour.g) + " " + std::to_string(s.colour.b) +
                " " + std::to_string(int(s.variation));
        // e goes after the variation: readers that skip the rest of the line lose only e.
        std::snprintf(buf, sizeof buf, "%10.9Lf", s.abcde[4]);
        nums += std::string(" ") + buf;
        lines.push_back(nums);
    }
    write_text_lines(path, lines);
}

std::vector<IfsSystem> read_ifs_file(const std::string& path) {
    // The lines come from read_text_lines with the limit 16u << 20 (16777216).
    const std::vector<std::string> lines = read_text_lines(path, 16u << 20);
    size_t at = 0;
    // Every message starts with the path, which the catch below uses to tell its own errors apart.
    auto fail = [&](const std::string& what) -> void { throw Error(path + ": " + what); };
    auto next_line = [&](const char* what) -> const std::string& {
        if (at >= lines.size()) fail(std::string("the file ends before ") + what);
        return lines[at++];
    };
    int n = 0;
    try {
        n = integer_from_text(next_line("the number of systems"));
    } catch (const Error& e) {
        // An error already prefixed with the path (the file is empty) passes through unchanged. A
        // parse error of the count becomes a plainer message.
        if (std::string(e.what()).rfind(path, 0) == 0) throw;
        fail("the first line is not a number of systems");
    }
    // The count must be 1 to 10000 before any memory is reserved.
    if (n < 1 || n > 10000) fail("the number of systems must be 1 to 10000");
    std::vector<IfsSystem> out;
    out.reserve(size_t(n));
    for (int k = 1; k <= n; ++k) {
        const std::string sys = "system " + std::to_string(k);
        const std::string name = next_line(("the name of " + sys).c_str());
        const std::string x = next_line(("the x formula of " + sys).c_str());
        const std::string y = next_line(("the y formula of " + sys).c_str());
        // p a b c d R G B variation, separated by blanks or line ends; then e, if the same line has it.
        std::vector<std::string> tokens;
        std::string rest;
        // The nine values may span several lines. rest keeps whatever follows the ninth value on
        // the line that completed them, so e is read only from that line, as write_ifs_file puts
        // it.
        while (tokens.size() < 9) {
            std::istringstream in(next_line(("the numbers of " + sys).c_str()));
            std::string t;
            while (tokens.size() < 9 && in >> t) tokens.push_back(t);
            std::getline(in, rest);
        }
        LD v[5];
        int ints[4];
        for (int i = 0; i < 5; ++i) {
            try {
                v[i] = real_from_text(tokens[size_t(i)]);
            } catch (const Error&) {
                fail("\"" + tokens[size_t(i)] + "\" of " + sys + " is not a number");
            }
        }
        for (int i = 0; i < 4; ++i) {
            try {
                ints[i] = integer_from_text(tokens[size_t(5 + i)]);
            } catch (const Error&) {
                fail("\"" + tokens[size_t(5 + i)] + "\" of " + sys + " is not a whole number");
            }
        }
        for (int i = 0; i < 3; ++i)
            if (ints[i] < 0 || ints[i] > 255) fail("a colour of " + sys + " is not 0 to 255");
        // The variation index must be 0 .. kIfsVariationCount - 1.
        if (ints[3] < 0 || ints[3] >= kIfsVariationCount) fail("the variation of " + sys + " is not 0 to 13");
        // Like ifs_cumulative, this rejects a NaN or negative p; it also rejects an infinite one.
        if (!(v[0] >= 0) || !std::isfinite(v[0])) fail("the weight p of " + sys + " is negative");
        LD e = 0;
        {
            std::istringstream in(rest);
            std::string t;
            if (in >> t) {
                try {
                    e = real_from_text(t);
                } catch (const Error&) {
                    e = 0;  // anything else after the variation is skipped
                }
            }
        }
        try {
            // a to d come from the numbers line and e from the rest of it. A blank name line
            // becomes "F" plus k through make_ifs_system.
            out.push_back(make_ifs_system(name, k, x, y, {v[1], v[2], v[3], v[4], e}, v[0], IfsVariation(ints[3]),
                                          Rgb{uint8_t(ints[0]), uint8_t(ints[1]), uint8_t(ints[2])}));
        } catch (const Error& err) {
            fail("a formula of " + sys + ": " + err.what());
        }
    }
    return out;
}

} // namespace vlr
