// "IFS patterns": choosing systems by weight, the variations, the chaos game's patterns and texture
// against the plain rule, repeatable seeds, the refused weights, the origin restart and ".ifs" files.
#include "velarium/effects/ifs.h"

#include "base/error.h"
#include "base/random.h"
#include "imaging/text_file.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

using namespace vlr;
using LD = long double;

// Builds a system with an empty name and number 1 from its two formulas. Unless overridden, it
// uses weight 1, the linear variation, white, and all five constants a..e at 0.
IfsSystem sys(const std::string& x, const std::string& y, LD p = 1, IfsVariation v = IfsVariation::Linear,
              Rgb c = {255, 255, 255}, std::array<LD, 5> abcde = {0, 0, 0, 0, 0}) {
    return make_ifs_system("", 1, x, y, abcde, p, v, c);
}

TEST(IfsChoice, ByWeights) {
    std::vector<IfsSystem> list{sys("x", "y", 1), sys("x", "y", 1), sys("x", "y", 2)};
    // The cumulative list has one more entry than there are systems. With weights 1, 1, 2 (sum 4)
    // the inner entries are 1/4 and 2/4.
    const std::vector<LD> c = ifs_cumulative(list);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[1], 0.25L);
    EXPECT_EQ(c[2], 0.5L);
    struct Case { LD u; int want; };
    // Each u picks the first system whose upper bound is at least u. So 0.25 still picks system 0
    // while 0.2500001 moves to system 1, and 0.5 stays with 1. u = 0 picks 0.
    for (const Case& k : {Case{0, 0}, Case{0.25L, 0}, Case{0.2500001L, 1}, Case{0.5L, 1}, Case{0.51L, 2}, Case{0.999L, 2}})
        EXPECT_EQ(ifs_choose(c, k.u), k.want) << double(k.u);
    // Over many draws the shares are 1/4, 1/4, 1/2.
    random::seed(99);
    int counts[3] = {};
    // The fixed seed makes the 40000 draws repeatable. The 0.01 tolerance is wide against the
    // expected spread of the shares.
    for (int i = 0; i < 40000; ++i) ++counts[ifs_choose(c, LD(random::next_real()))];
    EXPECT_NEAR(counts[0] / 40000.0, 0.25, 0.01);
    EXPECT_NEAR(counts[1] / 40000.0, 0.25, 0.01);
    EXPECT_NEAR(counts[2] / 40000.0, 0.5, 0.01);
}

TEST(IfsChoice, RefusedWeights) {
    // Three refused lists: all zero (sum 0), one negative inside a positive sum (1 - 1 + 2 = 2),
    // and a lone negative. A negative weight is refused even when the total is positive.
    for (std::vector<LD> weights : {std::vector<LD>{0, 0}, std::vector<LD>{1, -1, 2}, std::vector<LD>{-1}}) {
        std::vector<IfsSystem> list;
        for (LD w : weights) list.push_back(sys("x", "y", w));
        try {
            ifs_cumulative(list);
            ADD_FAILURE();
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "The weights p must not be negative and must not sum to 0.");
        }
    }
}

TEST(IfsVariations, Table) {
    const LD pi = 3.14159265358979323846264338327950288L;
    // Every case starts from (0, 2), so r = 2 and theta = pi / 2. For example, Spherical divides
    // by r squared and gives (0, 2 / 4) = (0, 0.5). Polar gives (theta / pi, r - 1) = (0.5, 1).
    struct Case { IfsVariation v; LD x, y, wx, wy; };
    // (x, y) = (0, 2): r = 2, theta = pi / 2
    const Case cases[] = {
        {IfsVariation::Linear, 0, 2, 0, 2},
        {IfsVariation::Sinus, 0, 2, 0, std::sin(2.0L)},
        {IfsVariation::Spherical, 0, 2, 0, 0.5L},
        {IfsVariation::Swirl, 0, 2, 2 * std::cos(2 + pi / 2), 2 * std::sin(2 + pi / 2)},
        {IfsVariation::Horseshoe, 0, 2, 2 * std::cos(pi), 2 * std::sin(pi)},
        {IfsVariation::Polar, 0, 2, 0.5L, 1},
        {IfsVariation::Heart, 0, 2, 2 * std::cos(pi), -2 * std::sin(pi)},
        {IfsVariation::Disc, 0, 2, 0.5L * std::sin(2 * pi), 0.5L * std::cos(2 * pi)},
        {IfsVariation::Spiral, 0, 2, (1 + std::cos(2.0L)) / 2, (std::cos(pi / 2) - std::sin(2.0L)) / 2},
        {IfsVariation::Hyperbolic, 0, 2, 0.5L, 2 * std::cos(pi / 2)},
        {IfsVariation::Diamond, 0, 2, std::cos(2.0L), std::cos(pi / 2) * std::sin(2.0L)},
    };
    for (const Case& c : cases) {
        LD x = c.x, y = c.y;
        // apply_variation rewrites x and y in place. It returns whether the point could be mapped,
        // so the table insists each case succeeds before comparing.
        ASSERT_TRUE(apply_variation(c.v, x, y));
        EXPECT_NEAR(double(x), double(c.wx), 1e-12) << ifs_variation_names()[size_t(c.v)];
        EXPECT_NEAR(double(y), double(c.wy), 1e-12) << ifs_variation_names()[size_t(c.v)];
    }
    // Julia: the root of r at half the angle, turned by 0 or pi.
    LD x = 0, y = 4;
    // From (0, 4), r = 4 and theta = pi / 2. The result has length sqrt(4) = 2 at angle pi / 4,
    // possibly turned by pi. Only magnitudes are checked, so either turn passes: |x| = 2 cos(pi /
    // 4) = sqrt 2.
    ASSERT_TRUE(apply_variation(IfsVariation::Julia, x, y));
    EXPECT_NEAR(double(std::hypot(x, y)), 2, 1e-12);
    EXPECT_NEAR(double(std::fabs(x)), std::sqrt(2.0), 1e-12);
    // The variations that divide by r refuse the origin (the walk restarts).
    for (IfsVariation v : {IfsVariation::Spherical, IfsVariation::Spiral, IfsVariation::Hyperbolic}) {
        LD ox = 0, oy = 0;
        // At the origin r = 0, so these variations return false instead of dividing by zero.
        EXPECT_FALSE(apply_variation(v, ox, oy));
    }
}

