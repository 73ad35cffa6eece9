#include "TestUtilities.h"

using namespace VozizTest;

namespace
{
constexpr double rate = 44100.0;

TEST (Processor, IdentityLayoutsLatencyAndTail)
{
    QuorvaneSpaceAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Quorvane Voziz");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 40.0);

    const auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    using Set = juce::AudioChannelSet;
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (processor.checkBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor.checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));

    // Latency is read after preparing because JUCE reports 0 until a processor sets something
    // else; before this call the check would prove nothing.
    processor.prepareToPlay (rate, 256);
    EXPECT_EQ (processor.getLatencySamples(), 0);
}

// A block that arrives before prepareToPlay must come back untouched, sample for sample. The two
// channels carry different patterns, so swapped or merged channels would show as well.
TEST (Processor, PassesAudioUnchangedBeforePrepare)
{
    QuorvaneSpaceAudioProcessor processor;
    juce::AudioBuffer<float> buffer (2, 300);
    for (int i = 0; i < 300; ++i)
    {
        buffer.setSample (0, i, 0.01f * (float) (i % 17));
        buffer.setSample (1, i, -0.02f * (float) (i % 5));
    }
    // processBlock overwrites its buffer, so the comparison needs a copy taken beforehand.
    const juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 300; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));
}

struct TempoCase
{
    const char* name;
    std::optional<double> bpm;
    bool withPlayHead;
    double expectedSeconds;
    std::initializer_list<Setting> settings = {};
    double manualTempo = QuorvaneSpaceAudioProcessor::defaultTempo;
};

TEST (Processor, DelayTimeFollowsModeFeelAndHostTempoWithFallbackToTheWindowsTempo)
{
    const TempoCase cases[] = {
        { "no play head", std::nullopt, false, 0.5 },
        { "position without tempo", std::nullopt, true, 0.5 },
        { "tempo of 1 BPM", 1.0, true, 0.5 },
        { "tempo of 0 BPM", 0.0, true, 0.5 },
        { "90 BPM", 90.0, true, 60.0 / 90.0 },
        { "dotted 1/4", 120.0, true, 0.75, { { "delayFeel", 1.0f } } },
        { "triplet 1/4", 120.0, true, 1.0 / 3.0, { { "delayFeel", 2.0f } } },
        { "dotted 1/8", 120.0, true, 0.375, { { "delaySync", 3.0f }, { "delayFeel", 1.0f } } },
        { "free 333 ms", 120.0, true, 0.333, { { "delayTimeMode", 1.0f }, { "delayMs", 333.0f } } },
        { "free 333 ms at 90 BPM, dotted",
          90.0,
          true,
          0.333,
          { { "delayTimeMode", 1.0f }, { "delayMs", 333.0f }, { "delayFeel", 1.0f } } },
        { "window's tempo without a host tempo", std::nullopt, true, 60.0 / 90.0, {}, 90.0 },
        { "window's tempo under a host tempo", 100.0, true, 0.6, {}, 90.0 },
    };

    for (const auto& c : cases)
    {
        TempoPlayHead head (c.bpm);
        const auto contribution = delayContribution (c.settings, c.withPlayHead ? &head : nullptr, 2,
                                                     (int) (rate * 0.8), impulse (1), 44100.0, c.manualTempo);
        const auto expected = (int) std::lround (c.expectedSeconds * rate);
        const auto peak = indexOfPeak (contribution, 0, 0, contribution.getNumSamples());
        EXPECT_NEAR (peak, expected, 4) << c.name;
        EXPECT_LT (peakIn (contribution, 0, 0, expected - 8), 1.0e-6f) << c.name << ": nothing before the repeat";
    }
}

// A host may send more samples than it announced. Here 1000 arrive where 64 were prepared, so each
// block splits into 15 pieces of 64 and one of 40, and that uneven split must not change a single
// bit. The 1/64 note delay is about 1378 samples, so repeats fall within the 4000 compared.
TEST (Processor, LongBlocksAreProcessedInPiecesExactlyAsShortOnes)
{
    constexpr int prepared = 64;
    const auto input = sine (440.0, rate, 0.5f);
    const std::initializer_list<Setting> settings { { "delayMix", 0.5f },
                                                    { "delayFeedback", 0.5f },
                                                    { "delaySync", 0.0f } };

    constexpr int length = 4000;

    auto reference = makeProcessor (2, rate, prepared, settings);
    auto expected = render (*reference, 2, length, prepared, input);

    auto processor = makeProcessor (2, rate, prepared, settings);
    auto actual = render (*processor, 2, length, 1000, input);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;

    // Without this check, a processor that passed only the dry signal on both paths would satisfy
    // the comparison above.
    auto dryOnly = makeProcessor (2, rate, prepared, { { "wet", 0.0f } });
    EXPECT_GT (rms (difference (actual, render (*dryOnly, 2, length, prepared, input)), 0, 0, length), 1.0e-3)
        << "the wet signal is not dropped";
}

