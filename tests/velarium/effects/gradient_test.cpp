/*
 * Tests the functional gradient from key points to painted pixels: key positions and colour
 * interpolation, the fold rules that turn a z value into a position, the automatic z range and the
 * preview picture, the .grd file's exact round trip and its refusals, and the "gradient" effect
 * both run directly and as the associated effect. Settings are committed into an in-force copy
 * before a GradientMapper reads positions through it. EffectFixture writes its key points to a
 * temporary .grd file and applies the registered effect with a fixed plane rectangle, adding
 * whatever keys a test appends.
 */
#include "velarium/effects/gradient.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/commands/associated_effect.h"
#include "velarium/document/document.h"
#include "velarium/effects/associated.h"
#include "velarium/effects/registry.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace vlr {
namespace {

// Builds a key point in one expression so the test tables stay one line per key.
keypoint key(uint8_t r, uint8_t g, uint8_t b, uint8_t a, long double pos, std::string name = "C") {
    keypoint k;
    k.red = r, k.green = g, k.blue = b, k.alpha = a, k.position = pos, k.name = std::move(name);
    return k;
}

// Reads in binary so the "\r\n" line ends are compared byte for byte; a file that cannot be opened
// yields an empty string.
std::string bytes_of(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(Gradient, KeyPositionsAndInterpolation) {
    // Black added with the slider at 0, white next with the slider at 10000.
    const std::vector<keypoint> bw{key(0, 0, 0, 255, key_position(0, 0)), key(255, 255, 255, 255, key_position(10000, 1))};
    EXPECT_EQ(bw[0].position, 0);
    // The extra 1e-7 for index 1 keeps a later key at the same slider just above an earlier one,
    // as the pair at 628 also checks.
    EXPECT_EQ(bw[1].position, 1 + 1e-7L);
    // Because the last key sits at 1 + 1e-7, 0.5 lies a hair under half way, so 255 x 0.49999995
    // rounds to 127, not 128.
    EXPECT_EQ(gradient_colour(bw, 0.5L), (GradientColour{127, 127, 127, 255}));
    // Positions outside the keys' span clamp to the nearest end key.
    EXPECT_EQ(gradient_colour(bw, -3), (GradientColour{0, 0, 0, 255}));
    EXPECT_EQ(gradient_colour(bw, 2), (GradientColour{255, 255, 255, 255}));
    // A NaN position takes the first key point; no key points give nothing.
    EXPECT_EQ(gradient_colour(bw, std::numeric_limits<long double>::quiet_NaN()), (GradientColour{0, 0, 0, 255}));
    EXPECT_EQ(gradient_colour({}, 0.5L), GradientColour{});

    // Three segments: the colour and the alpha mix within the segment that holds p.
    const std::vector<keypoint> three{key(255, 0, 0, 0, 0), key(0, 255, 0, 255, 0.5L), key(0, 0, 255, 255, 1)};
    // Alpha mixes like the colours: 0 to 255 half way gives 127.5, which also rounds to 128.
    EXPECT_EQ(gradient_colour(three, 0.25L), (GradientColour{128, 128, 0, 128}));  // 127.5 -> 128 (even)
    // 0.875 is three quarters of the way through the green-to-blue segment.
    EXPECT_EQ(gradient_colour(three, 0.875L), (GradientColour{0, 64, 191, 255}));  // 63.75, 191.25
    // Two key points at one place: the segment of length 0 takes its upper key point.
    const std::vector<keypoint> step{key(255, 0, 0, 255, 0), key(0, 0, 0, 255, 0.5L), key(9, 9, 9, 255, 0.5L),
                                     key(0, 0, 0, 255, 1)};
    EXPECT_EQ(gradient_colour(step, 0.5L), (GradientColour{9, 9, 9, 255}));
}

TEST(Gradient, SameSliderKeepsOrderAndSortingIsByPosition) {
    std::vector<keypoint> keys{key(1, 0, 0, 255, key_position(4000, 0), "A")};
    keys.push_back(key(2, 0, 0, 255, key_position(4000, 1), "B"));
    // The tolerance only absorbs long double rounding of the 1e-7 step.
    EXPECT_NEAR(double(keys[1].position - keys[0].position), 1e-7, 1e-15);
    keys.push_back(key(3, 0, 0, 255, key_position(1000, 2), "D"));
    // D has the smallest slider, so it sorts first; A stays before B only through the 1e-7 index
    // step.
    sort_key_points(keys);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].name, "D");
    EXPECT_EQ(keys[1].name, "A");
    EXPECT_EQ(keys[2].name, "B");
    // The label carries the name and the three colour bytes; alpha does not appear.
    EXPECT_EQ(key_point_label(key(255, 0, 7, 1, 0, "C")), "C:(255,0,7)");
}

