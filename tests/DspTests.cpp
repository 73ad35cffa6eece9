/*
 * Checks the audio code by numbers: the drive curve, tape delay, reverb, output stage and the
 * sample feeds of the scope. Some tests drive a class directly, while others render a whole
 * processor and isolate its wet part by subtracting a second render with the wet at 0. The tests
 * of staged clearing start a reset, spend it in budgeted pieces while the line or reverb already
 * runs, and compare the output bit for bit with a twin that was reset at once. Random input comes
 * from fixed seeds, so a failure repeats. Sample positions are counted at 44.1 kHz unless a test
 * sets another rate.
 */
#include "TestUtilities.h"

#include "engine/DriveShaper.h"
#include "engine/RingClear.h"
#include "engine/SimdTargets.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <thread>
#include <vector>

using namespace VozizTest;

namespace
{
// Many literals below depend on this value: 22050 samples are half a second and 20 ms are 882
// samples, so changing it means changing them too.
constexpr double rate = 44100.0;
const auto silence = [] (int, int) { return 0.0f; };

//==============================================================================
// Drive and tape delay

struct CurveCase
{
    // The extremes expected when a full-scale sine goes through the curve. The two signs are
    // listed apart because at full drive the curve is not symmetrical.
    float drive, positivePeak, negativePeak;
};

// One sine cycle is taken in 4000 points, so points 1000 and 3000 land on +1 and -1 and the ends
// of the input range are really reached. The expected peak at drive 0 is tanh (1) = 0.76159.
TEST (Drive, CurvePeaksAtBothEndsOfTheRange)
{
    const CurveCase cases[] = { { 0.0f, 0.76159f, -0.76159f }, { 1.0f, 0.497f, -0.712f } };
    for (const auto& c : cases)
    {
        const auto curve = DriveCurve::forDrive (c.drive);
        // Both start outside what the curve can return, on the wrong side, so the first point
        // replaces them.
        float high = -10.0f, low = 10.0f;
        for (int i = 0; i < 4000; ++i)
        {
            const auto y = curve ((float) std::sin (2.0 * juce::MathConstants<double>::pi * i / 4000.0));
            high = juce::jmax (high, y);
            low = juce::jmin (low, y);
        }
        EXPECT_NEAR (high, c.positivePeak, 1.0e-3f) << "drive " << c.drive;
        EXPECT_NEAR (low, c.negativePeak, 1.0e-3f) << "drive " << c.drive;
        // Exact, not near: a curve that moved zero would turn silence into a constant offset.
        EXPECT_EQ (curve (0.0f), 0.0f);
    }
}

TEST (Drive, DcBlockerRemovesAConstantOffset)
{
    DcBlocker blocker;
    // The coefficient for a 10 Hz corner: 2 pi * 10 / 44100 is 0.0014248, and e to the minus that
    // is 0.998576.
    blocker.r = std::exp (-2.0f * juce::MathConstants<float>::pi * 10.0f / (float) rate);
    EXPECT_NEAR (blocker.r, 0.998576f, 1.0e-6f);
    // Starts well above the limit checked at the end, so the test cannot pass without the loop
    // having brought it down.
    float y = 1.0f;
    // One second of a constant 0.5. With r as the decay per sample, r to the power 44100 is about
    // e^-63, so nothing measurable of the offset should be left.
    for (int i = 0; i < (int) rate; ++i)
        y = blocker.process (0.5f);
    EXPECT_LT (std::abs (y), 1.0e-3f);
}

TEST (TapeDelay, OneRepeatAtFeedbackZeroAndItIsBandLimited)
{
    // Half a second at 44.1 kHz, the delay time the helper's defaults are expected to give. Three
    // times that is rendered so that a second repeat would have room to show.
    const auto repeat = 22050;
    const auto contribution = delayContribution ({}, nullptr, 2, repeat * 3, impulse (1, 0.5f));
    EXPECT_NEAR (indexOfPeak (contribution, 0, 0, repeat * 3), repeat, 4);
    EXPECT_GT (peakIn (contribution, 0, repeat - 16, 64), 0.1f);
    // The window runs from 42100 to 46100, around 44100 where a second repeat would fall.
    EXPECT_LT (peakIn (contribution, 0, repeat * 2 - 2000, 4000), 1.0e-4f) << "no second repeat";

    // Steady sines in the linear range: the repeat keeps the middle band and loses both ends.
    const auto gainAt = [] (double frequency)
    {
        // Measured from 26000 to 30000: the repeat starts at 22050, so the filters have had almost
        // 4000 samples to settle, and a second repeat could not come before 44100. Dividing by
        // 0.05 / sqrt (2), the level of the input sine, turns the result into a gain.
        const auto out = delayContribution ({}, nullptr, 2, 30000, sine (frequency, rate, 0.05f));
        return rms (out, 0, 26000, 4000) / (0.05 / std::sqrt (2.0));
    };
    const auto mid = gainAt (1000.0);
    EXPECT_NEAR (mid, 0.75 * 0.97, 0.05) << "parallel return of 0.75 of an almost unaltered 1 kHz";
    // Relative to the 1 kHz gain, so the level of the return cancels out and only the shape of the
    // band is judged.
    EXPECT_LT (gainAt (30.0) / mid, 0.4);
    EXPECT_LT (gainAt (14000.0) / mid, 0.6);
}

struct PatternCase
{
    const char* name;
    float pingPong;
    // For repeats 1 to 3, whether the left channel is the loud one; false means the right.
    bool expectLeft[3];
};

// Without ping-pong the repeats change sides, left, right, left; with it they are expected on the
// left each time. Feedback of 0.8 keeps the third repeat loud enough to be told from the quiet
// side.
TEST (TapeDelay, RepeatPatternsOfPingPongAndCrossFeed)
{
    const PatternCase cases[] = {
        { "ping-pong off, width 1", 0.0f, { true, false, true } },
        { "ping-pong on, width 1", 1.0f, { true, true, true } },
    };

    for (const auto& c : cases)
    {
        const auto out = delayContribution ({ { "delayFeedback", 0.8f }, { "pingPong", c.pingPong } }, nullptr, 2,
                                            22050 * 3 + 2000, impulse (1, 0.5f));
        for (int k = 0; k < 3; ++k)
        {
            // The window opens 200 samples before the repeat and closes 600 after it; for the
            // first one it covers 21850 to 22650. The third ends at 66750, inside the 68150
            // samples rendered.
            const auto at = 22050 * (k + 1) - 200;
            const auto left = peakIn (out, 0, at, 800);
            const auto right = peakIn (out, 1, at, 800);
            // Sorts the two peaks by expectation, not by size, so a repeat on the wrong side fails
            // the second check. The quiet side must stay under a twentieth of the loud one.
            const auto [loud, quiet] = c.expectLeft[k] ? std::pair (left, right) : std::pair (right, left);
            EXPECT_GT (loud, 0.01f) << c.name << " repeat " << k + 1;
            EXPECT_LT (quiet, 0.05f * loud) << c.name << " repeat " << k + 1;
        }
    }
}

// The level of the one line is expected to follow 1 - pingPong / 2, so full ping-pong gives half
// the repeat of none. The impulse is as small as the sine level used above for the linear range,
// so the ratio is not bent by saturation.
TEST (TapeDelay, MonoRunsOneLineFedWithTheInputLessHalfThePingPong)
{
    const auto repeatPeak = [] (float pingPong)
    {
        const auto out = delayContribution ({ { "pingPong", pingPong } }, nullptr, 1, 24000, impulse (1, 0.05f));
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a lambda that returns a float.
        EXPECT_NEAR (indexOfPeak (out, 0, 0, 24000), 22050, 4);
        return peakIn (out, 0, 21000, 2000);
    };
    EXPECT_NEAR (repeatPeak (1.0f) / repeatPeak (0.0f), 0.5f, 0.01f);
}

// Routing 1 is the quieter of the two, at 0.75 of routing 0. Only the first repeat, near 22050, is
// compared, and the render stops at 23000, long before a second one.
TEST (TapeDelay, ParallelHearsTheDelayAtThreeQuartersOfSerial)
{
    const auto firstRepeat = [] (float routing)
    {
        const auto out = delayContribution ({ { "routing", routing } }, nullptr, 2, 23000, impulse (3, 0.3f));
        return peakIn (out, 0, 21900, 300);
    };
    EXPECT_NEAR (firstRepeat (1.0f) / firstRepeat (0.0f), 0.75f, 0.01f);
}

//==============================================================================
// Reverb

// A reverb prepared at a rate with its size and damping set.
struct PreparedReverb : EightChannelFDNReverb
{
    PreparedReverb (float size, float damping, double atRate = rate)
    {
        prepare (atRate);
        setSizeAndDamping (size, damping);
    }
};

// Counts exact zeros over the first count vectors. The buffers are filled with non-zero values
// beforehand, so each zero found is a slot the clear has reached.
std::size_t zerosIn (const std::vector<float>* buffers, int count)
{
    std::size_t n = 0;
    for (int c = 0; c < count; ++c)
        n += (std::size_t) std::count (buffers[c].begin(), buffers[c].end(), 0.0f);
    return n;
}

// The budget counts samples over both channels, so a budget of 6 zeroes 3 slots of each. The 22
// samples then show 6, 12 and 18 zeros after the first three calls, and the fourth zeroes the last
// 4 and returns true.
TEST (Reset, RingClearZeroesEverySlotOnceWhateverTheBudget)
{
    // Budgets of whole slots of both channels that end inside the ring, exactly at its end, and
    // beyond it.
    for (const std::size_t budget : { (std::size_t) 2, (std::size_t) 6, (std::size_t) 22, (std::size_t) 100 })
    {
        std::vector<float> buffers[2] { std::vector<float> (11, 1.0f), std::vector<float> (11, 2.0f) };
        const std::size_t total = 22;
        RingClear clearing;
        clearing.setRing (11, 1);
        // With no clear started there is nothing pending: the call reports done at once and must
        // leave the old sound in place.
        EXPECT_TRUE (clearing.clearSome (buffers, 2, budget)) << "nothing was started";
        EXPECT_EQ (buffers[0][0], 1.0f);

        clearing.start();
        std::size_t calls = 0;
        // The call returns true once the ring is clear, so the one that finishes never enters the
        // body and is added back below as calls + 1.
        while (!clearing.clearSome (buffers, 2, budget))
        {
            ++calls;
            // Fatal, so a clear that never reports done ends the test instead of looping for ever.
            ASSERT_LT (calls, total) << budget;
            EXPECT_EQ (zerosIn (buffers, 2), calls * budget) << budget << ": one budget's worth a call";
        }
        // Rounded up: 22 samples at 6 a call need 4 calls, and a budget of 100 needs just 1.
        EXPECT_EQ (calls + 1, (total + budget - 1) / budget) << budget;
        EXPECT_FALSE (clearing.isPending());
        EXPECT_EQ (zerosIn (buffers, 2), total) << budget;
        EXPECT_EQ (clearing.getSamplesZeroed(), total) << budget << ": each slot once";
    }
}

// The idle blocks' clearing: several parts, each a ring, cleared in turn. Whatever the budget, no
// call may zero more than it (not even where one part ends and the next begins), and every call
// zeroes something until all is clear.
TEST (Reset, ClearFirstPendingNeverExceedsTheBudgetAcrossParts)
{
    // A two-channel ring with a clear of its own. The buffers start at 1 so that zeros can be
    // counted, and a size of 0 is allowed: such a part has nothing to zero and must not stop the
    // parts after it from being cleared.
    struct Part
    {
        explicit Part (int slots) :
            buffers { std::vector<float> ((size_t) slots, 1.0f), std::vector<float> ((size_t) slots, 1.0f) }
        {
            clearing.setRing (slots, 1);
        }

        std::vector<float> buffers[2];
        RingClear clearing;
        bool clearSome (std::size_t budget) noexcept { return clearing.clearSome (buffers, 2, budget); }
        std::size_t zeros() const { return zerosIn (buffers, 2); }
    };

    for (const std::size_t budget : { (std::size_t) 2, (std::size_t) 6, (std::size_t) 8, (std::size_t) 200 })
    {
        // Two channels make this 8 + 0 + 6 = 14 samples. A budget of 6 takes two calls for the
        // first part, one for the last and one that finds nothing left, 4 in all. A budget of 200
        // still takes 3, as a call does not go on into the next part with what it has left.
        Part tape (4), empty (0), lines (3);
        const std::size_t total = 14;
        for (auto* part : { &tape, &empty, &lines })
            part->clearing.start();

        std::size_t zeroed = 0, calls = 0;
        auto done = false;
        while (!done)
        {
            // Counts the call as well as bounding it: the increment comes after the comparison, so
            // the messages below number calls from 1.
            ASSERT_LT (calls++, 2 * total) << budget;
            done = clearFirstPending (budget, tape, empty, lines);
            const auto now = tape.zeros() + lines.zeros();
            EXPECT_LE (now - zeroed, budget) << budget << ": call " << calls;
            // A call may zero nothing only if it reports done or if the last sample had already
            // gone. Anything else would mean a block spent without progress, such as a stop at the
            // empty part.
            EXPECT_TRUE (done || now > zeroed || now == total) << budget << ": call " << calls << " did nothing";
            zeroed = now;
        }
        EXPECT_EQ (zeroed, total) << budget;
        // One call a budget's worth within each part, and the one that finds everything clear.
        EXPECT_EQ (calls, (8 + budget - 1) / budget + (6 + budget - 1) / budget + 1) << budget;
        EXPECT_TRUE (clearFirstPending (budget, tape, empty, lines)) << "stays clear";
    }
}

// Once the writes since a wake have gone past the foot of what was zeroed (the reads moved from
// far back to near at once, so nothing lowered it), the clear's pieces must leave those writes
// alone: only what is still old is zeroed.
TEST (Reset, RingClearNeverZeroesWhatTheLineWroteSinceItsWake)
{
    // The ring has 100 slots for a longest delay of 99. The run below makes 30 * 4 = 120 steps, so
    // the writing goes right round it and 20 slots further.
    constexpr int slots = 100, block = 4;
    LinearDelayLine line;
    line.setMaximumDelayInSamples (slots - 1);
    line.prepare (2);
    // Marks each slot with -1, a value the run never writes, so old sound can be told from new.
    for (int i = 0; i < slots; ++i, line.advance())
        for (int ch = 0; ch < 2; ++ch)
            line.write (ch, -1.0f);
    line.startReset();
    // Announces reads 60 to 61 steps back for the first block. Later blocks announce 1 to 2 back,
    // which makes the sudden move from far to near that this test is about.
    line.prepareSteps (block, 60, 61);
    for (int step = 0; step < 30 * block; ++step)
    {
        // The first block is left out because it was prepared before the loop.
        if (step > 0 && step % block == 0)
            line.prepareSteps (block, 1, 2);
        for (int ch = 0; ch < 2; ++ch)
            line.write (ch, (float) step);
        line.advance();
    }
    // A budget for the whole ring in both channels, so a clear that wrongly thought slots were
    // still old would have enough to wipe them.
    line.clearSome (2 * slots);
    EXPECT_FALSE (line.isClearing()) << "every slot was written since";
    for (int k = 1; k < slots; ++k)
    {
        // The last step wrote 119, so one step back must read 119 and 99 steps back 21. A zero
        // here would be a new sample lost to the clear, and -1 would be old sound.
        line.setDelay ((float) k);
        EXPECT_EQ (line.read (0), (float) (30 * block - k)) << k << " steps back";
    }
}

// A line reset and run again before its clear is done must read what a line cleared at once
// reads, bit for bit, wherever the clear had got to and wherever its reads reach: each run of
// steps is prepared (what its reads reach zeroed first) and then given the rest of one piece, as
// the processor does. No call zeroes more than its piece, nor any slot twice. With no pieces
// after the wake, what each run prepares must cover its reads alone.
TEST (Reset, ALineRunBeforeItsClearIsDoneReadsWhatAClearedOneReads)
{
    // A piece is 128 samples, 64 slots of both channels, so the 2000 samples of the ring take 16
    // pieces. The 2400 steps go round the ring more than twice.
    constexpr int maxDelay = 999, slots = maxDelay + 1, block = 8, steps = 2400;
    constexpr std::size_t piece = 2 * 64;
    struct DelayCase
    {
        const char* name;
        float from, to; // the delay moves linearly from one to the other over the first 200 steps
    };
    // The moving cases matter most: growing from 5 to 990 in 200 steps moves the read back almost
    // 5 samples a step, faster than the line writes, so it keeps running into slots that still
    // hold old sound.
    const DelayCase delays[] {
        { "short", 3.0f, 3.0f },     { "under one sample", 0.0f, 0.6f }, { "the longest", 999.0f, 999.0f },
        { "growing", 5.0f, 990.0f }, { "shrinking", 900.0f, 1.5f },      { "fractional", 500.5f, 500.5f },
    };
    // In the growing case step 100 gives 5 + 985 * 0.5 = 497.5; from step 200 on the delay stays
    // at its end value.
    const auto delayAt = [] (const DelayCase& c, int step)
    { return c.from + (c.to - c.from) * (float) std::min (step, 200) / 200.0f; };
    // Before the first piece, after one, part way, one short of the whole ring, and after it.
    constexpr int wholeClear = (2 * slots + (int) piece - 1) / (int) piece;
    for (const auto piecesAfterWake : { true, false })
        for (const auto piecesBeforeWake : { 0, 1, 5, wholeClear - 1, wholeClear })
            for (const auto& c : delays)
            {
                const auto what = juce::String (c.name) + ", woken after " + juce::String (piecesBeforeWake) +
                                  " pieces" + (piecesAfterWake ? "" : ", none after");
                // The first line is cleared in pieces while it runs, the second at once; the
                // second is the reference.
                LinearDelayLine line, cleared;
                juce::Random random (5);
                for (auto* l : { &line, &cleared })
                {
                    l->setMaximumDelayInSamples (maxDelay);
                    l->prepare (2);
                    // Old sound in every slot, then a reset.
                    for (int i = 0; i < slots; ++i, l->advance())
                        for (int ch = 0; ch < 2; ++ch)
                            l->write (ch, 1.0f + (float) i);
                }
                // From here the two differ: startReset only marks the old sound for clearing,
                // while reset leaves the reference clear already.
                line.startReset();
                cleared.reset();
                for (int k = 0; k < piecesBeforeWake; ++k)
                    line.clearSome (piece);

                for (int start = 0; start < steps; start += block)
                {
                    // The range of delays over the block, found by visiting each step, since the
                    // delay may rise, fall or stop moving within it.
                    auto lowest = delayAt (c, start), highest = lowest;
                    for (int j = 1; j < block; ++j)
                    {
                        lowest = std::min (lowest, delayAt (c, start + j));
                        highest = std::max (highest, delayAt (c, start + j));
                    }
                    const auto before = line.getSamplesCleared();
                    // Rounded outwards to whole delays, so both neighbours of a fractional read
                    // are covered: 500.5 gives 500 and 501. The first block of the growing case
                    // goes from 5 to 39.475 and gives 5 and 40.
                    const auto reached = line.prepareSteps (block, (int) lowest, (int) highest + 1);
                    // What preparing zeroed counts against the piece. The comparison comes before
                    // the subtraction because the sizes are unsigned: a reach beyond the piece
                    // would wrap round to a huge budget.
                    if (piecesAfterWake)
                        line.clearSome (reached < piece ? piece - reached : 0);
                    ASSERT_LE (line.getSamplesCleared() - before, piece) << what << ", step " << start;

                    for (int j = 0; j < block; ++j)
                    {
                        line.setDelay (delayAt (c, start + j));
                        cleared.setDelay (delayAt (c, start + j));
                        for (int ch = 0; ch < 2; ++ch)
                        {
                            // Read before this step's write, so the comparison sees what the ring
                            // held and not the new sample.
                            ASSERT_EQ (line.read (ch), cleared.read (ch)) << what << ", step " << start + j;
                            // Both lines get the same input, so any difference between them can
                            // only come from old sound or from a new sample wrongly zeroed.
                            const auto x = random.nextFloat() - 0.5f;
                            line.write (ch, x);
                            cleared.write (ch, x);
                        }
                        line.advance();
                        cleared.advance();
                    }
                }
                // At up to 128 samples a block, the 300 blocks are far more than the 2000 samples
                // need. Without pieces after the wake the clear may still be pending, so nothing
                // is asked of it.
                EXPECT_TRUE (!piecesAfterWake || !line.isClearing()) << what;
                EXPECT_LE (line.getSamplesCleared(), (std::uint64_t) (2 * slots)) << what << ": a slot zeroed twice";
            }
}

// At size 1 the last line's delay of 132.66 ms is about 5850 samples, which just fits its 5855.
TEST (Reverb, LineAndDiffuserLengthsAt44k)
{
    EightChannelFDNReverb reverb;
    reverb.prepare (rate);
    const int lines[] = { 2362, 2965, 3267, 3807, 4235, 4759, 5331, 5855 };
    const int diffusers[] = { 194, 132, 274, 168 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (reverb.getLineSize (i), lines[i]) << "line " << i;
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (reverb.getDiffuserSize (k), diffusers[k]) << "diffuser " << k;

    reverb.setSizeAndDamping (0.0f, 0.5f);
    EXPECT_NEAR (reverb.getTargetDelay (7) / rate * 1000.0, 30.95, 0.01);
    reverb.setSizeAndDamping (1.0f, 0.5f);
    EXPECT_NEAR (reverb.getTargetDelay (7) / rate * 1000.0, 132.66, 0.01);
    EXPECT_NEAR (reverb.getLineGain (0), 0.960f, 1.0e-3f);
    // This is the gain that takes 60 dB off in 9 s: 10 to the power -3 * 0.13266 / 9 is 0.903. The
    // shorter first line goes round more often in that time, so its gain is closer to 1.
    EXPECT_NEAR (reverb.getLineGain (7), 0.903f, 1.0e-3f);
}

TEST (Reverb, UnpreparedOrNullLeavesAudioAloneAndResetSilencesAtOnce)
{
    EightChannelFDNReverb reverb;
    std::vector<float> left (256, 0.25f), right (256, -0.5f);
    reverb.processStereo (left.data(), right.data(), 256);
    EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float x) { return x == 0.25f; }));
    EXPECT_TRUE (std::all_of (right.begin(), right.end(), [] (float x) { return x == -0.5f; }));

    reverb.prepare (rate);
    reverb.setSizeAndDamping (0.5f, 0.5f);
    // With one channel missing the other must be left alone too, not processed on its own.
    reverb.processStereo (nullptr, right.data(), 256);
    EXPECT_TRUE (std::all_of (right.begin(), right.end(), [] (float x) { return x == -0.5f; }));

    // Puts sound into the lines so the reset has something to remove. After it, silence in must
    // give exact silence out, as any tail left behind would show as a non-zero sample.
    reverb.processStereo (left.data(), right.data(), 256);
    reverb.reset();
    std::vector<float> zeros (4096, 0.0f), zerosRight (4096, 0.0f);
    reverb.processStereo (zeros.data(), zerosRight.data(), 4096);
    EXPECT_TRUE (std::all_of (zeros.begin(), zeros.end(), [] (float x) { return x == 0.0f; }));
    EXPECT_TRUE (std::all_of (zerosRight.begin(), zerosRight.end(), [] (float x) { return x == 0.0f; }));
}

