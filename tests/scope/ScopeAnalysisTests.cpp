#include "ScopeFixture.h"
#include "realtime/RealtimeGuard.h"

#include <algorithm>
#include <cmath>

using namespace ScopeTest;

namespace
{
bool rangeContains (const SpaceScope::BinRange& range, int bin)
{
    return range.low <= bin && bin <= range.high;
}

int firstPointReading (int bin, float sampleRate)
{
    int point = 0;
    while (!rangeContains (SpaceScope::binRangeOf (point, sampleRate), bin))
        ++point;
    return point;
}

float largestValue (const SpaceScope::Spectrum& spectrum)
{
    return *std::max_element (spectrum.begin(), spectrum.end());
}
} // namespace

TEST (ScopeBins, DisplayPointsReadTheBinsOfTheirFrequencyBand)
{
    struct Case
    {
        float sampleRate;
        int point, low, high;
    };
    // 48 kHz: a bin spans 23.4 Hz, so the lowest points share bin 1 and then bin 2.
    const Case cases[] = {
        { 48000.0f, 0, 1, 1 },       { 48000.0f, 30, 1, 1 }, { 48000.0f, 32, 2, 2 },      { 48000.0f, 45, 2, 2 },
        { 48000.0f, 255, 853, 853 }, { 96000.0f, 0, 1, 1 },  { 96000.0f, 255, 426, 426 }, { 22050.0f, 255, 1023, 1023 },
    };
    for (const auto& c : cases)
    {
        const auto range = SpaceScope::binRangeOf (c.point, c.sampleRate);
        EXPECT_EQ (range.low, c.low) << c.sampleRate << " Hz, point " << c.point;
        EXPECT_EQ (range.high, c.high) << c.sampleRate << " Hz, point " << c.point;
    }

    // Every point reads at least one bin, none reads DC or the Nyquist bin and the bands climb.
    for (const auto rate : { 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
    {
        auto previous = SpaceScope::binRangeOf (0, rate);
        for (int i = 0; i < SpaceScope::numDisplayPoints; ++i)
        {
            const auto range = SpaceScope::binRangeOf (i, rate);
            EXPECT_GE (range.low, 1);
            EXPECT_LE (range.low, range.high);
            EXPECT_LE (range.high, 1023);
            EXPECT_GE (range.low, previous.low);
            previous = range;
        }
    }
}

TEST_F (ScopeFixture, SilenceReadsZeroEverywhere)
{
    tick(); // nothing in the feeds yet
    // A sound first, so that silence has a picture to clear.
    const auto sine = [] (int i) { return std::sin ((float) i * 0.3f); };
    feed (processor.inputScopeFifo, 2048, sine);
    feed (processor.outputScopeFifo, 2048, sine);
    tick();
    ASSERT_GT (scope->getInputMeterLevel(), 0.5f);
    ASSERT_GT (scope->getOutputMeterLevel(), 0.5f);

    feed (processor.inputScopeFifo, 2048, [] (int) { return 0.0f; });
    feed (processor.outputScopeFifo, 2048, [] (int) { return 0.0f; });
    tick();

    for (const auto* spectrum : { &scope->getInputSpectrum(), &scope->getOutputSpectrum() })
        for (const auto value : *spectrum)
            ASSERT_EQ (value, 0.0f);
    EXPECT_EQ (scope->getInputMeterLevel(), 0.0f);
    EXPECT_EQ (scope->getOutputMeterLevel(), 0.0f);
}

TEST_F (ScopeFixture, SineOnBin64ReadsItsLevelAtItsDisplayPoints)
{
    struct Case
    {
        float levelDb, expected, tolerance;
    };
    // 1500 Hz at 48 kHz lies on bin 64; the scale spans -72 .. 0 dB.
    const Case cases[] = {
        { 0.0f, 1.0f, 0.002f }, { -36.0f, 0.5f, 0.002f }, { -72.0f, 0.0f, 0.002f }, { -80.0f, 0.0f, 0.0f }
    };

    for (const auto& c : cases)
    {
        feed (processor.outputScopeFifo, 2048, binSine (64, dbfs (c.levelDb)));
        tick();

        const auto& spectrum = scope->getOutputSpectrum();
        int pointsOnBin = 0;
        for (int i = 0; i < SpaceScope::numDisplayPoints; ++i)
        {
            if (!rangeContains (SpaceScope::binRangeOf (i, 48000.0f), 64))
                continue;
            ++pointsOnBin;
            EXPECT_NEAR (spectrum[(size_t) i], c.expected, c.tolerance) << c.levelDb << " dB, point " << i;
        }
        EXPECT_GT (pointsOnBin, 0);
        EXPECT_NEAR (scope->getOutputMeterLevel(), c.expected, c.tolerance) << c.levelDb << " dB";

        // Far from the sine the window's leakage stays far below it.
        EXPECT_LT (spectrum[230], std::max (c.expected - 0.5f, 0.0f) + 0.001f) << c.levelDb << " dB";
        EXPECT_EQ (scope->getInputMeterLevel(), 0.0f);
    }
}

TEST_F (ScopeFixture, TheSampleRateOfTheProcessorPlacesTheBins)
{
    // At 96 kHz point 255 (20 kHz) reads bin 426 alone.
    processor.currentSampleRate.store (96000.0);
    feed (processor.inputScopeFifo, 2048, binSine (426, 1.0f));
    tick();

    EXPECT_EQ (scope->getScopeSampleRate(), 96000.0);
    EXPECT_NEAR (scope->getInputSpectrum()[255], 1.0f, 0.002f);
    EXPECT_LT (scope->getInputSpectrum()[200], 0.5f);
}

TEST_F (ScopeFixture, ATickTakesTheOldest2048ReadySamples)
{
    const auto ramp = [] (int n) { return (float) n; };
    feed (processor.inputScopeFifo, 5000, ramp);

    tick();
    EXPECT_EQ (processor.inputScopeFifo.getNumReady(), 2952);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (scope->getInputHistory()[(size_t) i], (float) i) << i;

    tick();
    EXPECT_EQ (processor.inputScopeFifo.getNumReady(), 904);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (scope->getInputHistory()[(size_t) i], (float) (2048 + i)) << i;

    // The last 904 samples join the end; the newest 1144 of the history move to its front.
    tick();
    EXPECT_EQ (processor.inputScopeFifo.getNumReady(), 0);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (scope->getInputHistory()[(size_t) i], (float) (2952 + i)) << i;
}

TEST_F (ScopeFixture, PeakHoldFallsByItsFactorPerTickWhileTheSpectrumDropsAtOnce)
{
    feed (processor.outputScopeFifo, 2048, binSine (64, 1.0f));
    tick();
    const auto point = (size_t) firstPointReading (64, 48000.0f);
    const auto held = scope->getOutputPeakHold()[point];
    ASSERT_GT (held, 0.5f);

    feed (processor.outputScopeFifo, 2048, [] (int) { return 0.0f; });
    auto expected = held;
    for (int t = 0; t < 30; ++t)
    {
        tick();
        expected *= 0.97f;
        ASSERT_EQ (scope->getOutputSpectrum()[point], 0.0f);
        ASSERT_FLOAT_EQ (scope->getOutputPeakHold()[point], expected) << "tick " << t;
    }
    EXPECT_NEAR (scope->getOutputPeakHold()[point] / held, 0.40f, 0.005f);

    // A new peak above the falling hold replaces it at once.
    feed (processor.outputScopeFifo, 2048, binSine (64, 1.0f));
    tick();
    EXPECT_FLOAT_EQ (scope->getOutputPeakHold()[point], held);
}

TEST_F (ScopeFixture, OnlyAChangedPictureIsRepainted)
{
    tick(); // the first tick has nothing drawn yet
    EXPECT_TRUE (scope->lastTickRepainted());
    tick(); // silence on silence
    EXPECT_FALSE (scope->lastTickRepainted());

    feed (processor.outputScopeFifo, 2048, binSine (64, 1.0f));
    tick();
    EXPECT_TRUE (scope->lastTickRepainted());

    // After the sound the peak holds fall for a while, then reach 0 and the picture rests.
    feed (processor.outputScopeFifo, 2048, [] (int) { return 0.0f; });
    int ticks = 0;
    for (; ticks < 1000; ++ticks)
    {
        tick();
        if (!scope->lastTickRepainted())
            break;
    }
    EXPECT_NEAR (ticks, std::ceil (std::log (SpaceScope::peakHoldFloor) / std::log (SpaceScope::peakHoldFall)), 2);
    for (const auto peak : scope->getOutputPeakHold())
        ASSERT_EQ (peak, 0.0f);

    // A cut-off moved by the host moves its node: that needs a new picture.
    auto* lowCut = processor.apvts.getParameter ("lowcut");
    lowCut->setValueNotifyingHost (lowCut->convertTo0to1 (300.0f));
    tick();
    EXPECT_TRUE (scope->lastTickRepainted());
}

TEST_F (ScopeFixture, AStalledFeedKeepsItsPictureBrieflyThenFallsAway)
{
    feed (processor.inputScopeFifo, 2048, binSine (64, 1.0f));
    tick();
    const auto picture = scope->getInputSpectrum();

    // Large host blocks leave some ticks without samples: the picture holds.
    tick (SpaceScope::stallTicks);
    EXPECT_EQ (scope->getInputSpectrum(), picture);

    // A host that stopped processing: the spectrum falls, tick by tick, to nothing.
    auto previous = largestValue (scope->getInputSpectrum());
    for (int t = 0; t < 40; ++t)
    {
        tick();
        const auto now = largestValue (scope->getInputSpectrum());
        ASSERT_LE (now, previous);
        previous = now;
    }
    EXPECT_EQ (previous, 0.0f);
    EXPECT_EQ (scope->getInputMeterLevel(), 0.0f);
    for (const auto sample : scope->getInputHistory())
        ASSERT_EQ (sample, 0.0f);

    // Samples arriving again are shown at once.
    feed (processor.inputScopeFifo, 2048, binSine (64, 1.0f));
    tick();
    EXPECT_EQ (scope->getInputSpectrum(), picture);
}

TEST_F (ScopeFixture, ANewSampleRateClearsTheHistoriesAndNonsenseRatesAreIgnored)
{
    feed (processor.inputScopeFifo, 2048, binSine (64, 1.0f));
    tick();
    ASSERT_GT (scope->getInputMeterLevel(), 0.9f);

    for (const auto nonsense : { 0.0, 0.5, -48000.0, std::nan (""), HUGE_VAL })
    {
        processor.currentSampleRate.store (nonsense);
        tick();
        EXPECT_EQ (scope->getScopeSampleRate(), 48000.0) << nonsense;
        EXPECT_GT (scope->getInputMeterLevel(), 0.9f) << nonsense;
    }

    processor.currentSampleRate.store (96000.0);
    tick();
    EXPECT_EQ (scope->getScopeSampleRate(), 96000.0);
    EXPECT_EQ (scope->getInputMeterLevel(), 0.0f);

    // Unusual but real rates are followed, the bins clamped to 1 .. 1023: at 800 Hz, 20 Hz is
    // bin 51 and the points from 400 Hz on all read bin 1023; at 4 MHz, 20 kHz is bin 10.
    struct Case
    {
        double rate;
        int bin, point;
    };
    for (const auto& c : { Case { 800.0, 51, 0 }, Case { 800.0, 1023, 255 }, Case { 4.0e6, 10, 255 } })
    {
        processor.currentSampleRate.store (c.rate);
        feed (processor.inputScopeFifo, 2048, binSine (c.bin, 1.0f));
        tick();
        EXPECT_EQ (scope->getScopeSampleRate(), c.rate);
        EXPECT_NEAR (scope->getInputSpectrum()[(size_t) c.point], 1.0f, 0.002f) << c.rate;
    }
}

TEST_F (ScopeFixture, NonFiniteSamplesDoNotReachTheDisplay)
{
    feed (processor.inputScopeFifo, 2048,
          [] (int n)
          {
              if (n == 100)
                  return std::numeric_limits<float>::quiet_NaN();
              if (n == 200)
                  return std::numeric_limits<float>::infinity();
              return binSine (64, 0.5f) (n);
          });
    tick();

    for (const auto* spectrum : { &scope->getInputSpectrum(), &scope->getInputPeakHold() })
        for (const auto value : *spectrum)
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f) << value;
    EXPECT_NEAR (scope->getInputMeterLevel(), (20.0f * std::log10 (0.5f) + 72.0f) / 72.0f, 0.01f);
}

TEST_F (ScopeFixture, ATickAllocatesNothing)
{
    feed (processor.inputScopeFifo, 3000, binSine (64, 1.0f));
    feed (processor.outputScopeFifo, 3000, binSine (32, 0.5f));
    tick(); // the first tick also meets a new sample rate

    RealtimeGuard::Counts counts;
    {
        RealtimeGuard::ScopedArm arm (counts);
        tick();                                      // a partial drain
        tick (SpaceScope::stallTicks + 30);          // empty feeds: holding, fading, silent
        processor.currentSampleRate.store (96000.0); // a new rate
        tick();
    }
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.deallocations, 0);
    if (RealtimeGuard::countsLocks())
    {
        EXPECT_EQ (counts.locks, 0);
    }
}

