/*
 * Calls sample() directly on small pictures: the mirror, wrap and boundary extrapolation forms
 * along columns and rows, mixing with the background when extrapolation is off, and the integer
 * index forms lcmirri, lcwrapi and lckeepi.
 */
#include "loomwarp/core/sampling.h"

#include <gtest/gtest.h>

namespace {

using loomwarp::Extrapolation;
using loomwarp::Sampling;

// 5 x 2, red = 10 x column: the red channel read back is ten times the column sampled.
vlr::RgbMap ramp() {
    // Red is 10 × column and green is 50 × row, so a value read back shows which column or row was
    // sampled, or how two were mixed.
    vlr::RgbMap m(5, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) m(x, y) = {uint8_t(10 * x), uint8_t(50 * y), 7};
    return m;
}

// Each case samples row 0 at one x position. For example, Mirror at 9 reads column 1 (red 10),
// Mirror at 2.5 mixes columns 2 and 3 (25), and Wrap at 4.5 mixes the wrapped column 0 (5).
TEST(LoomwarpSampling, ExtrapolationFormsSampleTheDocumentedColumns) {
    struct Case { Extrapolation mode; long double px; int red; };
    const Case cases[] = {
        {Extrapolation::Mirror, 5, 30},   {Extrapolation::Mirror, -1, 10}, {Extrapolation::Mirror, 9, 10},
        {Extrapolation::Mirror, 4, 40},   {Extrapolation::Mirror, 2.5L, 25},
        {Extrapolation::Wrap, 4.5L, 5},   {Extrapolation::Wrap, -0.5L, 35}, {Extrapolation::Wrap, 4, 0},
        {Extrapolation::Wrap, 3.5L, 35},
        {Extrapolation::Boundary, -3, 0}, {Extrapolation::Boundary, -0.2L, 0}, {Extrapolation::Boundary, 7, 40},
        {Extrapolation::Boundary, 1e30L, 40}, {Extrapolation::Mirror, -1e30L, 0},
    };
    const vlr::RgbMap m = ramp();
    for (const Case& c : cases) {
        Sampling s;
        s.mode = c.mode;
        // Row 0 has green 0, so any green read back would mean another row was sampled.
        const vlr::Rgb got = loomwarp::sample(m, s, c.px, 0);
        EXPECT_EQ(int(got.r), c.red) << "mode " << int(c.mode) << " px " << double(c.px);
        EXPECT_EQ(got.g, 0);
    }
}

TEST(LoomwarpSampling, RowsInterpolateAndExtrapolateLikeColumns) {
    Sampling s;  // mirror: with two rows (n = 1) row -0.5 mirrors to 0.5
    EXPECT_EQ(loomwarp::sample(ramp(), s, 0, -0.5L).g, 25);
    s.mode = Extrapolation::Boundary;
    EXPECT_EQ(loomwarp::sample(ramp(), s, 0, 3).g, 50);
}

TEST(LoomwarpSampling, BackgroundWhereNeighboursFallOutside) {
    vlr::RgbMap m(5, 5, vlr::Rgb{9, 9, 9});
    m(0, 3) = {0, 100, 201};
    Sampling s;
    s.extrapolate = false;
    // half white, half the source pixel, each channel rounded half to even (127.5 -> 128, 177.5 -> 178)
    EXPECT_EQ(loomwarp::sample(m, s, -0.5L, 3), (vlr::Rgb{128, 178, 228}));
    // On black, each channel is half the source value: 100 → 50, and 201 → 100.5, which rounds to
    // 100.
    s.background = {0, 0, 0};
    EXPECT_EQ(loomwarp::sample(m, s, -0.5L, 3), (vlr::Rgb{0, 50, 100}));
    // inside, the last pixel is read whole although its right-hand neighbour is outside
    s.background = {255, 255, 255};
    EXPECT_EQ(loomwarp::sample(m, s, 4, 4), (vlr::Rgb{9, 9, 9}));
    // Both far positions lie wholly outside the picture, so the result is the background alone.
    EXPECT_EQ(loomwarp::sample(m, s, 40, 2), (vlr::Rgb{255, 255, 255}));
    EXPECT_EQ(loomwarp::sample(m, s, -1e30L, 2), (vlr::Rgb{255, 255, 255}));
}

TEST(LoomwarpSampling, IntegerForms) {
    // Index forms for n = 4. Mirror sends 5 to 3, 8 to 0 and 9 to 1. Keep sends 7 to the last
    // index, 4.
    EXPECT_EQ(loomwarp::lcmirri(5, 4), 3);
    EXPECT_EQ(loomwarp::lcmirri(8, 4), 0);
    EXPECT_EQ(loomwarp::lcmirri(9, 4), 1);
    EXPECT_EQ(loomwarp::lcwrapi(5, 4), 0);
    EXPECT_EQ(loomwarp::lcwrapi(4, 4), 4);
    EXPECT_EQ(loomwarp::lckeepi(7, 4), 4);
}

} // namespace
