#pragma once

#include "engine/ChainRamps.h"
#include "engine/ChainSignals.h"
#include "engine/DspRecords.h"
#include "engine/LinearDelayLine.h"

#include <cstddef>
#include <cstdint>
#include <limits>

// Fuses the tape delay (driven into delay) with the reverb send and its pre-delay (into wet, and
// kept in send): the send reads the delay's output while it is still in cache.
// Literal forms: tests/reference/LiteralStages.h, LiteralStages::TapeDelay and LiteralStages::Send.
class TapeDelayAndSend
{
public:
    // A write into the tape line above this counts as loud: an echo still on its way out.
    static constexpr float loudLevel = 0.001f;
    // The frames since the last loud write when nothing loud is left in the line.
    static constexpr std::int64_t emptyLine = std::numeric_limits<std::int64_t>::max() / 2;

    // Allocates the lines: 20 s of tape and 0.25 s of pre-delay.
    void prepare (double sampleRate);
    // Back to silence. Deferred, the lines are only marked for clearing, which clearSome spreads
    // over later calls and finishClearing ends; neither line may run until then.
    void reset (bool deferClearing = false) noexcept;
    // True once both lines are clear.
    bool clearSome (std::size_t budget) noexcept { return tape.clearSome (budget) && preDelay.clearSome (budget); }
    void finishClearing() noexcept;

    // How much of each repeat crosses to the other channel, 0 .. 1.
    void setCrossFeed (float amount) noexcept { crossFeed = amount; }
    void process (const ChainSignals& signals, const ChainRamps& ramps) noexcept;

    int getMaximumDelayInSamples() const noexcept { return maxDelaySamples; }
    // Frames since a loud sample last went into the tape line.
    std::int64_t framesSinceLoudWrite() const noexcept { return sinceLoudWrite; }

private:
    // The last frame that wrote a loud sample into the tape line, or -1.
    template <typename Target>
    int processWith (const ChainSignals& signals, const ChainRamps& ramps) noexcept;

    LinearDelayLine tape, preDelay;
    OnePole lowTrack[2], topCut[2]; // the repeats' 110 Hz and 5500 Hz one-poles
    float crossFeed = 0.0f;
    int maxDelaySamples = 0;
    std::int64_t sinceLoudWrite = emptyLine;
};
