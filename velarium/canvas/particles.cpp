/*
 * Simulates a particle spray over an opacity map. store_spray_settings normalises the typed
 * settings, and start_particle_press sets the middle parameters and zeroes the counter; that press
 * must happen before the first timer step. Each step of emit_particles advances the counter and
 * reads the parameters from the turbulence curve. It then launches a random particle, finds its
 * landing point with particle_landing and deposits a soft 3 x 3 dot with paint_particle.
 * ParticleState carries the counter and current parameters between steps. Every painting call
 * returns the bounding box of changed bytes, merged with unite_rects, so callers can redraw only
 * that area.
 */
#include "velarium/canvas/particles.h"

#include "base/random.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vlr {

namespace {

// Each end is made non-negative on its own, so min may end up above max, e.g. {-3, 1} becomes {3,
// 1}; from_range interpolates in either order.
SprayRange absolute(SprayRange r) { return {std::fabs(r.min), std::fabs(r.max)}; }

// Absolute values; an end that is 0 becomes `zero`.
SprayRange absolute_nonzero(SprayRange r, long double zero) {
    r = absolute(r);
    // Tested after absolute, so -0 is replaced too; this keeps the divisor k in particle_landing
    // away from 0.
    if (r.min == 0) r.min = zero;
    if (r.max == 0) r.max = zero;
    return r;
}

// t = 0 gives max and t = 1 gives min, e.g. speed {2.2, 2.5} at t = 0.5 gives 2.5 - 0.5 x 0.3 =
// 2.35.
long double from_range(const SprayRange& r, long double t) { return r.max - t * (r.max - r.min); }

// w(s) = (exp(-A s) + R) / (R + 1)
long double attenuation(const SpraySettings& s, long double x) {
    // Equals 1 at x = 0 and falls toward R / (R + 1) as x grows; with R = 0.15 that floor is about
    // 0.13.
    return (std::exp(-s.attenuation * x) + s.resident) / (s.resident + 1);
}

// sin(B sin(T3 s) + s (1 + T1 sin(T2 s))^2)
long double chaotic(const SpraySettings& s, long double x) {
    // The outer sine keeps the result in -1..1, which turbulence_value maps to 0..1 by (v + 1) /
    // 2.
    const long double q = 1 + s.turbulence1 * std::sin(s.turbulence2 * x);
    return std::sin(s.bluntness * std::sin(s.turbulence3 * x) + x * q * q);
}

// nearbyint follows the current rounding mode, ties to even by default, so 12.5 becomes 12.
uint8_t round_byte(long double v) {
    // v lies in 0..255 for every painter (v <= 255 times a weight in 0..1).
    return static_cast<uint8_t>(std::nearbyint(v));
}

} // namespace

SpraySettings store_spray_settings(const SpraySettings& typed) {
    SpraySettings s = typed;
    s.height = absolute(typed.height);
    s.aperture = absolute(typed.aperture);
    s.damping = absolute_nonzero(typed.damping, 0.001L);
    s.speed = absolute_nonzero(typed.speed, 0.1L);
    s.gravity = std::fabs(typed.gravity);
    s.medium_density = std::fabs(typed.medium_density);
    s.particle_density = std::fabs(typed.particle_density);
    // The negated test also catches NaN. The fallback makes effective_gravity (1 - 1 / 0.9) x
    // gravity, about -0.11 x gravity, so particle_landing refuses every landing. With a medium
    // density of 0 the ratio is 0 / 0 and g is NaN, which it rejects too.
    if (s.particle_density == 0 || !(s.particle_density > s.medium_density))
        s.particle_density = 0.9L * s.medium_density;
    s.density = std::clamp(std::fabs(typed.density), 0.0L, 1.0L);
    // std::clamp passes NaN through because every comparison with it is false, hence the explicit
    // reset.
    if (std::isnan(s.density)) s.density = 0;
    // Flow at least 1 keeps dt = 1 / flow finite.
    s.flow = std::clamp(typed.flow, int32_t(1), int32_t(9999));
    // Only the lower bound needs setting; uint8_t already caps the value at 255.
    s.particle_opacity = std::max<uint8_t>(typed.particle_opacity, 1);
    return s;
}

