#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

// Linearly interpolated delay line for up to two channels, with the same buffer layout, positions
// and arithmetic as juce::dsp::DelayLine<float, Linear>: positions run backwards, a read takes the
// sample `delay` writes back. Inline and without the framework's modulo per access, which made its
// out-of-line calls cost more than the echo they produced.
class LinearDelayLine
{
public:
    // Allocates; at least 4 slots, like the framework's line.
    void setMaximumDelayInSamples (int maxDelayInSamples)
    {
        totalSize = std::max (4, maxDelayInSamples + 1);
        allocate();
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }

    // Allocates the channels and clears them.
    void prepare (int numberOfChannels)
    {
        numChannels = std::clamp (numberOfChannels, 1, maxChannels);
        allocate();
    }

    void reset() noexcept
    {
        for (int c = 0; c < maxChannels; ++c)
        {
            std::fill (buffers[c].begin(), buffers[c].end(), 0.0f);
            writePos[c] = readPos[c] = 0;
        }
    }

    // Limited to 0 .. the maximum delay.
    void setDelay (float newDelayInSamples) noexcept
    {
        const auto upperLimit = (float) getMaximumDelayInSamples();
        delay = std::clamp (newDelayInSamples, 0.0f, upperLimit);
        delayInt = static_cast<int> (std::floor (delay));
        delayFrac = delay - (float) delayInt;
    }

    float getDelay() const noexcept { return delay; }

    void pushSample (int channel, float sample) noexcept
    {
        auto& position = writePos[channel];
        buffers[channel][(size_t) position] = sample;
        position = position == 0 ? totalSize - 1 : position - 1;
    }

    // The interpolated sample at the current delay, then the read position moves on.
    float popSample (int channel) noexcept
    {
        auto& position = readPos[channel];
        auto index1 = position + delayInt;
        auto index2 = index1 + 1;
        // Both stay below twice the size: one subtraction does what a modulo would.
        if (index2 >= totalSize)
        {
            index1 = index1 >= totalSize ? index1 - totalSize : index1;
            index2 -= totalSize;
        }

        const auto* data = buffers[channel].data();
        const auto value1 = data[index1];
        const auto value2 = data[index2];

        position = position == 0 ? totalSize - 1 : position - 1;
        return value1 + delayFrac * (value2 - value1);
    }

private:
    static constexpr int maxChannels = 2;

    void allocate()
    {
        for (int c = 0; c < maxChannels; ++c)
            buffers[c].assign (c < numChannels ? (size_t) totalSize : 0u, 0.0f);
        writePos[0] = writePos[1] = readPos[0] = readPos[1] = 0;
    }

    std::vector<float> buffers[maxChannels];
    int numChannels = 0;
    int totalSize = 4;
    int writePos[maxChannels] {}, readPos[maxChannels] {};
    float delay = 0.0f, delayFrac = 0.0f;
    int delayInt = 0;
};
