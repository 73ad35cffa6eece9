/*
 * Runs the processor's audio callback on the test thread with the heap and lock counters armed,
 * and fails if a block allocates, frees or, where countable, locks. The fixture prepares one
 * processor for each layout and adds up the counts of all its armed blocks, so a test does its
 * disturbing work first and checks the totals once at the end. That work happens either between
 * blocks, outside the armed scope, or on a Background thread that loops beside the audio. Counting
 * is per thread, so what the second thread allocates does not show up; the self-test proves this
 * before the other results can mean anything.
 */
#include "RealtimeGuard.h"
#include "TestUtilities.h"

#include "state/PresetSession.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
// Storing through a volatile pointer keeps the compiler from removing a matched new and delete,
// which it may otherwise do, leaving nothing to count. Two threads write it in the self-test, but
// never at once: the step counter and the join keep them apart.
void* volatile escape = nullptr;

// A prepared processor whose blocks are processed with the allocation and lock counters armed.
class RealtimeProcessor : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        numChannels = GetParam();
        VozizTest::setLayout (processor, numChannels);
        processor.prepareToPlay (48000.0, blockSize);
        // The block gets its memory here, while nothing is armed, so the counts hold only what
        // processBlock itself does.
        block.setSize (numChannels, blockSize);
    }

    void fillNoise (juce::AudioBuffer<float>& buffer, float level)
    {
        // nextFloat lies in [0, 1), so the samples lie in [-level, level): 0.25 at level 0.5 gives
        // -0.25.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
    }

    void processArmed (juce::AudioBuffer<float>& buffer)
    {
        // The scope covers the processBlock call alone and adds its counts to `seen` on leaving.
        // Anything else done here would be charged to the processor.
        RealtimeGuard::ScopedArm scope (seen);
        processor.processBlock (buffer, midi);
    }

    void processNoiseBlocks (int count, float level = 0.5f)
    {
        for (int b = 0; b < count; ++b)
        {
            // processBlock overwrites the block with its output, so each pass needs fresh noise.
            fillNoise (block, level);
            processArmed (block);
        }
    }

    void setRandomParameters (juce::Random& r)
    {
        // Covers every parameter, switches such as bypass and freeze included. Notifying listeners
        // may lock, so this has to run unarmed or on another thread.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (r.nextFloat());
    }

    void expectRealtimeSafe() const
    {
        // `seen` is never reset, so these totals cover every armed block since SetUp.
        EXPECT_EQ (seen.allocations, 0) << "heap allocations in processBlock";
        EXPECT_EQ (seen.deallocations, 0) << "heap releases in processBlock";
        // Where locks are not counted the total stays zero and would prove nothing.
        if (RealtimeGuard::countsLocks())
        {
            EXPECT_EQ (seen.locks, 0) << "lock calls in processBlock";
        }
    }

    static constexpr int blockSize = 512;
    int numChannels = 2;
    QuorvaneSpaceAudioProcessor processor;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    juce::Random random { 1234 };
    RealtimeGuard::Counts seen;
};

// Runs `work` repeatedly on a second thread until the returned stopper is called.
class Background
{
public:
    // The thread holds `this`, so the object has to stay where it was built. The flag is read only
    // between two runs of `work`, so a run once begun is finished before the thread ends.
    template <typename Work>
    explicit Background (Work work) :
        thread (
            [this, work]() mutable
            {
                while (!stop.load())
                    work();
            })
    {
    }

    ~Background() { join(); }

    void join()
    {
        // The joinable test lets a test call join() itself and the destructor call it again
        // without harm.
        stop = true;
        if (thread.joinable())
            thread.join();
    }

private:
    // Declared before the thread: members are built in this order, and the thread reads the flag
    // as soon as it starts.
    std::atomic<bool> stop { false };
    std::thread thread;
};
} // namespace

