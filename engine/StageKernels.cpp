// The stages' kernels for the platform's baseline instruction set.
#include "engine/InputStageKernel.h"
#include "engine/PeakScanKernel.h"
#include "engine/SendStageKernel.h"
#include "engine/TapeDelayStageKernel.h"
#include "engine/WetBusAndOutputKernel.h"

#include "engine/SimdTargets.h"

// Explicit instantiation emits the baseline body here, so code that sees only the member
// template's declaration can link to it. Every target that dispatch can hand a stage needs its own
// instantiation.
template void PeakScan::largestMagnitudesWith<SimdTargets::Baseline> (const float* const*, int, int,
                                                                      std::uint32_t*) noexcept;
template void InputStage::limitAndCutWith<SimdTargets::Baseline> (const float* const*, float* const*, int, int, float,
                                                                  StateVariableFilter&) noexcept;
// The int return type is part of the match: an instantiation that differs from the member
// template's declaration does not compile.
template int TapeDelayStage::processWith<SimdTargets::Baseline> (const ChainSignals&, const ChainRamps&) noexcept;
template void SendStage::processWith<SimdTargets::Baseline> (const ChainSignals&, const ChainRamps&) noexcept;
template void WetBusAndOutput::processWith<SimdTargets::Baseline> (const ChainSignals&, const ChainRamps&) noexcept;
