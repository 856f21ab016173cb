#pragma once
// What the processor offers beyond the x86-64 baseline, asked once per process. Kernels with a
// vector path take it only when the processor has the instructions they were compiled for.

namespace vlr {

// AVX2 and FMA both present (false on other architectures).
bool cpu_has_avx2_fma();

// AVX-512 Foundation besides AVX2 and FMA (false on other architectures).
bool cpu_has_avx512();

} // namespace vlr
