#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

// Tempo from taps: the average of the last four intervals between taps, clamped to a range. A
// tap more than two seconds after the one before starts counting anew. Plain and clock-free:
// the caller passes each tap's time.
class TapTempo
{
public:
    explicit TapTempo (juce::Range<double> tempoRange) : range (tempoRange) {}

    // Takes a tap at `seconds` (any steady clock); returns the tempo once two taps are in.
    std::optional<double> tap (double seconds) noexcept;

    static constexpr double restartSeconds = 2.0;
    static constexpr int averagedIntervals = 4;

private:
    juce::Range<double> range;
    std::array<double, averagedIntervals> intervals {};
    int numIntervals = 0, next = 0;
    std::optional<double> lastTap;
};