TEST(Gradient, Folds) {
    GradientMapSettings s;
    s.zmin = -1, s.zmax = 1;
    struct Case {
        GradientFold fold;
        long double z, p;
    };
    // With Zmin -1 and Zmax 1 the span is 2: Wrap at 1.5 gives (1.5 + 1) / 2 = 1.25, whose
    // fraction is 0.25, while Mirror reflects the same 1.25 to 0.75; Mirror at 3.5 gives 2.25, one
    // whole period on, so 0.25 again.
    const Case cases[] = {
        {GradientFold::Wrap, 1.5L, 0.25L},      {GradientFold::Mirror, 1.5L, 0.75L},
        {GradientFold::Boundary, -5, 0},        {GradientFold::Boundary, 5, 1},
        {GradientFold::Boundary, 0, 0.5L},      {GradientFold::Wrap, -1.5L, 0.75L},
        {GradientFold::Mirror, -1.5L, 0.25L},   {GradientFold::Mirror, 3.5L, 0.25L},
    };
    for (const Case& c : cases) {
        s.fold = c.fold;
        s.formula = "x";
        const GradientInForce f = commit_gradient_settings(s);
        GradientMapper m(f);
        EXPECT_NEAR(double(m.position(c.z)), double(c.p), 1e-9) << int(c.fold) << " z=" << double(c.z);
    }
    // Boundary below Zmin and above Zmax: the first and the last key point.
    const std::vector<keypoint> rb{key(255, 0, 0, 255, 0), key(0, 0, 255, 255, 1)};
    s.fold = GradientFold::Boundary;
    // Boundary clamps -9 to position 0 and 9 to position 1, so the end keys are used.
    GradientMapper m(commit_gradient_settings(s));
    EXPECT_EQ(gradient_colour(rb, m.position(-9)), (GradientColour{255, 0, 0, 255}));
    EXPECT_EQ(gradient_colour(rb, m.position(9)), (GradientColour{0, 0, 255, 255}));
}

TEST(Gradient, CommittedAtStartSoTheRangeIsNeverZero) {
    // Reads the shared in-force settings without committing anything, so these defaults must
    // already be there at start.
    const GradientInForce& f = gradient_state().in_force;
    EXPECT_GT(f.r, 0);
    EXPECT_EQ(f.formula, "sin(7*cos(a)+10*d)");
    EXPECT_EQ(f.fold, GradientFold::Mirror);
    EXPECT_EQ(f.width, 640);
}

