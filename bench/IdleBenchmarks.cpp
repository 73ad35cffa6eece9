#include "BenchProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace VozizBench;

double threadMicros()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return 1.0e6 * (double) now.tv_sec + 1.0e-3 * (double) now.tv_nsec;
}

// Both channels from the noise, going round it, or silence.
void fillBlock (juce::AudioBuffer<float>& block, bool withSound, const std::vector<float>& noise, size_t& readPos)
{
    const auto blockSize = (size_t) block.getNumSamples();
    if (!withSound)
    {
        block.clear();
        return;
    }
    if (readPos + blockSize > noise.size())
        readPos = 0;
    for (int c = 0; c < 2; ++c)
        block.copyFrom (c, 0, noise.data() + readPos, (int) blockSize);
    readPos += blockSize;
}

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
    const auto noise = makeNoise ((size_t) sampleRate, 0.25f, 5u);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    using Clock = std::chrono::steady_clock;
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
            fillBlock (block, withSound, noise, readPos);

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

// Args: sample rate, block size, seconds. As above, but paced in real time (each block waits for
// its moment, so the lines grow cold in the caches between blocks as they do in a host), and the
// sound comes back at varied times after the chain fell idle: a block, 10, 50, 150 and 400 ms, and
// 2 s later, so that some wakes find the lines still being cleared and some find them clear. Three
// seconds of noise, then silence until idle and that wait, over and over. Reported for each kind
// of block (sound, falling idle, idle, waking): how many, the worst, and how many went over the
// real-time budget, in the thread's CPU time and in wall-clock time. Sound blocks in which the
// clear goes on (after a wake that found it unfinished) are counted apart as "clearing", and the
// most samples the clear zeroed in any one block is reported beside the smallest block's piece.
void idlePacedInRealTime (benchmark::State& state)
{
    const auto sampleRate = (double) state.range (0);
    const auto blockSize = (int) state.range (1);
    const auto totalBlocks = (long long) ((double) state.range (2) * sampleRate / blockSize);
    const auto soundBlocks = (long long) (3.0 * sampleRate / blockSize);
    const double wakeDelays[] { 0.0, 0.01, 0.05, 0.15, 0.4, 2.0 };
    const auto budget = 1.0e6 * blockSize / sampleRate;

    auto processor = makeProcessor (defaultSetting, 2, sampleRate, blockSize);
    const auto noise = makeNoise ((size_t) sampleRate, 0.25f, 5u);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    using Clock = std::chrono::steady_clock;
    const auto period =
        std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (blockSize / sampleRate));
    // Per kind of block: sound, falling idle, idle, waking, sound while the clear goes on.
    double worst[5] {}, worstWall[5] {};
    long long overBudget[5] {}, overBudgetWall[5] {}, count[5] {};
    std::uint64_t mostCleared = 0;
    // For the sound blocks over budget: how many blocks after a wake the first and the last came.
    long long blocksSinceWake = 0, overSoonest = -1, overLatest = -1;

    for (auto _ : state)
    {
        long long soundLeft = soundBlocks, idleBlocks = 0;
        size_t readPos = 0, nextWake = 0;
        auto deadline = Clock::now();
        for (long long b = 0; b < totalBlocks; ++b)
        {
            if (processor->isIdle() &&
                (double) ++idleBlocks * blockSize >= wakeDelays[nextWake % std::size (wakeDelays)] * sampleRate)
            {
                soundLeft = soundBlocks;
                idleBlocks = 0;
                ++nextWake;
            }
            fillBlock (block, soundLeft > 0, noise, readPos);
            soundLeft -= soundLeft > 0 ? 1 : 0;

            deadline += period;
            std::this_thread::sleep_until (deadline);
            if (Clock::now() > deadline + period)
                deadline = Clock::now(); // fell behind (the machine's other work): start again from now

            const auto wasIdle = processor->isIdle();
            const auto clearedBefore = processor->getSamplesCleared();
            const auto start = Clock::now();
            const auto startCpu = threadMicros();
            processor->processBlock (block, midi);
            const auto micros = threadMicros() - startCpu;
            const auto wall = std::chrono::duration<double, std::micro> (Clock::now() - start).count();

            const auto cleared = processor->getSamplesCleared() - clearedBefore;
            mostCleared = std::max (mostCleared, cleared);
            const auto kind = wasIdle ? (processor->isIdle() ? 2 : 3) : (processor->isIdle() ? 1 : cleared > 0 ? 4 : 0);
            blocksSinceWake = kind == 3 ? 0 : blocksSinceWake + 1;
            if (kind == 0 && micros > budget)
            {
                overSoonest = overSoonest < 0 ? blocksSinceWake : std::min (overSoonest, blocksSinceWake);
                overLatest = std::max (overLatest, blocksSinceWake);
            }
            worst[kind] = std::max (worst[kind], micros);
            worstWall[kind] = std::max (worstWall[kind], wall);
            ++count[kind];
            overBudget[kind] += micros > budget ? 1 : 0;
            overBudgetWall[kind] += wall > budget ? 1 : 0;
        }
    }

    if (count[1] == 0)
        state.SkipWithError ("the processor never fell idle");

    const char* kinds[] { "sound", "fall", "idle", "wake", "clearing" };
    for (int k = 0; k < 5; ++k)
    {
        const auto name = std::string (kinds[k]);
        state.counters[name + "_us"] = worst[k];
        state.counters[name + "_wall_us"] = worstWall[k];
        state.counters[name + "_over"] = (double) overBudget[k];
        state.counters[name + "_over_wall"] = (double) overBudgetWall[k];
        state.counters[name + "_blocks"] = (double) count[k];
    }
    state.counters["budget_us"] = budget;
    state.counters["most_cleared"] = (double) mostCleared;
    state.counters["sound_over_soonest"] = (double) overSoonest;
    state.counters["sound_over_latest"] = (double) overLatest;
}

BENCHMARK (idlePacedInRealTime)
    ->ArgNames ({ "rate", "block", "seconds" })
    ->Args ({ 384000, 32, 600 })
    ->Args ({ 192000, 64, 600 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

BENCHMARK (idleTransitionBlockTimes)
    ->ArgNames ({ "rate", "block", "seconds" })
    ->Args ({ 192000, 64, 600 })
    ->Args ({ 48000, 64, 120 })
    ->Args ({ 384000, 32, 60 })
    ->Args ({ 44100, 4096, 120 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
} // namespace
