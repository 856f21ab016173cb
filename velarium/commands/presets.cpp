/*
 * Supplies the preset list, the description texts and the steps each preset runs against a
 * PresetHost. run_preset chooses a branch by exact item text and drives a Steps helper, which
 * turns each step into host calls. These cover brush mode, distance and combine rule on the host's
 * BrushTools; the associated effect, built from apply_effect_base plus a per-preset edit and
 * installed once; the 3x3 kernel; the tool button; and the spray mode. Presets that need IFS,
 * gradient or texture data check for it first, offer to load it, and stop if it is still missing.
 */
#include "velarium/commands/presets.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/effects/registry.h"

#include <algorithm>
#include <cmath>

namespace vlr {

// This function-local static is built once on the first call and returned by reference, so callers
// may keep the reference.
const std::vector<std::string>& preset_items() {
    static const std::vector<std::string> items{
        "---BRUSHES---",           "Normal Brush",           "Airbrush (light)",
        "Airbrush (medium)",       "Airbrush (stressed)",    "Airbrush (custom density)",
        "Texture Brush",           "Stamp Brush",            "Clone Brush",
        "Blur Brush (normal)",     "Sharpen Brush (normal)", "Blur Brush (stamp)",
        "Sharpen Brush (stamp)",   "Blur Brush (stamp,airbrush)", "Spray",
        "---CONVOLUTION---",       "In-Line Gauss Blur",     "Fast Non-Linear Blur",
        "Superfast Linear Blur",   "3x3 Sharpen",            "3x3 Blur",
        "3x3 Edge Detect",         "Fast MIN",               "Fast MAX",
        "---OTHER---",             "Gradient",               "IFS (selection)",
        "IFS (texture)"};
    return items;
}

// These strings must match the three headings in preset_items exactly. Headings get their own
// texts in preset_description and do nothing in run_preset.
bool preset_is_heading(std::string_view item) {
    return item == "---BRUSHES---" || item == "---CONVOLUTION---" || item == "---OTHER---";
}

const std::vector<std::string>& preset_intro_lines() {
    static const std::vector<std::string> lines{"RaraVAD provides presets for ",
                                                "effects, selection tools (shapes, ",
                                                "brushes etc). The draft settings ",
                                                "are done automatically, so you just ",
                                                "have to concentrate on ",
                                                "fine-tunning your tools."};
    return lines;
}

namespace {

// The eight items under "---CONVOLUTION---".
bool is_convolution_item(std::string_view item) {
    // The texts must match the convolution items of preset_items. An item renamed there but not
    // here loses its description.
    static const char* const items[] = {"In-Line Gauss Blur", "Fast Non-Linear Blur", "Superfast Linear Blur",
                                        "3x3 Sharpen",        "3x3 Blur",             "3x3 Edge Detect",
                                        "Fast MIN",           "Fast MAX"};
    return std::find(std::begin(items), std::end(items), item) != std::end(items);
}

} // namespace

// The tests run top to bottom, and the Airbrush substring test comes first. So "Airbrush (light)"
// and "Airbrush (custom density)" never reach the exact comparisons below.
std::optional<std::string> preset_description(std::string_view item) {
    // The airbrush text goes with every item holding "Airbrush" (letter case counts, so the stamp
    // airbrush has its own).
    if (item.find("Airbrush") != std::string_view::npos)
        return std::string("Airbrush is progressive-opacity brush: if you keep the most pressed on the canvas, without "
                           "moving it the selection will intensify.");
    if (item == "Normal Brush")
        return std::string("Select using classical brush and apply constant color on designated areas. See [Brush] and "
                           "[Effect] panels for details.");
    if (item == "Texture Brush")
        return std::string("Select using classical brush and apply texture on designated areas. See [Brush] and "
                           "[Effect] panels for details.");
    if (item == "Clone Brush")
        return std::string("Imprint an area of the layer onto another. Use this for correcting certain details. See "
                           "[Brush] and [Effect] panels for details.Deselect current tool and press [Alt] to select "
                           "offset between soruce region and destination region.");
    if (item == "Stamp Brush")
        return std::string("Similar to Texture Brush, only the effect is applied immediately on the layer.");
    if (item == "Blur Brush (normal)")
        return std::string("Allows the user to select an area using a normal brush and then apply a blur effect.");
    if (item == "Sharpen Brush (normal)")
        return std::string("Allows the user to select an area using a normal brush and then apply a sharpen effect.");
    if (item == "Sharpen Brush (stamp)") return std::string("A sharpen effect is applied immediately on the canvas.");
    if (item == "Blur Brush (stamp)") return std::string("A blur effect is applied immediately on the canvas.");
    if (item == "Blur Brush (stamp,airbrush)")
        return std::string("A blur effect is applied immediately on the canvas, only that the blur is more intense if "
                           "the mouse remains pressed over a region.");
    if (is_convolution_item(item))
        return std::string("Selects the above mentioned effect. Brush/Airbrush/Stamp settings remain unchanged.");
    if (item == "---BRUSHES---")
        return std::string("Modifies brush and airbrush settings, as well as associated effects.");
    if (item == "---CONVOLUTION---" || item == "---OTHER---")
        return std::string("Modifies only the below mentioned effect and leaves brush-airbrush settings unchanged.");
    // Any item not listed gets nullopt and leaves the box's text as it is. This includes "Spray",
    // "Gradient" and both IFS items.
    return std::nullopt;
}

// The effect name is looked up before anything in `s` changes, so an unknown item throws with the
// settings untouched. If several effects share the item text, the last one in all_effects wins.
void apply_effect_base(AssociatedSettings& s, EffectSource source, std::string_view other_item) {
    std::string name;
    if (source == EffectSource::Other) {
        for (const Effect* e : all_effects())
            if (e->associated_item == other_item) name = e->name;
        if (name.empty()) throw Error("The effect list has no item \"" + std::string(other_item) + "\"");
    }
    s.choose_alpha(AlphaRule::Foreground);
    if (s.mode == BlendMode::Invisible) s.mode = BlendMode::Normal;
    s.source = source;
    // Parameters are cleared only when the chosen effect really changes. Running a preset again
    // with the same effect keeps the parameters the user tuned.
    if (source == EffectSource::Other && s.other_effect != name) {
        s.other_effect = name;
        s.other_params.clear();
    }
}

long double preset_distance(const BrushSettings& brush, bool ceiling) {
    // Example: radii 3 and 4 give 0.7, and 1 with the ceiling.
    const long double d = (brush.mask_rx() + brush.mask_ry()) / 10.0L;
    return ceiling ? std::ceil(d) : d;
}

// Integer division truncates toward zero. A mask side of 41 with a texture side of 20 gives
// -(21/2) = -10. A texture larger than the mask, 41 against 60, gives -(-19/2) = 9.
int stamp_texture_offset(int mask_side, int texture_side) { return -((mask_side - texture_side) / 2); }

int custom_density(const std::string& text) {
    const long double v = real_from_text(text);
    // The value is clamped before rounding, so "3" gives 5 and "250" gives 200. nearbyint uses the
    // current rounding mode, so "40.5" gives 40 under the default round-to-even.
    return int(std::nearbyint(std::min(std::max(v, 5.0L), 200.0L)));
}

namespace {

// item_ is a copy of the item text, so the label does not depend on the caller's string_view
// staying alive.
class Steps {
public:
    Steps(std::string_view item, PresetHost& host) : item_(item), host_(host) {}

