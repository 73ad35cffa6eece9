#include "engine/SendStage.h"

#include "engine/SimdTargets.h"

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

void SendStage::process (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    SimdTargets::dispatch ([&] (auto target) { processWith<decltype (target)> (signals, ramps); });
}
