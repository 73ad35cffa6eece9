// Parameter changes while audio runs: every smoothed value moves linearly over its own ramp
// length, starting in the block that first sees the change.
#include "TestUtilities.h"

using namespace VozizTest;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;
// The block at which the changes arrive, after the delay line has filled.
constexpr int changeAt = 12 * block;

int rampSteps (double seconds)
{
    return (int) std::floor (seconds * rate);
}

// The fraction of a linear ramp of `steps` samples covered k samples after it started.
double rampFraction (int k, int steps)
{
    return k < 0 ? 0.0 : juce::jmin (1.0, (k + 1) / (double) steps);
}

// Runs `input` through the processor block by block; `beforeBlock (start)` may change parameters
// or the tempo first.
juce::AudioBuffer<float> renderScripted (QuorvaneSpaceAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                         const std::function<void (int)>& beforeBlock, int blockSize = block)
{
    auto output = input;
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        beforeBlock (start);
        const auto length = juce::jmin (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), output.getNumChannels(), start, length);
        processor.processBlock (view, midi);
    }
    return output;
}

juce::AudioBuffer<float> stereoNoise (int length, float amplitude)
{
    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

// A 1 kHz tone, a quarter period apart between the channels, from `from` to `to`.
juce::AudioBuffer<float> toneBurst (int length, float amplitude, int from, int to)
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = juce::jmax (0, from); i < juce::jmin (to, length); ++i)
            buffer.setSample (
                ch, i,
                amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate + ch * 1.5708));
    return buffer;
}

juce::AudioBuffer<float> clickAt (int click, int length)
{
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, click, 0.5f);
    buffer.setSample (1, click, 0.5f);
    return buffer;
}

int firstNonZero (const juce::AudioBuffer<float>& buffer, int from)
{
    for (int i = from; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (buffer.getSample (ch, i) != 0.0f)
                return i;
    return -1;
}

//==============================================================================
// Ramps that scale a signal: with the value held at either end, the output is A + v·B, so
// while it ramps it is out(from) + fraction·(out(to) − out(from)). `lag` is how much later the
// ramped value reaches the output (a feedback or ping-pong change is heard one repeat later).
struct ScalingRamp
{
    const char* id;
    float from, to;
    double seconds;
    int lag;
    int burstLead; // a small burst this long before the change, or 0 for loud noise throughout
    std::initializer_list<Setting> settings;
};

// "1/64" at 120 BPM: the repeat comes 1378.125 samples later.
constexpr int shortRepeat = 1378;

TEST (Ramps, ScalingRampsAreLinearOverTheirLengthFromTheBlockOfTheChange)
{
    const ScalingRamp cases[] = {
        { "wet", 0.2f, 0.9f, 0.020, 0, 0, { { "killDry", 1.0f } } },
        { "killDry", 0.0f, 1.0f, 0.020, 0, 0, { { "wet", 0.0f } } },
        { "delayMix",
          0.2f,
          0.9f,
          0.020,
          0,
          0,
          { { "routing", 1.0f }, { "wet", 1.0f }, { "killDry", 1.0f }, { "delaySync", 0.0f } } },
        { "width", 1.0f, 0.0f, 0.020, 0, 0, { { "wet", 1.0f }, { "killDry", 1.0f }, { "delayMix", 0.6f } } },
        { "delayFeedback",
          0.0f,
          0.8f,
          0.020,
          shortRepeat,
          shortRepeat + 64,
          { { "routing", 1.0f }, { "wet", 1.0f }, { "killDry", 1.0f }, { "delayMix", 1.0f }, { "delaySync", 0.0f } } },
        { "pingPong",
          0.0f,
          1.0f,
          0.020,
          shortRepeat,
          64,
          { { "routing", 1.0f }, { "wet", 1.0f }, { "killDry", 1.0f }, { "delayMix", 1.0f }, { "delaySync", 0.0f } } },
    };

    for (const auto& c : cases)
    {
        const auto steps = rampSteps (c.seconds);
        const auto length = changeAt + c.lag + steps + 320;
        // A ramp heard one repeat later is fed by a burst short enough that no later repeat reaches
        // the window: small, so that the saturation stays linear, and a tone in the repeats' band,
        // whose filters then hardly blur the ramp.
        const auto input =
            c.burstLead == 0 ? stereoNoise (length, 0.3f)
                             : toneBurst (length, 0.02f, changeAt - c.burstLead, changeAt - c.burstLead + steps + 384);

        const auto run = [&] (float initial, bool change)
        {
            auto processor = makeProcessor (2, rate, block, c.settings);
            setParameter (*processor, c.id, initial);
            processor->prepareToPlay (rate, block);
            return renderScripted (*processor, input,
                                   [&] (int start)
                                   {
                                       if (change && start == changeAt)
                                           setParameter (*processor, c.id, c.to);
                                   });
        };
        const auto held = run (c.from, false), heldAtTarget = run (c.to, false), ramped = run (c.from, true);

        const auto windowStart = changeAt + c.lag - 64, windowEnd = changeAt + c.lag + steps + 256;
        double largestChange = 0.0, largestError = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = windowStart; i < windowEnd; ++i)
            {
                const auto a = (double) held.getSample (ch, i), b = (double) heldAtTarget.getSample (ch, i);
                const auto expected = a + rampFraction (i - changeAt - c.lag, steps) * (b - a);
                largestChange = juce::jmax (largestChange, std::abs (b - a));
                largestError = juce::jmax (largestError, std::abs (ramped.getSample (ch, i) - expected));
            }

        EXPECT_GT (largestChange, 1.0e-3) << c.id << ": the fixture hears the parameter";
        EXPECT_LT (largestError, 0.006 * largestChange) << c.id;
    }
}