    void label() { host_.set_last_preset(item_); }
    void mode(BrushMode m) { host_.tools().brush.set_mode(m); }
    void distance_one() { host_.tools().brush.set_distance(1); }
    void distance(bool ceiling) {
        BrushSettings& b = host_.tools().brush;
        // This reads the current mask radii, so the distance follows whatever brush size is
        // already set.
        b.set_distance(preset_distance(b, ceiling));
    }
    void combine(CombineRule rule) { host_.tools().brush.set_rule(rule); }
    void tool(PresetTool t) { host_.choose_tool(t); }
    void spray(SprayMode m) { host_.tools().spray.mode = m; }
    // The effect base; `edit` changes the settings further before they are installed once.
    template <class Edit>
    void effect(EffectSource source, std::string_view other_item, const Edit& edit) {
        // The settings start from the host's current ones, so fields that neither the base nor the
        // edit touches keep the user's values. install_associated runs once with the finished
        // settings and may throw what compiling throws.
        AssociatedSettings s = host_.associated();
        apply_effect_base(s, source, other_item);
        edit(s);
        host_.install_associated(s);
    }
    void effect(EffectSource source, std::string_view other_item = {}) {
        effect(source, other_item, [](AssociatedSettings&) {});
    }
    // The 3x3 kernel of the convolution window, which the "Blur 3x3" item runs with.
    void kernel(const std::string& preset) {
        // The kernel is chosen in the convolution window first. The associated parameters are
        // rewritten only when the installed other effect is named "conv3x3", which is why
        // run_preset calls effect() before kernel().
        host_.choose_kernel(preset);
        AssociatedSettings s = host_.associated();
        if (s.source == EffectSource::Other && s.other_effect == "conv3x3") {
            s.other_params = {{"preset", preset}};
            host_.install_associated(s);
        }
    }
    // The checks: false when the data is still missing after its load.
    bool ifs_check(bool& loaded_now) {
        // loaded_now tells the caller that the IFS data came from this check's load. Only then
        // does run_preset also press "Auto".
        loaded_now = false;
        if (host_.ifs_loaded()) return true;
        host_.inform(kNoIfsData);
        host_.open_ifs();
        loaded_now = true;
        return host_.ifs_loaded();
    }
    bool gradient_check() {
        if (host_.gradient_loaded()) return true;
        host_.inform(kNoGradientData);
        host_.load_gradient();
        return host_.gradient_loaded();
    }
    bool texture_check() {
        if (has_texture()) return true;
        host_.inform(kNoTextureLoaded);
        host_.load_texture();
        return has_texture();
    }

private:
    // A texture counts as present when it has at least one row.
    bool has_texture() const { return host_.associated().texture.height() >= 1; }
    std::string item_;
    PresetHost& host_;
};

} // namespace

// Headings and unknown items match no branch and do nothing. Spray, IFS and Gradient never set the
// last-preset label. The Airbrush branch sets it only after the density question.
void run_preset(std::string_view item, PresetHost& host) {
    Steps st(item, host);
    const auto constant = EffectSource::Constant;
    const auto texture = EffectSource::Texture;
    const auto other = EffectSource::Other;
    if (item == "Normal Brush") {
        st.label();
        st.mode(BrushMode::Selection);
        st.distance_one();
        st.effect(constant);
        st.tool(PresetTool::Brush);
        st.combine(CombineRule::Max);
    } else if (item == "Blur Brush (normal)" || item == "Sharpen Brush (normal)") {
        st.label();
        st.mode(BrushMode::Selection);
        st.distance_one();
        st.effect(other, "Blur 3x3");
        st.tool(PresetTool::Brush);
        st.combine(CombineRule::Max);
        st.kernel(item == "Blur Brush (normal)" ? "Blur (soft)" : "Sharpen");
    } else if (item == "In-Line Gauss Blur" || item == "Fast Non-Linear Blur" || item == "Superfast Linear Blur") {
        st.label();
        st.distance(false);
        st.effect(other, item == "In-Line Gauss Blur"     ? "In-Line Blur"
                         : item == "Fast Non-Linear Blur" ? "Non-Linear Blur"
                                                          : "SuperFast Blur");
    } else if (item == "3x3 Sharpen" || item == "3x3 Blur" || item == "3x3 Edge Detect") {
        st.label();
        st.distance(false);
        st.effect(other, "Blur 3x3");
        st.kernel(item == "3x3 Sharpen" ? "Sharpen" : item == "3x3 Blur" ? "Blur (soft)" : "Edge detect");
    } else if (item == "Fast MIN" || item == "Fast MAX") {
        st.label();
        st.distance(false);
        // The item text itself is the effect-list item, so "Fast MIN" and "Fast MAX" must exist
        // under that text. Otherwise apply_effect_base throws after the label and distance are
        // already set.
        st.effect(other, item);
    } else if (item == "Spray") {
        st.effect(constant);
        st.tool(PresetTool::Spray);
        st.spray(SprayMode::Classical);
    } else if (item == "IFS (selection)" || item == "IFS (texture)") {
        bool loaded_now = false;
        if (!st.ifs_check(loaded_now)) return;
        // Auto runs only after a fresh load, not when IFS data was already present.
        if (loaded_now) host.ifs_auto();
        const bool tex = item == "IFS (texture)";
        if (tex) {
            st.effect(texture, {}, [](AssociatedSettings& s) {
                s.offset_x = s.offset_y = 0;
                s.reference = TextureReference::Surface;
                s.edge = EdgeMode::Mirror;
            });
        } else {
            st.effect(constant);
        }
        st.tool(PresetTool::Shapes);
        // Both flags follow the variant: true for "IFS (texture)", false for "IFS (selection)".
        host.shapes_ifs(tex, tex);
    } else if (item == "Gradient") {
        if (!st.gradient_check()) return;
        st.effect(other, "Functional Gradient");
        st.tool(PresetTool::Brush);
        host.take_gradient_settings();
    } else if (item.substr(0, 9) == "Airbrush ") {
        // The mode is set before the density question. A cancelled density therefore leaves the
        // brush in Selection mode, while the opacity and the label stay as they were.
        st.mode(BrushMode::Selection);
        // light gives 50 and medium gives 125. Every other airbrush item starts from 200, and the
        // custom one then replaces it with the typed value.
        int opacity = item == "Airbrush (light)" ? 50 : item == "Airbrush (medium)" ? 125 : 200;
        if (item == "Airbrush (custom density)") {
            const std::optional<std::string> typed = host.ask_density();
            if (!typed) return;
            opacity = custom_density(*typed);
        }
        host.tools().brush.set_opacity(opacity);
        st.label();
        st.distance(true);
        st.combine(CombineRule::Add);
        st.effect(constant);
        st.tool(PresetTool::Spray);
        st.spray(SprayMode::Airbrush);
    } else if (item == "Blur Brush (stamp)" || item == "Sharpen Brush (stamp)") {
        st.label();
        st.distance(true);
        st.mode(BrushMode::Stamp);
        st.combine(CombineRule::Max);
        st.effect(other, "Blur 3x3");
        st.tool(PresetTool::Brush);
        st.kernel(item == "Blur Brush (stamp)" ? "Blur (soft)" : "Sharpen");
    } else if (item == "Blur Brush (stamp,airbrush)") {
        st.label();
        st.distance_one();
        st.mode(BrushMode::Stamp);
        st.combine(CombineRule::Max);
        st.effect(other, "Blur 3x3");
        st.kernel("Blur (soft)");
        st.tool(PresetTool::Spray);
        st.spray(SprayMode::Airbrush);
    } else if (item == "Stamp Brush") {
        if (!st.texture_check()) return;
        st.label();
        st.mode(BrushMode::Stamp);
        st.combine(CombineRule::Max);
        const BrushSettings& b = host.tools().brush;
        // The mask sides come from the radii: rx 10 gives a side of 21. With a texture width of
        // 11, the offset is -(10/2) = -5, which centres the texture on the mask.
        const int w = 2 * b.mask_rx() + 1, h = 2 * b.mask_ry() + 1;
        st.effect(texture, {}, [&](AssociatedSettings& s) {
            s.offset_x = stamp_texture_offset(w, s.texture.width());
            s.offset_y = stamp_texture_offset(h, s.texture.height());
            s.reference = TextureReference::Point;
            s.edge = EdgeMode::Neglijate;
        });
        st.tool(PresetTool::Brush);
    } else if (item == "Texture Brush") {
        if (!st.texture_check()) return;
        st.label();
        st.mode(BrushMode::Selection);
        st.combine(CombineRule::Max);
        st.distance_one();
        st.effect(texture, {}, [](AssociatedSettings& s) {
            s.offset_x = s.offset_y = 0;
            s.reference = TextureReference::Surface;
            s.edge = EdgeMode::Mirror;
        });
        st.tool(PresetTool::Brush);
    } else if (item == "Clone Brush") {
        st.label();
        st.mode(BrushMode::Selection);
        st.combine(CombineRule::Max);
        st.distance_one();
        st.effect(texture);
        st.tool(PresetTool::Brush);
        // "Auto" beside "Load layer" down, "Load layer" run, the reference "Layer".
        AssociatedSettings s = host.associated();
        s.auto_layer = true;
        host.install_associated(s);
        host.load_layer_texture();
        s = host.associated();
        s.reference = TextureReference::Layer;
        host.install_associated(s);
    }
}

} // namespace vlr
