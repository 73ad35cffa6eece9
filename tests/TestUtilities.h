#pragma once

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace VozizTest
{
// A play head that reports a fixed tempo, or none at all.
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead (std::optional<double> tempo) : bpm (tempo) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }

private:
    std::optional<double> bpm;
};

inline void setParameter (QuorvaneSpaceAudioProcessor& processor, const juce::String& id, float plainValue)
{
    auto* parameter = processor.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline float plainValue (QuorvaneSpaceAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// Runs `numSamples` of a signal through the processor in blocks and returns the output.
inline juce::AudioBuffer<float> render (QuorvaneSpaceAudioProcessor& processor, int numChannels, int numSamples,
                                        int blockSize, const std::function<float (int channel, int index)>& input)
{
    juce::AudioBuffer<float> output (numChannels, numSamples);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        block.setSize (numChannels, length, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                block.setSample (ch, i, input (ch, start + i));
        processor.processBlock (block, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            output.copyFrom (ch, start, block, ch, 0, length);
    }
    return output;
}

inline void setLayout (QuorvaneSpaceAudioProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (processor.setBusesLayout (layout));
}
} // namespace VozizTest
