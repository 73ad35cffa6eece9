#pragma once

#include "engine/PluginProcessor.h"

#include <functional>
#include <optional>

struct RenderSettings
{
    int blockSize = 512;
    std::optional<double> bpm; // unset: no play head, as in a host without tempo
    double tailSeconds = 0.0;
    bool autoTail = false;
};

// Longest tail `auto` may add, and the level and time it needs to call the output finished.
inline constexpr double maxAutoTailSeconds = 40.0;
inline constexpr float autoTailThreshold = 3.1622777e-5f; // -90 dBFS
inline constexpr double autoTailQuietSeconds = 1.0;

// Runs `input` (1 or 2 channels) through a processor whose parameters are already set, then
// the tail, and returns the output. `progress` gets the fraction done after each block.
// Returns an empty buffer with `error` set if the processor refuses the channel layout.
juce::AudioBuffer<float> renderThroughProcessor (QuorvaneSpaceAudioProcessor& processor,
                                                 const juce::AudioBuffer<float>& input, double sampleRate,
                                                 const RenderSettings& settings,
                                                 const std::function<void (double)>& progress, juce::String& error);
