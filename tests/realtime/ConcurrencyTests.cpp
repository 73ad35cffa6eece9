/*
 * Stress tests that run the processor's audio calls alongside a second thread. One drains the
 * scope feeds from a reader thread while the test thread prepares, plays and falls silent; the
 * other runs audio in a thread of its own while the test thread changes states, programs and
 * parameters. The threads share atomics: a flag that ends the worker's loop, and counters of
 * faults and progress. Faults are only counted while the threads run and are judged after the
 * join.
 */
#include "TestUtilities.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// The caller keeps the phase, so the tone runs on across blocks and changes of block size instead
// of restarting with a click.
void fillSine (juce::AudioBuffer<float>& buffer, float level, int& phase)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++phase)
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, level * std::sin (0.05f * (float) phase));
}

// Random values a host could send: switches and choices land on one of their steps.
void setAll (QuorvaneSpaceAudioProcessor& processor, juce::Random& r)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto steps = parameter->getNumSteps();
        const auto discrete = parameter->isDiscrete() || parameter->isBoolean();
        // With 4 steps the values are 0, 1/3, 2/3 and 1. A parameter that reports a single step
        // takes the free random value, which also avoids dividing by zero.
        parameter->setValueNotifyingHost (discrete && steps > 1 ? (float) r.nextInt (steps) / (float) (steps - 1)
                                                                : r.nextFloat());
    }
}
} // namespace

// The scope's reader drains both feeds while the audio side empties them on prepareToPlay and on
// the fall into idle: every read must stay inside the buffers and return what was written.
TEST (RealtimeScopeFeeds, ReaderSurvivesResetsFromTheAudioSide)
{
    QuorvaneSpaceAudioProcessor processor;
    VozizTest::setLayout (processor, 2);
    // A short, dark room so that silence turns into idle quickly.
    VozizTest::setParameter (processor, "size", 0.0f);
    VozizTest::setParameter (processor, "damp", 1.0f);

    std::atomic<bool> done { false };
    std::atomic<int> badCounts { 0 }, badValues { 0 }, overfull { 0 };
    std::atomic<juce::int64> totalRead { 0 };

    std::thread reader (
        [&]
        {
            std::array<float, 8192> destination {};
            juce::Random r (3);
            while (!done.load())
            {
                for (auto* fifo : { &processor.inputScopeFifo, &processor.outputScopeFifo })
                {
                    // A feed may report at most one sample less than its capacity.
                    if (fifo->getNumReady() > ScopeFifo::capacity - 1)
                        ++overfull;
                    // Between 1 and 4096 samples, which fits the destination of 8192.
                    const auto wanted = 1 + r.nextInt (4096);
                    const auto got = fifo->read (destination.data(), wanted);
                    if (got < 0 || got > wanted)
                        ++badCounts;
                    // Clamped so that a wrong count is recorded above without also making this
                    // scan leave the requested part of the array.
                    for (int i = 0; i < juce::jlimit (0, wanted, got); ++i)
                        if (!std::isfinite (destination[(size_t) i]) || std::abs (destination[(size_t) i]) > 1.0f)
                            ++badValues;
                    totalRead += got;
                }
            }
        });

    juce::MidiBuffer midi;
    int phase = 0;
    int idleTransitions = 0;
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    const int blockSizes[] = { 64, 256, 480, 1024 };
    for (int cycle = 0; cycle < 6; ++cycle)
    {
        const auto blockSize = blockSizes[cycle % 4];
        processor.prepareToPlay (rates[cycle % 3], blockSize);
        juce::AudioBuffer<float> block (2, blockSize);

        for (int b = 0; b < 40; ++b)
        {
            fillSine (block, 0.5f, phase);
            processor.processBlock (block, midi);
        }

        // Up to 20 seconds of silence: at 44.1 kHz and 64 samples that is 882000 / 64 = 13781
        // blocks. The limit lets a processor that stays awake fail the count of idle transitions
        // instead of hanging the test.
        const auto maxSilentBlocks = (int) (rates[cycle % 3] * 20.0) / blockSize;
        for (int b = 0; b < maxSilentBlocks && !processor.isIdle(); ++b)
        {
            block.clear();
            processor.processBlock (block, midi);
        }
        idleTransitions += processor.isIdle() ? 1 : 0;

        // Wake up again so that the next reset meets a filling feed.
        for (int b = 0; b < 10; ++b)
        {
            fillSine (block, 0.5f, phase);
            processor.processBlock (block, midi);
        }
    }

    // The reader uses the processor and the counters by reference, so it must be joined before
    // they go out of scope.
    done = true;
    reader.join();

    EXPECT_EQ (idleTransitions, 6);
    EXPECT_EQ (badCounts.load(), 0);
    EXPECT_EQ (badValues.load(), 0);
    EXPECT_EQ (overfull.load(), 0);
    EXPECT_GT (totalRead.load(), 0);
}

