// The chain's secondary constants where they are sensitive: whole-chain renders at settings that
// lean on them against the literal chain and the double-precision evaluation, and the ducking,
// width and repeat filters measured against their closed forms.
#include "ChainOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <vector>

namespace
{
using namespace VozizTest;

struct SettingsCase
{
    const char* name;
    double sampleRate;
    int numChannels;
    std::vector<Setting> settings;
    std::vector<Setting> midStreamSteps; // applied half-way, while audio runs
    std::optional<double> bpm {}, midStreamBpm {};
};

void PrintTo (const SettingsCase& c, std::ostream* os)
{
    *os << c.name;
}

class ChainOracleSettings : public ::testing::TestWithParam<SettingsCase>
{
};

TEST_P (ChainOracleSettings, MeetsTheOracleStandard)
{
    const auto& c = GetParam();
    TempoPlayHead playHead;
    playHead.bpm = c.bpm;
    auto processor = makeProcessor (c.numChannels, c.sampleRate, chainBlockLimit, {}, &playHead);
    applySettings (*processor, c.settings);
    processor->prepareToPlay (c.sampleRate, chainBlockLimit);

    const auto total = (int) (3.0 * c.sampleRate);
    bool stepped = false;
    const auto renders = renderChain (*processor, chainTestSignal (c.sampleRate, total, c.numChannels), c.sampleRate,
                                      [&] (QuorvaneSpaceAudioProcessor& p, int start)
                                      {
                                          if (!stepped && start >= total / 2)
                                          {
                                              applySettings (p, c.midStreamSteps);
                                              if (c.midStreamBpm.has_value())
                                                  playHead.bpm = c.midStreamBpm;
                                              stepped = true;
                                          }
                                      });

    EXPECT_TRUE (meetsOracleStandard (distanceOf (renders))) << c.name;
}

const std::vector<Setting> everyParameterMoved {
    { "wet", 0.9f },           { "drive", 0.7f },      { "width", 0.2f },     { "delaySync", 3.0f },
    { "delayFeedback", 0.8f }, { "delayMix", 0.7f },   { "preDelay", 60.0f }, { "pingPong", 1.0f },
    { "routing", 1.0f },       { "killDry", 1.0f },    { "size", 0.9f },      { "damp", 0.1f },
    { "lowcut", 300.0f },      { "highcut", 4000.0f }, { "ducking", 0.6f }
};

INSTANTIATE_TEST_SUITE_P (
    Settings, ChainOracleSettings,
    ::testing::Values (
        // The high cut's default lies above 0.49 of these rates and is held there.
        SettingsCase { "22.05 kHz", 22050.0, 2, { { "wet", 1.0f }, { "size", 0.3f } }, {}, {} },
        SettingsCase { "32 kHz, low cut at its top", 32000.0, 2, { { "wet", 1.0f }, { "lowcut", 1000.0f } }, {}, {} },
        SettingsCase { "mono, heaviest", 48000.0, 1, heaviestSetting(), {}, {} },
        // The test signal's envelope sits below the knee in its quiet parts and above it in the loud.
        SettingsCase { "full ducking",
                       44100.0,
                       2,
                       { { "ducking", 1.0f }, { "delayMix", 0.5f }, { "delayFeedback", 0.5f } },
                       {},
                       {} },
        SettingsCase { "narrow, cross-fed repeats",
                       44100.0,
                       2,
                       { { "width", 0.3f }, { "delayMix", 1.0f }, { "delayFeedback", 0.7f }, { "delaySync", 2.0f } },
                       {},
                       {} },
        SettingsCase { "ping-pong at a host tempo",
                       96000.0,
                       2,
                       { { "pingPong", 1.0f },
                         { "delaySync", 2.0f },
                         { "delayMix", 0.8f },
                         { "delayFeedback", 0.6f },
                         { "width", 0.6f } },
                       {},
                       93.0 },
        SettingsCase { "kill dry, parallel, full drive",
                       48000.0,
                       2,
                       { { "killDry", 1.0f }, { "routing", 1.0f }, { "delayMix", 0.6f }, { "drive", 1.0f } },
                       {},
                       {} },
        SettingsCase { "a host tempo change mid-stream",
                       48000.0,
                       2,
                       { { "delayMix", 0.7f }, { "delayFeedback", 0.5f }, { "delaySync", 3.0f } },
                       {},
                       100.0,
                       137.0 },
        SettingsCase { "every parameter moved mid-stream", 44100.0, 2, {}, everyParameterMoved, {} },
        SettingsCase { "every parameter moved mid-stream, mono", 48000.0, 1, {}, everyParameterMoved, {} }));

// Renders the processor block by block, and the ducking reduction it reports after each block.
struct DuckedRender
{
    juce::AudioBuffer<float> output;
    std::vector<float> reportedReduction; // per block
};

DuckedRender renderDucked (float ducking, const std::function<float (int, int)>& input, int total, double rate,
                           int blockSize)
{
    auto processor =
        makeProcessor (2, rate, blockSize, { { "ducking", ducking }, { "killDry", 1.0f }, { "wet", 0.5f } });
    DuckedRender result { juce::AudioBuffer<float> (2, total), {} };
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (c, i, input (c, start + i));
        processor->processBlock (block, midi);
        for (int c = 0; c < 2; ++c)
            result.output.copyFrom (c, start, block, c, 0, blockSize);
        result.reportedReduction.push_back (processor->duckingGainReductionDb.load());
    }
    return result;
}

