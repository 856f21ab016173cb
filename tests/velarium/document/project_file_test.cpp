/*
 * Tests saving and loading a layered picture project: a CRLF text file plus a sibling "_files"
 * folder holding one 32-bit BMP per layer, named by zero-based layer index. Most tests build a
 * fixed document with sample_document(), save or render it, and then either compare it field by
 * field after reading it back or spoil the text or the bitmaps and check the message. The line
 * helpers split_lines, join_lines, set_line and layer_line work together to edit single fields of
 * a saved text by line number. Other tests cover progress callbacks and cancelling, exact byte
 * output, how much malformed text is still accepted, and whether a failed save leaves the old
 * files in place.
 */
#include "velarium/document/project_file.h"

#include "imaging/bmp.h"
#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace vlr {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the CRLF endings of the project text come back unchanged
// and byte comparisons stay exact.
std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& path, const std::string& bytes) {
    // Truncates any earlier content, so a shorter spoiled text fully replaces a longer saved one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void put_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    put(path, std::string(bytes.begin(), bytes.end()));
}

// A layer whose pixels and opacity bytes all differ from their neighbours.
layer patterned_layer(std::string name, int x, int y, int w, int h, BlendMode mode, float opacity, uint32_t id,
                      std::vector<std::string> equations = {"a", "b", "c"}) {
    // Colours depend on px, py and id through uint8_t truncation. For example, pixel (1, 2) of the
    // layer with id 17 is (42, 140, 50) with opacity byte 186. The largest layers used here keep
    // the green and opacity formulas above zero, so they do not wrap. The equations vector must
    // hold at least three entries, one per channel.
    layer l;
    l.name = std::move(name);
    l.x = x;
    l.y = y;
    l.width = w;
    l.height = h;
    l.blend_mode = mode;
    l.opacity = opacity;
    l.id = id;
    l.bitmap = RgbMap(w, h);
    l.opacity_map = OpacityMap(w, h);
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            l.bitmap(px, py) = Rgb{uint8_t(px * 40 + py), uint8_t(200 - py * 30), uint8_t(id + px * 7 + py * 13)};
            l.opacity_map(px, py) = uint8_t(255 - px * 11 - py * 29);
        }
    for (int c = 0; c < 3; ++c) l.equation(c).set_expression(equations[size_t(c)]);
    return l;
}

// Layer ids 3000000000 and 4294967295 lie above the int range, so they test that ids are kept as
// full uint32 values. The Glow layer's empty green equation and its non-default per-channel
// opacities test fields that other layers leave at their defaults. The three layers hold 12, 10
// and 1 pixels, which the progress test relies on.
Document sample_document() {
    Document doc;
    doc.background_r = 12;
    doc.background_g = 0;
    doc.background_b = 255;
    doc.surface_name = "Sky and sea";
    doc.surface_width = 9;
    doc.surface_height = 7;
    doc.surface_offset_x = -4;
    doc.surface_offset_y = 3;
    doc.view_scale = 0.3f;
    doc.layers.push_back(patterned_layer("Base", -5, -7, 4, 3, BlendMode::Normal, 0.8f, 17));
    doc.layers.push_back(patterned_layer("Glow", 10, -1, 2, 5, BlendMode::BurnL, 0.25f, 3000000000u, {"a*0.5", "", "min(c,0.3)"}));
    doc.layers[1].parameters = "radius 12, soft edge";
    doc.layers[1].opacity_r = 0.5f;
    doc.layers[1].opacity_b = 0.1f;
    doc.layers.push_back(patterned_layer("Top", 0, 0, 1, 1, BlendMode::GeometricMean, 1.0f, 4294967295u));
    // Fields in brace order: name, a nine-character code, scale, two offsets, width, height.
    // ExactText shows that the file writes them in a different order.
    doc.worksurfaces.push_back({"Whole", "AB12CD34E", 0.5f, -4, 3, 9, 7});
    doc.worksurfaces.push_back({"Detail view", "000000000", 4.0f, 10, -20, 640, 480});
    spline_curve closed;
    closed.name = "Curve #1";
    closed.k1 = 0.5L, closed.k2 = -1.25L, closed.k3 = 0.75L, closed.k4 = 0.25L;
    closed.tension = 0.5L, closed.bias = -0.5L, closed.continuity = 0;
    closed.closed = 1;
    // Each point holds two coordinates, four long double values and the computed flag, in the
    // order the spline tests read them back.
    closed.points = {{1, 2, 3.5L, -4, 0.125L, 6, true}, {-10, 20, 0, 0, 1, 1, true}, {100, -200, -0.5L, 2, 3, 4, true}};
    spline_curve open;
    open.name = "open curve";
    open.closed = 0;
    open.points = {{5, 5, 1, 2, 3, 4, true}, {6, 7, -1, -2, -3, -4, true}};
    doc.splines = {closed, open};
    return doc;
}