// Only t1 and a fixed seed of 5 are set; every other drawing field keeps its default, so equal
// calls give equal results.
IfsDrawing logarithmic(LD iterations = 20000) {
    IfsDrawing d;
    d.t1 = iterations;
    d.seed = 5;
    return d;
}

TEST(IfsDrawing, ContractionGivesOneBrightPixel) {
    // x/2, y/2 converges to (0, 0), which maps to board (5.5, 5.5): counted at (6, 6) (halves to even).
    std::vector<IfsSystem> list{sys("x/2", "y/2")};
    // A 10 x 10 board yields an 11 x 11 pattern, one cell per grid point from 0 to 10 inclusive.
    const IfsResult r = draw_ifs(list, 10, 10, logarithmic());
    ASSERT_EQ(r.pattern.width(), 11);
    int lit = 0;
    for (int y = 0; y <= 10; ++y)
        for (int x = 0; x <= 10; ++x) lit += r.pattern(x, y) != 0;
    EXPECT_EQ(lit, 1);
    // All hits land on one cell, and that cell reaches the full 255.
    EXPECT_EQ(r.pattern(6, 6), 255);
    // t1 = 100: every iteration is skipped, the pattern is empty.
    const IfsResult none = draw_ifs(list, 10, 10, logarithmic(100));
    EXPECT_EQ(none.pattern, OpacityMap(11, 11, uint8_t(0)));
}

TEST(IfsDrawing, MatchesThePlainRuleAndRepeatsWithTheSeed) {
    // Each drawing gets a freshly built list, so nothing one call does to its list can affect the
    // next.
    auto list = [] {
        // The systems mix three variations, unequal weights (1, 1, 2) and one pure colour each.
        // The Julia system reads a = 0.5 from its constants.
        return std::vector<IfsSystem>{sys("x/2", "y/2", 1, IfsVariation::Linear, {255, 0, 0}),
                                      sys("x/2+0.5", "y/2", 1, IfsVariation::Swirl, {0, 255, 0}),
                                      sys("x/2", "y/2+a", 2, IfsVariation::Julia, {0, 0, 255}, {0.5L, 0, 0, 0, 0})};
    };
    for (IfsMethod method : {IfsMethod::Logarithmic, IfsMethod::Boolean}) {
        IfsDrawing d = logarithmic(30000);
        d.method = method;
        d.texture = true;
        d.bounds = {-1.5L, 1.5L, -1.5L, 1.5L};
        auto a = list(), b = list(), c = list();
        // The same settings go to the fast drawing, the plain reference, and the fast drawing
        // again. The results must agree exactly, not just closely.
        const IfsResult fast = draw_ifs(a, 120, 90, d);
        const IfsResult plain = draw_ifs_reference(b, 120, 90, d);
        const IfsResult again = draw_ifs(c, 120, 90, d);
        EXPECT_EQ(fast.pattern, plain.pattern) << int(method);
        EXPECT_EQ(fast.texture, plain.texture) << int(method);
        EXPECT_EQ(fast.pattern, again.pattern);
        // A non-empty pattern guards against all three calls agreeing only because nothing was
        // drawn.
        EXPECT_NE(fast.pattern, OpacityMap(121, 91, uint8_t(0)));
        if (method == IfsMethod::Logarithmic) {
            // Unlike the (W + 1) x (H + 1) pattern, the logarithmic texture is exactly W x H.
            ASSERT_EQ(fast.texture.width(), 120);  // W x H
            ASSERT_EQ(fast.texture.height(), 90);
        }
    }
}

