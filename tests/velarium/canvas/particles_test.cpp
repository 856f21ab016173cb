/*
 * Checks the spray: how typed settings are stored, the turbulence functions, the per-press
 * particle parameters, where a particle lands, the four painters that blend a 3 x 3 blob into an
 * opacity map, and particle emission. Random draws are made repeatable by seeding random before a
 * call and seeding it again before a second run or before drawing the expected numbers.
 * paint_plain restates the painters pixel by pixel, computing every exponential, and a randomized
 * test compares it with paint_particle. Emission tests check that the returned rectangle bounds
 * exactly the bytes that changed, and that particles that cannot land paint nothing.
 */
#include "velarium/canvas/particles.h"

#include "base/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vlr {
namespace {

TEST(SpraySettings, StorageRule) {
    SpraySettings typed;
    typed.height = {-250, 299};
    typed.aperture = {-0.5L, -0.6L};
    typed.damping = {0, -0.2L};
    typed.speed = {-3, 0};
    typed.wind_x = {-0.3L, -0.25L};
    typed.gravity = -9.5L;
    typed.medium_density = -0.02L;
    typed.particle_density = 0.02L;  // equal to the medium density: becomes 0.9 x medium
    typed.density = 1.5L;
    typed.flow = 0;
    typed.particle_opacity = 0;
    // Storing takes the absolute value of height, aperture, gravity and the densities, raises the
    // damping and speed ends to 0.001 and 0.1, and turns a flow or particle opacity of 0 into 1;
    // the wind is kept as typed.
    const SpraySettings s = store_spray_settings(typed);
    EXPECT_EQ(s.height, (SprayRange{250, 299}));
    EXPECT_EQ(s.aperture, (SprayRange{0.5L, 0.6L}));
    EXPECT_EQ(s.damping, (SprayRange{0.001L, 0.2L}));
    EXPECT_EQ(s.speed, (SprayRange{3, 0.1L}));
    EXPECT_EQ(s.wind_x, (SprayRange{-0.3L, -0.25L}));  // as typed
    EXPECT_EQ(s.gravity, 9.5L);
    EXPECT_EQ(s.medium_density, 0.02L);
    // A particle density not above the medium's becomes 0.9 x medium; a lighter particle gives a
    // negative effective gravity.
    EXPECT_EQ(s.particle_density, 0.9L * 0.02L);
    EXPECT_LT(s.effective_gravity(), 0);
    // A density of 1.5 is capped at 1, while -0.3 becomes 0.3 below.
    EXPECT_EQ(s.density, 1);
    EXPECT_EQ(s.flow, 1);
    EXPECT_EQ(s.particle_opacity, 1);

    typed.particle_density = 0;
    typed.density = -0.3L;
    const SpraySettings z = store_spray_settings(typed);
    EXPECT_EQ(z.particle_density, 0.9L * 0.02L);
    EXPECT_EQ(z.density, 0.3L);

    // The defaults store unchanged; g = (1 - 0.01 / 1.2) x 9.81066.
    const SpraySettings d = store_spray_settings(SpraySettings{});
    EXPECT_EQ(d.particle_density, 1.2L);
    EXPECT_NEAR(double(d.effective_gravity()), 9.72890450, 1e-8);
}

TEST(SpraySettings, TurbulenceFunctions) {
    // Values worked out separately from w(s) = (exp(-A s) + R) / (R + 1) and the chaotic oscillation
    // with the default constants R 0.15, A 0.02, B 0.22, T1 0.05, T2 0.5, T3 1.04719.
    struct Case {
        Turbulence kind;
        double s, value;
    };
    const Case cases[] = {
        {Turbulence::Constant, 3.0, 0.5},
        {Turbulence::Sine, 3.0, 0.5705600040299336},
        {Turbulence::AttenuatedSine, 3.0, 0.5669868781647331},
        {Turbulence::ChaoticOscillation, 3.0, 0.4178130234025629},
        {Turbulence::AttenuatedChaoticOscillation, 3.0, 0.4219749337638256},
        {Turbulence::Sine, 7.5, 0.9689999883873694},
        {Turbulence::AttenuatedSine, 7.5, 0.9121930688751076},
        {Turbulence::ChaoticOscillation, 7.5, 0.9245473166226077},
        {Turbulence::AttenuatedChaoticOscillation, 7.5, 0.8731246602437601},
    };
    // Uses the default constants the existing comment lists.
    SpraySettings s;
    for (const Case& c : cases) {
        s.turbulence = c.kind;
        EXPECT_NEAR(double(turbulence_value(s, c.s)), c.value, 1e-12) << int(c.kind) << " at " << c.s;
    }
    // The random kinds draw one number each: U, and (w(s)(U - 0.5) + 1) / 2.
    random::seed(99);
    const double u1 = random::next_real(), u2 = random::next_real();
    random::seed(99);
    s.turbulence = Turbulence::Random;
    EXPECT_EQ(double(turbulence_value(s, 3)), u1);
    s.turbulence = Turbulence::RandomAttenuated;
    // w(3) = (e^-0.06 + 0.15) / 1.15, about 1.0918 / 1.15 = 0.9494.
    const double w = (std::exp(-0.02 * 3) + 0.15) / 1.15;
    EXPECT_NEAR(double(turbulence_value(s, 3)), (w * (u2 - 0.5) + 1) / 2, 1e-15);
}

TEST(Particles, ParametersFollowTheRanges) {
    SpraySettings s;
    ParticleState p;
    // A fraction of 0 takes each range's second end (height 299, wind -0.25) and 1 takes its first
    // (height 250).
    set_spray_parameters(p, s, 0);
    EXPECT_EQ(p.height, 299);
    EXPECT_EQ(p.wind_x, -0.25L);
    set_spray_parameters(p, s, 1);
    EXPECT_EQ(p.height, 250);
    EXPECT_EQ(p.alpha, 2.9L);
    p.particle_count = 7;
    // Starting a press resets the count to 0 and copies the effective gravity into the state.
    start_particle_press(p, s);
    EXPECT_EQ(p.particle_count, 0);
    EXPECT_NEAR(double(p.speed), 2.35, 1e-15);
    EXPECT_NEAR(double(p.dx), 0, 1e-15);
    EXPECT_EQ(p.gravity, s.effective_gravity());
}

TEST(Particles, LandingFormula) {
    ParticleState p;
    p.gravity = (1 - 0.01L / 1.2L) * 9.81066L;
    p.height = 250;
    p.damping = 0.15L;
    p.wind_x = -0.3L;
    p.wind_y = 0.4L;
    ParticleLaunch l{10, 20, 0.5L, -0.3L, 1.2L};
    long double X = 0, Y = 0;
    ASSERT_TRUE(particle_landing(l, p, X, Y));
    // T = 7.293313216825412 s
    EXPECT_NEAR(double(X), 24.952714022144658, 1e-9);
    EXPECT_NEAR(double(Y), 17.947511471071866, 1e-9);

    // No landing: gravity at or below 0, a negative root argument.
    for (long double g : {0.0L, -0.08L}) {
        p.gravity = g;
        EXPECT_FALSE(particle_landing(l, p, X, Y)) << double(g);
    }
    p.gravity = 9.7L;
    // A height of -1000 makes the root argument negative, which also gives no landing.
    p.height = -1000;
    EXPECT_FALSE(particle_landing(l, p, X, Y));
}

TEST(Particles, Painters) {
    // v = 200 at (5.3, 4.8) over bytes of 100: pixels i = 4..6, j = 3..5.
    struct Case {
        ParticleOverlay overlay;
        int block[3][3];  // [j - 3][i - 4]
    };
    const Case cases[] = {
        {ParticleOverlay::Additive, {{100, 100, 100}, {100, 111, 102}, {100, 219, 124}}},
        {ParticleOverlay::Substractive, {{100, 100, 100}, {98, 54, 79}, {94, 0, 31}}},
        {ParticleOverlay::Max, {{100, 100, 100}, {100, 100, 100}, {100, 154, 100}}},
        {ParticleOverlay::Min, {{100, 100, 100}, {100, 100, 100}, {100, 46, 100}}},
    };
    for (const Case& c : cases) {
        OpacityMap sel(10, 10, 100);
        const SurfaceRect r = paint_particle(sel, c.overlay, 200, 5.3L, 4.8L);
        SurfaceRect expect;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                const bool in = x >= 4 && x <= 6 && y >= 3 && y <= 5;
                const int want = in ? c.block[y - 3][x - 4] : 100;
                EXPECT_EQ(sel(x, y), want) << int(c.overlay) << " at " << x << "," << y;
                // The expected rectangle bounds only the bytes that changed; Max and Min leave
                // most of the block at 100, so it shrinks to one pixel.
                if (want != 100) expect = unite_rects(expect, SurfaceRect{x, y, x, y});
            }
        EXPECT_EQ(r, expect) << int(c.overlay);
    }
}