// Floats are compared with exact equality, so a round trip must reproduce every opacity bit for
// bit. ASSERT_EQ on the count returns early, so the loop never indexes past a shorter list.
void expect_same_layers(const Document& a, const Document& b) {
    ASSERT_EQ(a.layers.size(), b.layers.size());
    for (size_t i = 0; i < a.layers.size(); ++i) {
        SCOPED_TRACE("layer " + std::to_string(i));
        const layer& x = a.layers[i];
        const layer& y = b.layers[i];
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.parameters, y.parameters);
        EXPECT_EQ(x.blend_mode, y.blend_mode);
        EXPECT_EQ(x.x, y.x);
        EXPECT_EQ(x.y, y.y);
        EXPECT_EQ(x.width, y.width);
        EXPECT_EQ(x.height, y.height);
        EXPECT_EQ(x.opacity, y.opacity);
        EXPECT_EQ(x.opacity_r, y.opacity_r);
        EXPECT_EQ(x.opacity_g, y.opacity_g);
        EXPECT_EQ(x.opacity_b, y.opacity_b);
        EXPECT_EQ(x.id, y.id);
        EXPECT_TRUE(x.bitmap == y.bitmap);
        EXPECT_TRUE(x.opacity_map == y.opacity_map);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(x.equation(c).expression(), y.equation(c).expression());
            EXPECT_EQ(x.equation(c).empty(), y.equation(c).empty());
        }
    }
}

// Returns the exception text, or "(loaded)" when loading succeeds, so a case that should have
// failed shows up as a visible mismatch instead of an uncaught success.
std::string load_error(const std::string& path) {
    try {
        load_vlr(path);
    } catch (const Error& e) {
        return e.what();
    }
    return "(loaded)";
}

// Splits on CRLF and returns the pieces between terminators, so a text ending in CRLF gives no
// trailing empty line.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Appends the terminator after every line, including the last, which matches the saved text's
// final CRLF. Passing "\n" yields LF-only text for the tolerance test.
std::string join_lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string out;
    for (const std::string& l : lines) out += l + end;
    return out;
}

TEST(ProjectFile, FolderOfProject) {
    // Only the final ".vlr" is replaced by "_files"; a dot in a directory name such as "b.c"
    // stays.
    EXPECT_EQ(project_folder_of("dir/pic.vlr"), "dir/pic_files");
    EXPECT_EQ(project_folder_of("/a/b.c/my pic.vlr"), "/a/b.c/my pic_files");
    EXPECT_EQ(project_folder_of("pic.vlr"), "pic_files");
}

TEST(ProjectFile, RoundTripKeepsEverything) {
    const vlr::test::TempDir tmp("vlr_project");
    const fs::path& d = tmp.path();
    const std::string path = (d / "pic.vlr").string();
    const Document doc = sample_document();
    save_vlr(doc, path);
    // Bitmaps are numbered from zero, so the third layer's file is 2.bmp.
    ASSERT_TRUE(fs::exists(d / "pic_files" / "2.bmp"));

    std::vector<std::string> warnings;
    const Document back = load_vlr(path, &warnings);
    EXPECT_TRUE(warnings.empty());
    expect_same_layers(doc, back);
    EXPECT_EQ(back.background_r, 12);
    EXPECT_EQ(back.background_g, 0);
    EXPECT_EQ(back.background_b, 255);
    EXPECT_EQ(back.surface_name, doc.surface_name);
    EXPECT_EQ(back.surface_width, 9);
    EXPECT_EQ(back.surface_height, 7);
    EXPECT_EQ(back.surface_offset_x, -4);
    EXPECT_EQ(back.surface_offset_y, 3);
    EXPECT_EQ(back.view_scale, 0.3f);
    EXPECT_EQ(back.worksurfaces, doc.worksurfaces);
    EXPECT_EQ(back.splines, doc.splines);  // the key points were saved with `computed` true

    EXPECT_TRUE(back.has_file);
    EXPECT_EQ(back.file_name, path);
    EXPECT_EQ(back.caption, path);
    EXPECT_TRUE(back.history.empty());
    EXPECT_TRUE(back.selection == OpacityMap(9, 7, 0));
    // The loaded document also gets fresh state that is not stored in the file: a file name and
    // caption equal to the path, an empty history, and a 9 x 7 selection of zeros sized from the
    // surface.
    EXPECT_EQ(back.surface_id.size(), 9u);

    // Saving what was loaded writes the same bytes again.
    const std::string first = bytes_of(path);
    // Saving the loaded document again must reproduce the first file byte for byte, which also
    // confirms that loading loses nothing the writer uses.
    save_vlr(back, path);
    EXPECT_EQ(bytes_of(path), first);
}

