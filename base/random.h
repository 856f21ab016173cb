#pragma once
// The process-wide pseudo-random generator: state(n+1) = state(n) * 134775813 + 1 mod 2^32.
// Each draw first advances the state, then reads it.
#include <cstdint>

namespace vlr::random {

void seed(uint32_t value);
void seed_from_clock();
uint32_t state();

// Integer in [0, n): the upper 32 bits of state * n (0 for n = 0).
uint32_t next_int(uint32_t n);
// Real in [0, 1): state / 2^32.
double next_real();

} // namespace vlr::random
