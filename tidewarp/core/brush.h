#pragma once
// Freeze and undo brushes: grey masks made from a formula, the freeze stroke that paints the frozen
// map, the undo stroke that pulls the displacement map back towards the identity, and the
// "Constant" and "Negative" commands on the frozen map.
#include "tidewarp/core/field.h"

#include <string>
#include <string_view>

namespace tidewarp {

// The controls shared by "Freeze settings" and "Undo Settings".
struct MaskSettings {
    std::string formula = kDefaultShapeFormula;  // "f(x,y)="
    int xrad = 50, yrad = 50;                    // "XRad:", "YRad:" (1..500; used when "Update" rebuilds)
    Domain domain;                               // "X0:", "Y0:", "X1:", "Y1:"
};

// A mask of (2 XRad + 1) x (2 YRad + 1) bytes: element (i, j) = Round(255 x min(max(f, 0), 1)) with
// X = X0 + i / w x (X1 - X0), Y = Y0 + j / h x (Y1 - Y0) (w, h the mask's size). It is also the grey
// preview. Throws the evaluator's errors and vlr::Error for a refused domain.
vlr::OpacityMap build_mask(const MaskSettings& s, bool plain = false);

enum class FreezeRule { Max, Min };  // "MAX": max(F, m); "MIN": min(F, 255 - m)

struct FreezeSettings : MaskSettings {
    FreezeRule rule = FreezeRule::Max;  // "MAX" / "MIN"
    bool use_freezing = true;           // "Use freezing" (read by the mapping field)
};

struct UndoSettings : MaskSettings {
    long double strength = 0.36787944117144233L;  // "Strength:" (1/e until the field is edited; it shows "0.35")
    bool consider_frozen = true;                  // "Consider frozen areas"
};

// "Strength:" typed: the number limited to 0.01..1; text that is not a number leaves it as it was.
// Returns whether the text was taken.
bool set_undo_strength(UndoSettings& s, std::string_view text);
inline constexpr const char* kUndoStrengthShown = "0.35";

class Brushes {
public:
    // Builds both masks from the initial settings.
    Brushes();

    FreezeSettings freeze;
    UndoSettings undo;

    // "Update" in "Freeze settings" / "Update:" in "Undo Settings". On failure the previous mask stays.
    void update_freeze_mask();
    void update_undo_mask();
    const vlr::OpacityMap& freeze_mask() const { return freeze_mask_; }
    const vlr::OpacityMap& undo_mask() const { return undo_mask_; }

    // Strokes at (cx, cy) with the masks in force; each returns the rectangle it changed (the mask
    // clipped to the picture), not rendered.
    // Freeze: frozen[x][y] = rule(frozen[x][y], mask[FXRad + x - cx][FYRad + y - cy]).
    Rect freeze_stroke(Model& m, int cx, int cy) const;
    // Undo: g = s x m x (255 - frozen) / 65025 ("Consider frozen areas") or s x m / 255;
    // sx = (1 - g) x sx + g x x, sy = (1 - g) x sy + g x y.
    Rect undo_stroke(Model& m, int cx, int cy) const;

    void set_plain(bool plain) { plain_ = plain; }

private:
    vlr::OpacityMap freeze_mask_, undo_mask_;
    bool plain_ = false;
};

// "Constant": the answer limited to 0..255, then rounded (halves to even). Throws the floating-point
// error for a value that is not a number.
uint8_t frozen_constant(long double answer);
// Every frozen byte takes `value`; returns the whole picture.
Rect fill_frozen(Model& m, uint8_t value);
// "Negative": every frozen byte F becomes 255 - F; returns the whole picture.
Rect negate_frozen(Model& m);

} // namespace tidewarp
