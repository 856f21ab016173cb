#pragma once
// "Image retouch": the working copy of a layer's colours, its filters and "Apply". The copy belongs to
// the dialog, not to a document: it survives switching documents and is applied to whatever layer is
// selected when "Apply" runs, over the overlapping area only.
#include "velarium/commands/session.h"
#include "velarium/effects/retouch.h"

#include <optional>
#include <vector>

namespace vlr::commands {

class RetouchCopy {
public:
    // Wc and Hc; -1 without a copy.
    int width() const { return has_ ? copy_.width() : -1; }
    int height() const { return has_ ? copy_.height() : -1; }
    bool has_copy() const { return has_; }
    const RgbMap& copy() const { return copy_; }

    // "Initialize": the copy becomes the colours of the layer the document last chose through "Layer:"
    // or the Select Layer tool (Document::tool_layer), through s.work.run. Nothing happens without a
    // document or such a layer (false). A cancel discards the copy, whatever it held, and passes
    // Cancelled on: "Apply" stays unavailable.
    bool initialize(Session& s);
    // "FreeMem" and hiding the dialog: no copy any more.
    void free();

    // The three "Calculate" buttons: each filters the copy again through s.work.run (nothing without a
    // copy). A cancel passes Cancelled on with the rows finished so far filtered.
    void susan(Session& s, const SpaceMask& grid, int order, long double t);
    void susan_fast(Session& s, long double t, int order, std::optional<long double> space);
    void edge_enhance(Session& s, const EdgeEnhanceSettings& settings);

    // "Apply": a kind-3 history entry "Retouch" for layer `layer_index`, then the overlapping
    // min(Wc, width) x min(Hc, height) of the copy written into its colours. The copy stays. Nothing
    // without a document, such a layer or a copy.
    Change apply(Session& s, int layer_index);

private:
    RgbMap copy_;
    bool has_ = false;
};

} // namespace vlr::commands
