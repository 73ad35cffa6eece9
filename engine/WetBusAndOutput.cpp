/*
 * Sets up the wet bus and turns its controls into the values the per-frame kernel runs on. Filter
 * settings and the ducking range are recalculated only when their control changes, and process
 * then hands the block to the kernel for the instruction set.
 */
#include "engine/WetBusAndOutput.h"

#include "engine/SimdTargets.h"

#include <algorithm>

void WetBusAndOutput::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    sideLow.setCutoff (120.0f, sampleRate);
    highCut.prepare (sampleRate);
    highCut.setType (StateVariableFilter::Type::lowpass);
    // No cutoff from 0 up is this close to -1, so the next setHighCut reaches the filter at the
    // new rate.
    lastCutoff = -1.0f;
    // One-pole step for a 5 ms time constant: at 48000 Hz that is 240 samples, a step of about
    // 0.00416.
    attack = (float) (1.0 - std::exp (-1.0 / (0.005 * sampleRate)));
    release = (float) (1.0 - std::exp (-1.0 / (0.14 * sampleRate)));
    reset();
}

void WetBusAndOutput::reset() noexcept
{
    sideLow.z = 0.0f;
    highCut.reset();
    envelope = 0.0f;
    reduction = 0.0f;
}

void WetBusAndOutput::setHighCut (float cutoffHz) noexcept
{
    if (std::abs (cutoffHz - lastCutoff) > 1.0e-6f)
    {
        highCut.setCutoffFrequency (std::min (cutoffHz, (float) (0.49 * sampleRate)));
        highCut.setResonance (0.707f);
        // Keeps the cutoff as asked for, not as limited, so repeating a request above the limit
        // still counts as unchanged.
        lastCutoff = cutoffHz;
    }
}

void WetBusAndOutput::setDucking (float amount) noexcept
{
    const auto newDepth = amount < 0.0f ? 0.0f : -18.0f * std::min (amount, 1.0f);
    // The gain range moves only with the amount: no power function per block.
    if (!(newDepth == depth))
    {
        depth = newDepth;
        // An amount of 0.5 gives -9 dB, a gain of about 0.355 and so a range of about -0.645; 0
        // gives a range of 0.
        range = std::pow (10.0f, depth / 20.0f) - 1.0f;
    }
}

void WetBusAndOutput::process (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    SimdTargets::dispatch ([&] (auto target) { processWith<decltype (target)> (signals, ramps); });
}

float WetBusAndOutput::takeDeepestReduction() noexcept
{
    const auto deepest = reduction;
    reduction = 0.0f;
    return deepest;
}