TEST(IfsDrawing, TextureChannelsWithoutColourStayZero) {
    // Both colours have green only. Neither green is above 200, yet the brightest texture green
    // reaches 255, while red and blue must stay exactly 0 everywhere.
    std::vector<IfsSystem> list{sys("x/2", "y/2", 1, IfsVariation::Linear, {0, 200, 0}),
                                sys("x/2+0.5", "y/2+0.5", 1, IfsVariation::Linear, {0, 100, 0})};
    IfsDrawing d = logarithmic();
    d.texture = true;
    const IfsResult r = draw_ifs(list, 50, 50, d);
    int green = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            ASSERT_EQ(r.texture(x, y).r, 0);
            ASSERT_EQ(r.texture(x, y).b, 0);
            green = std::max<int>(green, r.texture(x, y).g);
        }
    EXPECT_EQ(green, 255);
}

TEST(IfsDrawing, OriginRestartsAndErrors) {
    // 0*x with "Spherical" lands on the origin at every step: the walk restarts from the start point
    // each time and records nothing (no NaN reaches the board).
    std::vector<IfsSystem> list{sys("0*x", "0*y", 1, IfsVariation::Spherical)};
    IfsDrawing d = logarithmic(5000);
    // The walk restarts from (x0, y0) = (0.5, 0.5), which 0*x maps straight back to the origin.
    d.x0 = 0.5L, d.y0 = 0.5L;
    const IfsResult r = draw_ifs(list, 20, 20, d);
    EXPECT_EQ(r.pattern, OpacityMap(21, 21, uint8_t(0)));
    struct Bad { PlotBounds b; int w, h; const char* canvas; const char* preview; };
    // The first case has x0 = x1 = 1, an empty horizontal range; the second has zero width. The
    // drawing and the preview report each error with their own text.
    const Bad bad[] = {{{1, 1, -1, 1}, 10, 10, "Drawing boundaries are incorrect.",
                        "Limitele de reprezentare nu sunt definite corespunzator."},
                       {{-1, 1, -1, 1}, 0, 10, "Either width or height is zero.", "Cel putin o dimensiune a plansei e zero."}};
    for (const Bad& c : bad) {
        d.bounds = c.b;
        try {
            draw_ifs(list, c.w, c.h, d);
            ADD_FAILURE();
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.canvas);
        }
        try {
            ifs_preview(list, c.w, c.h, d);
            ADD_FAILURE();
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.preview);
        }
    }
}

TEST(IfsDrawing, PreviewIsColouredAndAutoBoundsCoverTheAttractor) {
    std::vector<IfsSystem> list{sys("x/2", "y/2", 1, IfsVariation::Linear, {255, 0, 0}),
                                sys("x/2+1", "y/2", 1, IfsVariation::Linear, {0, 0, 255})};
    IfsDrawing d = logarithmic();
    d.bounds = {-0.5L, 2.5L, -1, 1};
    const IfsResult p = ifs_preview(list, 60, 40, d);
    // The preview texture is 61 wide for a 60-wide board, one cell per grid point like the
    // pattern.
    ASSERT_EQ(p.texture.width(), 61);
    int red = 0, blue = 0;
    for (int y = 0; y <= 40; ++y)
        for (int x = 0; x <= 60; ++x) red += p.texture(x, y).r > 0, blue += p.texture(x, y).b > 0;
    EXPECT_GT(red, 10);
    EXPECT_GT(blue, 10);
    // The attractor is the segment 0..2 on the x axis: the bounds add 2% on each side.
    const PlotBounds b = ifs_auto_bounds(list, d);
    EXPECT_NEAR(double(b.x0), -0.04, 1e-3);
    EXPECT_NEAR(double(b.x1), 2.04, 1e-3);
    EXPECT_NEAR(double(b.y0), 0, 1e-9);
}

TEST(IfsList, LineFormat) {
    // A blank name prints as "F" plus the number. The weight p comes first, then a..e. Ordinary
    // values use two decimals, while 12345.6 switches to exponent form.
    IfsSystem s = make_ifs_system(" ", 3, "x", "y", {0.5L, 12345.6L, -1, 0, 2.25L}, 1, IfsVariation::Linear, {});
    EXPECT_EQ(ifs_line(s), "F3:{1.00;0.50;1.235E+04;-1.00;0.00;2.25}");
    EXPECT_EQ(make_ifs_system("Leaf", 1, "x", "y", {}, 1, IfsVariation::Linear, {}).name, "Leaf");
    // The formula is compiled when the system is made, so "x+" fails here rather than at drawing
    // time.
    EXPECT_THROW(make_ifs_system("", 1, "x+", "y", {}, 1, IfsVariation::Linear, {}), EMathParserError);
}

