#pragma once

#include "engine/ChainRamps.h"
#include "engine/ChainSignals.h"
#include "engine/FdnReverb.h"
#include "engine/LoopHold.h"

#include <cstddef>
#include <cstdint>

// The eight-line reverb over the pre-delayed send, in place in wet: its output is the send plus
// the reverb's wet signal. Frozen, its input fades out and its lines go to the gain that holds
// what they hold (LoopHold).
// Literal form: tests/reference/LiteralFdnReverb.h, LiteralFdnReverb.
class ReverbStage
{
public:
    // Allocates the lines.
    void prepare (double sampleRate);
    // Back to silence; deferred, as TapeDelayStage::reset.
    void reset (bool deferClearing = false) noexcept;
    bool clearSome (std::size_t budget) noexcept { return reverb.clearSome (budget); }
    void finishClearing() noexcept { reverb.finishClearing(); }
    // As TapeDelayStage::prepareFrames; the reverb knows its own reads.
    std::size_t prepareFrames (int frames) noexcept { return reverb.prepareSteps (frames); }
    std::uint64_t getSamplesCleared() const noexcept { return reverb.getSamplesCleared(); }

    // Retunes only when either moves, and only once prepared.
    void setSizeAndDamping (float size, float damp);
    void process (const ChainSignals& signals, const ChainRamps& ramps) noexcept;

private:
    // The frozen or thawing path, a segment of the hold at a time: the send faded (in wet and, for
    // taking the wet part, in send alike), the lines' gains moved towards the hold at each
    // segment's start.
    void processFrozen (const ChainSignals& signals, const ChainRamps& ramps) noexcept;

    EightChannelFDNReverb reverb;
    double rate = 44100.0;
    LoopHold hold;
    bool holdRunning = false; // since freeze last left its rest at off
    float heldShare = 0.0f;   // the lines' share of the hold in this segment
    float lastSize = -1.0f, lastDamp = -1.0f;
};
