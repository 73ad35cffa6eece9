#pragma once

#include "engine/StateVariableFilter.h"

// The processor's per-sample passes around the drive and the reverb, on plain arrays, built for
// each instruction set in SimdTargets (ChainPassKernel.h). Both channels' recursions share the
// lanes of one vector; everything without a recursion runs across time.
namespace ChainPasses
{
// The wet chain's input held within +-limit, then the low cut (a high-pass): input[c] into
// output[c] for one or two channels. With one channel only channel 0's filter state advances.
void inputAndLowCut (const float* const* input, float* const* output, int numChannels, int numSamples, float limit,
                     StateVariableFilter& filter) noexcept;

template <typename Target>
void inputAndLowCutWith (const float* const* input, float* const* output, int numChannels, int numSamples, float limit,
                         StateVariableFilter& filter) noexcept;
} // namespace ChainPasses
