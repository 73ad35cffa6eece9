#pragma once

#include "engine/ChainRamps.h"
#include "engine/ChainSignals.h"
#include "engine/LinearDelayLine.h"

#include <cstddef>
#include <cstdint>

// The reverb's send, the driven signal plus (in serial routing) the delay, through its pre-delay,
// cross-faded from undelayed to delayed up to one sample of delay: into wet, and kept in send for
// taking the reverb's wet part later.
// Literal form: tests/reference/LiteralStages.h, LiteralStages::Send.
class SendStage
{
public:
    // Allocates 0.25 s of pre-delay.
    void prepare (double sampleRate);
    // Back to silence; deferred, as TapeDelayStage::reset.
    void reset (bool deferClearing = false) noexcept;
    bool clearSome (std::size_t budget) noexcept { return preDelay.clearSome (budget); }
    void finishClearing() noexcept { preDelay.finishClearing(); }
    // As TapeDelayStage::prepareFrames, for a pre-delay within shortest .. longest samples.
    std::size_t prepareFrames (int frames, float shortestDelay, float longestDelay) noexcept;
    std::uint64_t getSamplesCleared() const noexcept { return preDelay.getSamplesCleared(); }

    void process (const ChainSignals& signals, const ChainRamps& ramps) noexcept;

private:
    template <typename Target>
    void processWith (const ChainSignals& signals, const ChainRamps& ramps) noexcept;

    LinearDelayLine preDelay;
};
