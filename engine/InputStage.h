#pragma once

#include "engine/ChainRamps.h"
#include "engine/ChainSignals.h"
#include "engine/StateVariableFilter.h"

// The wet chain's input, held within 120 dB above full scale, through the low cut (a high-pass):
// io into wet. The held input keeps any finite input from overflowing the filters' states.
// Literal form: tests/reference/LiteralStages.h, LiteralStages::inputAndLowCut.
class InputStage
{
public:
    static constexpr float inputLimit = 1.0e6f;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept { lowCut.reset(); }
    // In Hz; retunes only when it moves. Held below Nyquist, where the filter stays stable.
    void setLowCut (float cutoffHz) noexcept;
    void process (const ChainSignals& signals, const ChainRamps& ramps) noexcept;

    // The same on plain arrays, for one or two channels, with any limit and filter: with one
    // channel only channel 0's filter state advances.
    static void limitAndCut (const float* const* input, float* const* output, int numChannels, int numSamples,
                             float limit, StateVariableFilter& filter) noexcept;

private:
    template <typename Target>
    static void limitAndCutWith (const float* const* input, float* const* output, int numChannels, int numSamples,
                                 float limit, StateVariableFilter& filter) noexcept;

    StateVariableFilter lowCut;
    double sampleRate = 44100.0;
    float lastCutoff = -1.0f;
};