// A square wave whose magnitude steps from 0.3 to 0.05: the envelope rises with its 5 ms attack,
// settles, then falls with its 140 ms release, staying below the knee (0.3425) throughout and
// crossing no clamp. With the dry signal killed the output is the wet signal times the ducking
// gain, so the ducked render must be the unducked one times the gain the closed form gives.
TEST (ChainFeatures, DuckingBelowTheKneeFollowsItsAttackAndReleaseTimes)
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 256;
    const auto total = (int) (1.2 * rate) / blockSize * blockSize;
    const auto drop = blockSize * (int) (0.5 * rate / blockSize) + 17; // inside a block
    const auto level = [drop] (int i) { return i < drop ? 0.3 : 0.05; };
    const auto input = [&] (int, int i) { return (float) (((i / 50) % 2 == 0 ? 1.0 : -1.0) * level (i)); };

    const auto ducked = renderDucked (1.0f, input, total, rate, blockSize);
    const auto plain = renderDucked (0.0f, input, total, rate, blockSize);

    const auto attack = 0.005 * rate, release = 0.14 * rate;
    const auto range = std::pow (10.0, -18.0 / 20.0) - 1.0;
    const auto amountAt = [&] (int i)
    {
        const auto envelope =
            i < drop ? 0.3 * (1.0 - std::exp (-(i + 1) / attack)) : 0.05 + 0.25 * std::exp (-(i - drop + 1) / release);
        return std::clamp ((envelope - 0.03) * 3.2, 0.0, 1.0);
    };

    const auto peak = plain.output.getMagnitude (0, total);
    ASSERT_GT (peak, 0.01f);
    double worst = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < total; ++i)
        {
            const auto expected = (1.0 + amountAt (i) * range) * plain.output.getSample (c, i);
            worst = std::max (worst, std::abs (ducked.output.getSample (c, i) - expected));
        }
    // The envelope runs in float: its rounding moves the gain by a few parts in a million.
    EXPECT_LE (worst, 1.0e-4 * peak);

    // The reported reduction is the deepest of each block, linear in dB: its first sample while
    // the envelope falls, its last while it rises.
    for (size_t b = 0; b < ducked.reportedReduction.size(); ++b)
    {
        const auto first = (int) b * blockSize, last = first + blockSize - 1;
        const auto deepest = std::max (amountAt (first), amountAt (last));
        EXPECT_NEAR (ducked.reportedReduction[b], -18.0 * deepest, 1.0e-3) << "block " << b;
    }
    for (const auto reported : plain.reportedReduction)
        EXPECT_EQ (reported, 0.0f);
}

