#pragma once
// The brush settings: the brush mask the brush engine stamps and the stroke parameters it reads.
//
// A profile of (2 rx + 1) x (2 ry + 1) single-precision reals (nominally 0..255) comes from one of three
// sources: the parametric "Presets", a formula in x and y ("Equation"), or a picture or brush file
// resampled to the brush size ("Load"). The mask is clamp(round(opacity factor x profile), 0, 255),
// one byte per cell, centre (rx, ry). Computing a profile or the mask runs in row bands with progress;
// a cancelled or failed computation leaves the settings as they were.
#include "imaging/map.h"
#include "imaging/progress.h"
#include "velarium/canvas/brush_combine.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vlr {

// "Selection": the brush paints the selection map; "Stamp (effect)": the stamp brush applies the
// associated effect under every stamp.
enum class BrushMode { Selection, Stamp };

// The source whose evaluation last ran.
enum class ProfileSource { Presets, Equation, Load };

// Single-precision profile, indexed (x, y), nominally 0..255.
using BrushProfile = Map<float>;

inline constexpr int kMinBrushRadius = 1;
inline constexpr int kMaxBrushRadius = 5000;
inline constexpr const char* kDefaultBrushFormula = "min(1,(max(0,1-sqr(x)-sqr(y)))*1.5)";

// ---- formula presets -----------------------------------------------------------------------------
enum class FormulaPreset { Supersphere, Gauss, Wave, GaussWave, Weibull };

struct FormulaPresetPrompt {
    const char* prompt;        // the input box's prompt
    const char* default_text;  // its default text
    long double minimum;       // the value read is raised to this
};

struct FormulaPresetInfo {
    const char* item;   // the list item ("Gauss-Wave")
    const char* title;  // the input boxes' title ("Wave-Gauss")
    std::vector<FormulaPresetPrompt> prompts;  // asked in this order
};

// The presets in list order.
inline constexpr std::array<FormulaPreset, 5> kFormulaPresets = {
    FormulaPreset::Supersphere, FormulaPreset::Gauss, FormulaPreset::Wave, FormulaPreset::GaussWave,
    FormulaPreset::Weibull};

const FormulaPresetInfo& formula_preset_info(FormulaPreset preset);

// The formula a preset writes for the values asked (one per prompt, in prompt order; each is first
// raised to its minimum). Numbers are written in the shortest general form with "." as the decimal
// separator whatever the locale, so the evaluator always reads them back. Throws vlr::Error when the
// number of values does not match the prompts.
std::string formula_preset_text(FormulaPreset preset, const std::vector<long double>& values);

// A number as the presets write it: up to 15 significant digits, "." as separator, trailing zeros
// dropped, exponent form ("1E-5", "1E20") only for very small or large values.
std::string format_preset_number(long double v);

// The list of the "Additional function" of loaded profiles (variables x, y, t).
const std::vector<std::string>& additional_functions();

// ---- the settings -------------------------------------------------------------------------------
struct PresetControls {
    int hardness = 1500;      // 1000..10000
    int roundness = 2000;     // 5..10000
    int ellipticity = 1000;   // 100..1000
    bool thick = false;       // "Thick"
    bool auto_evaluate = true;
};

struct EquationControls {
    std::string formula = kDefaultBrushFormula;
    long double x0 = -1, y0 = -1, x1 = 1, y1 = 1;
    long double z0 = 0, z1 = 1;
    bool auto_fit = false;
};

struct LoadControls {
    std::string file;                  // a picture, or a brush file when the extension is ".dat"
    bool additional_function = false;
    std::string function = "1-t";      // formula in x, y, t
    bool resize_to_fit = false;        // "Resize brush to fit loaded data"
    bool consider_shape = false;       // "Consider Hardness/Roundness/Ellipticity"
};

class BrushSettings {
public:
    // The settings at program start: radii 20 (locked), opacity 1000, minimum distance 1.0, Applies
    // 1, no random deviation, MAX, "Selection", and the presets profile evaluated (two draws from the
    // process generator), so a brush exists from the start.
    BrushSettings();

    // ---- radii ("XRad:", "YRad:", "Lock") -------------------------------------------------------
    // The field values, limited to 1..5000. With the lock on, setting one sets the other.
    int radius_x() const { return radius_x_; }
    int radius_y() const { return radius_y_; }
    bool lock() const { return lock_; }
    void set_lock(bool on) { lock_ = on; }
    void set_radius_x(int r);
    void set_radius_y(int r);
    // "Update": resizes profile and mask to the field radii; cells in both sizes keep their values,
    // new cells are 0.
    void update();