// The reverb's lines, reset and run again before their clear is done, each block prepared and then
// given the rest of a piece: the output is a reverb's reset at once, bit for bit, at every point
// of the clear (in and between the eight lines), while the size glides either way; no block
// zeroes more than its piece. So with no pieces after the wake (what each block prepares covers
// its reads alone), and if it is run unprepared: it finishes the clear first.
TEST (Reverb, RunBeforeItsClearIsDoneItSoundsLikeOneResetAtOnce)
{
    constexpr int block = 64, frames = 8192;
    // 4096 samples, shared over many lines, so one piece can end within one line and the next
    // carry on from there.
    constexpr std::size_t piece = 64 * block;
    juce::Random random (3);
    std::vector<float> noise (2 * 8192);
    for (auto& x : noise)
        x = random.nextFloat() - 0.5f;
    struct SizeCase
    {
        float before, after;
    };
    // One case lengthens the delays and one shortens them, so during the glide the reads move back
    // towards older slots and forward to newer ones.
    for (const auto sizes : { SizeCase { 0.2f, 1.0f }, SizeCase { 1.0f, 0.0f } })
        for (const auto piecesAfterWake : { true, false })
            for (const auto piecesBeforeWake : { 0, 1, 3, 5, 7, 11, 12, 13, -1 })
            {
                // A count of -1 stands for the unprepared run: the loop of pieces before the wake
                // does nothing and the preparing is skipped, so processStereo meets a clear that
                // has only been started.
                const auto what =
                    juce::String (sizes.before) + " to " + juce::String (sizes.after) + ", " +
                    (piecesBeforeWake < 0 ? juce::String ("unprepared")
                                          : "woken after " + juce::String (piecesBeforeWake) + " pieces") +
                    (piecesAfterWake ? "" : ", none after");
                PreparedReverb woken (sizes.before, 0.3f), cleared (sizes.before, 0.3f);
                for (auto* reverb : { &woken, &cleared })
                {
                    std::vector<float> left (noise.begin(), noise.begin() + 8192),
                        right (noise.begin() + 8192, noise.end());
                    // Fills both reverbs with the same sound at the old size. The new size is set
                    // only afterwards, so the glide is still under way in the blocks compared
                    // below.
                    reverb->processStereo (left.data(), right.data(), 8192);
                    reverb->setSizeAndDamping (sizes.after, 0.3f);
                }
                woken.startReset();
                cleared.reset();
                for (int k = 0; k < piecesBeforeWake; ++k)
                    woken.clearSome (piece);

                for (int start = 0; start < frames; start += block)
                {
                    std::vector<float> left (noise.begin() + start % 8192, noise.begin() + start % 8192 + block);
                    auto right = left, expectedLeft = left, expectedRight = left;
                    const auto before = woken.getSamplesCleared();
                    if (piecesBeforeWake >= 0)
                    {
                        // No range is passed here, unlike for a single delay line: the reverb has
                        // to work out from its own gliding delays what the block will read.
                        const auto reached = woken.prepareSteps (block);
                        if (piecesAfterWake)
                            woken.clearSome (reached < piece ? piece - reached : 0);
                        ASSERT_LE (woken.getSamplesCleared() - before, piece) << what << ", frame " << start;
                    }
                    // Each reverb gets its own copy of the same input because the samples are
                    // processed in place.
                    woken.processStereo (left.data(), right.data(), block);
                    cleared.processStereo (expectedLeft.data(), expectedRight.data(), block);
                    for (int i = 0; i < block; ++i)
                    {
                        ASSERT_EQ (left[(size_t) i], expectedLeft[(size_t) i]) << what << ", frame " << start + i;
                        ASSERT_EQ (right[(size_t) i], expectedRight[(size_t) i]) << what << ", frame " << start + i;
                    }
                }
                EXPECT_TRUE (!piecesAfterWake || !woken.isClearing()) << what;
            }
}

