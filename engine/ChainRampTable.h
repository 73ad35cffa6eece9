#pragma once

#include "engine/ChainRamps.h"
#include "engine/Parameters.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

// What a ramp's target is worked out from: every parameter's value, indexed by the parameter
// table, and the delay time the tempo gives, in samples.
struct RampInputs
{
    const std::array<float, VozizParameters::count>& values;
    float delayTimeSamples;

    bool parallel() const noexcept { return values[VozizParameters::routing] > 0.5f; }
};

// One ramped value: the record field its values fill, how long a move takes, and its target.
struct RampRow
{
    RampValues ChainRamps::*values;
    double seconds;
    float (*target) (const RampInputs&) noexcept;
    // The ramp's value as its stage reads it, at a sample rate; nullptr takes it as it is.
    float (*map) (float value, double sampleRate) noexcept = nullptr;
    // Advanced once a block, its value holding for the whole block, not once a frame.
    bool perBlock = false;
};

// Every ramp the stages read, one row each.
inline constexpr RampRow rampTable[] {
    { &ChainRamps::wet, 0.02, [] (const RampInputs& p) noexcept { return p.values[VozizParameters::wet]; } },
    { &ChainRamps::delayMix, 0.02, [] (const RampInputs& p) noexcept { return p.values[VozizParameters::delayMix]; } },
    { &ChainRamps::drive, 0.02, [] (const RampInputs& p) noexcept { return p.values[VozizParameters::drive]; }, nullptr,
      true },
    { &ChainRamps::delayTime, 0.04, [] (const RampInputs& p) noexcept { return p.delayTimeSamples; } },
    { &ChainRamps::feedback, 0.02,
      [] (const RampInputs& p) noexcept
      { return juce::jlimit (0.0f, 0.9f, p.values[VozizParameters::delayFeedback]); } },
    { &ChainRamps::width, 0.02, [] (const RampInputs& p) noexcept { return p.values[VozizParameters::width]; } },
    { &ChainRamps::preDelay, 0.025,
      [] (const RampInputs& p) noexcept { return juce::jlimit (0.0f, 150.0f, p.values[VozizParameters::preDelay]); },
      [] (float ms, double fs) noexcept
      { return juce::jlimit (0.0f, (float) (0.25 * fs), (float) (0.001 * (double) ms * fs)); } },
    { &ChainRamps::pingPong, 0.02,
      [] (const RampInputs& p) noexcept { return p.values[VozizParameters::pingPong] > 0.5f ? 1.0f : 0.0f; } },
    { &ChainRamps::delayReturn, 0.02, [] (const RampInputs& p) noexcept { return p.parallel() ? 0.75f : 1.0f; } },
    { &ChainRamps::serialSend, 0.02, [] (const RampInputs& p) noexcept { return p.parallel() ? 0.0f : 1.0f; } },
    { &ChainRamps::dryGain, 0.02,
      [] (const RampInputs& p) noexcept { return p.values[VozizParameters::killDry] > 0.5f ? 0.0f : 1.0f; } },
    { &ChainRamps::wow, 0.05, [] (const RampInputs& p) noexcept { return p.values[VozizParameters::wow]; } },
    { &ChainRamps::flutter, 0.05, [] (const RampInputs& p) noexcept { return p.values[VozizParameters::flutter]; } },
    { &ChainRamps::freeze, 0.02,
      [] (const RampInputs& p) noexcept { return p.values[VozizParameters::freeze] > 0.5f ? 1.0f : 0.0f; } },
};

// Every ramp's values for `length` frames of `from` starting at frame `start`, into `to`, whose
// frames then start there.
inline void copyRampsFrom (const ChainRamps& from, int start, int length, ChainRamps& to) noexcept
{
    for (const auto& row : rampTable)
    {
        const auto& values = from.*row.values;
        auto& copy = to.*row.values;
        copy.holding = values.holding;
        copy.heldBits = values.heldBits;
        // A moving ramp's values cover a chunk of at most maxFrames: never read past them.
        const auto* first = values.holding ? values.at : values.at + std::min (start, RampValues::maxFrames - length);
        std::copy (first, first + length, copy.at);
    }
    to.held = from.held;
}

// The row of the ramp whose values fill `values`.
constexpr std::size_t rampIndex (RampValues ChainRamps::*values) noexcept
{
    for (std::size_t i = 0; i < std::size (rampTable); ++i)
        if (rampTable[i].values == values)
            return i;
    return std::size (rampTable);
}
