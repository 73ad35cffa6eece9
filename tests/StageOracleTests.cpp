// The inline filter and delay line against the framework classes whose arithmetic they repeat,
// in float (the literal form) and in double (the exact reference).
#include "engine/LinearDelayLine.h"
#include "engine/StateVariableFilter.h"
#include "reference/OracleDistance.h"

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

// "Highpass44100Hz20To1000": the filter, the rate and the cutoff's sweep, for test listings.
std::string filterCaseName (const FilterCase& filter)
{
    const char* types[] = { "Lowpass", "Bandpass", "Highpass" };
    return std::string (types[(int) filter.type]) + std::to_string ((int) filter.sampleRate) + "Hz" +
           std::to_string ((int) filter.firstCutoff) + "To" + std::to_string ((int) filter.secondCutoff);
}

void PrintTo (const FilterCase& filter, std::ostream* stream)
{
    *stream << filterCaseName (filter);
}

class StateVariableFilterOracle : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P (StateVariableFilterOracle, MeetsTheOracleStandard)
{
    const auto& c = GetParam();
    juce::ScopedNoDenormals noDenormals;

    StateVariableFilter fast;
    fast.prepare (c.sampleRate);
    fast.setType (c.type);

    juce::dsp::StateVariableTPTFilter<float> framework;
    framework.prepare ({ c.sampleRate, 512, 2 });
    framework.setType (c.frameworkType);
    juce::dsp::StateVariableTPTFilter<double> exact;
    exact.prepare ({ c.sampleRate, 512, 2 });
    exact.setType (c.frameworkType);

    juce::Random random (42);
    const auto total = (int) c.sampleRate; // a second, with the cut-off moved half-way
    OracleDistance distance;
    for (int i = 0; i < total; ++i)
    {
        if (i == 0 || i == total / 2)
        {
            const auto cutoff = i == 0 ? c.firstCutoff : c.secondCutoff;
            fast.setCutoffFrequency (cutoff);
            fast.setResonance (c.resonance);
            framework.setCutoffFrequency (cutoff);
            framework.setResonance (c.resonance);
            exact.setCutoffFrequency ((double) cutoff);
            exact.setResonance ((double) c.resonance);
        }

        // Noise, a full-scale impulse and a silent stretch where the state decays towards denormals.
        const auto silent = i > total / 4 && i < total / 2;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto x = silent ? 0.0f : (i % 4000 == 7 ? 1.0f : random.nextFloat() - 0.5f);
            const auto input = ch == 0 ? x : -0.5f * x;
            distance.add (fast.processSample (ch, input), framework.processSample (ch, input),
                          exact.processSample (ch, (double) input));
        }
    }
    EXPECT_TRUE (meetsOracleStandard (distance));

    // After a reset the filter starts from silence, whatever it held before.
    fast.reset();
    framework.reset();
    EXPECT_FLOAT_EQ (fast.processSample (0, 0.25f), framework.processSample (0, 0.25f));
}

using SvfType = StateVariableFilter::Type;
using FrameworkSvfType = juce::dsp::StateVariableTPTFilterType;

INSTANTIATE_TEST_SUITE_P (
    Responses, StateVariableFilterOracle,
    ::testing::Values (FilterCase { SvfType::highpass, FrameworkSvfType::highpass, 44100.0, 20.0f, 1000.0f, 0.707f },
                       FilterCase { SvfType::lowpass, FrameworkSvfType::lowpass, 48000.0, 20000.0f, 1000.0f, 0.707f },
                       FilterCase { SvfType::lowpass, FrameworkSvfType::lowpass, 32000.0, 15680.0f, 3000.0f, 0.707f },
                       FilterCase { SvfType::bandpass, FrameworkSvfType::bandpass, 96000.0, 440.0f, 9000.0f, 3.0f }),
    [] (const ::testing::TestParamInfo<FilterCase>& filter) { return filterCaseName (filter.param); });