TEST(ProjectFile, LoadingReportsProgressByLayerPixels) {
    const vlr::test::TempDir tmp("vlr_project");
    const fs::path& d = tmp.path();
    const std::string path = (d / "pic.vlr").string();
    Document doc = sample_document();
    // Mode 70 is outside the list, so a full load gives exactly one warning; the cancelled loads
    // below must give none.
    doc.layers[1].blend_mode = BlendMode(70);  // a warning that must come only with a finished load
    save_vlr(doc, path);

    // Layers of 4 x 3, 2 x 5 and 1 x 1 pixels: after each of the first two, 12/23 and 22/23 are read.
    std::vector<double> seen;
    std::vector<std::string> warnings;
    const Document back = load_vlr(path, &warnings, [&](double v) {
        seen.push_back(v);
        return true;
    });
    // The callback is called once at 0, after each layer except the last with pixels read over 23,
    // and once at 1. That is 12/23 after the 4 x 3 layer and (12 + 10)/23 after the 2 x 5 layer,
    // with no call after the 1 x 1 layer before the final 1.0.
    EXPECT_EQ(seen, (std::vector<double>{0.0, 12.0 / 23, 22.0 / 23, 1.0}));
    expect_same_layers(doc, back);
    EXPECT_EQ(warnings.size(), 1u);

    // The callback returns false on its stop_at-th call: 1 cancels at the starting 0, 3 at 22/23,
    // and 4 at the final 1.0. The load must throw Cancelled exactly there and produce no warnings,
    // even when only the last call refuses.
    for (size_t stop_at : {1u, 3u, 4u}) {
        size_t calls = 0;
        warnings.clear();
        EXPECT_THROW(load_vlr(path, &warnings, [&](double) { return ++calls < stop_at; }), Cancelled);
        EXPECT_EQ(calls, stop_at);
        EXPECT_TRUE(warnings.empty()) << stop_at;
    }
}

TEST(ProjectFile, SplinePointsReadBackAsComputed) {
    Document doc = sample_document();
    for (spline_curve& s : doc.splines)
        for (spline_key_point& k : s.points) k.computed = false;
    // Goes through project_text and parse_project_text alone, so no files are needed; the flag is
    // true after reading even though every point was written with it false.
    const Document back = parse_project_text(project_text(doc), "p.vlr");
    ASSERT_EQ(back.splines.size(), 2u);
    for (const spline_curve& s : back.splines)
        for (const spline_key_point& k : s.points) EXPECT_TRUE(k.computed);
}

