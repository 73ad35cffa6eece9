/*
 * Limits each sample, then filters it. One channel runs sample by sample; two run in chunks,
 * interleaved into a local buffer, filtered frame by frame and split again. Both paths work on a
 * copy of the filter's state, which has to be stored back before returning or the next block would
 * start from old state.
 */
#pragma once

// InputStage's kernel, built for each instruction set by StageKernels.cpp and StageKernelsAvx2.cpp.

#include "engine/ChainVectors.h"
#include "engine/InputStage.h"

template <typename Target>
void InputStage::limitAndCutWith (const float* const* input, float* const* output, int numChannels, int numSamples,
                                  float limit, StateVariableFilter& filter) noexcept
{
    if (numChannels < 2)
    {
        auto f = filterLanes<float> (filter);
        const auto* in = input[0];
        auto* out = output[0];
        for (int i = 0; i < numSamples; ++i)
            out[i] = filterStep<true> (f, clamped (in[i], limit));
        storeFilterLanes (f, filter);
        return;
    }

    auto f = filterLanes<Wide> (filter);
    const auto chain = shortChain (f);
    for (int start = 0; start < numSamples; start += chunkFrames)
    {
        const auto length = std::min (chunkFrames, numSamples - start);
        const auto* inL = input[0] + start;
        const auto* inR = input[1] + start;
        auto* outL = output[0] + start;
        auto* outR = output[1] + start;

        // Frame k sits at 2k (left) and 2k + 1 (right), so frame 3 fills slots 6 and 7.
        FramePairs in, out;
        int j = 0;
        for (; j + wideLanes <= length; j += wideLanes)
            interleave (clamped (Wide::load_unaligned (inL + j), limit),
                        clamped (Wide::load_unaligned (inR + j), limit), in.values + 2 * j);
        // The mask gives the remainder only while wideLanes is a power of two: with 8 lanes, a
        // length of 20 leaves frames 16 to 19.
        if ((length & (wideLanes - 1)) != 0)
            for (; j < length; ++j)
            {
                in.values[2 * j] = clamped (inL[j], limit);
                in.values[2 * j + 1] = clamped (inR[j], limit);
            }

        // Frames go in order, since each step needs the state left by the one before.
        frameByFrame (
            length, [&] (int k)
            { storeFrame (out.values + 2 * k, shortChainStep<true> (f, chain, loadFrame (in.values + 2 * k))); });

        // Output is written only after the whole chunk's input has been read, so input and output
        // may be the same arrays.
        for (j = 0; j + wideLanes <= length; j += wideLanes)
        {
            Wide left, right;
            deinterleave (out.values + 2 * j, left, right);
            left.store_unaligned (outL + j);
            right.store_unaligned (outR + j);
        }
        if ((length & (wideLanes - 1)) != 0)
            for (; j < length; ++j)
            {
                outL[j] = out.values[2 * j];
                outR[j] = out.values[2 * j + 1];
            }
    }
    storeFilterLanes (f, filter);
}
