/*
 * Builds and edits the mark picture for exact apply, then runs the mapping field over its marked
 * grid. build_marks fills red with the grey backdrop; clear_marks, erase_marks, marks_from_picture
 * and merge_marks change only green and blue, so red is kept through these edits. shape_mask draws
 * a line, rectangle or ellipse with QPainter into a 0/255 mask, and merge_marks turns that mask
 * into blue marks. exact_apply reads the marks through grid_marks and calls MappingField::apply at
 * each point in that order, restoring the whole map if anything throws.
 */
#include "tidewarp/core/exact_apply.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace tidewarp {

// Keeps a step of 0 or below from stalling the loops in grid_marks: 0 becomes 1 and 25 becomes 10.
int clamp_grid_step(int step) { return std::clamp(step, kMinGridStep, kMaxGridStep); }

vlr::RgbMap build_marks(const Model& m) {
    vlr::RgbMap marks(m.W, m.H);
    // The three bytes are summed as int before dividing, so (200, 100, 50) gives 350 / 3 = 116
    // without wrapping a byte.
    for (int y = 0; y < m.H; ++y) {
        const Rgb* src = m.colour.row(y);
        Rgb* dst = marks.row(y);
        // red = (R + G + B) div 3
        for (int x = 0; x < m.W; ++x) dst[x] = {uint8_t((src[x].r + src[x].g + src[x].b) / 3), 0, 0};
    }
    return marks;
}

// The whole picture as one rectangle; on an empty mark picture the right edge is -1 and
// erase_marks visits nothing.
void clear_marks(vlr::RgbMap& marks) { erase_marks(marks, 0, 0, marks.width() - 1, marks.height() - 1); }

void erase_marks(vlr::RgbMap& marks, int x1, int y1, int x2, int y2) {
    // Corners are sorted, then clipped, so (10, 5) to (3, 20) on an 8 x 8 picture erases x 3..7, y
    // 5..7; a rectangle wholly outside gives l > r or t > b and erases nothing.
    const int l = std::max(std::min(x1, x2), 0), r = std::min(std::max(x1, x2), marks.width() - 1);
    const int t = std::max(std::min(y1, y2), 0), b = std::min(std::max(y1, y2), marks.height() - 1);
    for (int y = t; y <= b; ++y) {
        Rgb* row = marks.row(y);
        for (int x = l; x <= r; ++x) row[x].g = row[x].b = 0;
    }
}

void marks_from_picture(vlr::RgbMap& marks, const vlr::RgbMap& picture) {
    const int w = std::min(marks.width(), picture.width()), h = std::min(marks.height(), picture.height());
    for (int y = 0; y < h; ++y) {
        const Rgb* src = picture.row(y);
        Rgb* dst = marks.row(y);
        // The sum is an int in 0..765: (40, 40, 40) sums to 120 and clears the mark, while (43,
        // 43, 43) sums to 129 and sets it.
        for (int x = 0; x < w; ++x) dst[x].b = src[x].r + src[x].g + src[x].b < 128 ? 0 : 255;
    }
}

namespace {

Qt::BrushStyle brush_style(FillPattern f) {
    switch (f) {
    case FillPattern::Solid: return Qt::SolidPattern;
    case FillPattern::Cross: return Qt::CrossPattern;
    case FillPattern::Clear: return Qt::NoBrush;
    case FillPattern::DiagCross: return Qt::DiagCrossPattern;
    case FillPattern::BDiagonal: return Qt::BDiagPattern;
    case FillPattern::Horizontal: return Qt::HorPattern;
    case FillPattern::FDiagonal: return Qt::FDiagPattern;
    case FillPattern::Vertical: return Qt::VerPattern;
    }
    // Reached only for a value outside the named cases, which then draws no fill.
    return Qt::NoBrush;
}

Qt::PenStyle pen_style(LineStyle s) {
    switch (s) {
    case LineStyle::Solid: return Qt::SolidLine;
    case LineStyle::Dash: return Qt::DashLine;
    case LineStyle::Dot: return Qt::DotLine;
    case LineStyle::DashDot: return Qt::DashDotLine;
    case LineStyle::DashDotDot: return Qt::DashDotDotLine;
    }
    // The same fallback for an out-of-range style: a solid outline.
    return Qt::SolidLine;
}

} // namespace