// The delay stages run whole chunks at a time while their delays hold still and frame by frame
// while they move; single-sample blocks take the frame-by-frame path throughout. Delay times,
// pre-delays (across the sub-sample cross-fade), ping-pong and width change on the way.
TEST (Processor, ChunkedDelayPassesGiveTheSameBitsAsSingleFrames)
{
    // One step of the timeline: its settings are applied just before sample "at" is processed.
    // Steps must be in rising order and start on multiples of the prepared block size, because the
    // chunked loop sends whole blocks and would otherwise run into the next step.
    struct Change
    {
        int at;
        std::initializer_list<Setting> settings;
    };
    const Change changes[] {
        { 0, { { "delayMix", 0.6f }, { "delayFeedback", 0.7f }, { "delaySync", 2.0f }, { "preDelay", 0.6f } } },
        { 4096, { { "delaySync", 0.0f }, { "preDelay", 40.0f }, { "pingPong", 1.0f }, { "width", 0.4f } } },
        { 8192, { { "preDelay", 0.0f }, { "routing", 1.0f }, { "width", 0.0f }, { "delaySync", 4.0f } } },
    };
    constexpr int length = 12288;
    constexpr int prepared = 512;

    for (const auto numChannels : { 2, 1 })
    {
        auto chunked = makeProcessor (numChannels, rate, prepared);
        auto single = makeProcessor (numChannels, rate, prepared);
        // The fixed seed gives the same noise on each run, so a failing sample number can be
        // reproduced.
        juce::Random random (5);
        juce::AudioBuffer<float> input (numChannels, length);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                input.setSample (ch, i, 0.3f * (random.nextFloat() - 0.5f));

        // Both outputs start as copies of the input and are processed in place, piece by piece;
        // the input itself stays untouched for the level check at the end.
        auto chunkedOutput = input, singleOutput = input;
        juce::MidiBuffer midi;
        for (const auto& change : changes)
        {
            for (const auto& setting : change.settings)
            {
                setParameter (*chunked, setting.id, setting.plainValue);
                setParameter (*single, setting.id, setting.plainValue);
            }

            // A step lasts until the next one begins, and the last step until the end of the
            // signal. The pointer comparison works because the loop variable is a reference into
            // the changes array; a copy would break it.
            const auto end = &change == std::end (changes) - 1 ? length : (&change + 1)->at;
            for (int start = change.at; start < end; start += prepared)
            {
                // This buffer only refers to a stretch of the output and owns no samples, so
                // processing it writes straight into chunkedOutput.
                juce::AudioBuffer<float> block (chunkedOutput.getArrayOfWritePointers(), numChannels, start, prepared);
                chunked->processBlock (block, midi);
            }
            for (int i = change.at; i < end; ++i)
            {
                juce::AudioBuffer<float> frame (singleOutput.getArrayOfWritePointers(), numChannels, i, 1);
                single->processBlock (frame, midi);
            }
        }

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (chunkedOutput.getSample (ch, i), singleOutput.getSample (ch, i))
                    << numChannels << " channels, channel " << ch << ", sample " << i;
        EXPECT_GT (rms (difference (chunkedOutput, input), 0, 0, length), 1.0e-3) << "the effect did something";
    }
}

