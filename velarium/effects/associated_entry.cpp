/*
 * Turns effect parameters into AssociatedSettings and registers the "associated" effect. Its apply
 * builds an AssociatedRun and places the job's colour, opacity and weight maps in an
 * AssociatedTarget. It then applies the run over the job region shifted to canvas coordinates.
 * Unreadable values raise vlr::Error naming the parameter.
 */
#include "velarium/effects/associated_entry.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"

#include <string>
#include <vector>

namespace vlr {

namespace {

// "A,B,C": three numbers separated by commas.
std::vector<std::string> three_parts(const std::string& text, const char* key) {
    // Splits on every comma and keeps empty pieces: "1,,2" gives three parts, "1,2" two and
    // "1,2,3,4" four, and only exactly three pass.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() != 3)
        throw Error(std::string("Parameter \"") + key + "\" of \"associated\": \"" + text + "\" is not three numbers R,G,B");
    return parts;
}

Rgb colour_from(const std::string& text) {
    uint8_t v[3];
    const std::vector<std::string> parts = three_parts(text, "colour");
    for (int k = 0; k < 3; ++k) {
        int32_t n = -1;
        // A parse error leaves n at -1, so unreadable text and out-of-range numbers get the same
        // message.
        try {
            n = integer_from_text(parts[size_t(k)]);
        } catch (const Error&) {
        }
        if (n < 0 || n > 255)
            throw Error("Parameter \"colour\" of \"associated\": \"" + text + "\" is not three whole numbers 0..255");
        v[k] = uint8_t(n);
    }
    return {v[0], v[1], v[2]};
}

} // namespace

AssociatedSettings associated_settings_from(const EffectParams& p) {
    AssociatedSettings s;
    s.colour = colour_from(p.text("colour"));
    // A non-empty file name loads the picture and switches the source to the texture; loading
    // errors propagate as they are.
    if (const std::string& file = p.text("texture"); !file.empty()) {
        s.texture = load_picture(file).rgb;
        s.source = EffectSource::Texture;
    }
    // The array order matches the "reference" choices declared below (surface, layer, point);
    // edges likewise follows mirror, neglect, wrap, boundary.
    static const TextureReference refs[3] = {TextureReference::Surface, TextureReference::Layer, TextureReference::Point};
    s.reference = refs[p.choice("reference")];
    static const EdgeMode edges[4] = {EdgeMode::Mirror, EdgeMode::Neglijate, EdgeMode::Wrap, EdgeMode::Boundary};
    s.edge = edges[p.choice("edge")];
    // The cast relies on kAlphaRuleNames listing the rules in the order of AlphaRule's
    // enumerators.
    s.choose_alpha(AlphaRule(p.choice("alpha")));
    if (const std::string& name = p.text("mode"); !name.empty()) {
        const std::optional<BlendMode> m = blend_mode_by_name(name);
        if (!m) throw Error("Parameter \"mode\" of \"associated\": \"" + name + "\" is not a blending mode");
        s.mode = *m;  // an explicit mode wins over the one the alpha rule chose
    }
    s.global_opacity = p.real("opacity");
    const std::vector<std::string> channels = three_parts(p.text("channels"), "channels");
    long double* c[3] = {&s.opacity_r, &s.opacity_g, &s.opacity_b};
    for (int k = 0; k < 3; ++k) {
        // Each part must read as a real, and the parser's own message is replaced by one naming
        // "channels".
        try {
            *c[k] = real_from_text(channels[size_t(k)]);
        } catch (const Error&) {
            throw Error("Parameter \"channels\" of \"associated\": \"" + p.text("channels") + "\" is not three numbers");
        }
    }
    s.alfa_l = p.formula("alfal");
    s.alfa_b = p.formula("alfab");
    s.equation_r = p.formula("r");
    s.equation_g = p.formula("g");
    s.equation_b = p.formula("b");
    // Choice 1 is "hsl"; any other index gives RGB.
    s.model = p.choice("model") == 1 ? ColourModel::Hsl : ColourModel::Rgb;
    // The smart threshold is not a parameter and keeps its default of 2.
    s.imprint_value = uint8_t(p.integer("imprint"));
    return s;
}

const Effect& associated_effect() {
    // Built on the first call and shared by every later call.
    static const Effect effect = [] {
        Effect e;
        e.name = "associated";
        e.title = "Associated effect";
        e.description = "Constant Color";
        e.busy_label = "Applying the effect...";
        std::vector<std::string> alpha;
        for (const char* n : kAlphaRuleNames) alpha.emplace_back(n);
        e.params = {
            {"colour", ParamType::Text, "95,112,255", "Constant color", {}, {}, {}},
            {"texture", ParamType::Text, "", "Texture", {}, {}, {}},
            {"reference", ParamType::Choice, "surface", "Reference", {}, {}, {"surface", "layer", "point"}},
            {"edge", ParamType::Choice, "mirror", "Extrapolate:", {}, {}, {"mirror", "neglect", "wrap", "boundary"}},
            {"mode", ParamType::Text, "", "RGB blend", {}, {}, {}},
            {"alpha", ParamType::Choice, "foreground", "Alpha blend", {}, {}, alpha},
            {"opacity", ParamType::Real, "1", "Global opacity:", {}, {}, {}},
            {"channels", ParamType::Text, "1,1,1", "oR:, oG:, oB:", {}, {}, {}},
            {"alfal", ParamType::Formula, "max(x,y)", "AlfaL:", {}, {}, {}},
            {"alfab", ParamType::Formula, "y", "AlfaB:", {}, {}, {}},
            {"r", ParamType::Formula, "a", "R:", {}, {}, {}},
            {"g", ParamType::Formula, "b", "G:", {}, {}, {}},
            {"b", ParamType::Formula, "c", "B:", {}, {}, {}},
            {"model", ParamType::Choice, "rgb", "Model", {}, {}, {"rgb", "hsl"}},
            {"imprint", ParamType::Integer, "128", "Opacity imprint value", 0, 255, {}},
        };
        e.writes = EffectWrites::Both;
        e.apply = [](const EffectParams& params, EffectMaps& maps, const EffectJob& job) {
            AssociatedRun run(associated_settings_from(params));
            AssociatedTarget t;
            t.bitmap = &maps.rgb;
            t.opacity = &maps.opacity;
            t.selection = job.weight;
            // Weight map pixel (0, 0) sits at the region's top-left canvas point, while layer
            // pixel (0, 0) sits at (canvas_x, canvas_y).
            t.selection_x = job.canvas_x + job.region.x1;
            t.selection_y = job.canvas_y + job.region.y1;
            t.left = job.canvas_x;
            t.top = job.canvas_y;
            t.layer_x = job.layer_x;
            t.layer_y = job.layer_y;
            // The job region is shifted by the layer's canvas origin: canvas_x 10 and region x1 5
            // give canvas column 15.
            const SurfaceRect region{job.canvas_x + job.region.x1, job.canvas_y + job.region.y1,
                                     job.canvas_x + job.region.x2, job.canvas_y + job.region.y2};
            // threads keeps its default of true, but apply uses several threads only when the
            // settings draw no random numbers.
            run.apply(region, t, job.progress);
        };
        return e;
    }();
    return effect;
}

} // namespace vlr
