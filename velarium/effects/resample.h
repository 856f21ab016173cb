#pragma once
// "Resize (Resample)": separable resampling of a layer's maps with one of fifteen filter kernels and
// a sharpness, six taps per output sample whatever the scale.
#include "imaging/map.h"
#include "imaging/progress.h"
#include "velarium/effects/effect.h"

#include <array>
#include <string>
#include <vector>

namespace vlr {

// The "Space Filter:" entries, in the order the list shows them.
enum class ResampleKernel {
    LanczosBest,
    LanczosSharp,
    Newton,
    Hermite,
    Spline,
    Welch,
    Mitchell,
    Bilinear,
    Box,
    Bell,
    Hann,
    Hamming,
    Blackman,
    Gaussian,
    LanczosSharpest,
};
inline constexpr int kResampleKernelCount = 15;

// The entries' texts ("Lanczos (best)", ..., "Lanczos Sharpest"), indexed by ResampleKernel.
const std::vector<std::string>& resample_kernel_names();

// K(x) for x >= 0, in extended precision.
long double resample_kernel_value(ResampleKernel kernel, long double x);

// Sharpness in percent: 25..195, and 25..100 for "Box" (above 100 a Box output can fall between
// taps and have no weight at all).
inline constexpr int kSharpnessMin = 25, kSharpnessMax = 195, kBoxSharpnessMax = 100;

struct ResampleSettings {
    ResampleKernel kernel = ResampleKernel::LanczosSharpest;
    int sharpness = 100;  // percent; s = sharpness / 100
};

// The six weights of one output column (or row) and where they start: taps read the source columns
// n - 2 .. n + 3, which are the padded columns n + 1 .. n + 6 (padded = source + 3).
struct ResampleTaps {
    int n = 0;                       // floor(P), P = x' (w / w')
    std::array<long double, 6> w{};  // K((f + 2) s), K((f + 1) s), K(f s), K((1 - f) s), K((2 - f) s), K((3 - f) s)
    long double sum = 0;             // their sum, in that order
};

// The taps of every output position 0 .. to - 1 for a source of `from` samples. Throws vlr::Error
// "The resampling kernel has no weight at output N" when a weight sum is not positive (the settings
// exclude it; the check keeps a division by zero out of the kernels).
std::vector<ResampleTaps> resample_taps(int from, int to, const ResampleSettings& settings);

// Checks the settings; throws vlr::Error with the message a window or a script shows:
//   "The sharpness must be 25..195 %" / "The sharpness of \"Box\" must be 25..100 %".
void check_resample_settings(const ResampleSettings& settings);
// Checks a new size: at least 1 x 1 and within the picture pixel limit; throws vlr::Error
// "The new size must be at least 1 x 1 pixels" / "The new size W x H exceeds the picture pixel limit".
void check_resample_size(int width, int height);

// Resamples the RGB and opacity maps (same size) to width x height: every channel of an output sample
// is Set255(round(sum of weight * value / S)) (halves to even), first along the rows into an
// intermediate of width x (h + 6) samples (the padded rows repeat the edge rows), then down the
// columns. Nothing happens when the size is unchanged. The maps are replaced only when the work is
// done: a cancel (Cancelled) leaves them as they were. `threads`: split the rows across workers (the
// result does not depend on it).
void resample_maps(RgbMap& rgb, OpacityMap& opacity, int width, int height, const ResampleSettings& settings,
                   const ProgressFn& progress = {}, bool threads = true);

// Whether resample_maps may take its AVX2 path where the processor has it (on by default); returns
// the old setting. For tests and benchmarks comparing both paths.
bool set_resample_vectors(bool on);

// The rule as written, one sample at a time on padded copies in extended precision: what
// resample_maps must give byte for byte.
void resample_maps_reference(RgbMap& rgb, OpacityMap& opacity, int width, int height,
                             const ResampleSettings& settings);

// The registry's entry "resize": keys width, height (0 keeps the layer's own), kernel (an entry of
// "Space Filter:", letter case ignored; "Lanczos Sharpest"), sharpness (percent, 100). It resizes the
// whole layer whatever region it is given, and writes both maps (history kind 1, "Redimensionare").
const Effect& resize_effect();

} // namespace vlr
