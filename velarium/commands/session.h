#pragma once
// What every command of the editor works with: the active document, the main window's shared
// settings, the questions it may ask, and a way to run long work with progress. The main window owns
// one session and points it at the active document; `vlr` and the tests build their own.
#include "imaging/progress.h"
#include "velarium/commands/prompts.h"
#include "velarium/document/composite.h"
#include "velarium/document/editor_state.h"

#include <functional>
#include <string>

namespace vlr {

struct Document;

// Runs long work. The editor shows a busy cursor and a progress dialog whose "Cancel" makes the
// progress function answer false; scripts and tests run the work straight. What `work` throws passes
// through (Cancelled when the user cancelled).
class WorkRunner {
public:
    virtual ~WorkRunner() = default;
    virtual void run(const std::string& label, const std::function<void(const ProgressFn&)>& work) = 0;
};

class DirectRunner : public WorkRunner {
public:
    void run(const std::string&, const std::function<void(const ProgressFn&)>& work) override { work(ProgressFn{}); }
};

// What a command changed, so that its caller redraws just that much.
struct Change {
    enum class Redraw : uint8_t {
        None,     // nothing to redraw
        Area,     // recomposite `area` of the surface
        Surface,  // recomposite the whole surface
        Layers,   // the layer stack or a layer's properties changed: the whole surface and the panels
        View,     // only the selection view over the clean composite changed (the command drew it into
                  // the shown image): repaint `area`, or everything when `area` is empty
    };
    Redraw redraw = Redraw::None;
    SurfaceRect area{};     // with Redraw::Area and Redraw::View
    bool modified = false;  // the document now differs from what was saved
    bool history = false;   // a history entry was recorded, removed or swapped: the History list follows
    int layer = -1;         // the layer the panel shows afterwards (the command selected it); -1 leaves
                            // the panel's choice as it is

    static Change nothing() { return {}; }
    static Change of_area(const SurfaceRect& r, bool history = false) {
        return {Redraw::Area, r, true, history};
    }
    static Change of_surface(bool history = false) { return {Redraw::Surface, {}, true, history}; }
    static Change of_layers(bool history = false) { return {Redraw::Layers, {}, true, history}; }
    static Change of_view(const SurfaceRect& r = {}) { return {Redraw::View, r, false, false}; }
};

struct Session {
    Session(EditorState& s, Prompts& p, WorkRunner& w) : state(s), prompts(p), work(w) {}

    Document* document = nullptr;  // the active document; null when no document window is open
    EditorState& state;            // selected layer, seed, compositing routine, load and edge modes, ...
    Prompts& prompts;
    WorkRunner& work;
};

} // namespace vlr
