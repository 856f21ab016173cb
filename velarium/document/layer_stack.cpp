/*
 * Edits a document's layer vector in place: adding a white layer built from the panel, erasing a
 * layer, exchanging two layers, and copying one layer onto another. Index checks make invalid
 * requests return false without touching anything. The evaluators never move between layers;
 * exchange and inherit hand them formulas through set_formula, which tolerates formulas that fail
 * to compile. The preview helpers build a picture, a caption or a size from one layer without
 * changing it.
 */
#include "velarium/document/layer_stack.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace vlr {

namespace {

// Turns the conversion error into an empty optional, so add_layer can fall back to the surface
// size instead of throwing.
std::optional<int32_t> try_integer(const std::string& text) {
    try {
        return integer_from_text(text);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Shared by remove_layer, exchange_layers and inherit_layer; a negative index fails the first
// test.
bool valid(const Document& doc, int i) { return i >= 0 && i < int(doc.layers.size()); }

// Gives `eq` the formula `text`. A text that does not compile leaves the evaluator holding it without
// a program, the state the layer it came from was in.
void set_formula(TParser& eq, const std::string& text) {
    try {
        eq.set_expression(text);
    } catch (const EMathParserError&) {
    }
}

// Everything of a layer but its evaluators.
void copy_properties(layer& to, const layer& from) {
    to.parameters = from.parameters;
    to.name = from.name;
    to.x = from.x;
    to.y = from.y;
    to.width = from.width;
    to.height = from.height;
    to.blend_mode = from.blend_mode;
    to.opacity = from.opacity;
    to.opacity_r = from.opacity_r;
    to.opacity_g = from.opacity_g;
    to.opacity_b = from.opacity_b;
    to.bitmap = from.bitmap;  // shares the pixels until one side writes
    to.opacity_map = from.opacity_map;
}

} // namespace

std::string new_layer_name(const Document& doc, const std::string& typed) {
    const bool taken = std::any_of(doc.layers.begin(), doc.layers.end(), [&](const layer& l) { return l.name == typed; });
    return taken ? "Layer " + std::to_string(doc.layers.size() + 1) : typed;
}

int add_layer(Document& doc, const LayerPanel& panel, const NewLayerSize& size, std::vector<std::string>* notes) {
    // A side that is not an integer takes the surface's; so does 0 or a negative number.
    std::vector<std::string> mends;
    // Returns the typed value when it is 1 or more. Text that is not an integer silently gets the
    // fallback, while 0 or a negative number also adds a note. The fallback is raised to 1, so a 0
    // x 0 surface still gives one-pixel sides. Example: "0" with a surface width of 640 gives 640
    // and "Width 0 is not a layer size: ... width 640.".
    auto side = [&](const std::string& text, int32_t surface, const char* what) {
        const int32_t fallback = std::max<int32_t>(surface, 1);
        const auto v = try_integer(text);
        if (!v) return fallback;
        if (*v >= 1) return *v;
        {
            std::string cap = what;
            // Turns the first letter to upper case ('w' becomes 'W'); both callers pass lower-case
            // words.
            cap[0] = char(cap[0] - 'a' + 'A');
            mends.push_back(cap + " " + std::to_string(*v) + " is not a layer size: the new layer takes the surface " +
                             what + " " + std::to_string(fallback) + ".");
        }
        return fallback;
    };
    const int32_t w = side(size.width, doc.surface_width, "width");
    const int32_t h = side(size.height, doc.surface_height, "height");
    // The product is taken in 64 bits because both sides can reach INT32_MAX. It is checked before
    // the layer is built or pushed, so a throw leaves doc and notes unchanged.
    if (uint64_t(w) * uint64_t(h) > max_picture_pixels())
        throw Error("A layer of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is larger than the limit of " +
                    std::to_string(max_picture_pixels()) + " pixels.");

    LayerPanel values = panel;
    values.name = new_layer_name(doc, panel.name);
    layer l = make_white_layer(values.name, w, h, draw_layer_id(doc));
    apply_layer_panel(l, values);
    // the "Equations:" fields are not used: a new layer computes "a", "b", "c"
    for (int c = 0; c < 3; ++c) l.equation(c).set_expression(kDefaultEquations[c]);
    doc.layers.push_back(std::move(l));
    // Notes are added only after the push has succeeded.
    if (notes) notes->insert(notes->end(), mends.begin(), mends.end());
    return int(doc.layers.size()) - 1;
}

bool remove_layer(Document& doc, int index) {
    if (!valid(doc, index)) return false;
    doc.layers.erase(doc.layers.begin() + index);
    return true;
}

bool exchange_layers(Document& doc, int a, int b) {
    if (!valid(doc, a) || !valid(doc, b) || a == b) return false;
    layer& la = doc.layers[size_t(a)];
    layer& lb = doc.layers[size_t(b)];
    // Fields are swapped one by one instead of swapping whole layers, so each TParser stays at its
    // index. A field added to layer needs a line here too.
    std::swap(la.parameters, lb.parameters);
    std::swap(la.name, lb.name);
    std::swap(la.x, lb.x);
    std::swap(la.y, lb.y);
    std::swap(la.width, lb.width);
    std::swap(la.height, lb.height);
    std::swap(la.blend_mode, lb.blend_mode);
    std::swap(la.opacity, lb.opacity);
    std::swap(la.opacity_r, lb.opacity_r);
    std::swap(la.opacity_g, lb.opacity_g);
    std::swap(la.opacity_b, lb.opacity_b);
    std::swap(la.id, lb.id);
    std::swap(la.bitmap, lb.bitmap);
    std::swap(la.opacity_map, lb.opacity_map);
    for (int c = 0; c < 3; ++c) {
        // Both formulas are copied out before either evaluator is changed, so the second
        // set_formula still gets the original text.
        const std::string fa = la.equation(c).expression(), fb = lb.equation(c).expression();
        set_formula(la.equation(c), fb);
        set_formula(lb.equation(c), fa);
    }
    return true;
}

bool inherit_layer(Document& doc, int target, int source) {
    if (!valid(doc, target) || !valid(doc, source) || target == source) return false;
    layer& to = doc.layers[size_t(target)];
    const layer& from = doc.layers[size_t(source)];
    // copy_properties shares the source's maps and leaves target's id and evaluators alone. The
    // formulas are then compiled into target's own evaluators.
    copy_properties(to, from);
    for (int c = 0; c < 3; ++c) set_formula(to.equation(c), from.equation(c).expression());
    return true;
}

int chosen_layer_index(const std::string& text, int rows) {
    const int32_t v = integer_from_text(text);
    // Example: with 5 rows, "0" gives 0 and "9" gives 4. With 0 rows the range is treated as 1..1,
    // so every integer gives 0.
    return std::clamp<int32_t>(v, 1, std::max(rows, 1)) - 1;
}

RgbMap layer_bitmap_preview(const layer& l) { return l.bitmap; }

RgbMap layer_opacity_preview(const layer& l) {
    const OpacityMap& o = l.opacity_map;
    RgbMap out(o.width(), o.height());
    for (int y = 0; y < o.height(); ++y) {
        const uint8_t* src = o.row(y);
        Rgb* dst = out.row(y);
        // Each opacity byte becomes a grey pixel with equal R, G and B; an empty opacity map gives
        // an empty picture.
        for (int x = 0; x < o.width(); ++x) dst[x] = Rgb{src[x], src[x], src[x]};
    }
    return out;
}

std::string layer_preview_caption(int index, uint32_t id) {
    return "Preview - Layer [" + std::to_string(index) + "] [" + std::to_string(id) + "]";
}

PreviewSize layer_preview_size(const layer& l) {
    // Negative sizes count as 0. Example: a 1024 x 300 layer gives 800 x 300.
    return PreviewSize{std::min(800, std::max(l.width, 0)), std::min(600, std::max(l.height, 0))};
}

} // namespace vlr