// Audio runs without pause while another thread restores states, selects programs and moves
// parameters; the last restore must win and the output must stay finite and bounded throughout.
TEST (RealtimeConcurrency, StateProgramsAndParametersWhileProcessing)
{
    QuorvaneSpaceAudioProcessor target;
    juce::Random r (2024);
    // A fixed seed and one generator for both states: they hold different values, yet the same
    // ones on each run.
    setAll (target, r);
    juce::MemoryBlock targetState;
    target.getStateInformation (targetState);
    ASSERT_FALSE (targetState.isEmpty()) << "getStateInformation wrote no state";

    QuorvaneSpaceAudioProcessor other;
    setAll (other, r);
    juce::MemoryBlock otherState;
    other.getStateInformation (otherState);
    ASSERT_FALSE (otherState.isEmpty()) << "getStateInformation wrote no state";

    QuorvaneSpaceAudioProcessor processor;
    VozizTest::setLayout (processor, 2);
    processor.prepareToPlay (48000.0, 256);

    // ASSERT macros return from the test, and destroying a std::thread that is still joinable ends
    // the program, so they stand only before the thread starts and after the join.
    std::atomic<bool> done { false };
    std::atomic<int> badSamples { 0 };
    std::atomic<juce::int64> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, 256);
            juce::MidiBuffer midi;
            juce::Random noise (8);
            while (!done.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        block.setSample (ch, i, 0.8f * (2.0f * noise.nextFloat() - 1.0f));
                processor.processBlock (block, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                    {
                        const auto y = block.getSample (ch, i);
                        // A magnitude of exactly 1.0 already counts as bad.
                        if (!std::isfinite (y) || std::abs (y) >= 1.0f)
                            ++badSamples;
                    }
                ++blocks;
            }
        });

    // At least three seconds and at least a hundred blocks of overlap, however slow the build.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (3);
    int round = 0;
    while (std::chrono::steady_clock::now() < until || blocks.load() < 100)
    {
        switch (round++ % 3)
        {
            case 0:
                setAll (processor, r);
                break;
            case 1:
                // nextInt needs a positive bound, so without programs this selects index 0.
                processor.setCurrentProgram (r.nextInt (juce::jmax (1, processor.getNumPrograms())));
                break;
            default:
                processor.setStateInformation (otherState.getData(), (int) otherState.getSize());
                break;
        }
    }
    processor.setStateInformation (targetState.getData(), (int) targetState.getSize());
    // The block under way at the restore may count as the first of the four, which leaves at least
    // three that run wholly after it.
    const auto blocksAtRestore = blocks.load();
    while (blocks.load() < blocksAtRestore + 4)
        std::this_thread::yield();

    done = true;
    audio.join();

    EXPECT_EQ (badSamples.load(), 0);
    const auto& expected = target.getParameters();
    const auto& actual = processor.getParameters();
    ASSERT_EQ (actual.size(), expected.size());
    for (int i = 0; i < actual.size(); ++i)
        EXPECT_NEAR (actual[i]->getValue(), expected[i]->getValue(), 1.0e-4f) << actual[i]->getName (64);
    EXPECT_EQ (processor.currentProgramName, target.currentProgramName);
}
