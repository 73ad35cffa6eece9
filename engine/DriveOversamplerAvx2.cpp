// The drive stage's filter and curve loops for x86-64 with AVX2 and FMA, chosen at run time.
#if VOZIZ_WITH_AVX2_TARGET
#define VOZIZ_SIMD_TARGET avx2fma
#include "engine/DriveOversamplerKernel.h"

#include "engine/SimdTargets.h"

template void DriveOversampler::processWith<SimdTargets::Avx2Fma> (const float* const*, float* const*, int, int,
                                                                   const DriveCurve&, DcBlocker*) noexcept;
#endif
