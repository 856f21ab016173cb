// "RaraVAD": each preset as the settings it leaves, the distances and offsets it computes, the checks
// that load missing data first, and the descriptions.
#include "velarium/commands/presets.h"

#include "base/error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vlr {
namespace {

// The settings themselves, with the windows' actions written down.
class Host : public PresetHost {
public:
    // tools() hands out a reference to this member, so run_preset edits the brush and spray
    // settings here in place.
    BrushTools t;
    // associated() returns a copy of this member, so a preset's changes to the effect settings
    // show here only after it calls install_associated.
    AssociatedSettings a;
    // Each window action is written here in the order the preset calls it, and the tests compare
    // the whole sequence, so order matters.
    std::vector<std::string> log;
    // Stays kNoLastPreset unless the preset calls set_last_preset, so a case that expects
    // kNoLastPreset shows the preset never named itself.
    std::string last = kNoLastPreset;
    // Returned as is by ask_density; empty by default, so the density prompt gives nothing unless
    // a test sets a typed value.
    std::optional<std::string> density;
    // Both start true, so presets that check for IFS or gradient data pass the check without
    // logging a load.
    bool ifs = true, gradient = true;
    // Decide whether "Open" and the texture load actually make data present, which lets a test
    // follow a preset past a load or see it stop there.
    bool open_ifs_loads = false, load_texture_loads = false;