TEST (RealtimeGuardSelfTest, CountsOnlyOnTheArmedThread)
{
    // Handshake: 0 while this thread is not yet armed, 1 once it is, 2 when the other thread has
    // finished its heap and lock calls.
    std::atomic<int> step { 0 };
    std::thread other (
        [&step]
        {
            while (step.load() != 1)
                std::this_thread::yield();
            escape = new int (1);
            delete static_cast<int*> (escape);
            std::mutex m;
            m.lock();
            m.unlock();
            step = 2;
        });

    RealtimeGuard::Counts seen;
    {
        RealtimeGuard::ScopedArm scope (seen);
        // Released only after arming, so the other thread's calls surely fall inside this thread's
        // armed time.
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
    }
    other.join();
    EXPECT_EQ (seen.allocations, 0) << "another thread's allocation was counted";
    EXPECT_EQ (seen.locks, 0) << "another thread's lock was counted";

    {
        // The same kinds of call on the armed thread have to be counted, or the zeros above would
        // only show a dead counter.
        RealtimeGuard::ScopedArm scope (seen);
        escape = new int (7);
        delete static_cast<int*> (escape);
        escape = new float[3];
        delete[] static_cast<float*> (escape);
        std::mutex m;
        m.lock();
        m.unlock();
    }
    // Two news and two deletes set the lower bound. One lock() makes exactly one lock; the unlock
    // must not count.
    EXPECT_GE (seen.allocations, 2);
    EXPECT_GE (seen.deallocations, 2);
    if (RealtimeGuard::countsLocks())
    {
        EXPECT_EQ (seen.locks, 1);
    }
}

TEST_P (RealtimeProcessor, ParametersMovedBetweenEveryBlock)
{
    juce::Random r (99);
    for (int b = 0; b < 400; ++b)
    {
        setRandomParameters (r);
        processNoiseBlocks (1);
    }
    expectRealtimeSafe();
}

// Freeze switched on at the heaviest setting, held through blocks of odd lengths, a clear and a
// bypass while frozen, and switched off again, its switch moved from the host's side meanwhile.
TEST_P (RealtimeProcessor, FreezeAutomatedWhileAudioRuns)
{
    for (const auto& setting : VozizTest::heaviestLoad)
        VozizTest::setParameter (processor, setting.id, setting.plainValue);
    // Eight noise blocks first, so that the chain holds sound when the freeze comes on.
    processNoiseBlocks (8);
    const auto set = [this] (const char* id, float value) { VozizTest::setParameter (processor, id, value); };
    // Alternating 512 and 37 samples shifts the block boundaries. The 24 pairs of a step make 24 *
    // 549 = 13176 samples, about 0.27 s.
    juce::AudioBuffer<float> odd (numChannels, 37);
    // The order matters: clear and bypass are each pressed and released while freeze is still on,
    // and the last two steps switch it on and off once more.
    const std::pair<const char*, float> steps[] { { "freeze", 1.0f }, { "clear", 1.0f },  { "clear", 0.0f },
                                                  { "bypass", 1.0f }, { "bypass", 0.0f }, { "freeze", 0.0f },
                                                  { "freeze", 1.0f }, { "freeze", 0.0f } };
    for (const auto& [id, value] : steps)
    {
        set (id, value);
        for (int b = 0; b < 24; ++b)
        {
            fillNoise (block, 0.5f);
            processArmed (block);
            fillNoise (odd, 0.5f);
            processArmed (odd);
        }
    }
    expectRealtimeSafe();
}

TEST_P (RealtimeProcessor, ParametersMovedFromAnotherThread)
{
    juce::Random r (7);
    // Only the background thread uses `r` from here on. It is declared first and so outlives the
    // thread, which is joined even if the test leaves early.
    Background automation ([this, &r] { setRandomParameters (r); });
    processNoiseBlocks (600);
    automation.join();
    expectRealtimeSafe();
}

TEST_P (RealtimeProcessor, ProgramChangesFromAnotherThread)
{
    int program = 0;
    Background host (
        [this, &program]
        {
            processor.setCurrentProgram (program);
            // The lower limit of 1 keeps the remainder from dividing by zero if there are no
            // programs.
            program = (program + 1) % juce::jmax (1, processor.getNumPrograms());
        });
    processNoiseBlocks (600);
    host.join();
    expectRealtimeSafe();
}

