#pragma once

#include "engine/ChainRamps.h"
#include "engine/ChainSignals.h"
#include "engine/DriveOversampler.h"
#include "engine/DriveShaper.h"
#include "engine/DspRecords.h"

#include <cstdint>

// The drive curve at twice the rate, then a 10 Hz DC blocker a channel: wet into driven. The
// drive's value holds for a whole block.
// Literal form: tests/reference/LiteralStages.h, LiteralStages::Drive.
class DriveStage
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset() noexcept;
    void process (const ChainSignals& signals, const ChainRamps& ramps) noexcept;

private:
    DriveOversampler oversampler;
    DcBlocker dcBlockers[2];
    // The curve and the bits of the drive it was worked out for (none yet): a steady drive
    // reuses it instead of a tanh and a division every block.
    DriveCurve curve;
    std::uint32_t curveBits = 0xffffffffu;
};
