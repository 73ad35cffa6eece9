#include "BenchSupport.h"

#include "editor/PluginEditor.h"

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr int samplesPerScopeTick = 1584; // 33 ms at 48 kHz

// The window with music-like content in the scope and meters: a few partials over a noise floor.
struct EditorBench
{
    explicit EditorBench (float scaleFactor = 1.0f) :
        block (2, samplesPerScopeTick), scale (scaleFactor),
        image (juce::Image::ARGB, juce::roundToInt (880.0f * scale), juce::roundToInt (580.0f * scale), true)
    {
        const auto floor = VozizBench::makeNoise ((size_t) samplesPerScopeTick, 0.002f, 5u);
        for (int i = 0; i < samplesPerScopeTick; ++i)
        {
            auto sample = floor[(size_t) i];
            for (const auto hz : { 110.0, 220.0, 440.0, 1320.0, 3960.0 })
                sample += 0.08f * (float) std::sin (2.0 * 3.141592653589793 * hz * i / rate);
            block.setSample (0, i, sample);
            block.setSample (1, i, sample);
        }
        processor.currentSampleRate.store (rate);
        processor.duckingGainReductionDb.store (-6.0f);
        scope = dynamic_cast<SpaceScope*> (editor.findChildWithID ("scope"));
        meters = { dynamic_cast<juce::Timer*> (editor.findChildWithID ("inputMeter")),
                   dynamic_cast<juce::Timer*> (editor.findChildWithID ("outputMeter")),
                   dynamic_cast<juce::Timer*> (editor.findChildWithID ("duckingMeter")) };
        for (int i = 0; i < 8; ++i)
            scopeTick();
    }

    void scopeTick()
    {
        processor.inputScopeFifo.write (block);
        processor.outputScopeFifo.write (block);
        scope->timerCallback();
    }

    // What the host's window does for a child's repaint(): the window repainted within the
    // child's bounds only.
    void repaintRegion (juce::Rectangle<int> area)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (area);
        editor.paintEntireComponent (g, false);
    }

    QuorvaneSpaceAudioProcessor processor;
    QuorvaneSpaceAudioProcessorEditor editor { processor };
    juce::AudioBuffer<float> block;
    float scale;
    juce::Image image;
    SpaceScope* scope = nullptr;
    std::array<juce::Timer*, 3> meters {};
};

// The whole window painted again, as when it is uncovered.
void editorFullPaint (benchmark::State& state)
{
    EditorBench bench;
    for (auto _ : state)
        bench.repaintRegion (bench.editor.getLocalBounds());
}
BENCHMARK (editorFullPaint)->Unit (benchmark::kMillisecond);

// The first paint of a window that has just opened.
void editorFirstPaint (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto bench = std::make_unique<EditorBench>();
        state.ResumeTiming();
        bench->repaintRegion (bench->editor.getLocalBounds());
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (editorFirstPaint)->Unit (benchmark::kMillisecond);

// One second of the open window's own work: 30 scope ticks (33 ms) and 24 ticks of each of the
// three meters (41 ms), each followed by the repaint of that child's area where it asks for one. Time per iteration is
// CPU time per second of the window being open. Args: 0 everything, 1 the scope only, 2 the
// meters only; the display's scale in percent.
void editorOneSecondOfTimers (benchmark::State& state)
{
    EditorBench bench ((float) state.range (1) / 100.0f);
    const auto scopeArea = bench.editor.findChildWithID ("scope")->getBounds();
    const std::array<juce::Rectangle<int>, 3> meterAreas { bench.editor.findChildWithID ("inputMeter")->getBounds(),
                                                           bench.editor.findChildWithID ("outputMeter")->getBounds(),
                                                           bench.editor.findChildWithID ("duckingMeter")->getBounds() };
    for (auto _ : state)
    {
        for (int tick = 0; tick < 30 && state.range (0) != 2; ++tick)
        {
            bench.scopeTick();
            bench.repaintRegion (scopeArea);
        }
        for (int tick = 0; tick < 24 && state.range (0) != 1; ++tick)
            for (size_t m = 0; m < bench.meters.size(); ++m)
            {
                bench.meters[m]->timerCallback();
                // The meters repaint only when what they show has moved.
                const auto* level = dynamic_cast<MasterMeters*> (bench.meters[m]);
                const auto* ducking = dynamic_cast<DuckingMeter*> (bench.meters[m]);
                if ((level != nullptr && level->lastTickRepainted()) ||
                    (ducking != nullptr && ducking->lastTickRepainted()))
                    bench.repaintRegion (meterAreas[m]);
            }
    }
}
BENCHMARK (editorOneSecondOfTimers)
    ->Args ({ 0, 100 })
    ->Args ({ 1, 100 })
    ->Args ({ 2, 100 })
    ->Args ({ 0, 200 })
    ->Args ({ 1, 200 })
    ->Args ({ 2, 200 })
    ->Unit (benchmark::kMillisecond);
} // namespace
