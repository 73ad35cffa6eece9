#include "engine/WetBusAndOutput.h"

#include "engine/ChainPasses.h"

#include <algorithm>

void WetBusAndOutput::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    sideLow.setCutoff (120.0f, sampleRate);
    highCut.prepare (sampleRate);
    highCut.setType (StateVariableFilter::Type::lowpass);
    lastCutoff = -1.0f;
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
        range = std::pow (10.0f, depth / 20.0f) - 1.0f;
    }
}

void WetBusAndOutput::process (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    ChainPasses::OutputChunk chunk {};
    for (int c = 0; c < 2; ++c)
    {
        chunk.reverb[c] = signals.wet[c];
        chunk.send[c] = signals.send[c];
        chunk.delay[c] = signals.delay[c];
        chunk.out[c] = signals.io[c];
    }
    chunk.returns = ramps.delayReturn.at;
    chunk.widths = ramps.width.at;
    chunk.wets = ramps.wet.at;
    chunk.drys = ramps.dryGain.at;

    ChainPasses::OutputState state { &sideLow, &highCut, &envelope, attack, release, depth, range, reduction };
    // The pass takes at most a chunk of frames; a held chunk's values serve every one of them.
    for (int start = 0; start < signals.numFrames; start += ChainRamps::maxFrames)
    {
        chunk.start = start;
        chunk.length = std::min (ChainRamps::maxFrames, signals.numFrames - start);
        ChainPasses::wetSumAndOutput (chunk, state, signals.numChannels == 2);
    }
    reduction = state.reduction;
}

float WetBusAndOutput::takeDeepestReduction() noexcept
{
    const auto deepest = reduction;
    reduction = 0.0f;
    return deepest;
}