long double turbulence_value(const SpraySettings& s, long double x) {
    switch (s.turbulence) {
    case Turbulence::Constant: return 0.5L;
    case Turbulence::Sine: return (std::sin(x) + 1) / 2;
    case Turbulence::AttenuatedSine: return (attenuation(s, x) * std::sin(x) + 1) / 2;
    case Turbulence::ChaoticOscillation: return (chaotic(s, x) + 1) / 2;
    case Turbulence::AttenuatedChaoticOscillation: return (attenuation(s, x) * chaotic(s, x) + 1) / 2;
    case Turbulence::Random: return random::next_real();
    case Turbulence::RandomAttenuated: {
        const long double u = random::next_real();
        // With a weight of at most 1 this stays within 0.25..0.75, narrower than the plain Random
        // case.
        return (attenuation(s, x) * (u - 0.5L) + 1) / 2;
    }
    }
    // Reached only for a value outside the enumerators.
    return 0.5L;
}

void set_spray_parameters(ParticleState& p, const SpraySettings& s, long double t) {
    p.aperture = from_range(s.aperture, t);
    p.speed = from_range(s.speed, t);
    p.height = from_range(s.height, t);
    p.dx = from_range(s.dx, t);
    p.dy = from_range(s.dy, t);
    p.wind_x = from_range(s.wind_x, t);
    p.wind_y = from_range(s.wind_y, t);
    p.damping = from_range(s.damping, t);
    p.alpha = from_range(s.alpha, t);
    p.beta = from_range(s.beta, t);
    p.gravity = s.effective_gravity();
}

void start_particle_press(ParticleState& p, const SpraySettings& s) {
    // t = 0.5 puts each parameter halfway between its ends, e.g. height {250, 299} gives 274.5.
    set_spray_parameters(p, s, 0.5L);
    p.particle_count = 0;
    p.particle_time = 0;
}

bool particle_landing(const ParticleLaunch& l, const ParticleState& p, long double& X, long double& Y) {
    const long double g = p.gravity, k = p.damping;
    // With g at or below 0 the particle never comes down (it is lighter than the medium): no landing.
    if (!(g > 0)) return false;
    // T is the positive root of h + vz T - g T^2 / 2 = 0, the time to fall from height h with
    // vertical speed vz. The negated test also rejects a NaN argument.
    const long double disc = l.vz * l.vz + 2 * g * p.height;
    if (!(disc >= 0)) return false;
    const long double T = (l.vz + std::sqrt(disc)) / g;
    const long double E = std::exp(-k * T);
    // 11 pixels per metre
    X = l.px + 11 * ((l.vx - p.wind_x) * (1 - E) / k + p.wind_x * T);
    Y = l.py + 11 * ((l.vy - p.wind_y) * (1 - E) / k + p.wind_y * T);
    // A huge T or an overflowing exponential gives infinities, which are reported as no landing.
    return std::isfinite(T) && std::isfinite(X) && std::isfinite(Y);
}