TEST(Gradient, AutomaticRangeAndRender) {
    GradientMapSettings s;
    s.formula = "2";
    // A formula with one value gets a range of one either side of it, so Zmin stays below Zmax.
    const ZRange constant = automatic_z_range(s);
    EXPECT_EQ(constant.zmin, 1);
    EXPECT_EQ(constant.zmax, 3);
    s.formula = "x*y";
    s.width = 5, s.height = 3;
    const ZRange xy = automatic_z_range(s);
    // The extremes are reached at corners where x and y are both plus or minus 3.142.
    EXPECT_NEAR(double(xy.zmin), -3.142 * 3.142, 1e-12);
    EXPECT_NEAR(double(xy.zmax), 3.142 * 3.142, 1e-12);

    // Alpha 0 everywhere: the bare checkerboard of 10-pixel squares.
    s.formula = "x";
    s.width = 20, s.height = 12;
    const RgbMap bare = render_gradient_map({key(200, 10, 10, 0, 0)}, commit_gradient_settings(s));
    ASSERT_EQ(bare.width(), 20);
    EXPECT_EQ(bare(0, 0), (Rgb{127, 127, 127}));
    EXPECT_EQ(bare(5, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(bare(5, 5), (Rgb{127, 127, 127}));
    EXPECT_EQ(bare(5, 11), (Rgb{255, 255, 255}));
    // An opaque key point covers it.
    const RgbMap solid = render_gradient_map({key(200, 10, 10, 255, 0)}, commit_gradient_settings(s));
    // An opaque key point's colour replaces the checkerboard completely.
    EXPECT_EQ(solid(5, 0), (Rgb{200, 10, 10}));
}

TEST(GradientFile, RoundTripsExactly) {
    const test::TempDir tmp("vlr_grd");
    // The names hold a colon, parentheses and nothing at all, so the name line must be written and
    // read back raw.
    const std::vector<keypoint> keys{key(0, 0, 0, 255, key_position(0, 0), "Black"),
                                     key(12, 34, 56, 78, key_position(3333, 1), "odd name:(1)"),
                                     key(255, 255, 255, 0, key_position(10000, 2), "")};
    const std::string a = tmp.file("a.grd"), b = tmp.file("b.grd");
    write_gradient_file(a, keys);
    // Each key point takes six lines after the count: red, green, blue, alpha, name, then the
    // position in a fixed exponent form with a leading space.
    const std::string head = "3\r\n0\r\n0\r\n0\r\n255\r\nBlack\r\n 0.00000000000000E+0000\r\n";
    EXPECT_EQ(bytes_of(a).substr(0, head.size()), head);
    const std::vector<keypoint> back = read_gradient_file(a);
    ASSERT_EQ(back.size(), 3u);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(back[i].name, keys[i].name);
        EXPECT_EQ(back[i].alpha, keys[i].alpha);
        // The position comes back as its written text parsed again, since the printed digits may
        // round the long double.
        EXPECT_EQ(back[i].position, parse_real(format_real(keys[i].position))) << i;
    }
    EXPECT_EQ(back[1].green, 34);
    // Written again, the file is the same to the byte.
    write_gradient_file(b, back);
    EXPECT_EQ(bytes_of(a), bytes_of(b));
}

TEST(GradientFile, BadFilesAreRefused) {
    const test::TempDir tmp("vlr_grd");
    // One key point's six lines without a count, reused to build the bad files.
    const std::string one = "0\r\n0\r\n0\r\n255\r\nC\r\n 5.00000000000000E-0001\r\n";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"count not a number", "x\r\n" + one},
        {"negative count", "-1\r\n"},
        {"count beyond the lines", "2\r\n" + one},
        {"huge count", "2000000000\r\n" + one},
        {"text after the last key point", "1\r\n" + one + "junk\r\n"},
        {"byte above 255", "1\r\n256\r\n0\r\n0\r\n255\r\nC\r\n 5.00000000000000E-0001\r\n"},
        {"position not a number", "1\r\n0\r\n0\r\n0\r\n255\r\nC\r\nhalf\r\n"},
        {"NaN position", "1\r\n0\r\n0\r\n0\r\n255\r\nC\r\nNAN\r\n"},
    };
    for (const auto& c : cases) {
        const std::string path = tmp.file("bad.grd");
        // Each case overwrites the same path, so no earlier case can leak into the next.
        std::ofstream(path, std::ios::binary) << c.text;
        EXPECT_THROW(read_gradient_file(path), Error) << c.what;
    }
    std::ofstream(tmp.file("good.grd"), std::ios::binary) << "1\r\n" << one;
    // The same key point under a correct count is accepted, so the refusals above come from their
    // defects alone.
    EXPECT_EQ(read_gradient_file(tmp.file("good.grd")).size(), 1u);
    EXPECT_THROW(read_gradient_file(tmp.file("missing.grd")), Error);
}

