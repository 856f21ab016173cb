/*
 * Checks the brush file format: a profile is stored as tagged 6-byte reals (tags 1 and 2, then
 * width, height and the values row by row divided by 255), and reading back rounds each value
 * times 255 to an opacity. Each test works in a temporary directory that the fixture creates in
 * SetUp and removes in TearDown. Loading goes through BrushSettings::load_texture, and malformed
 * files must raise an Error whose message names the file while leaving the settings unchanged.
 */
#include "velarium/canvas/brush_file.h"

#include "base/error.h"
#include "base/random.h"
#include "imaging/file_io.h"
#include "imaging/real48.h"
#include "velarium/canvas/brush_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vlr {
namespace {

namespace fs = std::filesystem;

class BrushFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the directory name keeps test processes that run at the same time from
        // sharing files.
        dir_ = fs::temp_directory_path() / ("vlr_brush_file_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& p, const std::vector<uint8_t>& bytes) const {
        // Writes the bytes as given, with no format checks, so the malformed cases reach the
        // reader exactly as built.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    fs::path dir_;
};

// Concatenates the 6-byte Real48 encoding of each value, so n values give 6n bytes. The two tags
// therefore fill the first 12 bytes.
std::vector<uint8_t> reals(std::initializer_list<long double> values) {
    std::vector<uint8_t> out;
    for (long double v : values) {
        const Real48 r = encode_real48(v);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

TEST_F(BrushFileTest, BytesOfASmallProfileAreTheTaggedRealsRowByRow) {
    // 3 x 1: 255, 0, 127.5 are written as 1, 0, 0.5.
    Map<float> profile(3, 1);
    profile(0, 0) = 255.0f;
    profile(1, 0) = 0.0f;
    profile(2, 0) = 127.5f;
    const std::vector<uint8_t> expected = {
        0x81, 0, 0, 0, 0, 0,     // 1.0
        0x82, 0, 0, 0, 0, 0,     // 2.0
        0x82, 0, 0, 0, 0, 0x40,  // width 3
        0x81, 0, 0, 0, 0, 0,     // height 1
        0x81, 0, 0, 0, 0, 0,     // 255 / 255
        0, 0, 0, 0, 0, 0,        // 0
        0x80, 0, 0, 0, 0, 0,     // 127.5 / 255
    };
    EXPECT_EQ(encode_brush_file(profile), expected);

    const std::string p = path("small.dat");
    write_brush_file(p, profile);
    // The file on disk must hold exactly the bytes that encode_brush_file returns.
    EXPECT_EQ(read_file(p), expected);
    // Values come back as round(v x 255): 127.5 rounds to even.
    const OpacityMap d = read_brush_file(p);
    ASSERT_EQ(d.width(), 3);
    ASSERT_EQ(d.height(), 1);
    EXPECT_EQ(d(0, 0), 255);
    EXPECT_EQ(d(1, 0), 0);
    EXPECT_EQ(d(2, 0), 128);
}

TEST_F(BrushFileTest, RoundTripOfARealProfileAndResizeToFit) {
    random::seed(7);
    BrushSettings settings;  // 41 x 41 presets profile
    settings.set_opacity(500);
    const std::string p = path("brush.dat");
    write_brush_file(p, settings.profile());
    // The file keeps the profile before the opacity factor: reading gives the profile preview.
    EXPECT_EQ(read_brush_file(p), settings.profile_preview());

    // A 41 x 41 file loaded with "Resize brush to fit loaded data" gives radii 21 and unlocks.
    BrushSettings loaded;
    loaded.load.file = p;
    loaded.load.resize_to_fit = true;
    ASSERT_TRUE(loaded.load_texture());
    EXPECT_EQ(loaded.source(), ProfileSource::Load);
    EXPECT_FALSE(loaded.lock());
    EXPECT_EQ(loaded.radius_x(), 21);
    EXPECT_EQ(loaded.radius_y(), 21);
    // The mask spans 2r + 1 pixels per axis: radius 21 gives 43.
    EXPECT_EQ(loaded.mask().width(), 43);
    EXPECT_EQ(loaded.mask().height(), 43);
    // Sampling at i Wd / W: column 0 row 0 is the file's corner, the centre is near full.
    EXPECT_EQ(loaded.mask()(0, 0), read_brush_file(p)(0, 0));
    EXPECT_EQ(loaded.mask()(21, 21), 255);
}

TEST_F(BrushFileTest, MalformedFilesThrowNamingTheFileAndChangeNothing) {
    // The good file holds the tags, a 2 x 2 size and four values, 8 reals or 48 bytes in all. The
    // truncated copies cut it at 47 bytes, at the 12 tag bytes, and 5 bytes into the first tag.
    std::vector<uint8_t> good = reals({1, 2, 2, 2, 0.5, 0.5, 0.5, 0.5});
    std::vector<uint8_t> truncated_value(good.begin(), good.end() - 1);
    std::vector<uint8_t> tags_only(good.begin(), good.begin() + 12);
    std::vector<uint8_t> short_tag(good.begin(), good.begin() + 5);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"wrong first tag", reals({3, 2, 1, 1, 0.5}), "Unknown file format."},
        {"wrong second tag", reals({1, 1, 1, 1, 0.5}), "Unknown file format."},
        {"cut inside a tag", short_tag, "truncated"},
        {"tags without sizes", tags_only, "truncated"},
        {"last value cut", truncated_value, "truncated"},
        {"fewer values than the size", reals({1, 2, 3, 2, 0.5, 0.5}), "truncated"},
        {"more values than the size", reals({1, 2, 1, 1, 0.5, 0.5}), "does not match"},
        {"huge sizes", reals({1, 2, 1e9L, 1e9L, 0.5}), "truncated"},
        {"size overflowing 64 bits", reals({1, 2, 4e18L, 4e18L, 0.5}), "not valid"},
        {"zero width", reals({1, 2, 0, 1}), "not valid"},
        {"negative height", reals({1, 2, 1, -1, 0.5}), "not valid"},
    };
    // A width and height of 1e9 give 1e18 cells, which fits in 64 bits, so that file fails as
    // truncated. 4e18 squared exceeds 64 bits, so that file is rejected as not valid before any
    // values are read.
    random::seed(1);
    BrushSettings settings;
    // These copies are kept so each failed load can be checked to leave the same shared data in
    // place, not an equal rebuild.
    const BrushProfile profile = settings.profile();
    const OpacityMap mask = settings.mask();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p = path("bad.dat");
        write(p, c.bytes);
        settings.load.file = p;
        settings.load.resize_to_fit = true;
        try {
            settings.load_texture();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(p), std::string::npos) << m;
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
        }
        // After every failure the settings must keep the state from construction: the profile and
        // mask, Lock on, radius 20 and the Presets source.
        EXPECT_TRUE(settings.profile().shares_with(profile));
        EXPECT_TRUE(settings.mask().shares_with(mask));
        EXPECT_TRUE(settings.lock());
        EXPECT_EQ(settings.radius_x(), 20);
        EXPECT_EQ(settings.source(), ProfileSource::Presets);
    }
    // The same bytes with a proper length do load.
    write(path("good.dat"), good);
    // 0.5 times 255 is 127.5, which rounds to the even 128.
    EXPECT_EQ(read_brush_file(path("good.dat"))(1, 1), 128);
}

TEST_F(BrushFileTest, SaveNameGetsTheDatExtension) {
    // The extension is replaced when present and appended when absent.
    EXPECT_EQ(with_dat_extension("/a/b/brush.png"), "/a/b/brush.dat");
    EXPECT_EQ(with_dat_extension("/a/b/brush"), "/a/b/brush.dat");
}

} // namespace
} // namespace vlr