// Stereo and mono use, reading before writing as the tape delay does, writing first, and whole
// chunks read and written ahead where the delay reaches past them, with the delay jumping between
// whole, fractional, sub-sample, zero and largest values, over several trips round the buffer.
TEST (LinearDelayLineOracle, MeetsTheOracleStandard)
{
    constexpr int maximumDelay = 300;
    const float delays[] { 1.0f, 0.0f, 0.25f, 0.999f, 37.5f, 299.75f, 300.0f, 123.456f };

    struct Use
    {
        int numChannels;
        bool readFirst, chunked;
    };

    for (const auto use : { Use { 2, true, false }, Use { 2, false, false }, Use { 1, true, false },
                            Use { 1, false, false }, Use { 2, true, true }, Use { 1, true, true } })
    {
        LinearDelayLine fast;
        fast.setMaximumDelayInSamples (maximumDelay);
        fast.prepare (use.numChannels);

        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> framework;
        framework.setMaximumDelayInSamples (maximumDelay);
        framework.prepare ({ 48000.0, 512, (juce::uint32) use.numChannels });
        juce::dsp::DelayLine<double, juce::dsp::DelayLineInterpolationTypes::Linear> exact;
        exact.setMaximumDelayInSamples (maximumDelay);
        exact.prepare ({ 48000.0, 512, (juce::uint32) use.numChannels });
        EXPECT_EQ (fast.getMaximumDelayInSamples(), framework.getMaximumDelayInSamples());

        // The framework lines read and written in turn, beside one output of ours.
        OracleDistance distance;
        const auto readFrameworks = [&] (int ch, float ours)
        { distance.add (ours, framework.popSample (ch), exact.popSample (ch)); };
        const auto writeFrameworks = [&] (int ch, float x)
        {
            framework.pushSample (ch, x);
            exact.pushSample (ch, (double) x);
        };

        juce::Random random (7);
        for (int round = 0; round < 40; ++round)
        {
            const auto delay = delays[round % (int) std::size (delays)];
            fast.setDelay (delay);
            framework.setDelay (delay);
            exact.setDelay ((double) delay);
            EXPECT_EQ (fast.getDelay(), framework.getDelay()) << delay;

            constexpr int chunk = 29;
            if (use.chunked && fast.getWholeDelay() >= chunk)
            {
                for (int done = 0; done < 97; done += chunk)
                {
                    float inputs[2][chunk], outputs[2][chunk];
                    for (int ch = 0; ch < use.numChannels; ++ch)
                    {
                        fast.readAhead (ch, outputs[ch], chunk);
                        for (int i = 0; i < chunk; ++i)
                            inputs[ch][i] = random.nextFloat() - 0.5f;
                        fast.writeAhead (ch, inputs[ch], chunk);
                    }
                    fast.advance (chunk);

                    for (int i = 0; i < chunk; ++i)
                        for (int ch = 0; ch < use.numChannels; ++ch)
                        {
                            readFrameworks (ch, outputs[ch][i]);
                            writeFrameworks (ch, inputs[ch][i]);
                        }
                }
                continue;
            }

            for (int i = 0; i < 97; ++i)
            {
                float inputs[2];
                for (auto& x : inputs)
                    x = random.nextFloat() - 0.5f;

                for (int ch = 0; ch < use.numChannels && use.readFirst; ++ch)
                    readFrameworks (ch, fast.read (ch));
                for (int ch = 0; ch < use.numChannels; ++ch)
                {
                    fast.write (ch, inputs[ch]);
                    writeFrameworks (ch, inputs[ch]);
                }
                for (int ch = 0; ch < use.numChannels && !use.readFirst; ++ch)
                    readFrameworks (ch, fast.read (ch));
                fast.advance();
            }
        }
        EXPECT_TRUE (meetsOracleStandard (distance))
            << use.numChannels << " channels, read first " << use.readFirst << ", chunked " << use.chunked;
    }
}

// Out-of-range delays are limited as the framework's line limits them; reset empties the line.
TEST (LinearDelayLineOracle, LimitsTheDelayAndResetsToSilence)
{
    LinearDelayLine line;
    line.setMaximumDelayInSamples (300);
    line.prepare (2);
    line.setDelay (512.0f);
    EXPECT_EQ (line.getDelay(), 300.0f);
    line.setDelay (-3.0f);
    EXPECT_EQ (line.getDelay(), 0.0f);

    line.setDelay (2.5f);
    for (int i = 0; i < 10; ++i)
    {
        line.write (1, 1.0f);
        line.advance();
    }
    EXPECT_EQ (line.read (1), 1.0f);
    line.reset();
    EXPECT_EQ (line.read (1), 0.0f);
}
} // namespace
