/*
 * Times the oversampled drive stage per sample frame. One templated loop feeds the same noise and
 * curve to two interchangeable paths, so a difference between their rows comes from the path
 * alone. A separate benchmark times the combined drive and DC blocking call, with the wide
 * instruction switch off or on. That switch is global to SimdTargets, so the benchmark sets it
 * before preparing the oversampler and turns it back on after its loop.
 */
#include "BenchSupport.h"

#include "engine/DriveOversampler.h"
#include "engine/SimdTargets.h"
#include "reference/FrameworkDriveStage.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;

// Adapts DriveOversampler to what oversampledDrivePerFrame asks of a Path: a constructor taking
// the block size, and process with four arguments.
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

    // Built outside the timed loop, so preparing the oversampler does not count.
    Path path (blockSize);
    const auto curve = DriveCurve::forDrive (0.6f);
    // Different seeds give the two channels different noise, and fixed ones repeat it for both
    // paths.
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
        // Handing out the buffer pointers and then clobbering memory makes the compiler assume the
        // samples are read, so it cannot drop the work that wrote them.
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

// The stage as the processor runs it: up, curve, down and the DC blockers into another buffer.
// Args: wide (the AVX2 kernel where the machine has it, or the baseline one), channels, block size.
void oversampledDriveWithDcBlockersPerFrame (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    SimdTargets::setWideInstructionsEnabled (state.range (0) != 0);
    const auto numChannels = (int) state.range (1);
    const auto blockSize = (int) state.range (2);

    DriveOversampler oversampler;
    oversampler.prepare (blockSize);
    DcBlocker blockers[2];
    // Comes to exp (-2 pi * 10 / 48000), about 0.9987, so it must follow benchRate if that
    // changes.
    for (auto& blocker : blockers)
        blocker.r = std::exp (-2.0f * juce::MathConstants<float>::pi * 10.0f / (float) benchRate);
    const auto curve = DriveCurve::forDrive (0.6f);
    const auto left = VozizBench::makeNoise ((size_t) blockSize, 0.5f, 7u);
    const auto right = VozizBench::makeNoise ((size_t) blockSize, 0.5f, 8u);
    std::vector<float> outLeft ((size_t) blockSize), outRight ((size_t) blockSize);
    // The input is read through const pointers and the result goes to other buffers, so the noise
    // stays intact and the loop needs no copying.
    const float* in[] = { left.data(), right.data() };
    float* out[] = { outLeft.data(), outRight.data() };

    for (auto _ : state)
    {
        oversampler.processAndBlockDc (in, out, numChannels, blockSize, curve, blockers);
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }

    // Benchmarks that run later in the same process expect the switch to be on. Without AVX2 and
    // FMA a wide:1 row ends as an error, so baseline figures are not shown under that label.
    SimdTargets::setWideInstructionsEnabled (true);
    if (state.range (0) != 0 && !SimdTargets::hostHasAvx2AndFma())
        state.SkipWithError ("this machine has no AVX2 and FMA");
    VozizBench::setFrameCounters (state, blockSize, benchRate);
}

// The order of the names and lists is the order of state.range (0), (1) and (2); the product gives
// eight rows.
BENCHMARK (oversampledDriveWithDcBlockersPerFrame)
    ->ArgNames ({ "wide", "channels", "block" })
    ->ArgsProduct ({ { 0, 1 }, { 2, 1 }, { 32, 512 } })
    ->Unit (benchmark::kMicrosecond);
// This registration and the next take the same arguments, so their rows can be compared one to
// one.
BENCHMARK (oversampledDriveJucePerFrame)
    ->ArgNames ({ "channels", "block" })
    ->ArgsProduct ({ { 2, 1 }, { 512 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (oversampledDriveFusedPerFrame)
    ->ArgNames ({ "channels", "block" })
    ->ArgsProduct ({ { 2, 1 }, { 512 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace
