#include "BenchSupport.h"

#include "editor/PluginEditor.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int samplesPerScopeTick = 1584; // 33 ms at 48 kHz

// The window with music-like content in the scope and meters: a few partials over a noise floor.
struct EditorBench
{
    EditorBench() : block (2, samplesPerScopeTick), image (juce::Image::ARGB, 880, 580, true)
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
        g.reduceClipRegion (area);
        editor.paintEntireComponent (g, false);
    }

    QuorvaneSpaceAudioProcessor processor;
    QuorvaneSpaceAudioProcessorEditor editor { processor };
    juce::AudioBuffer<float> block;
    juce::Image image;
    SpaceScope* scope = nullptr;
    std::array<juce::Timer*, 3> meters {};
};

// The whole window painted once, as when it opens or is uncovered.
void editorFullPaint (benchmark::State& state)
{
    EditorBench bench;
    for (auto _ : state)
        bench.repaintRegion (bench.editor.getLocalBounds());
}
BENCHMARK (editorFullPaint)->Unit (benchmark::kMillisecond);

// One second of the open window's own work: 30 scope ticks (33 ms) and 24 ticks of each of the
// three meters (41 ms), each followed by the repaint of that child's area. Time per iteration is
// CPU time per second of the window being open. Arg: 0 everything, 1 the scope only, 2 the
// meters only.
void editorOneSecondOfTimers (benchmark::State& state)
{
    EditorBench bench;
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
                bench.repaintRegion (meterAreas[m]);
            }
    }
}
BENCHMARK (editorOneSecondOfTimers)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
} // namespace
