#pragma once

#include "AudioFiles.h"
#include "Renderer.h"
#include "engine/PluginProcessor.h"

// The plug-in window painted into an image without a window, as it looks with the processor's
// settings. With `audio`, up to `maxSeconds` of it is first played through the processor, the
// scope and the meters taking their ticks as often as they would in real time, so they show it.
// The picture is painted at `scale` times the window's size, as the window looks at that zoom.
juce::Image paintEditorPicture (QuorvaneSpaceAudioProcessor& processor, AudioInput* audio,
                                const RenderSettings& settings, double maxSeconds, float scale, juce::String& error);
