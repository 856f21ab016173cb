/*
 * Pins how edge() folds an index p into a size n for each EdgeMode, returning the folded position
 * and whether it counts as inside. It also covers edge-mode and opacity-mode name parsing and
 * combine_opacity. The table reaches INT_MIN and INT_MAX, so folding must not overflow there.
 */
#include "imaging/edge.h"
#include "base/error.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using vlr::EdgeMode;

TEST(Edge, ModesTable) {
    struct Case { EdgeMode mode; int p, n, out; bool inside; };
    const int n = 5;
    // Mirror uses |p|: with r = |p| mod n, it gives r when |p| div n is even and n - 1 - r when
    // odd. For example, 6 with n = 5 gives 3 and -11 gives 1. Wrap keeps p mod n for p ≥ 0 but
    // maps a negative p to n - 1 - (|p| mod n), so -1 gives 3. Boundary clamps to [0, n-1].
    // Neglijate returns p unchanged and marks it outside when out of range.
    const Case cases[] = {
        {EdgeMode::Mirror, 0, n, 0, true},      {EdgeMode::Mirror, 4, n, 4, true},
        {EdgeMode::Mirror, 5, n, 4, true},      {EdgeMode::Mirror, 6, n, 3, true},
        {EdgeMode::Mirror, 10, n, 0, true},     {EdgeMode::Mirror, -1, n, 1, true},
        {EdgeMode::Mirror, -5, n, 4, true},     {EdgeMode::Mirror, -11, n, 1, true},
        {EdgeMode::Wrap, 0, n, 0, true},        {EdgeMode::Wrap, 5, n, 0, true},
        {EdgeMode::Wrap, 7, n, 2, true},        {EdgeMode::Wrap, -1, n, 3, true},
        {EdgeMode::Wrap, -5, n, 4, true},       {EdgeMode::Wrap, -6, n, 3, true},
        {EdgeMode::Boundary, -5, n, 0, true},   {EdgeMode::Boundary, 3, n, 3, true},
        {EdgeMode::Boundary, 99, n, 4, true},   {EdgeMode::Neglijate, 0, n, 0, true},
        {EdgeMode::Neglijate, 4, n, 4, true},   {EdgeMode::Neglijate, 5, n, 5, false},
        {EdgeMode::Neglijate, -1, n, -1, false},
        // Size 1: everything reads the one element.
        {EdgeMode::Mirror, -7, 1, 0, true},     {EdgeMode::Wrap, -7, 1, 0, true},
        {EdgeMode::Wrap, 9, 1, 0, true},        {EdgeMode::Boundary, 9, 1, 0, true},
        // Extremes of int.
        {EdgeMode::Mirror, INT_MIN, 3, 2, true},  // |INT_MIN| = 2^31: 2^31 mod 3 = 2, 2^31 div 3 even
        {EdgeMode::Mirror, INT_MAX, 3, 1, true},  // 2^31-1 mod 3 = 1, div 3 even
        {EdgeMode::Wrap, INT_MIN, 3, 0, true},    // 3 - 1 - (2^31 mod 3)
        {EdgeMode::Wrap, INT_MAX, 3, 1, true},
        {EdgeMode::Boundary, INT_MIN, 3, 0, true}, {EdgeMode::Boundary, INT_MAX, 3, 2, true},
        {EdgeMode::Neglijate, INT_MIN, 3, INT_MIN, false},
        {EdgeMode::Mirror, INT_MIN, INT_MAX, INT_MAX - 2, true},  // 2^31 = 1 * n + 1, odd: n - 1 - 1
    };
    for (const Case& c : cases) {
        const vlr::EdgePos e = vlr::edge(c.mode, c.p, c.n);
        EXPECT_EQ(e.p, c.out) << vlr::edge_mode_name(c.mode) << " p=" << c.p << " n=" << c.n;
        EXPECT_EQ(e.inside, c.inside) << vlr::edge_mode_name(c.mode) << " p=" << c.p << " n=" << c.n;
    }
}

