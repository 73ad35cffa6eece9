/*
 * Runs the tape delay block by block around a per-frame kernel picked for the instruction set. A
 * block whose freeze stays at zero goes straight to processFrames. Any other block goes through
 * processFrozen, which cuts it into hold segments, rewrites the input and feedback of each and
 * passes it to the same processFrames. Both paths share the tape line, the filter states and
 * sinceLoudWrite, so they can alternate from block to block. prepare has to come first, as it
 * sizes the line and sets the rate that prepareFrames works with.
 */
#include "engine/TapeDelayStage.h"

#include "engine/ChainRampTable.h"
#include "engine/SimdTargets.h"

#include <algorithm>
#include <cmath>

void TapeDelayStage::prepare (double sampleRate)
{
    maxDelaySamples = (int) std::ceil (20.0 * sampleRate);
    tape.setMaximumDelayInSamples (maxDelaySamples);
    tape.prepare (2);
    wobble.prepare (sampleRate);
    hold.prepare (sampleRate);
    rate = sampleRate;
    for (int ch = 0; ch < 2; ++ch)
    {
        lowTrack[ch].setCutoff (110.0f, sampleRate);
        topCut[ch].setCutoff (5500.0f, sampleRate);
    }
    reset();
}

void TapeDelayStage::reset (bool deferClearing) noexcept
{
    tape.startReset();
    if (!deferClearing)
        tape.finishClearing();
    for (int ch = 0; ch < 2; ++ch)
        lowTrack[ch].z = topCut[ch].z = 0.0f;
    // emptyLine is half the largest 64-bit value, so adding a block's frames to it cannot overflow
    // before processFrames caps the sum.
    sinceLoudWrite = emptyLine;
    // What was held is gone: a hold that goes on starts over.
    holdRunning = false;
}

std::size_t TapeDelayStage::prepareFrames (int frames, float shortestDelay, float longestDelay, float wowDepth,
                                           float flutterDepth) noexcept
{
    // Wow and flutter move a read at most their spans either way (TapeWobble::offsets), two
    // samples more for the rounding of a delay and its wobble's sum.
    const auto span = [this, longestDelay] (float depth, float share, double limit)
    { return std::abs (depth) * std::min (share * longestDelay, (float) (limit * rate)); };
    // At 44100 Hz with a delay of 44100 samples and both depths at 1, wow's share of 220.5 is
    // capped at 132.3 and flutter's 88.2 at 11.025, a reach of about 143.3 samples.
    const auto wobbleReach = span (wowDepth, TapeWobble::wowShare, TapeWobble::wowLimit) +
                             span (flutterDepth, TapeWobble::flutterShare, TapeWobble::flutterLimit);
    const auto maximum = (float) maxDelaySamples;
    // std::clamp would let a NaN through, so it is caught first: the near end then falls to 0 and
    // the far end to the maximum, which widens the range instead of losing it.
    const auto limited = [maximum] (float delay, float otherwise)
    { return std::isnan (delay) ? otherwise : std::clamp (delay, 0.0f, maximum); };
    const auto nearest = limited (shortestDelay - wobbleReach - 2.0f, 0.0f);
    const auto farthest = limited (longestDelay + wobbleReach + 2.0f, maximum);
    // The casts drop the fraction, which is right for the near end; the far end gets one more
    // sample to make up for it.
    return tape.prepareSteps (frames, (int) nearest, (int) farthest + 1);
}

void TapeDelayStage::process (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    if (ramps.freeze.zeroOver (signals.numFrames))
    {
        // Ends the hold, so the next block with any freeze in it starts a new one.
        holdRunning = false;
        hold.skip (signals.numFrames);
        processFrames (signals, ramps);
        return;
    }
    processFrozen (signals, ramps);
}

void TapeDelayStage::processFrames (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    const auto n = signals.numFrames;
    const auto lastLoud =
        SimdTargets::dispatch ([&] (auto target) { return processWith<decltype (target)> (signals, ramps); });
    // With 64 frames and the last loud write at frame 60, 3 quiet frames have followed. Without a
    // loud write the whole block adds to the count.
    sinceLoudWrite = lastLoud >= 0 ? n - 1 - lastLoud : std::min (emptyLine, sinceLoudWrite + n);
}

void TapeDelayStage::processFrozen (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    if (!holdRunning)
    {
        hold.start();
        holdRunning = true;
    }

    const auto channels = signals.numChannels == 2 ? 2 : 1;
    const auto ringSize = tape.getRingSize();
    // Corrects by one lap only, enough for a slot less than a ring's length outside either end: in
    // a ring of 1000, -3 becomes 997 and 1002 becomes 2.
    const auto wrapped = [ringSize] (int slot) noexcept
    { return slot < 0 ? slot + ringSize : (slot >= ringSize ? slot - ringSize : slot); };
    for (int start = 0; start < signals.numFrames;)
    {
        // Stopping at the segment's end lets one hold gain serve the whole part. The length must
        // be at least 1 for the loop to move on.
        const auto length = std::min (signals.numFrames - start, hold.framesLeftInSegment());
        const auto part = signals.part (start, length);
        // The feedback is rewritten below, so it needs a copy: the caller's ramps are const.
        copyRampsFrom (ramps, start, length, partRamps);

        // Between the settings and the hold: the input's share 1 - f, the feedback's
        // fb·(1 - f) + hold·f, both exactly as set at f = 0 and exactly the hold's at f = 1.
        const auto holdGain = hold.getGain();
        auto frozen = true;
        for (int j = 0; j < length; ++j)
        {
            const auto f = partRamps.freeze.at[j];
            // One frame short of exactly 1 makes the whole segment count as not frozen.
            frozen = frozen && f == 1.0f;
            auto& feedback = partRamps.feedback.at[j];
            // With a feedback of 0.4, a hold gain of 1 and f = 0.25, this gives 0.3 + 0.25 = 0.55,
            // while the input is scaled by 0.75.
            feedback = feedback * (1.0f - f) + holdGain * f;
            for (int c = 0; c < channels; ++c)
                part.driven[c][j] *= 1.0f - f;
        }
        // The values may now differ from frame to frame, even where the copied ramp was constant.
        partRamps.feedback.holding = false;

        // Taken before processFrames moves the position. The line is written towards lower slots,
        // so frame j lands at first - j.
        const auto first = tape.getPosition();
        processFrames (part, partRamps);

        // What each frame wrote, against the sample its read passed by, in whole samples.
        const auto maxDelay = (float) tape.getMaximumDelayInSamples();
        for (int j = 0; j < length; ++j)
        {
            // A held delay was already set on the tape by the kernel; a moving one is clamped and
            // floored here frame by frame, so 1200.7 counts as 1200. Wow and flutter are left out.
            const auto delay = partRamps.delayTime.holding
                                   ? tape.getWholeDelay()
                                   : (int) std::floor (std::clamp (partRamps.delayTime.at[j], 0.0f, maxDelay));
            const auto written = wrapped (first - j);
            const auto leaving = wrapped (first - j + delay);
            double writtenEnergy = 0.0, leavingEnergy = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                const auto* data = tape.getChannelData (c);
                writtenEnergy += (double) data[written] * (double) data[written];
                leavingEnergy += (double) data[leaving] * (double) data[leaving];
            }
            hold.add (writtenEnergy, leavingEnergy);
        }
        // Only after the segment's energies have all been added, since the next pass asks for the
        // gain and the frames left again.
        hold.advance (length, frozen);
        start += length;
    }
}
