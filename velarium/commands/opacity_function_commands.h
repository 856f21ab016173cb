#pragma once
// The "Opacity functions" tools on the active document's selection map. Each computes first, then,
// while the document records surface changes, keeps the surface and the selection in a kind-4 entry
// "Selection Map Edit" (as a selection edit on the canvas does), writes the selection and draws the
// selection view over what changed. A tool that throws leaves the selection and the history as they
// were. Without a document they do nothing.
#include "velarium/commands/session.h"
#include "velarium/effects/opacity_functions.h"

namespace vlr::commands {

Change selection_function(Session& s, const std::string& formula, EdgeMode mode);
// Reads the clean composite's colours.
Change colour_selection(Session& s, const ColourSelection& cs);
Change grow_shrink_selection(Session& s, const SelectionGrid& element, int iterations, bool grow);
Change blur_sharpen_selection(Session& s, const SelectionGrid& kernel, int iterations, KernelMode mode);

} // namespace vlr::commands