// The painters' rule, pixel by pixel, with every exponential computed.
void paint_plain(OpacityMap& sel, ParticleOverlay overlay, uint8_t v, long double X, long double Y) {
    // Truncation runs toward zero, so -0.1 gives 0 and the 3 x 3 block spans -1 to 1 before
    // clipping.
    const int tx = int(std::trunc(X)), ty = int(std::trunc(Y));
    for (int j = ty - 1; j <= ty + 1; ++j)
        for (int i = tx - 1; i <= tx + 1; ++i) {
            if (i < 0 || j < 0 || i >= sel.width() || j >= sel.height()) continue;
            // The distance is measured from the integer position (i, j) itself, not from the
            // pixel's centre.
            const long double d2 = (i - X) * (i - X) + (j - Y) * (j - Y);
            const int b = sel(i, j);
            int now = b;
            // Additive uses exp(-4 d²) and the other three exp(-2 d²); each result is clamped to
            // 0..255 and rounded by nearbyint in the current rounding mode.
            if (overlay == ParticleOverlay::Additive) now = std::min(255, b + int(std::nearbyint(v * std::exp(-4 * d2))));
            if (overlay == ParticleOverlay::Substractive) now = std::max(0, b - int(std::nearbyint(v * std::exp(-2 * d2))));
            if (overlay == ParticleOverlay::Max) now = std::max(b, int(std::nearbyint(v * std::exp(-2 * d2))));
            if (overlay == ParticleOverlay::Min) now = std::min(b, int(std::nearbyint(v * (1 - std::exp(-2 * d2)))));
            sel(i, j) = uint8_t(now);
        }
}