// A second prepareToPlay with another rate and block size must leave nothing of the first: neither
// sound held in the lines and filters nor values worked out for 44.1 kHz.
TEST (Processor, PreparingAgainAtANewRateRetunesForThatRate)
{
    const std::initializer_list<Setting> settings { { "delayFeedback", 0.3f }, { "preDelay", 10.0f } };
    auto fresh = makeProcessor (2, 96000.0, 256, settings);
    auto reused = makeProcessor (2, 44100.0, 512, settings);
    // Fills the chain with sound at the old rate, so that anything the second prepare fails to
    // clear shows up in the comparison.
    render (*reused, 2, 20000, 512, sine (300.0, 44100.0, 0.4f));
    reused->prepareToPlay (96000.0, 256);

    const auto input = impulse (1, 0.8f);
    const auto expected = render (*fresh, 2, 96000, 256, input);
    const auto actual = render (*reused, 2, 96000, 256, input);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 96000; ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;

    // Equal outputs would not reveal two instances that both kept a wrong delay time, so the
    // echo's place is checked on its own. A quarter note at 120 BPM is 0.5 s, which is 48000
    // samples at 96 kHz but only 22050 at 44.1 kHz.
    EXPECT_NEAR (indexOfPeak (delayContribution ({}, nullptr, 2, 60000, input, 96000.0), 0, 100, 59000), 48000, 8);
}

TEST (Processor, LowSampleRatesKeepTheFiltersBelowNyquist)
{
    // The default 20 kHz high cut lies above Nyquist below 40 kHz; the output must stay the dry
    // signal plus a finite wet one, also after coming down from a higher rate.
    auto reprepared = makeProcessor (2, 96000.0, 256);
    reprepared->prepareToPlay (22050.0, 256);

    for (const auto sampleRate : { 8000.0, 22050.0, 32000.0 })
    {
        auto fresh = makeProcessor (2, sampleRate, 256);
        for (auto* processor : { fresh.get(), reprepared.get() })
        {
            // The processor that came down from 96 kHz was prepared for 22050 Hz, so it takes part
            // in that round only.
            if (processor == reprepared.get() && sampleRate != 22050.0)
                continue;
            const auto input = sine (200.0, sampleRate, 0.3f);
            const auto out = render (*processor, 2, (int) sampleRate, 256, input);
            double error = 0.0;
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                // This must come before the maximum below: comparisons with NaN are false, so jmax
                // would keep the old error and the bad sample would go unnoticed.
                ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
                error = juce::jmax (error, (double) std::abs (out.getSample (0, i) - input (0, i)));
            }
            EXPECT_GT (error, 1.0e-3) << sampleRate << ": the wet signal is there";
            EXPECT_LT (error, 0.5) << sampleRate << ": and the dry is not lost";
        }
    }
}

// Follows one processor through sounding, idle and sounding again. The reported tail length goes
// along with it: 0 while idle and 40 s once awake.
TEST (Processor, FallsIdleAfterSilenceAndWakesOnSound)
{
    constexpr int block = 512;
    auto processor = makeProcessor (2, rate, block);
    render (*processor, 2, 4096, block, sine (220.0, rate, 0.5f));
    EXPECT_FALSE (processor->isIdle());

    // About two seconds of silence, then the reverb tail must have decayed below the threshold.
    const auto tail = render (*processor, 2, (int) (rate * 8), block, [] (int, int) { return 0.0f; });
    ASSERT_TRUE (processor->isIdle());
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 0.0);
    const auto lastSecond = (int) (rate * 7);
    // The comparison is with exactly zero over the eighth second: an idle processor given silence
    // puts out true silence, not a very quiet remainder.
    EXPECT_EQ (peakIn (tail, 0, lastSecond, (int) rate), 0.0f);
    EXPECT_EQ (peakIn (tail, 1, lastSecond, (int) rate), 0.0f);

    // Only one block is rendered, so the block that wakes the processor must itself carry the
    // sound; waking one block late would lose the start of a note.
    const auto woken = render (*processor, 2, block, block, sine (220.0, rate, 0.5f));
    EXPECT_FALSE (processor->isIdle());
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 40.0);
    EXPECT_GT (peakIn (woken, 0, 0, block), 0.1f);
}

