// The seven sends of a document through an in-process plug-in: what is sent, every read-back rule,
// the history step, the question, the re-check after the wait and the clean-up.
#include "base/error.h"
#include "imaging/bmp.h"
#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "velarium/canvas/history.h"
#include "velarium/commands/history_commands.h"
#include "velarium/commands/plugin_commands.h"
#include "velarium/effects/associated.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace vlr {
namespace {

// Scripted prompts: records every question and warning text so tests can compare them, and answers
// yes/no questions from a queue.
class Answers : public UnattendedPrompts {
public:
    // Consumed front first; when it runs out, each question gets its own default, which the tests
    // that queue nothing rely on.
    std::deque<bool> answers;
    std::vector<std::string> questions, warnings;
    // The title argument is ignored; only the question text is recorded.
    bool ask_yes_no(const std::string&, const std::string& text, bool default_yes) override {
        questions.push_back(text);
        if (answers.empty()) return default_yes;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    void show_warning(const std::string& text) override { warnings.push_back(text); }
};

// The plug-in runs inside the test: it sees the exchange files and writes its result.
class InProcessLauncher : public PluginLauncher {
public:
    // Acts as the external program: it runs after the sent files are captured, so it may overwrite
    // the exchange image with a result. When empty, the program writes nothing and the sent
    // picture is what is read back.
    std::function<void(const std::string& folder)> plugin;
    // Returned to the command on every run.
    LaunchOutcome outcome = LaunchOutcome::Ended;
    // Counts calls, so a test can show that a refused send never launched anything.
    int runs = 0;
    std::vector<uint8_t> sent_image;
    // Accumulates across runs: a second send appends its lines after the first send's.
    std::vector<std::string> sent_description;
    // The exchange lock is moved in and released when run returns, after the callback has
    // finished.
    LaunchResult run(const PluginTarget& target, std::unique_ptr<ExchangeLock>) override {
        ++runs;
        // Read before the callback runs, so this holds what the command sent, not the result.
        sent_image = read_file(exchange_image_path(target.folder));
        std::ifstream in(exchange_description_path(target.folder), std::ios::binary);
        std::string text(std::istreambuf_iterator<char>(in), {});
        // Splits on CRLF only, removing each line and its terminator from the front; trailing text
        // without CRLF is not recorded.
        for (size_t p = 0; (p = text.find("\r\n")) != std::string::npos; text.erase(0, p + 2))
            sent_description.push_back(text.substr(0, p));
        if (plugin) plugin(target.folder);
        return {outcome, {}};
    }
};

// A result with an alpha map carries opacity; results written without one make the command show
// kNoOpacityData.
void write_result(const std::string& folder, const RgbMap& rgb, const OpacityMap* alpha = nullptr) {
    write_file_atomic(exchange_image_path(folder), encode_bmp(rgb, alpha));
}

RgbMap filled(int w, int h, Rgb c) {
    RgbMap m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m(x, y) = c;
    return m;
}

// make_blank_document supplies layer 0, so the layer added in SetUp is index 1 and the document is
// 10 x 8.
struct PluginSendTest : ::testing::Test {
    test::TempDir tmp{"vlr_plugin_cmd"};
    EditorState state;
    Answers prompts;
    DirectRunner runner;
    Session session{state, prompts, runner};
    Document doc = make_blank_document(10, 8);
    std::vector<about_plug_in> registry;
    InProcessLauncher launcher;
    std::string folder;

