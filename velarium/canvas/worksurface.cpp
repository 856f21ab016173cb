/*
 * Turns the typed work-surface fields into the document's surface and keeps the list of stored
 * surface views. Each surface command fills a WorksurfaceFields. parse_fields then checks every
 * number, the BeforeSurfaceChange callback is told whether the size changes, and only then does
 * apply_parsed write the size, offset, name, identifier, selection, view scale and both images.
 * Since parsing comes first, a refused field throws before the document or the caller's fields are
 * touched. The stored views are wsset entries in doc.worksurfaces, and doc.current_worksurface is
 * the index of the one last loaded.
 */
#include "velarium/canvas/worksurface.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "imaging/picture.h"
#include "velarium/document/editor_state.h"
#include "velarium/document/layer_stack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vlr {

// A width or height beyond the int32 range is refused with kSurfaceTooLarge, not an offset
// message.
const char* const kSurfaceWidthTooSmall = "The surface width must be at least 1 pixel.";
const char* const kSurfaceHeightTooSmall = "The surface height must be at least 1 pixel.";
const char* const kSurfaceTooLarge = "The surface would have more pixels than a picture may have.";
const char* const kSurfaceOffsetOutOfRange = "The surface offset must lie between -2147483648 and 2147483647.";

namespace {

// The fields as rounded integers, ready to assign. scale keeps the typed "Scale:" value, and 0
// there leaves the view scale alone.
struct ParsedSurface {
    int32_t width = 0, height = 0, tx = 0, ty = 0;
    long double scale = 0;
};

// These are long double so that the ±0.5 margins in rounded_field are exact.
constexpr long double kInt32Max = std::numeric_limits<int32_t>::max();
constexpr long double kInt32Min = std::numeric_limits<int32_t>::min();

// A field as typed, rounded half to even; `range` is thrown when the value leaves int32.
int32_t rounded_field(const std::string& text, const char* range) {
    const long double v = real_from_text(text);  // "'<text>' is not a valid floating point value"
    // The negated test also refuses NaN, since every comparison with it is false.
    if (!(v >= kInt32Min - 0.5L && v <= kInt32Max + 0.5L)) throw Error(range);
    const int64_t r = round_half_even(v);
    // The second check is needed because rounding can still leave the range: 2147483647.5 passes
    // the first test but rounds half to even to 2147483648. For ordinary values "2.5" gives 2 and
    // "3.5" gives 4.
    if (r < int64_t(kInt32Min) || r > int64_t(kInt32Max)) throw Error(range);
    return int32_t(r);
}

// Every number field checked before anything changes. Mend: a side below 1 after rounding (which
// would leave the selection and the images without pixels) and a surface over the picture pixel
// limit are refused with a message.
ParsedSurface parse_fields(const WorksurfaceFields& f) {
    ParsedSurface p;
    p.width = rounded_field(f.width, kSurfaceTooLarge);
    p.height = rounded_field(f.height, kSurfaceTooLarge);
    p.tx = rounded_field(f.tx, kSurfaceOffsetOutOfRange);
    p.ty = rounded_field(f.ty, kSurfaceOffsetOutOfRange);
    p.scale = real_from_text(f.scale);
    if (p.width < 1) throw Error(kSurfaceWidthTooSmall);
    if (p.height < 1) throw Error(kSurfaceHeightTooSmall);
    // The product is taken in uint64 so that a surface such as 65536 x 65536 cannot overflow
    // before it is compared.
    if (uint64_t(p.width) * uint64_t(p.height) > max_picture_pixels()) throw Error(kSurfaceTooLarge);
    return p;
}

bool size_changes(const Document& doc, const ParsedSurface& p) {
    return p.width != doc.surface_width || p.height != doc.surface_height;
}

// The fields are checked (parsed) and `before` has been told: nothing below throws.
SurfaceApplied apply_parsed(Document& doc, const ParsedSurface& p, const WorksurfaceFields& f) {
    SurfaceApplied out;
    // This must run before the assignments below; afterwards the document already holds p's size
    // and the test would always be false.
    out.size_changed = size_changes(doc, p);
    doc.surface_width = p.width;
    doc.surface_height = p.height;
    doc.surface_offset_x = p.tx;
    doc.surface_offset_y = p.ty;
    doc.surface_name = f.name;
    doc.surface_id = f.id;
    fit_selection_to_surface(doc);
    // A Scale of 0 skips this block, so view_scale_changed stays false. For example "4" gives
    // 0.25, "-2" gives 0.5, and "50" gives 0.02, which is raised to 0.025. A tiny Scale such as
    // 1e-50 is held at the float maximum so the float conversion cannot overflow.
    if (p.scale != 0) {
        // view scale = 1 / |Scale|, never below 0.025 (and held at the largest float above it)
        long double v = 1.0L / std::fabs(p.scale);
        if (v < 0.025L) v = 0.025L;
        v = std::min<long double>(v, std::numeric_limits<float>::max());
        const float scale = v == 0.025L ? 0.025f : float(v);
        out.view_scale_changed = scale != doc.view_scale;
        doc.view_scale = scale;
    }
    // Each image is resized only when its dimensions differ from the new size.
    if (doc.shown.width() != p.width || doc.shown.height() != p.height) doc.shown.resize(p.width, p.height);
    if (doc.clean.width() != p.width || doc.clean.height() != p.height) doc.clean.resize(p.width, p.height);
    return out;
}

} // namespace

