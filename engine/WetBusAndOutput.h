#pragma once

#include "engine/ChainRamps.h"
#include "engine/ChainSignals.h"
#include "engine/DspRecords.h"
#include "engine/StateVariableFilter.h"

#include <cmath>
#include <limits>

// Fuses the wet bus (the reverb's wet part plus the delay return, the width over the side above
// 120 Hz, the high cut) with the output (the wet gain ducked by the dry left input, the mix with
// the dry input in io, the soft clip): the high cut's recursion and the ducking envelope's run
// side by side in one loop, and the wet bus never leaves the stage's own chunk arrays.
// Literal forms: tests/reference/LiteralStages.h, LiteralStages::WetBus and LiteralStages::Output.
class WetBusAndOutput
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // In Hz; retunes only when it moves. Held below Nyquist, where the filter stays stable.
    void setHighCut (float cutoffHz) noexcept;
    // The ducking's amount, 0 .. 1: up to 18 dB off the wet gain.
    void setDucking (float amount) noexcept;
    void process (const ChainSignals& signals, const ChainRamps& ramps) noexcept;

    // The deepest ducking, in dB (0 or below), since the last call.
    float takeDeepestReduction() noexcept;

private:
    template <typename Target>
    void processWith (const ChainSignals& signals, const ChainRamps& ramps) noexcept;

    OnePole sideLow;
    StateVariableFilter highCut;
    double sampleRate = 44100.0;
    float lastCutoff = -1.0f;
    float envelope = 0.0f, attack = 0.0f, release = 0.0f;
    // The depth in dB the gain range was last worked out for (none yet).
    float depth = std::numeric_limits<float>::quiet_NaN(), range = 0.0f;
    float reduction = 0.0f;
};
