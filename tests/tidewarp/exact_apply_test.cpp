// Exact apply: the mark picture (grey backdrop, marks in blue), the open threshold, eraser and
// reset, shapes, and the field applied at every marked grid pixel in grid order.
#include "tidewarp/core/exact_apply.h"

#include "base/random.h"
#include "tidewarp/core/render.h"

#include <gtest/gtest.h>

namespace tidewarp {
namespace {

Model picture_model(int w, int h) {
    Model m;
    vlr::Picture pic;
    pic.rgb = vlr::RgbMap(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pic.rgb(x, y) = {uint8_t(20 * x), uint8_t(10 * y), uint8_t(7)};
    open_picture(m, std::move(pic));
    return m;
}

vlr::RgbMap all_marked(int w, int h) {
    vlr::RgbMap marks(w, h, vlr::Rgb{90, 0, 255});
    return marks;
}

TEST(ExactApply, GridOrderAndCount) {
    // h = 2, v = 3 on a fully marked 10 x 10 picture: x = 0, 2, 4, 6, 8 on rows 0, 3, 6, 9, row by row
    std::vector<std::pair<int, int>> expected;
    for (int y : {0, 3, 6, 9})
        for (int x : {0, 2, 4, 6, 8}) expected.emplace_back(x, y);
    EXPECT_EQ(grid_marks(all_marked(10, 10), 2, 3), expected);

    // one marked pixel with steps of 1: once, there; steps are limited to 1..10
    vlr::RgbMap one(10, 10);
    one(7, 4).b = 26;
    EXPECT_EQ(grid_marks(one, 1, 1), (std::vector<std::pair<int, int>>{{7, 4}}));
    EXPECT_EQ(grid_marks(one, 0, -5), (std::vector<std::pair<int, int>>{{7, 4}}));
    one(7, 4).b = 25;  // not above the threshold
    EXPECT_TRUE(grid_marks(one, 1, 1).empty());
    EXPECT_EQ(grid_marks(all_marked(25, 3), 40, 1).size(), 3u * 3u);  // h = 10: x = 0, 10, 20
}

TEST(ExactApply, AppliesTheFieldAtEveryGridMarkInTurn) {
    Model m = picture_model(30, 20);
    MappingField field;
    field.settings.rx = field.settings.ry = 4;
    vlr::RgbMap marks = build_marks(m);
    merge_marks(marks, shape_mask(30, 20, MarkShape::Rectangle, 3, 2, 25, 15, {FillPattern::Solid, LineStyle::Solid}));
    const auto points = grid_marks(marks, 3, 2);

    // by hand, in the same order, each on the map the previous one left
    Model expected = m;
    MappingField by_hand;
    by_hand.settings = field.settings;
    vlr::random::seed(99);
    for (auto [x, y] : points) by_hand.apply(expected, x, y, true);

    vlr::random::seed(99);
    EXPECT_EQ(exact_apply(m, field, marks, 3, 2, true), int64_t(points.size()));
    EXPECT_EQ(m.map, expected.map);
    EXPECT_NE(m.map, vlr::identity_positions(30, 20));
}

TEST(ExactApply, StopOrFailurePutsTheMapBack) {
    Model m = picture_model(20, 12);
    m.map(5, 5).x = 4.5L;  // not the identity
    const vlr::PositionMap before = m.map;
    MappingField field;
    int reports = 0;
    EXPECT_THROW(exact_apply(m, field, all_marked(20, 12), 1, 1, true, [&](double) { return ++reports < 3; }),
                 vlr::Cancelled);
    EXPECT_EQ(reports, 3);
    EXPECT_EQ(m.map, before);

    // fails at the frozen pixel (T = 1), after the first application has moved the columns before it
    m.frozen(15, 10) = 255;
    field.set_formulas(FieldForm::Cartesian, "x*0.9", "y+1/(t-1)*0");
    EXPECT_THROW(exact_apply(m, field, all_marked(20, 12), 1, 1, true), vlr::EEvaluationError);
    EXPECT_EQ(m.map, before);
}

TEST(ExactApply, MarksBackdropOpenThresholdEraserAndReset) {
    const Model m = picture_model(6, 4);
    vlr::RgbMap marks = build_marks(m);
    EXPECT_EQ(marks(5, 3), (vlr::Rgb{uint8_t((100 + 30 + 7) / 3), 0, 0}));  // (R + G + B) div 3

    // a picture smaller than the marks: only its top-left part; sums 127 and 128 fall either side
    vlr::RgbMap loaded(3, 2, vlr::Rgb{40, 40, 48});
    loaded(1, 1) = {40, 40, 47};
    marks(4, 3).b = 200;
    marks(0, 0).g = 9;
    marks_from_picture(marks, loaded);
    EXPECT_EQ(marks(0, 0), (vlr::Rgb{marks(0, 0).r, 9, 255}));  // green and red kept
    EXPECT_EQ(marks(1, 1).b, 0);
    EXPECT_EQ(marks(3, 0).b, 0);    // outside the loaded picture: unchanged
    EXPECT_EQ(marks(4, 3).b, 200);

    // the eraser: corners in any order, clipped; the grey backdrop stays
    vlr::RgbMap erased = marks;
    erase_marks(erased, 1, 9, -3, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            EXPECT_EQ(erased(x, y).r, marks(x, y).r);
            EXPECT_EQ(erased(x, y).b, x <= 1 ? 0 : marks(x, y).b) << x << "," << y;
        }
    EXPECT_EQ(erased(0, 0).g, 0);

    clear_marks(marks);
    EXPECT_EQ(marks, build_marks(m));
    EXPECT_TRUE(grid_marks(marks, 1, 1).empty());
}

TEST(ExactApply, ShapesMarkOutlinesOrAreasAndMergeAsBlue) {
    const auto covered = [](const vlr::OpacityMap& mask) {
        int n = 0;
        for (size_t k = 0; k < mask.size(); ++k) n += mask.data()[k] != 0;
        return n;
    };
    // rectangle spanned by (2, 3) and (7, 6), corners inclusive
    const vlr::OpacityMap clear = shape_mask(12, 10, MarkShape::Rectangle, 7, 6, 2, 3, {});
    EXPECT_EQ(clear(2, 3), 255);
    EXPECT_EQ(clear(7, 6), 255);
    EXPECT_EQ(clear(4, 4), 0);  // "Clear": only the outline
    EXPECT_EQ(covered(clear), 2 * 6 + 2 * 2);
    const vlr::OpacityMap solid =
        shape_mask(12, 10, MarkShape::Rectangle, 2, 3, 7, 6, {FillPattern::Solid, LineStyle::Solid});
    EXPECT_EQ(covered(solid), 6 * 4);

    const vlr::OpacityMap line = shape_mask(12, 10, MarkShape::Line, 0, 0, 5, 5, {});
    for (int k = 0; k <= 5; ++k) EXPECT_EQ(line(k, k), 255) << k;
    EXPECT_EQ(line(1, 0), 0);

    const vlr::OpacityMap ellipse =
        shape_mask(40, 30, MarkShape::Ellipse, 5, 5, 35, 25, {FillPattern::Solid, LineStyle::Solid});
    EXPECT_EQ(ellipse(20, 15), 255);
    EXPECT_EQ(ellipse(5, 5), 0);  // the corner of the bounding rectangle lies outside

    vlr::RgbMap marks(12, 10, vlr::Rgb{77, 3, 0});
    merge_marks(marks, clear);
    EXPECT_EQ(marks(2, 3), (vlr::Rgb{77, 3, 255}));
    EXPECT_EQ(marks(4, 4), (vlr::Rgb{77, 3, 0}));
}

} // namespace
} // namespace tidewarp
