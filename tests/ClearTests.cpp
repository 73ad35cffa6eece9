// "clear": a 10 ms fade of the wet output, every wet line and filter emptied over the blocks that
// follow, and the wet back again.
#include "TestUtilities.h"

using namespace VozizTest;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

TEST (Clear, SilencesTheWetIn10MillisecondsWithoutAClickAndTheChainWorksAfter)
{
    auto processor = makeProcessor (2, rate, blockSize,
                                    { { "delayFeedback", 0.85f },
                                      { "delayMix", 1.0f },
                                      { "size", 0.95f },
                                      { "damp", 0.1f },
                                      { "wet", 1.0f },
                                      { "killDry", 1.0f },
                                      { "delaySync", 2.0f } });
    const auto pressAt = 40 * blockSize, second = 400 * blockSize, total = second + 100 * blockSize;
    juce::AudioBuffer<float> out (2, total), block (2, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += blockSize)
    {
        // A momentary press: on for one block, as the editor's button and a host's lane send it.
        if (start == pressAt || start == pressAt + blockSize)
            setParameter (*processor, "clear", start == pressAt ? 1.0f : 0.0f);
        block.clear();
        if (start == 0 || start == second)
            block.setSample (0, 0, 0.8f), block.setSample (1, 0, 0.8f);
        processor->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, blockSize);
    }

    const auto fadeEnd = pressAt + (int) (0.01 * rate);
    EXPECT_GT (peakIn (out, 0, pressAt - 4 * blockSize, 4 * blockSize), 1.0e-3f) << "nothing there to clear";
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (peakIn (out, ch, fadeEnd, second - fadeEnd), 0.0f) << ch;

    // No click: over the fade no step between samples is larger than the steps just before it.
    const auto largestStep = [&out] (int from, int to)
    {
        auto largest = 0.0f;
        for (int i = from + 1; i < to; ++i)
            largest = std::max (largest, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
        return largest;
    };
    EXPECT_LE (largestStep (pressAt, fadeEnd), largestStep (pressAt - 2 * blockSize, pressAt));

    // Everything cleared is working again: the second impulse echoes.
    EXPECT_GT (peakIn (out, 0, second, total - second), 1.0e-3f);
}
} // namespace