//==============================================================================
// Routing fades two values at once: the delay return in the wet sum (1 to 0.75) and the delay's
// share of the reverb send (1 to 0). A click's single repeat passes both at one moment; its part
// of the wet sum, and later the reverb's answer to it, tell how far each fade had come then.
TEST (Ramps, RoutingFadesTheDelayReturnAndTheReverbSendOver20Milliseconds)
{
    const auto steps = rampSteps (0.020);
    const std::initializer_list<Setting> settings {
        { "wet", 1.0f }, { "killDry", 1.0f }, { "delayMix", 1.0f }, { "delaySync", 0.0f }, { "size", 1.0f },
    };
    const auto energyRatio = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
    {
        double cross = 0.0, energy = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
            {
                cross += (double) a.getSample (ch, i) * b.getSample (ch, i);
                energy += (double) b.getSample (ch, i) * b.getSample (ch, i);
            }
        return energy > 0.0 ? cross / energy : 0.0;
    };

    for (const auto k : { -50, 100, 300, 500, 700, 850, 1000 })
    {
        const auto click = changeAt + k - shortRepeat;
        const auto input = clickAt (click, click + shortRepeat + 4600);
        const auto run = [&] (float routing, bool change)
        {
            auto processor = makeProcessor (2, rate, block, settings);
            setParameter (*processor, "routing", routing);
            processor->prepareToPlay (rate, block);
            return renderScripted (*processor, input,
                                   [&] (int start)
                                   {
                                       if (change && start == changeAt)
                                           setParameter (*processor, "routing", 1.0f);
                                   });
        };
        const auto serial = run (0.0f, false);
        const auto switched = difference (run (0.0f, true), serial);
        const auto parallel = difference (run (1.0f, false), serial);

        const auto repeat = indexOfPeak (parallel, 0, click + shortRepeat - 8, 40);
        const auto expected = rampFraction (repeat - changeAt, steps);
        ASSERT_GT (peakIn (parallel, 0, repeat, 1), 0.01f) << k;
        EXPECT_NEAR (energyRatio (switched, parallel, repeat - 8, repeat + 120), expected, 0.005)
            << "delay return, " << repeat - changeAt << " samples after the change";
        EXPECT_NEAR (energyRatio (switched, parallel, repeat + 2000, repeat + 4500), expected, 0.005)
            << "reverb send, " << repeat - changeAt << " samples after the change";
    }
}