TEST(ProjectFile, ExactText) {
    Document doc;
    doc.background_r = 10;
    doc.background_g = 20;
    doc.background_b = 30;
    doc.surface_name = "Surface";
    doc.surface_width = 2;
    doc.surface_height = 2;
    doc.surface_offset_x = -3;
    doc.surface_offset_y = 4;
    doc.view_scale = 1;
    doc.layers.push_back(patterned_layer("Layer 1", -1, 2, 2, 2, BlendMode::Normal, 0.8f, 2147483648u, {"a", "b*0.5", ""}));
    doc.layers[0].opacity_g = 0.5f;
    doc.layers[0].opacity_b = 0;
    doc.layers[0].bitmap(0, 0) = Rgb{1, 2, 3};
    doc.layers[0].opacity_map(0, 0) = 4;
    doc.layers[0].bitmap(1, 1) = Rgb{5, 6, 7};
    doc.layers[0].opacity_map(1, 1) = 8;
    doc.worksurfaces.push_back({"View", "AB12CD34E", 2.0f, 5, -6, 640, 480});
    spline_curve s;
    s.name = "Curve #1";
    s.k1 = 1;
    s.k2 = -0.25L;
    s.closed = 1;
    s.points = {{3, -4, 0.5L, 0, -1, 100, true}};
    doc.splines.push_back(s);

    // Reals are written in a fixed-width scientific form with a sign column and a four-digit
    // exponent. 0.8f appears as 8.00000011920929E-0001 because the float is widened to double
    // before formatting. The worksurface is written as name, code, width, height, offsets and
    // scale, not in brace order. The spline has a line of seven reals beginning with k1 and k2,
    // then the closed flag and the point count, then for each point its two coordinates on one
    // line and its four reals on the next.
    const std::string expected =
        "Velarium de Quorvin, versiunea 1, SH_18_CRS_DTD_SH10_RKG\r\n"
        "1\r\n"
        "FaraIstorie\r\n"
        "10\r\n20\r\n30\r\n"
        "Surface\r\n"
        "2\r\n2\r\n-3\r\n4\r\n"
        " 1.00000000000000E+0000\r\n"
        "Layer 1\r\n"
        "\r\n"
        "0\r\n-1\r\n2\r\n2\r\n2\r\n"
        " 8.00000011920929E-0001\r\n"
        " 1.00000000000000E+0000\r\n"
        " 5.00000000000000E-0001\r\n"
        " 0.00000000000000E+0000\r\n"
        "a\r\nb*0.5\r\n\r\n"
        "2147483648\r\n"
        "1\r\n"
        "View\r\nAB12CD34E\r\n640\r\n480\r\n5\r\n-6\r\n"
        " 2.00000000000000E+0000\r\n"
        "1\r\n"
        "Curve #1\r\n"
        " 1.00000000000000E+0000 -2.50000000000000E-0001  0.00000000000000E+0000  0.00000000000000E+0000"
        "  0.00000000000000E+0000  0.00000000000000E+0000  0.00000000000000E+0000\r\n"
        "1\r\n1\r\n3 -4\r\n"
        " 5.00000000000000E-0001  0.00000000000000E+0000 -1.00000000000000E+0000  1.00000000000000E+0002\r\n";
    EXPECT_EQ(project_text(doc), expected);

    const vlr::test::TempDir tmp("vlr_project");
    const fs::path& d = tmp.path();
    save_vlr(doc, (d / "small.vlr").string());
    // save_vlr writes exactly the text project_text returns, with no extra bytes.
    EXPECT_EQ(bytes_of(d / "small.vlr"), expected);
    // 0.bmp: 32 bits per pixel, rows bottom-up, each pixel blue, green, red, opacity.
    const std::string bmp = bytes_of(d / "small_files" / "0.bmp");
    // A 54-byte header followed by 2 x 2 pixels of 4 bytes each; offset 28 is the BMP
    // bits-per-pixel field.
    ASSERT_EQ(bmp.size(), 54u + 16u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(uint8_t(bmp[28]), 32);
    // Rows are stored bottom-up, so row y = 1 comes first: (0, 1) at offset 54, (1, 1) at 58, and
    // row y = 0 starts at 62 with (0, 0).
    EXPECT_EQ(bmp.substr(54 + 4, 4), std::string("\x07\x06\x05\x08", 4));  // (1, 1), stored first
    EXPECT_EQ(bmp.substr(54 + 8, 4), std::string("\x03\x02\x01\x04", 4));  // (0, 0)
}

// Line numbers (1-based) in the text of sample_document(): the layer blocks start at line 13.
constexpr int kLayerStart = 13;
int layer_line(int layer_index, int field) { return kLayerStart + 15 * layer_index + field - 1; }

TEST(ProjectFile, TolerantReading) {
    // Subtracting 1 from layer_line turns a 1-based line number into a vector index.
    std::vector<std::string> lines = split_lines(project_text(sample_document()));
    lines[0][5] = 'X';                                     // header differs by one character
    lines[size_t(layer_line(0, 3) - 1)] = "77";            // blending modes outside the list
    lines[size_t(layer_line(2, 3) - 1)] = "-1";
    lines[size_t(layer_line(1, 4) - 1)] = "  \t10 and a comment";  // blanks before, text after
    // Joined with "\n", this becomes a CRLF followed by "  -1" on the y line, so the reader must
    // skip the break before the number.
    lines[size_t(layer_line(1, 5) - 1)] = "\r\n  -1";               // a line break before a number
    // Keeps 57 lines, which drops the worksurface count and everything after it.
    lines.resize(size_t(layer_line(3, 1) - 1));             // the file ends after the layers

    std::vector<std::string> warnings;
    const Document back = parse_project_text(join_lines(lines, "\n"), "p.vlr", &warnings);
    ASSERT_EQ(back.layers.size(), 3u);
    EXPECT_EQ(back.layers[0].blend_mode, BlendMode(77));
    EXPECT_EQ(back.layers[2].blend_mode, BlendMode(-1));
    // Text after the number, separated by blanks, is ignored, unlike "4px" in
    // RefusesBrokenProjects, where letters follow the digits directly.
    EXPECT_EQ(back.layers[1].x, 10);
    EXPECT_EQ(back.layers[1].y, -1);
    EXPECT_EQ(back.layers[1].parameters, "radius 12, soft edge");
    EXPECT_EQ(back.layers[2].id, 4294967295u);
    EXPECT_TRUE(back.worksurfaces.empty());
    EXPECT_TRUE(back.splines.empty());
    // The header is still accepted with one changed character. Both out-of-list modes are kept as
    // read and reported in a single warning naming layers 1 and 3; Glow's BurnL is not reported.
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            kHeaderWarning,
                            "Blending modes outside the list in layers 1. Base (mode 77), 3. Top (mode -1); they are "
                            "drawn as \"Normal\"."}));

    // Ending after the stored views: no splines.
    lines = split_lines(project_text(sample_document()));
    // Drops the last line, the spline count and all curve lines counted from the end: the closed
    // curve is 4 + 2 * 3 lines and the open one is 4 + 2 * 2.
    lines.resize(lines.size() - 1 - (4 + 2 * 3) - (4 + 2 * 2));  // drop the splines and their count
    const Document views_only = parse_project_text(join_lines(lines), "p.vlr");
    EXPECT_EQ(views_only.worksurfaces.size(), 2u);
    EXPECT_TRUE(views_only.splines.empty());
}

