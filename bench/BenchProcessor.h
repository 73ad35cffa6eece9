#pragma once

#include "BenchSupport.h"

#include "engine/PluginProcessor.h"

#include <memory>

namespace VozizBench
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

inline std::unique_ptr<QuorvaneSpaceAudioProcessor> makeProcessor (Setting setting, int numChannels, double sampleRate,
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

} // namespace VozizBench
