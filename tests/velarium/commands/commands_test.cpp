// The command layer: every command that records history records exactly one entry of its kind and
// description before it changes anything, and "Undo" of that entry gives the document back; a command
// that fails or finds nothing to change leaves document and history as they were.
#include "base/error.h"
#include "velarium/canvas/history.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/commands/clipboard_commands.h"
#include "velarium/commands/history_commands.h"
#include "velarium/commands/layer_commands.h"
#include "velarium/commands/selection_commands.h"
#include "velarium/commands/surface_commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vlr {
namespace {

// Scripted answers: input boxes take the queued texts (none left: cancelled), confirmations the
// queued answers (none left: their default); what was asked is kept.
class ScriptedPrompts : public UnattendedPrompts {
public:
    // Each ask_text takes the front entry; a queued nullopt answers as a cancel, the same as an
    // empty queue.
    std::deque<std::optional<std::string>> texts;
    std::deque<bool> answers;
    // The wording and default of each confirmation are kept in asking order, so a test can check
    // both.
    std::vector<std::string> questions;
    std::vector<bool> defaults_yes;

    bool ask_yes_no(const std::string&, const std::string& text, bool default_yes) override {
        questions.push_back(text);
        defaults_yes.push_back(default_yes);
        // When no answer is queued, the question's own default is returned.
        if (answers.empty()) return default_yes;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<std::string> ask_text(const std::string&, const std::string&, const std::string&) override {
        if (texts.empty()) return std::nullopt;
        std::optional<std::string> t = texts.front();
        texts.pop_front();
        return t;
    }
};

// Two layers over a 30 x 20 surface whose pixels, opacities and selection all differ from place to place.
Document sample_document() {
    // Layer 0 comes from make_blank_document; "Top" is 12 x 8 at (5,3). Colours and opacities
    // follow the coordinates, so a move, crop or fill changes the compared pixels. Values above
    // 255, such as x * 9 = 261, wrap in the uint8_t cast.
    Document doc = make_blank_document(30, 20);
    doc.surface_name = "Surface";
    layer top = make_white_layer("Top", 12, 8, 4242);
    top.x = 5, top.y = 3;
    doc.layers.push_back(std::move(top));
    for (layer& l : doc.layers)
        for (int y = 0; y < l.height; ++y)
            for (int x = 0; x < l.width; ++x) {
                l.bitmap(x, y) = Rgb{uint8_t(x * 9), uint8_t(y * 11), uint8_t(x ^ y)};
                l.opacity_map(x, y) = uint8_t(40 + x * 7 + y);
            }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) doc.selection(x, y) = uint8_t((x * 3 + y) % 256);
    return doc;
}

// For the widths used (7 and 3), 200 - x stays well inside a uint8_t.
RgbMap picture(int w, int h) {
    RgbMap m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m(x, y) = Rgb{uint8_t(200 - x), uint8_t(y * 5), 77};
    return m;
}

// What undo must give back: every layer field (ids only when `ids`), the surface and the selection.
void expect_same_content(const Document& a, const Document& b, bool ids, const std::string& what) {
    // This compares every layer field, then the surface size, offset and name, then the selection.
    // The layer-count ASSERT stops before indexing lists of different length. IDs are skipped when
    // a layer comes back from a deleted-layer entry with a new ID.
    ASSERT_EQ(a.layers.size(), b.layers.size()) << what;
    for (size_t i = 0; i < a.layers.size(); ++i) {
        const layer& l = a.layers[i];
        const layer& m = b.layers[i];
        EXPECT_EQ(l.name, m.name) << what;
        EXPECT_EQ(l.parameters, m.parameters) << what;
        // The values are packed into vectors, so one failure shows all of them together.
        EXPECT_EQ((std::vector<int>{l.x, l.y, l.width, l.height, int(l.blend_mode)}),
                  (std::vector<int>{m.x, m.y, m.width, m.height, int(m.blend_mode)}))
            << what << " layer " << i;
        EXPECT_EQ((std::vector<float>{l.opacity, l.opacity_r, l.opacity_g, l.opacity_b}),
                  (std::vector<float>{m.opacity, m.opacity_r, m.opacity_g, m.opacity_b}))
            << what;
        // Equations are compared by their expression text, one per colour channel.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(l.equation(c).expression(), m.equation(c).expression()) << what;
        EXPECT_TRUE(l.bitmap == m.bitmap) << what << " layer " << i;
        EXPECT_TRUE(l.opacity_map == m.opacity_map) << what << " layer " << i;
        if (ids) {
            EXPECT_EQ(l.id, m.id) << what;
        }
    }
    EXPECT_EQ((std::vector<int>{a.surface_width, a.surface_height, a.surface_offset_x, a.surface_offset_y}),
              (std::vector<int>{b.surface_width, b.surface_height, b.surface_offset_x, b.surface_offset_y}))
        << what;
    EXPECT_EQ(a.surface_name, b.surface_name) << what;
    EXPECT_TRUE(a.selection == b.selection) << what;
}

class CommandsTest : public ::testing::Test {
protected:
    EditorState state;
    ScriptedPrompts prompts;
    DirectRunner runner;
    Document doc = sample_document();
    Session session{state, prompts, runner};

