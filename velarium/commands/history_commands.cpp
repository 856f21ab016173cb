/*
 * Implements the undo-history commands on the session's document. HistoryStep brackets a recording
 * command: built before the change, it snapshots the history list and its lines and then records
 * the entry, and unless keep() is called its destructor puts the snapshot back, so an exception or
 * an early return drops the entry. The panel commands undo, remove, clear and bound entries,
 * asking through the session's prompts where a confirmation or value is needed.
 */
#include "velarium/commands/history_commands.h"

#include <algorithm>

namespace vlr::commands {

namespace {

constexpr const char* kConfirmTitle = "Confirm";
constexpr const char* kClearQuestion = "Are you sure you want to delete the entire surface history?";

} // namespace

// The copies are taken before new_history_item so that entries it trims to make room come back
// too; while recording is off nothing is copied and recorded_ stays false, so keep() returns
// false.
HistoryStep::HistoryStep(Document& doc, int layer_index, int kind, const std::string& description) : doc_(doc) {
    if (!doc.history_recording) return;
    history_ = doc.history;
    lines_ = doc.history_lines;
    recorded_ = new_history_item(doc, layer_index, kind, description) >= 0;
}

HistoryStep::~HistoryStep() {
    if (!recorded_ || kept_) return;
    doc_.history = std::move(history_);
    doc_.history_lines = std::move(lines_);
}

bool HistoryStep::keep() {
    kept_ = true;
    return recorded_;
}

Change undo_step(Session& s, int row) {
    Document* doc = s.document;
    if (!doc || row < 0 || row >= int(doc->history.size())) return Change::nothing();
    const UndoOutcome outcome = undo_history_entry(
        *doc, row, [&s] { return s.prompts.ask_yes_no(kConfirmTitle, kRestoreLayerQuestion, true); });
    Change c = Change::of_layers(outcome == UndoOutcome::Restored);
    c.modified = outcome != UndoOutcome::Nothing;
    // Brings the current layer back into range after the undo changed the stack: three layers with
    // current_layer 4 give 2.
    if (!doc->empty()) c.layer = std::clamp(doc->current_layer, 0, int(doc->layers.size()) - 1);
    return c;
}

Change remove_step(Session& s, int row) {
    if (!s.document || !remove_history_entry(*s.document, row)) return Change::nothing();
    Change c;
    c.history = true;
    return c;
}

Change clear_steps(Session& s) {
    if (!s.document || !s.prompts.ask_yes_no(kConfirmTitle, kClearQuestion)) return Change::nothing();
    clear_history(*s.document);
    Change c;
    c.history = true;
    return c;
}

Change choose_history_depth(Session& s) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    const auto text = s.prompts.ask_text("Maximum steps in history", "Please insert maximum number of steps in history:",
                                         std::to_string(doc->history_depth + 1));
    if (!text) return Change::nothing();
    // Parsing throws before any question is asked or anything changes.
    const int32_t depth = parse_history_depth(*text);
    // Asked only when entries will really go, with their real number.
    const int erased = history_entries_erased_by_depth(*doc, depth);
    if (erased > 0 && !s.prompts.ask_yes_no(kConfirmTitle, history_depth_question(erased))) return Change::nothing();
    set_history_depth(*doc, depth);
    Change c;
    c.history = true;
    return c;
}

void set_history_recording(Session& s, bool on) {
    if (s.document) s.document->history_recording = on;
}

Change apply_fader(Session& s, int layer_index, const layer_history& entry, const FaderSettings& settings) {
    Document* doc = s.document;
    if (!doc || layer_index < 0 || layer_index >= int(doc->layers.size())) return Change::nothing();
    // The fade is computed before the step, so an evaluator or field error leaves no entry behind.
    FaderResult result = fade_layers(*doc, doc->layers[size_t(layer_index)], entry, settings);
    HistoryStep step(*doc, layer_index, kHistoryBoth, "Fader");
    layer& l = doc->layers[size_t(layer_index)];
    l.bitmap = std::move(result.bitmap);
    l.opacity_map = std::move(result.opacity_map);
    l.width = settings.canvas_width;
    l.height = settings.canvas_height;
    // An empty result gives a layer of size 0 by 0, not the canvas size.
    if (l.bitmap.empty()) l.width = l.height = 0;
    return Change::of_layers(step.keep());
}

} // namespace vlr::commands