WorksurfaceFields worksurface_fields_of(const Document& doc) {
    WorksurfaceFields f;
    f.width = std::to_string(doc.surface_width);
    f.height = std::to_string(doc.surface_height);
    f.tx = std::to_string(doc.surface_offset_x);
    f.ty = std::to_string(doc.surface_offset_y);
    f.scale = scale_text(doc.view_scale);
    f.name = doc.surface_name;
    f.id = doc.surface_id;
    return f;
}

SurfaceApplied apply_worksurface(Document& doc, const WorksurfaceFields& fields, const BeforeSurfaceChange& before) {
    // The order is parse, then tell `before`, then apply, so the history step is recorded only for
    // a change that will happen.
    const ParsedSurface p = parse_fields(fields);
    if (before) before(size_changes(doc, p));
    return apply_parsed(doc, p, fields);
}

void random_worksurface_id(WorksurfaceFields& fields) { fields.id = make_surface_id(); }

std::optional<SurfaceApplied> fit_surface_to_layer(Document& doc, WorksurfaceFields& fields, int layer_index,
                                                   const BeforeSurfaceChange& before) {
    // Mend: without such a layer there is nothing to fit to.
    if (layer_index < 0 || layer_index >= int(doc.layers.size())) return std::nullopt;
    const layer& l = doc.layers[size_t(layer_index)];
    WorksurfaceFields f = fields;
    // The negation is done in int64 because negating INT32_MIN overflows int32; parse_fields then
    // refuses that offset. A layer at (10, -5) gives Tx "-10" and Ty "5".
    f.tx = std::to_string(-int64_t(l.x));
    f.ty = std::to_string(-int64_t(l.y));
    f.width = std::to_string(l.width);
    f.height = std::to_string(l.height);
    const ParsedSurface p = parse_fields(f);
    if (before) before(size_changes(doc, p));
    // The caller's fields are overwritten only once parsing has succeeded.
    fields = f;
    return apply_parsed(doc, p, fields);
}

std::optional<SurfaceApplied> show_all_layers(Document& doc, WorksurfaceFields& fields,
                                              const BeforeSurfaceChange& before) {
    // Mend: a document without layers has nothing to show.
    if (doc.layers.empty()) return std::nullopt;
    // The bounds start at the int64 extremes so that the first layer sets them, and the right and
    // bottom edges are summed in int64. For layers (0,0,100x100) and (-20,30,50x50) this gives Tx
    // 20, Ty 0, Width 120, Height 100. A span wider than int32 is refused by parse_fields.
    int64_t minx = std::numeric_limits<int64_t>::max(), miny = minx;
    int64_t maxx = std::numeric_limits<int64_t>::min(), maxy = maxx;
    for (const layer& l : doc.layers) {
        minx = std::min<int64_t>(minx, l.x);
        miny = std::min<int64_t>(miny, l.y);
        maxx = std::max<int64_t>(maxx, int64_t(l.x) + l.width);
        maxy = std::max<int64_t>(maxy, int64_t(l.y) + l.height);
    }
    WorksurfaceFields f = fields;
    f.tx = std::to_string(-minx);
    f.ty = std::to_string(-miny);
    f.width = std::to_string(maxx - minx);
    f.height = std::to_string(maxy - miny);
    const ParsedSurface p = parse_fields(f);
    if (before) before(size_changes(doc, p));
    fields = f;
    return apply_parsed(doc, p, fields);
}

std::string worksurface_row(const wsset& set) { return set.name + " [" + set.id + "]"; }

std::vector<std::string> worksurface_rows(const Document& doc) {
    std::vector<std::string> rows;
    rows.reserve(doc.worksurfaces.size());
    for (const wsset& s : doc.worksurfaces) rows.push_back(worksurface_row(s));
    return rows;
}