    // doc is later replaced by assignment, not rebuilt, so this pointer keeps naming the same
    // object.
    void SetUp() override { session.document = &doc; }

    std::vector<std::string> descriptions() const {
        std::vector<std::string> out;
        for (const layer_history& e : doc.history) out.push_back(e.description);
        return out;
    }
};

struct RecordingCase {
    const char* name;
    int kind;
    const char* description;
    // prepare runs before the snapshot and the entry count, so entries it records are not counted
    // against the command.
    std::function<void(Document&)> prepare;  // before the snapshot (may record entries of its own)
    std::function<Change(Session&, ScriptedPrompts&)> run;
    // This is true for "Remove": undo asks the restore question, and the layer's ID is not
    // compared.
    bool restores_with_new_id = false;  // the layer comes back from a deleted-layer entry
};

TEST_F(CommandsTest, EachRecordingCommandRecordsOneEntryAndUndoGivesTheDocumentBack) {
    // The panel starts from layer 1's values, with name, x, opacity, the G equation and blend mode
    // changed, so "Update" alters several properties at once.
    LayerPanel panel = layer_panel_of(doc.layers[1]);
    panel.name = "Renamed";
    panel.x = "-4";
    panel.opacity = "0.25";
    panel.equation_g = "1-b";
    panel.blend_mode = BlendMode(7);

    FaderSettings fader;
    fader.canvas_width = 14, fader.canvas_height = 9;
    fader.alpha = FaderAlpha::Max;
    fader.opacity = 0.5L;
    fader.selected_rgb = fader.selected_opacity = false;

    auto surface_fields = [](const char* w, const char* h, const char* tx) {
        WorksurfaceFields f;
        f.width = w, f.height = h, f.tx = tx, f.ty = "1", f.scale = "1", f.name = "Other";
        return f;
    };
    // Surface commands only record when this flag is set, so these cases turn it on in prepare.
    const auto surface_history_on = [](Document& d) { d.surface_history = true; };

    const std::vector<RecordingCase> cases = {
        {"update", kHistoryProperties, "Proprieties update", nullptr,
         [&](Session& s, ScriptedPrompts&) { return commands::update_layer(s, 1, panel); }},
        {"remove", kHistoryBoth, "Remove", nullptr,
         [](Session& s, ScriptedPrompts&) { return commands::remove_layer(s, 1); }, true},
        {"crop", kHistoryBoth, "Crop", nullptr,
         [](Session& s, ScriptedPrompts&) {
             return commands::crop_layer(s, 1, {"-2", "3", "0", "-1"}, true);
         }},
        {"reset", kHistoryOpacity, "Reset selection", nullptr,
         [](Session& s, ScriptedPrompts& p) {
             // The opacity reset takes its value from an input box, which is answered "9" here.
             p.texts = {std::string("9")};
             return commands::reset_layer_opacity(s, 1);
         }},
        {"paste into layer", kHistoryBoth, "Paste", nullptr,
         [](Session& s, ScriptedPrompts&) { return commands::paste_into_layer(s, 1, picture(7, 5)); }},
        {"paste as opacity", kHistoryOpacity, "Paste", nullptr,
         [](Session& s, ScriptedPrompts&) { return commands::paste_as_opacity(s, 1, picture(7, 5)); }},
        {"fader",
         kHistoryBoth,
         "Fader",
         [](Document& d) {
             // A snapshot to fade from, and a layer that has changed since.
             new_history_item(d, 1, kHistoryBoth, "Blur");
             // The entry holds the layer before this fill, so the fade has a difference to work
             // with; the run takes that entry as its source.
             d.layers[1].bitmap.fill(Rgb{1, 2, 3});
         },
         [&](Session& s, ScriptedPrompts&) {
             return commands::apply_fader(s, 1, s.document->history.back(), fader);
         }},
        {"surface, new size", kHistorySurface, "Canvas change", surface_history_on,
         [&](Session& s, ScriptedPrompts&) { return commands::apply_surface(s, surface_fields("25", "18", "3"), 1); }},
        {"surface, same size", kHistorySurfaceSame, "Canvas change", surface_history_on,
         [&](Session& s, ScriptedPrompts&) { return commands::apply_surface(s, surface_fields("30", "20", "3"), 1); }},
        {"fit to layer", kHistorySurface, "Canvas change", surface_history_on,
         [](Session& s, ScriptedPrompts&) {
             WorksurfaceFields f;
             f.scale = "1";
             return commands::fit_surface_to_layer(s, f, 1);
         }},
        {"load view",
         kHistorySurface,
         "Canvas change",
         [](Document& d) {
             d.surface_history = true;
             // This is a stored view for load_surface_view to load by index 0.
             d.worksurfaces.push_back(wsset{"View", "ID", 1, -2, 4, 16, 11});
         },
         [](Session& s, ScriptedPrompts&) {
             WorksurfaceFields f;
             return commands::load_surface_view(s, f, 0, 0);
         }},
        {"select area", kHistorySurface, "Canvas change", surface_history_on,
         [](Session& s, ScriptedPrompts&) {
             WorksurfaceFields f;
             return commands::select_surface_area(s, f, 2, 3, 12, 9, 0);
         }},
        {"T. Layer", kHistoryProperties, "Move", nullptr,
         [](Session& s, ScriptedPrompts&) { return commands::translate_layer(s, 1, 3, -2); }},
        {"T. Surface", kHistorySurface, "Move", nullptr,
         [](Session& s, ScriptedPrompts&) { return commands::translate_surface(s, -4, 6); }},
        {"selection edit", kHistorySurface, "Selection Map Edit", surface_history_on,
         [](Session& s, ScriptedPrompts&) {
             // The press records; the tool then draws into the selection.
             const Change c = commands::start_selection_edit(s, 0);
             fill_selection_rectangle(s.document->selection, 1, 1, 9, 6, 255);
             return c;
         }},
    };
    for (const RecordingCase& c : cases) {
        doc = sample_document();
        // Prompts are reset for each case, so answers and questions never carry over.
        prompts = ScriptedPrompts{};
        if (c.prepare) c.prepare(doc);
        const Document before = doc;
        const size_t entries = doc.history.size();

        const Change change = c.run(session, prompts);
        EXPECT_TRUE(change.history) << c.name;
        ASSERT_EQ(doc.history.size(), entries + 1) << c.name;
        EXPECT_EQ(doc.history.back().kind, c.kind) << c.name;
        EXPECT_EQ(doc.history.back().description, c.description) << c.name;
        // Each history entry has one display line, and the two lists must stay the same length.
        EXPECT_EQ(doc.history_lines.size(), doc.history.size()) << c.name;
        // The command changed something that undo has to give back.
        if (c.kind != kHistorySurfaceSame) {
            bool changed = doc.layers.size() != before.layers.size() || doc.selection != before.selection ||
                           doc.surface_width != before.surface_width ||
                           doc.surface_offset_x != before.surface_offset_x;
            for (size_t i = 0; !changed && i < doc.layers.size(); ++i)
                changed = doc.layers[i].bitmap != before.layers[i].bitmap ||
                          doc.layers[i].opacity_map != before.layers[i].opacity_map ||
                          doc.layers[i].name != before.layers[i].name || doc.layers[i].x != before.layers[i].x;
            EXPECT_TRUE(changed) << c.name;
        } else {
            EXPECT_NE(doc.surface_offset_x, before.surface_offset_x) << c.name;
        }

        // This undoes the newest entry, which is the one the command just added.
        commands::undo_step(session, int(doc.history.size()) - 1);
        if (c.kind == kHistorySurfaceSame) {
            // A kind-5 entry keeps the layer's properties only: the surface stays as applied.
            Document expected = before;
            // The expected document is the snapshot with the applied offset (3,1) and name "Other"
            // put back in, since undoing this kind leaves them.
            expected.surface_offset_x = 3, expected.surface_offset_y = 1, expected.surface_name = "Other";
            expect_same_content(doc, expected, true, c.name);
            continue;
        }
        if (c.restores_with_new_id) {
            // Only "Remove" asks one question on undo, and its default is Yes.
            EXPECT_EQ(prompts.questions, std::vector<std::string>{kRestoreLayerQuestion}) << c.name;
            EXPECT_EQ(prompts.defaults_yes, std::vector<bool>{true}) << c.name;
        }
        expect_same_content(doc, before, !c.restores_with_new_id, c.name);
    }
}

TEST_F(CommandsTest, AMoveIsUndoneAloneAndRedoneByTheSameEntry) {
    // "Update" and then a "T. Layer" drag: the first undo takes back the move only.
    LayerPanel panel = layer_panel_of(doc.layers[1]);
    panel.name = "Renamed";
    commands::update_layer(session, 1, panel);
    const Document updated = doc;
    commands::translate_layer(session, 1, 7, -3);
    const Document moved = doc;
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"Proprieties update", "Move"}));
    // Index 1 is the move. Undo puts back the state after "Update", so the new name stays.
    commands::undo_step(session, 1);
    expect_same_content(doc, updated, true, "layer move undone");
    EXPECT_EQ(doc.layers[1].name, "Renamed");
    // A second undo_step on the same index redoes the move, giving back the moved document.
    commands::undo_step(session, 1);
    expect_same_content(doc, moved, true, "layer move redone");

    // The surface offset likewise. The move leaves the selection alone, and so does its undo: a
    // selection drawn after the move stays when the move is undone and redone.
    commands::translate_surface(session, 5, 9);
    EXPECT_EQ(descriptions(), (std::vector<std::string>{"Proprieties update", "Move", "Move"}));
    // The selection drawn after the move must survive both the undo and the redo of the surface
    // move.
    fill_selection_rectangle(doc.selection, 2, 2, 8, 6, 255);
    Document expected = moved;
    expected.selection = doc.selection;
    commands::undo_step(session, 2);
    expect_same_content(doc, expected, true, "surface move undone");
    commands::undo_step(session, 2);
    // The redo applies the surface offset (5,9) again on top of the undone position.
    EXPECT_EQ(doc.surface_offset_x, moved.surface_offset_x + 5);
    EXPECT_EQ(doc.surface_offset_y, moved.surface_offset_y + 9);
    EXPECT_TRUE(doc.selection == expected.selection);
    // Nor does it start recording surface changes, as undoing a "Canvas change" does.
    EXPECT_FALSE(doc.surface_history);

    // A drag that ends where it started moves and records nothing.
    EXPECT_EQ(commands::translate_layer(session, 1, 0, 0).redraw, Change::Redraw::None);
    EXPECT_EQ(commands::translate_surface(session, 0, 0).redraw, Change::Redraw::None);
    EXPECT_EQ(doc.history.size(), 3u);
}