// Decay time from the Schroeder integral of the impulse response, fitted from -5 to -35 dB.
double measuredRt60 (float size)
{
    // Damping is at 0 so that it shortens the tail as little as possible.
    PreparedReverb reverb (size, 0.0f);

    // Twelve seconds, longer than the longest design time of 9 s, so the tail can fall through the
    // fitted range before the buffer ends.
    const auto length = (int) (rate * 12.0);
    std::vector<float> left ((size_t) length, 0.0f), right ((size_t) length, 0.0f);
    left[0] = right[0] = 0.5f;
    reverb.processStereo (left.data(), right.data(), length);
    // The input stays in the output, so the impulse is taken off again to leave the reverb alone.
    left[0] -= 0.5f;

    std::vector<double> energy ((size_t) length);
    double sum = 0.0;
    // Summed from the end backwards, so each entry holds the energy from that sample to the end.
    // The curve therefore never rises, even though the tail itself fluctuates, and entry 0 is the
    // total.
    for (int i = length - 1; i >= 0; --i)
        energy[(size_t) i] = (sum += (double) left[(size_t) i] * left[(size_t) i]);

    const auto levelAt = [&] (int i) { return 10.0 * std::log10 (energy[(size_t) i] / energy[0]); };
    int start = 0, end = 0;
    // Skipping the first 5 dB keeps the early echoes out of the slope.
    while (levelAt (start) > -5.0)
        ++start;
    end = start;
    // Stops at the last sample if the tail never falls that far; the slope is then taken over the
    // range that was reached.
    while (end < length - 1 && levelAt (end) > -35.0)
        ++end;
    // The slope in dB per second, carried on to 60 dB: a fall of 30 dB in 4.5 s gives 60 / (30 /
    // 4.5) = 9 s.
    return 60.0 / ((levelAt (start) - levelAt (end)) / ((end - start) / rate));
}

