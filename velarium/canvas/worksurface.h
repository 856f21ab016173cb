#pragma once
// The work surface: the document's window onto layer space (size, offset, view scale, name and
// identifier), fitting it to layers, and the stored surface views (`wsset`).
#include "velarium/document/document.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlr {

// The "Worksurface Control" fields as typed.
struct WorksurfaceFields {
    std::string width, height;  // "Width:", "Height:"
    std::string tx, ty;         // "Tx:", "Ty:"
    std::string scale = "1";    // "Scale:": the reciprocal of the view scale
    std::string name = "Surface";
    std::string id;
};

// Activation refresh: the fields showing the document (sizes and offsets in decimal, "Scale:" as
// scale_text(view_scale), name and identifier).
WorksurfaceFields worksurface_fields_of(const Document& doc);

// What "Apply" changed, for the window: the whole surface is recomposited in any case.
struct SurfaceApplied {
    bool size_changed = false;
    bool view_scale_changed = false;
};

// Messages of "Apply" for sizes and offsets it refuses.
extern const char* const kSurfaceWidthTooSmall;
extern const char* const kSurfaceHeightTooSmall;
extern const char* const kSurfaceTooLarge;
extern const char* const kSurfaceOffsetOutOfRange;

// Told once a surface change has checked its fields and before it changes anything, whether the
// surface size changes (the "Canvas change" history step of the command is recorded there).
using BeforeSurfaceChange = std::function<void(bool size_changes)>;

// "Apply": size and offset = the rounded "Width:", "Height:", "Tx:", "Ty:", name and identifier = the
// texts; the selection resized keeping the overlap; the view scale 1 / |Scale| held at 0.025 at least
// (Scale 0 keeps it); the shown image and the clean composite resized (the caller recomposites the
// whole surface). Throws vlr::Error and changes nothing when a number field is not a number, a side
// rounds below 1, the surface would exceed the picture pixel limit, or an offset leaves the 32-bit
// range.
SurfaceApplied apply_worksurface(Document& doc, const WorksurfaceFields& fields, const BeforeSurfaceChange& before = {});

// "Random": a new nine-character identifier into "ID:".
void random_worksurface_id(WorksurfaceFields& fields);

// "Fit to Layer": "Tx:" = -x, "Ty:" = -y, "Width:", "Height:" = the layer's size, then "Apply".
// Nothing happens (nullopt) when there is no such layer.
std::optional<SurfaceApplied> fit_surface_to_layer(Document& doc, WorksurfaceFields& fields, int layer_index,
                                                   const BeforeSurfaceChange& before = {});

// "Show All": the fields span every layer (Tx = -min x, Ty = -min y, Width = max(x + width) - min x,
// Height likewise), then "Apply". Nothing happens (nullopt) for a document without layers.
std::optional<SurfaceApplied> show_all_layers(Document& doc, WorksurfaceFields& fields,
                                              const BeforeSurfaceChange& before = {});

// The list row of a set: name + " [" + id + "]".
std::string worksurface_row(const wsset& set);
std::vector<std::string> worksurface_rows(const Document& doc);

// The name "Add" gives a set: the typed name unless it is empty or a single blank, else the first
// "Surface #" + k (k = number of sets + 1, + 2, ...) no set has.
std::string new_worksurface_name(const Document& doc, const std::string& typed);

// "Add": "Random" first, then a set from the fields appended to the document's list. Throws
// vlr::Error (nothing changed, the identifier kept) when a number field is not a number or out of
// range. Returns the new set's index.
int add_worksurface(Document& doc, WorksurfaceFields& fields);

// "Remove": drops set `index`; false when there is no such set.
bool remove_worksurface(Document& doc, int index);
// "Clear": drops every set.
void clear_worksurfaces(Document& doc);

// "Load": set `index` becomes the current one, the fields show it ("Scale:" with three decimals),
// then "Apply". Nothing happens (nullopt) without such a set.
std::optional<SurfaceApplied> load_worksurface(Document& doc, WorksurfaceFields& fields, int index,
                                               const BeforeSurfaceChange& before = {});

// Shift-drag over "Scale:": min(10, max(mouse_x / 50, 0) + 0.1) in the general number format.
std::string scale_drag_text(int mouse_x);

// The "Select Area" tool released after a drag from (press_x, press_y) to (release_x, release_y) in
// surface coordinates: when both components of the drag exceed 1 in absolute value, the size becomes
// the drag's, the offset moves by minus the smaller press/release coordinate, the fields show the new
// values, the selection is emptied and "Apply" runs. nullopt when the drag is too small (nothing
// changes). Throws vlr::Error like apply_worksurface (nothing changed).
std::optional<SurfaceApplied> select_surface_area(Document& doc, WorksurfaceFields& fields, int press_x, int press_y,
                                                  int release_x, int release_y, const BeforeSurfaceChange& before = {});

} // namespace vlr
