/*
 * Builds documents: fresh window state, a blank white surface, a surface from a picture file, or
 * whatever create_document picks from a path or a size. It also converts between the Layer Control
 * panel's typed text and a layer's fields, and checks the "New surface" size fields.
 * new_document_state seeds the process generator, so the layer id drawn afterwards by
 * make_blank_document or make_document_from_picture comes from that fresh seed. Both builders
 * finish through set_single_layer_surface, which makes the single layer the whole surface.
 */
#include "velarium/document/document.h"

#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"
#include "base/random.h"
#include "velarium/document/project_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace vlr {

// Every channel equation starts at its default and the opacity map is fully opaque. A width or
// height of 0 gives empty maps, which make_document_from_picture relies on before swapping in the
// picture's own maps.
layer make_white_layer(std::string name, int32_t width, int32_t height, uint32_t id) {
    layer l;
    l.name = std::move(name);
    l.width = width;
    l.height = height;
    l.bitmap = RgbMap(width, height, Rgb{255, 255, 255});
    l.opacity_map = OpacityMap(width, height, 255);
    l.id = id;
    l.equation_r.set_expression(kDefaultEquations[0]);
    l.equation_g.set_expression(kDefaultEquations[1]);
    l.equation_b.set_expression(kDefaultEquations[2]);
    return l;
}

std::string make_surface_id() {
    std::string id;
    for (int i = 0; i < 9; ++i) {
        // each character: a fair coin between an upper-case letter and a decimal digit
        if (random::next_int(2) == 0)
            id += char('A' + random::next_int(26));
        else
            id += char('0' + random::next_int(10));
    }
    return id;
}

// The generator is seeded from the clock before the identifier is drawn, so ids differ between
// windows. Callers then keep drawing from this same seed.
Document new_document_state() {
    Document doc;
    random::seed_from_clock();
    doc.surface_id = make_surface_id();
    return doc;
}

namespace {

// Surface, selection and images for a document whose only layer is `base`.
void set_single_layer_surface(Document& doc, layer base) {
    // The surface takes the layer's size with no offset and a view scale of 1. Any previous layers
    // are discarded, and the selection becomes all zeros, so nothing is selected.
    const int32_t w = base.width, h = base.height;
    doc.surface_width = w;
    doc.surface_height = h;
    doc.surface_offset_x = doc.surface_offset_y = 0;
    doc.view_scale = 1;
    doc.selection = OpacityMap(w, h, 0);
    doc.layers.clear();
    doc.layers.push_back(std::move(base));
    doc.current_layer = 0;
}

// An empty map counts as all zero.
bool all_zero(const OpacityMap& m) {
    return std::all_of(m.data(), m.data() + m.size(), [](uint8_t v) { return v == 0; });
}

} // namespace

Document make_blank_document(int32_t width, int32_t height) {
    Document doc = new_document_state();
    // id: a random integer in 0..2^31-2
    const uint32_t id = random::next_int(0x7FFFFFFFu);
    set_single_layer_surface(doc, make_white_layer("Layer 1", width, height, id));
    doc.shown = RgbMap(width, height, Rgb{255, 255, 255});
    doc.clean = doc.shown;
    return doc;
}

Document make_document_from_picture(const std::string& path) {
    Picture picture = load_picture(path);  // throws before anything changes
    Document doc = new_document_state();
    const uint32_t id = random::next_int(0x7FFFFFFFu);
    const int32_t w = picture.rgb.width(), h = picture.rgb.height();
    // The layer's maps are the picture's (no white map is made only to be replaced).
    layer base = make_white_layer("Layer 1", 0, 0, id);
    base.width = w;
    base.height = h;
    base.bitmap = std::move(picture.rgb);
    // A picture's own alpha survives; a 32-bit BMP whose fourth bytes are all 0 is an ordinary opaque
    // picture that never used them.
    if (picture.opacity && picture.opacity->width() == w && picture.opacity->height() == h &&
        !(picture.format == "BMP" && picture.bit_depth == 32 && all_zero(*picture.opacity)))
        base.opacity_map = std::move(*picture.opacity);
    else
        base.opacity_map = OpacityMap(w, h, 255);
    // shown and clean are copied from the bitmap before `base` is moved into the document. After
    // the move the bitmap would be moved-from, so this order matters.
    doc.shown = base.bitmap;
    doc.clean = doc.shown;
    set_single_layer_surface(doc, std::move(base));
    return doc;
}