// Idle comes after ceil(2 s · rate / prepared block size) silent blocks once the output is quiet:
// not one block sooner, and not later. With the wet signal off the output is quiet at once, and
// the shortest delay lets the tape line empty long before, so the count alone decides. Blocks
// shorter than prepared count as whole blocks.
TEST (Processor, FallsIdleExactlyAfterTwoSecondsOfSilentBlocks)
{
    struct Case
    {
        double sampleRate;
        int preparedBlock, blockUsed, silentBlocks;
    };
    const Case cases[] = {
        { 48000.0, 512, 512, 188 },  // 187.5 blocks
        { 44100.0, 256, 256, 345 },  // 344.5 blocks
        { 96000.0, 480, 480, 400 },  // exactly 400
        { 22050.0, 1024, 1024, 44 }, // 43.07 blocks
        { 48000.0, 512, 128, 188 },  // counted in blocks, not samples
    };
    const auto silence = [] (int, int) { return 0.0f; };
    for (const auto& c : cases)
    {
        const auto what =
            juce::String (c.sampleRate) + " Hz, " + juce::String (c.preparedBlock) + "/" + juce::String (c.blockUsed);
        auto processor = makeProcessor (2, c.sampleRate, c.preparedBlock, { { "wet", 0.0f }, { "delaySync", 0.0f } });
        render (*processor, 2, c.blockUsed, c.blockUsed, sine (440.0, c.sampleRate, 0.5f));
        for (int k = 1; k < c.silentBlocks; ++k)
        {
            render (*processor, 2, c.blockUsed, c.blockUsed, silence);
            ASSERT_FALSE (processor->isIdle()) << what << ": idle after only " << k << " silent blocks";
        }
        render (*processor, 2, c.blockUsed, c.blockUsed, silence);
        EXPECT_TRUE (processor->isIdle()) << what << ": not idle after " << c.silentBlocks << " silent blocks";
    }
}

// With a tail still sounding after two seconds, idle waits for the output to fall below 0.001:
// not while it is above, and not a block later. The same tail is followed by a twin whose input
// carries a click of 2e-5 in every block, just above the input's silence level of 1e-5, so that
// it never falls idle and its output differs by far less than the margin used here.
TEST (Processor, FallsIdleOnlyOnceTheTailIsBelowTheOutputThreshold)
{
    constexpr double idleRate = 22050.0;
    constexpr int block = 256;
    const std::initializer_list<Setting> longTail { { "wet", 1.0f }, { "size", 1.0f }, { "damp", 0.0f } };
    auto processor = makeProcessor (2, idleRate, block, longTail);
    auto twin = makeProcessor (2, idleRate, block, longTail);
    const auto loud = sine (330.0, idleRate, 0.9f);
    render (*processor, 2, 8 * block, block, loud);
    render (*twin, 2, 8 * block, block, loud);

    const auto limit = (int) std::ceil (2.0 * idleRate / block);
    constexpr float threshold = 0.001f, margin = 1.0e-4f;
    float previousPeak = 1.0f;
    int silentBlocks = 0;
    while (!processor->isIdle() && silentBlocks < 40 * limit)
    {
        render (*processor, 2, block, block, [] (int, int) { return 0.0f; });
        const auto reference = render (*twin, 2, block, block, [] (int, int i) { return i == 0 ? 2.0e-5f : 0.0f; });
        ++silentBlocks;
        const auto peak = juce::jmax (peakIn (reference, 0, 0, block), peakIn (reference, 1, 0, block));
        if (processor->isIdle())
        {
            EXPECT_LT (peak, threshold + margin) << "idle after " << silentBlocks << " blocks";
            break;
        }
        ASSERT_FALSE (twin->isIdle());
        if (silentBlocks >= limit)
        {
            EXPECT_GT (peak, threshold - margin) << "not idle after " << silentBlocks << " blocks";
        }
        previousPeak = peak;
    }
    ASSERT_TRUE (processor->isIdle());
    EXPECT_GT (silentBlocks, limit + 20) << "the fixture's tail must outlast the two seconds";
    EXPECT_GT (previousPeak, threshold - margin) << "the block before idle was still above the threshold";
}