TEST(ProjectFile, HeaderMismatchStillLoads) {
    const vlr::test::TempDir tmp("vlr_project");
    const fs::path& d = tmp.path();
    const std::string path = (d / "pic.vlr").string();
    save_vlr(sample_document(), path);
    std::string text = bytes_of(path);
    // A lowercase first letter is enough to change the header; the rest of the file stays valid.
    text[0] = 'v';
    put(path, text);
    std::vector<std::string> warnings;
    const Document back = load_vlr(path, &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{kHeaderWarning});
    expect_same_layers(sample_document(), back);
}

// Each case spoils a saved copy of sample_document() and names the message expected.
struct Spoil {
    // Label shown through SCOPED_TRACE when a case fails.
    const char* what;
    std::function<void(const fs::path& project, const fs::path& folder)> spoil;
    // Builds the expected message prefix from the same paths after spoiling, so cases can read the
    // spoiled file to find line numbers.
    std::function<std::string(const fs::path& project, const fs::path& folder)> message;
};

// line is 1-based, like layer_line; the file is rewritten with CRLF endings.
void set_line(const fs::path& project, int line, const std::string& text) {
    std::vector<std::string> lines = split_lines(bytes_of(project));
    lines[size_t(line - 1)] = text;
    put(project, join_lines(lines));
}

TEST(ProjectFile, RefusesBrokenProjects) {
    // Formats the "path: line N: text" prefix used for every text-parsing error.
    const auto at = [](const fs::path& p, int line, const std::string& what) {
        return p.string() + ": line " + std::to_string(line) + ": " + what;
    };
    const std::vector<Spoil> cases = {
        {"truncated text",
         [](auto& p, auto&) {
             std::vector<std::string> lines = split_lines(bytes_of(p));
             lines.resize(size_t(layer_line(2, 5)));
             put(p, join_lines(lines));
         },
         [&](auto& p, auto&) { return at(p, layer_line(2, 6), "the file ends before the layer 3 width"); }},
        {"text cut short", [](auto& p, auto&) { put(p, bytes_of(p).substr(0, 400)); },
         [&](auto& p, auto&) { return at(p, 2, "the layer count 3 is more than the rest of the file can hold"); }},
        {"empty file", [](auto& p, auto&) { put(p, ""); },
         [&](auto& p, auto&) { return at(p, 1, "the file ends before the header"); }},
        {"not a number", [](auto& p, auto&) { set_line(p, layer_line(1, 4), "x"); },
         [&](auto& p, auto&) { return at(p, layer_line(1, 4), "layer 2 x: \"x\" is not a number"); }},
        {"number with trailing letters", [](auto& p, auto&) { set_line(p, layer_line(0, 6), "4px"); },
         [&](auto& p, auto&) { return at(p, layer_line(0, 6), "layer 1 width: \"4px\" is not a number"); }},
        {"integer out of range", [](auto& p, auto&) { set_line(p, layer_line(0, 5), "2147483648"); },
         [&](auto& p, auto&) { return at(p, layer_line(0, 5), "layer 1 y: 2147483648 is out of range"); }},
        {"real out of float range", [](auto& p, auto&) { set_line(p, layer_line(0, 8), "1E39"); },
         [&](auto& p, auto&) { return at(p, layer_line(0, 8), "layer 1 opacity: 1E39 is out of range"); }},
        {"uncompilable formula", [](auto& p, auto&) { set_line(p, layer_line(2, 13), "(a"); },
         [&](auto& p, auto&) {
             // Only the prefix is fixed; the evaluator's own message follows the colon.
             return at(p, layer_line(2, 13), "layer 3 (\"Top\") green equation \"(a\": ");  // + evaluator's text
         }},
        {"huge layer count", [](auto& p, auto&) { set_line(p, 2, "1000000000"); },
         [&](auto& p, auto&) {
             return at(p, 2, "the layer count 1000000000 is more than the rest of the file can hold");
         }},
        {"negative layer count", [](auto& p, auto&) { set_line(p, 2, "-1"); },
         [&](auto& p, auto&) { return at(p, 2, "the layer count -1 is negative"); }},
        {"negative layer size", [](auto& p, auto&) { set_line(p, layer_line(1, 7), "-5"); },
         [&](auto& p, auto&) {
             return at(p, layer_line(1, 7), "layer 2 (\"Glow\") is 2 x -5 pixels; a layer must be at least 1 x 1");
         }},
        {"layer over the pixel limit",
         [](auto& p, auto&) {
             set_line(p, layer_line(0, 6), "100000");
             set_line(p, layer_line(0, 7), "100000");
         },
         [&](auto& p, auto&) {
             // 100000 x 100000 pixels is checked once the height is read, so the error names the
             // height's line.
             return at(p, layer_line(0, 7), "layer 1 (\"Base\") is 100000 x 100000 pixels, more than the limit of " +
                                                std::to_string(max_picture_pixels()));
         }},
        {"negative surface", [](auto& p, auto&) { set_line(p, 9, "-7"); },
         [&](auto& p, auto&) { return at(p, 9, "the surface size 9 x -7 is negative"); }},
        {"zero view scale", [](auto& p, auto&) { set_line(p, 12, "0"); },
         [&](auto& p, auto&) { return at(p, 12, "the view scale 0.00000000000000E+0000 is not positive"); }},
        {"huge key point count", [](auto& p, auto&) {
             std::vector<std::string> lines = split_lines(bytes_of(p));
             // The open curve's last eight lines are name, coefficients, closed flag, point count
             // and two lines for each of its two points, so the count is the fifth line from the
             // end.
             lines[lines.size() - 5] = "99";  // the open curve's key point count
             put(p, join_lines(lines));
         },
         [&](auto& p, auto&) {
             // An index of size - 5 is the 1-based line size - 4.
             return at(p, int(split_lines(bytes_of(p)).size()) - 4,
                       "the curve 2 key point count 99 is more than the rest of the file can hold");
         }},
        {"missing bitmap", [](auto&, auto& f) { fs::remove(f / "1.bmp"); },
         [](auto&, auto& f) { return "Cannot open \"" + (f / "1.bmp").string() + "\""; }},
        {"wrong bitmap size",
         [](auto&, auto& f) {
             // The bitmap is valid and 32-bit but 3 x 2, while Glow is 2 x 5.
             const RgbMap rgb(3, 2);
             const OpacityMap a(3, 2);
             put_bytes(f / "1.bmp", encode_bmp(rgb, &a));
         },
         [](auto&, auto& f) { return (f / "1.bmp").string() + ": 3x2 pixels, the layer is 2x5"; }},
        {"24-bit bitmap", [](auto&, auto& f) { put_bytes(f / "0.bmp", encode_bmp(RgbMap(4, 3))); },
         [](auto&, auto& f) { return (f / "0.bmp").string() + ": 24 bits per pixel; a layer bitmap has 32"; }},
        {"damaged bitmap", [](auto&, auto& f) { put(f / "2.bmp", "BM"); },
         [](auto&, auto& f) { return (f / "2.bmp").string() + ": "; }},
    };
    const vlr::test::TempDir tmp("vlr_project");
    const fs::path& d = tmp.path();
    const fs::path project = d / "pic.vlr";
    const fs::path folder = d / "pic_files";
    for (const Spoil& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh save, so a bitmap spoiled by an earlier case cannot leak
        // into the next.
        fs::remove_all(folder);
        save_vlr(sample_document(), project.string());
        c.spoil(project, folder);
        const std::string message = load_error(project.string());
        const std::string expected = c.message(project, folder);
        // Messages are compared as prefixes so that system or evaluator text after them does not
        // matter; the size check keeps an empty message from passing against an empty expectation.
        EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
        EXPECT_GT(message.size(), 0u);
    }
}