// Width 0 leaves only the side content below the 120 Hz crossover. Everything after the width
// stage is linear and the same on both sides (high cut, wet level), so the narrowed side signal
// must be the full one through the 120 Hz one-pole low-pass, sample by sample. The input has
// tones just below and just above the crossover, where its corner shows most.
TEST (ChainFeatures, WidthKeepsTheSideBelowTheCrossoverOnly)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        const auto total = (int) (1.5 * rate);
        const auto input = [rate] (int c, int i)
        {
            const auto t = i / rate;
            const auto twoPi = 2.0 * juce::MathConstants<double>::pi;
            return c == 0 ? (float) (0.3 * std::sin (twoPi * 100.0 * t) + 0.3 * std::sin (twoPi * 145.0 * t)) : 0.0f;
        };
        const auto run = [&] (float width)
        {
            auto processor = makeProcessor (2, rate, 512, { { "width", width }, { "killDry", 1.0f }, { "wet", 0.8f } });
            return render (*processor, 2, total, 512, input);
        };
        const auto narrow = run (0.0f), full = run (1.0f);

        const auto c = std::exp (-2.0 * juce::MathConstants<double>::pi * 120.0 / rate);
        double state = 0.0, worstSide = 0.0, worstMid = 0.0, peakSide = 0.0, peakLowSide = 0.0;
        for (int i = 0; i < total; ++i)
        {
            const auto side = 0.5 * ((double) full.getSample (0, i) - full.getSample (1, i));
            state = (1.0 - c) * side + c * state;
            const auto narrowSide = 0.5 * ((double) narrow.getSample (0, i) - narrow.getSample (1, i));
            worstSide = std::max (worstSide, std::abs (narrowSide - state));
            const auto mid = [i] (const juce::AudioBuffer<float>& b)
            { return 0.5 * ((double) b.getSample (0, i) + b.getSample (1, i)); };
            worstMid = std::max (worstMid, std::abs (mid (narrow) - mid (full)));
            peakSide = std::max (peakSide, std::abs (side));
            peakLowSide = std::max (peakLowSide, std::abs (state));
        }
        ASSERT_GT (peakLowSide, 0.01) << rate;
        EXPECT_LE (worstSide, 1.0e-5 * peakSide) << rate;
        EXPECT_LE (worstMid, 1.0e-5 * peakSide) << rate;
    }
}

// A faint impulse on the left repeats on the left, then (width 1 crosses the feedback) on the
// right. Every pass goes through the repeats' band-pass (one-pole 110 Hz low band subtracted,
// then a one-pole 5500 Hz low-pass) and 0.87·tanh(1.15·x), linear at this level; everything
// after the delay is linear. So the second repeat is the first through the band-pass once more,
// times the feedback and 0.87·1.15.
TEST (ChainFeatures, RepeatsPassTheirBandPassOnEveryTrip)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        const auto delay = (int) (0.5 * rate); // "1/4" at 120 BPM
        const auto total = 3 * delay;
        constexpr double feedback = 0.5;
        const auto contribution = delayContribution ({ { "delayFeedback", (float) feedback }, { "killDry", 1.0f } },
                                                     nullptr, 2, total, impulse (1, 1.0e-3f), rate);

        const auto pole = [rate] (double hz) { return std::exp (-2.0 * juce::MathConstants<double>::pi * hz / rate); };
        const auto low = pole (110.0), top = pole (5500.0);
        double lowState = 0.0, topState = 0.0, worst = 0.0, peak = 0.0;
        for (int i = 0; i < delay; ++i)
        {
            const auto first = (double) contribution.getSample (0, delay + i);
            lowState = (1.0 - low) * first + low * lowState;
            topState = (1.0 - top) * (first - lowState) + top * topState;
            const auto expected = feedback * 0.87 * 1.15 * topState;
            const auto second = (double) contribution.getSample (1, 2 * delay + i);
            worst = std::max (worst, std::abs (second - expected));
            peak = std::max (peak, std::abs (expected));
        }
        ASSERT_GT (peak, 1.0e-5) << rate;
        EXPECT_LE (worst, 1.0e-4 * peak) << rate;
        // Nothing on the right before the crossed repeat but the rounding of the width stage.
        EXPECT_LE (contribution.getMagnitude (1, 0, 2 * delay - 1), 1.0e-5 * peak) << rate;
    }
}
} // namespace
