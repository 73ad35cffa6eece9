#include "BenchProcessor.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace
{
using namespace VozizBench;

// Args: sample rate, block size, seconds of audio. Input that stops and starts: three seconds of
// noise, then five of silence (the default setting falls idle within them), over and over. Every
// block is timed on its own; reported are the worst block, the worst block that fell into idle,
// the worst idle block (where the lines are cleared piece by piece), the worst block that woke
// from idle, the 99.9th and 99.999th percentiles of all blocks, the median block with sound,
// and the block's real-time budget, all in microseconds of the thread's CPU time (so that the
// machine's other work, which preempts the thread, does not count), and the worst block in
// wall-clock time.
void idleTransitionBlockTimes (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto totalBlocks = (long long) ((double) state.range (2) * sampleRate / blockSize);
    const auto soundBlocks = (long long) (3.0 * sampleRate / blockSize);
    const auto cycleBlocks = (long long) (8.0 * sampleRate / blockSize);

    auto processor = makeProcessor (defaultSetting, 2, sampleRate, blockSize);
    const auto noiseLength = (size_t) sampleRate;
    const auto noise = makeNoise (noiseLength, 0.25f, 5u);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    using Clock = std::chrono::steady_clock;
    const auto threadMicros = []
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return 1.0e6 * (double) now.tv_sec + 1.0e-3 * (double) now.tv_nsec;
    };
    double worstWall = 0.0, worst = 0.0, worstTransition = 0.0, worstIdle = 0.0;
    double worstWake = 0.0;
    std::vector<double> soundTimes, allTimes;
    soundTimes.reserve ((size_t) totalBlocks);
    allTimes.reserve ((size_t) totalBlocks);
    int transitions = 0;
    size_t readPos = 0;

    for (auto _ : state)
    {
        for (long long b = 0; b < totalBlocks; ++b)
        {
            const auto withSound = b % cycleBlocks < soundBlocks;
            if (withSound)
            {
                if (readPos + (size_t) blockSize > noiseLength)
                    readPos = 0;
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, noise.data() + readPos, blockSize);
                readPos += (size_t) blockSize;
            }
            else
            {
                block.clear();
            }

            const auto wasIdle = processor->isIdle();
            const auto start = Clock::now();
            const auto startCpu = threadMicros();
            processor->processBlock (block, midi);
            const auto micros = threadMicros() - startCpu;
            worstWall = std::max (worstWall, std::chrono::duration<double, std::micro> (Clock::now() - start).count());

            worst = std::max (worst, micros);
            allTimes.push_back (micros);
            if (wasIdle && !processor->isIdle())
            {
                worstWake = std::max (worstWake, micros);
            }
            else if (!wasIdle && processor->isIdle())
            {
                ++transitions;
                worstTransition = std::max (worstTransition, micros);
            }
            else if (wasIdle && processor->isIdle())
            {
                worstIdle = std::max (worstIdle, micros);
            }
            else if (withSound)
            {
                soundTimes.push_back (micros);
            }
        }
    }

    if (transitions == 0)
        state.SkipWithError ("the processor never fell idle");

    std::nth_element (soundTimes.begin(), soundTimes.begin() + (long) soundTimes.size() / 2, soundTimes.end());
    const auto percentile = [&allTimes] (double fraction)
    {
        if (allTimes.empty())
            return 0.0;
        const auto at = allTimes.begin() + (long) (fraction * (double) (allTimes.size() - 1));
        std::nth_element (allTimes.begin(), at, allTimes.end());
        return *at;
    };
    state.counters["p999_us"] = percentile (0.999);
    state.counters["p99999_us"] = percentile (0.99999);
    state.counters["wake_us"] = worstWake;
    state.counters["worst_us"] = worst;
    state.counters["worst_wall_us"] = worstWall;
    state.counters["transition_us"] = worstTransition;
    state.counters["idle_us"] = worstIdle;
    state.counters["median_us"] = soundTimes.empty() ? 0.0 : soundTimes[soundTimes.size() / 2];
    state.counters["budget_us"] = 1.0e6 * blockSize / sampleRate;
    state.counters["transitions"] = transitions;
}

BENCHMARK (idleTransitionBlockTimes)
    ->ArgNames ({ "rate", "block", "seconds" })
    ->Args ({ 192000, 64, 600 })
    ->Args ({ 48000, 64, 120 })
    ->Args ({ 384000, 32, 60 })
    ->Args ({ 44100, 4096, 120 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
} // namespace
