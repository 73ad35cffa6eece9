/*
 * Builds an editor for the processor, finds its scope and meters by component ID and, when audio
 * is given, renders that audio through the processor while ticking those displays from the output
 * callback. Elapsed time comes from the frames rendered, so the picture doesn't depend on how fast
 * the render runs. A snapshot of the editor is returned last, and a missing display or a failed
 * render gives a null image with the reason in the error string.
 */
#include "EditorPicture.h"

#include "editor/PluginEditor.h"

namespace
{
constexpr double scopeTickSeconds = 0.033, meterTickSeconds = 0.041;

// Ticks a timer-driven child as its timer would, by audio time rather than wall-clock time.
struct TickClock
{
    // `next` is the audio time in seconds of the first tick not yet given.
    double interval, next;

    template <typename Tick>
    void advanceTo (double now, Tick&& tick)
    {
        // One block can span several ticks, so this catches up: with an interval of 0.033,
        // reaching 0.1 s ticks for 0.033, 0.066 and 0.099 and leaves `next` at 0.132.
        for (; next <= now; next += interval)
            tick();
    }
};
} // namespace

juce::Image paintEditorPicture (QuorvaneSpaceAudioProcessor& processor, AudioInput* audio,
                                const RenderSettings& settings, double maxSeconds, float scale, juce::String& error)
{
    // Created before rendering, because the callback below ticks this editor's own children.
    QuorvaneSpaceAudioProcessorEditor editor (processor);
    auto* scope = dynamic_cast<SpaceScope*> (editor.findChildWithID ("scope"));
    auto* inputMeter = dynamic_cast<MasterMeters*> (editor.findChildWithID ("inputMeter"));
    auto* outputMeter = dynamic_cast<MasterMeters*> (editor.findChildWithID ("outputMeter"));
    auto* duckingMeter = dynamic_cast<DuckingMeter*> (editor.findChildWithID ("duckingMeter"));
    if (scope == nullptr || inputMeter == nullptr || outputMeter == nullptr || duckingMeter == nullptr)
    {
        error = "the editor has no scope or meters";
        return {};
    }

    if (audio != nullptr)
    {
        const auto rate = audio->getSampleRate();
        TickClock scopeClock { scopeTickSeconds, scopeTickSeconds }, meterClock { meterTickSeconds, meterTickSeconds };
        juce::int64 frames = 0;
        RenderCallbacks callbacks;
        callbacks.onOutput = [&] (const juce::AudioBuffer<float>&, int numFrames)
        {
            frames += numFrames;
            const auto now = (double) frames / rate;
            scopeClock.advanceTo (now, [&] { scope->timerCallback(); });
            meterClock.advanceTo (now,
                                  [&]
                                  {
                                      inputMeter->timerCallback();
                                      outputMeter->timerCallback();
                                      duckingMeter->timerCallback();
                                  });
            // Tested after counting, so the block that crosses the limit is still shown.
            return now < maxSeconds;
        };
        auto played = settings;
        // The copy drops the tail, so the displays are left as they stand at the end of the input.
        played.tailSeconds = 0.0;
        played.autoTail = false;
        const auto result = renderStream (processor, *audio, played, callbacks);
        if (result.error.isNotEmpty())
        {
            error = result.error;
            return {};
        }
    }

    return editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
}
