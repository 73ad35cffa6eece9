// The inline filter and delay line against the framework classes whose arithmetic they repeat:
// the outputs must agree bit for bit.
#include "engine/LinearDelayLine.h"
#include "engine/StateVariableFilter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

namespace
{
struct FilterCase
{
    StateVariableFilter::Type type;
    juce::dsp::StateVariableTPTFilterType frameworkType;
    double sampleRate;
    float firstCutoff, secondCutoff, resonance;
};

class StateVariableFilterOracle : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P (StateVariableFilterOracle, MatchesTheFrameworkFilterBitForBit)
{
    const auto& c = GetParam();
    juce::ScopedNoDenormals noDenormals;

    StateVariableFilter fast;
    fast.prepare (c.sampleRate);
    fast.setType (c.type);

    juce::dsp::StateVariableTPTFilter<float> framework;
    framework.prepare ({ c.sampleRate, 512, 2 });
    framework.setType (c.frameworkType);

    juce::Random random (42);
    const auto total = (int) c.sampleRate; // a second, with the cut-off moved half-way
    int mismatches = 0;
    for (int i = 0; i < total; ++i)
    {
        if (i == 0 || i == total / 2)
        {
            const auto cutoff = i == 0 ? c.firstCutoff : c.secondCutoff;
            fast.setCutoffFrequency (cutoff);
            fast.setResonance (c.resonance);
            framework.setCutoffFrequency (cutoff);
            framework.setResonance (c.resonance);
        }

        // Noise, a full-scale impulse and a silent stretch where the state decays towards denormals.
        const auto silent = i > total / 4 && i < total / 2;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = silent ? 0.0f : (i % 4000 == 7 ? 1.0f : random.nextFloat() - 0.5f);
            const auto input = ch == 0 ? x : -0.5f * x;
            if (fast.processSample (ch, input) != framework.processSample (ch, input))
                ++mismatches;
        }
    }
    EXPECT_EQ (mismatches, 0);

    fast.reset();
    framework.reset();
    EXPECT_EQ (fast.processSample (0, 0.25f), framework.processSample (0, 0.25f));
}

using SvfType = StateVariableFilter::Type;
using FrameworkSvfType = juce::dsp::StateVariableTPTFilterType;

INSTANTIATE_TEST_SUITE_P (
    Responses, StateVariableFilterOracle,
    ::testing::Values (FilterCase { SvfType::highpass, FrameworkSvfType::highpass, 44100.0, 20.0f, 1000.0f, 0.707f },
                       FilterCase { SvfType::lowpass, FrameworkSvfType::lowpass, 48000.0, 20000.0f, 1000.0f, 0.707f },
                       FilterCase { SvfType::lowpass, FrameworkSvfType::lowpass, 32000.0, 15680.0f, 3000.0f, 0.707f },
                       FilterCase { SvfType::bandpass, FrameworkSvfType::bandpass, 96000.0, 440.0f, 9000.0f, 3.0f }));

// Push and pop in both orders, with the delay jumping between whole, fractional, sub-sample,
// zero and largest values, over several trips round the buffer.
TEST (LinearDelayLineOracle, MatchesTheFrameworkDelayLineBitForBit)
{
    constexpr int maximumDelay = 300;
    LinearDelayLine fast;
    fast.setMaximumDelayInSamples (maximumDelay);
    fast.prepare (2);

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> framework;
    framework.setMaximumDelayInSamples (maximumDelay);
    framework.prepare ({ 48000.0, 512, 2 });

    EXPECT_EQ (fast.getMaximumDelayInSamples(), framework.getMaximumDelayInSamples());

    const float delays[] { 1.0f, 0.0f, 0.25f, 0.999f, 37.5f, 299.75f, 300.0f, 123.456f };
    juce::Random random (7);
    int mismatches = 0;
    for (int round = 0; round < 40; ++round)
    {
        const auto delay = delays[round % (int) std::size (delays)];
        fast.setDelay (delay);
        framework.setDelay (delay);
        EXPECT_EQ (fast.getDelay(), framework.getDelay()) << delay;

        const auto popFirst = round % 3 != 2;
        for (int i = 0; i < 97; ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto x = random.nextFloat() - 0.5f;
                if (popFirst)
                {
                    mismatches += fast.popSample (ch) != framework.popSample (ch) ? 1 : 0;
                    fast.pushSample (ch, x);
                    framework.pushSample (ch, x);
                }
                else
                {
                    fast.pushSample (ch, x);
                    framework.pushSample (ch, x);
                    mismatches += fast.popSample (ch) != framework.popSample (ch) ? 1 : 0;
                }
            }
        }
    }
    EXPECT_EQ (mismatches, 0);

    // Out-of-range delays are limited as the framework's line limits them.
    fast.setDelay (512.0f);
    EXPECT_EQ (fast.getDelay(), 300.0f);
    fast.setDelay (-3.0f);
    EXPECT_EQ (fast.getDelay(), 0.0f);

    fast.reset();
    framework.reset();
    fast.setDelay (2.5f);
    framework.setDelay (2.5f);
    EXPECT_EQ (fast.popSample (1), 0.0f);
    EXPECT_EQ (framework.popSample (1), 0.0f);
}
} // namespace