TEST_P (RealtimeProcessor, StateRestoreFromAnotherThread)
{
    juce::Random r (5);
    setRandomParameters (r);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    // Moves the processor off the saved random state before the restores begin.
    processor.setCurrentProgram (0);

    Background host ([this, &saved] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); });
    processNoiseBlocks (600);
    host.join();
    expectRealtimeSafe();
}

// The preset session (gestures recorded as undo steps, A/B switches, undo and redo, saving with
// the slots) runs beside the audio, and a host's automation delivered on the audio thread itself
// reaches no part of it: no block allocates or locks.
TEST_P (RealtimeProcessor, PresetSessionWorkBesideTheAudioAndAutomationOnIt)
{
    auto& session = processor.getPresetSession();
    auto* drive = processor.apvts.getParameter ("drive");
    auto* wet = processor.apvts.getParameter ("wet");
    juce::Random r (11);
    Background window (
        [&]
        {
            drive->beginChangeGesture();
            drive->setValueNotifyingHost (r.nextFloat());
            drive->endChangeGesture();
            session.switchSlot();
            session.undo();
            session.redo();
            juce::MemoryBlock state;
            processor.getStateInformation (state);
        });

    // Kept apart from `seen`, because delivering automation is allowed a few locks and
    // processBlock none.
    RealtimeGuard::Counts automation;
    for (int b = 0; b < 600; ++b)
    {
        fillNoise (block, 0.5f);
        {
            RealtimeGuard::ScopedArm scope (automation);
            // A sawtooth from 0 to 0.99 over 100 blocks, so the value differs from one block to
            // the next.
            const auto value = (float) (b % 100) / 100.0f;
            wet->setValue (value);
            wet->sendValueChangedMessageToListeners (value);
        }
        processArmed (block);
    }
    // The session belongs to the window thread until this join; only then may canUndo be asked
    // here.
    window.join();
    expectRealtimeSafe();
    EXPECT_TRUE (session.canUndo());

    // Delivering the automation allocates nothing; its only locks are the framework's own two
    // around its listener lists (the parameter's and the processor's), none of the session's.
    EXPECT_EQ (automation.allocations, 0);
    EXPECT_EQ (automation.deallocations, 0);
    if (RealtimeGuard::countsLocks())
    {
        // Two locks for each of the 600 deliveries, 1200 at most.
        EXPECT_LE (automation.locks, 2 * 600);
    }
}

TEST_P (RealtimeProcessor, IdleTransitionAndWakeUp)
{
    processNoiseBlocks (50);

    // Silence until the processor falls idle; the reverb and the echo decide how long that takes.
    block.clear();
    bool wentIdle = false;
    // 48000 * 30 / 512 gives 2812 blocks, just under 30 s. The loop ends at the first idle block.
    for (int b = 0; b < 48000 * 30 / blockSize && !wentIdle; ++b)
    {
        // Cleared on every pass, since the block still holds the tail written by the last one,
        // which would be fed back as input.
        block.clear();
        processArmed (block);
        wentIdle = processor.isIdle();
    }
    ASSERT_TRUE (wentIdle) << "no idle transition within 30 s of silence";
    // The block in which idle was reached has to be exactly zero, not merely quiet.
    EXPECT_EQ (block.getMagnitude (0, blockSize), 0.0f);

    processNoiseBlocks (50);
    EXPECT_FALSE (processor.isIdle());
    EXPECT_GT (block.getMagnitude (0, blockSize), 0.0f);
    expectRealtimeSafe();
}

TEST_P (RealtimeProcessor, BlocksLargerThanPrepared)
{
    // From one sample over the prepared 512 to nearly twenty times as much. Each buffer is
    // allocated before arming.
    for (const auto length : { blockSize + 1, 2 * blockSize, 4096, 10000 })
    {
        juce::AudioBuffer<float> large (numChannels, length);
        fillNoise (large, 0.5f);
        processArmed (large);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                ASSERT_TRUE (std::isfinite (large.getSample (ch, i)));
    }
    expectRealtimeSafe();
}

INSTANTIATE_TEST_SUITE_P (Layouts, RealtimeProcessor, ::testing::Values (1, 2),
                          [] (const auto& testInfo) { return testInfo.param == 1 ? "Mono" : "Stereo"; });
