// The convolution filters as entries of the effect list: their keys, and the general keys they share
// ("General settings" of the window and the associated effect's blending settings).
#include "velarium/effects/convolution.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/document/blend.h"
#include "velarium/effects/associated_entry.h"
#include "velarium/effects/registry.h"

#include <cstdio>

namespace vlr {

namespace {

// Formats with up to 21 significant digits in %Lg form, so trailing zeros are dropped: 1 gives "1"
// and 0.5 gives "0.5". blending_params uses it to write numbers back as key text.
std::string number_text(long double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.21Lg", v);
    return buf;
}

// Comma-separated parts of a value ("" gives none).
std::vector<std::string> parts_of(const std::string& text) {
    std::vector<std::string> parts;
    // An empty value gives no parts, so it parses as an empty list. Otherwise empty parts are
    // kept: "1,,2" gives "1", "", "2", and a trailing comma gives an empty last part.
    if (text.empty()) return parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Always throws, so callers can rely on control not coming back. This is why kernel_3x3 can
// dereference its optional right after the check.
[[noreturn]] void bad(const std::string& effect, const std::string& key, const std::string& what) {
    throw Error("Parameter \"" + key + "\" of \"" + effect + "\": " + what);
}

// Each comma-separated part is parsed in turn. If any part fails, the message quotes the whole
// text, not the part that failed.
std::vector<int32_t> integers_of(const std::string& effect, const std::string& key, const std::string& text) {
    std::vector<int32_t> out;
    for (const std::string& p : parts_of(text)) {
        try {
            out.push_back(integer_from_text(p));
        } catch (const Error&) {
            bad(effect, key, "\"" + text + "\" is not a list of whole numbers");
        }
    }
    return out;
}

std::vector<long double> reals_of(const std::string& effect, const std::string& key, const std::string& text) {
    std::vector<long double> out;
    for (const std::string& p : parts_of(text)) {
        try {
            out.push_back(real_from_text(p));
        } catch (const Error&) {
            bad(effect, key, "\"" + text + "\" is not a list of numbers");
        }
    }
    return out;
}

// Built once, on the first call, and shared by every entry. The alpha choice list is copied from
// kAlphaRuleNames in its order, and blending_params writes names from that same table.
const std::vector<ParamSpec>& general_params() {
    static const std::vector<ParamSpec> params = [] {
        std::vector<std::string> alpha;
        for (const char* n : kAlphaRuleNames) alpha.emplace_back(n);
        return std::vector<ParamSpec>{
            {"blending", ParamType::Boolean, "0", "Use blending equations", {}, {}, {}},
            {"opacity-edge", ParamType::Choice, "boundary", "Extrapolate opacity:", {}, {}, {"boundary", "constant"}},
            {"opacity-constant", ParamType::Integer, "0", "Constant opacity", 0, 255, {}},
            {"blend-mode", ParamType::Text, "", "RGB blend", {}, {}, {}},
            {"blend-alpha", ParamType::Choice, "foreground", "Alpha blend", {}, {}, alpha},
            {"blend-opacity", ParamType::Real, "1", "Global opacity:", {}, {}, {}},
            {"blend-channels", ParamType::Text, "1,1,1", "oR:, oG:, oB:", {}, {}, {}},
            {"alfal", ParamType::Formula, "max(x,y)", "AlfaL:", {}, {}, {}},
            {"alfab", ParamType::Formula, "y", "AlfaB:", {}, {}, {}},
            {"blend-r", ParamType::Formula, "a", "R:", {}, {}, {}},
            {"blend-g", ParamType::Formula, "b", "G:", {}, {}, {}},
            {"blend-b", ParamType::Formula, "c", "B:", {}, {}, {}},
            {"blend-model", ParamType::Choice, "rgb", "Model", {}, {}, {"rgb", "hsl"}},
            {"imprint", ParamType::Integer, "128", "Opacity imprint value", 0, 255, {}},
        };
    }();
    return params;
}

// An entry: its own keys, then the general ones; applies the filter that `make` reads from the keys.
Effect entry(const char* name, const char* title, const char* description, const char* item,
             std::vector<ParamSpec> own, std::function<ConvolutionFilter(const EffectParams&)> make) {
    // Builds the effect list record for one filter. The busy label and the Both write mode are the
    // same for every convolution entry.
    Effect e;
    e.name = name;
    e.title = title;
    e.description = description;
    e.busy_label = "Convolution...";
    e.associated_item = item;
    e.params = std::move(own);
    // The general keys are appended after the filter's own keys, so a filter's own keys come first
    // in its list.
    for (const ParamSpec& p : general_params()) e.params.push_back(p);
    e.writes = EffectWrites::Both;
    // `make` is moved into the closure. Each apply call builds a fresh filter and a fresh frame
    // from the same parameters, so a bad key is reported when the effect runs.
    e.apply = [make = std::move(make)](const EffectParams& p, EffectMaps& maps, const EffectJob& job) {
        const ConvolutionFilter filter = make(p);
        apply_convolution(filter, convolution_frame_from(p), maps, job);
    };
    return e;
}

// The 3x3 kernel of a preset name or a list of nine integers; its divisor as given, or automatic
// (the preset's, else the sum, 1 for 0). A divisor of 0 is taken as 1.
Kernel3x3 kernel_3x3(const EffectParams& p, const char* preset_key, const char* kernel_key, const char* divisor_key) {
    // A kernel list wins over a preset, and a divisor key overrides whatever divisor those gave.
    // If both list and preset are empty, k stays default-constructed. Examples:
    // "1,2,1,2,4,2,1,2,1" sums to 16, giving divisor 16. "-1,-1,-1,-1,8,-1,-1,-1,-1" sums to 0,
    // giving divisor 1.
    const std::string& preset = p.text(preset_key);
    const std::string& list = p.text(kernel_key);
    Kernel3x3 k;
    if (!list.empty()) {
        const std::vector<int32_t> v = integers_of("conv3x3", kernel_key, list);
        if (v.size() != 9) bad("conv3x3", kernel_key, "\"" + list + "\" is not nine whole numbers");
        std::copy(v.begin(), v.end(), k.k.begin());
        // The sum is taken in 64 bits so that adding nine 32-bit cells cannot overflow while
        // summing.
        int64_t sum = 0;
        for (int32_t c : v) sum += c;
        k.divisor = sum == 0 ? 1 : int32_t(sum);
    } else if (!preset.empty()) {
        const std::optional<Kernel3x3> found = conv3x3_preset(preset);
        if (!found) {
            std::string names;
            // Joins every preset name with ", " so the error lists the accepted names.
            for (const Preset3x3& q : conv3x3_presets()) names += (names.empty() ? "" : ", ") + std::string(q.name);
            bad("conv3x3", preset_key, "\"" + preset + "\" is not one of: " + names);
        }
        k = *found;
    }
    // An explicit divisor replaces both the sum and the preset's divisor.
    if (const std::string& d = p.text(divisor_key); !d.empty()) {
        try {
            k.divisor = integer_from_text(d);
        } catch (const Error&) {
            bad("conv3x3", divisor_key, "\"" + d + "\" is not a whole number");
        }
    }
    // This also catches an explicit divisor of "0", which the sum rule above never sees.
    if (k.divisor == 0) k.divisor = 1;
    return k;
}

// An MxN kernel: the cells given (row by row) or the equation's, each divided by the divisor (given,
// or the sum, 1 for 0; 0 is taken as 1).
std::vector<long double> kernel_mxn(const EffectParams& p, int m, int n, const char* kernel_key, const char* divisor_key) {
    // The kernel spans 2m+1 columns by 2n+1 rows. With the defaults m=3 and n=3 that is 7×7, so 49
    // cells.
    const size_t count = size_t(2 * m + 1) * size_t(2 * n + 1);
    std::vector<long double> cells;
    if (const std::string& list = p.text(kernel_key); !list.empty()) {
        cells = reals_of("mxn", kernel_key, list);
        if (cells.size() != count)
            bad("mxn", kernel_key, "\"" + list + "\" is not " + std::to_string(count) + " numbers");
    } else {
        // With no list, the cells come from the shared "formula" key. If both the RGB and alpha
        // lists are empty, both kernels come from the same equation.
        cells = mxn_cells(p.formula("formula"), m, n);
    }
    // The default divisor is whatever mxn_divisor gives for the cells. A non-empty divisor key
    // replaces it.
    long double d = mxn_divisor(cells);
    if (const std::string& t = p.text(divisor_key); !t.empty()) {
        try {
            d = real_from_text(t);
        } catch (const Error&) {
            bad("mxn", divisor_key, "\"" + t + "\" is not a number");
        }
    }
    if (d == 0) d = 1;
    // Divides the cells here, so the filter receives normalised weights. For example, cells 1,2,1
    // with divisor 4 become 0.25, 0.5, 0.25.
    for (long double& c : cells) c /= d;
    return cells;
}

// The in-line weights of one direction: given, or generated.
std::vector<int32_t> inline_kernel(const EffectParams& p, const char* effect, const char* dir) {
    // Key names are built from the direction letter. For "h" they are "kernel-h", "rh",
    // "uniformity-h" and "bluntness-h".
    const std::string d(dir);
    if (const std::string& list = p.text("kernel-" + d); !list.empty()) {
        std::vector<int32_t> k = integers_of(effect, "kernel-" + d, list);
        // A given list must have an odd count so it has a centre weight. Three numbers pass; four
        // are rejected.
        if (k.size() % 2 == 0) bad(effect, "kernel-" + d, "\"" + list + "\" is not an odd count of whole numbers");
        return k;
    }
    // Generates 2r+1 weights, so the default r=5 gives 11. Choice index 1 is "weibull" in the
    // preset list of inline_params.
    const int r = p.integer("r" + d);
    return inline_weights(2 * r + 1, p.choice("preset") == 1, uniformity_target(p.real("uniformity-" + d)),
                          p.real("bluntness-" + d));
}

// Returns a fresh list on each call. The gauss and geometric entries both use it, so they share
// the same keys.
std::vector<ParamSpec> inline_params() {
    return {
        {"rh", ParamType::Integer, "5", "Horizontal:", 1, 100, {}},
        {"rv", ParamType::Integer, "5", "Vertical:", 1, 100, {}},
        {"preset", ParamType::Choice, "gauss", "Presets:", {}, {}, {"gauss", "weibull"}},
        {"uniformity-h", ParamType::Real, "4", "Insert uniformity order:", 1, 6, {}},
        {"uniformity-v", ParamType::Real, "4", "Insert uniformity order:", 1, 6, {}},
        {"bluntness-h", ParamType::Real, "1.5", "Insert bluntness factor:", 0.1L, 2.5L, {}},
        {"bluntness-v", ParamType::Real, "1.5", "Insert bluntness factor:", 0.1L, 2.5L, {}},
        {"kernel-h", ParamType::Text, "", "Horizontal kernel", {}, {}, {}},
        {"kernel-v", ParamType::Text, "", "Vertical kernel", {}, {}, {}},
    };
}

// h and v half-widths, or r= for both.
std::pair<int, int> half_widths(const EffectParams& p, const char* effect, int max) {
    // h and v are always read. A non-empty r replaces both after it passes the 1..max check: r=7
    // gives (7,7), while r=0 or r above max is rejected.
    int h = p.integer("h"), v = p.integer("v");
    if (const std::string& r = p.text("r"); !r.empty()) {
        int32_t n = 0;
        try {
            n = integer_from_text(r);
        } catch (const Error&) {
            bad(effect, "r", "\"" + r + "\" is not a whole number");
        }
        if (n < 1 || n > max) bad(effect, "r", std::to_string(n) + " is out of range 1.." + std::to_string(max));
        h = v = n;
    }
    return {h, v};
}

// r is a Text key with an empty default, so an unset r can be told apart from any integer.
std::vector<ParamSpec> half_width_params(const char* h, const char* v, int max) {
    return {
        {"h", ParamType::Integer, h, "Horizontal:", 1, max, {}},
        {"v", ParamType::Integer, v, "Vertical:", 1, max, {}},
        {"r", ParamType::Text, "", "Both half-widths", {}, {}, {}},
    };
}

// The flag picks the name, title, item and the filter's max field. Both variants allow half-widths
// 1..20 with a default of 2.
Effect min_max_entry(bool max) {
    return entry(max ? "max" : "min", max ? "Fast Min/Max (MAX)" : "Fast Min/Max (MIN)", "Blur Gauss",
                 max ? "Fast MAX" : "Fast MIN", half_width_params("2", "2", 20), [max](const EffectParams& p) {
                     MinMaxFilter f;
                     std::tie(f.h, f.v) = half_widths(p, max ? "max" : "min", 20);
                     f.max = max;
                     return ConvolutionFilter(f);
                 });
}

} // namespace

// Choice index 1 of "opacity-edge" is "constant"; any other index gives Boundary. The uint8_t cast
// relies on the value staying within the 0..255 range the spec declares.
ConvolutionFrame convolution_frame_from(const EffectParams& p) {
    ConvolutionFrame fr;
    fr.opacity_edge = p.choice("opacity-edge") == 1 ? OpacityEdge::Constant : OpacityEdge::Boundary;
    fr.opacity_constant = uint8_t(p.integer("opacity-constant"));
    fr.blending = p.boolean("blending");
    // The blending keys are read only when blending is on. They are renamed to the associated
    // effect's key names and parsed by that effect's own parameter reader, so its checks and
    // defaults apply.
    if (fr.blending) {
        const std::vector<ParamText> given{
            {"mode", p.text("blend-mode")},   {"alpha", p.text("blend-alpha")},
            {"opacity", p.text("blend-opacity")}, {"channels", p.text("blend-channels")},
            {"alfal", p.text("alfal")},       {"alfab", p.text("alfab")},
            {"r", p.text("blend-r")},         {"g", p.text("blend-g")},
            {"b", p.text("blend-b")},         {"model", p.text("blend-model")},
            {"imprint", p.text("imprint")},
        };
        fr.blend = associated_settings_from(parse_effect_params(associated_effect(), given));
    }
    return fr;
}

// Turns associated settings back into the general blending keys, using the same names that
// convolution_frame_from reads. "blending" is always set to "1".
std::vector<std::pair<std::string, std::string>> blending_params(const AssociatedSettings& s) {
    const BlendModeInfo* info = blend_mode_info(s.mode);
    return {
        {"blending", "1"},
        {"blend-mode", info ? info->name : "Normal"},
        {"blend-alpha", kAlphaRuleNames[size_t(s.alpha)]},
        {"blend-opacity", number_text(s.global_opacity)},
        {"blend-channels", number_text(s.opacity_r) + "," + number_text(s.opacity_g) + "," + number_text(s.opacity_b)},
        {"alfal", s.alfa_l},
        {"alfab", s.alfa_b},
        {"blend-r", s.equation_r},
        {"blend-g", s.equation_g},
        {"blend-b", s.equation_b},
        {"blend-model", s.model == ColourModel::Hsl ? "hsl" : "rgb"},
        {"imprint", std::to_string(int(s.imprint_value))},
    };
}

// Built on the first call and kept in a static, so later calls return the same object.
const Effect& conv3x3_effect() {
    static const Effect e = entry(
        "conv3x3", "Fast 3x3 convolution, with integer kernel", "Convolutie 3x3", "Blur 3x3",
        {
            {"preset", ParamType::Text, "", "Presets", {}, {}, {}},
            {"kernel", ParamType::Text, "", "RGB kernel", {}, {}, {}},
            {"divisor", ParamType::Text, "", "Divisor:", {}, {}, {}},
            {"alpha-preset", ParamType::Text, "Identity", "Alpha presets", {}, {}, {}},
            {"alpha-kernel", ParamType::Text, "", "Alpha kernel", {}, {}, {}},
            {"alpha-divisor", ParamType::Text, "", "Alpha divisor:", {}, {}, {}},
        },
        [](const EffectParams& p) {
            Conv3x3Filter f;
            // Only the RGB kernel forbids a preset and a list together. For alpha, a given list
            // simply wins over the preset.
            if (!p.text("preset").empty() && !p.text("kernel").empty())
                bad("conv3x3", "kernel", "give preset= or kernel=, not both");
            f.rgb = kernel_3x3(p, "preset", "kernel", "divisor");
            // The alpha preset defaults to "Identity", so the alpha kernel comes from that preset
            // unless an alpha list is given.
            f.alpha = kernel_3x3(p, "alpha-preset", "alpha-kernel", "alpha-divisor");
            return ConvolutionFilter(f);
        });
    return e;
}

const Effect& mxn_effect() {
    static const Effect e = entry(
        "mxn", "Constant MxN constant kernel convolution", "Convolutie MxN", "Blur MxN",
        {
            {"formula", ParamType::Formula, "exp(0-hypot(x,y))", "Convolution kernel equation:", {}, {}, {}},
            {"m", ParamType::Integer, "3", "Columns (2*m+1):", 1, 100, {}},
            {"n", ParamType::Integer, "3", "Rows (2*n+1):", 1, 100, {}},
            {"kernel", ParamType::Text, "", "RGB kernel", {}, {}, {}},
            {"divisor", ParamType::Text, "", "Divisor:", {}, {}, {}},
            {"alpha-kernel", ParamType::Text, "", "Alpha kernel", {}, {}, {}},
            {"alpha-divisor", ParamType::Text, "", "Alpha divisor:", {}, {}, {}},
        },
        [](const EffectParams& p) {
            MxnFilter f;
            // m and n are read once and passed to both kernel_mxn calls, so the RGB and alpha
            // kernels always have the same cell count.
            f.m = p.integer("m");
            f.n = p.integer("n");
            f.rgb = kernel_mxn(p, f.m, f.n, "kernel", "divisor");
            f.alpha = kernel_mxn(p, f.m, f.n, "alpha-kernel", "alpha-divisor");
            return ConvolutionFilter(f);
        });
    return e;
}

const Effect& gauss_effect() {
    // Uses the keys of inline_params. Each direction's weights are given as a list or generated
    // from that direction's radius, uniformity and bluntness.
    static const Effect e = entry("gauss", "In-Line Convolution", "Blur Gauss", "In-Line Blur", inline_params(),
                                  [](const EffectParams& p) {
                                      InlineFilter f;
                                      f.h = inline_kernel(p, "gauss", "h");
                                      f.v = inline_kernel(p, "gauss", "v");
                                      return ConvolutionFilter(f);
                                  });
    return e;
}

const Effect& geometric_effect() {
    // Same keys and kernels as the gauss entry; only the geometric flag set below differs.
    static const Effect e = entry("geometric", "In-Line Convolution (Geometric Mean)", "Blur Geometric", "",
                                  inline_params(), [](const EffectParams& p) {
                                      InlineFilter f;
                                      f.h = inline_kernel(p, "geometric", "h");
                                      f.v = inline_kernel(p, "geometric", "v");
                                      f.geometric = true;
                                      return ConvolutionFilter(f);
                                  });
    return e;
}

const Effect& nonlinear_gauss_effect() {
    // Its only own key is the radius r, from 1 to 100.
    static const Effect e = entry("nonlinear-gauss", "Fast Non-Linear Gauss Blur", "Blur Gauss", "Non-Linear Blur",
                                  {{"r", ParamType::Integer, "3", "Radius:", 1, 100, {}}}, [](const EffectParams& p) {
                                      NonlinearGaussFilter f;
                                      f.r = p.integer("r");
                                      return ConvolutionFilter(f);
                                  });
    return e;
}

const Effect& box_effect() {
    // Same h/v/r keys as Min/Max, but with half-widths up to 100 and a default of 10.
    static const Effect e = entry("box", "Fast Linear Blur", "Blur Gauss", "SuperFast Blur",
                                  half_width_params("10", "10", 100), [](const EffectParams& p) {
                                      BoxFilter f;
                                      std::tie(f.h, f.v) = half_widths(p, "box", 100);
                                      return ConvolutionFilter(f);
                                  });
    return e;
}

const Effect& max_effect() {
    // Max and min are kept as separate statics, each built once by min_max_entry.
    static const Effect e = min_max_entry(true);
    return e;
}

const Effect& min_effect() {
    static const Effect e = min_max_entry(false);
    return e;
}

const Effect& icp_effect() {
    static const Effect e = entry(
        "icp", "Iterated Convolution of Proximity", "ICP", "",
        {
            {"mode", ParamType::Choice, "linear", "Square / Linear", {}, {}, {"square", "linear"}},
            {"r", ParamType::Formula, "max(a,x)", "R:", {}, {}, {}},
            {"g", ParamType::Formula, "max(b,y)", "G:", {}, {}, {}},
            {"b", ParamType::Formula, "max(c,t)", "B:", {}, {}, {}},
            {"a", ParamType::Formula, "max(d,e)", "A:", {}, {}, {}},
            {"h", ParamType::Integer, "2", "Horizontal:", 1, 20, {}},
            {"v", ParamType::Integer, "2", "Vertical:", 1, 20, {}},
            {"init", ParamType::Choice, "constant", "Initialization:", {}, {}, {"constant", "in-bounds"}},
            {"init-r", ParamType::Integer, "0", "R", 0, 255, {}},
            {"init-g", ParamType::Integer, "0", "G", 0, 255, {}},
            {"init-b", ParamType::Integer, "0", "B", 0, 255, {}},
            {"init-a", ParamType::Integer, "0", "A", 0, 255, {}},
        },
        [](const EffectParams& p) {
            IcpFilter f;
            // Choice index 0 of "mode" is "square", so the default "linear" gives false.
            f.square = p.choice("mode") == 0;
            f.r = p.formula("r");
            f.g = p.formula("g");
            f.b = p.formula("b");
            f.a = p.formula("a");
            f.h = p.integer("h");
            f.v = p.integer("v");
            // Choice index 1 of "init" is "in-bounds".
            f.in_bounds = p.choice("init") == 1;
            // The initial colour is built from four integer keys, each declared as 0..255, in R,
            // G, B, A order.
            f.init = {uint8_t(p.integer("init-r")), uint8_t(p.integer("init-g")), uint8_t(p.integer("init-b")),
                      uint8_t(p.integer("init-a"))};
            return ConvolutionFilter(f);
        });
    return e;
}

} // namespace vlr
