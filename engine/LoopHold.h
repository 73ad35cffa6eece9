#pragma once

#include <algorithm>
#include <cmath>

// Freeze's hold on a feedback loop: the gain round the loop that keeps what the loop stores as
// it is, neither growing nor dying away. A loop with its filters and saturation in it loses a
// little on every pass, and how much depends on what it holds, so the gain is measured rather
// than set: once a segment of frames, the energy written into the loop against the energy that
// left it (the samples its reads passed by), each smoothed over 10 ms, moves the gain over 40 ms
// towards the gain at which the two balance. The writes answer the gain at once, so the hold
// needs no pass of the loop to see its own effect and the longest tape settles as fast as the
// shortest reverb line. The filters stay in the loop: what they take is made up for where the
// held sound has most of its energy, so the hold darkens slowly instead of turning harsh.
//
// What a loop stores and what it lets out can part slowly: a reverb's output taps see its eight
// lines through fixed signs, and what the lines hold rearranges itself as the filters work. Where
// the caller gives the loop's output and the length of a pass, the output is held too: half a
// second into the hold its level becomes the reference, and a trim of the balance brings the
// output back to it over about three seconds, whatever the pass's length. A reverb's lines beat
// against its fixed taps over a second or two, so its hold is steady over a few seconds, not
// over every fraction of one.
//
// Its segments are a fixed grid of frames, so the gain moves at the same frames however the
// caller splits its blocks. Deterministic; no allocation.
class LoopHold
{
public:
    static constexpr int segmentFrames = 64;
    // The most the loop's gain is raised, whatever the loop loses.
    static constexpr double maxGain = 2.0;

    void prepare (double sampleRate) noexcept
    {
        const auto fs = sampleRate > 1.0 ? sampleRate : 44100.0;
        smoothing = 1.0 - std::exp (-(double) segmentFrames / (0.01 * fs));
        adaptation = 1.0 - std::exp (-(double) segmentFrames / (0.04 * fs));
        outputSmoothing = 1.0 - std::exp (-(double) segmentFrames / (outputSeconds * fs));
        referenceSegments = (int) std::ceil (outputSeconds * fs / (double) segmentFrames);
        position = 0;
        start();
    }

    // A new hold, from unit gain; the segment grid keeps its place.
    void start() noexcept
    {
        gain = 1.0;
        levelsKnown = false;
        writtenSum = leavingSum = outputSum = 0.0;
        heldSegments = 0;
        segmentFrozen = true;
    }

    // The loop's gain while fully frozen.
    float getGain() const noexcept { return (float) gain; }

    int framesLeftInSegment() const noexcept { return segmentFrames - position; }

    // One frame's energy, written into the loop and leaving it, in the order of the frames.
    void add (double written, double leaving) noexcept
    {
        writtenSum += written;
        leavingSum += leaving;
    }

    // One frame's energy in the loop's output, for holding that too.
    void addOutput (double energy) noexcept { outputSum += energy; }
    // The loop's mean time round, in seconds: how fast a trim of the balance moves what it holds.
    void setPassSeconds (double seconds) noexcept { outputTrim = std::max (0.0, seconds) / (2.0 * trimSeconds); }

    // Ends `frames` frames (at most framesLeftInSegment()), which were all fully frozen or not;
    // at the end of a segment whose frames all were, the gain moves.
    void advance (int frames, bool frozen) noexcept
    {
        segmentFrozen = segmentFrozen && frozen;
        position += frames;
        if (position < segmentFrames)
            return;
        position = 0;
        if (segmentFrozen)
            balance();
        writtenSum = leavingSum = outputSum = 0.0;
        segmentFrozen = true;
    }

    // Frames that the hold took no part in: the grid alone moves on.
    void skip (int frames) noexcept { position = (position + frames % segmentFrames) % segmentFrames; }

private:
    void balance() noexcept
    {
        if (!levelsKnown)
        {
            writtenLevel = writtenSum;
            leavingLevel = leavingSum;
            outputLevel = outputSum;
            levelsKnown = true;
        }
        else
        {
            writtenLevel += smoothing * (writtenSum - writtenLevel);
            leavingLevel += smoothing * (leavingSum - leavingLevel);
            outputLevel += outputSmoothing * (outputSum - outputLevel);
        }
        if (++heldSegments == referenceSegments)
            referenceLevel = outputLevel;

        // An empty loop (a clear while frozen) keeps its gain.
        constexpr double audible = 1.0e-15;
        if (writtenLevel > audible && leavingLevel > audible)
        {
            auto balanced = gain * std::sqrt (leavingLevel / writtenLevel);
            if (heldSegments > referenceSegments && outputLevel > audible && referenceLevel > audible)
                balanced *= std::pow (referenceLevel / outputLevel, outputTrim);
            gain = std::clamp (gain + adaptation * (balanced - gain), 0.0, maxGain);
        }
    }

    // The output's distance from its reference, as a power of the energies' ratio, bends the
    // balance by that power of it: the stored energy then moves at 2·outputTrim / passSeconds of
    // the log distance a second.
    static constexpr double trimSeconds = 3.0, outputSeconds = 0.5;
    double outputTrim = 0.0;

    double smoothing = 0.0, adaptation = 0.0, outputSmoothing = 0.0;
    int referenceSegments = 1, heldSegments = 0;
    double writtenSum = 0.0, leavingSum = 0.0, outputSum = 0.0; // this segment's so far
    double writtenLevel = 0.0, leavingLevel = 0.0, outputLevel = 0.0, referenceLevel = 0.0;
    double gain = 1.0;
    int position = 0;
    bool segmentFrozen = true, levelsKnown = false;
};
