#pragma once

// Renders of the processor beside the literal chain in single and double precision, fed the same
// blocks and the same parameter values at the same block boundaries.

#include "TestUtilities.h"
#include "reference/LiteralChain.h"
#include "reference/OracleDistance.h"

#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

namespace VozizTest
{
constexpr int chainBlockLimit = 512;

// The benchmarks' heaviest load, as a case of the oracle tests.
inline std::vector<Setting> heaviestSetting()
{
    return { std::begin (heaviestLoad), std::end (heaviestLoad) };
}

inline void applySettings (QuorvaneSpaceAudioProcessor& processor, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        setParameter (processor, s.id, s.plainValue);
}

inline LiteralChain<float>::Values valuesOf (QuorvaneSpaceAudioProcessor& processor)
{
    LiteralChain<float>::Values values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = plainValue (processor, VozizParameters::table[i].id);
    return values;
}

// Stereo in four-second rounds: noise, a low and a high sine on either side (the side signal
// then has content at both band edges), loud noise that reaches the soft clip and ducks fully,
// impulses, and half a second of silence for the tails (the literal chain has no idle mode, which
// the processor may enter after a second of silent blocks of the lengths used here).
inline juce::AudioBuffer<float> chainTestSignal (double sampleRate, int length, int numChannels = 2)
{
    juce::AudioBuffer<float> signal (numChannels, length);
    std::uint32_t state = 2024u;
    const auto noise = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return (float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f;
    };
    const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
    const auto round = (int) (4.0 * sampleRate);
    for (int i = 0; i < length; ++i)
    {
        const auto t = (double) (i % round) / sampleRate;
        for (int c = 0; c < numChannels; ++c)
        {
            float x = 0.0f;
            if (t < 1.0)
                x = 0.3f * noise();
            else if (t < 2.0)
                x = (float) (0.4 * std::sin (twoPi * (c == 0 ? 110.0 : 130.0) * t) +
                             0.2 * std::sin (twoPi * (c == 0 ? 5500.0 : 5200.0) * t));
            else if (t < 2.8)
                x = 1.2f * noise();
            else if (t < 3.5)
                x = (i % 2205 == 0) ? (c == 0 ? 0.9f : -0.6f) : 0.0f;
            signal.setSample (c, i, x);
        }
    }
    return signal;
}

struct ChainRenders
{
    juce::AudioBuffer<float> fast, literal;
    juce::AudioBuffer<double> exact;
};

// Block lengths that change every block, from single samples to the prepared limit.
inline int blockLengthAt (int blockIndex)
{
    constexpr int lengths[] { 512, 1, 300, 511, 64, 7, 512, 129, 2, 480 };
    return lengths[blockIndex % (int) std::size (lengths)];
}

// The tempo the processor's play head reports, as the literal chains are given it.
inline double hostTempoOf (juce::AudioProcessor& processor)
{
    if (auto* head = processor.getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                return *bpm;
    return 120.0;
}

// The processor as it stands and both literal chains prepared with its values; beforeBlock may
// change its parameters or its play head's tempo, which reach all three at the next block.
inline ChainRenders renderChain (QuorvaneSpaceAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                 double sampleRate,
                                 const std::function<void (QuorvaneSpaceAudioProcessor&, int)>& beforeBlock = {})
{
    juce::ScopedNoDenormals noDenormals;
    const auto numChannels = input.getNumChannels();
    const auto total = input.getNumSamples();

    LiteralChain<float> literal;
    LiteralChain<double> exact;
    literal.setValues (valuesOf (processor));
    literal.setTempo (hostTempoOf (processor));
    literal.prepare (sampleRate, chainBlockLimit);
    exact.setValues (valuesOf (processor));
    exact.setTempo (hostTempoOf (processor));
    exact.prepare (sampleRate, chainBlockLimit);

    ChainRenders renders { input, input, juce::AudioBuffer<double> (numChannels, total) };
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < total; ++i)
            renders.exact.setSample (c, i, (double) input.getSample (c, i));

    juce::MidiBuffer midi;
    for (int start = 0, blockIndex = 0; start < total; ++blockIndex)
    {
        if (beforeBlock)
            beforeBlock (processor, start);
        const auto values = valuesOf (processor);
        literal.setValues (values);
        exact.setValues (values);
        literal.setTempo (hostTempoOf (processor));
        exact.setTempo (hostTempoOf (processor));

        const auto length = juce::jmin (blockLengthAt (blockIndex), total - start);
        float* fastChannels[2] {};
        float* literalChannels[2] {};
        double* exactChannels[2] {};
        for (int c = 0; c < numChannels; ++c)
        {
            fastChannels[c] = renders.fast.getWritePointer (c, start);
            literalChannels[c] = renders.literal.getWritePointer (c, start);
            exactChannels[c] = renders.exact.getWritePointer (c, start);
        }
        juce::AudioBuffer<float> block (fastChannels, numChannels, length);
        processor.processBlock (block, midi);
        literal.process (literalChannels, numChannels, length);
        exact.process (exactChannels, numChannels, length);
        start += length;
    }
    return renders;
}

inline OracleDistance distanceOf (const ChainRenders& renders, int start = 0, int length = -1)
{
    OracleDistance distance;
    const auto end = length < 0 ? renders.exact.getNumSamples() : start + length;
    for (int c = 0; c < renders.exact.getNumChannels(); ++c)
        distance.addAll (renders.fast.getReadPointer (c, start), renders.literal.getReadPointer (c, start),
                         renders.exact.getReadPointer (c, start), end - start);
    return distance;
}
} // namespace VozizTest