    // The registry program must exist and be executable for a send to start; the launcher never
    // executes it.
    void SetUp() override {
        const std::string program = tmp.file("warp");
        std::ofstream(program) << "#!/bin/sh\n";
        fs::permissions(program, fs::perms::owner_all);
        registry.push_back({"warp", "warp", program});
        // The exchange files live in the program's folder and are compared as strings, so the path
        // is resolved through any symlinks.
        folder = fs::canonical(tmp.path()).string();
        // A 3 x 2 layer at (2, 1) with distinct colours and opacities.
        layer l = make_white_layer("Sky", 3, 2, 77);
        // The layer's origin: layer pixel (x, y) is document pixel (x + 2, y + 1), which the
        // selection-based tests use.
        l.x = 2, l.y = 1;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                // For example, pixel (2, 1) is {12, 21, 32}.
                l.bitmap(x, y) = {uint8_t(10 + x), uint8_t(20 + y), uint8_t(30 + x * y)};
                // For example, pixel (2, 1) has opacity 100 + 20 + 1 = 121, the grey checked in
                // the opacity send.
                l.opacity_map(x, y) = uint8_t(100 + 10 * x + y);
            }
        doc.layers.push_back(std::move(l));
        session.document = &doc;
        state.edge_mode = EdgeMode::Boundary;
    }
    layer& sky() { return doc.layers[1]; }
    Change send(PluginSend kind, AssociatedRun* effect = nullptr) {
        // Always sends layer 1; the selection send and the missing-layer case call send_to_plugin
        // directly.
        return commands::send_to_plugin(session, 1, kind, registry, launcher, effect);
    }
    // Both exchange files must be removed after every send, including sends that throw or are
    // declined.
    bool files_gone() const {
        return !fs::exists(exchange_image_path(folder)) && !fs::exists(exchange_description_path(folder));
    }
};

TEST_F(PluginSendTest, BitmapSendsTheLayerAndTakesTheResultsSizeWithTheOpacityExtendedByTheEdgeMode) {
    const layer before = sky();
    // The result is 5 x 4, larger than the 3 x 2 layer, so the layer takes the new size.
    launcher.plugin = [](const std::string& f) { write_result(f, filled(5, 4, {1, 2, 3})); };
    const Change c = send(PluginSend::Bitmap);
    // The limit passed to decode_bmp is an upper bound for the decoded picture; these pictures are
    // far smaller.
    ASSERT_EQ(launcher.runs, 1);
    // Sent: a 3 x 2 24-bit picture and the 17-line description of the layer.
    const BmpImage sent = decode_bmp(launcher.sent_image, "sent", 1 << 20);
    EXPECT_EQ(sent.bits_per_pixel, 24);
    EXPECT_TRUE(sent.rgb == before.bitmap);
    ASSERT_EQ(launcher.sent_description.size(), 17u);
    EXPECT_EQ(launcher.sent_description[0], exchange_image_path(folder));
    EXPECT_EQ(launcher.sent_description[1], "(none)");
    EXPECT_EQ(launcher.sent_description[7], "3");
    EXPECT_EQ(launcher.sent_description[8], "2");
    // No answer was queued, so the retrieve question took its default and the result was read
    // back.
    EXPECT_EQ(prompts.questions, std::vector<std::string>{commands::kRetrieveQuestion});
    EXPECT_TRUE(files_gone());

    ASSERT_EQ(sky().width, 5);
    ASSERT_EQ(sky().height, 4);
    EXPECT_TRUE(sky().bitmap == filled(5, 4, {1, 2, 3}));
    // "Boundary": new columns repeat column 2, new rows row 1.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(sky().opacity_map(x, y), before.opacity_map(std::min(x, 2), std::min(y, 1))) << x << "," << y;
    EXPECT_TRUE(c.history);
    ASSERT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history[0].description, "Plug-in");
    EXPECT_EQ(doc.history[0].kind, kHistoryBoth);  // the size changed: both maps are kept
    // Undoing step 0 restores the size as well as both maps.
    commands::undo_step(session, 0);
    EXPECT_EQ(sky().width, 3);
    EXPECT_TRUE(sky().bitmap == before.bitmap);
    EXPECT_TRUE(sky().opacity_map == before.opacity_map);
}

TEST_F(PluginSendTest, BothComesBackWholeAndUndoGivesBothMapsAndTheSizeBack) {
    const layer before = sky();
    launcher.plugin = [](const std::string& f) {
        // The returned opacity is all 0 except (3, 3) = 9 and is taken as it stands, with no edge
        // extension.
        OpacityMap a(4, 4);
        a(3, 3) = 9;
        write_result(f, filled(4, 4, {5, 6, 7}), &a);
    };
    send(PluginSend::Both);
    const BmpImage sent = decode_bmp(launcher.sent_image, "sent", 1 << 20);
    EXPECT_EQ(sent.bits_per_pixel, 32);
    ASSERT_TRUE(sent.alpha);
    EXPECT_TRUE(*sent.alpha == before.opacity_map);
    EXPECT_EQ(sky().width, 4);
    EXPECT_EQ(sky().opacity_map(3, 3), 9);
    EXPECT_EQ(sky().opacity_map(0, 0), 0);
    EXPECT_TRUE(prompts.warnings.empty());
    ASSERT_EQ(doc.history.size(), 1u);
    EXPECT_EQ(doc.history[0].kind, kHistoryBoth);
    commands::undo_step(session, 0);
    EXPECT_EQ(sky().width, 3);
    EXPECT_TRUE(sky().bitmap == before.bitmap);
    EXPECT_TRUE(sky().opacity_map == before.opacity_map);
}