// Waking from idle starts from a clean chain: every line, filter, envelope and the oversampler
// hold what a freshly prepared instance holds, so the same input gives the same bits. The long
// tail falls idle seconds after the minimum; the short one at the minimum, when the ducking
// envelope and the filters have not yet decayed to nothing on their own.
TEST (Processor, AfterIdleTheOutputEqualsAFreshInstances)
{
    constexpr int block = 256;
    constexpr double idleRate = 22050.0; // the idle detector waits two seconds: half the samples
    const std::initializer_list<Setting> longTail {
        { "drive", 0.6f },      { "delayMix", 0.5f }, { "delayFeedback", 0.6f }, { "delaySync", 2.0f },
        { "pingPong", 1.0f },   { "width", 0.4f },    { "preDelay", 20.0f },     { "lowcut", 150.0f },
        { "highcut", 9000.0f }, { "ducking", 0.8f },  { "size", 0.6f },          { "wet", 0.7f },
    };
    const std::initializer_list<Setting> shortTail {
        { "drive", 1.0f }, { "size", 0.0f }, { "ducking", 1.0f }, { "lowcut", 1000.0f }, { "wet", 1.0f },
    };

    juce::Random random (11);
    juce::AudioBuffer<float> fresh (2, 8192);
    // The noise spans about 0.45 either way for 2048 samples and about 0.05 after that, so the
    // ducking envelope has to both rise and fall within the comparison.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < fresh.getNumSamples(); ++i)
            fresh.setSample (ch, i, (i < 2048 ? 0.9f : 0.1f) * (random.nextFloat() - 0.5f));
    // Reads straight from the 8192 stored samples, so no render with this input may be longer than
    // that buffer.
    const auto newInput = [&fresh] (int ch, int i) { return fresh.getSample (ch, i); };
    const auto silence = [] (int, int) { return 0.0f; };

    for (const auto& settings : { longTail, shortTail })
        for (const auto numChannels : { 2, 1 })
        {
            const auto what = juce::String (&settings == &longTail ? "long" : "short") + " tail, " +
                              juce::String (numChannels) + " channels";
            auto woken = makeProcessor (numChannels, idleRate, block, settings);
            render (*woken, numChannels, 8192, block, sine (330.0, idleRate, 0.9f));
            int silentBlocks = 0;
            // Silence goes in one block at a time so that the new input follows directly on the
            // block that brought idle. The cap of 2000 blocks, about 23 s, ends the loop if idle
            // never comes, and the assertion after it then reports that.
            for (; !woken->isIdle() && silentBlocks < 2000; ++silentBlocks)
                render (*woken, numChannels, block, block, silence);
            ASSERT_TRUE (woken->isIdle()) << what;
            if (&settings == &shortTail)
            {
                EXPECT_LT (silentBlocks, (int) (2.5 * idleRate / block)) << what << ": idle soon after two seconds";
            }

            auto reference = makeProcessor (numChannels, idleRate, block, settings);
            const auto expected = render (*reference, numChannels, fresh.getNumSamples(), block, newInput);
            const auto actual = render (*woken, numChannels, fresh.getNumSamples(), block, newInput);
            for (int ch = 0; ch < numChannels; ++ch)
                for (int i = 0; i < fresh.getNumSamples(); ++i)
                    ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i))
                        << what << ", channel " << ch << ", sample " << i;
        }
}

TEST (Processor, WakingFromIdleSoundsLikeAFreshStartHoweverFarTheClearingGot)
{
    // The fall into idle clears the lines over the idle blocks that follow. Woken after none, a
    // few or all of them, the processor must sound exactly as if freshly prepared. An 8 s echo
    // makes the woken reads reach the part of the tape line the long loud lead-in wrote last.
    constexpr double wakeRate = 32000.0;
    constexpr int block = 256;
    // Declared ahead of the processors that are given its address, so it is destroyed after them.
    TempoPlayHead head (120.0);
    const std::initializer_list<Setting> settings { { "delaySync", 8.0f },     { "delayMix", 1.0f },
                                                    { "delayFeedback", 0.0f }, { "size", 0.0f },
                                                    { "wet", 1.0f },           { "preDelay", 100.0f } };
    const auto loud = sine (330.0, wakeRate, 0.5f);
    const auto silence = [] (int, int) { return 0.0f; };
    // Nine seconds let the 8 s echo come round and leave one more second in which old sound left
    // in the line would be heard.
    const auto wakeLength = (int) (9.0 * wakeRate);

    auto fresh = makeProcessor (2, wakeRate, block, settings, &head);
    const auto expected = render (*fresh, 2, wakeLength, block, loud);

    // Three blocks are 768 samples, under 25 ms of idle time, while 400 blocks are 3.2 s. With 0
    // the sound returns in the very next block after the fall into idle.
    for (const auto idleBlocks : { 0, 3, 400 })
    {
        auto processor = makeProcessor (2, wakeRate, block, settings, &head);
        render (*processor, 2, (int) (21.0 * wakeRate), block, loud);
        // The limit of 30 s leaves room for the 8 s echo to pass and for the idle detector's wait
        // after it.
        for (int b = 0; b < (int) (30.0 * wakeRate) / block && !processor->isIdle(); ++b)
            render (*processor, 2, block, block, silence);
        ASSERT_TRUE (processor->isIdle());
        render (*processor, 2, idleBlocks * block, block, silence);

        const auto actual = render (*processor, 2, wakeLength, block, loud);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < wakeLength; ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i))
                    << idleBlocks << " idle blocks, " << ch << ":" << i;
    }
    EXPECT_GT (peakIn (expected, 0, (int) (8.0 * wakeRate), block), 0.1f) << "the echo reads the line";
}

