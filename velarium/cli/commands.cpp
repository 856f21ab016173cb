#include "velarium/cli/commands.h"

#include "velarium/cli/arguments.h"
#include "velarium/cli/stroke_command.h"

#include "expr/parser.h"
#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"
#include "velarium/canvas/worksurface.h"
#include "velarium/document/blend.h"
#include "velarium/document/composite.h"
#include "velarium/document/document.h"
#include "velarium/document/project_file.h"
#include "velarium/commands/effect_commands.h"
#include "velarium/commands/prompts.h"
#include "velarium/commands/session.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/effects/colour_control.h"
#include "velarium/effects/pixel_formula.h"
#include "velarium/effects/registry.h"
#include "base/random.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <map>
#include <ostream>

#ifndef VLR_VERSION
#define VLR_VERSION "0.1.0"
#endif

namespace vlr::cli {

namespace {

// Exit codes scripts rely on.
constexpr int kOk = 0;
constexpr int kFailure = 1;        // usage errors, unreadable or unwritable files
constexpr int kCompileError = 2;   // a formula that does not compile
constexpr int kEvaluationError = 3;

constexpr const char* kUsage =
    "Usage: vlr [--max-pixels N] COMMAND ...\n"
    "\n"
    "Commands:\n"
    "  eval FORMULA [NAME=VALUE ...]   evaluate a formula; NAME is one of a b c d e x y t\n"
    "  fx IN OUT [--r F] [--g F] [--b F] [--a F] [--bmp32]\n"
    "                                  per-pixel formulas on a picture (defaults a, b, c, d)\n"
    "  convert IN OUT [--quality N] [--grey] [--progressive] [--bmp32]\n"
    "                                  convert a picture; the format follows OUT's extension\n"
    "  info FILE                       print FORMAT WIDTHxHEIGHT BPP; for a project (.vlr) the\n"
    "                                  surface size and one line per layer: index, name,\n"
    "                                  position, size, blending mode, opacity (tab-separated)\n"
    "  render PROJECT OUT [--routine full|fast|variable] [--seed N] [--quality N] [--grey]\n"
    "         [--progressive]          composite a project (or a picture) to a picture\n"
    "  effect IN OUT NAME [KEY=VALUE ...] [--layer N] [--region X,Y,W,H]\n"
    "         [--selection FILE] [--seed N] [--quality N] [--grey] [--progressive]\n"
    "                                  apply an effect to a layer of a picture or project\n"
    "                                  (default: the top layer; 1 = bottom) and write the\n"
    "                                  rendered surface, or the project when OUT is .vlr;\n"
    "                                  --selection loads a grey picture of the surface's size\n"
    "                                  as the selection. Effects on the selection\n"
    "                                  (selection-function, colour-selection, grow, shrink)\n"
    "                                  start from it, else from the region fully selected,\n"
    "                                  else from none, and write the selection as a grey\n"
    "                                  picture\n"
    "  effect --list                   list the effects with their parameters and defaults\n"
    "  stroke PROJECT OUT --points X1,Y1,X2,Y2,... [--brush FILE.dat] [--radius R]\n"
    "         [--rule max|min|add|sub] [--seed N]\n"
    "                                  paint one brush stroke into the selection map of a\n"
    "                                  project (or picture) and write the selection as a\n"
    "                                  grey picture\n"
    "  --help, --version\n"
    "\n"
    "Exit codes: 0 success, 1 failure, 2 formula does not compile, 3 formula evaluation error.\n";

int cmd_eval(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    if (args.size() < 2) throw UsageError("eval needs a formula");
    TParser parser;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        const size_t eq = a.find('=');
        const int index = (eq == 1) ? variable_index(a[0]) : -1;
        if (index < 0) throw UsageError("'" + a + "' is not NAME=VALUE with NAME one of a b c d e x y t");
        parser.var(index) = parse_real(a.substr(2));
    }
    parser.set_expression(args[1]);
    const long double v = parser.value();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.18Lg", v);
    out << buf << '\n';
    return kOk;
}

SaveOptions save_options(const Parsed& p) {
    SaveOptions o;
    if (auto it = p.options.find("--quality"); it != p.options.end()) o.jpeg_quality = parse_int(it->second, "quality");
    o.jpeg_grey = p.options.count("--grey") > 0;
    o.jpeg_progressive = p.options.count("--progressive") > 0;
    o.bmp32 = p.options.count("--bmp32") > 0;
    return o;
}

void refuse_output_among_inputs(const std::string& target, const std::vector<std::string>& inputs);

int cmd_fx(const std::vector<std::string>& args, std::ostream&, std::ostream&) {
    const Parsed p = parse_arguments(args, 1, {"--r", "--g", "--b", "--a"}, {"--bmp32"});
    if (p.positional.size() != 2) throw UsageError("fx needs IN and OUT");
    PixelFormulas f;
    if (auto it = p.options.find("--r"); it != p.options.end()) f.r = it->second;
    if (auto it = p.options.find("--g"); it != p.options.end()) f.g = it->second;
    if (auto it = p.options.find("--b"); it != p.options.end()) f.b = it->second;
    if (auto it = p.options.find("--a"); it != p.options.end()) f.alpha = it->second;

    refuse_output_among_inputs(p.positional[1], {p.positional[0]});
    Picture pic = load_picture(p.positional[0]);
    const bool had_opacity = pic.opacity.has_value();
    OpacityMap opacity = had_opacity ? std::move(*pic.opacity) : OpacityMap(pic.rgb.width(), pic.rgb.height(), 255);
    apply_pixel_formulas(pic.rgb, opacity, f);

    // The new opacity is written when it can mean something: the input had one or a formula made one.
    SaveOptions o;
    const bool keep_opacity = had_opacity || p.options.count("--a") || p.options.count("--bmp32");
    o.bmp32 = keep_opacity;
    save_picture(p.positional[1], pic.rgb, keep_opacity ? &opacity : nullptr, o);
    return kOk;
}

bool is_project_path(const std::string& path) { return file_extension(path) == "vlr"; }

// An output that is one of the command's inputs (the same file, by any path or link) is refused before
// anything is read: writing it would replace what the command reads, a project's own layer bitmap for one.
void refuse_output_among_inputs(const std::string& target, const std::vector<std::string>& inputs) {
    for (const std::string& in : inputs)
        if (same_file(target, in))
            throw Error("Cannot write \"" + target + "\": it is one of the command's inputs (\"" + in + "\")");
}

// The files `render` reads: the project text and its layer bitmaps, or the picture.
std::vector<std::string> document_inputs(const std::string& path, size_t layers) {
    std::vector<std::string> inputs{path};
    if (!is_project_path(path)) return inputs;
    for (size_t i = 0; i < layers; ++i)
        inputs.push_back(project_folder_of(path) + "/" + std::to_string(i) + ".bmp");
    return inputs;
}

int cmd_convert(const std::vector<std::string>& args, std::ostream&, std::ostream&) {
    const Parsed p = parse_arguments(args, 1, {"--quality"}, {"--grey", "--progressive", "--bmp32"});
    if (p.positional.size() != 2) throw UsageError("convert needs IN and OUT");
    const SaveOptions o = save_options(p);
    refuse_output_among_inputs(p.positional[1], {p.positional[0]});
    convert_picture(p.positional[0], p.positional[1], o);
    return kOk;
}

// Loads a project, printing the warnings that let loading go on.
Document load_project(const std::string& path, std::ostream& err) {
    std::vector<std::string> warnings;
    Document doc = load_vlr(path, &warnings);
    for (const std::string& w : warnings) err << "vlr: warning: " << printable(w) << '\n';
    return doc;
}

// A picture or a project as a document, as `render` and `effect` read their input.
Document load_document_file(const std::string& path, std::ostream& err) {
    return is_project_path(path) ? load_project(path, err) : make_document_from_picture(path);
}

// A formula echoed in a message: at most 60 characters, longer ones cut with "...".
std::string shortened_formula(const std::string& f) {
    constexpr size_t kMax = 60;
    return f.size() <= kMax ? f : f.substr(0, kMax - 3) + "...";
}

// An evaluation error of a layer's equations named by where it happened:
// `layer 3 ("Top"), red equation "a/x", pixel (0, 0): Floating point division by zero`. The message
// comes named by its field ("R: ..."), which tells the channel.
std::string placed_evaluation_error(const Document& doc, const EvaluationPlace& place, const std::string& message) {
    if (place.layer < 0 || size_t(place.layer) >= doc.layers.size()) return message;
    static const char* const kChannels[3] = {"red", "green", "blue"};
    static const char* const kLabels[3] = {"R: ", "G: ", "B: "};
    const layer& l = doc.layers[size_t(place.layer)];
    std::string where = "layer " + std::to_string(place.layer + 1) + " (\"" + l.name + "\")";
    std::string what = message;
    for (int c = 0; c < 3; ++c)
        if (message.rfind(kLabels[c], 0) == 0) {
            where += ", " + std::string(kChannels[c]) + " equation \"" + shortened_formula(l.equation(c).expression()) + "\"";
            what = message.substr(3);
            break;
        }
    return where + ", pixel (" + std::to_string(place.x) + ", " + std::to_string(place.y) + "): " + what;
}

std::string general(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    return buf;
}

// The rendered surface for a picture out: the only layer's colours where the composite would equal
// them (no compositing, no copy), else the composite of the whole surface.
const RgbMap& rendered_surface(Document& doc, CompositeRoutine routine, int32_t seed,
                               const CompositeOptions& options = {}) {
    if (const layer* l = layer_equal_to_composite(doc)) return l->bitmap;
    composite_all(doc, routine, seed, options);
    return doc.clean;
}

int cmd_render(const std::vector<std::string>& args, std::ostream&, std::ostream& err) {
    const Parsed p = parse_arguments(args, 1, {"--routine", "--seed", "--quality"}, {"--grey", "--progressive"});
    if (p.positional.size() != 2) throw UsageError("render needs PROJECT and OUT");
    CompositeRoutine routine = CompositeRoutine::Full;
    if (auto it = p.options.find("--routine"); it != p.options.end()) {
        if (it->second == "full") routine = CompositeRoutine::Full;
        else if (it->second == "fast") routine = CompositeRoutine::Fast;
        else if (it->second == "variable") routine = CompositeRoutine::Variable;
        else throw UsageError("'" + it->second + "' is not a routine (full, fast or variable)");
    }
    int32_t seed = 7;  // the "Random seed:" default
    if (auto it = p.options.find("--seed"); it != p.options.end()) seed = parse_int(it->second, "seed");
    SaveOptions o = save_options(p);
    if (o.jpeg_quality < 1 || o.jpeg_quality > 100) throw UsageError("quality must be 1..100");

    const std::string& in = p.positional[0];
    refuse_output_among_inputs(p.positional[1], {in});
    Document doc = load_document_file(in, err);
    refuse_output_among_inputs(p.positional[1], document_inputs(in, doc.layers.size()));
    if (doc.surface_width <= 0 || doc.surface_height <= 0) throw Error(in + ": the surface has no pixels");
    EvaluationPlace place;
    CompositeOptions options;
    options.failed_at = &place;
    const RgbMap* surface = nullptr;
    try {
        surface = &rendered_surface(doc, routine, seed, options);
    } catch (const EEvaluationError& e) {
        throw EEvaluationError(placed_evaluation_error(doc, place, e.what()));
    }
    save_picture(p.positional[1], *surface, nullptr, o);
    return kOk;
}

// --region X,Y,W,H: a rectangle of the surface, W and H at least 1.
SurfaceRect parse_region(const std::string& text) {
    int v[4] = {};
    size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        const size_t comma = k < 3 ? text.find(',', start) : text.size();
        if (comma == std::string::npos) throw UsageError("'" + text + "' is not a region X,Y,W,H");
        v[k] = parse_int(text.substr(start, comma - start), "region X,Y,W,H");
        start = comma + 1;
    }
    if (v[2] < 1 || v[3] < 1) throw UsageError("'" + text + "': the region's width and height must be at least 1");
    return SurfaceRect{v[0], v[1], int(int64_t(v[0]) + v[2] - 1), int(int64_t(v[1]) + v[3] - 1)};
}

