/*
 * Offline harness that plays the host's part for a processor: it sets parameters, picks the
 * channel layout, prepares, then pushes generated signals through processBlock and measures the
 * result. Signals are functions of channel and absolute sample index, so the block size never
 * changes what is fed in. makeProcessor applies layout and settings before prepareToPlay, render
 * collects the blocks into one buffer, and the measuring helpers read that buffer.
 * delayContribution chains these steps twice and subtracts the two outputs.
 */
#pragma once

#include "ParameterSettings.h"

#include "engine/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace VozizTest
{
// A play head that reports a tempo, or none at all; a test may change it between blocks.
class TempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit TempoPlayHead (std::optional<double> tempo = {}) : bpm (tempo) {}

    // A position is returned even without a tempo; only its BPM field is then left unset.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }

    std::optional<double> bpm;
};

// Takes the value in the parameter's own units and normalises it to 0..1 for the host-facing
// setter. A failed ASSERT leaves only this function, so the caller carries on after an unknown id.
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

// Runs `numSamples` of a signal through the processor in blocks and returns the output; beforeBlock,
// if given, is called with each block's first frame before the block (to move parameters there).
inline juce::AudioBuffer<float> render (QuorvaneSpaceAudioProcessor& processor, int numChannels, int numSamples,
                                        int blockSize, const std::function<float (int channel, int index)>& input,
                                        const std::function<void (int start)>& beforeBlock = {})
{
    juce::AudioBuffer<float> output (numChannels, numSamples);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = juce::jmin (blockSize, numSamples - start);
        // The last block may be shorter: 1000 samples in blocks of 512 give 512 and 488. Old
        // contents need not be kept, as the loop below overwrites every sample, and the existing
        // allocation is reused.
        block.setSize (numChannels, length, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                block.setSample (ch, i, input (ch, start + i));
        if (beforeBlock)
            beforeBlock (start);
        processor.processBlock (block, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            output.copyFrom (ch, start, block, ch, 0, length);
    }
    return output;
}

// Any count other than 1 selects stereo, so callers should pass 1 or 2.
inline void setLayout (QuorvaneSpaceAudioProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (processor.setBusesLayout (layout));
}

// A processor with the given settings applied before prepareToPlay, so every ramp starts there.
inline std::unique_ptr<QuorvaneSpaceAudioProcessor> makeProcessor (int numChannels, double sampleRate, int blockSize,
                                                                   std::initializer_list<Setting> settings = {},
                                                                   juce::AudioPlayHead* playHead = nullptr)
{
    auto processor = std::make_unique<QuorvaneSpaceAudioProcessor>();
    setLayout (*processor, numChannels);
    for (const auto& setting : settings)
        setParameter (*processor, setting.id, setting.plainValue);
    // The processor keeps only the raw pointer, so the play head must outlive its use there.
    processor->setPlayHead (playHead);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return processor;
}

// Bit n of channelMask enables channel n: 3 feeds both channels, 2 only channel 1.
inline std::function<float (int, int)> impulse (int channelMask = 3, float amplitude = 1.0f)
{
    return [=] (int channel, int index) { return index == 0 && ((channelMask >> channel) & 1) ? amplitude : 0.0f; };
}

// The phase comes from the absolute index, so the wave runs on unbroken across blocks. At 1000 Hz
// and 48000 Hz, index 12 is a quarter cycle and gives the full amplitude.
inline std::function<float (int, int)> sine (double frequency, double sampleRate, float amplitude, int channelMask = 3)
{
    return [=] (int channel, int index)
    {
        if (((channelMask >> channel) & 1) == 0)
            return 0.0f;
        return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * index / sampleRate);
    };
}

// Computes a minus b in a's size, so b needs at least as many channels and samples.
inline juce::AudioBuffer<float> difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    juce::AudioBuffer<float> result (a);
    for (int ch = 0; ch < result.getNumChannels(); ++ch)
        result.addFrom (ch, 0, b, ch, 0, result.getNumSamples(), -1.0f);
    return result;
}

// The length is cut at the buffer's end: start 900 and length 512 in 1000 samples reads 100.
inline float peakIn (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    return buffer.getMagnitude (channel, start, juce::jmin (length, buffer.getNumSamples() - start));
}

// Returns an index into the whole buffer, not an offset from start. Equal peaks yield the
// earliest, and an empty range yields start.
inline int indexOfPeak (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    int best = start;
    for (int i = start; i < juce::jmin (start + length, buffer.getNumSamples()); ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;
    return best;
}

inline double rms (const juce::AudioBuffer<float>& buffer, int channel, int start, int length)
{
    return buffer.getRMSLevel (channel, start, juce::jmin (length, buffer.getNumSamples() - start));
}
// The delay's contribution alone: in parallel routing the reverb never hears the delay, so
// the difference between delay mix 1 and 0 is the (high-cut, widened) tape return at 0.75.
inline juce::AudioBuffer<float> delayContribution (std::initializer_list<Setting> extra, juce::AudioPlayHead* playHead,
                                                   int numChannels, int numSamples,
                                                   const std::function<float (int, int)>& input,
                                                   double sampleRate = 44100.0,
                                                   double manualTempo = QuorvaneSpaceAudioProcessor::defaultTempo)
{
    // Each run builds a fresh processor, so no tail from the first reaches the second.
    const auto run = [&] (float delayMix)
    {
        auto processor =
            makeProcessor (numChannels, sampleRate, 512, { { "routing", 1.0f }, { "wet", 1.0f } }, playHead);
        // The extra settings may override routing and wet, but not delayMix, which is set after
        // them.
        for (const auto& s : extra)
            setParameter (*processor, s.id, s.plainValue);
        setParameter (*processor, "delayMix", delayMix);
        processor->setManualTempo (manualTempo);
        // makeProcessor has already prepared once; preparing again lets the settings and tempo
        // changed since then be the starting point.
        processor->prepareToPlay (sampleRate, 512);
        return render (*processor, numChannels, numSamples, 512, input);
    };
    return difference (run (1.0f), run (0.0f));
}

} // namespace VozizTest
