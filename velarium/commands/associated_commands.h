#pragma once
// "Go", "Apply Effect" (Ctrl+G) and "Auto": the associated effect applied through the selection.
#include "velarium/commands/associated_effect.h"
#include "velarium/commands/session.h"

namespace vlr::commands {

// Applies `effect` to the selected layer through the selection map: the region is the selection's
// bounds at threshold 1 (bytes 2..255 count), clipped to the layer ("Restrict to layer") or with the
// layer grown to contain it ("Expand layer"); the effect is weighted by the selection. The step records
// its history entry first (the effect's description, kind 1) and the layer comes back whole when the
// effect fails (an equation, no texture loaded, Cancel). With `clear_after` ("Auto") every selection
// byte becomes 0 afterwards and the view is cleared. Nothing happens without a document, layers or a
// selected layer; an empty selection applies nothing.
Change apply_effect_through_selection(Session& s, AssociatedEffect& effect, bool clear_after = false);

} // namespace vlr::commands
