/*
 * Gives the benchmarks a processor that is ready for processBlock, mono or stereo, with either its
 * default parameters or the heaviest load.
 */
#pragma once

#include "BenchSupport.h"
#include "ParameterSettings.h"

#include "engine/PluginProcessor.h"

#include <memory>

namespace VozizBench
{
enum Setting
{
    defaultSetting,
    heaviestSetting
};

// Any count other than 1 gets the stereo layout, so numChannels must be 1 or 2 to agree with the
// play configuration set further down.
inline std::unique_ptr<QuorvaneSpaceAudioProcessor> makeProcessor (Setting setting, int numChannels, double sampleRate,
                                                                   int blockSize)
{
    auto processor = std::make_unique<QuorvaneSpaceAudioProcessor>();

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor->setBusesLayout (layout);

    // The table holds plain values while the setter takes 0 to 1, hence the conversion; an id
    // without a parameter is skipped.
    if (setting == heaviestSetting)
        for (const auto& p : VozizTest::heaviestLoad)
            if (auto* parameter = processor->apvts.getParameter (p.id))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (p.plainValue));

    processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

} // namespace VozizBench