// Sound may come back at any point of the clear the fall into idle began: the lines run again at
// once, each block zeroing what its reads reach and then the rest of its piece, never more than
// the piece, and the output is a freshly prepared instance's, bit for bit. The wake points fall
// before, in and after each part of the clear (the tape line's 20 pieces, the pre-delay's one,
// the reverb's eight lines one a piece). The delay time then grows from 0.1 s to 2.15 s, so the
// tape's reads sweep past the two seconds of silence before the fall into what the loud lead-in
// left in the line (about as fast as the piece allows: the reads need all they reach).
TEST (Processor, WakingAtAnyPointOfTheClearHearsNothingOldAndClearsAPieceABlock)
{
    constexpr double wakeRate = 16000.0;
    constexpr int block = 256;
    constexpr std::uint64_t piece = 128 * block;
    const std::initializer_list<Setting> settings { { "delayTimeMode", 1.0f }, { "delayMs", 100.0f },
                                                    { "delayMix", 1.0f },      { "delayFeedback", 0.0f },
                                                    { "size", 0.0f },          { "wet", 1.0f },
                                                    { "preDelay", 100.0f } };
    const auto loud = sine (330.0, wakeRate, 0.5f);
    constexpr int wakeLength = 188 * block; // 3 s
    const auto silence = [] (int, int) { return 0.0f; };

    const auto wakeAndRender = [&] (QuorvaneSpaceAudioProcessor& processor, const juce::String& what)
    {
        setParameter (processor, "delayMs", 2150.0f);
        juce::AudioBuffer<float> output (2, wakeLength);
        for (int start = 0; start < wakeLength; start += block)
        {
            const auto cleared = processor.getSamplesCleared();
            const auto out = render (processor, 2, block, block, [&] (int ch, int i) { return loud (ch, start + i); });
            EXPECT_LE (processor.getSamplesCleared() - cleared, piece) << what << ", block at " << start;
            for (int ch = 0; ch < 2; ++ch)
                output.copyFrom (ch, start, out, ch, 0, block);
        }
        return output;
    };

    auto fresh = makeProcessor (2, wakeRate, block, settings);
    const auto expected = wakeAndRender (*fresh, "fresh");

    for (const auto idleBlocks : { 0, 1, 10, 19, 20, 21, 25, 28, 29, 60 })
    {
        const auto what = juce::String (idleBlocks) + " idle blocks";
        auto processor = makeProcessor (2, wakeRate, block, settings);
        render (*processor, 2, (int) (4.0 * wakeRate), block, loud);
        for (int b = 0; b < (int) (10.0 * wakeRate) / block && !processor->isIdle(); ++b)
            render (*processor, 2, block, block, silence);
        ASSERT_TRUE (processor->isIdle());
        for (int b = 0; b < idleBlocks; ++b)
        {
            const auto cleared = processor->getSamplesCleared();
            render (*processor, 2, block, block, silence);
            ASSERT_LE (processor->getSamplesCleared() - cleared, piece) << what;
        }

        const auto actual = wakeAndRender (*processor, what);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < wakeLength; ++i)
                ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << what << ", " << ch << ":" << i;
    }
}

// While the echo is on its way the input and output are both quiet, which looks like the end of
// the sound. Going idle then would clear the line and lose the repeat, so the processor must stay
// awake for sound still held there.
TEST (Processor, LongEchoesSurviveTheSilenceBeforeThem)
{
    // "4 Bars" at 120 BPM: the repeat comes 8 s later, long after the idle detector's two seconds.
    TempoPlayHead head (120.0);
    const auto repeat = (int) (8.0 * rate);
    auto processor = makeProcessor (2, rate, 512,
                                    { { "delaySync", 8.0f },
                                      { "delayMix", 1.0f },
                                      { "delayFeedback", 0.5f },
                                      { "wet", 1.0f },
                                      { "routing", 1.0f } },
                                    &head);
    // Two repeats take 705600 samples; the extra 4096 make room for the window around the second
    // one.
    const auto output = render (*processor, 2, repeat * 2 + 4096, 512, impulse (3, 0.9f));

    EXPECT_GT (peakIn (output, 0, repeat - 64, 256), 0.05f) << "first repeat";
    EXPECT_GT (peakIn (output, 0, 2 * repeat - 64, 256), 0.01f) << "second repeat";
    // A quiet stretch halfway to the first repeat shows that the peaks found above are separate
    // repeats and not one long tail.
    EXPECT_LT (peakIn (output, 0, repeat / 2, 4096), 1.0e-3f) << "silence between";
}

