#pragma once
// The floating-point exception flags the evaluator reads after evaluating: invalid operation,
// division by zero and overflow, of both the x87 unit (long double) and SSE (double).
#include <cfenv>

namespace vlr::fp_status {

constexpr unsigned kWatched = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

#if defined(__x86_64__) || defined(__i386__)
// x87 status word and MXCSR keep these flags in the same bit positions as FE_*.
inline unsigned raised() {
    unsigned short sw;
    unsigned mxcsr;
    asm volatile("fnstsw %0" : "=am"(sw) : : "memory");
    asm volatile("stmxcsr %0" : "=m"(mxcsr) : : "memory");
    return (sw | mxcsr) & kWatched;
}
inline unsigned raised_x87() {
    unsigned short sw;
    asm volatile("fnstsw %0" : "=a"(sw) : : "memory");
    return sw & kWatched;
}
inline void clear() {
    unsigned mxcsr;
    asm volatile("fnclex" : : : "memory");
    asm volatile("stmxcsr %0" : "=m"(mxcsr) : : "memory");
    mxcsr &= ~0x3fu;
    asm volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
}
#else
inline unsigned raised() { return static_cast<unsigned>(fetestexcept(kWatched)); }
inline unsigned raised_x87() {
    unsigned short sw;
    asm volatile("fnstsw %0" : "=a"(sw) : : "memory");
    return sw & kWatched;
}
inline unsigned raised_x87() { return raised(); }
inline void clear() { feclearexcept(FE_ALL_EXCEPT); }
#endif

// Clears the watched flags when any is set (underflow and inexact are ignored, so they may stay).
inline void reset() {
    if (raised()) clear();
}

} // namespace vlr::fp_status
