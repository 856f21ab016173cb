#pragma once
// "Temporary surfaces": ten picture slots shared by every document, a private clipboard inside the
// program. A slot takes a copy of a layer's colours or opacity, of the rendered surface or of the
// selection (optionally with an opacity from the selection or the layer) and gives it back into the
// colours or opacity of any layer, or the selection, of any document. Slots are saved as BMP files and
// loaded through the checked picture loader.
#include "velarium/commands/session.h"

#include <array>
#include <cstdint>
#include <string>

namespace vlr {

// One slot.
struct surff {
    RgbMap surff_btm;         // the picture
    OpacityMap opacity;       // meaningful only with `has_opacity`
    int32_t width = 0, height = 0;
    bool has_opacity = false;
    bool loaded = false;
};

namespace commands {

// "Paste bitmap:" (at most one of "24", "32" down) and "Paste opacity:" ("8", "24", "32").
enum class PasteBitmapBits { None, Bits24, Bits32 };
enum class PasteOpacityBits { None, Bits8, Bits24, Bits32 };

struct TemporaryOptions {
    bool selection_opacity = false;      // "Copy with selection opacity"
    bool layer_opacity = false;          // "Copy with layer opacity"
    bool opacity_visualization = false;  // "Opacity visualization"
    PasteBitmapBits paste_bitmap = PasteBitmapBits::Bits32;
    PasteOpacityBits paste_opacity = PasteOpacityBits::Bits8;
};

class TemporarySurfaces {
public:
    static constexpr int kSlots = 10;

    int current() const { return current_; }
    const surff& slot(int index) const { return slots_[size_t(index)]; }
    const surff& slot() const { return slots_[size_t(current_)]; }
    TemporaryOptions options;

    // A slot button: the current slot becomes `index` (0..9); returns the window caption for it:
    // "Temporary surfaces; [n], loaded, W: " + width + " H: " + height, or "Temporary surfaces; [n] free"
    // ("[9] lfree" for slot 9).
    std::string choose(int index);
    static std::string caption(int index, const surff& slot);

    // The copies fill the current slot from layer `layer_index` (or the document); each does nothing
    // (false) without a document, with no such layer, or with a selection region too small (its right
    // edge not beyond its left, or its bottom not below its top). The region is the selection bounds
    // at threshold 1, clipped to the layer except for "Copy Surface".
    bool copy_bitmap(Session& s, int layer_index);
    bool copy_opacity(Session& s, int layer_index);
    bool copy_surface(Session& s, int layer_index);
    bool copy_selection(Session& s, int layer_index);

    // The pastes, from a loaded current slot; nothing without a document or such a layer.
    // "Paste Bitmap": a kind-1 entry "Lipire ", both maps resized to the slot's size; with "24" up and
    // a slot with opacity the colours and the opacity are copied; otherwise the colours, the opacity
    // rebuilt from the old opacity through the edge mode (the outside value where it rejects).
    Change paste_bitmap(Session& s, int layer_index);
    // "Paste opacity": a kind-2 entry "Lipire ", then every opacity byte combined by the load mode with
    // the slot's grey value at the edge-mapped place (the outside value where the edge mode rejects).
    // With none of the three buttons down (and a slot with opacity) only the entry is recorded.
    Change paste_opacity(Session& s, int layer_index);
    // "Paste Selection": the same on the document's selection map over the whole surface, no entry.
    Change paste_selection(Session& s, int layer_index);

    // "Save": a loaded slot is written to `path` (whatever its extension) as a BMP of 32 bits (the
    // fourth byte the opacity) when `bits32` and the slot has opacity, else of 24 bits. Atomic; throws
    // vlr::Error. Nothing for an empty slot.
    void save(const std::string& path, bool bits32) const;
    // "Load": the picture at `path` through the checked loader (its pixel limit included) into the
    // current slot; a 32-bit BMP keeps its fourth byte as opacity. A picture that does not load throws
    // vlr::Error and leaves the slot as it was.
    void load(const std::string& path);
    // "Remove": the current slot becomes empty.
    void remove();
    // "Visualize": the slot's picture, composited over white (Round(f c + (1 - f) 255), f = opacity / 255)
    // when it has opacity and "Opacity visualization" is down. Empty for an empty slot.
    RgbMap visualization() const;

private:
    surff& current_slot() { return slots_[size_t(current_)]; }
    std::array<surff, kSlots> slots_{};
    int current_ = 0;
};

} // namespace commands
} // namespace vlr
