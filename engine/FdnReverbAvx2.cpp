// The reverb's signal loop for x86-64 with AVX2 and FMA, chosen at run time.
#if VOZIZ_WITH_AVX2_TARGET
#define VOZIZ_SIMD_TARGET avx2fma
#include "engine/FdnReverbKernel.h"

#include "engine/SimdTargets.h"

template void EightChannelFDNReverb::processStereoWith<SimdTargets::Avx2Fma> (float*, float*, int) noexcept;
#endif
