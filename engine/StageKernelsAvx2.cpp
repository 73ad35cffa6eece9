// The stages' kernels for x86-64 with AVX2 and FMA, chosen at run time.
#if VOZIZ_WITH_AVX2_TARGET
#define VOZIZ_SIMD_TARGET avx2fma
#include "engine/InputStageKernel.h"
#include "engine/PeakScanKernel.h"
#include "engine/SendStageKernel.h"
#include "engine/TapeDelayStageKernel.h"
#include "engine/WetBusAndOutputKernel.h"

#include "engine/SimdTargets.h"

// The Avx2Fma tag gives these instantiations symbols distinct from the Baseline ones, so both
// forms link into one program. The macro around them also guards the branch in dispatch that
// passes this tag; without it only Baseline is requested.
template void PeakScan::largestMagnitudesWith<SimdTargets::Avx2Fma> (const float* const*, int, int,
                                                                     std::uint32_t*) noexcept;
template void InputStage::limitAndCutWith<SimdTargets::Avx2Fma> (const float* const*, float* const*, int, int, float,
                                                                 StateVariableFilter&) noexcept;
// dispatch reads the flag on each call, so successive blocks of one stage object may run in
// different forms.
template int TapeDelayStage::processWith<SimdTargets::Avx2Fma> (const ChainSignals&, const ChainRamps&) noexcept;
template void SendStage::processWith<SimdTargets::Avx2Fma> (const ChainSignals&, const ChainRamps&) noexcept;
template void WetBusAndOutput::processWith<SimdTargets::Avx2Fma> (const ChainSignals&, const ChainRamps&) noexcept;
#endif