// The scope fed by a real processor: a sine through the whole chain shows on both sides, an
// idle processor's silence empties the picture, and a new prepare at another rate is followed.
TEST (ScopeWithProcessor, FollowsTheProcessorThroughSignalIdleAndReprepare)
{
    QuorvaneSpaceAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    SpaceScope scope (processor);
    scope.stopTimer();

    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    int position = 0;
    const auto play = [&] (int blocks, float amplitude)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, binSine (64, amplitude) (position + i));
            position += 512;
            processor.processBlock (block, midi);
        }
    };

    // Two ticks' worth at 48 kHz fills both histories.
    for (int t = 0; t < 2; ++t)
    {
        play (4, 0.5f);
        scope.timerCallback();
    }
    EXPECT_EQ (scope.getScopeSampleRate(), 48000.0);
    const auto expected = (20.0f * std::log10 (0.5f) + 72.0f) / 72.0f;
    EXPECT_NEAR (scope.getInputMeterLevel(), expected, 0.01f);
    EXPECT_GT (scope.getOutputMeterLevel(), 0.5f);

    // Silence until the processor falls idle; its silent output keeps feeding the scope.
    for (int b = 0; b < 4000 && !processor.isIdle(); ++b)
    {
        play (1, 0.0f);
        if (b % 3 == 0)
            scope.timerCallback();
    }
    ASSERT_TRUE (processor.isIdle());
    play (8, 0.0f);
    scope.timerCallback();
    scope.timerCallback();
    EXPECT_EQ (scope.getInputMeterLevel(), 0.0f);
    EXPECT_EQ (scope.getOutputMeterLevel(), 0.0f);

    processor.prepareToPlay (96000.0, 512);
    play (4, 0.5f);
    scope.timerCallback();
    EXPECT_EQ (scope.getScopeSampleRate(), 96000.0);
    // Bin 64 at 96 kHz is 3 kHz: the display point that reads it now shows the sine.
    EXPECT_NEAR (scope.getInputSpectrum()[(size_t) firstPointReading (64, 96000.0f)], expected, 0.02f);
}