TEST (Reverb, DecayTimesFollowTheSize)
{
    struct Case
    {
        float size;
        double rt60;
    };
    const Case cases[] = { { 0.0f, 0.55 }, { 0.5f, 2.6625 }, { 1.0f, 9.0 } };

    for (const auto& c : cases)
    {
        // Each line's gain takes it down 60 dB in the design time...
        PreparedReverb reverb (c.size, 0.0f);
        for (int i = 0; i < 8; ++i)
        {
            // How often the sound goes round this line in the design time. At size 1 the last line
            // takes about 5850 samples, so 9 s are some 68 rounds, each losing a little under 0.9
            // dB.
            const auto passes = c.rt60 * rate / reverb.getTargetDelay (i);
            EXPECT_NEAR (20.0 * passes * std::log10 (reverb.getLineGain (i)), -60.0, 0.01) << "size " << c.size;
        }

        // ...and the measured tail, shortened a little by the damping and bass trim in the loop, follows it.
        const auto measured = measuredRt60 (c.size);
        // Wide below and narrow above, as losses in the loop can only shorten the tail. At size 1
        // this accepts 5.4 to 9.45 s.
        EXPECT_GT (measured, 0.6 * c.rt60) << "size " << c.size;
        EXPECT_LT (measured, 1.05 * c.rt60) << "size " << c.size;
    }
}