// A 5 x 2 layer of grey at opacity 10, painted by "x" over 0..1 from red to blue.
struct EffectFixture {
    // Opacity 10 differs from every key's alpha, so each alpha rule leaves a visible trace.
    EffectMaps maps{RgbMap(5, 2, Rgb{50, 50, 50}), OpacityMap(5, 2, uint8_t(10))};
    test::TempDir tmp{"vlr_grd"};
    std::string file;
    EffectFixture(const std::vector<keypoint>& keys) : file(tmp.file("g.grd")) { write_gradient_file(file, keys); }
    void run(const EffectJob& job, std::vector<ParamText> extra = {}) {
        const Effect& e = effect_named("gradient");
        // Formula "x" with x and z both over 0..1 makes z equal x, and Boundary keeps it within
        // the key span.
        std::vector<ParamText> p{{"file", file}, {"formula", "x"}, {"xmin", "0"}, {"xmax", "1"},
                                 {"zmin", "0"},  {"zmax", "1"},    {"fold", "boundary"}};
        p.insert(p.end(), extra.begin(), extra.end());
        e.apply(parse_effect_params(e, p), maps, job);
    }
};

TEST(GradientEffect, PaintsTheRegionAcrossThePlaneRectangle) {
    const Effect& e = effect_named("gradient");
    EXPECT_EQ(e.associated_item, "Functional Gradient");
    EXPECT_EQ(e.description, "Gradient Color");
    EXPECT_EQ(e.writes, EffectWrites::Both);

    // Stored unsorted: the effect sorts what it loads.
    EffectFixture fx({key(0, 0, 255, 255, 1), key(255, 0, 0, 255, 0)});
    EffectJob job;
    job.region = whole_rect(5, 2);
    fx.run(job);
    EXPECT_EQ(fx.maps.rgb(0, 0), (Rgb{255, 0, 0}));
    // Column 1 of 5 sits at x = 0.25: red 191.25 rounds to 191 and blue 63.75 to 64.
    EXPECT_EQ(fx.maps.rgb(1, 1), (Rgb{191, 0, 64}));
    EXPECT_EQ(fx.maps.rgb(4, 0), (Rgb{0, 0, 255}));
    EXPECT_EQ(fx.maps.opacity(2, 1), 255);  // "Foreground": max(o, s)

    // A region one column wide takes Xmin; pixels outside it stay.
    EffectFixture col({key(255, 0, 0, 255, 0), key(0, 0, 255, 255, 1)});
    job.region = LayerRect{3, 0, 3, 1};
    col.run(job);
    // A one-column region places that column at Xmin, so it takes the first key.
    EXPECT_EQ(col.maps.rgb(3, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(col.maps.rgb(2, 1), (Rgb{50, 50, 50}));
    EXPECT_EQ(col.maps.opacity(2, 1), 10);
}

TEST(GradientEffect, AlphaIsTheStrengthWeightedByTheSelection) {
    // Alpha 102 (0.4) everywhere; the selection: 255 on the left column, 0 elsewhere, 128 at (1, 0).
    EffectFixture fx({key(250, 0, 0, 102, 0), key(250, 0, 0, 102, 1)});
    OpacityMap weight(5, 2, uint8_t(0));
    weight(0, 0) = weight(0, 1) = 255;
    weight(1, 0) = 128;
    EffectJob job;
    job.region = whole_rect(5, 2);
    job.weight = &weight;
    fx.run(job);
    // 0.4 x 250 + 0.6 x 50 = 130; strength 102 x 128 div 255 = 51 -> 0.2 x 250 + 0.8 x 50 = 90.
    EXPECT_EQ(fx.maps.rgb(0, 1), (Rgb{130, 30, 30}));
    EXPECT_EQ(fx.maps.opacity(0, 1), 102);
    EXPECT_EQ(fx.maps.rgb(1, 0), (Rgb{90, 40, 40}));
    EXPECT_EQ(fx.maps.opacity(1, 0), 51);
    // Weight 0 gives strength 0, so colour and opacity both stay.
    EXPECT_EQ(fx.maps.rgb(3, 0), (Rgb{50, 50, 50}));
    EXPECT_EQ(fx.maps.opacity(3, 0), 10);

    // "Imprint" leaves pixels of strength 0 alone ((10 x 255) div 256 would be 9).
    EffectFixture im({key(250, 0, 0, 102, 0), key(250, 0, 0, 102, 1)});
    im.run(job, {{"alpha", "imprint"}});
    EXPECT_EQ(im.maps.opacity(3, 0), 10);
    EXPECT_EQ(im.maps.opacity(0, 0), (10 * 153 + 128 * 102) / 256);

    // "Neuter" keeps the opacity; a channel opacity of 0 keeps that channel.
    EffectFixture nt({key(250, 0, 0, 255, 0), key(250, 0, 0, 255, 1)});
    job.weight = nullptr;
    nt.run(job, {{"alpha", "neuter"}, {"channels", "1,0,1"}});
    // Red and blue take the key's 250 and 0, while green's channel opacity of 0 keeps its 50.
    EXPECT_EQ(nt.maps.rgb(2, 0), (Rgb{250, 50, 0}));
    // Neuter leaves the layer's opacity 10 even with full strength.
    EXPECT_EQ(nt.maps.opacity(2, 0), 10);
}

TEST(GradientEffect, RefusesBadSettingsAndFiles) {
    EffectFixture fx({key(250, 0, 0, 255, 0)});
    EffectJob job;
    job.region = whole_rect(5, 2);
    // Each setting is refused by throwing an Error.
    EXPECT_THROW(fx.run(job, {{"zmax", "-1"}}), Error);
    EXPECT_THROW(fx.run(job, {{"mode", "Loud"}}), Error);
    EXPECT_THROW(fx.run(job, {{"xmin", "one"}}), Error);
    EXPECT_THROW(fx.run(job, {{"channels", "1,1"}}), Error);
    // A count of 3 with no key points after it must be refused before any pixel is painted, as the
    // next check shows.
    std::ofstream(fx.file, std::ios::binary) << "3\r\n";
    EXPECT_THROW(fx.run(job), Error);
    EXPECT_EQ(fx.maps.rgb(0, 0), (Rgb{50, 50, 50}));
}

TEST(GradientEffect, RunsAsTheAssociatedEffectsFunctionalGradient) {
    // "Functional Gradient" of "Other effects": the selection bytes weight the gradient's alpha.
    EffectFixture fx({key(250, 0, 0, 255, 0), key(250, 0, 0, 255, 1)});
    Document doc = make_blank_document(4, 2);
    layer& l = doc.layers[0];
    l.bitmap.fill(Rgb{50, 50, 50});
    // Opacity 0 everywhere lets the written opacity show the strength directly.
    l.opacity_map.fill(0);
    doc.selection.fill(0);
    doc.selection(1, 1) = 255;
    doc.selection(2, 1) = 51;
    AssociatedSettings s;
    s.source = EffectSource::Other;
    s.other_effect = "gradient";
    // Only file and formula are given; the plane rectangle and z range keep their defaults.
    s.other_params = {{"file", fx.file}, {"formula", "x"}};
    AssociatedEffect effect(s);
    EXPECT_EQ(effect.description(), "Gradient Color");
    effect.apply(doc, 0, SurfaceRect{0, 0, 3, 1}, true);
    EXPECT_EQ(l.bitmap(1, 1), (Rgb{250, 0, 0}));
    // Selection byte 51 acts as the weight: 255 x 51 div 255 = 51.
    EXPECT_EQ(l.bitmap(2, 1), (Rgb{90, 40, 40}));  // strength 51: 0.2 x 250 + 0.8 x 50
    EXPECT_EQ(l.opacity_map(2, 1), 51);
    EXPECT_EQ(l.bitmap(0, 0), (Rgb{50, 50, 50}));
    // Selection 0 leaves the pixel's colour and opacity as they were.
    EXPECT_EQ(l.opacity_map(0, 0), 0);
}

} // namespace
} // namespace vlr
