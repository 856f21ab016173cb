#include "velarium/effects/pixel_formula.h"
