#pragma once

#include "AudioFiles.h"
#include "engine/PluginProcessor.h"

#include <functional>
#include <optional>
#include <vector>

struct RenderSettings
{
    // A parameter set to a plain value at a time in the render.
    struct TimedChange
    {
        double seconds;
        juce::String id;
        float plainValue;
    };

    int blockSize = 512;
    std::optional<double> bpm; // unset: no play head, as in a host without tempo
    double tailSeconds = 0.0;
    bool autoTail = false;
    // Each applied before the first sample at or after its time, the block split there.
    std::vector<TimedChange> changes;
};

// Longest tail `auto` may add, and the level and time it needs to call the output finished.
inline constexpr double maxAutoTailSeconds = 40.0;
inline constexpr float autoTailThreshold = 3.1622777e-5f; // -90 dBFS
inline constexpr double autoTailQuietSeconds = 1.0;

struct RenderCallbacks
{
    // Each block of input as read (before processing).
    std::function<void (const juce::AudioBuffer<float>&, int)> onInput;
    // The output in order, the auto tail already trimmed; returning false stops the render.
    std::function<bool (const juce::AudioBuffer<float>&, int)> onOutput;
    // How far the render is: the fraction of the known length (unset when the length is not
    // known yet), and the seconds of tail rendered so far.
    std::function<void (std::optional<double>, double)> onProgress;
};

struct RenderResult
{
    juce::int64 inputFrames = 0, outputFrames = 0;
    float peak = 0.0f;
    bool tailCutWhileLoud = false; // the auto tail reached its limit still above the threshold
    bool stopped = false;          // onOutput asked to stop
    juce::String error;
};

// Runs `input` through a processor whose parameters are already set, block by block, then the
// tail. Memory does not grow with the input's length: the auto tail holds back at most its
// quiet second.
RenderResult renderStream (QuorvaneSpaceAudioProcessor& processor, AudioInput& input, const RenderSettings& settings,
                           const RenderCallbacks& callbacks);

// The same for a whole buffer, returning the output (for tests and short signals).
juce::AudioBuffer<float> renderThroughProcessor (QuorvaneSpaceAudioProcessor& processor,
                                                 const juce::AudioBuffer<float>& input, double sampleRate,
                                                 const RenderSettings& settings, juce::String& error);