// --selection FILE: a grey picture of the surface's size, each pixel's luminance the selection byte.
OpacityMap load_selection_picture(const std::string& path, const Document& doc) {
    const Picture pic = load_picture(path);
    if (pic.rgb.width() != doc.surface_width || pic.rgb.height() != doc.surface_height)
        throw Error(path + ": the selection is " + std::to_string(pic.rgb.width()) + "x" +
                    std::to_string(pic.rgb.height()) + ", the surface " + std::to_string(doc.surface_width) + "x" +
                    std::to_string(doc.surface_height));
    OpacityMap sel(pic.rgb.width(), pic.rgb.height());
    for (int y = 0; y < sel.height(); ++y) {
        const Rgb* c = pic.rgb.row(y);
        uint8_t* s = sel.row(y);
        for (int x = 0; x < sel.width(); ++x) s[x] = gray_1(c[x].r, c[x].g, c[x].b);
    }
    return sel;
}

// The selection map as a grey picture (each channel the byte), as `stroke` writes it.
void save_selection_picture(const std::string& path, const OpacityMap& selection) {
    RgbMap grey(selection.width(), selection.height());
    for (int y = 0; y < grey.height(); ++y) {
        const uint8_t* s = selection.row(y);
        Rgb* g = grey.row(y);
        for (int x = 0; x < grey.width(); ++x) g[x] = Rgb{s[x], s[x], s[x]};
    }
    SaveOptions o;
    o.jpeg_grey = true;
    save_picture(path, grey, nullptr, o);
}

