/*
 * Builds a processor ready to be timed: it sets the bus layout, then the parameters, and prepares
 * it last, so preparation already sees both. The caller owns the result.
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
    heaviestSetting,
    wobblingSetting, // the heaviest with wow and flutter at full depth
    frozenSetting    // the heaviest, frozen once the lines have filled (see measureProcessBlock)
};

inline std::unique_ptr<QuorvaneSpaceAudioProcessor> makeProcessor (Setting setting, int numChannels, double sampleRate,
                                                                   int blockSize)
{
    auto processor = std::make_unique<QuorvaneSpaceAudioProcessor>();

    // Any count other than 1 gets a stereo layout, while the raw count still goes to
    // setPlayConfigDetails, so callers pass 1 or 2.
    const auto channels = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channels);
    layout.outputBuses.add (channels);
    processor->setBusesLayout (layout);

    const auto set = [&processor] (const VozizTest::Setting& p)
    {
        // Values are in the parameter's own units and the host call takes 0 to 1; an unknown id is
        // skipped silently.
        if (auto* parameter = processor->apvts.getParameter (p.id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (p.plainValue));
    };
    if (setting != defaultSetting)
        for (const auto& p : VozizTest::heaviestLoad)
            set (p);
    // Runs after the heaviest load, so these two values win over any in that list.
    if (setting == wobblingSetting)
        for (const auto& p : { VozizTest::Setting { "wow", 1.0f }, VozizTest::Setting { "flutter", 1.0f } })
            set (p);

    processor->setPlayConfigDetails (numChannels, numChannels, sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

} // namespace VozizBench