TEST_F(CommandsTest, WithRecordingOffCommandsRecordNothing) {
    doc.history_recording = false;
    // Removal still happens with recording off: one layer is left and no entry is added.
    const Change c = commands::remove_layer(session, 1);
    EXPECT_FALSE(c.history);
    EXPECT_TRUE(doc.history.empty());
    EXPECT_EQ(doc.layers.size(), 1u);
}

struct FailingCase {
    const char* name;
    std::function<void(Session&, ScriptedPrompts&)> run;  // throws, or changes nothing
};

TEST_F(CommandsTest, AFailingCommandLeavesDocumentAndHistoryAsTheyWere) {
    // A full history: a recording command that fails must not even trim its oldest entry.
    const auto fill_history = [](Document& d) {
        d.history_depth = 3;
        for (const char* step : {"one", "two", "three"}) new_history_item(d, 0, kHistoryBoth, step);
    };
    LayerPanel panel;
    panel.name = "Nobody";
    FaderSettings bad_fader;
    bad_fader.canvas_width = bad_fader.canvas_height = 5;
    bad_fader.alpha = FaderAlpha::UserDefined;
    // "x+(" cannot be parsed as a formula, so the fade fails before changing anything.
    bad_fader.alpha_equation = "x+(";
    WorksurfaceFields bad_surface;
    // A width of "0" is refused as too small, as in the worksurface tests.
    bad_surface.width = "0", bad_surface.height = "20", bad_surface.tx = "0", bad_surface.ty = "0";

    const std::vector<FailingCase> cases = {
        {"crop, not a number",
         [](Session& s, ScriptedPrompts&) { commands::crop_layer(s, 1, {"x", "0", "0", "0"}, true); }},
        {"crop below one pixel",
         [](Session& s, ScriptedPrompts&) { commands::crop_layer(s, 1, {"-20", "0", "0", "0"}, true); }},
        {"reset, not a number",
         [](Session& s, ScriptedPrompts& p) {
             p.texts = {std::string("abc")};
             commands::reset_layer_opacity(s, 1);
         }},
        {"reset, cancelled", [](Session& s, ScriptedPrompts&) { commands::reset_layer_opacity(s, 1); }},
        {"update, no such layer", [&](Session& s, ScriptedPrompts&) { commands::update_layer(s, 5, panel); }},
        {"remove, no such layer", [](Session& s, ScriptedPrompts&) { commands::remove_layer(s, -1); }},
        {"fader, formula that does not compile",
         [&](Session& s, ScriptedPrompts&) { commands::apply_fader(s, 0, s.document->history.back(), bad_fader); }},
        {"surface, no width",
         [&](Session& s, ScriptedPrompts&) {
             // Recording is turned on so that the refusal happens with surface recording active.
             s.document->surface_history = true;
             commands::apply_surface(s, bad_surface, 0);
             s.document->surface_history = false;
         }},
        {"undo of an entry that no longer fits",
         [](Session& s, ScriptedPrompts&) {
             // The history is full, so this Paste entry pushes out the oldest and lands at index
             // 2. Shrinking layer 1 to 3 x 3 leaves the entry's maps a different size from the
             // layer.
             new_history_item(*s.document, 1, kHistoryOpacity, "Paste");
             s.document->layers[1].bitmap.resize(3, 3);
             s.document->layers[1].opacity_map.resize(3, 3);
             s.document->layers[1].width = s.document->layers[1].height = 3;
             const Document before = *s.document;
             EXPECT_THROW(commands::undo_step(s, 2), Error);
             expect_same_content(*s.document, before, true, "undo");
             // This case checks itself, then throws to leave; the loop below skips its shared
             // checks because the preparation changed the document.
             throw Error("checked");
         }},
    };
    for (const FailingCase& c : cases) {
        doc = sample_document();
        fill_history(doc);
        prompts = ScriptedPrompts{};
        const Document before = doc;
        const std::vector<std::string> steps = descriptions();
        try {
            c.run(session, prompts);
        } catch (const Error&) {  // the evaluator's errors too
        }
        if (std::string(c.name) == "undo of an entry that no longer fits") continue;  // checked inside
        expect_same_content(doc, before, true, c.name);
        EXPECT_EQ(descriptions(), steps) << c.name;
        EXPECT_EQ(doc.history_lines, before.history_lines) << c.name;
    }
}

