/*
 * Builds the brush masks from a formula and applies the freeze and undo strokes to a Model's
 * frozen map and displacement map. build_mask samples the formula on an odd-sized grid over the
 * settings' domain and turns the result into grey bytes. Brushes caches one mask per brush; the
 * strokes read only these cached masks, so edited settings or a changed plain_ flag take effect
 * only after the matching update call. Each stroke clips its mask window to the picture and
 * returns that rectangle, or an empty one when the window misses the picture. The free functions
 * fill or invert the whole frozen map at once.
 */
#include "tidewarp/core/brush.h"

#include "imaging/numbers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tidewarp {

vlr::OpacityMap build_mask(const MaskSettings& s, bool plain) {
    check_domain(s.domain);
    // For example, a radius of 50 gives a 101-sample side, so the mask has a centre pixel.
    const int w = 2 * clamp_radius(s.xrad) + 1, h = 2 * clamp_radius(s.yrad) + 1;
    const Domain& d = s.domain;
    std::vector<long double> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(h));
    // X = X0 + i / w x (X1 - X0): the last column stops one step short of X1
    for (int i = 0; i < w; ++i) xs[size_t(i)] = d.x0 + static_cast<long double>(i) / w * (d.x1 - d.x0);
    for (int j = 0; j < h; ++j) ys[size_t(j)] = d.y0 + static_cast<long double>(j) / h * (d.y1 - d.y0);
    return grey_of(unit_grid(s.formula, xs, ys, plain));
}

bool set_undo_strength(UndoSettings& s, std::string_view text) {
    long double v;
    // Text that does not parse, and NaN, return false and leave the strength as it was. Otherwise
    // "5" becomes 1 and "0.001" becomes 0.01.
    try {
        v = vlr::parse_real(text);
    } catch (const vlr::Error&) {
        return false;
    }
    if (std::isnan(v)) return false;
    s.strength = std::clamp(v, 0.01L, 1.0L);
    return true;
}

Brushes::Brushes() {
    // Building both masks here means a stroke never meets an empty mask.
    update_undo_mask();
    update_freeze_mask();
}

// build_mask runs before the assignment, so if it throws the previous mask is kept.
void Brushes::update_freeze_mask() { freeze_mask_ = build_mask(freeze, plain_); }
void Brushes::update_undo_mask() { undo_mask_ = build_mask(undo, plain_); }

Rect Brushes::freeze_stroke(Model& m, int cx, int cy) const {
    // The radius is recovered from the cached mask, not from the settings, so it matches the mask
    // until the next update; for example, width 101 gives 50.
    const int rx = (freeze_mask_.width() - 1) / 2, ry = (freeze_mask_.height() - 1) / 2;
    const Rect r = clip_window(m, cx, cy, rx, ry);
    if (r.empty()) return r;
    const bool max_rule = freeze.rule == FreezeRule::Max;
    for (int y = r.y1; y <= r.y2; ++y) {
        uint8_t* f = m.frozen.row(y);
        // The mask row is offset so that picture row cy meets the mask's centre row.
        const uint8_t* mask = freeze_mask_.row(ry + y - cy);
        for (int x = r.x1; x <= r.x2; ++x) {
            const uint8_t mb = mask[rx + x - cx];
            // MAX: max(F, m); MIN: min(F, 255 - m)
            f[x] = max_rule ? std::max(f[x], mb) : std::min<uint8_t>(f[x], uint8_t(255 - mb));
        }
    }
    return r;
}

Rect Brushes::undo_stroke(Model& m, int cx, int cy) const {
    const int rx = (undo_mask_.width() - 1) / 2, ry = (undo_mask_.height() - 1) / 2;
    const Rect r = clip_window(m, cx, cy, rx, ry);
    if (r.empty()) return r;
    const long double s = undo.strength;
    for (int y = r.y1; y <= r.y2; ++y) {
        const uint8_t* f = m.frozen.row(y);
        const uint8_t* mask = undo_mask_.row(ry + y - cy);
        vlr::SourcePos* pos = m.map.row(y);
        for (int x = r.x1; x <= r.x2; ++x) {
            const int mb = mask[rx + x - cx];
            // For example, with s = 0.5 and m = 255, g is 0.5 when F = 0 and 0 when F = 255, so
            // fully frozen pixels do not move when frozen areas are considered.
            const long double g = undo.consider_frozen ? s * mb * (255 - f[x]) / 65025 : s * mb / 255;
            if (g == 0) continue;  // (1 - 0) x s + 0 x x = s
            // Moves the source position towards the identity (x, y); g = 1 puts it there exactly.
            pos[x].x = (1 - g) * pos[x].x + g * x;
            pos[x].y = (1 - g) * pos[x].y + g * y;
        }
    }
    return r;
}

uint8_t frozen_constant(long double answer) {
    // NaN gets the floating-point error; round_to_byte does the limiting and rounding.
    if (std::isnan(answer)) throw vlr::EInvalidOp("Invalid floating point operation");
    return vlr::round_to_byte(answer);
}

Rect fill_frozen(Model& m, uint8_t value) {
    m.frozen.fill(value);
    // Without a picture the frozen bytes are still set, but the empty rectangle reports nothing to
    // redraw.
    return m.has_picture() ? m.whole() : Rect{};
}

Rect negate_frozen(Model& m) {
    // For example, 30 becomes 225.
    for (size_t k = 0; k < m.frozen.size(); ++k) m.frozen.data()[k] = uint8_t(255 - m.frozen.data()[k]);
    return m.has_picture() ? m.whole() : Rect{};
}

} // namespace tidewarp