std::string new_worksurface_name(const Document& doc, const std::string& typed) {
    if (!typed.empty() && typed != " ") return typed;
    // Counting starts at size + 1, and at most size names can collide, so a free name turns up
    // within size + 1 tries. With sets "Surface #3" and "X", "Surface #3" is taken and "Surface
    // #4" is returned.
    for (size_t k = doc.worksurfaces.size() + 1;; ++k) {
        const std::string name = "Surface #" + std::to_string(k);
        if (std::none_of(doc.worksurfaces.begin(), doc.worksurfaces.end(), [&](const wsset& s) { return s.name == name; }))
            return name;
    }
}

int add_worksurface(Document& doc, WorksurfaceFields& fields) {
    wsset set;
    // Every number is read before the identifier is drawn or anything is appended, so a throw
    // leaves both fields.id and the list as they were.
    set.zoom = float(real_from_text(fields.scale));
    set.surface_offset_x = rounded_field(fields.tx, kSurfaceOffsetOutOfRange);
    set.surface_offset_y = rounded_field(fields.ty, kSurfaceOffsetOutOfRange);
    set.surface_width = rounded_field(fields.width, kSurfaceTooLarge);
    set.surface_height = rounded_field(fields.height, kSurfaceTooLarge);
    random_worksurface_id(fields);
    set.name = new_worksurface_name(doc, fields.name);
    set.id = fields.id;
    doc.worksurfaces.push_back(std::move(set));
    return int(doc.worksurfaces.size()) - 1;
}

bool remove_worksurface(Document& doc, int index) {
    if (index < 0 || index >= int(doc.worksurfaces.size())) return false;
    doc.worksurfaces.erase(doc.worksurfaces.begin() + index);
    // The current index is changed only when it is past the new end; an emptied list leaves it at
    // 0.
    if (doc.current_worksurface >= int(doc.worksurfaces.size()))
        doc.current_worksurface = std::max(0, int(doc.worksurfaces.size()) - 1);
    return true;
}

void clear_worksurfaces(Document& doc) {
    doc.worksurfaces.clear();
    doc.current_worksurface = 0;
}

std::optional<SurfaceApplied> load_worksurface(Document& doc, WorksurfaceFields& fields, int index,
                                               const BeforeSurfaceChange& before) {
    if (index < 0 || index >= int(doc.worksurfaces.size())) return std::nullopt;
    const wsset& s = doc.worksurfaces[size_t(index)];
    WorksurfaceFields f = fields;
    f.width = std::to_string(s.surface_width);
    f.height = std::to_string(s.surface_height);
    f.tx = std::to_string(s.surface_offset_x);
    f.ty = std::to_string(s.surface_offset_y);
    char buf[64];
    // The stored zoom is the "Scale:" value rounded to three decimals here. For example 2 becomes
    // "2.000", which Apply turns into a view scale of 0.5.
    std::snprintf(buf, sizeof buf, "%.3f", double(s.zoom));
    f.scale = buf;
    f.name = s.name;
    f.id = s.id;
    const ParsedSurface p = parse_fields(f);
    if (before) before(size_changes(doc, p));
    // The current set changes only after its fields have parsed and `before` has been told.
    doc.current_worksurface = index;
    fields = f;
    return apply_parsed(doc, p, fields);
}

std::string scale_drag_text(int mouse_x) {
    // mouse_x 100 gives 2.1. A negative x gives 0.1, and 500 gives 10.1, which is held at 10.
    const long double v = std::min(10.0L, std::max(mouse_x / 50.0L, 0.0L) + 0.1L);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    return buf;
}

std::optional<SurfaceApplied> select_surface_area(Document& doc, WorksurfaceFields& fields, int press_x, int press_y,
                                                  int release_x, int release_y, const BeforeSurfaceChange& before) {
    const int64_t dx = int64_t(release_x) - press_x, dy = int64_t(release_y) - press_y;
    // Both sides must move by more than 1 pixel; a drag of 1 or 0 in either direction changes
    // nothing.
    if (!(std::abs(dx) > 1 && std::abs(dy) > 1)) return std::nullopt;
    WorksurfaceFields f = fields;
    f.width = std::to_string(std::abs(dx));
    f.height = std::to_string(std::abs(dy));
    // The new origin is the smaller corner of the drag. A drag from (10,20) to (4,50) gives 6 x
    // 30, with Tx reduced by 4 and Ty by 20.
    f.tx = std::to_string(int64_t(doc.surface_offset_x) - std::min(press_x, release_x));
    f.ty = std::to_string(int64_t(doc.surface_offset_y) - std::min(press_y, release_y));
    const ParsedSurface p = parse_fields(f);
    if (before) before(size_changes(doc, p));
    fields = f;
    // The selection is emptied before apply_parsed, so fit_selection_to_surface works on an empty
    // map.
    doc.selection = OpacityMap();
    return apply_parsed(doc, p, fields);
}

} // namespace vlr
