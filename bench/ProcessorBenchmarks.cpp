#include "BenchProcessor.h"

#include "engine/SimdTargets.h"

#include <memory>

namespace
{
using namespace VozizBench;

void measureProcessBlock (benchmark::State& state, Setting setting, int numChannels, double sampleRate, int blockSize)
{
    auto processor = makeProcessor (setting, numChannels, sampleRate, blockSize);

    // One second of noise per channel, played in a loop so the idle mode never engages.
    const auto noiseLength = (size_t) sampleRate;
    std::vector<std::vector<float>> noise;
    for (int c = 0; c < numChannels; ++c)
        noise.push_back (VozizBench::makeNoise (noiseLength, 0.25f, 17u + (std::uint32_t) c));

    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    size_t readPos = 0;

    const auto runBlock = [&]
    {
        if (readPos + (size_t) blockSize > noiseLength)
            readPos = 0;
        for (int c = 0; c < numChannels; ++c)
            block.copyFrom (c, 0, noise[(size_t) c].data() + readPos, blockSize);
        readPos += (size_t) blockSize;
        processor->processBlock (block, midi);
    };

    // Let the parameter ramps settle and the delay and reverb fill before timing.
    for (int done = 0; done < (int) sampleRate; done += blockSize)
        runBlock();
    if (setting == frozenSetting)
    {
        if (auto* freeze = processor->apvts.getParameter ("freeze"))
            freeze->setValueNotifyingHost (1.0f);
        for (int done = 0; done < (int) sampleRate / 10; done += blockSize)
            runBlock();
    }

    for (auto _ : state)
    {
        runBlock();
        benchmark::DoNotOptimize (block.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    if (processor->isIdle())
        state.SkipWithError ("the processor fell idle");

    VozizBench::setFrameCounters (state, blockSize, sampleRate);
}

// Args: setting, channels, sample rate, block size.
void processBlockPerFrame (benchmark::State& state)
{
    measureProcessBlock (state, (Setting) state.range (0), (int) state.range (1), (double) state.range (2),
                         (int) state.range (3));
}

// Args: wide (AVX2 kernels where the machine has them, or the SSE2 ones), block size; the heaviest
// setting, stereo, 48 kHz.
void processBlockPerInstructionSet (benchmark::State& state)
{
    SimdTargets::setWideInstructionsEnabled (state.range (0) != 0);
    measureProcessBlock (state, heaviestSetting, 2, 48000.0, (int) state.range (1));
    SimdTargets::setWideInstructionsEnabled (true);
    if (state.range (0) != 0 && !SimdTargets::hostHasAvx2AndFma())
        state.SkipWithError ("this machine has no AVX2 and FMA");
}

// Args: setting, block size; stereo, 48 kHz. Named for the settings it compares.
void processBlockAtSetting (benchmark::State& state)
{
    measureProcessBlock (state, (Setting) state.range (0), 2, 48000.0, (int) state.range (1));
}

// The heaviest without and with wow and flutter.
BENCHMARK (processBlockAtSetting)
    ->Name ("processBlockWithWowAndFlutter")
    ->ArgNames ({ "setting", "block" })
    ->ArgsProduct ({ { heaviestSetting, wobblingSetting }, { 32, 512 } })
    ->Unit (benchmark::kMicrosecond);

// The heaviest, and the same frozen.
BENCHMARK (processBlockAtSetting)
    ->Name ("processBlockFrozen")
    ->ArgNames ({ "setting", "block" })
    ->ArgsProduct ({ { heaviestSetting, frozenSetting }, { 32, 512 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processBlockPerInstructionSet)
    ->ArgNames ({ "wide", "block" })
    ->ArgsProduct ({ { 0, 1 }, { 32, 512 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (processBlockPerFrame)
    ->ArgNames ({ "heavy", "channels", "rate", "block" })
    ->ArgsProduct ({ { defaultSetting, heaviestSetting }, { 2, 1 }, { 44100, 48000, 96000 }, { 32, 128, 512 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace
