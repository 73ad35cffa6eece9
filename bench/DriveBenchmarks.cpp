#include "BenchSupport.h"

#include "engine/DriveOversampler.h"
#include "reference/FrameworkDriveStage.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace
{
constexpr double benchRate = 48000.0;

struct FusedPath
{
    explicit FusedPath (int maxBlockSize) { oversampler.prepare (maxBlockSize); }

    void process (float* const* channels, int numChannels, int numSamples, const DriveCurve& curve) noexcept
    {
        oversampler.process (channels, numChannels, numSamples, curve);
    }

    DriveOversampler oversampler;
};

// Args: channels, block size.
template <typename Path>
void oversampledDrivePerFrame (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numChannels = (int) state.range (0);
    const auto blockSize = (int) state.range (1);

    Path path (blockSize);
    const auto curve = DriveCurve::forDrive (0.6f);
    const auto noiseLeft = VozizBench::makeNoise ((size_t) blockSize, 0.5f, 7u);
    const auto noiseRight = VozizBench::makeNoise ((size_t) blockSize, 0.5f, 8u);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    float* channels[] = { left.data(), right.data() };

    for (auto _ : state)
    {
        // Fresh input each block, so the level stays that of the noise.
        std::copy (noiseLeft.begin(), noiseLeft.end(), left.begin());
        std::copy (noiseRight.begin(), noiseRight.end(), right.begin());
        path.process (channels, numChannels, blockSize, curve);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    VozizBench::setFrameCounters (state, blockSize, benchRate);
}

void oversampledDriveJucePerFrame (benchmark::State& state)
{
    oversampledDrivePerFrame<FrameworkDriveStage> (state);
}

void oversampledDriveFusedPerFrame (benchmark::State& state)
{
    oversampledDrivePerFrame<FusedPath> (state);
}

BENCHMARK (oversampledDriveJucePerFrame)
    ->ArgNames ({ "channels", "block" })
    ->ArgsProduct ({ { 2, 1 }, { 512 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (oversampledDriveFusedPerFrame)
    ->ArgNames ({ "channels", "block" })
    ->ArgsProduct ({ { 2, 1 }, { 512 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace
