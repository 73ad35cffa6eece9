#include "engine/SendStage.h"

#include "engine/SimdTargets.h"

#include <algorithm>
#include <cmath>

void SendStage::prepare (double sampleRate)
{
    preDelay.setMaximumDelayInSamples ((int) std::ceil (sampleRate * 0.25) + 4);
    preDelay.prepare (2);
    preDelay.setDelay (0.0f);
    reset();
}

void SendStage::reset (bool deferClearing) noexcept
{
    preDelay.startReset();
    if (!deferClearing)
        preDelay.finishClearing();
}

std::size_t SendStage::prepareFrames (int frames, float shortestDelay, float longestDelay) noexcept
{
    // A sample more either way for the rounding; under one sample the reads take the slot each
    // step writes (the line takes care of those).
    const auto maximum = (float) preDelay.getMaximumDelayInSamples();
    const auto limited = [maximum] (float delay, float otherwise)
    { return std::isnan (delay) ? otherwise : std::clamp (delay, 0.0f, maximum); };
    const auto nearest = limited (shortestDelay - 1.0f, 0.0f);
    const auto farthest = limited (longestDelay + 1.0f, maximum);
    return preDelay.prepareSteps (frames, (int) nearest, (int) farthest + 1);
}

void SendStage::process (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    SimdTargets::dispatch ([&] (auto target) { processWith<decltype (target)> (signals, ramps); });
}
