/*
 * Reports, once per process through static locals, whether the processor has AVX2 with FMA and
 * AVX-512F; non-x86 builds always get false.
 */
#include "imaging/cpu_features.h"

namespace vlr {

bool cpu_has_avx2_fma() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
#else
    return false;
#endif
}

bool cpu_has_avx512() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool yes = cpu_has_avx2_fma() && __builtin_cpu_supports("avx512f");
    return yes;
#else
    return false;
#endif
}

} // namespace vlr
