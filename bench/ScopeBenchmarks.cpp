#include "BenchSupport.h"

#include "scope/SpaceScope.h"
#include "ui/LevelMeters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
constexpr double scopeRate = 48000.0;
// What one 33 ms tick finds in each feed at 48 kHz.
constexpr int samplesPerTick = 1584;
// The scope's bounds in the editor.
constexpr int scopeWidth = 646, scopeHeight = 162;

void fillFeeds (QuorvaneSpaceAudioProcessor& processor, const juce::AudioBuffer<float>& input,
                const juce::AudioBuffer<float>& output)
{
    processor.inputScopeFifo.write (input);
    processor.outputScopeFifo.write (output);
}

enum Content
{
    silence,
    tones, // five partials over a quiet noise floor: smooth spectra with a few peaks
    noise  // white noise: the most jagged spectra, the dearest to draw
};

juce::AudioBuffer<float> contentBlock (int content, float amplitude, std::uint32_t seed)
{
    const auto floor = VozizBench::makeNoise ((size_t) samplesPerTick, content == noise ? amplitude : 0.001f, seed);
    juce::AudioBuffer<float> block (1, samplesPerTick);
    for (int i = 0; i < samplesPerTick; ++i)
    {
        auto sample = content == silence ? 0.0f : floor[(size_t) i];
        if (content == tones)
            for (const auto hz : { 110.0, 220.0, 440.0, 1320.0, 3960.0 })
                sample += amplitude * 0.2f * (float) std::sin (2.0 * 3.141592653589793 * hz * i / scopeRate);
        block.setSample (0, i, sample);
    }
    return block;
}

// A scope that has shown its content for a while: full histories, spectra and peak holds.
struct ScopeBench
{
    explicit ScopeBench (int content) :
        input (contentBlock (content, 0.5f, 3u)), output (contentBlock (content, 0.25f, 4u))
    {
        processor.currentSampleRate.store (scopeRate);
        scope.stopTimer();
        scope.setSize (scopeWidth, scopeHeight);
        for (int i = 0; i < 4; ++i)
        {
            fillFeeds (processor, input, output);
            scope.timerCallback();
        }
    }

    QuorvaneSpaceAudioProcessor processor;
    SpaceScope scope { processor };
    juce::AudioBuffer<float> input, output;
};

// One analysis tick: both feeds drained, two FFTs, peak holds and levels. Arg: content.
void scopeTick (benchmark::State& state)
{
    ScopeBench bench ((int) state.range (0));
    for (auto _ : state)
    {
        state.PauseTiming();
        fillFeeds (bench.processor, bench.input, bench.output);
        state.ResumeTiming();
        bench.scope.timerCallback();
    }
}
BENCHMARK (scopeTick)->Arg (silence)->Arg (tones)->Arg (noise)->Unit (benchmark::kMicrosecond);

// One whole scope paint into a software image. Args: content, scale in percent.
void scopePaint (benchmark::State& state)
{
    ScopeBench bench ((int) state.range (0));
    const auto scale = (float) state.range (1) / 100.0f;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (scopeWidth * scale), juce::roundToInt (scopeHeight * scale),
                       true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        bench.scope.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (scopePaint)
    ->Args ({ silence, 100 })
    ->Args ({ tones, 100 })
    ->Args ({ noise, 100 })
    ->Args ({ tones, 200 })
    ->Args ({ noise, 200 })
    ->Unit (benchmark::kMicrosecond);

// One paint of the output meter and of the ducking meter at their editor sizes.
void meterPaints (benchmark::State& state)
{
    ScopeBench bench (tones);
    MasterMeters meter (bench.processor.outputScopeFifo, 1);
    DuckingMeter ducking (bench.processor);
    meter.stopTimer();
    ducking.stopTimer();
    meter.setSize (175, 50);
    ducking.setSize (168, 14);
    bench.processor.duckingGainReductionDb.store (-6.0f);
    juce::Image image (juce::Image::ARGB, 175, 50, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        meter.paintEntireComponent (g, false);
        ducking.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (meterPaints)->Unit (benchmark::kMicrosecond);
} // namespace