// Only the text after the last dot of the file name counts, so a dot in a folder name is ignored.
// ".vlr" is tested on that raw suffix. Picture types are tested on file_extension(path) against
// the lower-case list.
DocumentSource document_source_of(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return DocumentSource::None;
    const std::string raw = name.substr(dot);
    if (raw == ".vlr") return DocumentSource::Project;  // compared exactly, lower case only
    static const char* const pictures[] = {"bmp", "jpg", "jpeg", "wmf", "ico", "emf", "png", "gif",
                                           "tif", "tiff", "webp"};
    const std::string ext = file_extension(path);
    for (const char* p : pictures)
        if (ext == p) return DocumentSource::Picture;
    return DocumentSource::None;
}

Document create_document(const std::string& name, int32_t width, int32_t height, std::vector<std::string>* warnings,
                         const ProgressFn& progress) {
    Document doc;
    // A size wins only when both sides are positive; any other size means the name is treated as a
    // path.
    if (width > 0 && height > 0) {
        doc = make_blank_document(width, height);
    } else {
        std::error_code ec;
        // The error_code overload does not throw: a missing path or a failed status check both
        // count as "not a file". Either gives an empty document with no layers.
        if (!std::filesystem::is_regular_file(name, ec)) {
            doc = new_document_state();
        } else {
            switch (document_source_of(name)) {
            case DocumentSource::Picture:
                // A picture is read in one piece: its progress goes from 0 to 1.
                report_progress(progress, 0);
                doc = make_document_from_picture(name);
                report_progress(progress, 1);
                break;
            case DocumentSource::Project: doc = load_vlr(name, warnings, progress); break;
            case DocumentSource::None: doc = new_document_state(); break;
            }
        }
    }
    // The caption is set on every path, including the empty-document ones.
    doc.caption = name;
    return doc;
}

namespace {
// A size field read as a real ("." or "," as separator).
long double size_field(const std::string& text) { return real_from_text(text); }
} // namespace

// The absolute value is checked before rounding. The negated test also rejects NaN. A value up to
// 2147483647 is rounded half to even, e.g. "2.5" gives 2 and "-3.5" gives 4.
int32_t new_surface_dimension(const std::string& text) {
    const long double v = std::fabs(size_field(text));
    if (!(v <= 2147483647.0L)) throw Error("'" + text + "' is not a valid surface size");
    return int32_t(round_half_even(v));
}