//==============================================================================
// The drive is ramped by whole blocks: block j after the change runs at the value the ramp
// reaches after j + 1 blocks. Heard through a short repeat, before the reverb answers, each block
// must match an instance held at that value.
TEST (Ramps, DriveStepsByWholeBlocksAlongItsRamp)
{
    constexpr int driveBlock = 128;
    constexpr int start = 16 * driveBlock;
    constexpr int repeat = 689; // "1/64" at 240 BPM
    TempoPlayHead head (240.0);
    const std::initializer_list<Setting> settings {
        { "routing", 1.0f },  { "wet", 1.0f },       { "killDry", 1.0f },
        { "delayMix", 1.0f }, { "delaySync", 0.0f }, { "size", 1.0f },
    };
    const auto steps = rampSteps (0.020);
    const auto numBlocks = steps / driveBlock + 3;

    // The input starts with the change, so every instance has the same history before it.
    juce::AudioBuffer<float> input (2, start + repeat + numBlocks * driveBlock);
    input.clear();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = start; i < input.getNumSamples(); ++i)
            input.setSample (ch, i,
                             0.05f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 3000.0 * i / rate));

    const auto run = [&] (float drive, bool toOne)
    {
        auto processor = makeProcessor (2, rate, driveBlock, settings, &head);
        setParameter (*processor, "drive", drive);
        processor->prepareToPlay (rate, driveBlock);
        return renderScripted (
            *processor, input,
            [&] (int at)
            {
                if (toOne && at == start)
                    setParameter (*processor, "drive", 1.0f);
            },
            driveBlock);
    };
    const auto ramped = run (0.0f, true);

    for (int j = 0; j < numBlocks; ++j)
    {
        const auto drive = (float) rampFraction ((j + 1) * driveBlock - 1, steps);
        const auto held = run (drive, false);
        const auto from = start + repeat + j * driveBlock + 48, to = start + repeat + (j + 1) * driveBlock;
        double cross = 0.0, energy = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = from; i < to; ++i)
            {
                cross += (double) ramped.getSample (ch, i) * held.getSample (ch, i);
                energy += (double) held.getSample (ch, i) * held.getSample (ch, i);
            }
        ASSERT_GT (energy, 1.0e-4) << j;
        EXPECT_NEAR (cross / energy, 1.0, 0.004) << "block " << j << " after the change, drive " << drive;
    }
}

//==============================================================================
// Delays that move: where the output first answers a click read through the moving line tells
// the delay at that moment. An instance held at the starting delay, given its click so that it
// reads it at the same moment, gives the lag of the stages around the line.
struct MovingDelay
{
    const char* what;
    double from, to; // samples
    double seconds;
    // The output, zero up to where the line first gives out the click at `click`.
    std::function<juce::AudioBuffer<float> (bool change, int click)> run;
};

void expectTheDelayFollowsItsRamp (const MovingDelay& m, int changeTime, std::initializer_list<int> readTimes)
{
    const auto steps = rampSteps (m.seconds);
    const auto expected = [&] (int k) { return m.from + (m.to - m.from) * rampFraction (k, steps); };

    for (const auto k : readTimes)
    {
        const auto click = changeTime + k - (int) std::lround (expected (k));
        const auto arrival = firstNonZero (m.run (true, click), click + 1);
        const auto heldClick = click + (int) std::lround (expected (k)) - (int) std::lround (m.from);
        const auto heldArrival = firstNonZero (m.run (false, heldClick), heldClick + 1);
        ASSERT_GT (arrival, 0) << m.what << ", read " << k;
        ASSERT_GT (heldArrival, 0) << m.what << ", read " << k;

        const auto lagAround = heldArrival - heldClick - m.from;
        const auto measured = m.from + (arrival - heldArrival) - (click - heldClick);
        const auto readAt = (int) std::lround (arrival - lagAround) - changeTime;
        EXPECT_NEAR (measured, expected (readAt), 2.0)
            << m.what << ": read " << readAt << " samples after the change, from " << m.from << " to " << m.to;
    }
}