TEST(ProjectFile, SaveLeavesHigherBitmaps) {
    const vlr::test::TempDir tmp("vlr_project");
    const fs::path& d = tmp.path();
    const fs::path folder = d / "pic_files";
    fs::create_directories(folder);
    // Five old files with text bodies; the save of three layers must replace 0 to 2 and leave 3
    // and 4 untouched.
    for (int i = 0; i < 5; ++i) put(folder / (std::to_string(i) + ".bmp"), "old " + std::to_string(i));
    const Document doc = sample_document();
    save_vlr(doc, (d / "pic.vlr").string());
    EXPECT_EQ(bytes_of(folder / "3.bmp"), "old 3");
    EXPECT_EQ(bytes_of(folder / "4.bmp"), "old 4");
    expect_same_layers(doc, load_vlr((d / "pic.vlr").string()));
    // Nothing but the project, its folder and the five bitmaps: no temporary files stay.
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 2);
    // The project directory holds only pic.vlr and pic_files, and the folder holds exactly five
    // entries.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);

    // A document without layers writes nothing.
    save_vlr(Document{}, (d / "empty.vlr").string());
    // Neither the text nor the folder is created for a document with no layers.
    EXPECT_FALSE(fs::exists(d / "empty.vlr"));
    EXPECT_FALSE(fs::exists(d / "empty_files"));
}

