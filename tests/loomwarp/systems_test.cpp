/*
 * Writes and reads the stored analytic and differential system files, checks
 * save_displacement_map's output, and applies that map with tidewarp's command-line path. A
 * fixture gives each test its own temporary folder. The file format is checked as raw text: a
 * count line, then one line per field, each ended by CRLF. Damaged files keep the entries read in
 * full before the damage and set the damaged flag.
 */
#include "loomwarp/core/systems.h"

#include "exchange/map_file.h"
#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "tidewarp/core/headless.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using namespace loomwarp;

class LoomwarpSystems : public ::testing::Test {
protected:
    // Builds a full path to name inside the test's temporary folder.
    std::string path(const std::string& name) const { return (tmp.path() / name).string(); }
    // The folder lives as long as the fixture and is removed with it.
    const vlr::test::TempDir tmp{"lw_systems"};
};

// Reads the file in binary mode, so CRLF line ends reach the comparison unchanged.
std::string text_of(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(LoomwarpSystems, BothFilesRoundTripWithExactReals) {
    // Each entry holds a name, two formulas and a conversion number.
    const std::vector<AnalyticSystem> an = {{"swirl", "d", "a+d", 3}, {"shift", "x+1", "y", 2}};
    const std::vector<DifferentialSystem> num = {{"duffing", "y", "x-x^3", "x", "y", "y", "x", 0.1L, 1, 0.1L},
                                                 {"other", "1", "0", "x", "y", "0", "0", -2.5L, 1e-5L, 0.25L}};
    write_analytic_systems(path(kAnalyticFile), an);
    write_differential_systems(path(kDifferentialFile), num);
    // A count line, then four lines per analytic entry, all ending in CRLF.
    EXPECT_EQ(text_of(path(kAnalyticFile)), "2\r\nswirl\r\nd\r\na+d\r\n3\r\nshift\r\nx+1\r\ny\r\n2\r\n");
    // Reals are written as text in a fixed exponent form. The dt of 0.1 appears as this line.
    EXPECT_NE(text_of(path(kDifferentialFile)).find("\r\n 1.00000000000000E-0001\r\n"), std::string::npos);
    const auto a = read_analytic_systems(path(kAnalyticFile));
    const auto n = read_differential_systems(path(kDifferentialFile));
    EXPECT_FALSE(a.damaged);
    EXPECT_FALSE(n.damaged);
    EXPECT_EQ(a.entries, an);
    EXPECT_EQ(n.entries, num);  // 0.1 comes back as the same 80-bit value
    // empty lists write the single line "0"
    write_analytic_systems(path("empty.txt"), {});
    EXPECT_EQ(text_of(path("empty.txt")), "0\r\n");
    // A missing file reads as an empty list, not as damage.
    EXPECT_TRUE(read_analytic_systems(path("missing.txt")).entries.empty());
    EXPECT_FALSE(read_analytic_systems(path("missing.txt")).damaged);
}

TEST_F(LoomwarpSystems, DamagedFilesKeepTheEntriesReadWhole) {
    struct Case { const char* text; size_t kept; bool differential; };
    const Case cases[] = {
        {"3\r\na\r\nx\r\ny\r\n2\r\nb\r\nx\r\n", 1, false},      // the second entry is cut short
        {"two\r\n", 0, false},                                   // the count is not a number
        {"2\r\na\r\nx\r\ny\r\nCartesian\r\n", 0, false},        // the conversion is not a number
        {"1\r\nn\r\ny\r\nx\r\nx\r\ny\r\ny\r\nx\r\n0.1\r\n1\r\nabc\r\n", 0, true},  // dt is not a number
        {"", 0, false},
    };
    for (const Case& c : cases) {
        // The temporary stream is flushed and closed at the end of the statement, before the reads
        // below.
        std::ofstream(path("f.txt"), std::ios::binary) << c.text;
        // The file is read twice, once for the entry count and once for the damaged flag.
        const size_t kept = c.differential ? read_differential_systems(path("f.txt")).entries.size()
                                           : read_analytic_systems(path("f.txt")).entries.size();
        const bool damaged = c.differential ? read_differential_systems(path("f.txt")).damaged
                                            : read_analytic_systems(path("f.txt")).damaged;
        EXPECT_EQ(kept, c.kept) << c.text;
        EXPECT_TRUE(damaged) << c.text;
    }
    // f.txt still holds the last case, the empty file. The error text names the file.
    EXPECT_NE(read_analytic_systems(path("f.txt")).error.find("f.txt"), std::string::npos);
}

TEST_F(LoomwarpSystems, SaveMapWritesTheMapFileTidewarpLoads) {
    vlr::RgbMap src(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) src(x, y) = {uint8_t(60 * x), uint8_t(90 * y), 5};
    MappingSettings s;
    s.width = 4, s.height = 3;
    Evaluators ev;
    vlr::RgbMap dest;
    DisplacementMap pos;
    // Default formulas on a 4 x 3 source, so the map has 12 positions.
    run_mapping(src, s, ev, dest, pos, {});
    // The returned name ends in .dat whatever extension was asked for.
    const std::string written = save_displacement_map(path("map.png"), pos);
    EXPECT_EQ(written, path("map.dat"));
    EXPECT_EQ(fs::file_size(written), 168u);  // 6 (4 + 2 x 12)
    const vlr::MapFileData data = vlr::load_map_file(written);
    EXPECT_TRUE(data.tags_ok());  // no question about the data type
    EXPECT_EQ(data.width, 4);
    EXPECT_EQ(data.height, 3);
    EXPECT_NEAR(double(data.positions(2, 1).x), pos(2, 1).x, 1e-9);
    EXPECT_NEAR(double(data.positions(2, 1).y), pos(2, 1).y, 1e-9);
    // An empty map is refused with an error.
    EXPECT_THROW(save_displacement_map(path("none.dat"), DisplacementMap()), vlr::Error);
}

// A map saved by Loomwarp and applied by `tidewarp --apply-map` gives Loomwarp's picture, up to the
// map file's precision.
TEST_F(LoomwarpSystems, TidewarpAppliesTheSavedMapToTheSameEffect) {
    vlr::RgbMap src(48, 36);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x) src(x, y) = {uint8_t(5 * x), uint8_t(7 * y), uint8_t((x * y) % 256)};
    MappingSettings s;
    s.width = 48, s.height = 36;
    // Positions that stay inside the source mean no extrapolation mode affects the result.
    s.analytic = {"x*0.8+sin(4*y)/20", "y*0.8+cos(3*x)/20", Conversion::Cartesian};  // stays inside the picture
    Evaluators ev;
    vlr::RgbMap dest;
    DisplacementMap pos;
    run_mapping(src, s, ev, dest, pos, {});
    const std::string map = save_displacement_map(path("m.dat"), pos);
    // Written as a BMP without opacity, as input for the tidewarp command.
    vlr::write_file_atomic(path("in.bmp"), vlr::encode_bmp(src, nullptr));
    std::ostringstream out, err;
    // run_apply_map returns 0 on success. err holds the messages printed on failure.
    ASSERT_EQ(tidewarp::run_apply_map({"--apply-map", map, path("in.bmp"), path("out.bmp")}, out, err), 0) << err.str();
    const vlr::RgbMap back = vlr::load_picture(path("out.bmp")).rgb;
    ASSERT_EQ(back.width(), 48);
    int differing = 0;
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 48; ++x) {
            const vlr::Rgb a = back(x, y), b = dest(x, y);
            // The map file keeps less precision than the run, so each channel may differ by 1.
            EXPECT_LE(std::abs(a.r - b.r), 1) << x << "," << y;
            EXPECT_LE(std::abs(a.g - b.g), 1) << x << "," << y;
            EXPECT_LE(std::abs(a.b - b.b), 1) << x << "," << y;
            differing += !(a == b);
        }
    // Fewer than 86 of the 1728 pixels may differ at all.
    EXPECT_LT(differing, 48 * 36 / 20);
    EXPECT_FALSE(dest == src);
}

} // namespace