    BrushTools& tools() override { return t; }
    AssociatedSettings associated() const override { return a; }
    void install_associated(const AssociatedSettings& s) override { a = s; }
    void choose_tool(PresetTool tool) override {
        log.push_back(tool == PresetTool::Brush ? "tool Brush" : tool == PresetTool::Spray ? "tool Spray" : "tool Shapes");
    }
    void choose_kernel(const std::string& k) override { log.push_back("kernel " + k); }
    void set_last_preset(const std::string& name) override { last = name; }
    void inform(const std::string& m) override { log.push_back("inform " + m); }
    std::optional<std::string> ask_density() override { return density; }
    bool ifs_loaded() override { return ifs; }
    void open_ifs() override {
        log.push_back("open ifs");
        // The flag becomes whatever "Open" yields, so a later ifs_loaded() call reports the result
        // of this load.
        ifs = open_ifs_loads;
    }
    void ifs_auto() override { log.push_back("ifs auto"); }
    void load_texture() override {
        log.push_back("load texture");
        // Only with the flag set does a 21 x 15 texture appear; otherwise the texture stays as it
        // was.
        if (load_texture_loads) a.texture = RgbMap(21, 15);
    }
    // The log shows auto_layer as it is at the moment of the call, so "(auto)" proves the preset
    // set it before loading the layer.
    void load_layer_texture() override { log.push_back(a.auto_layer ? "load layer (auto)" : "load layer"); }
    bool gradient_loaded() override { return gradient; }
    void load_gradient() override { log.push_back("load gradient"); }
    void take_gradient_settings() override { log.push_back("gradient settings"); }
    void shapes_ifs(bool texture_update, bool auto_check) override {
        // Each flag adds its own word, e.g. (true, true) logs "shapes ifs +texture +auto".
        log.push_back(std::string("shapes ifs") + (texture_update ? " +texture" : "") + (auto_check ? " +auto" : ""));
    }
};

// Releases the lock, then sets the two radii and calls update(); the tests use it to get unequal
// radii such as 21 x 20.
void set_radii(BrushSettings& b, int rx, int ry) {
    b.set_lock(false);
    b.set_radius_x(rx);
    b.set_radius_y(ry);
    b.update();
}

// Each case runs on a fresh Host whose brush and effect settings differ from what any preset
// leaves, so every expected field proves the preset wrote it.
TEST(Presets, EachPresetLeavesItsSettings) {
    struct Case {
        const char* item;
        BrushMode mode;
        long double distance;
        CombineRule rule;
        int opacity;
        SprayMode spray;
        EffectSource source;
        const char* other;  // registry name for "Other effects"
        std::vector<std::string> log;
        const char* label;
    };
    // A brush that differs from every preset's settings first: radii 21 x 20, stamp, "Add.", opacity
    // 700, distance 3, the simple spray; the associated effect on "Other effects" with "Multiply".
    const Case cases[] = {
        {"Normal Brush", BrushMode::Selection, 1, CombineRule::Max, 700, SprayMode::Simple, EffectSource::Constant, "",
         {"tool Brush"}, "Normal Brush"},
        {"Blur Brush (normal)", BrushMode::Selection, 1, CombineRule::Max, 700, SprayMode::Simple, EffectSource::Other,
         "conv3x3", {"tool Brush", "kernel Blur (soft)"}, "Blur Brush (normal)"},
        {"Sharpen Brush (normal)", BrushMode::Selection, 1, CombineRule::Max, 700, SprayMode::Simple,
         EffectSource::Other, "conv3x3", {"tool Brush", "kernel Sharpen"}, "Sharpen Brush (normal)"},
        {"In-Line Gauss Blur", BrushMode::Stamp, 4.1L, CombineRule::Add, 700, SprayMode::Simple, EffectSource::Other,
         "gauss", {}, "In-Line Gauss Blur"},
        {"Fast Non-Linear Blur", BrushMode::Stamp, 4.1L, CombineRule::Add, 700, SprayMode::Simple, EffectSource::Other,
         "nonlinear-gauss", {}, "Fast Non-Linear Blur"},
        {"Superfast Linear Blur", BrushMode::Stamp, 4.1L, CombineRule::Add, 700, SprayMode::Simple, EffectSource::Other,
         "box", {}, "Superfast Linear Blur"},
        {"3x3 Edge Detect", BrushMode::Stamp, 4.1L, CombineRule::Add, 700, SprayMode::Simple, EffectSource::Other,
         "conv3x3", {"kernel Edge detect"}, "3x3 Edge Detect"},
        {"Fast MAX", BrushMode::Stamp, 4.1L, CombineRule::Add, 700, SprayMode::Simple, EffectSource::Other, "max", {},
         "Fast MAX"},
        {"Spray", BrushMode::Stamp, 3, CombineRule::Add, 700, SprayMode::Classical, EffectSource::Constant, "",
         {"tool Spray"}, kNoLastPreset},
        {"Airbrush (medium)", BrushMode::Selection, 5, CombineRule::Add, 125, SprayMode::Airbrush,
         EffectSource::Constant, "", {"tool Spray"}, "Airbrush (medium)"},
        // Stamp after the distance: choosing the stamp writes rx + ry into "Distance:".
        {"Blur Brush (stamp)", BrushMode::Stamp, 41, CombineRule::Max, 700, SprayMode::Simple, EffectSource::Other,
         "conv3x3", {"tool Brush", "kernel Blur (soft)"}, "Blur Brush (stamp)"},
        {"Blur Brush (stamp,airbrush)", BrushMode::Stamp, 41, CombineRule::Max, 700, SprayMode::Airbrush,
         EffectSource::Other, "conv3x3", {"kernel Blur (soft)", "tool Spray"}, "Blur Brush (stamp,airbrush)"},
        {"Gradient", BrushMode::Stamp, 3, CombineRule::Add, 700, SprayMode::Simple, EffectSource::Other, "gradient",
         {"tool Brush", "gradient settings"}, kNoLastPreset},
        {"IFS (selection)", BrushMode::Stamp, 3, CombineRule::Add, 700, SprayMode::Simple, EffectSource::Constant, "",
         {"tool Shapes", "shapes ifs"}, kNoLastPreset},
        {"---BRUSHES---", BrushMode::Stamp, 3, CombineRule::Add, 700, SprayMode::Simple, EffectSource::Other,
         "conv3x3", {}, kNoLastPreset},
    };
    for (const Case& c : cases) {
        Host h;
        set_radii(h.t.brush, 21, 20);
        h.t.brush.set_mode(BrushMode::Stamp);
        h.t.brush.set_distance(3);
        h.t.brush.set_rule(CombineRule::Add);
        h.t.brush.set_opacity(700);
        h.t.spray.mode = SprayMode::Simple;
        h.a.source = EffectSource::Other;
        h.a.other_effect = "conv3x3";
        h.a.mode = BlendMode::Multiply;
        h.a.alpha = AlphaRule::Neuter;
        // SCOPED_TRACE comes after run_preset, so the item name tags only the checks below, not a
        // throw from the run.
        run_preset(c.item, h);
        SCOPED_TRACE(c.item);
        EXPECT_EQ(h.t.brush.mode(), c.mode);
        // Compared exactly as long double; 4.1L is the value for radii 21 x 20 without rounding
        // up, and 41 is rx + ry written by choosing the stamp.
        EXPECT_EQ(h.t.brush.distance(), c.distance);
        EXPECT_EQ(h.t.brush.rule(), c.rule);
        EXPECT_EQ(h.t.brush.opacity(), c.opacity);
        EXPECT_EQ(h.t.spray.mode, c.spray);
        EXPECT_EQ(h.a.source, c.source);
        // other_effect is checked only for Other, since presets on Constant may leave "conv3x3" in
        // place.
        if (c.source == EffectSource::Other) { EXPECT_EQ(h.a.other_effect, c.other); }
        // Order counts: "Blur Brush (stamp)" logs the tool before the kernel, while
        // "(stamp,airbrush)" logs the kernel before "tool Spray".
        EXPECT_EQ(h.log, c.log);
        EXPECT_EQ(h.last, c.label);
        // The effect base keeps "Multiply" and makes the alpha rule "Foreground" (a heading changes nothing).
        EXPECT_EQ(h.a.mode, BlendMode::Multiply);
        // Heading items such as "---BRUSHES---" leave the alpha rule at Neuter; every other item
        // sets Foreground.
        EXPECT_EQ(h.a.alpha, preset_is_heading(c.item) ? AlphaRule::Neuter : AlphaRule::Foreground);
    }
}

TEST(Presets, KernelTravelsWithTheBlurItem) {
    Host h;
    run_preset("3x3 Sharpen", h);
    ASSERT_EQ(h.a.other_effect, "conv3x3");
    // The chosen kernel goes into other_params as a single ("preset", "Sharpen") pair next to the
    // effect name.
    EXPECT_EQ(h.a.other_params, (std::vector<std::pair<std::string, std::string>>{{"preset", "Sharpen"}}));
}

TEST(Presets, DistancesAndOffsets) {
    BrushSettings b;
    // The values match (rx + ry) / 10: radii 20 + 20 give 4 either way; 21 + 20 give 4.1, and 5
    // when the second argument is true.
    EXPECT_EQ(preset_distance(b, false), 4);  // radii 20 and 20
    EXPECT_EQ(preset_distance(b, true), 4);
    set_radii(b, 21, 20);
    EXPECT_EQ(format_preset_number(preset_distance(b, false)), "4.1");
    EXPECT_EQ(preset_distance(b, true), 5);
    // A 9 x 9 mask and a 21 x 15 texture.
    EXPECT_EQ(stamp_texture_offset(9, 21), 6);
    EXPECT_EQ(stamp_texture_offset(9, 15), 3);
    EXPECT_EQ(stamp_texture_offset(15, 4), -5);  // truncated toward zero
    Host h;
    // Radii 4 x 4 make the 9 x 9 mask from above, so with the 21 x 15 texture the offsets come out
    // 6 and 3.
    set_radii(h.t.brush, 4, 4);
    h.a.texture = RgbMap(21, 15);
    // Starts at Wrap so the switch to Neglijate is visible.
    h.a.edge = EdgeMode::Wrap;
    run_preset("Stamp Brush", h);
    EXPECT_EQ(h.a.offset_x, 6);
    EXPECT_EQ(h.a.offset_y, 3);
    EXPECT_EQ(h.a.reference, TextureReference::Point);
    EXPECT_EQ(h.a.edge, EdgeMode::Neglijate);
    EXPECT_EQ(h.a.source, EffectSource::Texture);
}

TEST(Presets, CustomDensity) {
    const struct {
        const char* typed;
        int opacity;
    } cases[] = {{"300", 200}, {"1", 5}, {"40", 40}, {"57,6", 58}};
    for (const auto& c : cases) {
        Host h;
        h.density = c.typed;
        run_preset("Airbrush (custom density)", h);
        EXPECT_EQ(h.t.brush.opacity(), c.opacity) << c.typed;
        EXPECT_EQ(h.last, "Airbrush (custom density)");
    }
    // Not a number: "Selection" has taken effect, nothing after it has.
    Host h;
    // Stamp beforehand, so reading Selection after the throw proves the mode step ran before the
    // density was parsed.
    h.t.brush.set_mode(BrushMode::Stamp);
    h.density = "dense";
    EXPECT_THROW(run_preset("Airbrush (custom density)", h), Error);
    EXPECT_EQ(h.t.brush.mode(), BrushMode::Selection);
    // 1000 is the untouched opacity: the bad density is rejected before any opacity is set.
    EXPECT_EQ(h.t.brush.opacity(), 1000);
    EXPECT_EQ(h.last, kNoLastPreset);
    // An empty log means no tool was chosen and no window action ran after the failure.
    EXPECT_TRUE(h.log.empty());
}

TEST(Presets, ChecksLoadMissingDataFirst) {
    {
        Host h;  // no IFS, and "Open" loads none: the preset stops after the load
        h.ifs = false;
        run_preset("IFS (texture)", h);
        EXPECT_EQ(h.log, (std::vector<std::string>{"inform No IFS data loaded.", "open ifs"}));
        EXPECT_EQ(h.a.source, EffectSource::Constant);
    }
    {
        Host h;  // "Open" loads one: "Auto" runs, then the texture model
        h.ifs = false;
        h.open_ifs_loads = true;
        // Set to 9 so that reading 0 afterwards proves the texture preset reset the offset.
        h.a.offset_x = 9;
        run_preset("IFS (texture)", h);
        EXPECT_EQ(h.log, (std::vector<std::string>{"inform No IFS data loaded.", "open ifs", "ifs auto", "tool Shapes",
                                                   "shapes ifs +texture +auto"}));
        EXPECT_EQ(h.a.source, EffectSource::Texture);
        EXPECT_EQ(h.a.offset_x, 0);
    }
    {
        Host h;  // no texture: loaded first, then the brush
        h.load_texture_loads = true;
        run_preset("Texture Brush", h);
        EXPECT_EQ(h.log, (std::vector<std::string>{"inform No texture loaded.", "load texture", "tool Brush"}));
        EXPECT_EQ(h.last, "Texture Brush");
        // This host's load leaves no texture, so "Stamp Brush" stops after the load without naming
        // itself.
        Host none;
        run_preset("Stamp Brush", none);
        EXPECT_EQ(none.log, (std::vector<std::string>{"inform No texture loaded.", "load texture"}));
        EXPECT_EQ(none.last, kNoLastPreset);
    }
    {
        Host h;
        h.gradient = false;
        run_preset("Gradient", h);
        EXPECT_EQ(h.log, (std::vector<std::string>{"inform No gradient data loaded.", "load gradient"}));
    }
    {
        Host h;  // the clone brush reloads the layer with "Auto" down and anchors the texture to the layer
        run_preset("Clone Brush", h);
        EXPECT_EQ(h.log, (std::vector<std::string>{"tool Brush", "load layer (auto)"}));
        EXPECT_EQ(h.a.reference, TextureReference::Layer);
        EXPECT_TRUE(h.a.auto_layer);
    }
}

TEST(Presets, InvisibleBecomesNormal) {
    AssociatedSettings s;
    s.mode = BlendMode::Invisible;
    s.alpha = AlphaRule::Background;
    // The item name maps to the registry name "min", and Invisible is turned into Normal.
    apply_effect_base(s, EffectSource::Other, "Fast MIN");
    EXPECT_EQ(s.mode, BlendMode::Normal);
    EXPECT_EQ(s.alpha, AlphaRule::Foreground);
    EXPECT_EQ(s.other_effect, "min");
    // An item that is not in the list throws Error instead of leaving the settings alone.
    EXPECT_THROW(apply_effect_base(s, EffectSource::Other, "No such item"), Error);
}

TEST(Presets, Descriptions) {
    const std::string air = *preset_description("Airbrush (light)");
    // Only the first 36 characters are compared.
    EXPECT_EQ(air.substr(0, 36), "Airbrush is progressive-opacity brus");
    // The custom-density item shares the text of the other airbrush items.
    EXPECT_EQ(*preset_description("Airbrush (custom density)"), air);
    EXPECT_EQ(*preset_description("Blur Brush (stamp,airbrush)"),
              "A blur effect is applied immediately on the canvas, only that the blur is more intense if the mouse "
              "remains pressed over a region.");
    EXPECT_EQ(*preset_description("Fast MIN"),
              "Selects the above mentioned effect. Brush/Airbrush/Stamp settings remain unchanged.");
    // Headings share one description.
    EXPECT_EQ(*preset_description("---OTHER---"), *preset_description("---CONVOLUTION---"));
    // Some items have no description and give an empty optional.
    EXPECT_FALSE(preset_description("Spray"));
    EXPECT_FALSE(preset_description("IFS (texture)"));
    // The list holds 28 items, headings included.
    EXPECT_EQ(preset_items().size(), 28u);
    EXPECT_EQ(preset_intro_lines().back(), "fine-tunning your tools.");
}

} // namespace
} // namespace vlr
