/*
 * Runs the four per-sample passes in the widest form available: each entry function asks
 * SimdTargets once per call, then forwards its arguments unchanged to the kernel template built
 * for that target. The baseline kernels are instantiated here, while the AVX2 ones are linked in.
 * These functions hold no state of their own; filter memory and envelopes live in objects the
 * caller passes in, so the calls must follow the order of the audio.
 */
#include "engine/ChainPassKernel.h"

#include "engine/SimdTargets.h"

#if VOZIZ_WITH_AVX2_TARGET
// Built in ChainPassesAvx2.cpp with the wider instruction set: never here.
extern template void ChainPasses::largestMagnitudesWith<SimdTargets::Avx2Fma> (const float* const*, int, int,
                                                                               std::uint32_t*) noexcept;
// Without these declarations the calls below would instantiate the AVX2 kernels under this file's
// instruction set as well, leaving the linker to keep one of two equally named copies.
extern template void ChainPasses::inputAndLowCutWith<SimdTargets::Avx2Fma> (const float* const*, float* const*, int,
                                                                            int, float, StateVariableFilter&) noexcept;
extern template void ChainPasses::wetSumAndOutputWith<SimdTargets::Avx2Fma> (const OutputChunk&, OutputState&,
                                                                             bool) noexcept;
extern template int ChainPasses::tapeDelaySendAndPreDelayWith<SimdTargets::Avx2Fma> (const TapeChunk&, TapeState&,
                                                                                     bool) noexcept;
#endif

// Results can be compared as integers: 0.5f is 0x3F000000, below 1.0f's 0x3F800000, and infinity
// is 0x7F800000.
void ChainPasses::largestMagnitudes (const float* const* channels, int numChannels, int numSamples,
                                     std::uint32_t* largest) noexcept
{
#if VOZIZ_WITH_AVX2_TARGET
    if (SimdTargets::wideInstructionsActive())
    {
        largestMagnitudesWith<SimdTargets::Avx2Fma> (channels, numChannels, numSamples, largest);
        return;
    }
#endif
    largestMagnitudesWith<SimdTargets::Baseline> (channels, numChannels, numSamples, largest);
}

template void ChainPasses::largestMagnitudesWith<SimdTargets::Baseline> (const float* const*, int, int,
                                                                         std::uint32_t*) noexcept;

void ChainPasses::inputAndLowCut (const float* const* input, float* const* output, int numChannels, int numSamples,
                                  float limit, StateVariableFilter& filter) noexcept
{
#if VOZIZ_WITH_AVX2_TARGET
    if (SimdTargets::wideInstructionsActive())
    {
        inputAndLowCutWith<SimdTargets::Avx2Fma> (input, output, numChannels, numSamples, limit, filter);
        return;
    }
#endif
    inputAndLowCutWith<SimdTargets::Baseline> (input, output, numChannels, numSamples, limit, filter);
}

template void ChainPasses::inputAndLowCutWith<SimdTargets::Baseline> (const float* const*, float* const*, int, int,
                                                                      float, StateVariableFilter&) noexcept;

// The caller splits longer blocks: 150 frames go as lengths 64, 64 and 22 at starts 0, 64 and 128,
// with state carrying the envelope and filters across.
void ChainPasses::wetSumAndOutput (const OutputChunk& chunk, OutputState& state, bool stereo) noexcept
{
#if VOZIZ_WITH_AVX2_TARGET
    if (SimdTargets::wideInstructionsActive())
    {
        wetSumAndOutputWith<SimdTargets::Avx2Fma> (chunk, state, stereo);
        return;
    }
#endif
    wetSumAndOutputWith<SimdTargets::Baseline> (chunk, state, stereo);
}

template void ChainPasses::wetSumAndOutputWith<SimdTargets::Baseline> (const OutputChunk&, OutputState&, bool) noexcept;

// The result counts from frame 0, not from chunk.start: with start at 64, a last loud write in the
// chunk's tenth frame returns 73.
int ChainPasses::tapeDelaySendAndPreDelay (const TapeChunk& chunk, TapeState& state, bool stereo) noexcept
{
#if VOZIZ_WITH_AVX2_TARGET
    if (SimdTargets::wideInstructionsActive())
        return tapeDelaySendAndPreDelayWith<SimdTargets::Avx2Fma> (chunk, state, stereo);
#endif
    return tapeDelaySendAndPreDelayWith<SimdTargets::Baseline> (chunk, state, stereo);
}

template int ChainPasses::tapeDelaySendAndPreDelayWith<SimdTargets::Baseline> (const TapeChunk&, TapeState&,
                                                                               bool) noexcept;
