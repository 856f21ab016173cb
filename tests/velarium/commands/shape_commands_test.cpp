// The "Shapes" canvas drawings: the pattern goes into the selection over the rectangle (corners in any
// order) with its view; the parametric drawing appends its named curve; a drawing that fails or is
// cancelled leaves selection and curves as they were.
#include "velarium/commands/shape_commands.h"

#include "base/error.h"
#include "velarium/document/document.h"

#include <gtest/gtest.h>

namespace vlr {
namespace {

class CancellingRunner : public WorkRunner {
public:
    void run(const std::string&, const std::function<void(const ProgressFn&)>& work) override {
        work([](double done) { return done < 0.01; });
    }
};

class ShapeCommands : public ::testing::Test {
protected:
    void SetUp() override {
        doc = make_blank_document(50, 40);
        doc.selection_view = 1;
        s.document = &doc;
    }
    Document doc;
    EditorState state;
    UnattendedPrompts prompts;
    DirectRunner runner;
    Session s{state, prompts, runner};
    SplineTools splines;
};

TEST_F(ShapeCommands, ParametricDrawsAppendsItsCurveAndFailsCleanly) {
    std::vector<ParametricSystem> systems{make_parametric_system("cos(t)*0.8", "sin(t)*0.8", 0, 6.3L, 0.01L, {})};
    commands::ParametricCanvas c;
    c.systems = &systems;
    c.curve_name = "Ring";
    // Corners given from bottom-right to top-left.
    const Change ch = commands::draw_parametric_shape(s, &splines, c, 45, 35, 5, 5);
    EXPECT_EQ(ch.redraw, Change::Redraw::View);
    EXPECT_TRUE(ch.modified);  // the curve is saved with the document
    EXPECT_EQ(doc.selection(25, 20), 0);
    int lit = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            lit += doc.selection(x, y) != 0;
            if (x < 5 || y < 5 || x > 45 || y > 35) ASSERT_EQ(doc.selection(x, y), 0);
        }
    EXPECT_GT(lit, 60);
    EXPECT_EQ(std::as_const(doc.shown)(45, 20).b, doc.selection(45, 20));  // the grey view follows
    ASSERT_EQ(doc.splines.size(), 1u);
    EXPECT_EQ(doc.splines[0].name, "Ring");

    // Equal bounds, a zero extent, a cancelled run: nothing changes, no curve is added.
    const OpacityMap before = doc.selection;
    c.drawing.bounds = {1, 1, -1, 1};
    EXPECT_THROW(commands::draw_parametric_shape(s, &splines, c, 5, 5, 45, 35), Error);
    c.drawing.bounds = {};
    EXPECT_THROW(commands::draw_parametric_shape(s, &splines, c, 5, 5, 5, 35), Error);
    CancellingRunner cancel;
    Session sc{state, prompts, cancel};
    sc.document = &doc;
    std::vector<ParametricSystem> long_curve{make_parametric_system("sin(t)", "cos(t)", 0, 1000, 0.001L, {})};
    c.systems = &long_curve;
    EXPECT_THROW(commands::draw_parametric_shape(sc, &splines, c, 5, 5, 45, 35), Cancelled);
    EXPECT_EQ(doc.selection, before);
    EXPECT_EQ(doc.splines.size(), 1u);
}

TEST_F(ShapeCommands, ImplicitAndIfsCombineByTheirOperators) {
    doc.selection.fill(100);
    std::vector<ImplicitSystem> disc{make_implicit_system("x^2+y^2", 0, 1, 0, CombineOp::Min)};
    // Min: inside the disc the selection keeps 100, outside it becomes 0; beyond the rectangle it stays.
    commands::draw_implicit_shape(s, disc, PlotBounds{-1.2L, 1.2L, -1.2L, 1.2L}, ImplicitPainter::Pixel, false, 10, 5,
                                  40, 35);
    EXPECT_EQ(doc.selection(25, 20), 100);
    EXPECT_EQ(doc.selection(10, 5), 0);
    EXPECT_EQ(doc.selection(9, 5), 100);
    // A rectangle partly off the surface draws its part on it.
    commands::draw_implicit_shape(s, disc, PlotBounds{-1, 1, -1, 1}, ImplicitPainter::Pixel, true, 30, 30, 70, 70);
    EXPECT_EQ(doc.selection(49, 39), 0);

    std::vector<IfsSystem> ifs{make_ifs_system("", 1, "x/2", "y/2", {}, 1, IfsVariation::Linear, {0, 200, 0})};
    IfsDrawing d;
    d.t1 = 5000;
    d.seed = 3;
    d.texture = true;
    RgbMap texture;
    doc.selection.fill(0);
    commands::draw_ifs_shape(s, ifs, d, CombineOp::Additive, false, 0, 0, 20, 20, &texture);
    // (0, 0) maps to board (10, 10): one bright pixel; the texture is W x H.
    EXPECT_EQ(doc.selection(10, 10), 255);
    EXPECT_EQ(doc.selection(3, 3), 0);
    ASSERT_EQ(texture.width(), 20);
    EXPECT_EQ(texture(10, 10), (Rgb{0, 255, 0}));
    // Weights that sum to 0: refused, nothing written.
    ifs[0].p = 0;
    const OpacityMap before = doc.selection;
    EXPECT_THROW(commands::draw_ifs_shape(s, ifs, d, CombineOp::Max, true, 0, 0, 20, 20), Error);
    EXPECT_EQ(doc.selection, before);
}

} // namespace
} // namespace vlr