TEST(ProjectFile, FailedSaveKeepsOldProject) {
    const vlr::test::TempDir tmp("vlr_project");
    const fs::path& d = tmp.path();
    const fs::path project = d / "pic.vlr";
    const fs::path folder = d / "pic_files";
    const Document old_doc = sample_document();
    save_vlr(old_doc, project.string());
    const std::string old_text = bytes_of(project);
    const std::string old_bmp = bytes_of(folder / "1.bmp");

    ::chmod(folder.c_str(), 0555);
    // If the read-only folder is still writable, as it is for root, the test restores the mode and
    // skips, because the save could not fail.
    if (::access(folder.c_str(), W_OK) == 0) {
        ::chmod(folder.c_str(), 0755);
        GTEST_SKIP() << "the folder stays writable (running as root)";
    }
    Document new_doc = sample_document();
    new_doc.surface_name = "changed";
    new_doc.layers[1].bitmap.fill(Rgb{9, 9, 9});
    // The mode is restored right after the throw, so the checks below and TempDir cleanup can
    // still read and remove the folder.
    EXPECT_THROW(save_vlr(new_doc, project.string()), Error);
    ::chmod(folder.c_str(), 0755);

    EXPECT_EQ(bytes_of(project), old_text);
    EXPECT_EQ(bytes_of(folder / "1.bmp"), old_bmp);
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 2);
    // Three bitmaps and nothing else in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
    const Document back = load_vlr(project.string());
    EXPECT_EQ(back.surface_name, old_doc.surface_name);
    expect_same_layers(old_doc, back);
}

// A folder where the third bitmap goes: every file is written, and the rename of the third one fails
// after the first two were renamed over the old bitmaps. Those are put back: the old project loads as
// it was, and no temporary or kept file stays.
TEST(ProjectFile, SaveFailingAtALaterRenameLeavesTheOldProject) {
    const vlr::test::TempDir tmp("vlr_project");
    const fs::path& d = tmp.path();
    const fs::path project = d / "pic.vlr";
    const fs::path folder = d / "pic_files";
    Document old_doc = sample_document();
    // The old project has two layers, so 0.bmp and 1.bmp exist and the third layer's target is
    // free to be made a directory.
    old_doc.layers.pop_back();
    save_vlr(old_doc, project.string());
    const std::string old_text = bytes_of(project);
    const std::string old_bmp0 = bytes_of(folder / "0.bmp"), old_bmp1 = bytes_of(folder / "1.bmp");
    fs::create_directory(folder / "2.bmp");  // the third bitmap cannot replace a folder

    // New pixels and a new size for the first layer, so mixed files would not load as the old project.
    Document new_doc = sample_document();
    new_doc.surface_name = "changed";
    // A 6 x 2 first layer differs in size from the old 4 x 3, so a mixed set of old text and new
    // bitmap would fail to load.
    new_doc.layers[0] = patterned_layer("Base", 1, 1, 6, 2, BlendMode::Normal, 0.5f, 17);
    new_doc.layers[1].bitmap.fill(Rgb{9, 9, 9});
    try {
        save_vlr(new_doc, project.string());
        ADD_FAILURE() << "saved";
    } catch (const Error& e) {
        // rfind with position 0 is a starts-with test on the error message.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot write \"" + (folder / "2.bmp").string() + "\": ", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(bytes_of(project), old_text);
    EXPECT_EQ(bytes_of(folder / "0.bmp"), old_bmp0);
    EXPECT_EQ(bytes_of(folder / "1.bmp"), old_bmp1);
    EXPECT_EQ(std::distance(fs::directory_iterator(d), fs::directory_iterator()), 2);
    // 0.bmp, 1.bmp and the 2.bmp directory only.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
    const Document back = load_vlr(project.string());
    EXPECT_EQ(back.surface_name, old_doc.surface_name);
    expect_same_layers(old_doc, back);

    // A first save that fails the same way leaves no bitmap of its own behind either.
    const fs::path fresh = d / "fresh.vlr";
    // Here the second bitmap's target is a directory and no earlier save exists, so the bitmap
    // already renamed into place for layer 0 must also be removed.
    fs::create_directories(d / "fresh_files" / "1.bmp");
    EXPECT_THROW(save_vlr(new_doc, fresh.string()), Error);
    EXPECT_FALSE(fs::exists(fresh));
    // Only the blocking 1.bmp directory is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(d / "fresh_files"), fs::directory_iterator()), 1);
}

// A layer with no opaque pixel is stored with opacity bytes 0 and read back so, colours and all: a
// fourth byte of 0 everywhere is the layer's opacity, not a file without one.
TEST(ProjectFile, FullyTransparentLayerStaysTransparent) {
    const vlr::test::TempDir tmp("vlr_project");
    const std::string path = tmp.file("clear.vlr");
    Document doc = sample_document();
    doc.layers[0].opacity_map.fill(0);
    save_vlr(doc, path);
    const Document back = load_vlr(path);
    ASSERT_EQ(back.layers.size(), 3u);
    // The stored colours must still come back, as expect_same_layers checks, not only zero
    // opacity.
    EXPECT_EQ(back.layers[0].opacity_map, OpacityMap(4, 3, 0));
    expect_same_layers(doc, back);
}

} // namespace
} // namespace vlr

