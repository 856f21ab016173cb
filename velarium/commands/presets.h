#pragma once
// "RaraVAD": ready-made tool presets. A preset sets, in one step, the brush settings, the spray mode,
// the associated effect, the convolution window's 3x3 kernel, the shapes window's IFS model and the
// canvas tool, so that the user only fine-tunes. The steps live here; the window supplies what they
// act on through PresetHost (the real settings and windows; tests record the calls).
#include "velarium/canvas/brush_tool.h"
#include "velarium/effects/associated.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlr {

inline constexpr const char* kNoIfsData = "No IFS data loaded.";
inline constexpr const char* kNoGradientData = "No gradient data loaded.";
inline constexpr const char* kDensityCaption = "Custom airbrush density value";
inline constexpr const char* kDensityPrompt = "Insert a density value in the interval [5,200]:";
inline constexpr const char* kDensityDefault = "40";
inline constexpr const char* kNoLastPreset = "NONE";

// The list as the window shows it; the three items framed by dashes are headings.
const std::vector<std::string>& preset_items();
bool preset_is_heading(std::string_view item);
// The description box's starting text, line by line.
const std::vector<std::string>& preset_intro_lines();
// What the description box shows after a click on `item`; nullopt: it keeps its text.
std::optional<std::string> preset_description(std::string_view item);

enum class PresetTool { Brush, Spray, Shapes };

// What the presets act on. Settings are changed through the references; the rest are the windows'
// own actions, which the host runs as their buttons would.
class PresetHost {
public:
    virtual ~PresetHost() = default;
    // The brush and spray settings (the settings windows show them again after a preset).
    virtual BrushTools& tools() = 0;
    // The associated effect's settings, and installing them as the window's controls do (compiled;
    // the window shows them). Throws what compiling throws.
    virtual AssociatedSettings associated() const = 0;
    virtual void install_associated(const AssociatedSettings& settings) = 0;
    // Presses a tool button of the main window with its action.
    virtual void choose_tool(PresetTool tool) = 0;
    // Chooses a kernel in the RGB preset list of the convolution window's 3x3 group, with its action.
    virtual void choose_kernel(const std::string& preset) = 0;
    // The last-preset label.
    virtual void set_last_preset(const std::string& name) = 0;
    // An information box (OK).
    virtual void inform(const std::string& message) = 0;
    // The custom airbrush density's input box: the text typed, or nullopt when cancelled.
    virtual std::optional<std::string> ask_density() = 0;
    // The shapes window's IFS list, its "Open" and "Auto"; the texture "Load" and "Load layer" of the
    // associated effect; the gradient window's list, its "Load " and what its "Close" puts in force.
    virtual bool ifs_loaded() = 0;
    virtual void open_ifs() = 0;
    virtual void ifs_auto() = 0;
    virtual void load_texture() = 0;
    virtual void load_layer_texture() = 0;
    virtual bool gradient_loaded() = 0;
    virtual void load_gradient() = 0;
    virtual void take_gradient_settings() = 0;
    // The shapes window's IFS model made active, with "Texture update (RGB)" and the IFS group's
    // "Auto" check box as given.
    virtual void shapes_ifs(bool texture_update, bool ifs_auto_check) = 0;
};

// The "effect base" most presets start the associated effect from: the alpha rule becomes
// "Foreground"; an "Invisible" blend mode becomes "Normal" (any other stays); the source becomes the
// one named, with `other_item` the "Other effects ..." item (its text in that list: "Blur 3x3").
// Throws vlr::Error for an item the effect list does not have.
void apply_effect_base(AssociatedSettings& s, EffectSource source, std::string_view other_item = {});

// The "Distance:" steps: (rx + ry) / 10 and its ceiling, rx, ry the brush mask's radii (the field
// shows it as format_preset_number writes it: "4.1", "5").
long double preset_distance(const BrushSettings& brush, bool ceiling);

// "Stamp Brush": the texture offset for a brush mask side and a texture side, -((mask - texture) div 2)
// (division truncating toward zero).
int stamp_texture_offset(int mask_side, int texture_side);

// The custom density typed: Round(min(max(v, 5), 200)). Throws vlr::Error for a text that is not a number.
int custom_density(const std::string& text);

// Runs the preset's steps in order (headings and unknown items do nothing). A check that finds its
// data missing informs, runs the load, and stops the preset when the data is still missing. A custom
// density that is not a number throws vlr::Error; the steps before it have taken effect.
void run_preset(std::string_view item, PresetHost& host);

} // namespace vlr