TEST(Particles, PaintersEqualThePlainRule) {
    uint32_t state = 77;
    // A small linear congruential generator whose state is shifted right by 8, so results repeat
    // on every run.
    auto next = [&] { return (state = state * 1103515245u + 12345u) >> 8; };
    const ParticleOverlay overlays[] = {ParticleOverlay::Additive, ParticleOverlay::Substractive, ParticleOverlay::Max,
                                        ParticleOverlay::Min};
    for (ParticleOverlay overlay : overlays) {
        // A fresh random map for every particle, so nothing saturates.
        for (int k = 0; k < 3000; ++k) {
            OpacityMap a(6, 6);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x) a(x, y) = uint8_t(next());
            OpacityMap b = a;
            // Detaching gives b its own storage, so painting a cannot reach b's bytes.
            b.detach();
            // Positions range over -1 to 7 on a 6 x 6 map, so many blobs are clipped at an edge.
            const long double X = (next() % 8000) / 1000.0L - 1, Y = (next() % 8000) / 1000.0L - 1;
            const uint8_t v = uint8_t(next());
            paint_particle(a, overlay, v, X, Y);
            paint_plain(b, overlay, v, X, Y);
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x)
                    ASSERT_EQ(a(x, y), b(x, y)) << int(overlay) << " v " << int(v) << " at " << double(X) << ","
                                                << double(Y) << " pixel " << x << "," << y;
        }
    }
}

