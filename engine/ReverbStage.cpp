/*
 * Runs the reverb in place on the wet signal and, while the freeze ramp is above zero, keeps its
 * loop sounding. Unfrozen blocks go straight through the reverb; the others are cut at the hold's
 * segment boundaries. The hold is fed the energies measured in each piece, and its gain goes back
 * to the reverb's lines when the next segment starts. Tuning takes effect only after prepare,
 * which also forgets the previous tuning.
 */
#include "engine/ReverbStage.h"

#include <algorithm>
#include <cmath>

namespace
{
// The average line length as time: lines averaging 4800 frames at 48000 Hz give 0.1 s.
double meanPassSeconds (const EightChannelFDNReverb& reverb, double sampleRate)
{
    double frames = 0.0;
    for (int i = 0; i < EightChannelFDNReverb::numLines; ++i)
        frames += (double) reverb.getTargetDelay (i) / EightChannelFDNReverb::numLines;
    return frames / sampleRate;
}
} // namespace

void ReverbStage::prepare (double sampleRate)
{
    reverb.prepare (sampleRate);
    rate = sampleRate;
    hold.prepare (sampleRate);
    // Line lengths in samples of another rate mean nothing here: the next tuning sets them.
    lastSize = lastDamp = -1.0f;
}

void ReverbStage::reset (bool deferClearing) noexcept
{
    reverb.startReset();
    if (!deferClearing)
        reverb.finishClearing();
    // What was held is gone: a hold that goes on starts over.
    holdRunning = false;
}

void ReverbStage::setSizeAndDamping (float size, float damp)
{
    if (std::abs (size - lastSize) > 1.0e-6f || std::abs (damp - lastDamp) > 1.0e-6f)
    {
        if (reverb.isPrepared())
        {
            reverb.setSizeAndDamping (size, damp);
            hold.setPassSeconds (meanPassSeconds (reverb, rate));
        }
        // Stored even when the reverb was not prepared and took no tuning: prepare sets both back
        // to -1, so the next call applies them.
        lastSize = size;
        lastDamp = damp;
    }
}

void ReverbStage::process (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    if (ramps.freeze.zeroOver (signals.numFrames))
    {
        // Hands the lines back once, on the first block after a freeze, not at every block.
        if (heldShare != 0.0f)
        {
            heldShare = 0.0f;
            reverb.holdLines (0.0f, 1.0f);
        }
        holdRunning = false;
        hold.skip (signals.numFrames);
        reverb.processStereo (signals.wet[0], signals.wet[1], signals.numFrames);
        return;
    }
    processFrozen (signals, ramps);
}

void ReverbStage::processFrozen (const ChainSignals& signals, const ChainRamps& ramps) noexcept
{
    if (!holdRunning)
    {
        hold.start();
        holdRunning = true;
    }

    const auto channels = signals.numChannels == 2 ? 2 : 1;
    for (int start = 0; start < signals.numFrames;)
    {
        // No piece crosses a segment's end: with 100 frames left, a block of 256 starts with a
        // piece of 100.
        const auto length = std::min (signals.numFrames - start, hold.framesLeftInSegment());
        const auto* freeze =
            ramps.freeze.holding ? ramps.freeze.at : ramps.freeze.at + std::min (start, ChainRamps::maxFrames - length);
        // True only at a segment's first frame, so share and gain stay constant within a segment,
        // even across blocks.
        if (hold.framesLeftInSegment() == LoopHold::segmentFrames)
        {
            heldShare = freeze[0];
            reverb.holdLines (heldShare, hold.getGain());
        }

        auto frozen = true;
        for (int j = 0; j < length; ++j)
        {
            const auto f = freeze[j];
            // A single frame below 1 makes the whole piece count as not frozen.
            frozen = frozen && f == 1.0f;
            for (int c = 0; c < channels; ++c)
            {
                // At a freeze of 0.25, 0.75 of the input still enters. The send is scaled alike,
                // so the subtraction below matches what went in.
                signals.wet[c][start + j] *= 1.0f - f;
                signals.send[c][start + j] *= 1.0f - f;
            }
        }

        reverb.processStereo (signals.wet[0] + start, signals.wet[1] + start, length);
        reverb.loopEnergies (length, [this] (double written, double leaving) { hold.add (written, leaving); });
        // The wet part: the send (silent once frozen) taken off again.
        for (int j = 0; j < length; ++j)
        {
            double output = 0.0;
            for (int c = 0; c < channels; ++c)
            {
                const auto wet = (double) signals.wet[c][start + j] - (double) signals.send[c][start + j];
                output += wet * wet;
            }
            hold.addOutput (output);
        }
        hold.advance (length, frozen);
        start += length;
    }
}
