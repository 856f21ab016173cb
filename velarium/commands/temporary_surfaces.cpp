/*
 * Nine-or-more temporary slots (kSlots) of type surff are held with a current index, and every
 * copy, paste, save, load and view acts on the current slot. Copies fill it from a layer's bitmap
 * or opacity, the clean composite or the selection map. With selection_opacity they are cropped to
 * the selection bounds and take the selection as opacity. Each copy and load builds a new surff
 * and move-assigns it only at the end, so an early return or a throw leaves the slot as it was.
 * Pastes write the slot into a layer or the selection, mapping positions through the editor's edge
 * mode and using outside_value for positions that fall outside.
 */
#include "velarium/commands/temporary_surfaces.h"

#include "imaging/bmp.h"
#include "imaging/edge.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "velarium/canvas/history.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/document/document.h"

#include <algorithm>
#include <cmath>

namespace vlr::commands {

namespace {

// Also false when there is no document.
bool has_layer(const Session& s, int index) {
    return s.document && index >= 0 && index < int(s.document->layers.size());
}

// The selection bounds at threshold 1; too small when it has no inner width or height.
bool too_small(const SurfaceRect& r) { return r.x2 <= r.x1 || r.y2 <= r.y1; }

// Used by the selection_opacity copies as their crop region; too_small is checked before it is
// used.
SurfaceRect selection_region(const Document& doc) { return selection_bounds(doc.selection, 1); }

} // namespace

// The slot number is shown 1-based. For example, index 0 loaded at 640 x 480 gives "Temporary
// surfaces; [1], loaded, W: 640 H: 480". A free slot at index 8 gets " lfree" instead of " free".
std::string TemporarySurfaces::caption(int index, const surff& slot) {
    const std::string n = "[" + std::to_string(index + 1) + "]";
    if (slot.loaded)
        return "Temporary surfaces; " + n + ", loaded, W: " + std::to_string(slot.width) + " H: " +
               std::to_string(slot.height);
    return "Temporary surfaces; " + n + (index == 8 ? " lfree" : " free");
}

std::string TemporarySurfaces::choose(int index) {
    // Out-of-range choices are clamped, e.g. -3 selects slot 0.
    current_ = std::clamp(index, 0, kSlots - 1);
    return caption(current_, slot());
}

bool TemporarySurfaces::copy_bitmap(Session& s, int layer_index) {
    if (!has_layer(s, layer_index)) return false;
    const Document& doc = *s.document;
    const layer& l = doc.layers[size_t(layer_index)];
    surff next;
    if (options.selection_opacity) {
        const SurfaceRect r = clip_to_layer(doc, l, selection_region(doc));
        if (too_small(r)) return false;
        // Layer pixel = surface pixel minus (layer position plus surface offset).
        const int ox = l.x + doc.surface_offset_x, oy = l.y + doc.surface_offset_y;
        next.surff_btm = RgbMap(r.width(), r.height());
        next.opacity = OpacityMap(r.width(), r.height());
        for (int j = r.y1; j <= r.y2; ++j)
            for (int i = r.x1; i <= r.x2; ++i) {
                const uint8_t sel = doc.selection(i, j);
                next.surff_btm(i - r.x1, j - r.y1) = l.bitmap(i - ox, j - oy);
                // With the layer's opacity too: Round(sqrt(o s)).
                next.opacity(i - r.x1, j - r.y1) =
                    options.layer_opacity
                        ? uint8_t(std::nearbyint(std::sqrt(double(l.opacity_map(i - ox, j - oy)) * double(sel))))
                        : sel;
            }
        next.has_opacity = true;
    } else {
        // Without the selection, the whole layer bitmap is copied, and its opacity only when
        // layer_opacity is set.
        next.surff_btm = l.bitmap;
        if (options.layer_opacity) next.opacity = l.opacity_map;
        next.has_opacity = options.layer_opacity;
    }
    next.width = next.surff_btm.width();
    next.height = next.surff_btm.height();
    next.loaded = true;
    current_slot() = std::move(next);
    return true;
}

bool TemporarySurfaces::copy_opacity(Session& s, int layer_index) {
    if (!has_layer(s, layer_index)) return false;
    const Document& doc = *s.document;
    const layer& l = doc.layers[size_t(layer_index)];
    surff next;
    if (options.selection_opacity) {
        const SurfaceRect r = clip_to_layer(doc, l, selection_region(doc));
        if (too_small(r)) return false;
        const int ox = l.x + doc.surface_offset_x, oy = l.y + doc.surface_offset_y;
        next.surff_btm = RgbMap(r.width(), r.height());
        next.opacity = OpacityMap(r.width(), r.height());
        for (int j = r.y1; j <= r.y2; ++j)
            for (int i = r.x1; i <= r.x2; ++i) {
                // Layer opacity becomes a grey picture, e.g. 77 gives (77, 77, 77), and the
                // selection becomes the slot's opacity.
                const uint8_t o = l.opacity_map(i - ox, j - oy);
                next.surff_btm(i - r.x1, j - r.y1) = Rgb{o, o, o};
                next.opacity(i - r.x1, j - r.y1) = doc.selection(i, j);
            }
        next.has_opacity = true;
    } else {
        // The else branch sets no opacity on the slot.
        next.surff_btm = RgbMap(l.opacity_map.width(), l.opacity_map.height());
        for (int y = 0; y < l.opacity_map.height(); ++y) {
            const uint8_t* o = l.opacity_map.row(y);
            Rgb* out = next.surff_btm.row(y);
            for (int x = 0; x < l.opacity_map.width(); ++x) out[x] = Rgb{o[x], o[x], o[x]};
        }
    }
    next.width = next.surff_btm.width();
    next.height = next.surff_btm.height();
    next.loaded = true;
    current_slot() = std::move(next);
    return true;
}

bool TemporarySurfaces::copy_surface(Session& s, int layer_index) {
    if (!has_layer(s, layer_index)) return false;
    const Document& doc = *s.document;
    // The clean composite, at the surface's size.
    RgbMap composite = doc.clean;
    // The composite is resized when its size differs from the surface's, so the crop rows below
    // index a map of surface size. layer_index is only checked for existence.
    if (composite.width() != doc.surface_width || composite.height() != doc.surface_height)
        composite.resize(doc.surface_width, doc.surface_height);
    surff next;
    if (options.selection_opacity) {
        // Unlike the layer copies, the region is not clipped to a layer.
        const SurfaceRect r = selection_region(doc);
        if (too_small(r)) return false;
        next.surff_btm = RgbMap(r.width(), r.height());
        next.opacity = OpacityMap(r.width(), r.height());
        for (int j = r.y1; j <= r.y2; ++j) {
            std::copy_n(composite.row(j) + r.x1, r.width(), next.surff_btm.row(j - r.y1));
            std::copy_n(doc.selection.row(j) + r.x1, r.width(), next.opacity.row(j - r.y1));
        }
        next.has_opacity = true;
    } else {
        next.surff_btm = std::move(composite);
    }
    next.width = next.surff_btm.width();
    next.height = next.surff_btm.height();
    next.loaded = true;
    current_slot() = std::move(next);
    return true;
}

bool TemporarySurfaces::copy_selection(Session& s, int layer_index) {
    if (!has_layer(s, layer_index)) return false;
    const Document& doc = *s.document;
    surff next;
    // The whole selection map becomes a grey picture with no opacity; layer_index is only checked
    // for existence.
    next.surff_btm = RgbMap(doc.selection.width(), doc.selection.height());
    for (int y = 0; y < doc.selection.height(); ++y) {
        const uint8_t* sel = doc.selection.row(y);
        Rgb* out = next.surff_btm.row(y);
        for (int x = 0; x < doc.selection.width(); ++x) out[x] = Rgb{sel[x], sel[x], sel[x]};
    }
    next.width = next.surff_btm.width();
    next.height = next.surff_btm.height();
    next.loaded = true;
    current_slot() = std::move(next);
    return true;
}

Change TemporarySurfaces::paste_bitmap(Session& s, int layer_index) {
    const surff& sl = slot();
    if (!has_layer(s, layer_index) || !sl.loaded || sl.width < 1 || sl.height < 1) return Change::nothing();
    Document& doc = *s.document;
    // The history item is requested before the layer changes, so it holds the old bitmap and
    // opacity. A negative result means nothing was recorded.
    const bool recorded = new_history_item(doc, layer_index, kHistoryBoth, "Lipire ") >= 0;
    layer& l = doc.layers[size_t(layer_index)];
    // The old opacity size is taken before the map is replaced, because the rebuild below maps
    // positions over that size.
    const int W = l.opacity_map.width(), H = l.opacity_map.height();
    if (options.paste_bitmap != PasteBitmapBits::Bits24 && sl.has_opacity) {
        l.bitmap = sl.surff_btm;
        l.opacity_map = sl.opacity;
    } else {
        // The bitmap is replaced and the opacity is rebuilt at the slot's size from the old map.
        // For example, with an old 100 x 100 map and a 150 x 80 slot, x = 120 is placed by the
        // edge mode. When the old map is empty, every pixel takes outside_value.
        const OpacityMap old = l.opacity_map;
        l.bitmap = sl.surff_btm;
        OpacityMap rebuilt(sl.width, sl.height);
        for (int y = 0; y < sl.height; ++y)
            for (int x = 0; x < sl.width; ++x) {
                const EdgePos ex = W > 0 ? edge(s.state.edge_mode, x, W) : EdgePos{0, false};
                const EdgePos ey = H > 0 ? edge(s.state.edge_mode, y, H) : EdgePos{0, false};
                rebuilt(x, y) = ex.inside && ey.inside ? old(ex.p, ey.p) : s.state.outside_value;
            }
        l.opacity_map = std::move(rebuilt);
    }
    // The layer takes the slot's size in both branches.
    l.width = sl.width;
    l.height = sl.height;
    return Change::of_layers(recorded);
}

namespace {

// The grey value of every slot pixel for "Paste opacity" and "Paste Selection"; false when none of
// the three buttons is down (and the slot has opacity): nothing is pasted then.
bool slot_greys(const surff& sl, PasteOpacityBits bits, OpacityMap& grey) {
    // When averaging, (30, 60, 90) gives 60. Bits8 takes the slot's opacity. Any other setting
    // gives (r + g + b + o) / 4, so (30, 60, 90, 220) gives 100. A slot without opacity is
    // averaged even with None.
    const bool average = bits == PasteOpacityBits::Bits24 || !sl.has_opacity;
    if (!average && bits == PasteOpacityBits::None) return false;
    grey = OpacityMap(sl.width, sl.height);
    for (int y = 0; y < sl.height; ++y)
        for (int x = 0; x < sl.width; ++x) {
            const Rgb c = sl.surff_btm(x, y);
            const int sum = c.r + c.g + c.b;
            grey(x, y) = average                         ? uint8_t(sum / 3)
                         : bits == PasteOpacityBits::Bits8 ? sl.opacity(x, y)
                                                           : uint8_t((sum + sl.opacity(x, y)) / 4);
        }
    return true;
}

// Every byte of `target` combined with the edge-mapped grey value, or the outside value.
void paste_greys(OpacityMap& target, const OpacityMap& grey, const EditorState& state) {
    // The target keeps its own size, and each of its pixels samples grey through the edge mode.
    // Inside positions are combined with the existing byte by load_mode; outside positions are
    // overwritten with outside_value, not combined.
    for (int y = 0; y < target.height(); ++y) {
        const EdgePos py = edge(state.edge_mode, y, grey.height());
        uint8_t* row = target.row(y);
        for (int x = 0; x < target.width(); ++x) {
            const EdgePos px = edge(state.edge_mode, x, grey.width());
            row[x] = px.inside && py.inside ? combine_opacity(state.load_mode, row[x], grey(px.p, py.p))
                                            : state.outside_value;
        }
    }
}

} // namespace

Change TemporarySurfaces::paste_opacity(Session& s, int layer_index) {
    const surff& sl = slot();
    if (!has_layer(s, layer_index) || !sl.loaded || sl.width < 1 || sl.height < 1) return Change::nothing();
    Document& doc = *s.document;
    // The step is recorded before slot_greys can refuse. A refused paste therefore still reports
    // history, so the recorded step is accounted for.
    const bool recorded = new_history_item(doc, layer_index, kHistoryOpacity, "Lipire ") >= 0;
    OpacityMap grey;
    if (!slot_greys(sl, options.paste_opacity, grey)) {
        Change c = Change::nothing();
        c.history = recorded;
        return c;
    }
    paste_greys(doc.layers[size_t(layer_index)].opacity_map, grey, s.state);
    return Change::of_surface(recorded);
}

// The selection is pasted with the paste_opacity setting and no history step.
Change TemporarySurfaces::paste_selection(Session& s, int layer_index) {
    const surff& sl = slot();
    if (!has_layer(s, layer_index) || !sl.loaded || sl.width < 1 || sl.height < 1) return Change::nothing();
    Document& doc = *s.document;
    OpacityMap grey;
    if (!slot_greys(sl, options.paste_opacity, grey)) return Change::nothing();
    paste_greys(doc.selection, grey, s.state);
    return Change::of_surface(false);
}

void TemporarySurfaces::save(const std::string& path, bool bits32) const {
    const surff& sl = slot();
    if (!sl.loaded) return;
    // commit is reached only after write_bmp returns. A fourth channel is written only when bits32
    // is requested and the slot has opacity.
    PendingWrite out(path);
    write_bmp(out, sl.surff_btm, bits32 && sl.has_opacity ? &sl.opacity : nullptr);
    out.commit();
}

void TemporarySurfaces::load(const std::string& path) {
    // Errors from load_picture leave the current slot untouched, because it is assigned only at
    // the end.
    Picture picture = load_picture(path);
    surff next;
    // A 32-bit bitmap keeps its fourth byte as opacity; any other picture gives its colours.
    next.has_opacity = picture.format == "BMP" && picture.bit_depth == 32 && picture.opacity.has_value();
    if (next.has_opacity) next.opacity = std::move(*picture.opacity);
    next.surff_btm = std::move(picture.rgb);
    next.width = next.surff_btm.width();
    next.height = next.surff_btm.height();
    next.loaded = true;
    current_slot() = std::move(next);
}

// The slot goes back to a default surff, and its caption then reads as free.
void TemporarySurfaces::remove() { current_slot() = surff{}; }

RgbMap TemporarySurfaces::visualization() const {
    const surff& sl = slot();
    if (!sl.loaded) return {};
    // An unloaded slot gives an empty map; without opacity, or with the option off, the colours
    // are shown as stored.
    if (!(sl.has_opacity && options.opacity_visualization)) return sl.surff_btm;
    RgbMap out(sl.width, sl.height);
    for (int y = 0; y < sl.height; ++y)
        for (int x = 0; x < sl.width; ++x) {
            // Opacity 128 over a black channel gives 0 + (127/255) × 255 = 127.
            const long double f = sl.opacity(x, y) / 255.0L;
            const Rgb c = sl.surff_btm(x, y);
            // Round(f c + (1 - f) 255)
            auto over_white = [f](uint8_t v) { return uint8_t(std::nearbyint(f * v + (1 - f) * 255)); };
            out(x, y) = Rgb{over_white(c.r), over_white(c.g), over_white(c.b)};
        }
    return out;
}

} // namespace vlr::commands
