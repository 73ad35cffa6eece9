#pragma once

#include "engine/RingClear.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

// Linearly interpolated delay line for up to two channels, with the buffer layout, positions and
// arithmetic of juce::dsp::DelayLine<float, Linear> used one push and one pop per channel per
// sample: positions run backwards, a read takes the sample `delay` writes back. The channels step
// together, so a stereo frame works out its read index once, and there is no modulo per access:
// the framework's out-of-line calls cost more than the echo they produced.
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

    // Allocates the channels (1 or 2) and clears them.
    void prepare (int numberOfChannels)
    {
        numChannels = std::clamp (numberOfChannels, 1, maxChannels);
        allocate();
    }

    void reset() noexcept
    {
        startReset();
        finishClearing();
    }

    // A reset whose clearing is left to clearSome, prepareSteps and finishClearing: until the
    // clear is done the line runs only after a prepareSteps for the steps it runs, which may move
    // the position (on the first after the reset).
    void startReset() noexcept
    {
        position = 0;
        clearing.start();
    }

    // Zeroes up to `budget` more samples (over all channels); true once the line is clear.
    bool clearSome (std::size_t budget) noexcept { return clearing.clearSome (buffers, numChannels, budget); }
    void finishClearing() noexcept { clearing.finish (buffers, numChannels); }
    bool isClearing() const noexcept { return clearing.isPending(); }
    // Before `steps` steps whose reads take whole delays `nearest` .. `farthest` - 1 (so reach
    // `farthest` with the upper sample): zeroes what of that the reset left. Returns the samples.
    std::size_t prepareSteps (int steps, int nearest, int farthest) noexcept
    {
        return clearing.prepareSteps (buffers, numChannels, steps, nearest, farthest, position);
    }
    std::uint64_t getSamplesCleared() const noexcept { return clearing.getSamplesZeroed(); }

    // Limited to 0 .. the maximum delay.
    void setDelay (float newDelayInSamples) noexcept
    {
        const auto upperLimit = (float) getMaximumDelayInSamples();
        delay = std::clamp (newDelayInSamples, 0.0f, upperLimit);
        delayInt = static_cast<int> (std::floor (delay));
        delayFrac = delay - (float) delayInt;
    }

    float getDelay() const noexcept { return delay; }

    // The interpolated sample `delay` steps back. Reading before writing in a step, a delay below
    // one reaches the slot this step is about to overwrite, as in the framework's line.
    float read (int channel) const noexcept
    {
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
        return value1 + delayFrac * (value2 - value1);
    }

    // What read (channel) would return `stepsAhead` steps from now (before any of those steps'
    // writes) with the delay set to `delayInSamples`: for a read that moves every step, without
    // moving the line's own delay. Same limits and arithmetic as setDelay and read.
    float readAt (int channel, int stepsAhead, float delayInSamples) const noexcept
    {
        const auto d = std::clamp (delayInSamples, 0.0f, (float) getMaximumDelayInSamples());
        const auto whole = static_cast<int> (std::floor (d));
        const auto fraction = d - (float) whole;
        auto index1 = position - stepsAhead + whole;
        index1 = index1 < 0 ? index1 + totalSize : (index1 >= totalSize ? index1 - totalSize : index1);
        const auto index2 = index1 + 1 == totalSize ? 0 : index1 + 1;
        const auto* data = buffers[channel].data();
        return data[index1] + fraction * (data[index2] - data[index1]);
    }

    void write (int channel, float sample) noexcept { buffers[channel][(size_t) position] = sample; }

    // Ends a step for every channel.
    void advance() noexcept { position = position == 0 ? totalSize - 1 : position - 1; }

    // The whole samples of the delay: how many steps ahead readAhead can see.
    int getWholeDelay() const noexcept { return delayInt; }

    // What read (channel) returns in each of the next `count` steps, without moving. Valid when
    // none of those steps reads a sample they write: count <= getWholeDelay().
    void readAhead (int channel, float* out, int count) const noexcept
    {
        const auto* data = buffers[channel].data();
        for (int j = 0; j < count;)
        {
            auto index1 = position - j + delayInt;
            index1 = index1 >= totalSize ? index1 - totalSize : (index1 < 0 ? index1 + totalSize : index1);
            if (index1 == totalSize - 1)
            {
                out[j++] = data[index1] + delayFrac * (data[0] - data[index1]);
                continue;
            }

            // The read index falls by one per step: a backwards run down to the buffer's start.
            const auto run = std::min (count - j, index1 + 1);
            const auto* from = data + index1;
            auto* to = out + j;
            for (int k = 0; k < run; ++k)
                to[k] = from[-k] + delayFrac * (from[1 - k] - from[-k]);
            j += run;
        }
    }

    // What write (channel, in[j]) would store in each of the next `count` steps, without moving.
    void writeAhead (int channel, const float* in, int count) noexcept
    {
        auto* data = buffers[channel].data();
        for (int j = 0; j < count;)
        {
            auto slot = position - j;
            slot = slot < 0 ? slot + totalSize : slot;
            const auto run = std::min (count - j, slot + 1);
            auto* to = data + slot;
            const auto* from = in + j;
            for (int k = 0; k < run; ++k)
                to[-k] = from[k];
            j += run;
        }
    }

    // The ring itself, for passes that read and write whole runs of steps with vectors: the slot
    // this step writes, the ring's size, the delay's fraction and a channel's samples.
    int getPosition() const noexcept { return position; }
    int getRingSize() const noexcept { return totalSize; }
    float getDelayFraction() const noexcept { return delayFrac; }
    float* getChannelData (int channel) noexcept { return buffers[channel].data(); }

    // Ends `count` steps at once, count <= the maximum delay + 1.
    void advance (int count) noexcept
    {
        position -= count;
        position = position < 0 ? position + totalSize : position;
    }

private:
    static constexpr int maxChannels = 2;

    void allocate()
    {
        for (int c = 0; c < maxChannels; ++c)
            buffers[c].assign (c < numChannels ? (size_t) totalSize : 0u, 0.0f);
        position = 0;
        clearing.setRing (totalSize, 1);
    }

    std::vector<float> buffers[maxChannels];
    RingClear clearing;
    int numChannels = 0;
    int totalSize = 4;
    int position = 0;
    float delay = 0.0f, delayFrac = 0.0f;
    int delayInt = 0;
};
