#pragma once
// The particle spray: its settings ("Spray Brush Settings"), the turbulence list, the flight of one
// particle under gravity, drag and wind, and the four painters that deposit a soft dot where it lands.
#include "imaging/map.h"
#include "velarium/document/composite.h"

#include <cstdint>

namespace vlr {

// A range of the spray settings: the current parameter runs from max (t = 0) to min (t = 1).
struct SprayRange {
    long double min = 0, max = 0;
    bool operator==(const SprayRange&) const = default;
};

// The "Overlay:" list: the particle painter.
enum class ParticleOverlay { Additive, Substractive, Max, Min };
inline constexpr const char* kParticleOverlayItems[4] = {"Additive", "Substractive", "MAX", "MIN"};

// The "Turbulence and Noise Generator" list.
enum class Turbulence {
    Constant,
    Sine,
    AttenuatedSine,
    ChaoticOscillation,
    AttenuatedChaoticOscillation,
    Random,
    RandomAttenuated
};
inline constexpr const char* kTurbulenceItems[7] = {"Constant",
                                                    "Sine",
                                                    "Attenuated Sine",
                                                    "Chaotic Oscillation",
                                                    "Attenuated Chaotic Oscillation",
                                                    "Random",
                                                    "Random Attenuated"};

// The spray mode's radio choices.
enum class SprayMode { Simple, Classical, Airbrush };
inline constexpr const char* kSprayModeItems[3] = {"Simple spray brush (no particles)",
                                                   "Classical spray brush (fast, algebraic)", "Airbrush (dense)"};

// The spray settings with their defaults. Values as typed go through store_spray_settings.
struct SpraySettings {
    SprayRange height{250, 299};       // "Height:"
    SprayRange aperture{0.5L, 0.6L};   // "Aperture:"
    SprayRange wind_x{-0.3L, -0.25L};  // "WindX:"
    SprayRange wind_y{0.4L, 0.45L};    // "WindY:"
    SprayRange damping{0.12L, 0.175L}; // "Damping:"
    SprayRange speed{2.2L, 2.5L};      // "Speed:"
    SprayRange dx{-0.2L, 0.2L};        // "dX:"
    SprayRange dy{-0.2L, 0.2L};        // "dY:"
    SprayRange alpha{2.9L, 3.3L};      // α
    SprayRange beta{-0.2L, 0.2L};      // β
    long double gravity = 9.810660L;        // "Gravity:"
    long double medium_density = 0.01L;     // "Medium density:"
    long double particle_density = 1.2L;    // "Particle density:"
    int32_t flow = 500;                     // "Flow (particles/step):" n, 1..9999; dt = 1 / n
    uint8_t particle_opacity = 25;          // "Particle opacity:", 1..255
    ParticleOverlay overlay = ParticleOverlay::Additive;  // "Overlay:"
    Turbulence turbulence = Turbulence::AttenuatedChaoticOscillation;
    long double resident = 0.15L;     // "Rezident oscillation:" R
    long double attenuation = 0.02L;  // "Attenuation speed::" A
    long double bluntness = 0.22L;    // "Bluntness:" B
    long double turbulence1 = 0.05L;  // "Turbulence1:" T1
    long double turbulence2 = 0.5L;   // "Turbulence2:" T2
    long double turbulence3 = 1.04719L;  // "Turbulence3:" T3
    long double density = 0.20L;      // "Density:" of the simple spray
    SprayMode mode = SprayMode::Classical;

