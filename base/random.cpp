#include "base/random.h"

#include <chrono>

namespace vlr::random {

namespace {
// One generator for the whole process. It is a plain variable, not atomic: the suite draws from
// it on one thread only (kernels that use it run their random-driven rows sequentially).
uint32_t g_state = 0;

inline uint32_t advance() {
    // state(n+1) = state(n) * 134775813 + 1 mod 2^32 (unsigned arithmetic wraps)
    g_state = g_state * 134775813u + 1u;
    return g_state;
}
} // namespace

void seed(uint32_t value) { g_state = value; }

void seed_from_clock() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    g_state = static_cast<uint32_t>(static_cast<uint64_t>(ns) ^ (static_cast<uint64_t>(ns) >> 32));
}

uint32_t state() { return g_state; }

uint32_t next_int(uint32_t n) {
    const uint32_t s = advance();
    return static_cast<uint32_t>((static_cast<uint64_t>(s) * n) >> 32);
}

double next_real() {
    const uint32_t s = advance();
    return static_cast<double>(s) / 4294967296.0;
}

} // namespace vlr::random