int cmd_effect(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Parsed p = parse_arguments(args, 1, {"--layer", "--region", "--selection", "--seed", "--quality"},
                                     {"--list", "--grey", "--progressive"});
    if (p.options.count("--list")) {
        if (args.size() != 2) throw UsageError("effect --list takes nothing else");
        for (const Effect* e : all_effects()) out << effect_synopsis(*e) << '\n';
        return kOk;
    }
    if (p.positional.size() < 3) throw UsageError("effect needs IN, OUT and an effect NAME");
    const std::string& in = p.positional[0];
    const std::string& target = p.positional[1];
    const std::string& name = p.positional[2];
    std::vector<ParamText> params;
    for (size_t i = 3; i < p.positional.size(); ++i) params.push_back(split_param(p.positional[i]));
    // The effect and its parameters are checked before any file is read.
    const Effect& effect = effect_named(name);
    parse_effect_params(effect, params);
    const bool on_selection = effect.writes == EffectWrites::Selection;
    int32_t seed = 7;  // the "Random seed:" default
    if (auto it = p.options.find("--seed"); it != p.options.end()) seed = parse_int(it->second, "seed");
    std::optional<SurfaceRect> region;
    if (auto it = p.options.find("--region"); it != p.options.end()) region = parse_region(it->second);
    std::optional<int> chosen_layer;
    if (auto it = p.options.find("--layer"); it != p.options.end()) chosen_layer = parse_int(it->second, "layer");
    const std::string* selection_file = nullptr;
    if (auto it = p.options.find("--selection"); it != p.options.end()) selection_file = &it->second;
    const SaveOptions o = save_options(p);
    if (o.jpeg_quality < 1 || o.jpeg_quality > 100) throw UsageError("quality must be 1..100");

    // A picture written over the input or over one of the project's layer bitmaps would corrupt it;
    // a project written over itself is the project saved in place.
    std::vector<std::string> inputs{in};
    if (selection_file) inputs.push_back(*selection_file);
    if (!is_project_path(target)) refuse_output_among_inputs(target, inputs);
    Document doc = load_document_file(in, err);
    if (!is_project_path(target)) refuse_output_among_inputs(target, document_inputs(in, doc.layers.size()));
    const int count = int(doc.layers.size());
    if (count == 0) throw Error(in + ": there is no layer");
    const int layer_number = chosen_layer.value_or(count);  // the top layer by default
    if (layer_number < 1 || layer_number > count)
        throw UsageError("--layer " + std::to_string(layer_number) + ": " + in + " has layers 1.." + std::to_string(count));

    // The starting selection: the picture given, else the region fully selected, else nothing.
    if (selection_file) {
        doc.selection = load_selection_picture(*selection_file, doc);
    } else if (on_selection) {
        doc.selection = OpacityMap(doc.surface_width, doc.surface_height, 0);
        if (region) {
            const SurfaceRect r{std::max(region->x1, 0), std::max(region->y1, 0),
                                std::min(region->x2, doc.surface_width - 1), std::min(region->y2, doc.surface_height - 1)};
            for (int y = r.y1; y <= r.y2; ++y) std::fill_n(doc.selection.row(y) + r.x1, r.width(), uint8_t(255));
        }
    }
    // A selection effect reads the clean composite ("Color selection"): the surface as `render` draws it.
    if (on_selection && doc.surface_width > 0 && doc.surface_height > 0) {
        if (const layer* l = layer_equal_to_composite(doc)) doc.clean = l->bitmap;
        else composite_all(doc, CompositeRoutine::Full, seed);
    }

    // The same command as the editor's window, with nobody to ask and no progress to show.
    EditorState state;
    state.random_seed = seed;
    state.selected_layer = layer_number - 1;
    UnattendedPrompts prompts;
    DirectRunner runner;
    Session session(state, prompts, runner);
    session.document = &doc;
    random::seed(uint32_t(seed));
    // A layer effect with a selection picture acts on the region (or the selection's bounds) weighted
    // by the selection, as "Apply on the selected area" does.
    std::optional<SurfaceRect> effect_region = on_selection ? std::nullopt : region;
    bool weighted = false;
    if (!on_selection && selection_file) {
        weighted = true;
        if (!effect_region) effect_region = selection_bounds(doc.selection, 0);
    }
    const Change change = apply_effect(session, name, params, layer_number - 1, effect_region, weighted);
    for (const std::string& m : prompts.messages) err << "vlr: " << printable(m) << '\n';
    if (change.redraw == Change::Redraw::None && !on_selection) {
        if (weighted && !region && effect_region->empty()) err << "vlr: warning: the selection is empty; nothing changed\n";
        else err << "vlr: warning: the region does not meet layer " << layer_number << " on the surface; nothing changed\n";
    }
    // A picture in is its one layer: when the effect changed the layer's size (resize), the surface
    // follows it, so the picture comes out at its new size.
    if (!is_project_path(in) && doc.layers.size() == 1 &&
        (doc.layers[0].width != doc.surface_width || doc.layers[0].height != doc.surface_height)) {
        WorksurfaceFields fields = worksurface_fields_of(doc);
        fit_surface_to_layer(doc, fields, 0);
    }

    if (is_project_path(target)) {
        save_vlr(doc, target);
        return kOk;
    }
    if (doc.surface_width <= 0 || doc.surface_height <= 0) throw Error(in + ": the surface has no pixels");
    // An effect on the selection writes the selection, as `stroke` does.
    if (on_selection) {
        save_selection_picture(target, doc.selection);
        return kOk;
    }
    save_picture(target, rendered_surface(doc, CompositeRoutine::Full, seed), nullptr, o);
    return kOk;
}

