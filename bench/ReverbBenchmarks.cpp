#include "BenchSupport.h"

#include "engine/FdnReverb.h"

namespace
{
// The reverb alone on a stereo block. Args: size in thousandths, sample rate, block size.
void reverbProcessStereoPerFrame (benchmark::State& state)
{
    const auto size = (float) state.range (0) * 0.001f;
    const auto sampleRate = (double) state.range (1);
    const auto blockSize = (int) state.range (2);

    EightChannelFDNReverb reverb;
    reverb.prepare (sampleRate);
    reverb.reset();
    reverb.setSizeAndDamping (size, 0.22f);

    const auto noiseLeft = VozizBench::makeNoise ((size_t) blockSize, 0.25f, 5u);
    const auto noiseRight = VozizBench::makeNoise ((size_t) blockSize, 0.25f, 6u);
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

BENCHMARK (reverbProcessStereoPerFrame)
    ->ArgNames ({ "size_milli", "rate", "block" })
    ->ArgsProduct ({ { 500, 980 }, { 48000, 96000 }, { 512 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace
