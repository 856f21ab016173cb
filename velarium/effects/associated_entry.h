#pragma once
// The associated effect as an entry of the effect list, for `vlr effect` and presets: a constant
// colour or a picture file as texture, blended into the layer by any blending mode and alpha rule.
#include "velarium/effects/associated.h"
#include "velarium/effects/effect.h"

namespace vlr {

// "associated": colour=R,G,B texture=FILE reference=surface|layer|point edge=mirror|neglect|wrap|boundary
// mode=NAME alpha=neuter|foreground|background|user|smart-sudden|smart-linear|imprint opacity=G
// channels=R,G,B, and for the user-defined rules alfal, alfab, r, g, b, model=rgb|hsl and imprint=V.
// Keys not given take the window's starting values; without mode=, alpha=background blends with
// "Invisible" as choosing it in the window does.
const Effect& associated_effect();

// The settings the parameters describe (a texture file is loaded). Throws vlr::Error naming the
// parameter for a value it cannot read.
AssociatedSettings associated_settings_from(const EffectParams& params);

} // namespace vlr