TEST_F(CommandsTest, ScriptsRestoreADeletedLayerOnUndo) {
    // Nobody to ask: the restore question takes its default, Yes.
    UnattendedPrompts unattended;
    Session script(state, unattended, runner);
    script.document = &doc;
    const RgbMap colours = doc.layers[1].bitmap;
    commands::remove_layer(script, 1);
    ASSERT_EQ(doc.layers.size(), 1u);
    const Change c = commands::undo_step(script, 0);
    ASSERT_EQ(doc.layers.size(), 2u);
    EXPECT_TRUE(doc.layers[1].bitmap == colours);
    // The undone "Remove" entry is consumed rather than kept for a redo.
    EXPECT_TRUE(doc.history.empty());  // the entry went back into the layer
    EXPECT_TRUE(c.modified);
    EXPECT_EQ(c.layer, 0);  // the panel shows the document's current layer (the bottom one after "Remove")
}

TEST_F(CommandsTest, QuestionsDecideWhetherHistoryGoes) {
    for (int i = 0; i < 4; ++i) new_history_item(doc, 0, kHistoryProperties, "step");
    // clear_steps asks with default No; the scripted No keeps all four entries.
    prompts.answers = {false};
    EXPECT_FALSE(commands::clear_steps(session).history);
    EXPECT_EQ(doc.history.size(), 4u);
    EXPECT_EQ(prompts.defaults_yes, std::vector<bool>{false});

    // A lower maximum asks how many entries go; "No" keeps the maximum.
    prompts.texts = {std::string("2"), std::string("2")};
    prompts.answers = {false, true};
    EXPECT_FALSE(commands::choose_history_depth(session).history);
    EXPECT_EQ(doc.history_depth, 10);
    EXPECT_TRUE(commands::choose_history_depth(session).history);
    EXPECT_EQ(prompts.questions.back(), "First 3 history entries shall be erased. Continue?");
    EXPECT_EQ(doc.history_depth, 2);
    EXPECT_EQ(doc.history.size(), 1u);
    // A non-number depth throws Error.
    prompts.texts = {std::string("x")};
    EXPECT_THROW(commands::choose_history_depth(session), Error);
}

