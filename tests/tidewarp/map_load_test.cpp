/*
 * Checks how a stored position map is laid onto an opened picture's map. apply_map_data copies the
 * stored pairs over the top-left corner, optionally extrapolates the rest in the model's mode, and
 * renders the result. load_map reads a file and asks its questions through a callback; it leaves
 * the model alone when an answer is No to the type question or the file is bad. Stored maps here
 * are displaced from the identity, so each loaded pair can be traced to its source.
 */
#include "exchange/map_file.h"
#include "base/error.h"
#include "imaging/file_io.h"
#include "tidewarp/core/map_load.h"
#include "tidewarp/core/render.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace tidewarp;

namespace {

// Opens a w x h picture with a fixed colour pattern in x and y, so the model starts with the
// identity map.
Model open_model(int w, int h) {
    vlr::Picture pic;
    pic.rgb = vlr::RgbMap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pic.rgb(x, y) = {uint8_t(x * 7 + y), uint8_t(y * 13), uint8_t(x ^ y)};
    pic.format = "BMP";
    Model m;
    open_picture(m, std::move(pic));
    return m;
}

// A stored map whose positions are distinct offsets from the identity.
vlr::MapFileData stored_map(int w, int h, long double tag = 2) {
    vlr::MapFileData d;
    d.tag1 = d.tag2 = tag;
    d.width = w;
    d.height = h;
    d.positions = vlr::PositionMap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) d.positions(x, y) = {x + 0.25L * ((x * 3 + y) % 5), y - 0.5L * ((x + 2 * y) % 3)};
    return d;
}

TEST(MapLoad, HundredSquareOntoTwoHundredByFiftyWithEachMode) {
    const vlr::MapFileData d = stored_map(100, 100);
    // Column 150 of row 10: Boundary takes column 99, Mirror 99 - 51 = 48, Wrap 150 mod 100 = 50.
    struct Case { Extrapolation mode; int xi; };
    for (const Case c : {Case{Extrapolation::Boundary, 99}, Case{Extrapolation::Mirror, 48}, Case{Extrapolation::Wrap, 50}}) {
        Model m = open_model(200, 50);
        m.extrapolation = c.mode;
        apply_map_data(m, d, /*extrapolate=*/true);
        // Rows 0..49 of columns 0..99 come from the file.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 100; ++x) ASSERT_EQ(m.map(x, y), d.positions(x, y)) << x << "," << y;
        const vlr::SourcePos s = d.positions(c.xi, 10);
        // An extrapolated pixel takes the stored pixel's displacement, not its position: at column
        // 150, the pair from column xi is moved by 150 - xi.
        EXPECT_EQ(m.map(150, 10), (vlr::SourcePos{s.x - c.xi + 150, s.y})) << int(c.mode);
        // Every uncovered pixel follows the rule with the mode's integer form.
        for (int y = 0; y < 50; ++y)
            for (int x = 100; x < 200; ++x) {
                const int xi = int(extrapolate_index(c.mode, x, 99));
                const vlr::SourcePos p = d.positions(xi, y);
                ASSERT_EQ(m.map(x, y), (vlr::SourcePos{p.x - xi + x, p.y})) << x << "," << y;
            }
    }
}

TEST(MapLoad, WithoutExtrapolationUncoveredPixelsKeepTheirPositions) {
    Model m = open_model(6, 5);
    m.map(5, 4) = {1.5L, 2.5L};  // a position set before loading
    const vlr::PositionMap before = m.map;
    // The 4 x 3 stored map covers only the top-left corner. With extrapolation off, the pixel set
    // at (5, 4) and the rest of the identity map stay as they were.
    apply_map_data(m, stored_map(4, 3), /*extrapolate=*/false);
    const vlr::MapFileData d = stored_map(4, 3);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(m.map(x, y), (x < 4 && y < 3) ? d.positions(x, y) : before(x, y)) << x << "," << y;

    // A stored map larger than the picture: the pairs outside are dropped.
    Model small = open_model(3, 2);
    apply_map_data(small, d, true);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(small.map(x, y), d.positions(x, y));
}

