// The `parametric`, `implicit` and `ifs` entries: each draws over the region of the surface into the
// selection map it is given, leaves every other byte, and repeats with the process generator's seed.
#include "velarium/effects/registry.h"

#include "base/error.h"
#include "base/random.h"
#include "velarium/effects/ifs.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

using namespace vlr;

// Drawing keeps a 60 x 40 layer whose colour is (1, 2, 3) and whose opacity is 9 everywhere, so
// any opacity byte that is no longer 9 was written by the effect under test.
struct Drawing {
    EffectMaps maps;
    Drawing() {
        maps.rgb = RgbMap(60, 40, Rgb{1, 2, 3});
        maps.opacity = OpacityMap(60, 40, uint8_t(9));
    }
    // apply looks the entry up by name and checks that it declares a selection write. It parses
    // the text parameters against that entry and runs it with only the job region set. The default
    // region covers columns 10..49 and rows 5..34, both ends inclusive.
    void apply(const char* name, std::vector<ParamText> params, LayerRect region = {10, 5, 49, 34}) {
        const Effect& e = effect_named(name);
        EXPECT_EQ(e.writes, EffectWrites::Selection);
        EffectJob job;
        job.region = region;
        e.apply(parse_effect_params(e, params), maps, job);
    }
    // Counts opacity bytes outside the inclusive rectangle r that differ from 9; for the default
    // region that checks 60*40 - 40*30 = 1200 bytes.
    int changed_outside(LayerRect r) const {
        int n = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x)
                if ((x < r.x1 || x > r.x2 || y < r.y1 || y > r.y2) && maps.opacity(x, y) != 9) ++n;
        return n;
    }
};

TEST(ShapeEntries, DrawIntoTheRegionOfTheSelection) {
    const LayerRect region{10, 5, 49, 34};
    for (const char* name : {"parametric", "implicit", "ifs"}) {
        Drawing r;
        std::vector<ParamText> p;
        // Only ifs gets explicit parameters: one contracting map with the julia variation and
        // 20000 iterations. parametric and implicit run on their defaults.
        if (std::string(name) == "ifs") p = {{"x", "x*0.9+0.3"}, {"y", "y*0.9+0.1"}, {"variation", "julia"}, {"iterations", "20000"}};
        r.apply(name, p, region);
        int lit = 0;
        // The bounds are inclusive, as in changed_outside, because x2 and y2 name the last column
        // and row of the region.
        for (int y = region.y1; y <= region.y2; ++y)
            for (int x = region.x1; x <= region.x2; ++x) lit += r.maps.opacity(x, y) != 9;
        EXPECT_GT(lit, 20) << name;
        EXPECT_EQ(r.changed_outside(region), 0) << name;
        // The colour map must come out untouched, because these entries write only the selection.
        EXPECT_EQ(r.maps.rgb(0, 0), (Rgb{1, 2, 3}));
    }
    // "clear" with "Substractive": the whole region becomes 0.
    Drawing r;
    // With "clear" the old bytes are dropped first, and subtracting from nothing clamps to 0, so
    // both the corner (10, 5) and an inner point read 0.
    r.apply("implicit", {{"operator", "substractive"}, {"clear", "true"}}, region);
    EXPECT_EQ(r.maps.opacity(10, 5), 0);
    EXPECT_EQ(r.maps.opacity(30, 20), 0);
    EXPECT_EQ(r.changed_outside(region), 0);
}

TEST(ShapeEntries, PresetsAndRefusals) {
    Drawing a, b;
    // The Astroida preset must give exactly the same opacity bytes as its fields typed out by
    // hand.
    a.apply("parametric", {{"preset", "Astroida"}});
    b.apply("parametric", {{"x", "cos(t)^3"}, {"y", "sin(t)^3"}, {"t1", "6.2830"}, {"a", "0"}});
    EXPECT_EQ(a.maps.opacity, b.maps.opacity);
    Drawing c;
    try {
        c.apply("parametric", {{"dt", "0"}});
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "dt must be greater than 0.");
    }
    // A region one column wide (x1 = x2 = 3) leaves W = 0, and the entry refuses it with an Error.
    EXPECT_THROW(c.apply("parametric", {}, LayerRect{3, 3, 3, 30}), Error);  // W = 0
    EXPECT_THROW(c.apply("ifs", {{"file", "/nonexistent/x.ifs"}}), Error);
}

TEST(ShapeEntries, IfsRepeatsWithTheSeedAndReadsFiles) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "shape_entries_test";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "fern.ifs").string();
    // Each of the three systems halves x and y; one adds no shift, one adds 0.5 to x, one adds 0.5
    // to y, and each has its own colour.
    write_ifs_file(file, {make_ifs_system("", 1, "x/2", "y/2", {}, 1, IfsVariation::Linear, {255, 0, 0}),
                          make_ifs_system("", 2, "x/2+0.5", "y/2", {}, 1, IfsVariation::Linear, {0, 255, 0}),
                          make_ifs_system("", 3, "x/2", "y/2+0.5", {}, 1, IfsVariation::Linear, {0, 0, 255})});
    // run reseeds the process generator before each drawing, so the bytes depend only on the seed:
    // seeds 7 and 7 must match and 8 must differ.
    auto run = [&](uint32_t seed) {
        random::seed(seed);
        Drawing r;
        r.apply("ifs", {{"file", file}, {"iterations", "3000"}, {"method", "boolean"}, {"painter", "pixel"}});
        return r.maps.opacity;
    };
    const OpacityMap one = run(7), two = run(7), other = run(8);
    EXPECT_EQ(one, two);
    EXPECT_NE(one, other);
    std::filesystem::remove_all(dir);
}

} // namespace
