/*
 * Runs each selection-map tool on a copy of the active document's selection, then records a
 * history entry, installs the result and redraws the selection view over the rectangle the tool
 * reports. The four public commands differ only in the tool lambda they give to reshape. A tool
 * that returns an empty rectangle leaves the document and its history untouched.
 */
#include "velarium/commands/opacity_function_commands.h"

#include "velarium/canvas/selection.h"
#include "velarium/commands/selection_commands.h"
#include "velarium/document/document.h"

#include <algorithm>

namespace vlr::commands {

namespace {

// Computes the new selection on a copy, then records the entry and puts it in place.
template <class Tool>
Change reshape(Session& s, Tool tool) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    // The tool writes only to this copy, so if it throws, doc->selection is left as it was and no
    // history entry has been started.
    OpacityMap next = doc->selection;  // shares the pixels until the tool writes
    const SelectionRect r = tool(next);
    if (r.empty()) return Change::nothing();
    // The layer handed to the history entry is clamped into range. For example, selected_layer 7
    // with 3 layers gives 2. With no layers it is -1.
    const int layer = doc->layers.empty() ? -1 : std::clamp(s.state.selected_layer, 0, int(doc->layers.size()) - 1);
    const bool recorded = start_selection_edit(s, layer).history;
    doc->selection = std::move(next);
    const SurfaceRect area{r.x1, r.y1, r.x2, r.y2};
    draw_selection_view(*doc, area);
    Change c = Change::of_view(area);
    c.history = recorded;
    return c;
}

} // namespace

Change selection_function(Session& s, const std::string& formula, EdgeMode mode) {
    return reshape(s, [&](OpacityMap& m) { return apply_selection_function(m, formula, mode); });
}

Change colour_selection(Session& s, const ColourSelection& cs) {
    return reshape(s, [&](OpacityMap& m) { return apply_colour_selection(m, s.document->clean, cs); });
}

Change grow_shrink_selection(Session& s, const SelectionGrid& element, int iterations, bool grow) {
    return reshape(s, [&](OpacityMap& m) { return vlr::grow_shrink_selection(m, element, iterations, grow); });
}

Change blur_sharpen_selection(Session& s, const SelectionGrid& kernel, int iterations, KernelMode mode) {
    return reshape(s, [&](OpacityMap& m) { return vlr::blur_sharpen_selection(m, kernel, iterations, mode); });
}

} // namespace vlr::commands