TEST (Reverb, SizeChangesGlideWithA25MillisecondTimeConstant)
{
    PreparedReverb reverb (0.0f, 0.5f);
    const auto from = reverb.getCurrentDelay (3);
    reverb.setSizeAndDamping (1.0f, 0.5f);
    const auto to = reverb.getTargetDelay (3);
    // Setting the size may move only the target; the delay in use moves while audio is processed.
    EXPECT_EQ (reverb.getCurrentDelay (3), from) << "no jump";

    // One time constant, 1102 samples, after which 1 - 1/e = 63 % of the way should be done.
    std::vector<float> left ((size_t) (0.025 * rate), 0.0f), right (left);
    reverb.processStereo (left.data(), right.data(), (int) left.size());
    EXPECT_NEAR ((reverb.getCurrentDelay (3) - from) / (to - from), 1.0 - std::exp (-1.0), 0.01);
}

TEST (Reverb, AOneSidedImpulseGivesADecorrelatedStereoTail)
{
    PreparedReverb reverb (0.5f, 0.5f);
    std::vector<float> left ((size_t) rate, 0.0f), right (left);
    left[0] = 1.0f;
    reverb.processStereo (left.data(), right.data(), (int) rate);
    left[0] -= 1.0f;

    // The energy of each side and their product, for the correlation of left and right: 1 for
    // identical channels, near 0 for unrelated ones.
    double ll = 0, rr = 0, lr = 0;
    for (size_t i = 0; i < left.size(); ++i)
    {
        ll += (double) left[i] * left[i];
        rr += (double) right[i] * right[i];
        lr += (double) left[i] * right[i];
    }
    EXPECT_GT (ll, 1.0e-3);
    // The right side got no input, so its energy shows that the reverb spreads sound across. It
    // also keeps the division below away from zero.
    EXPECT_GT (rr, 1.0e-3);
    EXPECT_LT (std::abs (lr) / std::sqrt (ll * rr), 0.3);
}

