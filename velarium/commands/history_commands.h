#pragma once
// The history commands of the History panel, the Edit menu's "Undo" and the fader's "Apply", and the
// step every recording command takes before it changes anything.
#include "velarium/canvas/fader.h"
#include "velarium/canvas/history.h"
#include "velarium/commands/session.h"

#include <string>
#include <vector>

namespace vlr::commands {

// The history entry a command records before it changes anything (the first step of the editing
// cycle). Unless the command keeps it, the history goes back to what it was before the entry was
// recorded, entries trimmed to make room included: a command that throws, or that finds it has
// nothing to change, leaves the history as it found it. While recording is off nothing is recorded.
class HistoryStep {
public:
    HistoryStep(Document& doc, int layer_index, int kind, const std::string& description);
    ~HistoryStep();
    HistoryStep(const HistoryStep&) = delete;
    HistoryStep& operator=(const HistoryStep&) = delete;

    // The command went through: the entry stays. True when an entry was recorded.
    bool keep();

private:
    Document& doc_;
    std::vector<layer_history> history_;  // as before the entry (maps shared, no pixel copies)
    std::vector<std::string> lines_;
    bool recorded_ = false;
    bool kept_ = false;
};

// "Undo/Redo Selected" on entry `row` (the Edit menu's "Undo" and the panel's "Undo/Redo Last Step"
// pass the last row). A deleted layer is brought back when the user confirms kRestoreLayerQuestion,
// which answers Yes on Return: the user asked for the undo. The whole surface is redrawn and the
// panels rebuilt whatever happened (the panel shows the document's current layer); the document is
// marked changed only when something changed. Throws vlr::Error (nothing changed) when the entry no
// longer fits its layer.
Change undo_step(Session& s, int row);

// "Remove": deletes entry `row`. Nothing without such an entry.
Change remove_step(Session& s, int row);

// "Clear": every entry, after "Are you sure you want to delete the entire surface history?".
Change clear_steps(Session& s);

// "Select": asks "Maximum steps in history" (the current maximum + 1 offered) and, when entries would
// go, "First k history entries shall be erased. Continue?"; takes the maximum and trims. Throws
// vlr::Error for text that is not an integer or a maximum below 1 (nothing changed).
Change choose_history_depth(Session& s);

// "Activate": whether the document records history.
void set_history_recording(Session& s, bool on);

// The fader's "Apply": the fade of `entry` (a kind-1 snapshot of layer `layer_index`) with the layer as
// it is now, under `settings`, replaces the layer's maps (its size becomes the canvas size) after a
// kind-1 entry "Fader". Throws the evaluator's or a field's error (nothing changed).
Change apply_fader(Session& s, int layer_index, const layer_history& entry, const FaderSettings& settings);

} // namespace vlr::commands
