/*
 * Works out once, during static initialisation, whether AVX2 with FMA can run, and keeps the
 * switch that selects the kernels' form.
 */
#include "engine/SimdTargets.h"

#include <atomic>

#if VOZIZ_WITH_AVX2_TARGET && defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace
{
bool detectAvx2AndFma() noexcept
{
#if !VOZIZ_WITH_AVX2_TARGET
    return false;
#elif defined(_MSC_VER) && !defined(__clang__)
    int regs[4];
    __cpuid (regs, 1);
    const auto fma = (regs[2] & (1 << 12)) != 0;
    const auto osSavesVectors = (regs[2] & (1 << 27)) != 0 && (regs[2] & (1 << 28)) != 0;
    // The bit 27 test must come first, as _xgetbv faults without it; mask 6 requires the system to
    // save both XMM and YMM registers.
    if (!fma || !osSavesVectors || (_xgetbv (0) & 6) != 6)
        return false;
    __cpuidex (regs, 7, 0);
    return (regs[1] & (1 << 5)) != 0;
#else
    // The compiler's checks include the operating system's support for the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#endif
}

const bool hostSupport = detectAvx2AndFma();
} // namespace

namespace SimdTargets
{
bool hostHasAvx2AndFma() noexcept
{
    return hostSupport;
}

namespace Detail
{
// Must stay below hostSupport, since initialisers run in file order.
std::atomic<bool> wideActive { hostSupport };
} // namespace Detail

void setWideInstructionsEnabled (bool shouldBeEnabled) noexcept
{
    // Enabling without host support still stores false.
    Detail::wideActive.store (shouldBeEnabled && hostSupport, std::memory_order_relaxed);
}
} // namespace SimdTargets
