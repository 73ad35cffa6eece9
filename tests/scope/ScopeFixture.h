#pragma once

#include "scope/SpaceScope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

namespace ScopeTest
{
constexpr double pi = 3.14159265358979323846;

// A sine of `amplitude` whose frequency lies exactly on FFT bin `bin` at `sampleRate`.
inline std::function<float (int)> binSine (int bin, float amplitude)
{
    return [bin, amplitude] (int n)
    { return amplitude * (float) std::sin (2.0 * pi * bin * n / (double) SpaceScope::fftSize); };
}

inline float dbfs (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

// Writes `count` samples of `signal` into a feed, in blocks no longer than the feed accepts.
inline void feed (ScopeFifo& fifo, int count, const std::function<float (int)>& signal, int firstIndex = 0)
{
    juce::AudioBuffer<float> block (1, count);
    for (int i = 0; i < count; ++i)
        block.setSample (0, i, signal (firstIndex + i));
    fifo.write (block);
}

// A processor whose feeds the tests fill by hand, and a scope reading them at 48 kHz.
class ScopeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.currentSampleRate.store (48000.0);
        scope = std::make_unique<SpaceScope> (processor);
        scope->stopTimer(); // the tests tick by hand
    }

    void tick (int times = 1)
    {
        for (int i = 0; i < times; ++i)
            scope->timerCallback();
    }

    QuorvaneSpaceAudioProcessor processor;
    std::unique_ptr<SpaceScope> scope;
};
} // namespace ScopeTest
