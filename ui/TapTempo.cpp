/*
 * Measures the gaps between taps in a small ring and averages them; a tap that restarts the count
 * still starts the next interval.
 */
#include "ui/TapTempo.h"

std::optional<double> TapTempo::tap (double seconds) noexcept
{
    const auto previous = lastTap;
    lastTap = seconds;
    if (!previous.has_value() || seconds - *previous > restartSeconds || seconds <= *previous)
    {
        numIntervals = next = 0;
        return {};
    }

    intervals[(size_t) next] = seconds - *previous;
    next = (next + 1) % averagedIntervals;
    numIntervals = juce::jmin (numIntervals + 1, averagedIntervals);

    double sum = 0.0;
    for (int i = 0; i < numIntervals; ++i)
        sum += intervals[(size_t) i];
    // Two intervals of 0.5 s give 60 * 2 / 1.0 = 120.
    return range.clipValue (60.0 * numIntervals / sum);
}