std::optional<std::string> new_surface_pixels_label(const std::string& width, const std::string& height) {
    try {
        const long double w = size_field(width), h = size_field(height);
        // Bounding both sides below 1e15 keeps each rounded value, and their product, far inside
        // __int128. The int64 check then decides. Example: "2,5" and "3" round to 2 and 3, giving
        // "Pixels: 6".
        if (!(std::fabs(w) < 1e15L && std::fabs(h) < 1e15L)) return std::nullopt;
        const __int128 product = __int128(round_half_even(w)) * round_half_even(h);
        if (product > INT64_MAX || product < INT64_MIN) return std::nullopt;
        return "Pixels: " + std::to_string(int64_t(product));
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The draw repeats until the id is free of every current layer id and every history entry's layer
// id. Undo entries therefore never collide with a new layer.
uint32_t draw_layer_id(const Document& doc) {
    for (;;) {
        const uint32_t id = random::next_int(0x7FFFFFFFu);
        const bool taken =
            std::any_of(doc.layers.begin(), doc.layers.end(), [&](const layer& l) { return l.id == id; }) ||
            std::any_of(doc.history.begin(), doc.history.end(),
                        [&](const layer_history& h) { return uint32_t(h.id) == id; });
        if (!taken) return id;
    }
}

namespace {

// Only spaces and tabs are stripped, not other whitespace.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A 32-bit integer as typed, 0 for text that is not one.
int32_t integer_or_zero(std::string_view text) {
    // One leading '+' is dropped, because from_chars accepts only '-'. Trailing characters, an
    // empty field or a value outside int32 all give 0.
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
    return v;
}

// An opacity as typed: min(|v|, 1), 1.0 for text that is not a number ("," accepted as separator).
float opacity_from_text(const std::string& text) {
    long double v;
    try {
        // The text is parsed as typed first. Only if that throws are commas replaced by dots, so
        // "0,5" reads as 0.5. Infinity clamps to 1 and -0.25 becomes 0.25.
        v = parse_real(text);
    } catch (const Error&) {
        std::string alt = text;
        std::replace(alt.begin(), alt.end(), ',', '.');
        try {
            v = parse_real(alt);
        } catch (const Error&) {
            return 1.0f;
        }
    }
    if (std::isnan(v)) return 1.0f;
    return float(std::min(std::fabs(v), 1.0L));
}

// On a parse error the channel falls back to its default. The note names the channel label and
// quotes the parser's message.
void set_equation_or_default(TParser& eq, const std::string& text, int channel, std::vector<std::string>* notes) {
    try {
        eq.set_expression(text);
    } catch (const EMathParserError& e) {
        eq.set_expression(kDefaultEquations[channel]);
        if (notes)
            notes->push_back(std::string(kEquationLabels[channel]) + " " + e.what() + "\rThe equation " +
                             kDefaultEquations[channel] + " is used instead.");
    }
}

// The float is widened to double before printing, so its exact binary value shows; 1.0f prints
// "1".
std::string general15(float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", double(v));
    return buf;
}

} // namespace

// Each field is converted on its own: a bad opacity or equation in one channel leaves the others
// as typed. Size and bitmaps are not touched.
void apply_layer_panel(layer& target, const LayerPanel& panel, std::vector<std::string>* notes) {
    target.name = panel.name;
    target.blend_mode = panel.blend_mode;
    target.parameters = panel.parameters;
    target.x = integer_or_zero(panel.x);
    target.y = integer_or_zero(panel.y);
    target.opacity = opacity_from_text(panel.opacity);
    target.opacity_r = opacity_from_text(panel.opacity_r);
    target.opacity_g = opacity_from_text(panel.opacity_g);
    target.opacity_b = opacity_from_text(panel.opacity_b);
    set_equation_or_default(target.equation_r, panel.equation_r, 0, notes);
    set_equation_or_default(target.equation_g, panel.equation_g, 1, notes);
    set_equation_or_default(target.equation_b, panel.equation_b, 2, notes);
}

LayerPanel layer_panel_of(const layer& source) {
    LayerPanel p;
    p.name = source.name;
    p.blend_mode = source.blend_mode;
    p.parameters = source.parameters;
    p.x = std::to_string(source.x);
    p.y = std::to_string(source.y);
    p.opacity = general15(source.opacity);
    p.opacity_r = general15(source.opacity_r);
    p.opacity_g = general15(source.opacity_g);
    p.opacity_b = general15(source.opacity_b);
    p.equation_r = source.equation_r.expression();
    p.equation_g = source.equation_g.expression();
    p.equation_b = source.equation_b.expression();
    return p;
}

// Negative surface sizes count as 0. An empty selection is resized even when its recorded size
// already matches.
void fit_selection_to_surface(Document& doc) {
    const int w = std::max(doc.surface_width, 0), h = std::max(doc.surface_height, 0);
    if (doc.selection.width() != w || doc.selection.height() != h || doc.selection.empty())
        doc.selection.resize(w, h, 0);
}

} // namespace vlr