SurfaceRect unite_rects(const SurfaceRect& a, const SurfaceRect& b) {
    // An empty side adds nothing, so a default SurfaceRect can start a running union.
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

SurfaceRect paint_particle(OpacityMap& sel, ParticleOverlay overlay, uint8_t v, long double X, long double Y) {
    SurfaceRect changed;
    if (!std::isfinite(X) || !std::isfinite(Y) || sel.empty()) return changed;
    // The 3 x 3 block around (trunc X, trunc Y) clipped to the map, in long double before converting.
    const long double tx = std::trunc(X), ty = std::trunc(Y);
    const long double i1 = std::max(0.0L, tx - 1), i2 = std::min<long double>(sel.width() - 1, tx + 1);
    const long double j1 = std::max(0.0L, ty - 1), j2 = std::min<long double>(sel.height() - 1, ty + 1);
    // True when the dot lies wholly outside the map, e.g. X = -5 gives i1 = 0 and i2 = -4.
    if (i1 > i2 || j1 > j2) return changed;
    // Round(v exp(-x)) is 0 once x > ln(2 v): the additive, subtractive and MAX painters leave such
    // pixels as they are without computing the exponential (the margin keeps the skip exact).
    const long double factor = overlay == ParticleOverlay::Additive ? 4 : 2;
    // Example: v = 25 gives ln 50 ≈ 3.91, so Additive skips pixels with d2 > 0.98 and the others
    // skip those with d2 > 1.96. For v = 0 the bound -1 skips every pixel. MIN is never skipped
    // because its weight grows with distance.
    const long double zero_beyond =
        overlay == ParticleOverlay::Min ? std::numeric_limits<long double>::infinity()
                                        : (v == 0 ? -1 : std::log(2.0L * v) + 1e-6L);
    for (int j = static_cast<int>(j1); j <= static_cast<int>(j2); ++j) {
        uint8_t* row = sel.row(j);
        for (int i = static_cast<int>(i1); i <= static_cast<int>(i2); ++i) {
            const long double d2 = (i - X) * (i - X) + (j - Y) * (j - Y);
            if (factor * d2 > zero_beyond) continue;
            const int old = row[i];
            int now = old;
            switch (overlay) {
            case ParticleOverlay::Additive: now = std::min(255, old + round_byte(v * std::exp(-4 * d2))); break;
            case ParticleOverlay::Substractive: now = std::max(0, old - round_byte(v * std::exp(-2 * d2))); break;
            case ParticleOverlay::Max: now = std::max<int>(old, round_byte(v * std::exp(-2 * d2))); break;
            // The dot's centre gets the lowest cap, near 0, so MIN clears toward the landing
            // point.
            case ParticleOverlay::Min: now = std::min<int>(old, round_byte(v * (1 - std::exp(-2 * d2)))); break;
            }
            // Only bytes that actually changed widen the returned box.
            if (now != old) {
                row[i] = static_cast<uint8_t>(now);
                changed = unite_rects(changed, SurfaceRect{i, j, i, j});
            }
        }
    }
    return changed;
}

SurfaceRect emit_particles(OpacityMap& sel, ParticleState& p, const SpraySettings& s, int x, int y, int move_dx,
                           int move_dy) {
    SurfaceRect changed;
    const int n = std::max<int32_t>(s.flow, 1);
    const long double dt = 1.0L / n;
    for (int i = 1; i <= n; ++i) {
        // f runs from 1 down to 1/n, spreading launch points along the move delta. With n = 500
        // the first uses the full delta and the last uses 0.002 of it.
        const long double f = 1 - (i - 1) * dt;
        ++p.particle_count;
        // The counter persists across steps, so the turbulence curve continues. With flow 500,
        // after 1000 particles the time is 2 and turbulence is sampled at 20.
        p.particle_time = p.particle_count * dt;
        set_spray_parameters(p, s, turbulence_value(s, p.particle_time * 10));
        const long double u1 = random::next_real();
        const long double u2 = random::next_real();
        // θ is measured from the vertical (vz = speed cos θ). With α near π, as in the defaults,
        // cos θ is near -1 and particles start downward.
        const long double theta = (u1 - 0.5L) * p.aperture + p.alpha;
        // φ spans a half turn from β.
        const long double phi = u2 * std::numbers::pi_v<long double> + p.beta;
        ParticleLaunch l;
        l.vx = p.speed * std::sin(theta) * std::cos(phi);
        l.vy = p.speed * std::sin(theta) * std::sin(phi);
        l.vz = p.speed * std::cos(theta);
        l.px = move_dx * f + x + p.dx;
        l.py = move_dy * f + y + p.dy;
        long double X, Y;
        if (particle_landing(l, p, X, Y))
            changed = unite_rects(changed, paint_particle(sel, s.overlay, s.particle_opacity, X, Y));
    }
    return changed;
}

SurfaceRect emit_fast_particle(OpacityMap& sel, ParticleState& p, const SpraySettings& s, int x, int y) {
    ++p.particle_count;
    // The offsets are uniform over a 50 x 50 square; only those inside radius 25 paint, about π/4
    // ≈ 79% of draws. particle_time is not updated here.
    const long double ox = (random::next_real() - 0.5L) * 50;
    const long double oy = (random::next_real() - 0.5L) * 50;
    if (std::hypot(oy, ox) < 25) return paint_particle(sel, s.overlay, s.particle_opacity, x + ox, y + oy);
    return {};
}

} // namespace vlr