namespace vlr {
namespace {

// What the text declares is checked against what the folder holds before layers are made: a text
// declaring thousands of layers beside a folder of three stops at the first missing bitmap, before
// the blocks after it are even read (their broken formula is never reached).
TEST(ProjectFileHostile, DeclaredLayersStopAtTheFirstMissingBitmap) {
    const vlr::test::TempDir tmp("vlr_project");
    const fs::path project = tmp.path() / "pic.vlr";
    save_vlr(sample_document(), project.string());
    std::vector<std::string> lines = split_lines(bytes_of(project));
    // block is layer 3's 15 lines and tail is everything after the layers; the text is then cut to
    // the three layers only.
    const std::vector<std::string> block(lines.begin() + layer_line(2, 1) - 1, lines.begin() + layer_line(3, 1) - 1);
    const std::vector<std::string> tail(lines.begin() + layer_line(3, 1) - 1, lines.end());
    lines.resize(size_t(layer_line(3, 1) - 1));
    constexpr int kDeclared = 20000;
    lines[1] = std::to_string(kDeclared);
    // Appends copies until 20000 blocks exist. The copy added at i == 5 is layer 6, and its red
    // equation is the fourth line from the end: red, green, blue, id.
    for (int i = 3; i < kDeclared; ++i) {
        lines.insert(lines.end(), block.begin(), block.end());
        if (i == 5) lines[lines.size() - 4] = "sin(";  // layer 6's red equation
    }
    lines.insert(lines.end(), tail.begin(), tail.end());
    put(project, join_lines(lines));
    const std::string bmp = (tmp.path() / "pic_files" / "3.bmp").string();
    // Only 0.bmp to 2.bmp exist, so layer 4's bitmap is the first missing one; the broken formula
    // in layer 6 is never reached.
    EXPECT_EQ(load_error(project.string()), "Cannot open \"" + bmp +
                                                "\": No such file or directory (the project declares more layers "
                                                "than its folder holds bitmaps)");
}

// Layer bitmaps are read only when they are regular files: one linked to a FIFO is refused at once.
// With several layers failing, the lowest is named, as a load in layer order would.
TEST(ProjectFileHostile, LayerBitmapsMustBeRegularFilesAndTheLowestErrorIsNamed) {
    const vlr::test::TempDir tmp("vlr_project");
    const fs::path project = tmp.path() / "pic.vlr";
    const fs::path folder = tmp.path() / "pic_files";
    save_vlr(sample_document(), project.string());
    // A FIFO is used because opening one to read would wait for a writer; the refusal must come
    // before any open.
    ASSERT_EQ(::mkfifo((tmp.path() / "pipe").c_str(), 0644), 0);
    fs::remove(folder / "1.bmp");
    fs::create_symlink(tmp.path() / "pipe", folder / "1.bmp");
    // The symlink target is checked, not the link itself.
    EXPECT_EQ(load_error(project.string()), "\"" + (folder / "1.bmp").string() + "\" is not a regular file");
    put(folder / "2.bmp", "BM");
    put(folder / "0.bmp", "BM");
    // 0.bmp, 1.bmp and 2.bmp are all bad now, and the error names 0.bmp.
    EXPECT_EQ(load_error(project.string()).rfind((folder / "0.bmp").string() + ": ", 0), 0u);
}

} // namespace
} // namespace vlr

namespace vlr {
namespace {

// describe_vlr reads the text and the bitmaps' headers: the layers load_vlr gives, without maps, and
// the refusals load_vlr makes of bitmaps of the wrong kind.
TEST(ProjectFileHostile, DescriptionFromTheTextAndTheBitmapHeaders) {
    const vlr::test::TempDir tmp("vlr_project");
    const fs::path project = tmp.path() / "pic.vlr";
    const fs::path folder = tmp.path() / "pic_files";
    save_vlr(sample_document(), project.string());
    const Document loaded = load_vlr(project.string());
    const Document described = describe_vlr(project.string());
    ASSERT_EQ(described.layers.size(), loaded.layers.size());
    for (size_t i = 0; i < loaded.layers.size(); ++i) {
        EXPECT_EQ(described.layers[i].name, loaded.layers[i].name);
        EXPECT_EQ(described.layers[i].width, loaded.layers[i].width);
        // Only the layer fields come back; maps stay empty because only the bitmap headers are
        // read.
        EXPECT_TRUE(described.layers[i].bitmap.empty());
    }
    EXPECT_EQ(described.surface_width, loaded.surface_width);
    // The replacement is wrong in both depth and size; the depth refusal is the one reported, and
    // describe_vlr must give exactly the same text as load_vlr.
    put_bytes(folder / "1.bmp", encode_bmp(RgbMap(3, 2), nullptr));
    const std::string expected = (folder / "1.bmp").string() + ": 24 bits per pixel; a layer bitmap has 32";
    EXPECT_EQ(load_error(project.string()), expected);
    try {
        describe_vlr(project.string());
        ADD_FAILURE() << "described";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), expected);
    }
}

} // namespace
} // namespace vlr