TEST_F(PluginSendTest, CombinedSendsMapTheResultByTheEdgeModeAndTheLoadRule) {
    // Opacity, "Minimum" and a black result: everything 0; the layer keeps its size.
    state.load_mode = OpacityLoadMode::Minimum;
    launcher.plugin = [](const std::string& f) { write_result(f, filled(1, 1, {0, 0, 0})); };
    send(PluginSend::Opacity);
    const BmpImage sent = decode_bmp(launcher.sent_image, "sent", 1 << 20);
    // Sent pixel (2, 1) is the opacity 121 written to all three channels.
    EXPECT_EQ(sent.rgb(2, 1), (Rgb{121, 121, 121}));  // the opacity as grey
    EXPECT_EQ(sky().width, 3);
    // The 1 x 1 black result is extended to 3 x 2 by the Boundary edge mode, and "Minimum" with 0
    // gives 0 everywhere.
    EXPECT_TRUE(sky().opacity_map == OpacityMap(3, 2));
    EXPECT_EQ(doc.history.back().kind, kHistoryOpacity);

    // The selection map: "Additive" with the unchanged picture doubles it (at most 255); no history.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) doc.selection(x, y) = uint8_t(x * 20);
    const OpacityMap sel = doc.selection;
    state.load_mode = OpacityLoadMode::Additive;
    launcher.plugin = nullptr;  // exits without writing: the sent picture comes back
    const size_t steps = doc.history.size();
    // Layer -1 sends the document's selection instead of a layer.
    const Change c = commands::send_to_plugin(session, -1, PluginSend::Selection, registry, launcher, nullptr);
    // The opacity send added 17 lines; the selection send adds just 2.
    EXPECT_EQ(launcher.sent_description.size(), 17u + 2u);
    // For example, x = 5 has 100 and becomes 200, while x = 7 has 140 and would be 280, so it
    // stays at 255.
    for (int x = 0; x < 10; ++x) EXPECT_EQ(doc.selection(x, 5), std::min(255, 2 * sel(x, 5)));
    EXPECT_EQ(doc.history.size(), steps);
    EXPECT_FALSE(c.history);
}

TEST_F(PluginSendTest, AreaIsWeightedByTheSelectionAndASmallerResultLeavesTheRest) {
    // Selected: surface (2..4, 1) at 255, 0 and 128 (the bounds include the 0 between them).
    doc.selection(2, 1) = 255;
    doc.selection(3, 1) = 0;
    doc.selection(4, 1) = 128;
    const layer before = sky();
    launcher.plugin = [](const std::string& f) {
        OpacityMap a(2, 1);
        a(0, 0) = 3, a(1, 0) = 4;
        write_result(f, filled(2, 1, {200, 100, 50}), &a);  // one column short of the 3 x 1 area
    };
    send(PluginSend::Area);
    const BmpImage sent = decode_bmp(launcher.sent_image, "sent", 1 << 20);
    EXPECT_EQ(sent.rgb.width(), 3);
    EXPECT_EQ(sent.rgb.height(), 1);
    EXPECT_EQ(sent.bits_per_pixel, 32);
    EXPECT_EQ(launcher.sent_description[7], "3");  // the description still tells the whole layer
    // Column 0 has weight 255.
    EXPECT_EQ(sky().bitmap(0, 0), (Rgb{200, 100, 50}));  // 255: the returned colour exactly
    // Column 1 has weight 0.
    EXPECT_EQ(sky().bitmap(1, 0), before.bitmap(1, 0));    // 0: kept
    // The returned alpha 4 is stored even at weight 0.
    EXPECT_EQ(sky().opacity_map(1, 0), 4);                 // alpha unweighted
    // Column 2 has weight 128 but no result pixel.
    EXPECT_EQ(sky().bitmap(2, 0), before.bitmap(2, 0));    // beyond the result: unchanged
    EXPECT_EQ(sky().opacity_map(2, 0), before.opacity_map(2, 0));
    EXPECT_EQ(sky().bitmap(0, 1), before.bitmap(0, 1));    // outside the area
}

TEST_F(PluginSendTest, AHalfSelectionRoundsHalvesToEvenAndAResultWithoutAlphaSaysSoOnce) {
    // Document (3, 2) minus the layer origin (2, 1).
    doc.selection(3, 2) = 128;  // layer pixel (1, 1)
    sky().bitmap(1, 1) = {0, 1, 255};
    launcher.plugin = [](const std::string& f) { write_result(f, filled(1, 1, {255, 0, 0})); };
    send(PluginSend::Area);
    // s = 128/255 as a float: (1-s) old + s returned
    const long double s = 128 / 255.0f;
    // Red blends old 0 with returned 255 and blue blends old 255 with returned 0. nearbyint under
    // the default rounding mode rounds halves to even, as the command is expected to.
    EXPECT_EQ(sky().bitmap(1, 1).r, uint8_t(std::nearbyint(s * 255)));
    EXPECT_EQ(sky().bitmap(1, 1).b, uint8_t(std::nearbyint((1 - s) * 255)));
    // The Area result has no alpha, and the warning is given once.
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{kNoOpacityData});

    prompts.warnings.clear();
    launcher.plugin = [](const std::string& f) { write_result(f, filled(2, 2, {1, 1, 1})); };
    send(PluginSend::Both);
    EXPECT_EQ(prompts.warnings, std::vector<std::string>{kNoOpacityData});
    // The Both send without alpha still warns, and the layer still takes the result's 2 x 2 size.
    EXPECT_EQ(sky().width, 2);
}