int cmd_info(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 2) throw UsageError("info needs one FILE");
    if (is_project_path(args[1])) {
        // The text and the bitmaps' headers: no pixel is read to describe a project.
        std::vector<std::string> warnings;
        const Document doc = describe_vlr(args[1], &warnings);
        for (const std::string& w : warnings) err << "vlr: warning: " << printable(w) << '\n';
        out << "surface " << doc.surface_width << 'x' << doc.surface_height << '\n';
        for (size_t i = 0; i < doc.layers.size(); ++i) {
            const layer& l = doc.layers[i];
            const char* mode = blend_mode_name(l.blend_mode);
            out << (i + 1) << '\t' << l.name << '\t' << l.x << ',' << l.y << '\t' << l.width << 'x' << l.height
                << '\t' << (mode ? std::string(mode) : "unknown (" + std::to_string(int32_t(l.blend_mode)) + ")") << '\t'
                << general(l.opacity) << '\n';
        }
        return kOk;
    }
    // Headers only: describing a file decodes no pixel.
    const PictureInfo pic = read_picture_info(args[1]);
    out << pic.format << ' ' << pic.width << 'x' << pic.height << ' ' << pic.bit_depth << '\n';
    return kOk;
}

} // namespace

int run(const std::vector<std::string>& all_args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args = all_args;
    try {
        // Global options come before the command.
        while (!args.empty() && args[0] == "--max-pixels") {
            if (args.size() < 2) throw UsageError("Option --max-pixels needs a value");
            const long double v = parse_real(args[1]);
            if (!(v >= 1) || v > 1e15L) throw UsageError("'" + args[1] + "' is not a valid pixel limit");
            set_max_picture_pixels(static_cast<uint64_t>(v));
            args.erase(args.begin(), args.begin() + 2);
        }
        if (args.empty()) throw UsageError("No command given");
        const std::string& cmd = args[0];
        if (cmd == "--help" || cmd == "-h" || cmd == "help") {
            out << kUsage;
            return kOk;
        }
        if (cmd == "--version") {
            out << "vlr " << VLR_VERSION << '\n';
            return kOk;
        }
        using Command = std::function<int(const std::vector<std::string>&, std::ostream&, std::ostream&)>;
        static const std::map<std::string, Command> commands{{"eval", cmd_eval},       {"fx", cmd_fx},
                                                             {"convert", cmd_convert}, {"info", cmd_info},
                                                             {"render", cmd_render},   {"effect", cmd_effect},
                                                             {"stroke", stroke_command}};
        auto it = commands.find(cmd);
        if (it == commands.end()) throw UsageError("Unknown command '" + cmd + "'");
        return it->second(args, out, err);
    } catch (const UsageError& e) {
        err << "vlr: " << e.what() << "\n" << "Try 'vlr --help'.\n";
        return kFailure;
    } catch (const EEvaluationError& e) {
        err << e.what() << '\n';
        return kEvaluationError;
    } catch (const EMathParserError& e) {
        err << printable(e.what()) << '\n';
        return kCompileError;
    } catch (const std::exception& e) {
        err << "vlr: " << e.what() << '\n';
        return kFailure;
    }
}

} // namespace vlr::cli