TEST (Reverb, PreDelayShiftsTheReverbOnsetBySamples)
{
    const auto onset = [] (float preDelayMs)
    {
        // At 48 kHz both pre-delays are whole samples, 24 for 0.5 ms and 7200 for 150 ms. At 44.1
        // kHz the first would be 22.05.
        auto processor = makeProcessor (2, 48000.0, 512, { { "preDelay", preDelayMs }, { "wet", 1.0f } });
        const auto out = render (*processor, 2, 10240, 512, impulse (3, 0.5f));
        // Starts at 1 to step over the dry impulse at sample 0.
        for (int i = 1; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > 1.0e-7f)
                return i;
        return -1;
    };
    const auto undelayed = onset (0.0f);
    // Catches the -1 of a render with no reverb in it, which would make the differences below
    // meaningless.
    ASSERT_GT (undelayed, 0);
    EXPECT_EQ (onset (0.5f) - undelayed, 24);
    // 150 ms later the line modulation has moved on, which moves the onset by a few samples.
    EXPECT_NEAR (onset (150.0f) - undelayed, 7200, 16);
}

//==============================================================================
// Filters, width and output stage

TEST (Output, MixZeroReturnsTheDryInputExactlyWhateverTheWetChainDoes)
{
    // The first variant keeps the wet chain as quiet as it can be, the second works it hard; with
    // the wet at 0 neither may show in the output.
    const Setting variants[][4] = {
        { { "wet", 0.0f }, { "drive", 0.0f }, { "lowcut", 20.0f }, { "delayMix", 0.0f } },
        { { "wet", 0.0f }, { "drive", 1.0f }, { "lowcut", 1000.0f }, { "delayMix", 1.0f } },
    };
    juce::Random random (7);
    std::vector<float> noise (20000);
    // Stays within 0.9 either way, below the 0.95 where the soft clip starts, so exact equality
    // can be asked for.
    for (auto& x : noise)
        x = random.nextFloat() * 1.8f - 0.9f;

    for (const auto& variant : variants)
    {
        auto processor = makeProcessor (2, rate, 256, { variant[0], variant[1], variant[2], variant[3] });
        // The right channel is inverted and halved, so swapped or mixed channels could not pass.
        const auto out = render (*processor, 2, 20000, 256,
                                 [&] (int ch, int i) { return noise[(size_t) i] * (ch == 0 ? 1.0f : -0.5f); });
        for (int i = 0; i < 20000; ++i)
        {
            ASSERT_EQ (out.getSample (0, i), noise[(size_t) i]) << i;
            ASSERT_EQ (out.getSample (1, i), noise[(size_t) i] * -0.5f) << i;
        }
    }
}