TEST_F(PluginSendTest, EffectSendsBlendThroughTheAssociatedEffect) {
    AssociatedSettings settings;
    settings.mode = BlendMode::Normal;
    settings.alpha = AlphaRule::Foreground;  // new opacity max(o, returned alpha)
    settings.global_opacity = 0.5L;
    AssociatedRun run(settings);
    const layer before = sky();
    launcher.plugin = [](const std::string& f) {
        OpacityMap a(3, 2);
        // Opacity at (0, 0) becomes max(o, 255) = 255 and at (1, 0) stays max(110, 0) = 110.
        a(0, 0) = 255, a(1, 0) = 0;
        write_result(f, filled(3, 2, {210, 120, 30}), &a);
    };
    send(PluginSend::BothEffect, &run);
    const Rgb old = before.bitmap(0, 0);
    const BlendContext ctx;
    // The expected colour comes from blend_normal with all four factors at 0.5, as the effect is
    // expected to call it.
    const Rgb expect = blend_normal(old, {210, 120, 30}, 0.5L, 0.5L, 0.5L, 0.5L, ctx);
    EXPECT_EQ(sky().bitmap(0, 0), expect);
    EXPECT_NE(sky().bitmap(0, 0), old);
    EXPECT_EQ(sky().opacity_map(0, 0), 255);
    EXPECT_EQ(sky().opacity_map(1, 0), before.opacity_map(1, 0));
    EXPECT_EQ(doc.history.back().kind, kHistoryBoth);
}

TEST_F(PluginSendTest, NoChangeUnlessAnsweredYesAndEverythingStillThere) {
    const layer before = sky();
    launcher.plugin = [](const std::string& f) { write_result(f, filled(2, 2, {1, 1, 1})); };
    // Declines the retrieve question.
    prompts.answers = {false};
    EXPECT_FALSE(send(PluginSend::Bitmap).modified);
    EXPECT_TRUE(sky().bitmap == before.bitmap);
    EXPECT_TRUE(doc.history.empty());
    // The exchange files are removed even when the result is not read back.
    EXPECT_TRUE(files_gone());

    // The layer changed size meanwhile (say, a second editor window): nothing read back.
    launcher.plugin = [this](const std::string& f) {
        write_result(f, filled(2, 2, {1, 1, 1}));
        sky().width = 1;
    };
    EXPECT_THROW(send(PluginSend::Bitmap), Error);
    EXPECT_TRUE(sky().bitmap == before.bitmap);
    EXPECT_TRUE(doc.history.empty());
    EXPECT_TRUE(files_gone());
    // Restores the width so the next case starts from a layer that matches its bitmap.
    sky().width = 3;

    // A damaged result: an error before anything changes, no step.
    launcher.plugin = [](const std::string& f) { std::ofstream(exchange_image_path(f)) << "BM"; };
    EXPECT_THROW(send(PluginSend::Bitmap), Error);
    EXPECT_TRUE(sky().bitmap == before.bitmap);
    EXPECT_TRUE(doc.history.empty());
    EXPECT_TRUE(files_gone());
}

TEST_F(PluginSendTest, NothingStartsWithoutAPlugInALayerOrASelectedArea) {
    // Selection bytes of 0 and 1 only: no area.
    doc.selection(3, 1) = 1;
    EXPECT_FALSE(send(PluginSend::Area).modified);
    // The send picks its registry entry from doc.current_plugin; index 1 is past the one-entry
    // list.
    doc.current_plugin = 1;  // past the end of the list
    EXPECT_FALSE(send(PluginSend::Bitmap).modified);
    doc.current_plugin = 0;
    // Layer 5 does not exist.
    EXPECT_FALSE(commands::send_to_plugin(session, 5, PluginSend::Bitmap, registry, launcher, nullptr).modified);
    EXPECT_EQ(launcher.runs, 0);
    // None of these sends asked anything.
    EXPECT_TRUE(prompts.questions.empty());

    // A registered program that is gone, or not executable: an error, nothing written.
    registry[0].path = tmp.file("gone");
    EXPECT_THROW(send(PluginSend::Bitmap), Error);
    const std::string plain = tmp.file("plain");
    std::ofstream(plain) << "x";
    // The file has no execute bit.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    registry[0].path = plain;
    EXPECT_THROW(send(PluginSend::Bitmap), Error);
    // Both program checks fail before the exchange files are written or the launcher is called.
    EXPECT_EQ(launcher.runs, 0);
    EXPECT_TRUE(files_gone());
}

} // namespace
} // namespace vlr
