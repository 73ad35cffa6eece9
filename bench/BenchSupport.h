#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace VozizBench
{
// Uniform noise in -amplitude .. amplitude from a fixed seed, so every run sees the same input.
inline std::vector<float> makeNoise (size_t length, float amplitude, std::uint32_t seed)
{
    std::vector<float> noise (length);
    auto state = seed;
    for (auto& sample : noise)
    {
        state = state * 1664525u + 1013904223u;
        sample = amplitude * ((float) (state >> 8) * (2.0f / 16777216.0f) - 1.0f);
    }
    return noise;
}

// ns per sample frame (shown as time per frame) and seconds of audio per CPU second.
inline void setFrameCounters (benchmark::State& state, int framesPerIteration, double sampleRate)
{
    const auto frames = (double) state.iterations() * framesPerIteration;
    state.SetItemsProcessed ((int64_t) frames);
    state.counters["frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}
} // namespace VozizBench
