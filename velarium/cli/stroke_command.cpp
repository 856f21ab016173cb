/*
 * Runs `vlr stroke`: it reads the options, loads the project, builds the brush, paints the stroke
 * into the document's selection map and saves that map as a grey picture. Options are all checked
 * before the project is loaded, so usage mistakes fail without reading any file. A project whose
 * extension is "vlr" is loaded with its warnings, which are printed to `err`; any other file is
 * opened as a picture. The generator is seeded before the brush is built, because the brush's
 * presets draw from it.
 */
#include "velarium/cli/stroke_command.h"

#include "base/error.h"
#include "base/random.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "velarium/canvas/brush_tool.h"
#include "velarium/cli/arguments.h"
#include "velarium/document/document.h"
#include "velarium/document/project_file.h"

#include <filesystem>
#include <ostream>

namespace vlr::cli {

namespace {

// --points X1,Y1,X2,Y2,...: whole numbers in pairs, at least one pair.
std::vector<StrokePoint> parse_points(const std::string& text) {
    // Splits on commas and parses every piece, so "3,4,10,12" gives v = {3, 4, 10, 12} and the
    // points (3,4) and (10,12).
    std::vector<int> v;
    size_t start = 0;
    // The `<=` lets the piece after the last comma, or the whole text when there is none, be read;
    // that piece sets start to size + 1, which ends the loop.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        v.push_back(parse_int(text.substr(start, comma - start), "point coordinate in --points"));
        start = comma + 1;
    }
    // The loop always parses at least one piece, so an even count here means at least one pair;
    // "1,2,3" leaves three numbers and fails.
    if (v.size() % 2 != 0) throw UsageError("--points needs X,Y pairs: '" + text + "' has an odd count");
    std::vector<StrokePoint> points;
    for (size_t i = 0; i < v.size(); i += 2) points.push_back(StrokePoint{v[i], v[i + 1]});
    return points;
}

// Only these four lowercase names are accepted; any other spelling is a usage error.
CombineRule parse_rule(const std::string& text) {
    if (text == "max") return CombineRule::Max;
    if (text == "min") return CombineRule::Min;
    if (text == "add") return CombineRule::Add;
    if (text == "sub") return CombineRule::Subtract;
    throw UsageError("'" + text + "' is not a rule (max, min, add or sub)");
}

} // namespace

int stroke_command(const std::vector<std::string>& args, std::ostream&, std::ostream& err) {
    const Parsed p = parse_arguments(args, 1, {"--points", "--brush", "--radius", "--rule", "--seed"}, {});
    if (p.positional.size() != 2) throw UsageError("stroke needs PROJECT and OUT");
    // Gives the value of an option, or null when it was not given on the command line.
    auto option = [&](const char* name) -> const std::string* {
        auto it = p.options.find(name);
        return it == p.options.end() ? nullptr : &it->second;
    };
    const std::string* points_text = option("--points");
    if (!points_text) throw UsageError("stroke needs --points X1,Y1,X2,Y2,...");
    const std::vector<StrokePoint> points = parse_points(*points_text);
    // A radius of 0 means no --radius was given, and the brush keeps the size it starts with.
    int radius = 0;
    if (const std::string* r = option("--radius")) {
        radius = parse_int(*r, "radius");
        if (radius < kMinBrushRadius || radius > kMaxBrushRadius)
            throw UsageError("--radius must be " + std::to_string(kMinBrushRadius) + ".." + std::to_string(kMaxBrushRadius));
    }
    CombineRule rule = CombineRule::Max;
    if (const std::string* r = option("--rule")) rule = parse_rule(*r);
    int32_t seed = 7;  // the "Random seed:" default
    if (const std::string* s = option("--seed")) seed = parse_int(*s, "seed");
    const std::string* brush_file = option("--brush");
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as a missing brush file
    // instead of throwing a filesystem error.
    if (brush_file && !std::filesystem::is_regular_file(*brush_file, ec))
        throw Error(*brush_file + ": there is no such brush file");

    const std::string& in = p.positional[0];
    std::vector<std::string> warnings;
    Document doc = file_extension(in) == "vlr" ? load_vlr(in, &warnings) : make_document_from_picture(in);
    for (const std::string& w : warnings) err << "vlr: warning: " << printable(w) << '\n';
    if (doc.surface_width <= 0 || doc.surface_height <= 0) throw Error(in + ": the surface has no pixels");

    // The brush as the settings window makes it: the presets evaluated at start (drawing from the
    // generator, seeded first), a new radius evaluated again, or a brush file loaded (to its own size,
    // or resampled to --radius).
    random::seed(uint32_t(seed));
    BrushTools tools;
    // A given radius locks the brush and sets its x radius; the presets are evaluated again only
    // when no brush file will replace them.
    if (radius > 0) {
        tools.brush.set_lock(true);
        tools.brush.set_radius_x(radius);
        tools.brush.update();
        if (!brush_file) tools.brush.evaluate_presets();
    }
    if (brush_file) {
        tools.brush.load.file = *brush_file;
        // resize_to_fit is turned on only when no --radius was given.
        tools.brush.load.resize_to_fit = radius == 0;
        tools.brush.load_texture();
    }
    // The combine rule is set after any texture has been loaded.
    tools.brush.set_rule(rule);

    paint_brush_stroke(doc, tools, points);
    // Each selection byte becomes a grey pixel with that value in red, green and blue.
    RgbMap grey(doc.selection.width(), doc.selection.height());
    for (int y = 0; y < grey.height(); ++y) {
        const uint8_t* s = doc.selection.row(y);
        Rgb* g = grey.row(y);
        for (int x = 0; x < grey.width(); ++x) g[x] = Rgb{s[x], s[x], s[x]};
    }
    SaveOptions o;
    o.jpeg_grey = true;
    save_picture(p.positional[1], grey, nullptr, o);
    return 0;
}

} // namespace vlr::cli