TEST(MapLoad, StoredSizeOfOneRepeatsThatOffsetInEveryMode) {
    for (Extrapolation mode : {Extrapolation::Boundary, Extrapolation::Mirror, Extrapolation::Wrap}) {
        Model m = open_model(5, 4);
        m.extrapolation = mode;
        vlr::MapFileData d = stored_map(1, 1);
        // With one stored column and row, the index form of every mode gives 0 for any pixel, so
        // each pixel ends up displaced by (0.75, -2) from itself.
        d.positions(0, 0) = {0.75L, -2};
        apply_map_data(m, d, true);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) ASSERT_EQ(m.map(x, y), (vlr::SourcePos{0.75L + x, -2.0L + y})) << int(mode);
    }
}

TEST(MapLoad, LoadingRendersTheWholePicture) {
    Model m = open_model(5, 3);
    vlr::MapFileData d;
    d.width = 5;
    d.height = 3;
    d.positions = vlr::identity_positions(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) d.positions(x, y).x += 1;  // show the pixel to the right
    apply_map_data(m, d, false);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(m.shown(x, y), m.colour(std::min(x + 1, 4), y)) << x << "," << y;
}

TEST(MapLoad, CommandAsksTheQuestionsAndChangesNothingOnNoOrBadFile) {
    const vlr::test::TempDir tmp("tw_mapload");
    const fs::path& dir = tmp.path();
    const std::string odd = (dir / "odd.dat").string(), good = (dir / "good.dat").string(),
                      cut = (dir / "cut.dat").string();
    std::vector<uint8_t> bytes = vlr::encode_map_file(stored_map(4, 3).positions);
    vlr::write_file_atomic(good, bytes);
    vlr::write_file_atomic(cut, std::span<const uint8_t>(bytes.data(), bytes.size() - 1));
    bytes[0] = 0x82;
    bytes[5] = 0x40;  // first tag 3
    vlr::write_file_atomic(odd, bytes);

    std::vector<std::string> asked;
    // Builds a question callback that records each question and returns the scripted replies in
    // order. at() throws if more questions come than replies were given.
    auto answer = [&](std::vector<bool> replies) {
        return [&asked, replies, i = size_t(0)](const std::string& q) mutable {
            asked.push_back(q);
            return replies.at(i++);
        };
    };

    // Tags 3 answered No: nothing changes.
    Model m = open_model(6, 5);
    const Model fresh = m;
    // No to the type question returns false before the extrapolation question is asked, with map
    // and shown picture unchanged.
    EXPECT_FALSE(load_map(m, odd, answer({false})));
    EXPECT_EQ(asked, std::vector<std::string>{vlr::kMapDifferentTypeQuestion});
    EXPECT_EQ(m.map, fresh.map);
    EXPECT_EQ(m.shown, fresh.shown);

    // Tags 3 answered Yes, then Yes: loaded and extrapolated.
    asked.clear();
    EXPECT_TRUE(load_map(m, odd, answer({true, true})));
    EXPECT_EQ(asked, (std::vector<std::string>{vlr::kMapDifferentTypeQuestion, vlr::kMapExtrapolateQuestion}));
    const vlr::SourcePos p = stored_map(4, 3).positions(3, 2);
    // Pixel (5, 4) lies beyond the 4 x 3 stored map. It receives the stored pair at (3, 2),
    // shifted by the two columns and two rows between them.
    EXPECT_EQ(m.map(5, 4), (vlr::SourcePos{p.x + 2, p.y + 2}));

    // Good tags: only the extrapolation question.
    asked.clear();
    Model g = open_model(6, 5);
    EXPECT_TRUE(load_map(g, good, answer({false})));
    EXPECT_EQ(asked, std::vector<std::string>{vlr::kMapExtrapolateQuestion});
    // No to extrapolation still loads the corner, but (5, 4) keeps its identity position.
    EXPECT_EQ(g.map(5, 4), (vlr::SourcePos{5, 4}));

    // A truncated file: an error naming it, no question, nothing changed.
    asked.clear();
    Model t = open_model(6, 5);
    try {
        load_map(t, cut, answer({true, true}));
        ADD_FAILURE() << "truncated file accepted";
    } catch (const vlr::Error& e) {
        EXPECT_NE(std::string(e.what()).find(cut), std::string::npos);
    }
    EXPECT_TRUE(asked.empty());
    // fresh was opened at the same size, so its identity map is what an untouched model holds.
    EXPECT_EQ(t.map, fresh.map);
}

} // namespace
