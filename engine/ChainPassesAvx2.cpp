// The processor's per-sample passes for x86-64 with AVX2 and FMA, chosen at run time.
#if VOZIZ_WITH_AVX2_TARGET
#define VOZIZ_SIMD_TARGET avx2fma
#include "engine/ChainPassKernel.h"

#include "engine/SimdTargets.h"

// These definitions satisfy the extern template declarations beside the run-time dispatch; a pass
// left out here would still compile there but fail to link. The code they emit may use AVX2 and
// FMA, so a caller must check wideInstructionsActive() before entering it.
template void ChainPasses::largestMagnitudesWith<SimdTargets::Avx2Fma> (const float* const*, int, int,
                                                                        std::uint32_t*) noexcept;
template void ChainPasses::inputAndLowCutWith<SimdTargets::Avx2Fma> (const float* const*, float* const*, int, int,
                                                                     float, StateVariableFilter&) noexcept;
template void ChainPasses::wetSumAndOutputWith<SimdTargets::Avx2Fma> (const OutputChunk&, OutputState&, bool) noexcept;
template int ChainPasses::tapeDelaySendAndPreDelayWith<SimdTargets::Avx2Fma> (const TapeChunk&, TapeState&,
                                                                              bool) noexcept;
#endif
