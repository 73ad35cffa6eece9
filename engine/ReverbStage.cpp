#include "engine/ReverbStage.h"

#include <cmath>

void ReverbStage::prepare (double sampleRate)
{
    reverb.prepare (sampleRate);
    // Line lengths in samples of another rate mean nothing here: the next tuning sets them.
    lastSize = lastDamp = -1.0f;
}

void ReverbStage::reset (bool deferClearing) noexcept
{
    reverb.startReset();
    if (!deferClearing)
        reverb.finishClearing();
}

void ReverbStage::setSizeAndDamping (float size, float damp)
{
    if (std::abs (size - lastSize) > 1.0e-6f || std::abs (damp - lastDamp) > 1.0e-6f)
    {
        if (reverb.isPrepared())
            reverb.setSizeAndDamping (size, damp);
        lastSize = size;
        lastDamp = damp;
    }
}

void ReverbStage::process (const ChainSignals& signals, const ChainRamps&) noexcept
{
    reverb.processStereo (signals.wet[0], signals.wet[1], signals.numFrames);
}
