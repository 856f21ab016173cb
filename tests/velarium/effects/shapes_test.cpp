// "Shapes and Patterns": the operator table, the painters, the board mapping, parametric drawing with
// its refused steps and clipped segments, preset formatting, implicit coverage (batch and threads
// against the plain rule) and combining into the selection.
#include "velarium/effects/shapes.h"

#include "base/error.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace vlr;
using LD = long double;

// Counts every byte of m that is not zero.
int count_nonzero(const OpacityMap& m) {
    int n = 0;
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) n += m(x, y) != 0;
    return n;
}

// Each case gives the old byte o, the new byte n and the wanted result. Additive saturates (200 +
// 100 -> 255), Substractive clamps at 0 (50 - 80 -> 0), AndNot keeps o & ~n (0xFF, 0x0F -> 0xF0),
// OrNot gives o | ~n (0x00, 0xF0 -> 0x0F), and XorNot gives ~(o ^ n) (0x0F, 0x0F -> 0xFF).
TEST(CombineOperators, TableAndUntouchedList) {
    struct Case { CombineOp op; int o, n, want; };
    const Case cases[] = {
        {CombineOp::Additive, 200, 100, 255}, {CombineOp::Additive, 20, 30, 50},
        {CombineOp::Substractive, 50, 80, 0},  {CombineOp::Substractive, 80, 50, 30},
        {CombineOp::And, 0xF0, 0x3C, 0x30},    {CombineOp::Or, 0xF0, 0x0F, 0xFF},
        {CombineOp::Xor, 0xFF, 0x0F, 0xF0},    {CombineOp::AndNot, 255, 255, 0},
        {CombineOp::AndNot, 0xFF, 0x0F, 0xF0}, {CombineOp::OrNot, 0x00, 0xF0, 0x0F},
        {CombineOp::XorNot, 0x0F, 0x0F, 0xFF}, {CombineOp::Min, 9, 7, 7},
        {CombineOp::Max, 9, 7, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(combine(c.op, uint8_t(c.o), uint8_t(c.n)), c.want) << combine_op_names()[size_t(c.op)];
    // A list with no row chosen combines with "Max", whatever text it shows.
    EXPECT_EQ(combine_op_of_row(-1), CombineOp::Max);
    EXPECT_EQ(combine_op_of_row(4), CombineOp::Xor);
    EXPECT_EQ(combine_op_names().size(), 10u);
}

TEST(CombineBoard, ClearAndClipping) {
    OpacityMap sel(6, 4, uint8_t(100));
    OpacityMap pattern(3, 3, uint8_t(40));
    // "Substractive" with "Clear selection" always yields 0; the rectangle is clipped to the map.
    const auto r = combine_board(sel, pattern, 4, 2, 6, 4, CombineOp::Substractive, true);
    EXPECT_EQ(r, (std::array<int, 4>{4, 2, 5, 3}));
    EXPECT_EQ(sel(4, 2), 0);
    EXPECT_EQ(sel(5, 3), 0);
    EXPECT_EQ(sel(3, 2), 100);
    EXPECT_EQ(sel(4, 1), 100);
    // Without clear the old byte takes part, so Additive gives 100 + 40 = 140.
    combine_board(sel, pattern, 0, 0, 2, 2, CombineOp::Additive, false);
    EXPECT_EQ(sel(0, 0), 140);
}

TEST(Painters, EachPainterAndItsConditions) {
    const int W = 10, H = 10;
    PainterSettings p;
    {
        // Boards are (W + 1) x (H + 1) bytes.
        OpacityMap b(W + 1, H + 1, uint8_t(0));
        p.painter = ShapePainter::Pixel;
        // (5.4, 6.6) rounds to the pixel (5, 7).
        paint_board(b, W, H, 5.4L, 6.6L, p);
        EXPECT_EQ(b(5, 7), 255);
        EXPECT_EQ(count_nonzero(b), 1);
        // 1 < x < W - 1 only: the edges draw nothing.
        paint_board(b, W, H, 1.0L, 5, p);
        paint_board(b, W, H, 5, 9.0L, p);
        paint_board(b, W, H, std::numeric_limits<LD>::infinity(), 5, p);
        EXPECT_EQ(count_nonzero(b), 1);
    }
    {
        OpacityMap b(W + 1, H + 1, uint8_t(0));
        p.painter = ShapePainter::Blur;
        // (4.7, 4.2) rounds to (4, 4). Blur writes a 3 x 3 block there: 255 at the centre, 128 on
        // the four sides and 64 on the corners.
        paint_board(b, W, H, 4.7L, 4.2L, p);
        EXPECT_EQ(b(4, 4), 255);
        EXPECT_EQ(b(3, 4), 128);
        EXPECT_EQ(b(4, 5), 128);
        EXPECT_EQ(b(5, 5), 64);
        EXPECT_EQ(count_nonzero(b), 9);
    }
    {
        OpacityMap b(W + 1, H + 1, uint8_t(0));
        p.painter = ShapePainter::Antialias;
        p.roughness = 0.8L;
        paint_board(b, W, H, 5, 5, p);
        // w = sinc(s / 0.8): s = 0 -> 255, s = 1 -> round(255 sin(1.25) / 1.25) = 194, s = 2 -> 61
        EXPECT_EQ(b(5, 5), 255);
        EXPECT_EQ(b(4, 5), 194);
        // (6, 4) is one step off in both x and y, which counts as s = 2.
        EXPECT_EQ(b(6, 4), 61);
        EXPECT_EQ(count_nonzero(b), 9);
    }
    {
        // "Brush" has no condition: a point on the edge still draws, clipped to 0..W - 1.
        OpacityMap mask(3, 3, uint8_t(77));
        p.painter = ShapePainter::Brush;
        p.brush = &mask;
        OpacityMap b(W + 1, H + 1, uint8_t(0));
        // The 3 x 3 mask is centred on the rounded point (0, 0). Its row and column at -1 are cut
        // off, so 2 x 2 = 4 bytes are written.
        paint_board(b, W, H, 0.2L, 0.4L, p);
        EXPECT_EQ(b(0, 0), 77);
        EXPECT_EQ(b(1, 1), 77);
        EXPECT_EQ(count_nonzero(b), 4);
        // Centred on (10, 10), the mask would cover 9..11 on each axis. Only column 9 and row 9
        // lie inside 0..W - 1, so a single new byte is written.
        paint_board(b, W, H, 10, 10, p);  // x = W: columns up to W - 1 only
        EXPECT_EQ(b(10, 10), 0);
        EXPECT_EQ(b(9, 9), 77);
        p.brush = nullptr;
    }
    {
        // SplineKP paints nothing and only collects accepted points into key_points. It keeps the
        // Pixel range test, so 3.5 is stored and 0.5 is dropped.
        std::vector<BoardPoint> kp;
        p.painter = ShapePainter::SplineKP;
        p.key_points = &kp;
        OpacityMap b(W + 1, H + 1, uint8_t(0));
        paint_board(b, W, H, 3.5L, 4, p);
        paint_board(b, W, H, 0.5L, 4, p);
        ASSERT_EQ(kp.size(), 1u);
        EXPECT_EQ(kp[0].x, 3.5L);
        EXPECT_EQ(count_nonzero(b), 0);
    }
}

TEST(BoardMapping, OrderedBoundsAndCorners) {
    // The bounds are given high before low on both axes, but the mapping orders them. x = -1..1
    // maps to 1..11 and y = -2..2 maps to 1..21, so x = 0 gives 0.5 * 10 + 1 = 6.
    const BoardMapping m(PlotBounds{1, -1, 2, -2}, 11, 21);
    const BoardPoint a = m(-1, -2), b = m(1, 2), c = m(0, 0);
    EXPECT_EQ(a.x, 1);
    EXPECT_EQ(a.y, 1);
    EXPECT_EQ(b.x, 11);  // (W - 1) + 1
    EXPECT_EQ(b.y, 21);
    EXPECT_EQ(c.x, 6);
}

TEST(Segments, ClippedWalkPaintsWhatTheFullWalkPaints) {
    // Random segments, some far outside the board: the clipped walk paints exactly the full walk.
    const int W = 40, H = 30;
    OpacityMap mask(5, 3, uint8_t(200));
    uint32_t s = 12345;
    auto rnd = [&] {
        // A linear congruential step; rnd keeps the top 24 bits of s and scales them to [0, 1).
        s = s * 1664525u + 1013904223u;
        return LD(s >> 8) / LD(1 << 24);
    };
    for (ShapePainter painter : {ShapePainter::Pixel, ShapePainter::Antialias, ShapePainter::Blur, ShapePainter::Brush}) {
        PainterSettings p;
        p.painter = painter;
        p.brush = &mask;
        for (int i = 0; i < 200; ++i) {
            // Every third segment is drawn from a 400-wide span centred on (20, 15), so its ends
            // often lie far off the 40 x 30 board. Every seventh segment is vertical (b.x = a.x).
            const LD span = i % 3 == 0 ? 400 : 60;
            const BoardPoint a{rnd() * span - span / 2 + 20, rnd() * span - span / 2 + 15};
            const BoardPoint b{i % 7 == 0 ? a.x : rnd() * span - span / 2 + 20, rnd() * span - span / 2 + 15};
            OpacityMap fast(W + 1, H + 1, uint8_t(0)), plain(W + 1, H + 1, uint8_t(0));
            paint_segment(fast, W, H, a, b, p);
            // The reference walk steps the whole segment without clipping; the fast walk must
            // write exactly the same bytes for every painter.
            paint_segment_reference(plain, W, H, a, b, p);
            ASSERT_EQ(fast, plain) << int(painter) << " segment " << i;
        }
    }
    // A segment from a point 10^30 away ends at once and still paints its part on the board.
    PainterSettings p;
    p.painter = ShapePainter::Pixel;
    OpacityMap b(W + 1, H + 1, uint8_t(0));
    // With one end at -10^30 both (5, 10) and (20, 10) must be lit, so the far end cannot cost a
    // walk of that length.
    paint_segment(b, W, H, BoardPoint{-1e30L, 10.5L}, BoardPoint{20, 10.5L}, p);
    EXPECT_EQ(b(20, 10), 255);
    EXPECT_EQ(b(5, 10), 255);
    // A NaN end writes nothing at (10, 3).
    paint_segment(b, W, H, BoardPoint{std::numeric_limits<LD>::quiet_NaN(), 3}, BoardPoint{20, 3}, p);
    EXPECT_EQ(b(10, 3), 0);
}

std::vector<ParametricSystem> one_curve(const std::string& x, const std::string& y, LD t0, LD t1, LD dt) {
    // Wraps one curve in a system whose five coefficients are {1, 0, 0, 0, 0}; the same slot takes
    // a preset's abcde further down.
    return {make_parametric_system(x, y, t0, t1, dt, {1, 0, 0, 0, 0})};
}

TEST(Parametric, DrawsTheCurveAndRefusesBadSteps) {
    const int W = 100, H = 100;
    ParametricDrawing d;
    d.painter.painter = ShapePainter::Pixel;
    auto sys = one_curve("cos(t)*0.9", "sin(t)*0.9", 0, 6.3L, 0.01L);
    OpacityMap b(W + 1, H + 1, uint8_t(0));
    draw_parametric(b, W, H, sys, d);
    // (0.9, 0) maps to (0.95 * 99 + 1) = 95.05; the centre stays empty.
    EXPECT_EQ(b(95, 50), 255);
    EXPECT_EQ(b(50, 50), 0);
    EXPECT_GT(count_nonzero(b), 100);

    struct Bad { LD t0, t1, dt; PlotBounds bounds; const char* message; };
    // dt of 0 or below is refused; 1e9 / 1e-3 = 1e12 points exceeds the 5e7 limit; and x bounds
    // 1..1 span nothing. In each case the board stays all zero, so the checks run before any
    // painting.
    const Bad bad[] = {
        {0, 1, 0, {}, "dt must be greater than 0."},
        {0, 1, -0.1L, {}, "dt must be greater than 0."},
        {0, 1e9L, 1e-3L, {}, "Too many points: (t1 - t0) / dt is above 50000000."},
        {0, 1, 0.1L, PlotBounds{1, 1, -1, 1}, "Limitele de reprezentare nu sunt definite corespunzator."},
    };
    for (const Bad& c : bad) {
        auto s = one_curve("t", "t", c.t0, c.t1, c.dt);
        // Each case copies d, so it keeps the Pixel painter and only its bounds change.
        ParametricDrawing dd = d;
        dd.bounds = c.bounds;
        OpacityMap bb(W + 1, H + 1, uint8_t(0));
        try {
            draw_parametric(bb, W, H, s, dd);
            ADD_FAILURE() << c.message;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(count_nonzero(bb), 0);
    }
}

TEST(Parametric, LineJoinsPointsAndCancelStops) {
    const int W = 50, H = 50;
    ParametricDrawing d;
    d.painter.painter = ShapePainter::Pixel;
    // Two points (t = 0 and t = 1) far apart: without "Line" two dots, with it a row of pixels.
    auto sys = one_curve("t*1.6-0.8", "0", 0, 1, 1);
    OpacityMap dots(W + 1, H + 1, uint8_t(0)), line(W + 1, H + 1, uint8_t(0));
    draw_parametric(dots, W, H, sys, d);
    d.line = true;
    draw_parametric(line, W, H, sys, d);
    EXPECT_EQ(count_nonzero(dots), 2);
    EXPECT_GT(count_nonzero(line), 35);
    // A progress that says stop ends the drawing with Cancelled.
    auto long_curve = one_curve("sin(t)", "cos(t)", 0, 1000, 0.001L);
    OpacityMap b(W + 1, H + 1, uint8_t(0));
    // The callback returns false once done reaches 0.05, and draw_parametric then throws
    // Cancelled. The curve has 1000 / 0.001 = 1e6 points, so it is stopped well before the end.
    EXPECT_THROW(draw_parametric(b, W, H, long_curve, d, [](double done) { return done < 0.05; }), Cancelled);
}

TEST(Parametric, AutoBoundsAndParameterSet) {
    auto sys = one_curve("cos(t)", "2*sin(t)", 0, 6.3L, 0.001L)[0];
    // The bounds come out about 2% of the span wider on each side: cos spans 2, giving
    // -1.04..1.04, and 2 sin spans 4, giving up to 2.08.
    const PlotBounds b = parametric_auto_bounds(sys, 0.001L, nullptr, 640, 480);
    EXPECT_NEAR(double(b.x0), -1.04, 1e-3);
    EXPECT_NEAR(double(b.x1), 1.04, 1e-3);
    EXPECT_NEAR(double(b.y1), 2.08, 1e-3);
    OpacityMap brush(65, 49);
    // A 65 x 49 brush on a 640 x 480 board pushes x1 out by 65 / 640 and y0 out by 49 / 480.
    const PlotBounds wide = parametric_auto_bounds(sys, 0.001L, &brush, 640, 480);
    EXPECT_NEAR(double(wide.x1 - b.x1), 65.0 / 640, 1e-9);
    EXPECT_NEAR(double(b.y0 - wide.y0), 49.0 / 480, 1e-9);
    // A step of 0 is refused here as well.
    EXPECT_THROW(parametric_auto_bounds(sys, 0, nullptr, 640, 480), Error);

    // Five values spaced evenly from 0 to 1, with both ends included. A count of 1 returns just
    // the start value.
    const std::vector<LD> set = parameter_set(0, 1, 5);
    ASSERT_EQ(set.size(), 5u);
    std::string shown;
    for (LD a : set) shown += shortest_real(a) + " ";
    EXPECT_EQ(shown, "0 0.25 0.5 0.75 1 ");
    EXPECT_EQ(parameter_set(3, 9, 1), std::vector<LD>{3});
}

TEST(Presets, NumberFormat) {
    constexpr LD pi = 3.14159265358979323846264338327950288L;
    // The expectations show the second argument as significant digits and the third as printed
    // decimals. 2 pi = 6.28318... keeps 6.283 and is padded to 6.2830; 24 pi = 75.398... keeps
    // 75.40 and prints 75.4000.
    EXPECT_EQ(fixed_text(2 * pi, 4, 4), "6.2830");
    EXPECT_EQ(fixed_text(-2 * pi, 4, 4), "-6.2830");
    EXPECT_EQ(fixed_text(24 * pi, 4, 4), "75.4000");
    EXPECT_EQ(fixed_text(2.0L / 3, 4, 4), "0.6667");
    EXPECT_EQ(fixed_text(0.001L, 5, 5), "0.00100");
    EXPECT_EQ(fixed_text(0, 4, 4), "0.0000");
    // 12345.6 has more integer digits than 4 significant ones allow, so it switches to exponent
    // form 1.235E+04.
    EXPECT_EQ(fixed_text(12345.6L, 4, 2), "1.235E+04");
    EXPECT_EQ(fixed_text(0.5L, 4, 2), "0.50");
    // The first preset's fields are shown in that format: t1 is 6.2830, dt is 0.00100 and its
    // second coefficient 2/3 is 0.6667.
    const PresetFields f = preset_fields(curve_presets()[0]);
    EXPECT_EQ(curve_presets()[0].name, std::string("Superelipsa"));
    EXPECT_EQ(f.t1, "6.2830");
    EXPECT_EQ(f.dt, "0.00100");
    EXPECT_EQ(f.abcde[1], "0.6667");
    EXPECT_EQ(curve_presets().size(), 14u);
    // Every preset compiles.
    for (const CurvePreset& p : curve_presets()) EXPECT_NO_THROW(make_parametric_system(p.x, p.y, p.t0, p.t1, 0.001L, p.abcde)) << p.name;
}

std::vector<ImplicitSystem> disc(CombineOp op = CombineOp::Max) {
    // One system over abs(x)^2 + abs(y)^2 with the bounds 0 and 1, which the tests read as the
    // unit disc.
    return {make_implicit_system("abs(x)^2+abs(y)^2", 0, 1, 0, op)};
}

TEST(Implicit, CoverageValues) {
    // A grid of 41 x 41 over -1.5..1.5: the unit disc.
    ImplicitGrid g;
    g.bounds = {-1.5L, 1.5L, -1.5L, 1.5L};
    // 40 intervals give 41 samples over -1.5..1.5 in steps of 0.075, so sample 20 is the origin
    // and (0, 0) is the far corner.
    g.dx = g.dy = 40;
    for (ImplicitPainter painter : {ImplicitPainter::Pixel, ImplicitPainter::Antialias4, ImplicitPainter::Antialias9}) {
        g.painter = painter;
        auto sys = disc();
        OpacityMap out(41, 41, uint8_t(0));
        draw_implicit(out, sys, g);
        EXPECT_EQ(out(20, 20), 255) << int(painter);  // interior
        EXPECT_EQ(out(0, 0), 0);
        for (int y = 0; y < 41; ++y)
            for (int x = 0; x < 41; ++x) {
                const int v = out(x, y);
                if (painter == ImplicitPainter::Pixel) ASSERT_TRUE(v == 0 || v == 255);
                if (painter == ImplicitPainter::Antialias4 && v != 0)
                    ASSERT_TRUE(v == 38 || v == 76 || v == 114 || v == 152 || v == 103 || v == 141 || v == 179 || v == 217 || v == 255) << v;
            }
    }
}

TEST(Implicit, BatchAndThreadsEqualThePlainRule) {
    // Several systems with their own operators, grids whose samples do and do not fall on neighbouring
    // centres, and a rectangle cut by the surface (k0, j0 not 0).
    struct Case { PlotBounds b; int dx, dy, k0, j0, w, h; };
    // The third case has dx = 0 on a one-column map. The second has y bounds high before low and a
    // 90 x 75 output cut from a 100 x 81 grid at offset (7, 3).
    const Case cases[] = {
        {{-1, 1, -1, 1}, 63, 47, 0, 0, 64, 48},
        {{-1.3L, 0.7L, 1.1L, -0.9L}, 99, 80, 7, 3, 90, 75},
        {{-2, 2, -1.5L, 1.5L}, 0, 29, 0, 0, 1, 30},
    };
    for (const Case& c : cases)
        for (ImplicitPainter painter : {ImplicitPainter::Pixel, ImplicitPainter::Antialias4, ImplicitPainter::Antialias9}) {
            std::vector<ImplicitSystem> sys{
                make_implicit_system("abs(x)^2+abs(y)^2", 0, 1, 0, CombineOp::Max),
                make_implicit_system("sin(x*7)*cos(y*5)+a", 0.1L, 0.6L, 0.2L, CombineOp::Xor),
                make_implicit_system("x*y", -0.1L, 0.1L, 0, CombineOp::Substractive),
            };
            ImplicitGrid g{c.b, c.dx, c.dy, c.k0, c.j0, painter};
            OpacityMap fast(c.w, c.h, uint8_t(0)), plain(c.w, c.h, uint8_t(0));
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) fast(x, y) = plain(x, y) = uint8_t((x * 7 + y * 13) & 255);
            draw_implicit(fast, sys, g);
            draw_implicit_reference(plain, sys, g);
            ASSERT_EQ(fast, plain) << int(painter) << " " << c.dx;
            EXPECT_GT(count_nonzero(fast), 0);
        }
}

TEST(Implicit, ReversedBoundsMirrorAndPreviewSizes) {
    // The region x > 0.5 with X0 > X1 lands on the left instead of the right.
    std::vector<ImplicitSystem> sys{make_implicit_system("x", 0.5L, 2, 0, CombineOp::Max)};
    // 21 columns over x = -1..1 step by 0.1, so only columns 15..20 hold x >= 0.5. With x bounds
    // reversed, the same band appears at columns 0..5.
    const OpacityMap normal = implicit_preview(sys, 21, 5, PlotBounds{-1, 1, -1, 1}, ImplicitPainter::Pixel);
    const OpacityMap mirrored = implicit_preview(sys, 21, 5, PlotBounds{1, -1, -1, 1}, ImplicitPainter::Pixel);
    EXPECT_EQ(normal(20, 2), 255);
    EXPECT_EQ(normal(0, 2), 0);
    for (int x = 0; x < 21; ++x) EXPECT_EQ(mirrored(x, 2), normal(20 - x, 2)) << x;
    // Sizes below 2 would divide by W - 1 = 0.
    for (auto [w, h] : {std::pair{1, 10}, std::pair{10, 1}, std::pair{0, 0}}) {
        try {
            implicit_preview(sys, w, h, PlotBounds{}, ImplicitPainter::Pixel);
            ADD_FAILURE();
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "The preview needs a width and a height of at least 2.");
        }
    }
}

} // namespace