    // The radii of the current mask (what the engine stamps with): mask is (2 rx + 1) x (2 ry + 1).
    int mask_rx() const { return (mask_.width() - 1) / 2; }
    int mask_ry() const { return (mask_.height() - 1) / 2; }

    // ---- stroke parameters -----------------------------------------------------------------------
    // "Opacity:" 5..1000; the factor is position / 1000. Setting it rebuilds the mask.
    int opacity() const { return opacity_; }
    long double opacity_factor() const { return opacity_ / 1000.0L; }
    void set_opacity(int position, const ProgressFn& progress = {});

    // "Distance:" typed value; the minimum distance between stamps is value + 0.0001 (1.0 at start).
    long double distance() const { return distance_; }
    long double minimum_distance() const { return minimum_distance_; }
    void set_distance(long double value);

    int applies() const { return applies_; }
    void set_applies(int n) { applies_ = n < 1 ? 1 : n; }

    // "Random deviation. Magnitude:": the magnitude the engine uses is the spin value when checked, else 0.
    bool random_deviation() const { return random_deviation_; }
    int deviation_value() const { return deviation_value_; }
    void set_random_deviation(bool on, int value) {
        random_deviation_ = on;
        deviation_value_ = value < 0 ? 0 : value;
    }
    int deviation() const { return random_deviation_ ? deviation_value_ : 0; }

    CombineRule rule() const { return rule_; }
    void set_rule(CombineRule r) { rule_ = r; }

    // "Selection" / "Stamp (effect)". Choosing the stamp writes rx + ry of the mask into "Distance:".
    BrushMode mode() const { return mode_; }
    void set_mode(BrushMode m);

    // ---- profile sources --------------------------------------------------------------------------
    ProfileSource source() const { return source_; }
    PresetControls presets;
    EquationControls equation;
    LoadControls load;

    // "Evaluate" of the presets: R_h = (RandInt(3) + hardness - 1) / 1000, R_r likewise from the
    // roundness, E = ellipticity / 1000; u = |2 i / (W - 1) - 1|, v = |2 j / (H - 1) - 1|;
    // plain S = max(0, 1 - (u/E)^R_r - (v/E)^R_r), "Thick" S = max(0, 1 - u^R_r - (v/E)^R_r)^(1/R_r);
    // profile = min(255 min(1, R_h S), 255). Rebuilds the mask.
    void evaluate_presets(const ProgressFn& progress = {});

    // "Evaluate" of the equation (variables x, y). Throws the evaluator's error for a formula it
    // rejects, vlr::Error "Minimal and maximal values for Z are identical." for Z0 = Z1 without
    // Auto-Fit; the profile is then unchanged.
    void evaluate_equation(const ProgressFn& progress = {});

    // "Load texture": the profile from the file in load.file. Returns false, changing nothing, when
    // the file does not exist; throws vlr::Error (the file named) for a file that cannot be read.
    bool load_texture(const ProgressFn& progress = {});

    // The grid of a loaded file, data(x, y) in 0..255 (before the extra zero column and row).
    static OpacityMap read_texture_data(const std::string& path);

    // Rebuilds the mask from the profile: mask = clamp(round(opacity factor x profile), 0, 255).
    void rebuild_mask(const ProgressFn& progress = {});

    const BrushProfile& profile() const { return profile_; }
    const OpacityMap& mask() const { return mask_; }
    // The profile preview: clamp(round(profile), 0, 255).
    OpacityMap profile_preview() const;

    // Replaces the profile (same rules as a loaded profile: sizes follow it) and rebuilds the mask.
    void set_profile(BrushProfile profile, const ProgressFn& progress = {});

    // "Shape brush" of the associated effect: `mask` ((2 rx + 1) x (2 ry + 1), odd sides) becomes the
    // brush mask as it is; the radius fields follow it, the profile stays as it was (so "Update", the
    // opacity or a new profile build the mask from the profile again).
    void set_shaped_mask(OpacityMap mask);

private:
    int radius_x_ = 20, radius_y_ = 20;
    bool lock_ = true;
    int opacity_ = 1000;
    long double distance_ = 1.0L;
    long double minimum_distance_ = 1.0L;
    int applies_ = 1;
    bool random_deviation_ = false;
    int deviation_value_ = 20;
    CombineRule rule_ = CombineRule::Max;
    BrushMode mode_ = BrushMode::Selection;
    ProfileSource source_ = ProfileSource::Presets;
    BrushProfile profile_;
    OpacityMap mask_;
};

} // namespace vlr
