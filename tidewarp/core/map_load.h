#pragma once
// Loading a stored displacement map into the open picture's map.
#include "exchange/map_file.h"
#include "tidewarp/core/model.h"

#include <functional>
#include <string>

namespace tidewarp {

// Places a map file's positions into the model:
//   - every stored pair (x, y) with x < W and y < H replaces map[x][y]; the others are dropped;
//   - with `extrapolate`, every output pixel takes the offset from the identity of the stored pixel
//     (xi, yi) that the model's extrapolation mode assigns to it (integer form against Wf - 1 and
//     Hf - 1): sx(x, y) = sx(xi, yi) - xi + x, sy(x, y) = sy(xi, yi) - yi + y;
//     without it, uncovered pixels keep their positions;
//   - then, when `render` is set, the whole picture is rendered with the current display mode.
// Needs an open picture (does nothing without one). The tags are not looked at here.
void apply_map_data(Model& m, const vlr::MapFileData& data, bool extrapolate, bool render = true);

// The whole "Load map" command: reads the file (a short, long or malformed file throws vlr::Error
// and changes nothing), asks kMapDifferentTypeQuestion when a tag does not round to 2 (No: returns
// false, nothing changed), asks kMapExtrapolateQuestion, then applies the map and renders.
// `ask` shows a Yes/No question and returns true for Yes.
bool load_map(Model& m, const std::string& path, const std::function<bool(const std::string& question)>& ask);

} // namespace tidewarp
