/*
 * Sets up a high-pass low cut and runs the chain's io through it into wet, picking the kernel's
 * instruction set at each call.
 */
#include "engine/InputStage.h"

#include "engine/SimdTargets.h"

#include <algorithm>
#include <cmath>

void InputStage::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    lowCut.prepare (sampleRate);
    lowCut.setType (StateVariableFilter::Type::highpass);
    // No cutoff from 0 Hz up is within the threshold of -1, so the next setLowCut retunes for the
    // new rate.
    lastCutoff = -1.0f;
}

void InputStage::setLowCut (float cutoffHz) noexcept
{
    if (std::abs (cutoffHz - lastCutoff) > 1.0e-6f)
    {
        lowCut.setCutoffFrequency (std::min (cutoffHz, (float) (0.49 * sampleRate)));
        lowCut.setResonance (0.707f);
        // Keeps the request, not the capped value: at 44100 Hz, repeated calls with 22000 tune to
        // 21609 just once.
        lastCutoff = cutoffHz;
    }
}

void InputStage::process (const ChainSignals& signals, const ChainRamps&) noexcept
{
    limitAndCut (signals.io, signals.wet, signals.numChannels, signals.numFrames, inputLimit, lowCut);
}

void InputStage::limitAndCut (const float* const* input, float* const* output, int numChannels, int numSamples,
                              float limit, StateVariableFilter& filter) noexcept
{
    SimdTargets::dispatch (
        [&] (auto target)
        { limitAndCutWith<decltype (target)> (input, output, numChannels, numSamples, limit, filter); });
}