TEST_F(CommandsTest, CommandsWithoutADocumentDoNothing) {
    // With no document, each command returns Redraw::None.
    session.document = nullptr;
    EXPECT_EQ(commands::remove_layer(session, 0).redraw, Change::Redraw::None);
    EXPECT_EQ(commands::paste_new_layer(session, picture(3, 3)).redraw, Change::Redraw::None);
    EXPECT_EQ(commands::clear_selection(session).redraw, Change::Redraw::None);
    EXPECT_EQ(commands::undo_step(session, 0).redraw, Change::Redraw::None);
    WorksurfaceFields f;
    EXPECT_EQ(commands::apply_surface(session, f, 0).redraw, Change::Redraw::None);
}

TEST_F(CommandsTest, SelectionCommandsDrawTheViewAndMarkNothing) {
    // In the grey view, negating the selection draws over shown, so shown no longer equals clean.
    doc.selection_view = 1;  // the grey view
    doc.clean = RgbMap(30, 20, Rgb{10, 20, 30});
    doc.shown = doc.clean;
    const OpacityMap before = doc.selection;
    const Change c = commands::negate_selection(session);
    EXPECT_EQ(c.redraw, Change::Redraw::View);
    // The selection changes, yet the document is not marked modified.
    EXPECT_FALSE(c.modified);
    // Negation maps each value v to 255 - v.
    EXPECT_EQ(doc.selection(4, 2), 255 - before(4, 2));
    EXPECT_NE(doc.shown, doc.clean);  // the view was drawn

    // With no view, clearing the selection copies clean back into shown.
    doc.selection_view = 0;  // no view: clearing shows the clean composite again
    const Change cleared = commands::clear_selection(session);
    EXPECT_EQ(cleared.redraw, Change::Redraw::View);
    EXPECT_EQ(doc.selection, OpacityMap(30, 20, 0));
    EXPECT_EQ(doc.shown, doc.clean);

    // A requested constant of 300 gives 255 at every pixel, and no history entry is recorded.
    prompts.texts = {std::string("300")};
    commands::constant_selection(session);
    EXPECT_EQ(doc.selection, OpacityMap(30, 20, 255));
    EXPECT_TRUE(doc.history.empty());
}

} // namespace
} // namespace vlr