class IfsFiles : public ::testing::Test {
protected:
    // Each test gets its own directory under the test temp folder. It is wiped before the test and
    // removed after it.
    std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "ifs_files_test";
    void SetUp() override {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const std::string& name, const std::string& text) {
        const std::string p = (dir / name).string();
        // Binary mode keeps the "\r\n" endings exactly as the tests write them.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

TEST_F(IfsFiles, RoundTripKeepsE) {
    std::vector<IfsSystem> list{
        make_ifs_system("Leaf", 1, "x*a+y*b", "y/2+c", {0.5L, -0.25L, 1.125L, 3, 0.75L}, 2.5L, IfsVariation::Julia, {10, 20, 30}),
        make_ifs_system("", 2, "x/2", "y/2", {0, 0, 0, 0, -4}, 1, IfsVariation::Polar, {255, 0, 7})};
    const std::string path = (dir / "two.ifs").string();
    write_ifs_file(path, list);
    const std::vector<std::string> lines = read_text_lines(path);
    // One count line plus four lines per system (name, x formula, y formula, numbers) gives 1 + 2
    // * 4 = 9.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "2");
    EXPECT_EQ(lines[1], "F1");
    // The number line order is p, a, b, c, d, then the colour's three bytes, the variation index
    // (13 for Julia), and finally e.
    EXPECT_EQ(lines[4], "2.500000000 0.500000000 -0.250000000 1.125000000 3.000000000 10 20 30 13 0.750000000");
    const std::vector<IfsSystem> back = read_ifs_file(path);
    ASSERT_EQ(back.size(), 2u);
    // The name "Leaf" does not survive. Each system is written and read back as "F" plus its
    // number.
    EXPECT_EQ(back[0].name, "F1");
    EXPECT_EQ(back[1].name, "F2");
    EXPECT_EQ(back[0].x_text, "x*a+y*b");
    EXPECT_EQ(back[0].p, 2.5L);
    EXPECT_EQ(back[0].abcde, (std::array<LD, 5>{0.5L, -0.25L, 1.125L, 3, 0.75L}));
    EXPECT_EQ(back[1].abcde[4], -4);
    EXPECT_EQ(back[0].colour, (Rgb{10, 20, 30}));
    EXPECT_EQ(back[1].variation, IfsVariation::Polar);
}

TEST_F(IfsFiles, OlderLinesAndBadFiles) {
    // Numbers over two lines and no e: e is 0; anything after the variation that is no number is skipped.
    const std::string old = write("old.ifs", "1\r\nF1\r\nx/2\r\ny/2\r\n1.0 0 0\r\n0 0 1 2 3 4 whatever\r\n");
    const std::vector<IfsSystem> s = read_ifs_file(old);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].abcde[4], 0);
    EXPECT_EQ(s[0].colour, (Rgb{1, 2, 3}));
    EXPECT_EQ(s[0].variation, IfsVariation::Horseshoe);
    struct Bad { const char* text; const char* says; };
    // Among the refusals, a count of 0 is out of range, variation 14 is past the last index, 256
    // does not fit a colour byte, and a negative p is refused.
    const Bad bad[] = {
        {"", "ends before"},
        {"x\r\n", "not a number of systems"},
        {"0\r\n", "1 to 10000"},
        {"2\r\nF1\r\nx\r\ny\r\n1 0 0 0 0 0 0 0 0\r\n", "ends before the name of system 2"},
        {"1\r\nF1\r\nx+\r\ny\r\n1 0 0 0 0 0 0 0 0\r\n", "a formula of system 1"},
        {"1\r\nF1\r\nx\r\ny\r\n1 0 0 0 0 0 0 0 14\r\n", "variation of system 1"},
        {"1\r\nF1\r\nx\r\ny\r\n1 0 0 0 0 256 0 0 0\r\n", "colour of system 1"},
        {"1\r\nF1\r\nx\r\ny\r\n-1 0 0 0 0 0 0 0 0\r\n", "negative"},
        {"1\r\nF1\r\nx\r\ny\r\n1 a 0 0 0 0 0 0 0\r\n", "\"a\" of system 1 is not a number"},
    };
    for (const Bad& b : bad) {
        const std::string p = write("bad.ifs", b.text);
        try {
            read_ifs_file(p);
            ADD_FAILURE() << b.text;
        } catch (const Error& e) {
            const std::string m = e.what();
            // Each message must name the file path as well as the specific problem.
            EXPECT_NE(m.find(p), std::string::npos) << m;
            EXPECT_NE(m.find(b.says), std::string::npos) << m;
        }
    }
}

} // namespace
