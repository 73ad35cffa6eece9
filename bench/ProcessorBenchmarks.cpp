#include "BenchSupport.h"

#include "engine/PluginProcessor.h"

#include <memory>

namespace
{
enum Setting
{
    defaultSetting,
    heaviestSetting
};

struct ParameterValue
{
    const char* id;
    float value;
};

// The factory setting that keeps every stage of the chain busy.
constexpr ParameterValue heaviestValues[] {
    { "size", 0.98f },      { "damp", 0.22f },    { "pingPong", 1.0f },  { "delayFeedback", 0.78f },
    { "delayMix", 0.55f },  { "routing", 1.0f },  { "drive", 0.85f },    { "wet", 0.72f },
    { "preDelay", 95.0f },  { "ducking", 0.35f }, { "delaySync", 7.0f }, { "lowcut", 110.0f },
    { "highcut", 8800.0f },
};

std::unique_ptr<QuorvaneSpaceAudioProcessor> makeProcessor (Setting setting, int numChannels, double sampleRate,
                                                            int blockSize)
{
    auto processor = std::make_unique<QuorvaneSpaceAudioProcessor>();

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor->setBusesLayout (layout);

    if (setting == heaviestSetting)
        for (const auto& p : heaviestValues)
            if (auto* parameter = processor->apvts.getParameter (p.id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (p.value));

    processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

// Args: setting, channels, sample rate, block size.
void processBlockPerFrame (benchmark::State& state)
{
    const auto setting = (Setting) state.range (0);
    const auto numChannels = (int) state.range (1);
    const auto sampleRate = (double) state.range (2);
    const auto blockSize = (int) state.range (3);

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

BENCHMARK (processBlockPerFrame)
    ->ArgNames ({ "heavy", "channels", "rate", "block" })
    ->ArgsProduct ({ { defaultSetting, heaviestSetting }, { 2, 1 }, { 44100, 48000, 96000 }, { 32, 128, 512 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace
