/*
 * Sets up, clears and runs a tape echo and the pre-delayed reverb send it feeds. prepare sizes
 * both lines and must come before process, which hands each block to the kernel dispatch picks.
 * The block's last loud write then updates a running count of quiet frames.
 */
#include "engine/TapeDelayAndSend.h"

#include "engine/SimdTargets.h"

#include <algorithm>
#include <cmath>

void TapeDelayAndSend::prepare (double sampleRate)
{
    maxDelaySamples = (int) std::ceil (20.0 * sampleRate);
    tape.setMaximumDelayInSamples (maxDelaySamples);
    tape.prepare (2);
    preDelay.setMaximumDelayInSamples ((int) std::ceil (sampleRate * 0.25) + 4);
    preDelay.prepare (2);
    preDelay.setDelay (0.0f);

    for (int ch = 0; ch < 2; ++ch)
    {
        lowTrack[ch].setCutoff (110.0f, sampleRate);
        topCut[ch].setCutoff (5500.0f, sampleRate);
    }
    reset();
}

void TapeDelayAndSend::reset (bool deferClearing) noexcept
{
    tape.startReset();
    preDelay.startReset();
    // Only the lines' clearing can be put off; the one-pole states and the count are reset at once
    // either way.
    if (!deferClearing)
        finishClearing();
    for (int ch = 0; ch < 2; ++ch)
        lowTrack[ch].z = topCut[ch].z = 0.0f;
    sinceLoudWrite = emptyLine;
}

void TapeDelayAndSend::finishClearing() noexcept
{
    tape.finishClearing();
    preDelay.finishClearing();
}

void TapeDelayAndSend::process (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    const auto n = signals.numFrames;
    const auto lastLoud =
        SimdTargets::dispatch ([&] (auto target) { return processWith<decltype (target)> (signals, ramps); });
    // With 512 frames and the last loud one at index 500, the count becomes 11. Otherwise the
    // block's length is added, capped at emptyLine, which is low enough that the sum cannot
    // overflow.
    sinceLoudWrite = lastLoud >= 0 ? n - 1 - lastLoud : std::min (emptyLine, sinceLoudWrite + n);
}
