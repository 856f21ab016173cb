/*
 * Commands that change the document's selection map or its display settings and report what to
 * redraw. Each returns nothing without a document. After a map change, draw_selection_view
 * repaints the affected part and the command returns a View change, which leaves modified false.
 * Choosing a view or a tint returns a full Layers redraw with modified cleared. Typed answers are
 * converted by selection_byte_from_text and superellipse_order_from_text, which can throw before
 * anything is assigned.
 */
#include "velarium/commands/selection_commands.h"

#include "velarium/canvas/canvas_controller.h"
#include "velarium/canvas/selection.h"
#include "velarium/canvas/selection_shapes.h"
#include "velarium/commands/history_commands.h"

namespace vlr::commands {

namespace {

// After a change of the whole selection map: the view drawn again (no view: only the map changed).
Change whole_selection_changed(Document& doc) {
    // Only views 1 and 2 are drawn here. With any other view the map still changes, but nothing is
    // repainted.
    if (doc.selection_view != 1 && doc.selection_view != 2) return Change::nothing();
    draw_selection_view(doc);
    return Change::of_view();
}

// A full redraw that leaves the document's content as it was.
Change redraw_only() {
    // of_layers sets modified to true. It is cleared here because only the display changed.
    Change c = Change::of_layers();
    c.modified = false;
    return c;
}

} // namespace

Change start_selection_edit(Session& s, int layer_index) {
    Document* doc = s.document;
    if (!doc || !doc->surface_history) return Change::nothing();
    HistoryStep step(*doc, layer_index, kHistorySurface, "Selection Map Edit");
    // Only history is set: the redraw stays None and modified stays false, because nothing on the
    // surface has changed yet.
    Change c;
    c.history = step.keep();
    return c;
}

Change draw_selection_shape(Session& s, SelectionShape shape, int x1, int y1, int x2, int y2) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    const SurfaceRect r = vlr::draw_selection_shape(*doc, shape, x1, y1, x2, y2);
    // An empty rectangle means the shape wrote nothing, so nothing is repainted.
    if (r.empty()) return Change::nothing();
    draw_selection_view(*doc, r);
    return Change::of_view(r);
}

Change select_layer_at(Session& s, int x, int y) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    const int i = layer_under_point(*doc, x, y);
    // A negative index means no layer is under the point, and the current choice stays.
    if (i < 0) return Change::nothing();
    s.state.selected_layer = i;
    // The session's selected layer and the document's tool layer both follow, so Image retouch's
    // "Initialize" takes this layer. c.layer makes the panel show it.
    doc->tool_layer = i;
    Change c;
    c.layer = i;
    return c;
}

Change fill_selection(Session& s, int x, int y, Rgb seed, const FillSettings& settings) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    const SurfaceRect r = flood_fill(*doc, x, y, seed, settings);
    if (r.empty()) return Change::nothing();
    draw_selection_view(*doc, r);
    return Change::of_view(r);
}

Change negate_selection(Session& s) {
    if (!s.document) return Change::nothing();
    vlr::negate_selection(s.document->selection);
    return whole_selection_changed(*s.document);
}

Change constant_selection(Session& s) {
    if (!s.document) return Change::nothing();
    const auto answer = s.prompts.ask_text("Constant selection", "Insert the constant value of selection:", "0");
    // A cancelled box leaves the map as it was. A non-number throws from the conversion before
    // fill, so the map is never partly changed.
    if (!answer) return Change::nothing();
    s.document->selection.fill(selection_byte_from_text(*answer));
    return whole_selection_changed(*s.document);
}

Change clear_selection(Session& s) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    doc->selection.fill(0);
    draw_selection_view(*doc);  // every view, also none: the shown image is the clean one again
    return Change::of_view();
}

Change set_selection_view(Session& s, uint8_t view) {
    if (!s.document) return Change::nothing();
    // The value is stored as given, without a range check here.
    s.document->selection_view = view;
    return redraw_only();  // the full redraw draws the new view
}

Change choose_selection_tint(Session& s) {
    Document* doc = s.document;
    if (!doc) return Change::nothing();
    const std::optional<Rgb> c = s.prompts.pick_colour(Rgb{doc->selection_tint_r, doc->selection_tint_g, doc->selection_tint_b});
    if (!c) return Change::nothing();
    // The tint changes only when a colour was chosen; a cancelled dialog returned above.
    doc->selection_tint_r = c->r, doc->selection_tint_g = c->g, doc->selection_tint_b = c->b;
    return redraw_only();
}

void choose_shape_value(Session& s) {
    Document* doc = s.document;
    if (!doc) return;
    const auto answer = s.prompts.ask_text("Valoarea selectie", "Introduceti valoarea selectiei:",
                                           std::to_string(doc->shape_value));
    // The conversion throws before the assignment, so a bad answer keeps the old value.
    if (answer) doc->shape_value = selection_byte_from_text(*answer);
}

void choose_superellipse_order(Session& s) {
    Document* doc = s.document;
    if (!doc) return;
    const auto answer = s.prompts.ask_text("Rotunjimea superelipsei", "Introduceti ordinul superelipsei:",
                                           superellipse_order_text(doc->superellipse_order));
    if (answer) doc->superellipse_order = superellipse_order_from_text(*answer);
}

} // namespace vlr::commands
