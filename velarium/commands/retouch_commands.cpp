/*
 * Keeps a working copy of one layer's colours, filters it in place and writes it back. initialize
 * takes the copy from Document::tool_layer. The three filter methods each run one filter over
 * copy_ under s.work.run. apply records a "Retouch" entry and copies the overlapping area into the
 * chosen layer. has_ gates every method, and free clears both the copy and the flag.
 */
#include "velarium/commands/retouch_commands.h"

#include "velarium/canvas/history.h"
#include "velarium/document/document.h"

#include <algorithm>

namespace vlr::commands {

bool RetouchCopy::initialize(Session& s) {
    Document* doc = s.document;
    if (!doc) return false;
    const int index = doc->tool_layer;
    if (index < 0 || index >= int(doc->layers.size())) return false;
    const layer& l = doc->layers[size_t(index)];
    RgbMap taken;
    try {
        // The copy shares the layer's pixels until either side is written.
        s.work.run("Initializing the working copy...", [&](const ProgressFn& progress) {
            report_progress(progress, 0);
            taken = l.bitmap;
            report_progress(progress, 1);
        });
    } catch (...) {
        // Any exception during the copy also drops the previous copy, then passes on.
        free();
        throw;
    }
    // The copy is stored only after the run has finished, so copy_ never holds a partial copy.
    copy_ = std::move(taken);
    has_ = true;
    return true;
}

void RetouchCopy::free() {
    copy_ = RgbMap();
    has_ = false;
}

void RetouchCopy::susan(Session& s, const SpaceMask& grid, int order, long double t) {
    if (!has_) return;
    // A cell that is not a number stops the run before any row changes.
    const std::vector<long double> mask = space_mask_weights(grid);
    s.work.run("S.U.S.A.N....", [&](const ProgressFn& progress) { vlr::susan(copy_, mask, order, t, progress); });
}

void RetouchCopy::susan_fast(Session& s, long double t, int order, std::optional<long double> space) {
    if (!has_) return;
    s.work.run("S.U.S.A.N. (fast)...",
               [&](const ProgressFn& progress) { vlr::susan_fast(copy_, t, order, space, progress); });
}

void RetouchCopy::edge_enhance(Session& s, const EdgeEnhanceSettings& settings) {
    if (!has_) return;
    s.work.run("Edge Enhance...", [&](const ProgressFn& progress) { vlr::edge_enhance(copy_, settings, progress); });
}

Change RetouchCopy::apply(Session& s, int layer_index) {
    Document* doc = s.document;
    if (!doc || !has_ || layer_index < 0 || layer_index >= int(doc->layers.size())) return Change::nothing();
    // The entry is recorded before the pixels change. Its result only sets Change::history; the
    // write below happens either way.
    const bool recorded = new_history_item(*doc, layer_index, kHistoryBitmap, "Retouch") >= 0;
    layer& l = doc->layers[size_t(layer_index)];
    // Example: a 200 x 100 copy written onto a 150 x 120 layer fills the layer's top-left 150 x
    // 100. The layer's rows 100 to 119 stay as they were.
    const int w = std::min(copy_.width(), l.bitmap.width()), h = std::min(copy_.height(), l.bitmap.height());
    if (w == l.bitmap.width() && h == l.bitmap.height() && w == copy_.width() && h == copy_.height()) {
        l.bitmap = copy_;  // the same size: the layer shares the copy's pixels
    } else {
        // The copy goes row by row because the two maps can differ in width.
        for (int y = 0; y < h; ++y) std::copy_n(copy_.row(y), w, l.bitmap.row(y));
    }
    return Change::of_surface(recorded);
}

} // namespace vlr::commands
