/*
 * Feeds lists of tap times to a new TapTempo per case and compares what the last tap returns, a
 * tempo in beats per minute or nothing.
 */
#include "ui/TapTempo.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct TapCase
{
    const char* what;
    std::vector<double> taps; // seconds
    std::optional<double> expected;
};

// The tempo after the last tap of each sequence.
TEST (TapTempo, AveragesTheLastFourIntervalsRestartsAfterTwoSecondsAndClamps)
{
    // In the fifth-interval case the last four intervals are 0.5, 0.5, 0.5 and 0.6, on average
    // 0.525 s, so 60 / 0.525 gives about 114.3; the first interval, 0.2, no longer counts.
    const TapCase cases[] = {
        { "one tap", { 0.0 }, std::nullopt },
        { "two taps", { 0.0, 0.5 }, 120.0 },
        { "steady half seconds", { 0.0, 0.5, 1.0, 1.5, 2.0 }, 120.0 },
        { "the fifth interval pushes out the first", { 0.0, 0.2, 0.7, 1.2, 1.7, 2.3 }, 60.0 / 0.525 },
        { "a pause longer than 2 s starts over", { 0.0, 0.5, 1.0, 3.1 }, std::nullopt },
        { "and counts anew", { 0.0, 0.5, 1.0, 3.1, 3.35 }, 240.0 },
        { "a pause of just 2 s does not", { 0.0, 2.0 }, 30.0 },
        { "too fast: the top of the range", { 0.0, 0.01, 0.02 }, 999.0 },
        { "too slow: the bottom of the range", { 0.0, 1.9, 3.8, 5.7, 7.6 }, 31.578947368421055 },
        { "a clock going back starts over", { 1.0, 0.5 }, std::nullopt },
    };
    for (const auto& c : cases)
    {
        TapTempo taps ({ 20.0, 999.0 });
        std::optional<double> tempo;
        for (auto t : c.taps)
            tempo = taps.tap (t);
        ASSERT_EQ (tempo.has_value(), c.expected.has_value()) << c.what;
        if (tempo.has_value())
        {
            EXPECT_NEAR (*tempo, *c.expected, 1.0e-9) << c.what;
        }
    }

    TapTempo slow ({ 40.0, 999.0 });
    slow.tap (0.0);
    // 60 / 1.9 is about 31.6, below this range's bottom, so the tap returns 40.
    EXPECT_EQ (slow.tap (1.9), 40.0);
}
} // namespace
