#include "BenchSupport.h"

#include "engine/FdnReverb.h"
#include "engine/SimdTargets.h"

namespace
{
void runReverb (benchmark::State& state, float size, double sampleRate, int blockSize, float inputLevel)
{
    EightChannelFDNReverb reverb;
    reverb.prepare (sampleRate);
    reverb.reset();
    reverb.setSizeAndDamping (size, 0.22f);

    const auto noiseLeft = VozizBench::makeNoise ((size_t) blockSize, inputLevel, 5u);
    const auto noiseRight = VozizBench::makeNoise ((size_t) blockSize, inputLevel, 6u);
    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);

    for (auto _ : state)
    {
        // Fresh input each block: the reverb adds its wet signal to what it is given.
        std::copy (noiseLeft.begin(), noiseLeft.end(), left.begin());
        std::copy (noiseRight.begin(), noiseRight.end(), right.begin());
        reverb.processStereo (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    VozizBench::setFrameCounters (state, blockSize, sampleRate);
}

// The reverb alone on a stereo block. Args: size in thousandths, sample rate, block size.
void reverbProcessStereoPerFrame (benchmark::State& state)
{
    runReverb (state, (float) state.range (0) * 0.001f, (double) state.range (1), (int) state.range (2), 0.25f);
}

// The same with input far past full scale, where the feedback needs the whole tanh: the worst
// case of the reverb's cost.
void reverbHotInputPerFrame (benchmark::State& state)
{
    runReverb (state, (float) state.range (0) * 0.001f, (double) state.range (1), (int) state.range (2), 16.0f);
}

// The heaviest size on the baseline (wide:0) and the AVX2 (wide:1) kernels. Args: wide, block size.
void reverbPerInstructionSet (benchmark::State& state)
{
    SimdTargets::setWideInstructionsEnabled (state.range (0) != 0);
    runReverb (state, 0.98f, 48000.0, (int) state.range (1), 0.25f);
    SimdTargets::setWideInstructionsEnabled (true);
    if (state.range (0) != 0 && !SimdTargets::hostHasAvx2AndFma())
        state.SkipWithError ("this machine has no AVX2 and FMA");
}

BENCHMARK (reverbProcessStereoPerFrame)
    ->ArgNames ({ "size_milli", "rate", "block" })
    ->ArgsProduct ({ { 500, 980 }, { 48000, 96000 }, { 32, 512 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (reverbHotInputPerFrame)
    ->ArgNames ({ "size_milli", "rate", "block" })
    ->ArgsProduct ({ { 980 }, { 48000 }, { 512 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (reverbPerInstructionSet)
    ->ArgNames ({ "wide", "block" })
    ->ArgsProduct ({ { 0, 1 }, { 32, 512 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace
