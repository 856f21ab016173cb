#pragma once
// The shape every effect takes: a module with described parameters, which rewrites a layer's maps
// inside a rectangle of the layer. No widgets and no document: the windows, the presets, the
// associated effect and `vlr effect` gather the parameters, the commands pick the layer and the
// rectangle, record history and put the result into the layer.
#include "imaging/map.h"
#include "imaging/progress.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlr {

// An inclusive rectangle of layer pixels (column x, row y of the layer's maps).
struct LayerRect {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    int width() const { return x2 - x1 + 1; }
    int height() const { return y2 - y1 + 1; }
    bool empty() const { return x2 < x1 || y2 < y1; }
    bool operator==(const LayerRect&) const = default;
};

// Every pixel of a map of w x h.
inline LayerRect whole_rect(int width, int height) { return LayerRect{0, 0, width - 1, height - 1}; }

// ---- parameters ----

enum class ParamType {
    Formula,  // a formula text, compiled by the effect (a compile error is the evaluator's)
    Real,     // a real, "." or "," as the decimal separator
    Integer,  // a 32-bit integer
    Boolean,  // true/false, 1/0, yes/no, on/off
    Choice,   // one of `items`, by its text (letter case ignored)
    Text,     // any text, read by the effect (a file name, a list of numbers)
};

struct ParamSpec {
    std::string key;            // stable short name used in KEY=VALUE and presets: "r", "radius"
    ParamType type = ParamType::Real;
    std::string default_value;  // as it would be typed: "a", "3", "true", an item's text
    std::string label;          // what the window shows beside its field: "R:"
    std::optional<long double> min, max;  // inclusive range of a Real or Integer, where it has one
    std::vector<std::string> items;       // a Choice's items in the order the window lists them
};

// The parameters of one application, every key present (defaults filled in), checked against the
// effect's descriptions: parse_effect_params (registry.h) builds them. Asking for a key the effect
// does not describe, or for the wrong type, is a programming error (std::logic_error).
class EffectParams {
public:
    struct Value {
        std::string key;
        ParamType type = ParamType::Real;
        std::string text;
        long double number = 0;  // Real, Integer; 1 or 0 for a Boolean; the item index of a Choice
    };
    EffectParams() = default;
    explicit EffectParams(std::vector<Value> values) : values_(std::move(values)) {}

    const std::string& formula(std::string_view key) const;
    long double real(std::string_view key) const;
    int32_t integer(std::string_view key) const;
    bool boolean(std::string_view key) const;
    // The index of the chosen item in the description's `items`.
    int choice(std::string_view key) const;
    // The value as given (or the default): what a preset would store.
    const std::string& text(std::string_view key) const;
    const std::vector<Value>& values() const { return values_; }

private:
    const Value& find(std::string_view key, ParamType type) const;
    std::vector<Value> values_;
};

// ---- the effect ----

// A layer's maps: colours and opacity, both of the layer's size.
struct EffectMaps {
    RgbMap rgb;
    OpacityMap opacity;
};

// Where and how one application runs.
struct EffectJob {
    // The pixels the effect may change: not empty, inside the maps. Every pixel outside stays as it
    // was. Neighbourhood effects still read pixels outside it. Coordinates the effect gives its
    // formulas (x, y across the layer) stay relative to the whole layer, not to the region.
    LayerRect region;
    // The selection weighting: region.width() x region.height() bytes, element (0, 0) for the
    // region's top-left pixel, 0 unselected .. 255 selected; null when the whole region counts fully
    // (255). An effect that honours a selection mixes its result with the old pixel by its own rule
    // (factor mix, integer mix or the blending equations); one that does not ignores it.
    const OpacityMap* weight = nullptr;
    // Where the layer lies, for effects that sample sources anchored to the surface or the layer: the
    // canvas point of layer pixel (0, 0) (the layer's position plus the surface offset), and the
    // layer's own position.
    int canvas_x = 0, canvas_y = 0;
    int layer_x = 0, layer_y = 0;
    // Hears the share done on the calling thread (0 first, 1 last); when it answers false the effect
    // throws Cancelled.
    ProgressFn progress;
};

// What an effect writes, and so which history entry its command records (both maps: kind 1,
// opacity only: kind 2, colours only: kind 3). An effect that resizes the layer writes Both; one that
// writes one map leaves the other as it came. Selection: the effect rewrites the document's selection
// map, given in `maps.opacity` at the surface's size (`maps.rgb` holds the current layer's colours;
// the region is a rectangle of the surface; canvas_x, canvas_y place the layer).
enum class EffectWrites { Both, Opacity, Rgb, Selection };

// Rewrites `maps` for one application. May leave `maps` partly written when it throws (an
// evaluation error, Cancelled): callers pass copies. An effect that resizes the layer returns maps
// of the new size (both the same size).
using EffectFn = std::function<void(const EffectParams& params, EffectMaps& maps, const EffectJob& job)>;

struct Effect {
    std::string name;         // stable short name: "formula"; `vlr effect NAME`, presets
    std::string title;        // the name the user sees: the window or item that applies it
    std::string description;  // the history entry's description
    std::string busy_label;   // the progress dialog's text while it runs
    std::string associated_item;  // its item in the associated effect's "Other effects ..." list; empty: not listed
    std::vector<ParamSpec> params;  // in the order the window shows them
    EffectWrites writes = EffectWrites::Both;
    EffectFn apply;

    const ParamSpec* param(std::string_view key) const;
};

} // namespace vlr