TEST(Particles, PaintersClipAndIgnoreNonFinitePositions) {
    OpacityMap sel(4, 4, 0);
    // trunc(-0.1) = 0: pixels -1..1 clipped to 0..1; (0,0) gets Round(100 exp(-4 x 0.02)) = 92,
    // (1,0) and (0,1) Round(100 exp(-4 x 1.22)) = 1, (1,1) Round(100 exp(-4 x 2.42)) = 0.
    EXPECT_EQ(paint_particle(sel, ParticleOverlay::Additive, 100, -0.1L, -0.1L), (SurfaceRect{0, 0, 1, 1}));
    EXPECT_EQ(sel(0, 0), 92);
    EXPECT_EQ(sel(1, 0), 1);
    EXPECT_EQ(sel(0, 1), 1);
    EXPECT_EQ(sel(1, 1), 0);
    const OpacityMap before = sel;
    const long double inf = std::numeric_limits<long double>::infinity();
    // Infinite, NaN and huge positions, 3e9 included, which exceeds the int range, must paint
    // nothing and return an empty rectangle.
    for (long double v : {inf, -inf, std::numeric_limits<long double>::quiet_NaN(), 1e300L, -1e300L, 3e9L}) {
        EXPECT_TRUE(paint_particle(sel, ParticleOverlay::Additive, 255, v, 1).empty());
        EXPECT_TRUE(paint_particle(sel, ParticleOverlay::Max, 255, 1, v).empty());
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(sel(x, y), before(x, y));
}

TEST(Particles, TickBoundsExactlyTheChangedBytesAndRepeatsWithASeed) {
    SpraySettings s;
    // A flow of 300 emits 300 particles in the tick, each advancing particle_time by 1 / 300.
    s.flow = 300;
    ParticleState p;
    start_particle_press(p, s);
    OpacityMap sel(160, 160, 0);
    for (int y = 60; y < 100; ++y)
        for (int x = 0; x < 160; ++x) sel(x, y) = 250;  // a band the additive painter saturates
    const OpacityMap before = sel;
    random::seed(4242);
    const SurfaceRect r = emit_particles(sel, p, s, 80, 80, 3, -2);
    EXPECT_EQ(p.particle_count, 300);
    EXPECT_EQ(p.particle_time, 300 * (1.0L / 300));
    SurfaceRect changed;
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x)
            if (sel(x, y) != before(x, y)) changed = unite_rects(changed, SurfaceRect{x, y, x, y});
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(r, changed);

    ParticleState q;
    start_particle_press(q, s);
    OpacityMap again = before;
    // Reseeding with 4242 must reproduce both the rectangle and every byte.
    random::seed(4242);
    EXPECT_EQ(emit_particles(again, q, s, 80, 80, 3, -2), r);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x) ASSERT_EQ(again(x, y), sel(x, y)) << x << "," << y;
}

TEST(Particles, ParticlesThatDoNotLandPaintNothing) {
    SpraySettings typed;
    // After storing, the particle is lighter than the medium, so gravity is negative and no
    // particle lands.
    typed.particle_density = typed.medium_density;  // stored as 0.9 x medium: g < 0
    const SpraySettings s = store_spray_settings(typed);
    ParticleState p;
    start_particle_press(p, s);
    OpacityMap sel(100, 100, 0);
    random::seed(5);
    EXPECT_TRUE(emit_particles(sel, p, s, 50, 50, 0, 0).empty());
    // Particles are still counted although none lands.
    EXPECT_EQ(p.particle_count, 500);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(sel(x, y), 0);
}

TEST(Particles, FastParticleInsideTheDiscOnly) {
    SpraySettings s;
    s.particle_opacity = 200;
    int painted = 0, missed = 0;
    for (uint32_t seed = 1; seed < 40; ++seed) {
        random::seed(seed);
        // The fast particle's offset comes from two draws over -25 to 25 in each axis; only
        // offsets within radius 25 paint.
        const double ox = (random::next_real() - 0.5) * 50, oy = (random::next_real() - 0.5) * 50;
        const bool inside = std::hypot(oy, ox) < 25;
        OpacityMap sel(100, 100, 0);
        ParticleState p;
        // Seeding again makes emit_fast_particle draw the same two numbers as the lines above.
        random::seed(seed);
        const SurfaceRect r = emit_fast_particle(sel, p, s, 50, 50);
        EXPECT_EQ(p.particle_count, 1);
        if (inside) {
            ++painted;
            const int cx = int(std::trunc(50 + ox)), cy = int(std::trunc(50 + oy));
            EXPECT_FALSE(r.empty());
            // A painted particle stays within the 3 x 3 block around its truncated position.
            EXPECT_TRUE(r.x1 >= cx - 1 && r.x2 <= cx + 1 && r.y1 >= cy - 1 && r.y2 <= cy + 1) << seed;
        } else {
            ++missed;
            EXPECT_TRUE(r.empty()) << seed;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x) ASSERT_EQ(sel(x, y), 0);
        }
    }
    // Across seeds 1 to 39 both outcomes occur, so each branch is exercised.
    EXPECT_GT(painted, 0);
    EXPECT_GT(missed, 0);
}

} // namespace
} // namespace vlr