// The tape delay's 40 ms ramp, for a new note value, a new host tempo, a new free time and a
// change of mode; a free time holds through a tempo change. The tempo read at the start of a
// block sets that block's delay target. The longest pre-delay keeps the reverb's answer behind
// the repeat.
TEST (Ramps, DelayTimeGlidesOver40MillisecondsFromTheBlockThatReportsTheChange)
{
    constexpr int changeTime = 27 * block;
    struct Case
    {
        const char* what;
        float syncFrom, syncTo;
        double bpmFrom, bpmTo;
        float freeFrom = 0.0f, freeTo = 0.0f; // milliseconds in "Free", 0 for "Sync"
    };
    const Case cases[] = {
        { "tempo 100 to 120 BPM at 1/16", 2.0f, 2.0f, 100.0, 120.0 },
        { "1/16 to 1/32 at 120 BPM", 2.0f, 1.0f, 120.0, 120.0 },
        { "free 125 to 62.5 ms", 2.0f, 2.0f, 120.0, 120.0, 125.0f, 62.5f },
        { "free 100 ms through tempo 100 to 120 BPM", 2.0f, 2.0f, 100.0, 120.0, 100.0f, 100.0f },
        { "1/16 at 120 BPM to free 80 ms", 2.0f, 2.0f, 120.0, 120.0, 0.0f, 80.0f },
    };
    const auto samplesOf = [] (float sync, double bpm, float free)
    {
        const double wholeNotes[] { 0.015625, 0.03125, 0.0625 };
        return free > 0.0f ? free / 1000.0 * rate : 60.0 / bpm * 4.0 * wholeNotes[(int) sync] * rate;
    };

    for (const auto& c : cases)
    {
        MovingDelay m {
            c.what, samplesOf (c.syncFrom, c.bpmFrom, c.freeFrom), samplesOf (c.syncTo, c.bpmTo, c.freeTo), 0.040, {}
        };
        m.run = [&] (bool change, int click)
        {
            TempoPlayHead head (c.bpmFrom);
            auto processor = makeProcessor (2, rate, block,
                                            { { "routing", 1.0f },
                                              { "wet", 1.0f },
                                              { "killDry", 1.0f },
                                              { "delayMix", 1.0f },
                                              { "preDelay", 150.0f },
                                              { "delaySync", c.syncFrom },
                                              { "delayTimeMode", c.freeFrom > 0.0f ? 1.0f : 0.0f },
                                              { "delayMs", c.freeFrom > 0.0f ? c.freeFrom : 375.0f } },
                                            &head);
            return renderScripted (*processor, clickAt (click, click + (int) m.from + 300),
                                   [&] (int start)
                                   {
                                       if (change && start == changeTime)
                                       {
                                           head.bpm = c.bpmTo;
                                           setParameter (*processor, "delaySync", c.syncTo);
                                           if (c.freeTo > 0.0f)
                                           {
                                               setParameter (*processor, "delayTimeMode", 1.0f);
                                               setParameter (*processor, "delayMs", c.freeTo);
                                           }
                                       }
                                   });
        };
        expectTheDelayFollowsItsRamp (m, changeTime, { -100, 60, 300, 700, 1100, 1500, 1900 });
    }
}

// The pre-delay's 25 ms ramp, heard where the reverb first answers.
TEST (Ramps, PreDelayGlidesOver25Milliseconds)
{
    constexpr int changeTime = 8 * block;
    MovingDelay m { "pre-delay 40 to 20 ms", 0.040 * rate, 0.020 * rate, 0.025, {} };
    m.run = [&] (bool change, int click)
    {
        auto processor =
            makeProcessor (2, rate, block, { { "killDry", 1.0f }, { "wet", 1.0f }, { "preDelay", 40.0f } });
        return renderScripted (*processor, clickAt (click, click + 4000),
                               [&] (int start)
                               {
                                   if (change && start == changeTime)
                                       setParameter (*processor, "preDelay", 20.0f);
                               });
    };
    expectTheDelayFollowsItsRamp (m, changeTime, { -100, 60, 300, 600, 900, 1101, 1300 });
}
} // namespace
