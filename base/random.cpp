#include "base/random.h"

#include <atomic>
#include <chrono>

namespace vlr::random {

namespace {
// One generator for the whole process. Draws follow one another on one thread (kernels that use it
// run their random-driven rows sequentially); the state is atomic only so that runs on other threads
// that merely seed it (two documents redrawn at once) are well defined. Relaxed loads and stores cost
// what plain ones do.
std::atomic<uint32_t> g_state{0};

inline uint32_t advance() {
    // state(n+1) = state(n) * 134775813 + 1 mod 2^32 (unsigned arithmetic wraps)
    const uint32_t s = g_state.load(std::memory_order_relaxed) * 134775813u + 1u;
    g_state.store(s, std::memory_order_relaxed);
    return s;
}
} // namespace

void seed(uint32_t value) { g_state.store(value, std::memory_order_relaxed); }

void seed_from_clock() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
    g_state.store(static_cast<uint32_t>(static_cast<uint64_t>(ns) ^ (static_cast<uint64_t>(ns) >> 32)),
                  std::memory_order_relaxed);
}

uint32_t state() { return g_state.load(std::memory_order_relaxed); }

uint32_t next_int(uint32_t n) {
    const uint32_t s = advance();
    return static_cast<uint32_t>((static_cast<uint64_t>(s) * n) >> 32);
}

double next_real() {
    const uint32_t s = advance();
    return static_cast<double>(s) / 4294967296.0;
}

} // namespace vlr::random
