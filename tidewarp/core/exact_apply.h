#pragma once
// "Exact apply": marks drawn on a grey copy of the picture, and the mapping field applied once at
// every marked pixel of a regular grid, row by row from the top, left to right within a row.
//
// The mark picture (W x H) gives its channels separate roles: red is the grey of the source picture,
// (R + G + B) div 3, as a backdrop; blue holds the marks (a pixel is marked when its blue is above
// 25); green is cleared with blue by the eraser and "Reset".
#include "imaging/map.h"
#include "imaging/progress.h"
#include "tidewarp/core/field.h"
#include "tidewarp/core/model.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tidewarp {

// A pixel is marked when its blue value is above this.
inline constexpr int kMarkThreshold = 25;
// "H:" and "V:" limits.
inline constexpr int kMinGridStep = 1, kMaxGridStep = 10;
int clamp_grid_step(int step);

// "Exact applying": red = the grey of the colour map, green = blue = 0 (no marks).
vlr::RgbMap build_marks(const Model& m);
// "Reset": blue = green = 0 everywhere, red kept.
void clear_marks(vlr::RgbMap& marks);
// "Eraser": blue = green = 0 over the rectangle from (x1, y1) to (x2, y2) (corners in any order,
// inclusive, clipped to the picture).
void erase_marks(vlr::RgbMap& marks, int x1, int y1, int x2, int y2);
// "Open": over the top-left overlap of `picture` and the marks (nothing scaled), blue becomes 0 where
// the picture's red + green + blue is below 128 and 255 elsewhere; red and green are kept.
void marks_from_picture(vlr::RgbMap& marks, const vlr::RgbMap& picture);

enum class MarkShape { Line, Ellipse, Rectangle };
// The fill box's rows, in order ("Clear" draws no fill).
enum class FillPattern { Solid, Cross, Clear, DiagCross, BDiagonal, Horizontal, FDiagonal, Vertical };
// The line-style box's rows, in order.
enum class LineStyle { Solid, Dash, Dot, DashDot, DashDotDot };
inline constexpr const char* kFillNames[] = {"Solid",     "Cross",      "Clear",     "DiagCross",
                                             "BDiagonal", "Horizontal", "FDiagonal", "Vertical"};
inline constexpr const char* kLineStyleNames[] = {"Solid", "Dash", "Dot", "DashDot", "DashDotDot"};

struct ShapeStyle {
    FillPattern fill = FillPattern::Clear;
    LineStyle line = LineStyle::Solid;
};

// The pixels a shape from (x1, y1) to (x2, y2) covers on a W x H picture (255 covered, 0 not): a
// straight line, or the rectangle spanned by the two points (inclusive) or the ellipse inscribed in
// it, its outline in the line style and its inside in the fill pattern.
vlr::OpacityMap shape_mask(int width, int height, MarkShape shape, int x1, int y1, int x2, int y2,
                           ShapeStyle style);
// Merges a shape into the marks as pure blue: every covered pixel's channels become the bitwise or
// of the old value and (0, 0, 255), so blue becomes 255 and red keeps the grey.
void merge_marks(vlr::RgbMap& marks, const vlr::OpacityMap& mask);

// The marked grid pixels in the order "Apply" visits them: rows y = 0, v, 2v, ... from the top and,
// in each, columns x = 0, h, 2h, ... from the left (h and v limited to 1..10).
std::vector<std::pair<int, int>> grid_marks(const vlr::RgbMap& marks, int h, int v);

// "Apply": the mapping field applied (not rendered) at every point of grid_marks in turn, each on the
// map as the previous ones left it; returns the number of applications. `progress` hears the share
// of applications done; when it asks to stop (vlr::Cancelled), or an application fails, the map is put back
// as it was before and the error is thrown.
int64_t exact_apply(Model& m, MappingField& field, const vlr::RgbMap& marks, int h, int v, bool use_freezing,
                    const vlr::ProgressFn& progress = {});

} // namespace tidewarp