// An empty line holds nothing back: silence from the start, or a faint sound after an idle
// transition, falls idle after the usual two seconds even with "4 Bars" (8 s) of delay.
TEST (Processor, AnEmptyTapeLineDoesNotHoldIdleOff)
{
    constexpr int block = 512;
    TempoPlayHead head (120.0);
    const auto silence = [] (int, int) { return 0.0f; };
    // Feeds silence and returns the time at the end of the block in which idle was reached. If
    // that does not happen within 20 s it returns 20, which fails the upper limits below but would
    // pass a lower one.
    const auto secondsUntilIdle = [&] (QuorvaneSpaceAudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int blocks = 1; blocks * block < (int) (20 * rate); ++blocks)
        {
            // processBlock leaves its output in this buffer; without clearing, that output would
            // go back in as the next input and the processor would not hear silence.
            buffer.clear();
            processor.processBlock (buffer, midi);
            if (processor.isIdle())
                return blocks * block / rate;
        }
        return 20.0;
    };

    auto processor = makeProcessor (2, rate, block,
                                    { { "delaySync", 8.0f }, { "delayMix", 1.0f }, { "delayFeedback", 0.0f } }, &head);
    EXPECT_LT (secondsUntilIdle (*processor), 2.5) << "silence from the start";

    // A loud sound still holds idle off until its echo has left the line...
    render (*processor, 2, block, block, sine (220.0, rate, 0.5f));
    EXPECT_GT (secondsUntilIdle (*processor), 8.0) << "a real echo on its way";
    // Needed beside the lower limit above, since a processor that never fell idle would return 20
    // s and pass it.
    ASSERT_TRUE (processor->isIdle());

    // ...but a block too faint to write the line loudly, after the idle transition emptied it, does not.
    render (*processor, 2, block, block, sine (220.0, rate, 1.0e-4f));
    // The faint block must still wake the processor; otherwise the next measurement would end at
    // its first block without testing anything.
    ASSERT_FALSE (processor->isIdle());
    EXPECT_LT (secondsUntilIdle (*processor), 2.5) << "after the idle transition";

    processor->releaseResources();
    processor->prepareToPlay (rate, block);
    render (*processor, 2, block, block, silence);
    EXPECT_LT (secondsUntilIdle (*processor), 2.5) << "after release and prepare";
}

// One block of the largest finite floats must not silence the effect after that block: every
// stage (drive, delay with feedback and ping-pong, reverb in either routing, width, ducking,
// the output clip) in mono and stereo, and the wet chain alone with the dry killed.
TEST (Processor, HugeFiniteInputSilencesNothingBeyondItsBlock)
{
    constexpr int block = 256;
    constexpr auto big = std::numeric_limits<float>::max();
    // Each sample is finite, but adding two of them gives infinity, and infinity minus infinity
    // gives NaN, which feedback would keep going round. The patterns differ in sign between
    // samples and between channels, so sums and differences of neighbours and of left and right
    // each overflow in some case.
    const std::function<float (int, int)> patterns[] {
        [] (int, int i) { return (i % 2) != 0 ? big : -big; },
        [] (int ch, int i) { return ((i + ch) % 2) != 0 ? -big : big; },
        [] (int, int) { return big; },
        [] (int, int) { return -big; },
        [] (int ch, int) { return ch == 0 ? big : -big; },
    };
    const std::initializer_list<Setting> stages[] {
        {},
        { { "drive", 1.0f },
          { "delayMix", 1.0f },
          { "delayFeedback", 0.9f },
          { "pingPong", 1.0f },
          { "width", 1.0f },
          { "ducking", 1.0f },
          { "size", 1.0f },
          { "delaySync", 0.0f } },
        { { "routing", 1.0f },
          { "delayMix", 1.0f },
          { "delayFeedback", 0.9f },
          { "width", 0.0f },
          { "delaySync", 0.0f } },
        { { "killDry", 1.0f }, { "wet", 1.0f }, { "delayMix", 1.0f }, { "delaySync", 0.0f } },
    };

    for (const auto channels : { 1, 2 })
        for (size_t s = 0; s < std::size (stages); ++s)
            for (size_t p = 0; p < std::size (patterns); ++p)
            {
                auto processor = makeProcessor (channels, rate, block, stages[s]);
                const auto normal = sine (441.0, rate, 0.5f);
                // The huge block comes once the wet chain alone sounds (its first echo is at 31 ms).
                const auto input = [&] (int ch, int i)
                { return i / block == 10 ? patterns[p](ch, i) : normal (ch, i); };
                const auto output = render (*processor, channels, 50 * block, block, input);

                for (int ch = 0; ch < channels; ++ch)
                {
                    // Covers the huge block too: even there the output must be finite and below
                    // full scale, not merely recover afterwards.
                    for (int i = 0; i < output.getNumSamples(); ++i)
                        ASSERT_TRUE (std::isfinite (output.getSample (ch, i)) &&
                                     std::abs (output.getSample (ch, i)) < 1.0f)
                            << channels << " channels, stages " << s << ", pattern " << p << " at " << ch << ":" << i;
                    // Checks block by block, because a dropout of a single block would vanish in a
                    // peak taken over the whole rest. The 441 Hz sine repeats every 100 samples,
                    // so each block of 256 holds at least two full periods and the input never
                    // explains a silent one.
                    for (int b = 11; b < 50; ++b)
                        ASSERT_GT (peakIn (output, ch, b * block, block), 0.05f)
                            << channels << " channels, stages " << s << ", pattern " << p << ": block " << b
                            << " of channel " << ch << " is silent";
                }
            }
}