TEST(Edge, WrapAndMirrorPinnedForManySizes) {
    for (int n = 1; n <= 9; ++n) {
        EXPECT_EQ(vlr::edge(EdgeMode::Wrap, n, n).p, 0);
        EXPECT_EQ(vlr::edge(EdgeMode::Wrap, -n, n).p, n - 1);
        // With n = 1 the rule n - 1 - (1 mod 1) gives 0, not n - 2.
        EXPECT_EQ(vlr::edge(EdgeMode::Wrap, -1, n).p, n == 1 ? 0 : n - 2);
        EXPECT_EQ(vlr::edge(EdgeMode::Mirror, n, n).p, n - 1);
        if (n > 1) {
            EXPECT_EQ(vlr::edge(EdgeMode::Mirror, -1, n).p, 1);
        }
        // For every p in [-40, 40], each folding mode must land inside [0, n).
        for (int p = -40; p <= 40; ++p)
            for (EdgeMode m : {EdgeMode::Mirror, EdgeMode::Wrap, EdgeMode::Boundary}) {
                const int q = vlr::edge(m, p, n).p;
                ASSERT_TRUE(q >= 0 && q < n) << p << " " << n;
            }
    }
}

TEST(Edge, NamesRoundTrip) {
    // Each name must parse back to its mode. Parsing also accepts the lowercase spelling and
    // throws vlr::Error for any other word.
    for (EdgeMode m : {EdgeMode::Mirror, EdgeMode::Wrap, EdgeMode::Boundary, EdgeMode::Neglijate})
        EXPECT_EQ(vlr::parse_edge_mode(vlr::edge_mode_name(m)), m);
    EXPECT_EQ(vlr::parse_edge_mode("neglijate"), EdgeMode::Neglijate);
    EXPECT_THROW(vlr::parse_edge_mode("Clamp"), vlr::Error);
    using vlr::OpacityLoadMode;
    for (OpacityLoadMode m : {OpacityLoadMode::Substitutive, OpacityLoadMode::Minimum, OpacityLoadMode::Maximum,
                              OpacityLoadMode::Additive, OpacityLoadMode::Substractive})
        EXPECT_EQ(vlr::parse_opacity_load_mode(vlr::opacity_load_mode_name(m)), m);
    // The spelling is exact: "Substractive" round-trips and "Subtractive" is rejected.
    EXPECT_EQ(vlr::opacity_load_mode_name(OpacityLoadMode::Substractive), "Substractive");
    EXPECT_THROW(vlr::parse_opacity_load_mode("Subtractive"), vlr::Error);
}

TEST(Edge, OpacityCombine) {
    using vlr::OpacityLoadMode;
    struct Case { OpacityLoadMode mode; int o, g, out; };
    // Substitutive takes the second value and Minimum/Maximum pick one value. Additive saturates
    // at 255 (200 + 100 gives 255), and Substractive subtracts the second from the first, floored
    // at 0 (10 - 200 gives 0).
    const Case cases[] = {
        {OpacityLoadMode::Substitutive, 200, 10, 10}, {OpacityLoadMode::Minimum, 200, 10, 10},
        {OpacityLoadMode::Minimum, 3, 10, 3},         {OpacityLoadMode::Maximum, 200, 10, 200},
        {OpacityLoadMode::Maximum, 3, 10, 10},        {OpacityLoadMode::Additive, 200, 10, 210},
        {OpacityLoadMode::Additive, 200, 100, 255},   {OpacityLoadMode::Additive, 255, 255, 255},
        {OpacityLoadMode::Substractive, 200, 10, 190}, {OpacityLoadMode::Substractive, 10, 200, 0},
        {OpacityLoadMode::Substractive, 0, 255, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vlr::combine_opacity(c.mode, uint8_t(c.o), uint8_t(c.g)), c.out)
            << vlr::opacity_load_mode_name(c.mode) << " " << c.o << " " << c.g;
}

} // namespace
