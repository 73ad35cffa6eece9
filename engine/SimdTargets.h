#pragma once

#include <atomic>

// The instruction sets the vector code is built for. The DSP kernels are compiled once for the
// platform's baseline (SSE2 on x86-64, NEON on arm64) and, on x86-64, once more for AVX2 with
// FMA; the wider form runs where the processor and the operating system support it.
namespace SimdTargets
{
struct Baseline
{
};

struct Avx2Fma
{
};

// True when the AVX2 kernels were built and this machine can run them.
bool hostHasAvx2AndFma() noexcept;

void setWideInstructionsEnabled (bool enabled) noexcept;

namespace Detail
{
// The host's support and the switch in one flag, kept by setWideInstructionsEnabled.
extern std::atomic<bool> wideActive;
} // namespace Detail

// Whether the kernels take the AVX2 form: where the host has it, unless turned off (benchmarks
// and tests compare the two forms in one process). A relaxed atomic read, safe on the audio thread,
// inline as several stages ask each block.
inline bool wideInstructionsActive() noexcept
{
    return Detail::wideActive.load (std::memory_order_relaxed);
}

// call (Target {}) for the widest target built and active here: how a stage's process picks
// its kernel.
template <typename Call>
inline decltype (auto) dispatch (Call&& call) noexcept
{
#if VOZIZ_WITH_AVX2_TARGET
    if (wideInstructionsActive())
        return call (Avx2Fma {});
#endif
    return call (Baseline {});
}
} // namespace SimdTargets
