#pragma once
// The registry entries of "Shapes and Patterns" and "IFS patterns": each draws its pattern over the
// region (a rectangle of the surface) and combines it into the selection map (EffectWrites::Selection).
#include "velarium/effects/effect.h"

namespace vlr {

// `parametric`: one curve from x=, y=, t0=, t1=, dt=, a= ... e= (or preset=NAME as "OK" fills the fields).
const Effect& parametric_effect();
// `implicit`: one region lower <= F(x, y) <= upper.
const Effect& implicit_effect();
// `ifs`: the systems of file=X.ifs (or one system from x=, y=), iterations= the last iteration number.
// The chaos game is seeded from the process generator's state, which the caller seeds (`--seed`).
const Effect& ifs_effect();

} // namespace vlr
