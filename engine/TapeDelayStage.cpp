#include "engine/TapeDelayStage.h"

#include "engine/SimdTargets.h"

#include <algorithm>
#include <cmath>

void TapeDelayStage::prepare (double sampleRate)
{
    maxDelaySamples = (int) std::ceil (20.0 * sampleRate);
    tape.setMaximumDelayInSamples (maxDelaySamples);
    tape.prepare (2);
    wobble.prepare (sampleRate);
    rate = sampleRate;
    for (int ch = 0; ch < 2; ++ch)
    {
        lowTrack[ch].setCutoff (110.0f, sampleRate);
        topCut[ch].setCutoff (5500.0f, sampleRate);
    }
    reset();
}

void TapeDelayStage::reset (bool deferClearing) noexcept
{
    tape.startReset();
    if (!deferClearing)
        tape.finishClearing();
    for (int ch = 0; ch < 2; ++ch)
        lowTrack[ch].z = topCut[ch].z = 0.0f;
    sinceLoudWrite = emptyLine;
}

std::size_t TapeDelayStage::prepareFrames (int frames, float shortestDelay, float longestDelay, float wowDepth,
                                           float flutterDepth) noexcept
{
    // Wow and flutter move a read at most their spans either way (TapeWobble::offsets), two
    // samples more for the rounding of a delay and its wobble's sum.
    const auto span = [this, longestDelay] (float depth, float share, double limit)
    { return std::abs (depth) * std::min (share * longestDelay, (float) (limit * rate)); };
    const auto wobbleReach = span (wowDepth, TapeWobble::wowShare, TapeWobble::wowLimit) +
                             span (flutterDepth, TapeWobble::flutterShare, TapeWobble::flutterLimit);
    const auto maximum = (float) maxDelaySamples;
    const auto limited = [maximum] (float delay, float otherwise)
    { return std::isnan (delay) ? otherwise : std::clamp (delay, 0.0f, maximum); };
    const auto nearest = limited (shortestDelay - wobbleReach - 2.0f, 0.0f);
    const auto farthest = limited (longestDelay + wobbleReach + 2.0f, maximum);
    return tape.prepareSteps (frames, (int) nearest, (int) farthest + 1);
}

void TapeDelayStage::process (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    const auto n = signals.numFrames;
    const auto lastLoud =
        SimdTargets::dispatch ([&] (auto target) { return processWith<decltype (target)> (signals, ramps); });
    sinceLoudWrite = lastLoud >= 0 ? n - 1 - lastLoud : std::min (emptyLine, sinceLoudWrite + n);
}