    // g = (1 - medium density / particle density) x gravity.
    long double effective_gravity() const { return (1 - medium_density / particle_density) * gravity; }
    long double dt() const { return 1.0L / flow; }
};

// The settings as stored from the typed fields: height, aperture, damping, speed, gravity and both
// densities as absolute values; a damping of 0 becomes 0.001 and a speed of 0 becomes 0.1 (each end of
// the range on its own); a particle density of 0 or not greater than the medium density becomes
// 0.9 x medium density; the simple-spray density is clamped to 0..1; flow clamped to 1..9999 and the
// particle opacity to 1..255 (the spin boxes' ranges). Winds, dX, dY, α, β and the turbulence constants
// stay as typed.
SpraySettings store_spray_settings(const SpraySettings& typed);

// The turbulence value of s in 0..1 (see the list); "Random" and "Random Attenuated" draw one
// next_real() each. The attenuation is w(s) = (exp(-A s) + R) / (R + 1).
long double turbulence_value(const SpraySettings& s, long double x);

// Particles emitted since the press and the current parameters.
struct ParticleState {
    int32_t particle_count = 0;
    long double particle_time = 0;  // particle_count x dt
    long double aperture = 0, speed = 0, height = 0, dx = 0, dy = 0, wind_x = 0, wind_y = 0, damping = 0,
                alpha = 0, beta = 0, gravity = 0;  // gravity: a copy of the effective gravity
};

// Each current parameter becomes max - t (max - min) of its range; the effective gravity is copied.
void set_spray_parameters(ParticleState& p, const SpraySettings& s, long double t);

// The press with the "Spray" tool: parameters at their middle values (t = 0.5), counter and time at 0.
void start_particle_press(ParticleState& p, const SpraySettings& s);

// Where one particle lands: launched at (px, py) with velocity (vx, vy, vz) from height h, under
// effective gravity g, damping k and wind (wx, wy):
// T = (vz + sqrt(vz^2 + 2 g h)) / g, E = exp(-k T),
// X = px + 11 ((vx - wx)(1 - E) / k + wx T), Y = py + 11 ((vy - wy)(1 - E) / k + wy T).
// False (and nothing to paint) when g is not above 0, the root's argument is negative, or T, X or Y is
// not finite.
struct ParticleLaunch {
    long double px = 0, py = 0, vx = 0, vy = 0, vz = 0;
};
bool particle_landing(const ParticleLaunch& l, const ParticleState& p, long double& X, long double& Y);

// The particle painters (value v at real position X, Y): pixels i = trunc(X) - 1 .. trunc(X) + 1 and
// j = trunc(Y) - 1 .. trunc(Y) + 1 clipped to the map (bounds in double, so any finite position is
// safe), d^2 = (i - X)^2 + (j - Y)^2:
//   Additive:     byte = min(255, byte + Round(v exp(-4 d^2)))
//   Substractive: byte = max(0, byte - Round(v exp(-2 d^2)))
//   MAX:          byte = max(byte, Round(v exp(-2 d^2)))
//   MIN:          byte = min(byte, Round(v (1 - exp(-2 d^2))))
// Returns the bounding box of the bytes that changed (empty when none did). Non-finite positions paint
// nothing.
SurfaceRect paint_particle(OpacityMap& sel, ParticleOverlay overlay, uint8_t v, long double X, long double Y);

// One timer step of the particle spray at (x, y) with the last mouse-move delta (move_dx, move_dy):
// for i = 1..n: f = 1 - (i - 1) dt; the counter grows and the time becomes counter x dt; the parameters
// follow turbulence(time x 10); θ = (U1 - 0.5) aperture + α, φ = U2 π + β; v = speed (sin θ cos φ,
// sin θ sin φ, cos θ); launch at (move_dx f + x + dX, move_dy f + y + dY); the painter deposits the
// particle opacity where it lands (a particle that does not land paints nothing).
// Returns the bounding box of the changed bytes: redrawing the view over it gives the same pixels as
// redrawing the whole view.
SurfaceRect emit_particles(OpacityMap& sel, ParticleState& p, const SpraySettings& s, int x, int y, int move_dx,
                           int move_dy);

// The single particle thrown at the press: the counter grows; ox = (U1 - 0.5) 50, oy = (U2 - 0.5) 50;
// when hypot(oy, ox) < 25 the painter deposits the particle opacity at (x + ox, y + oy).
SurfaceRect emit_fast_particle(OpacityMap& sel, ParticleState& p, const SpraySettings& s, int x, int y);

// Smallest rectangle holding both (an empty one holds nothing).
SurfaceRect unite_rects(const SurfaceRect& a, const SurfaceRect& b);

} // namespace vlr
