#include "BenchSupport.h"

#include "engine/DriveOversampler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>

namespace
{
constexpr double benchRate = 48000.0;

// The drive stage as the processor runs it on juce::dsp::Oversampling.
struct JucePath
{
    explicit JucePath (int maxBlockSize)
    {
        oversampling.initProcessing ((size_t) maxBlockSize);
        oversampling.reset();
    }

    void process (float* const* channels, int numChannels, int numSamples, const DriveCurve& curve) noexcept
    {
        juce::dsp::AudioBlock<float> block (channels, (size_t) numChannels, (size_t) numSamples);
        auto up = oversampling.processSamplesUp (block);

        for (size_t c = 0; c < up.getNumChannels(); ++c)
        {
            auto* data = up.getChannelPointer (c);
            for (size_t i = 0; i < up.getNumSamples(); ++i)
                data[i] = curve (data[i]);
        }

        oversampling.processSamplesDown (block);
    }

    juce::dsp::Oversampling<float> oversampling { 2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                  false, true };
};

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
    oversampledDrivePerFrame<JucePath> (state);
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