// One NaN on the left and one infinity on the right must act exactly like zeros in their place,
// with the rest of the block kept. Feedback and the ducking envelope are switched on because they
// carry values forward, so one bad value let in would stay there.
TEST (Processor, ANonFiniteInputSampleDoesNotSilenceTheEffect)
{
    const auto withGlitch = [] (int channel, int index)
    {
        if (index == 100)
            return channel == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
        return 0.5f * (float) std::sin (0.05 * index);
    };
    const auto repaired = [&] (int channel, int index) { return index == 100 ? 0.0f : withGlitch (channel, index); };

    const std::initializer_list<Setting> settings { { "delayMix", 0.5f },
                                                    { "delayFeedback", 0.6f },
                                                    { "ducking", 1.0f } };
    auto glitched = makeProcessor (2, rate, 256, settings);
    auto clean = makeProcessor (2, rate, 256, settings);
    const auto actual = render (*glitched, 2, 30000, 256, withGlitch);
    const auto expected = render (*clean, 2, 30000, 256, repaired);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 30000; ++i)
            ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << ch << ":" << i;
    // Confirms that sound is still there long after sample 100, since two silent outputs would
    // also be equal.
    EXPECT_GT (peakIn (actual, 0, 20000, 10000), 0.3f);
}

TEST (Processor, NothingNonFiniteOrAboveFullScaleReachesTheOutput)
{
    // The kind of bad input changes every 97 samples, and the channels are one kind apart: at the
    // start the left gets infinity while the right gets minus infinity. As 97 shares no factor
    // with the block size of 128, the changes fall at varying places within blocks. The last kind
    // is an ordinary overload that flips between 4 and -4.
    const auto hostile = [] (int channel, int index)
    {
        switch ((index / 97 + channel) % 5)
        {
            case 0:
                return std::numeric_limits<float>::infinity();
            case 1:
                return -std::numeric_limits<float>::infinity();
            case 2:
                return std::numeric_limits<float>::quiet_NaN();
            case 3:
                return 1.0e30f;
            default:
                return (index % 2) != 0 ? 4.0f : -4.0f;
        }
    };

    for (const auto channels : { 1, 2 })
    {
        auto processor = makeProcessor (channels, rate, 128,
                                        { { "drive", 1.0f },
                                          { "delayFeedback", 0.9f },
                                          { "delayMix", 1.0f },
                                          { "wet", 1.0f },
                                          { "size", 1.0f },
                                          { "pingPong", 1.0f } });
        const auto output = render (*processor, channels, 20000, 128, hostile);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < output.getNumSamples(); ++i)
            {
                const auto y = output.getSample (ch, i);
                ASSERT_TRUE (std::isfinite (y)) << ch << ":" << i;
                // The limit is strict: even the loudest output stays below 1.0 and does not touch
                // it.
                ASSERT_LT (std::abs (y), 1.0f) << ch << ":" << i;
            }
    }
}
} // namespace