vlr::OpacityMap shape_mask(int width, int height, MarkShape shape, int x1, int y1, int x2, int y2,
                           ShapeStyle style) {
    vlr::OpacityMap mask(width, height);
    // A zero-sized picture returns the empty mask without drawing anything.
    if (mask.empty()) return mask;
    // One byte a pixel, rows padded to 4 bytes: drawn white on black without antialiasing.
    QImage img(width, height, QImage::Format_Grayscale8);
    img.fill(0);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        QPen pen(Qt::white);
        pen.setWidth(0);  // one pixel, whatever the transform
        pen.setStyle(pen_style(style.line));
        p.setPen(pen);
        // The rectangle and ellipse use the top-left corner and the corner differences, so they
        // come out the same whichever way the two points were given.
        const int l = std::min(x1, x2), t = std::min(y1, y2);
        const int w = std::abs(x2 - x1), h = std::abs(y2 - y1);
        if (shape == MarkShape::Line) {
            p.drawLine(x1, y1, x2, y2);
        } else {
            p.setBrush(QBrush(Qt::white, brush_style(style.fill)));
            if (shape == MarkShape::Rectangle)
                p.drawRect(l, t, w, h);
            else
                p.drawEllipse(l, t, w, h);
        }
    }
    for (int y = 0; y < height; ++y) {
        const uchar* src = img.constScanLine(y);
        uint8_t* dst = mask.row(y);
        // Rows are read through their scanlines because they are padded; any nonzero grey becomes
        // 255.
        for (int x = 0; x < width; ++x) dst[x] = src[x] ? 255 : 0;
    }
    return mask;
}

void merge_marks(vlr::RgbMap& marks, const vlr::OpacityMap& mask) {
    // Only the overlap of the two sizes is touched, and only blue changes, so unmasked pixels and
    // the red backdrop stay as they were.
    const int w = std::min(marks.width(), mask.width()), h = std::min(marks.height(), mask.height());
    for (int y = 0; y < h; ++y) {
        const uint8_t* m = mask.row(y);
        Rgb* row = marks.row(y);
        // (r, g, b) or (0, 0, 255)
        for (int x = 0; x < w; ++x)
            if (m[x]) row[x].b = 255;
    }
}

std::vector<std::pair<int, int>> grid_marks(const vlr::RgbMap& marks, int h, int v) {
    h = clamp_grid_step(h);
    v = clamp_grid_step(v);
    std::vector<std::pair<int, int>> points;
    // With h = 3 on a 10-pixel row the columns are 0, 3, 6, 9; a blue of exactly 25 is not a mark.
    for (int y = 0; y < marks.height(); y += v) {
        const Rgb* row = marks.row(y);
        for (int x = 0; x < marks.width(); x += h)
            if (row[x].b > kMarkThreshold) points.emplace_back(x, y);
    }
    return points;
}

int64_t exact_apply(Model& m, MappingField& field, const vlr::RgbMap& marks, int h, int v, bool use_freezing,
                    const vlr::ProgressFn& progress) {
    // A missing picture, or marks of another size, applies nothing and returns 0 with the map
    // untouched.
    if (!m.has_picture() || marks.width() != m.W || marks.height() != m.H) return 0;
    const std::vector<std::pair<int, int>> points = grid_marks(marks, h, v);
    // The map as it was: shared until the first application writes, then put back on stop or failure.
    const vlr::PositionMap before = m.map;
    int64_t done = 0;
    try {
        // Progress goes out inside the try, so a stop raised from the callback also restores the
        // map. It is sent every 16 applications, so points.size() is never 0 when it divides.
        vlr::report_progress(progress, 0);
        for (const auto& [x, y] : points) {
            field.apply(m, x, y, use_freezing);
            ++done;
            if (done % 16 == 0) vlr::report_progress(progress, double(done) / double(points.size()));
        }
        vlr::report_progress(progress, 1);
    } catch (...) {
        // Restores the whole map, undoing the applications that had already finished as well, then
        // passes the error on.
        m.map = before;
        throw;
    }
    return done;
}

} // namespace tidewarp
