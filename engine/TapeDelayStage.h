#pragma once

#include "engine/ChainRamps.h"
#include "engine/ChainSignals.h"
#include "engine/DspRecords.h"
#include "engine/LinearDelayLine.h"
#include "engine/LoopHold.h"
#include "engine/TapeWobble.h"

#include <cstddef>
#include <cstdint>
#include <limits>

// The tape delay, driven into delay: its repeats through their 110 Hz to 5500 Hz band and
// saturation, fed back with the cross-feed and ping-pong. Frozen, its input fades out and its
// feedback goes to the gain that holds what the tape holds (LoopHold).
// Literal form: tests/reference/LiteralStages.h, LiteralStages::TapeDelay.
class TapeDelayStage
{
public:
    // A write into the tape line above this counts as loud: an echo still on its way out.
    static constexpr float loudLevel = 0.001f;
    // The frames since the last loud write when nothing loud is left in the line.
    static constexpr std::int64_t emptyLine = std::numeric_limits<std::int64_t>::max() / 2;

    // Allocates 20 s of tape.
    void prepare (double sampleRate);
    // Back to silence. Deferred, the line is only marked for clearing, which clearSome spreads
    // over later calls and finishClearing ends; until then it runs only after a prepareFrames
    // for the frames it runs.
    void reset (bool deferClearing = false) noexcept;
    // True once the line is clear.
    bool clearSome (std::size_t budget) noexcept { return tape.clearSome (budget); }
    void finishClearing() noexcept { tape.finishClearing(); }
    // Before `frames` frames whose delay time stays within shortest .. longest samples, and wow
    // and flutter depths at most these: zeroes what of the line their reads reach that the reset
    // has not yet cleared. Returns the samples.
    std::size_t prepareFrames (int frames, float shortestDelay, float longestDelay, float wowDepth,
                               float flutterDepth) noexcept;
    std::uint64_t getSamplesCleared() const noexcept { return tape.getSamplesCleared(); }

    // How much of each repeat crosses to the other channel, 0 .. 1.
    void setCrossFeed (float amount) noexcept { crossFeed = amount; }
    void process (const ChainSignals& signals, const ChainRamps& ramps) noexcept;
    // Frames that went by without processing (idle blocks): wow and flutter keep their place.
    void skipFrames (int count) noexcept { wobble.skip (count); }

    int getMaximumDelayInSamples() const noexcept { return maxDelaySamples; }
    // Frames since a loud sample last went into the tape line.
    std::int64_t framesSinceLoudWrite() const noexcept { return sinceLoudWrite; }

private:
    // The frozen or thawing path: the input faded, the feedback moved towards the hold, a segment
    // of the hold at a time. The driven input is faded in place, so the send hears it faded too.
    void processFrozen (const ChainSignals& signals, const ChainRamps& ramps) noexcept;
    void processFrames (const ChainSignals& signals, const ChainRamps& ramps) noexcept;
    // The last frame that wrote a loud sample into the tape line, or -1.
    template <typename Target>
    int processWith (const ChainSignals& signals, const ChainRamps& ramps) noexcept;

    LinearDelayLine tape;
    TapeWobble wobble;              // counts every frame from prepare on, not reset with the line
    OnePole lowTrack[2], topCut[2]; // the repeats' 110 Hz and 5500 Hz one-poles
    LoopHold hold;
    bool holdRunning = false; // since freeze last left its rest at off
    ChainRamps partRamps;     // the ramps of a segment of the frozen path, its feedback the hold's
    float crossFeed = 0.0f;
    int maxDelaySamples = 0;
    double rate = 44100.0;
    std::int64_t sinceLoudWrite = emptyLine;
};
