#include "engine/TapeDelayAndSend.h"

#include "engine/ChainPasses.h"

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
    ChainPasses::TapeChunk chunk {};
    for (int c = 0; c < 2; ++c)
    {
        chunk.driven[c] = signals.driven[c];
        chunk.delayOut[c] = signals.delay[c];
        chunk.send[c] = signals.wet[c];
        chunk.keptSend[c] = signals.send[c];
    }
    chunk.mixes = ramps.delayMix.at;
    chunk.feedbacks = ramps.feedback.at;
    chunk.pingPongs = ramps.pingPong.at;
    chunk.times = ramps.delayTime.at;
    chunk.sends = ramps.serialSend.at;
    chunk.preDelays = ramps.preDelay.at;
    chunk.steadyTime = ramps.delayTime.holding;
    chunk.steadyPreDelay = ramps.preDelay.holding;
    chunk.width = crossFeed;
    chunk.loudThreshold = loudLevel;
    chunk.start = 0;
    chunk.length = n;

    ChainPasses::TapeState state { &tape, &preDelay, lowTrack, topCut };
    const auto lastLoud = ChainPasses::tapeDelaySendAndPreDelay (chunk, state, signals.numChannels == 2);
    sinceLoudWrite = lastLoud >= 0 ? n - 1 - lastLoud : std::min (emptyLine, sinceLoudWrite + n);
}