TEST (Output, KillDryRampsTheDryToSilenceOver20Milliseconds)
{
    auto processor = makeProcessor (1, rate, 512, { { "wet", 0.0f } });
    // Set after the processor was made with the dry open, so the ramp starts from full level at
    // the first sample rendered.
    setParameter (*processor, "killDry", 1.0f);
    const auto out = render (*processor, 1, 2048, 512, [] (int, int) { return 0.5f; });
    const auto steps = (int) std::floor (0.02 * rate);
    // The ramp takes 882 steps and the first sample is already one step down: sample 0 has a gain
    // of 1 - 1/882 and sample 881 reaches 0.
    for (int i = 0; i < steps; ++i)
        ASSERT_NEAR (out.getSample (0, i), 0.5f * (1.0f - (float) (i + 1) / (float) steps), 1.0e-5f) << i;
    for (int i = steps; i < 2048; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
}

struct ClipCase
{
    float in, out;
};

TEST (Output, SoftClipAboveNinetyFivePercent)
{
    // Above 0.95 the expected values fit 0.95 + 0.05 * tanh ((x - 0.95) / 0.25), mirrored for
    // negative input: 1.0 gives 0.95 + 0.05 * tanh (0.2) = 0.95987. The extreme inputs expect
    // 0.99999994, the largest float below 1.
    const ClipCase cases[] = { { 2.0f, 0.99998f },   { 1.0f, 0.95987f },     { 0.95f, 0.95f },          { 0.5f, 0.5f },
                               { -2.0f, -0.99998f }, { 40.0f, 0.99999994f }, { -1.0e30f, -0.99999994f } };
    for (const auto& c : cases)
    {
        auto processor = makeProcessor (1, rate, 64, { { "wet", 0.0f } });
        const auto out = render (*processor, 1, 64, 64, [&] (int, int) { return c.in; });
        EXPECT_NEAR (out.getSample (0, 63), c.out, 1.0e-5f) << c.in;
        // Checked apart because the tolerance above would also accept exactly 1.
        EXPECT_LT (std::abs (out.getSample (0, 63)), 1.0f) << c.in;
    }
}

TEST (Output, DuckingFollowsTheLeftInputOnly)
{
    struct Case
    {
        const char* name;
        int channelMask;
        float expectedGain, expectedReportDb;
    };
    // A gain of 0.12589 is -18 dB. The second case sends the same sine to the right only, where it
    // must reach the wet signal without turning it down.
    const Case cases[] = { { "loud left", 1, 0.12589f, -18.0f }, { "right only", 2, 1.0f, 0.0f } };

    for (const auto& c : cases)
    {
        const auto input = sine (440.0, rate, 0.5f, c.channelMask);
        // Renders once with the wet at 0 and once at 0.5 and subtracts, which cancels the dry
        // input. The dry run comes first, so the report left behind is that of the run with the
        // wet up.
        const auto wetPart = [&] (float ducking, float* report)
        {
            const auto run = [&] (float wet)
            {
                auto processor = makeProcessor (
                    2, rate, 512,
                    { { "wet", wet }, { "ducking", ducking }, { "delayMix", 0.5f }, { "delaySync", 0.0f } });
                auto out = render (*processor, 2, 22050, 512, input);
                *report = processor->duckingGainReductionDb.load();
                return out;
            };
            const auto dry = run (0.0f);
            return difference (run (0.5f), dry);
        };

        // Start at a value neither case expects, so a report that was never written would fail.
        float reportDucked = 1.0f, reportPlain = 1.0f;
        const auto ducked = wetPart (1.0f, &reportDucked);
        const auto plain = wetPart (0.0f, &reportPlain);
        EXPECT_NEAR (reportDucked, c.expectedReportDb, 1.0e-4f) << c.name;
        EXPECT_EQ (reportPlain, 0.0f) << c.name;

        for (int ch = 0; ch < 2; ++ch)
        {
            // Only the second half of the render is measured, after the gain and the reverb have
            // had a quarter of a second to settle.
            const auto level = rms (plain, ch, 11025, 11025);
            ASSERT_GT (level, 1.0e-3) << c.name;
            EXPECT_NEAR (rms (ducked, ch, 11025, 11025) / level, c.expectedGain, 2.0e-3) << c.name << " channel " << ch;
        }
    }
}

TEST (Output, WidthZeroLeavesOnlyMidAndLowSide)
{
    // Anti-phase input reaches the wet signal through the stereo tape lines only, as pure side.
    const auto sideLevel = [] (float width, double frequency)
    {
        const auto out = delayContribution ({ { "width", width } }, nullptr, 2, 26000,
                                            [=] (int ch, int i)
                                            {
                                                return (ch == 0 ? 0.05f : -0.05f) *
                                                       (float) std::sin (2.0 * juce::MathConstants<double>::pi *
                                                                         frequency * i / rate);
                                            });
        // Takes the side signal, half of left minus right, from 23500 on, once the first repeat at
        // 22050 has come through.
        juce::AudioBuffer<float> side (1, 2000);
        for (int i = 0; i < 2000; ++i)
            side.setSample (0, i, 0.5f * (out.getSample (0, 23500 + i) - out.getSample (1, 23500 + i)));
        return rms (side, 0, 0, 2000);
    };

    const auto wideHigh = sideLevel (1.0f, 3000.0);
    ASSERT_GT (wideHigh, 1.0e-3);
    EXPECT_LT (sideLevel (0.0f, 3000.0) / wideHigh, 0.1);
    // At 40 Hz the side must survive width 0 almost whole, while at 3 kHz less than a tenth may
    // remain.
    EXPECT_GT (sideLevel (0.0f, 40.0) / sideLevel (1.0f, 40.0), 0.8);
}

TEST (Output, DryIsNeverFiltered)
{
    // With the wet chain present, removing it must leave the input bit for bit.
    const auto input = sine (60.0, rate, 0.4f);
    auto filtered = makeProcessor (2, rate, 512, { { "lowcut", 1000.0f }, { "highcut", 1000.0f }, { "width", 0.0f } });
    auto plain = makeProcessor (2, rate, 512,
                                { { "lowcut", 1000.0f }, { "highcut", 1000.0f }, { "width", 0.0f }, { "wet", 0.0f } });
    const auto dry = render (*plain, 2, 8192, 512, input);
    // The low and high cuts are both set far from their open ends here, so dry sound that passed
    // through either could not come out equal.
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ (dry.getSample (0, i), input (0, i)) << i;
    const auto wet = difference (render (*filtered, 2, 8192, 512, input), dry);
    EXPECT_LT (rms (wet, 0, 4096, 4096), 0.05 * rms (dry, 0, 4096, 4096)) << "the low cut takes 60 Hz out of the wet";
}
} // namespace

namespace
{
//==============================================================================
// Analysis feeds

juce::AudioBuffer<float> constantBlock (int numChannels, int numSamples, std::initializer_list<float> values)
{
    // There must be no more values than channels, as each takes the next channel. A channel
    // without a value keeps undefined content, since the buffer is not cleared when made.
    juce::AudioBuffer<float> block (numChannels, numSamples);
    int ch = 0;
    for (auto value : values)
        juce::FloatVectorOperations::fill (block.getWritePointer (ch++), value, numSamples);
    return block;
}

TEST (ScopeFeed, FoldsToMonoAndDropsWhatDoesNotFit)
{
    ScopeFifo fifo;
    fifo.write (constantBlock (2, 100, { 1.0f, -1.0f }));
    fifo.write (constantBlock (1, 100, { 0.25f }));
    std::vector<float> read (ScopeFifo::capacity);
    // Asking for more than is stored returns just the 200 there are. The first hundred are the
    // mean of 1 and -1, which is 0.
    ASSERT_EQ (fifo.read (read.data(), 1000), 200);
    EXPECT_TRUE (std::all_of (read.begin(), read.begin() + 100, [] (float x) { return x == 0.0f; }));
    EXPECT_TRUE (std::all_of (read.begin() + 100, read.begin() + 200, [] (float x) { return x == 0.25f; }));

    // Fill to 100 free slots: a 512-sample block stores its first 100 samples only.
    fifo.write (constantBlock (1, ScopeFifo::capacity - 101, { 0.0f }));
    juce::AudioBuffer<float> ramp (1, 512);
    for (int i = 0; i < 512; ++i)
        ramp.setSample (0, i, (float) i);
    // Only 0 to 99 of the ramp fit. The last sample read, at index capacity - 2, is therefore 99,
    // and index capacity - 101 holds the ramp's first sample.
    fifo.write (ramp);
    EXPECT_EQ (fifo.getNumReady(), ScopeFifo::capacity - 1);
    ASSERT_EQ (fifo.read (read.data(), ScopeFifo::capacity), ScopeFifo::capacity - 1);
    EXPECT_EQ (read[(size_t) ScopeFifo::capacity - 2], 99.0f);
    EXPECT_EQ (read[(size_t) ScopeFifo::capacity - 101], 0.0f);
}

// An emptied feed takes writes at once, also when it was full and nothing has drained it since.
TEST (ScopeFeed, ADiscardEmptiesItForTheReaderAndTheWriter)
{
    // Partly filled, exactly full, and written past full so that samples were dropped.
    for (const auto before : { 300, ScopeFifo::capacity - 1, ScopeFifo::capacity + 500 })
    {
        ScopeFifo fifo;
        fifo.write (constantBlock (1, before, { 0.5f }));
        fifo.discardAll();
        fifo.write (constantBlock (1, 40, { 0.75f }));
        EXPECT_EQ (fifo.getNumReady(), 40) << before;
        // Longer than the space left, so it tops the feed up behind the 40 samples at 0.75; those
        // must come out first.
        fifo.write (constantBlock (1, ScopeFifo::capacity, { 0.25f }));
        EXPECT_EQ (fifo.getNumReady(), ScopeFifo::capacity - 1) << before << ": fills up again";

        std::vector<float> read (ScopeFifo::capacity);
        ASSERT_EQ (fifo.read (read.data(), ScopeFifo::capacity), ScopeFifo::capacity - 1) << before;
        EXPECT_EQ (read[0], 0.75f) << before;
        EXPECT_EQ (read[39], 0.75f) << before;
        EXPECT_EQ (read[40], 0.25f) << before;
        EXPECT_EQ (fifo.read (read.data(), 512), 0) << before;
    }
}

TEST (ScopeFeed, ProcessorFeedsInputAndOutputAndEmptiesThemOnPrepare)
{
    auto processor = makeProcessor (2, rate, 256, { { "wet", 0.0f } });
    render (*processor, 2, 20000, 256, [] (int ch, int) { return ch == 0 ? 0.5f : 0.25f; });
    std::vector<float> read (ScopeFifo::capacity);
    EXPECT_EQ (processor->inputScopeFifo.getNumReady(), ScopeFifo::capacity - 1) << "no reader: it fills up";
    ASSERT_EQ (processor->outputScopeFifo.read (read.data(), 256), 256);
    // The two channels at 0.5 and 0.25 folded to mono: 0.375.
    EXPECT_FLOAT_EQ (read[0], 0.375f);

    // The input feed was full when prepare emptied it: it holds the next block alone, with no
    // reader having looked at it in between.
    processor->prepareToPlay (rate, 256);
    EXPECT_EQ (processor->duckingGainReductionDb.load(), 0.0f);
    render (*processor, 2, 256, 256, [] (int, int) { return 0.5f; });
    EXPECT_EQ (processor->inputScopeFifo.getNumReady(), 256);
    EXPECT_EQ (processor->outputScopeFifo.getNumReady(), 256);

    // So after the idle transition, with both feeds full when it comes and no reader.
    render (*processor, 2, 20000, 256, [] (int, int) { return 0.5f; });
    // Bounded at 2000 blocks, over 11 seconds, so a processor that never turns idle fails the
    // assertion after the loop instead of hanging.
    for (int blocks = 0; !processor->isIdle() && blocks < 2000; ++blocks)
        render (*processor, 2, 256, 256, [] (int, int) { return 0.0f; });
    ASSERT_TRUE (processor->isIdle());
    render (*processor, 2, 256, 256, [] (int, int) { return 0.0f; });
    // Just this one block: the feeds were full before the change to idle, so any other count would
    // mean older samples had stayed or new ones had been refused.
    EXPECT_EQ (processor->inputScopeFifo.getNumReady(), 256) << "the idle input still feeds the scope";
    EXPECT_EQ (processor->outputScopeFifo.getNumReady(), 256) << "and so does its silent output";
}

TEST (ScopeFeed, AReaderDrainingWhileTheAudioSideEmptiesStaysInBounds)
{
    ScopeFifo fifo;
    std::atomic<bool> done { false };
    // The reader only counts what it finds wrong; the verdict is given on the test's own thread
    // after the join.
    std::atomic<int> badValues { 0 };
    std::thread reader (
        [&]
        {
            std::vector<float> read (2048);
            // Kept from one read to the next, so order is also checked across reads. Blocks
            // dropped or discarded only skip numbers ahead, which is allowed.
            float last = 0.0f;
            while (!done.load())
            {
                const auto count = fifo.read (read.data(), 2048);
                if (count < 0 || count > 2048)
                    ++badValues;
                // Blocks carry their own number: a sample from a slot written over while it was
                // being read would come out of order.
                for (int i = 0; i < count; ++i)
                {
                    if (read[(size_t) i] < last)
                        ++badValues;
                    last = read[(size_t) i];
                }
            }
        });

    auto block = constantBlock (1, 512, { 0.0f });
    for (int i = 0; i < 20000; ++i)
    {
        // Block numbers up to 19999 are exact as floats, so the reader can compare them without
        // rounding.
        juce::FloatVectorOperations::fill (block.getWritePointer (0), (float) i, 512);
        fifo.write (block);
        // Discards on the writing side while the other thread may be in the middle of a read,
        // which is the clash this test is after.
        if (i % 7 == 0)
            fifo.discardAll();
    }
    // The reader must be told to stop and then joined before the feed and the counters it refers
    // to go out of scope. A fatal assertion before the join would leave the thread running and end
    // the whole program.
    done = true;
    reader.join();
    EXPECT_EQ (badValues.load(), 0);
}
} // namespace
